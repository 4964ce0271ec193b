#pragma once
// The byte stream under the POP3 and IMAP clients. The clients never see a
// socket: the program passes an encrypted socket, the tests a scripted one.
// Everything here blocks and runs on the network worker thread.
#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <exception>
#include <memory>
#include <string>

namespace fv::mail {

// How the connection is secured, in the order of the accounts' setting.
enum class TlsMode { None, IfPossible, Required, Implicit };

// A failure of a mail protocol. `socketError` carries the numbers of the
// socket layer the users' messages are written for (10060 no answer, 10061
// refused, 11001/11004 unknown host), 0 otherwise.
class ProtocolError : public std::exception {
public:
  enum Kind { Other, Socket, AuthFailed, ServerRefused, Tls, Untrusted };
  ProtocolError(Kind kind, QString message, int socketError = 0)
      : m_kind(kind), m_message(std::move(message)), m_socketError(socketError), m_utf8(m_message.toStdString()) {}
  Kind kind() const { return m_kind; }
  const QString &message() const { return m_message; }
  int socketError() const { return m_socketError; }
  // SHA-256 of the refused certificate (Untrusted only), hex with colons.
  QString fingerprint;
  const char *what() const noexcept override { return m_utf8.c_str(); }

private:
  Kind m_kind;
  QString m_message;
  int m_socketError;
  std::string m_utf8;
};

struct TransportOptions {
  int timeoutMs = 60000;
  // SHA-256 fingerprint (hex, colons) the user accepted for this account
  // and direction; a certificate with exactly this fingerprint passes.
  QString trustedFingerprint;
  // Further trusted roots besides the system's (a private CA).
  QList<QSslCertificate> extraCaCertificates;
};

class MailTransport {
public:
  virtual ~MailTransport() = default;
  // Connects, with TLS from the first byte when `implicitTls`.
  virtual void open(const QString &host, quint16 port, bool implicitTls) = 0;
  // Turns the open connection into TLS (after STLS/STARTTLS).
  virtual void startTls() = 0;
  virtual void write(const QByteArray &bytes) = 0;
  // Waits for at least one byte and returns what has arrived; throws on
  // timeout (10060) or a closed connection.
  virtual QByteArray read() = 0;
  virtual void close() = 0;
  virtual bool isEncrypted() const = 0;
};

// QSslSocket: chain and host name checked against the system's roots.
std::unique_ptr<MailTransport> makeSocketTransport(const TransportOptions &options);

// The fingerprint in the form the users see and the trusted value keeps.
QString certificateFingerprint(const QSslCertificate &certificate);

// Reads lines and counted byte runs out of a transport. Counts announced by
// the peer never decide an allocation: bytes are taken as they arrive.
class LineReader {
public:
  explicit LineReader(MailTransport &transport) : m_transport(transport) {}
  // One line without its CRLF (a bare LF is accepted).
  QByteArray readLine();
  QByteArray readBytes(qint64 count);
  void clear() { m_buffer.clear(); m_pos = 0; }

private:
  void fill();
  MailTransport &m_transport;
  QByteArray m_buffer;
  qsizetype m_pos = 0;
};

// The CRAM-MD5 answer (RFC 2195) to a base64 challenge, base64 encoded.
QByteArray cramMd5Response(const QString &user, const QString &password, const QByteArray &challengeBase64);
// User names, passwords and folder names never carry a line break into a command.
void refuseLineBreaks(const QString &value, const QString &what);

} // namespace fv::mail
