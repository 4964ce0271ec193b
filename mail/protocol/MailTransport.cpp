/*
 * Implements the blocking QSslSocket transport behind makeSocketTransport and the helpers that the
 * POP3 and IMAP clients share: certificate fingerprints, a buffered line and byte reader, the
 * CRAM-MD5 answer and a check against line breaks in arguments. During a handshake the sslErrors
 * handler records certificate errors, unless the certificate matches the accepted fingerprint.
 * When the handshake then fails, failTls turns those errors into an Untrusted error that carries
 * the fingerprint. Socket failures are mapped to the socket-layer numbers that the user messages
 * expect. LineReader pulls from any MailTransport into one buffer with a read position that fill()
 * compacts.
 */
#include "mail/protocol/MailTransport.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QSslConfiguration>
#include <QSslSocket>

namespace fv::mail {

namespace {

// Maps the three socket errors that the user messages tell apart to their numbers. Every other
// error gives 0, which failTls reads as having no socket-level cause.
int socketNumber(QAbstractSocket::SocketError error)
{
  switch (error) {
  case QAbstractSocket::SocketTimeoutError: return 10060;
  case QAbstractSocket::ConnectionRefusedError: return 10061;
  case QAbstractSocket::HostNotFoundError: return 11001;
  default: return 0;
  }
}

const QString kClosedText = QStringLiteral("Die Verbindung wurde vom Server getrennt.");
const QString kTimeoutText = QStringLiteral("Zeitüberschreitung: Der Server hat nicht rechtzeitig geantwortet.");

class SocketTransport : public MailTransport {
public:
  explicit SocketTransport(TransportOptions options) : m_options(std::move(options))
  {
    // Runs during the handshake, before waitForEncrypted returns. Ignoring the errors lets the
    // handshake go on. Storing them instead makes it fail and leaves them for failTls to report.
    QObject::connect(&m_socket, &QSslSocket::sslErrors, [this](const QList<QSslError> &errors) {
      // The server's own certificate: the first of the chain it sent.
      const QList<QSslCertificate> chain = m_socket.peerCertificateChain();
      m_refused = chain.isEmpty() ? m_socket.peerCertificate() : chain.first();
      for (const QSslError &e : errors)
        if (m_refused.isNull() && !e.certificate().isNull()) m_refused = e.certificate();
      if (!m_options.trustedFingerprint.isEmpty() && !m_refused.isNull() &&
          certificateFingerprint(m_refused) == m_options.trustedFingerprint)
        m_socket.ignoreSslErrors(errors); // exactly these, for exactly the certificate the user accepted
      else
        m_errors = errors;
    });
  }

  void open(const QString &host, quint16 port, bool implicitTls) override
  {
    m_host = host;
    // Implicit TLS without TLS support throws before connecting; a plain connection is checked
    // only when startTls is called.
    if (implicitTls) requireTls();
    // Configured even for a plain connection, so a later startTls uses the same roots and host
    // name check.
    if (QSslSocket::supportsSsl()) prepareTls();
    if (implicitTls) {
      m_socket.connectToHostEncrypted(host, port);
      if (!m_socket.waitForEncrypted(m_options.timeoutMs)) failTls();
    } else {
      m_socket.connectToHost(host, port);
      if (!m_socket.waitForConnected(m_options.timeoutMs)) failSocket();
    }
  }

  void startTls() override
  {
    requireTls();
    m_socket.startClientEncryption();
    if (!m_socket.waitForEncrypted(m_options.timeoutMs)) failTls();
  }

  void write(const QByteArray &bytes) override
  {
    if (m_socket.state() != QAbstractSocket::ConnectedState) throw ProtocolError(ProtocolError::Socket, kClosedText);
    m_socket.write(bytes);
    // Loops until the socket's write buffer is empty, so a return means every byte was handed on;
    // a failed wait throws through failSocket.
    while (m_socket.bytesToWrite() > 0)
      if (!m_socket.waitForBytesWritten(m_options.timeoutMs)) failSocket();
  }

  QByteArray read() override
  {
    while (m_socket.bytesAvailable() == 0) {
      if (m_socket.state() != QAbstractSocket::ConnectedState) throw ProtocolError(ProtocolError::Socket, kClosedText);
      if (!m_socket.waitForReadyRead(m_options.timeoutMs)) {
        // waitForReadyRead can report failure while data already sits in the buffer; that data is
        // returned instead of an error.
        if (m_socket.bytesAvailable() > 0) break;
        if (m_socket.error() == QAbstractSocket::SocketTimeoutError)
          throw ProtocolError(ProtocolError::Socket, kTimeoutText, 10060);
        throw ProtocolError(ProtocolError::Socket, kClosedText);
      }
    }
    // May return part of a line or several lines; LineReader does the splitting.
    return m_socket.readAll();
  }

  void close() override
  {
    m_socket.abort();
  }

  bool isEncrypted() const override { return m_socket.isEncrypted(); }

private:
  static void requireTls()
  {
    if (!QSslSocket::supportsSsl())
      throw ProtocolError(ProtocolError::Tls, QStringLiteral("Auf diesem Computer steht keine TLS-Verschlüsselung zur Verfügung."));
  }

  void prepareTls()
  {
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    QList<QSslCertificate> roots = config.caCertificates();
    roots += m_options.extraCaCertificates;
    // The extra roots are added to the system roots rather than replacing them.
    config.setCaCertificates(roots);
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setProtocol(QSsl::SecureProtocols);
    m_socket.setSslConfiguration(config);
    m_socket.setPeerVerifyName(m_host);
  }

  [[noreturn]] void failSocket()
  {
    const int number = socketNumber(m_socket.error());
    QString text = m_socket.errorString();
    // A timeout gets the program's own timeout text instead of the socket's wording.
    if (number == 10060) text = kTimeoutText;
    throw ProtocolError(ProtocolError::Socket, text, number);
  }

  [[noreturn]] void failTls()
  {
    // Certificate errors recorded by the sslErrors handler take precedence, and the error carries
    // the fingerprint the user would have to accept.
    if (!m_errors.isEmpty()) {
      QStringList lines;
      for (const QSslError &e : m_errors) lines << e.errorString();
      const QString fp = certificateFingerprint(m_refused);
      ProtocolError error(ProtocolError::Untrusted,
                          QStringLiteral("Dem Zertifikat des Servers wird nicht vertraut (%1).\r\nSHA-256-Fingerabdruck: %2")
                              .arg(lines.join(QStringLiteral("; ")), fp));
      error.fingerprint = fp;
      m_socket.abort();
      throw error;
    }
    // A timeout, refusal or unknown host is reported as a Socket error with its number rather than
    // as a TLS failure.
    if (m_socket.error() == QAbstractSocket::SocketTimeoutError || socketNumber(m_socket.error()) != 0) failSocket();
    const QString text = QStringLiteral("Die verschlüsselte Verbindung konnte nicht hergestellt werden: ") + m_socket.errorString();
    m_socket.abort();
    throw ProtocolError(ProtocolError::Tls, text);
  }

  TransportOptions m_options;
  QSslSocket m_socket;
  QString m_host;
  QList<QSslError> m_errors;
  QSslCertificate m_refused;
};

} // namespace

std::unique_ptr<MailTransport> makeSocketTransport(const TransportOptions &options)
{
  return std::make_unique<SocketTransport>(options);
}

QString certificateFingerprint(const QSslCertificate &certificate)
{
  if (certificate.isNull()) return {};
  // Upper-case hex of the SHA-256 digest, split into pairs: 32 digest bytes give 64 characters and
  // 32 colon-separated pairs.
  const QByteArray hex = certificate.digest(QCryptographicHash::Sha256).toHex().toUpper();
  QStringList pairs;
  for (qsizetype i = 0; i < hex.size(); i += 2) pairs << QString::fromLatin1(hex.mid(i, 2));
  return pairs.join(QLatin1Char(':'));
}

void LineReader::fill()
{
  // A fully consumed buffer is emptied. Otherwise the consumed prefix is dropped only once it
  // passes 64 KiB, so bytes are not shifted on every read.
  if (m_pos > 0 && m_pos == m_buffer.size()) {
    m_buffer.clear();
    m_pos = 0;
  } else if (m_pos > (1 << 16)) {
    m_buffer.remove(0, m_pos);
    m_pos = 0;
  }
  m_buffer += m_transport.read();
}

QByteArray LineReader::readLine()
{
  // Unterminated data longer than 16 MiB throws instead of growing the buffer without end.
  static constexpr qsizetype kMaxLine = 16 * 1024 * 1024;
  for (;;) {
    const qsizetype lf = m_buffer.indexOf('\n', m_pos);
    if (lf >= 0) {
      qsizetype end = lf;
      // Only a CR directly before the LF is stripped, so 'abc\r\n' and 'abc\n' both give 'abc'.
      // The end > m_pos test keeps an empty line from looking before its own start.
      if (end > m_pos && m_buffer.at(end - 1) == '\r') --end;
      QByteArray line = m_buffer.mid(m_pos, end - m_pos);
      m_pos = lf + 1;
      return line;
    }
    if (m_buffer.size() - m_pos > kMaxLine)
      throw ProtocolError(ProtocolError::Other, QStringLiteral("Der Server sendet eine Zeile ohne Ende."));
    fill();
  }
}

QByteArray LineReader::readBytes(qint64 count)
{
  QByteArray out;
  while (count > 0) {
    if (m_pos == m_buffer.size()) fill();
    // Takes at most what is buffered, so memory grows with the bytes received and not with the
    // announced count. A count of 0 or less returns an empty array.
    const qsizetype take = qsizetype(std::min<qint64>(count, m_buffer.size() - m_pos));
    out.append(m_buffer.constData() + m_pos, take);
    m_pos += take;
    count -= take;
  }
  return out;
}

QByteArray cramMd5Response(const QString &user, const QString &password, const QByteArray &challengeBase64)
{
  // The challenge is trimmed before base64 decoding and signed with HMAC-MD5 keyed by the UTF-8
  // password. The answer 'user hexdigest' uses lower-case hex and is base64 encoded as a whole.
  const QByteArray challenge = QByteArray::fromBase64(challengeBase64.trimmed());
  const QByteArray digest =
      QMessageAuthenticationCode::hash(challenge, password.toUtf8(), QCryptographicHash::Md5).toHex();
  return (user.toUtf8() + ' ' + digest).toBase64();
}

void refuseLineBreaks(const QString &value, const QString &what)
{
  if (value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')) || value.contains(QChar(0)))
    throw ProtocolError(ProtocolError::Other, QStringLiteral("%1 darf keinen Zeilenumbruch enthalten.").arg(what));
}

} // namespace fv::mail
