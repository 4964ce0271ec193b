#pragma once
// The byte stream an SMTP session talks over. Blocking calls with timeouts:
// the session runs on a worker thread. Tests pass a scripted transport.
#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <memory>

namespace fv::mail {

class SmtpTransport {
public:
  virtual ~SmtpTransport() = default;
  // Connects; with `implicitTls` the TLS handshake runs first ("SSL/TLS").
  virtual bool open(const QString &host, quint16 port, bool implicitTls, int timeoutMs) = 0;
  // STARTTLS: the handshake on the open connection; false when it failed or
  // the peer's certificate is not trusted for the host.
  virtual bool startTls(int timeoutMs) = 0;
  virtual bool write(const QByteArray &bytes, int timeoutMs) = 0;
  // One line with its CRLF; empty on timeout or a closed connection.
  virtual QByteArray readLine(int timeoutMs) = 0;
  virtual void close() = 0;
  virtual QString errorString() const = 0;
  // The name the client gives in EHLO: its domain name, else the address
  // literal of the local end ("[127.0.0.1]", "[IPv6:::1]").
  virtual QString clientName() const = 0;
};

// QSslSocket, verifying the peer against the system's certificates plus
// `extraCaCertificates` (the account's trusted ones); no fallback to plain.
std::unique_ptr<SmtpTransport> MakeSslSocketTransport(const QList<QSslCertificate> &extraCaCertificates = {});

} // namespace fv::mail
