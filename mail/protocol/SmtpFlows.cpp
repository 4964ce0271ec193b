/*
 * Implements the SMTP session and its flows over SmtpTransport. The session sends command lines,
 * reads multi-line replies through SmtpReplyParser and keeps one SmtpFailure. Every flow returns
 * false at the first failure with the reason already stored, so callers only chain the results.
 * The expected order is greeting, optional STARTTLS (which repeats EHLO), authentication, mail
 * transaction and QUIT. The message body is dot-stuffed and its line ends are normalised to CRLF
 * slice by slice, with the line-start state carried from one slice to the next.
 */
#include "mail/protocol/SmtpFlows.h"

#include <QMessageAuthenticationCode>
#include <QSet>

namespace fv::mail {

std::optional<SmtpReply> SmtpSession::readReply()
{
  SmtpReplyParser parser;
  for (;;) {
    const QByteArray line = m_transport.readLine(m_timeoutMs);
    // An empty line from the transport counts as no answer. The stage stays whatever was recorded
    // last, and failReply sets the caller's stage afterwards.
    if (line.isEmpty()) {
      fail(m_failure.stage, 0, QStringLiteral("Der Server anwortet nicht. Eventuell ist der Port falsch oder der Server "
                                              "ist momentan ausgelastet.\r\n") +
                                   m_transport.errorString());
      return std::nullopt;
    }
    // The parser collects continuation lines and yields a reply only once the last line of the
    // reply arrives.
    if (auto reply = parser.feed(line)) return reply;
    if (parser.failed()) {
      fail(m_failure.stage, 0, QStringLiteral("Ungültige Antwort des Servers: ") + QString::fromUtf8(line.trimmed()));
      return std::nullopt;
    }
  }
}

bool SmtpSession::sendRaw(const QByteArray &bytes)
{
  if (m_transport.write(bytes, m_timeoutMs)) return true;
  return fail(m_failure.stage, 0, m_transport.errorString());
}

std::optional<SmtpReply> SmtpSession::command(const QByteArray &line)
{
  if (!sendRaw(line + "\r\n")) return std::nullopt;
  return readReply();
}

bool SmtpSession::hasExtension(const QString &keyword) const
{
  for (const QString &e : extensions)
    if (e.section(QLatin1Char(' '), 0, 0) == keyword) return true;
  return false;
}

QStringList SmtpSession::authMechanisms() const
{
  QStringList result;
  for (const QString &e : extensions)
    if (e.startsWith(QLatin1String("AUTH ")) || e.startsWith(QLatin1String("AUTH=")))
      result += e.mid(5).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  return result;
}

bool SmtpSession::fail(SmtpFailure::Stage stage, int code, const QString &text)
{
  m_failure = {stage, code, text};
  return false;
}

bool SmtpSession::failReply(SmtpFailure::Stage stage, const std::optional<SmtpReply> &reply)
{
  if (!reply) { // the reading already said why
    m_failure.stage = stage;
    return false;
  }
  // The stored text is the code followed by the reply text, e.g. '535 ' plus the server's words.
  return fail(stage, reply->code, QString::number(reply->code) + QLatin1Char(' ') + reply->text());
}

bool SmtpGreeting::run(SmtpSession &session)
{
  const auto greeting = session.readReply();
  if (!greeting || greeting->code != 220) return session.failReply(SmtpFailure::Connect, greeting);
  return hello(session);
}

bool SmtpGreeting::hello(SmtpSession &session)
{
  const QByteArray name = session.transport().clientName().toUtf8();
  // Cleared first, so the EHLO after STARTTLS replaces the plain-text list instead of adding to
  // it.
  session.extensions.clear();
  auto reply = session.command("EHLO " + name);
  if (reply && reply->code == 250) {
    // The first reply line is the server's greeting to the client, not an extension, so it is
    // skipped.
    for (const QString &line : reply->lines.mid(1)) session.extensions << line.trimmed().toUpper();
    return true;
  }
  // Only a 5xx answer to EHLO falls back to HELO. No reply or a code below 500 fails the connect.
  if (!reply || reply->code < 500) return session.failReply(SmtpFailure::Connect, reply);
  reply = session.command("HELO " + name);
  if (reply && reply->code == 250) return true;
  return session.failReply(SmtpFailure::Connect, reply);
}

bool SmtpStartTls::run(SmtpSession &session)
{
  const auto reply = session.command("STARTTLS");
  if (!reply || reply->code != 220) return session.failReply(SmtpFailure::Connect, reply);
  if (!session.transport().startTls(session.timeoutMs()))
    return session.fail(SmtpFailure::Connect, 0, session.transport().errorString());
  // EHLO again over the encrypted channel, so the extension list reflects what the server offers
  // there.
  return SmtpGreeting::hello(session);
}

QByteArray SmtpAuth::cramMd5Response(const QString &user, const QString &password, const QByteArray &challenge)
{
  const QByteArray digest =
      QMessageAuthenticationCode::hash(challenge, password.toUtf8(), QCryptographicHash::Md5).toHex();
  return user.toUtf8() + ' ' + digest;
}

bool SmtpAuth::run(SmtpSession &session, Mechanism mechanism, const QString &user, const QString &password)
{
  const auto done = [&session](const std::optional<SmtpReply> &reply) {
    if (reply && reply->code == 235) return true;
    return session.failReply(SmtpFailure::Auth, reply);
  };
  switch (mechanism) {
  case Plain: {
    // The PLAIN token is NUL, user, NUL, password, base64 encoded and sent on the command line
    // itself.
    const QByteArray token = QByteArray(1, '\0') + user.toUtf8() + '\0' + password.toUtf8();
    return done(session.command("AUTH PLAIN " + token.toBase64()));
  }
  case Login: {
    auto reply = session.command("AUTH LOGIN");
    if (!reply || reply->code != 334) return session.failReply(SmtpFailure::Auth, reply);
    reply = session.command(user.toUtf8().toBase64());
    if (!reply || reply->code != 334) return session.failReply(SmtpFailure::Auth, reply);
    return done(session.command(password.toUtf8().toBase64()));
  }
  case CramMd5: {
    const auto reply = session.command("AUTH CRAM-MD5");
    if (!reply || reply->code != 334) return session.failReply(SmtpFailure::Auth, reply);
    // The challenge is the base64 text of the 334 reply. The answer 'user hexdigest' uses HMAC-MD5
    // keyed by the password and is base64 encoded here, not inside cramMd5Response.
    const QByteArray challenge = QByteArray::fromBase64(reply->text().toLatin1());
    return done(session.command(cramMd5Response(user, password, challenge).toBase64()));
  }
  }
  return false;
}

namespace {
void appendStuffed(QByteArray &out, QByteArrayView data, bool &lineStart)
{
  // Whole line pieces are appended at once; only line ends and leading dots
  // are looked at.
  const char *p = data.data();
  const char *end = p + data.size();
  while (p < end) {
    // A dot at the start of a line is doubled, so 'a\n.b' becomes 'a\r\n..b'.
    if (lineStart && *p == '.') out += '.';
    const char *q = p;
    while (q < end && *q != '\r' && *q != '\n') ++q;
    out.append(p, q - p);
    // Data that ends mid-line leaves lineStart false, so the next piece continues that line; an
    // empty piece changes nothing.
    if (q == end) {
      if (q > p) lineStart = false;
      return;
    }
    out += "\r\n";
    lineStart = true;
    // CRLF, a bare CR and a bare LF each count as one line end and are all written as CRLF.
    p = (*q == '\r' && q + 1 < end && q[1] == '\n') ? q + 2 : q + 1;
  }
}
} // namespace

QByteArray SmtpMailTransaction::dotStuffed(QByteArrayView message)
{
  QByteArray out;
  // Leaves spare room for added dots, CRs and the terminator.
  out.reserve(message.size() + message.size() / 64 + 8);
  bool lineStart = true;
  appendStuffed(out, message, lineStart);
  if (!lineStart) out += "\r\n";
  out += ".\r\n";
  return out;
}

bool SmtpMailTransaction::run(SmtpSession &session, const QString &from, const QStringList &recipients,
                              const QByteArray &message)
{
  auto reply = session.command("MAIL FROM:<" + from.toUtf8() + '>');
  if (!reply || reply->code != 250) return session.failReply(SmtpFailure::Send, reply);
  QSet<QString> seen;
  for (const QString &r : recipients) {
    // Recipients are compared lower-cased, so 'A@x' and 'a@x' get a single RCPT TO.
    if (seen.contains(r.toLower())) continue;
    seen.insert(r.toLower());
    reply = session.command("RCPT TO:<" + r.toUtf8() + '>');
    // 251 is accepted alongside 250.
    if (!reply || (reply->code != 250 && reply->code != 251)) return session.failReply(SmtpFailure::Send, reply);
  }
  reply = session.command("DATA");
  if (!reply || reply->code != 354) return session.failReply(SmtpFailure::Send, reply);
  // Written in slices cut after a line end, so that a large mail is not
  // copied whole once more.
  constexpr qsizetype kSlice = 1 << 20;
  bool lineStart = true;
  QByteArray out;
  for (qsizetype at = 0; at < message.size();) {
    qsizetype end = qMin(at + kSlice, message.size());
    if (end < message.size()) {
      const qsizetype lf = message.lastIndexOf('\n', end - 1);
      // A slice ends after the last LF inside its window. Without an LF, a CR at the edge pulls in
      // one more byte, so a CR LF pair is not split and read as two line ends.
      if (lf >= at) end = lf + 1;
      else if (message.at(end - 1) == '\r') ++end;
    }
    out.clear();
    appendStuffed(out, QByteArrayView(message).sliced(at, end - at), lineStart);
    if (!session.sendRaw(out)) return false;
    at = end;
  }
  // A message whose last line lacks an end gets CRLF before the '.', which command sends with its
  // own CRLF.
  if (!lineStart && !session.sendRaw("\r\n")) return false;
  reply = session.command(".");
  if (!reply || reply->code != 250) return session.failReply(SmtpFailure::Send, reply);
  return true;
}

void SmtpQuit::run(SmtpSession &session)
{
  // The QUIT reply is not checked, and the transport is closed regardless.
  session.command("QUIT");
  session.transport().close();
}

} // namespace fv::mail
