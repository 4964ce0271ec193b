/*
 * Implements SmtpTransport over a blocking QSslSocket whose configuration always verifies the
 * peer, using the system's CA certificates plus any extra ones given. open either connects in
 * plain, for a later startTls, or does the TLS handshake at once. write and readLine block, and
 * each wait gets the full timeout again.
 */
#include "mail/protocol/SmtpTransport.h"

#include <QHostInfo>
#include <QSslConfiguration>
#include <QSslSocket>

namespace fv::mail {

namespace {

class SslSocketTransport : public SmtpTransport {
public:
  explicit SslSocketTransport(const QList<QSslCertificate> &extra)
  {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setProtocol(QSsl::SecureProtocols);
    if (!extra.isEmpty()) config.addCaCertificates(extra);
    m_socket.setSslConfiguration(config);
  }

  bool open(const QString &host, quint16 port, bool implicitTls, int timeoutMs) override
  {
    m_host = host;
    if (implicitTls) {
      m_socket.connectToHostEncrypted(host, port);
      return m_socket.waitForEncrypted(timeoutMs);
    }
    m_socket.connectToHost(host, port);
    return m_socket.waitForConnected(timeoutMs);
  }

  bool startTls(int timeoutMs) override
  {
    m_socket.startClientEncryption();
    return m_socket.waitForEncrypted(timeoutMs);
  }

  // QSslSocket::write only buffers, so the loop waits until the buffer is empty, and a single wait
  // that times out fails the whole write.
  bool write(const QByteArray &bytes, int timeoutMs) override
  {
    if (m_socket.write(bytes) != bytes.size()) return false;
    while (m_socket.bytesToWrite() > 0)
      if (!m_socket.waitForBytesWritten(timeoutMs)) return false;
    return true;
  }

  // Returns only a complete line. It gives an empty array when the socket has left ConnectedState
  // with nothing left buffered, or when no data arrives within the timeout.
  QByteArray readLine(int timeoutMs) override
  {
    while (!m_socket.canReadLine()) {
      if (m_socket.state() != QAbstractSocket::ConnectedState && m_socket.bytesAvailable() == 0) return {};
      if (!m_socket.waitForReadyRead(timeoutMs)) return {};
    }
    return m_socket.readLine();
  }

  void close() override
  {
    m_socket.abort();
  }

  // A certificate or handshake error is reported ahead of the generic socket error, so a failed
  // verification names its first cause.
  QString errorString() const override
  {
    const QList<QSslError> errors = m_socket.sslHandshakeErrors();
    if (!errors.isEmpty()) return errors.first().errorString();
    return m_socket.errorString();
  }

  // Host name "box" with domain "office" gives "box.office", and a host name that already has a
  // dot is used as is. Otherwise the local socket address is sent as a literal, with the "IPv6:"
  // tag for IPv6, so this gives a usable name only once the socket is connected.
  QString clientName() const override
  {
    const QString domain = QHostInfo::localDomainName();
    const QString hostName = QHostInfo::localHostName();
    if (!domain.isEmpty() && !hostName.isEmpty() && !hostName.contains(QLatin1Char('.')))
      return hostName + QLatin1Char('.') + domain;
    if (hostName.contains(QLatin1Char('.'))) return hostName;
    const QHostAddress local = m_socket.localAddress();
    if (local.protocol() == QAbstractSocket::IPv6Protocol)
      return QStringLiteral("[IPv6:") + local.toString() + QLatin1Char(']');
    return QLatin1Char('[') + local.toString() + QLatin1Char(']');
  }

private:
  QSslSocket m_socket;
  QString m_host;
};

} // namespace

std::unique_ptr<SmtpTransport> MakeSslSocketTransport(const QList<QSslCertificate> &extraCaCertificates)
{
  return std::make_unique<SslSocketTransport>(extraCaCertificates);
}

} // namespace fv::mail
