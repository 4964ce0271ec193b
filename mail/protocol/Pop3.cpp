/*
 * Implements the POP3 client as pure parsers for status lines, UIDL lines and dot-stuffed bodies,
 * plus a session and one static flow per command. The session writes command lines and reads
 * replies through a LineReader over the transport, tracing them with secrets masked. Pop3Connect
 * opens the transport and reads the greeting and capabilities, so it must run first. Pop3Login
 * follows, then listing, retrieving and deleting, with Pop3Quit at the end. A '-ERR' reply
 * surfaces as ProtocolError of kind ServerRefused, which login turns into AuthFailed.
 */
#include "mail/protocol/Pop3.h"

namespace fv::mail {

namespace pop3 {

StatusLine parseStatus(const QByteArray &line)
{
  StatusLine s;
  // '+OK' sets ok, '-ERR' leaves it false, and anything else throws with at most 200 bytes of the
  // line. The text is everything after the first blank, trimmed: '-ERR no such message' gives ok
  // false with 'no such message', and a bare '+OK' gives empty text.
  if (line.startsWith("+OK")) s.ok = true;
  else if (!line.startsWith("-ERR"))
    throw ProtocolError(ProtocolError::Other,
                        QStringLiteral("Unerwartete Antwort des Servers: ") + QString::fromUtf8(line.left(200)));
  const qsizetype blank = line.indexOf(' ');
  if (blank > 0) s.text = QString::fromUtf8(line.mid(blank + 1)).trimmed();
  return s;
}

bool parseUidLine(const QByteArray &line, UidEntry &entry)
{
  const qsizetype blank = line.indexOf(' ');
  if (blank <= 0) return false;
  bool ok = false;
  entry.number = line.left(blank).toInt(&ok);
  entry.uid = QString::fromLatin1(line.mid(blank + 1)).trimmed();
  // '3 XYZ' yields number 3 and uid 'XYZ'. A leading blank, a non-numeric or zero number, or an
  // empty uid returns false.
  return ok && entry.number > 0 && !entry.uid.isEmpty();
}

QByteArray unstuff(const QByteArrayList &lines)
{
  QByteArray out;
  for (const QByteArray &l : lines) {
    // Every line, the last included, gets CRLF, and one leading dot is removed, so '..x' becomes
    // '.x'.
    out += l.startsWith('.') ? l.mid(1) : l;
    out += "\r\n";
  }
  return out;
}

bool hasCapability(const QStringList &capabilities, const QString &name, const QString &argument)
{
  for (const QString &c : capabilities) {
    const QStringList words = c.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The first word must match the name, case-insensitively. With an argument given, a later word
    // must match too, so 'SASL CRAM-MD5 PLAIN' satisfies SASL with PLAIN.
    if (words.isEmpty() || words.first().compare(name, Qt::CaseInsensitive) != 0) continue;
    if (argument.isEmpty()) return true;
    for (qsizetype i = 1; i < words.size(); ++i)
      if (words.at(i).compare(argument, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

} // namespace pop3

// m_reader is built on *m_transport, which works because m_transport is declared first and so is
// initialised first.
Pop3Session::Pop3Session(std::unique_ptr<MailTransport> transport, Trace trace)
    : m_transport(std::move(transport)), m_reader(*m_transport), m_trace(std::move(trace))
{
}

Pop3Session::~Pop3Session() = default;

pop3::StatusLine Pop3Session::readStatus()
{
  const QByteArray line = m_reader.readLine();
  if (m_trace) m_trace(QStringLiteral("S: ") + QString::fromUtf8(line.left(500)));
  return pop3::parseStatus(line);
}

pop3::StatusLine Pop3Session::command(const QByteArray &line, bool secret)
{
  if (m_trace) {
    const qsizetype blank = line.indexOf(' ');
    // A secret line is traced as its first word and '****', e.g. 'PASS ****', so the password
    // stays out of the trace.
    m_trace(QStringLiteral("C: ") + (secret ? QString::fromLatin1(line.left(blank < 0 ? line.size() : blank)) + QStringLiteral(" ****")
                                            : QString::fromUtf8(line)));
  }
  m_transport->write(line + "\r\n");
  pop3::StatusLine status = readStatus();
  if (!status.ok) throw ProtocolError(ProtocolError::ServerRefused, status.text);
  return status;
}

void Pop3Session::send(const QByteArray &line, bool secret)
{
  if (m_trace) m_trace(secret ? QStringLiteral("C: ****") : QStringLiteral("C: ") + QString::fromUtf8(line));
  m_transport->write(line + "\r\n");
}

QByteArray Pop3Session::readLine()
{
  const QByteArray line = m_reader.readLine();
  if (m_trace) m_trace(QStringLiteral("S: ") + QString::fromUtf8(line.left(500)));
  return line;
}

QByteArrayList Pop3Session::readMultiLine()
{
  QByteArrayList lines;
  for (;;) {
    QByteArray line = m_reader.readLine();
    // Stops at the line that is exactly '.'. The other lines keep their dot-stuffing for unstuff
    // to remove.
    if (line == ".") return lines;
    lines << line;
  }
}

namespace {
QStringList readCapabilities(Pop3Session &session)
{
  try {
    session.command("CAPA");
  } catch (const ProtocolError &e) {
    if (e.kind() == ProtocolError::ServerRefused) return {}; // an old server without CAPA
    throw;
  }
  QStringList caps;
  for (const QByteArray &l : session.readMultiLine()) caps << QString::fromUtf8(l).trimmed();
  return caps;
}
} // namespace

void Pop3Connect::run(Pop3Session &session, const MailboxLogin &login)
{
  session.transport().open(login.host, login.port, login.tls == TlsMode::Implicit);
  // Drops anything buffered from an earlier connection before the greeting is read.
  session.resetReader();
  session.markConnected(true);
  const pop3::StatusLine greeting = session.readStatus();
  if (!greeting.ok) throw ProtocolError(ProtocolError::ServerRefused, greeting.text);
  session.capabilities = readCapabilities(session);
  // IfPossible without STLS stays unencrypted, while Required throws instead. None and Implicit
  // skip this block.
  if (login.tls == TlsMode::IfPossible || login.tls == TlsMode::Required) {
    if (!pop3::hasCapability(session.capabilities, QStringLiteral("STLS"))) {
      if (login.tls == TlsMode::Required)
        throw ProtocolError(ProtocolError::Tls, QStringLiteral("Der Server bietet keine Verschlüsselung (STLS) an."));
      return;
    }
    session.command("STLS");
    // Whatever arrived before the handshake was not protected by it.
    session.resetReader();
    session.transport().startTls();
    // Read again under TLS, replacing the list that was read in plain text.
    session.capabilities = readCapabilities(session);
  }
}

void Pop3Login::run(Pop3Session &session, const MailboxLogin &login)
{
  refuseLineBreaks(login.user, QStringLiteral("Der Login"));
  refuseLineBreaks(login.password, QStringLiteral("Das Passwort"));
  try {
    if (login.cramMd5) {
      session.send("AUTH CRAM-MD5");
      const QByteArray challenge = session.readLine();
      // A challenge must start with '+ '. Any other line goes through parseStatus, so '-ERR …'
      // becomes AuthFailed with its text, and a line that is neither '+OK' nor '-ERR' throws
      // Other.
      if (!challenge.startsWith("+ ")) {
        const pop3::StatusLine status = pop3::parseStatus(challenge);
        throw ProtocolError(ProtocolError::AuthFailed, status.text);
      }
      session.send(cramMd5Response(login.user, login.password, challenge.mid(2)), true);
      const pop3::StatusLine status = session.readStatus();
      if (!status.ok) throw ProtocolError(ProtocolError::AuthFailed, status.text);
      return;
    }
    session.command("USER " + login.user.toUtf8());
    session.command("PASS " + login.password.toUtf8(), true);
  } catch (const ProtocolError &e) {
    // A '-ERR' from USER or PASS arrives as ServerRefused and is rethrown as AuthFailed. Socket
    // and other errors pass through unchanged.
    if (e.kind() == ProtocolError::ServerRefused) throw ProtocolError(ProtocolError::AuthFailed, e.message());
    throw;
  }
}

QList<pop3::UidEntry> Pop3UidList::run(Pop3Session &session)
{
  session.command("UIDL");
  const QByteArrayList lines = session.readMultiLine();
  QList<pop3::UidEntry> list;
  // Walks the listing from its last line to its first, so the result is in reverse server order;
  // malformed lines are skipped.
  for (qsizetype i = lines.size() - 1; i >= 0; --i) {
    pop3::UidEntry e;
    if (pop3::parseUidLine(lines.at(i), e)) list << e;
  }
  return list;
}

QByteArray Pop3Retrieve::run(Pop3Session &session, int number)
{
  session.command("RETR " + QByteArray::number(number));
  return pop3::unstuff(session.readMultiLine());
}

QByteArray Pop3Retrieve::headers(Pop3Session &session, int number)
{
  // TOP n 0 asks for the headers and no body lines.
  session.command("TOP " + QByteArray::number(number) + " 0");
  return pop3::unstuff(session.readMultiLine());
}

void Pop3Delete::run(Pop3Session &session, int number)
{
  session.command("DELE " + QByteArray::number(number));
}

void Pop3Quit::run(Pop3Session &session) noexcept
{
  // Does nothing on a session that is not connected. Otherwise the transport is closed and the
  // flag cleared even when QUIT fails.
  if (!session.connected()) return;
  try {
    session.command("QUIT");
  } catch (const std::exception &) {
  }
  session.transport().close();
  session.markConnected(false);
}

} // namespace fv::mail
