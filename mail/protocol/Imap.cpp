/*
 * Parses IMAP server lines into Response and Value trees and drives an IMAP session over a
 * MailTransport. ImapSession::command tags each command, sends it, hands literal arguments over
 * after the server's continuation and reads responses until the matching tagged one, collecting
 * untagged ones on request. readResponse joins a line with the literals it announces before
 * parsing and lets take update the capability list and the BYE state. The step classes build on
 * that: ImapConnect opens the connection and negotiates STARTTLS, ImapLogin authenticates, and the
 * others list, select, search, fetch, delete and log out. Malformed or refused replies surface as
 * ProtocolError.
 */
#include "mail/protocol/Imap.h"

#include <algorithm>

namespace fv::mail {

namespace imap {

namespace {

// Every parse failure ends here with a ProtocolError of kind Other naming the spot.
[[noreturn]] void malformed(const char *what)
{
  throw ProtocolError(ProtocolError::Other,
                      QStringLiteral("Ungültige Antwort des IMAP-Servers (%1).").arg(QString::fromLatin1(what)));
}

// Walks one response held by reference, so the bytes must outlive the tokenizer; pos only moves
// forward and most methods stop at CR or LF as the end of the line.
class Tokenizer {
public:
  explicit Tokenizer(const QByteArray &data) : d(data) {}

  // True at the end of the data or at a line break, so a trailing CRLF ends the value list.
  bool atEnd() const { return pos >= d.size() || d.at(pos) == '\r' || d.at(pos) == '\n'; }
  void skipBlanks()
  {
    while (pos < d.size() && d.at(pos) == ' ') ++pos;
  }
  QByteArray word()
  {
    const qsizetype start = pos;
    while (pos < d.size() && d.at(pos) != ' ' && d.at(pos) != '\r' && d.at(pos) != '\n') ++pos;
    // The word is empty when pos sits on a blank or a line break.
    return d.mid(start, pos - start);
  }
  QByteArray rest()
  {
    qsizetype end = pos;
    while (end < d.size() && d.at(end) != '\r' && d.at(end) != '\n') ++end;
    QByteArray r = d.mid(pos, end - pos);
    pos = end;
    return r;
  }
  // "[...]" at the current position, nested brackets counted.
  QByteArray bracket()
  {
    // Without a "[" here nothing is consumed and the response code stays empty.
    if (pos >= d.size() || d.at(pos) != '[') return {};
    int depth = 0;
    const qsizetype start = pos + 1;
    for (; pos < d.size(); ++pos) {
      const char c = d.at(pos);
      if (c == '[') ++depth;
      else if (c == ']' && --depth == 0) {
        ++pos;
        // Returns the text inside the outer brackets: "[CAPABILITY IMAP4rev1] ready" gives
        // "CAPABILITY IMAP4rev1" and leaves pos on the blank after "]".
        return d.mid(start, pos - 1 - start);
      } else if (c == '\r' || c == '\n') break;
    }
    // Reached when the line or the data ends before the brackets close.
    malformed("Klammer ohne Ende");
  }

  Value value(int depth)
  {
    // The depth cap bounds recursion on nested lists, so deeply nested input throws instead of
    // recursing without limit.
    if (depth > 64) malformed("zu tief geschachtelt");
    skipBlanks();
    if (pos >= d.size()) malformed("Wert fehlt");
    const char c = d.at(pos);
    Value v;
    if (c == '(') {
      ++pos;
      v.type = Value::List;
      for (;;) {
        skipBlanks();
        if (pos >= d.size()) malformed("Liste ohne Ende");
        if (d.at(pos) == ')') {
          ++pos;
          return v;
        }
        v.items.push_back(value(depth + 1));
      }
    }
    if (c == '"') {
      ++pos;
      v.type = Value::String;
      for (;;) {
        if (pos >= d.size() || d.at(pos) == '\r' || d.at(pos) == '\n') malformed("Zeichenkette ohne Ende");
        char ch = d.at(pos++);
        // Only backslash escapes are honoured: the character after a backslash is taken literally,
        // so backslash-quote gives a quote.
        if (ch == '"') return v;
        if (ch == '\\') {
          if (pos >= d.size()) malformed("Zeichenkette ohne Ende");
          ch = d.at(pos++);
        }
        v.text += ch;
      }
    }
    // A literal "{n}", or "{n+}", must be followed by CRLF and then exactly n bytes, which may
    // hold anything including line breaks; readResponse joins lines into this form.
    if (c == '{') {
      const qsizetype close = d.indexOf('}', pos);
      if (close < 0) malformed("Literal");
      QByteArray digits = d.mid(pos + 1, close - pos - 1);
      if (digits.endsWith('+')) digits.chop(1);
      bool ok = false;
      const qint64 n = digits.toLongLong(&ok);
      if (!ok || n < 0 || digits.isEmpty()) malformed("Literal");
      pos = close + 1;
      if (d.mid(pos, 2) != "\r\n") malformed("Literal");
      pos += 2;
      // Compared with the bytes left, so a size beyond the data throws instead of reading past it.
      if (n > d.size() - pos) malformed("Literal zu kurz");
      v.type = Value::String;
      v.text = d.mid(pos, qsizetype(n));
      pos += qsizetype(n);
      return v;
    }
    if (c == ')') malformed("unerwartete Klammer");
    // Atoms run to a delimiter, but a bracket and an angle-bracket range are swallowed whole, so
    // "BODY[HEADER.FIELDS (FROM)]<0>" stays one atom despite its blank and parentheses.
    const qsizetype start = pos;
    while (pos < d.size()) {
      const char ch = d.at(pos);
      if (ch == ' ' || ch == '(' || ch == ')' || ch == '\r' || ch == '\n' || ch == '"' || ch == '{') break;
      if (ch == '[') {
        bracket();
        continue;
      }
      if (ch == '<') {
        const qsizetype close = d.indexOf('>', pos);
        if (close < 0) malformed("Teilangabe");
        pos = close + 1;
        continue;
      }
      ++pos;
    }
    if (pos == start) malformed("leerer Wert");
    v.text = d.mid(start, pos - start);
    // NIL in any case becomes a Nil value; its text stays set.
    if (v.text.compare("NIL", Qt::CaseInsensitive) == 0) v.type = Value::Nil;
    return v;
  }

  const QByteArray &d;
  qsizetype pos = 0;
};

bool isStatus(const QByteArray &w)
{
  const QByteArray u = w.toUpper();
  return u == "OK" || u == "NO" || u == "BAD" || u == "BYE" || u == "PREAUTH";
}

} // namespace

Response parseResponse(const QByteArray &bytes)
{
  Tokenizer t(bytes);
  Response r;
  // A continuation keeps only the text after "+" and the blanks, such as a CRAM-MD5 challenge.
  if (bytes.startsWith('+')) {
    r.kind = Response::Continuation;
    t.pos = 1;
    t.skipBlanks();
    r.text = QString::fromUtf8(t.rest());
    return r;
  }
  r.tag = t.word();
  if (r.tag.isEmpty()) malformed("Kennung fehlt");
  r.kind = r.tag == "*" ? Response::Untagged : Response::Tagged;
  t.skipBlanks();
  QByteArray w = t.word();
  if (w.isEmpty()) malformed("Antwort ohne Inhalt");
  // An untagged line whose second word is all digits carries a message number: "* 5 EXISTS" gives
  // number 5 and name EXISTS.
  if (r.kind == Response::Untagged && std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    bool ok = false;
    r.number = w.toLongLong(&ok);
    if (!ok) malformed("Nummer");
    t.skipBlanks();
    w = t.word();
    if (w.isEmpty()) malformed("Antwort ohne Inhalt");
  }
  // A status word is taken only while r.number is negative, so "* 3 OK" is parsed as data named
  // OK.
  if (r.number < 0 && isStatus(w)) {
    r.status = w.toUpper();
    t.skipBlanks();
    r.code = t.bracket();
    t.skipBlanks();
    r.text = QString::fromUtf8(t.rest());
    return r;
  }
  // A tagged line must carry a status; only untagged lines may hold data.
  if (r.kind == Response::Tagged) malformed("Status fehlt");
  r.name = w.toUpper();
  // The remaining values up to the line end are parsed one by one; any error throws, so no partial
  // response is returned.
  for (;;) {
    t.skipBlanks();
    if (t.atEnd()) break;
    r.values.push_back(t.value(0));
  }
  return r;
}

qint64 trailingLiteral(const QByteArray &line)
{
  // Gives the size when the line ends in "{n}" or "{n+}", else -1: "* 1 FETCH (BODY[] {42}" gives
  // 42.
  if (!line.endsWith('}')) return -1;
  const qsizetype open = line.lastIndexOf('{');
  if (open < 0) return -1;
  QByteArray digits = line.mid(open + 1, line.size() - open - 2);
  if (digits.endsWith('+')) digits.chop(1);
  // At most 18 digits keeps the number within qint64.
  if (digits.isEmpty() || digits.size() > 18) return -1;
  bool ok = false;
  const qint64 n = digits.toLongLong(&ok);
  return ok && n >= 0 ? n : -1;
}

QByteArray quoteString(const QByteArray &value)
{
  bool plain = true;
  for (const char c : value)
    if (uchar(c) >= 0x80 || uchar(c) < 0x20) plain = false;
  // Bytes outside printable ASCII force a literal, which command later sends in two stages after
  // the server's continuation: a 6-byte value gives "{6}", CRLF and the 6 bytes.
  if (!plain) return '{' + QByteArray::number(value.size()) + "}\r\n" + value;
  QByteArray out = "\"";
  for (const char c : value) {
    // Otherwise the value is quoted with only quote and backslash escaped, which is what the
    // tokenizer unescapes.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

const Value *fetchItem(const Response &response, const char *name)
{
  // Expects the first value to be the FETCH list of alternating names and values.
  if (response.values.empty() || response.values.front().type != Value::List) return nullptr;
  const auto &items = response.values.front().items;
  // Walks name/value pairs; an odd last item has no value and is ignored.
  for (size_t i = 0; i + 1 < items.size(); i += 2)
    if (items[i].isAtom(name)) return &items[i + 1];
  return nullptr;
}

} // namespace imap

ImapSession::ImapSession(std::unique_ptr<MailTransport> transport, Trace trace)
    : m_transport(std::move(transport)), m_reader(*m_transport), m_trace(std::move(trace))
{
}

ImapSession::~ImapSession() = default;

QByteArray ImapSession::nextTag()
{
  // Tags run A1, A2 and so on, one number per command.
  return "A" + QByteArray::number(++m_tag);
}

imap::Response ImapSession::readResponse()
{
  QByteArray line;
  try {
    line = m_reader.readLine();
    QByteArray all = line;
    // Each line ending in a literal size is followed by that many raw bytes and another line, so a
    // FETCH body becomes one buffer of line, CRLF, bytes and the rest; the loop repeats for
    // several literals.
    for (qint64 n = imap::trailingLiteral(line); n >= 0; n = imap::trailingLiteral(line)) {
      all += "\r\n";
      all += m_reader.readBytes(n);
      line = m_reader.readLine();
      all += line;
    }
    // The trace shows at most 200 bytes, keeping mail bodies out of it.
    if (m_trace) m_trace(QStringLiteral("S: ") + QString::fromUtf8(all.left(std::min<qsizetype>(all.size(), 200))));
    imap::Response r = imap::parseResponse(all);
    take(r);
    return r;
  } catch (const ProtocolError &e) {
    // After a BYE the server may close the socket; that socket error is reported as a refusal
    // carrying the BYE text.
    if (m_bye && e.kind() == ProtocolError::Socket) throw ProtocolError(ProtocolError::ServerRefused, m_byeText);
    throw;
  }
}

void ImapSession::take(const imap::Response &r)
{
  // Only untagged lines and lines with a response code are looked at for BYE or capabilities.
  if (r.kind != imap::Response::Untagged && r.code.isEmpty()) return;
  if (r.status == "BYE") {
    m_bye = true;
    m_byeText = r.text;
  }
  if (r.name == "CAPABILITY") {
    capabilities.clear();
    // An untagged CAPABILITY replaces the list, as does a "[CAPABILITY ...]" code in any response;
    // names are stored in upper case.
    for (const imap::Value &v : r.values) capabilities << QString::fromLatin1(v.text).toUpper();
  } else if (r.code.toUpper().startsWith("CAPABILITY ")) {
    // mid(11) skips "CAPABILITY " and the split drops empty entries.
    capabilities = QString::fromLatin1(r.code.mid(11)).toUpper().split(QLatin1Char(' '), Qt::SkipEmptyParts);
  }
}

void ImapSession::send(const QByteArray &line, bool secret)
{
  // A secret line is traced only as "C: ****".
  if (m_trace) m_trace(secret ? QStringLiteral("C: ****") : QStringLiteral("C: ") + QString::fromUtf8(line));
  m_transport->write(line + "\r\n");
}

imap::Response ImapSession::command(const QByteArray &line, std::vector<imap::Response> *untagged, bool secret)
{
  const QByteArray tag = nextTag();
  const QByteArray full = tag + ' ' + line;
  if (m_trace) {
    const qsizetype verbEnd = line.indexOf(' ');
    // For secret commands only the tag and the verb are traced; other lines are cut to 200 bytes.
    m_trace(QStringLiteral("C: ") + QString::fromUtf8(secret ? tag + ' ' + line.left(verbEnd) + " ****" : full.left(200)));
  }
  // Any tagged status other than OK becomes ServerRefused, with the status word as message when no
  // text came.
  auto finish = [&](const imap::Response &r) {
    if (r.status == "OK") return;
    throw ProtocolError(ProtocolError::ServerRefused, r.text.isEmpty() ? QString::fromLatin1(r.status) : r.text);
  };
  // Literals in the arguments: each waits for the server's go-ahead.
  qsizetype pos = 0;
  for (;;) {
    // Each "}" plus CRLF marks a literal: the text up to it is sent, the server's "+" is awaited,
    // then the n literal bytes go out; for "A3 LOGIN {6}" CRLF, 6 bytes and a quoted password, the
    // first write ends after "{6}" and CRLF.
    const qsizetype marker = full.indexOf("}\r\n", pos);
    if (marker < 0) break;
    const qsizetype open = full.lastIndexOf('{', marker);
    const qint64 n = full.mid(open + 1, marker - open - 1).toLongLong();
    m_transport->write(full.mid(pos, marker + 3 - pos));
    for (;;) {
      const imap::Response r = readResponse();
      if (r.kind == imap::Response::Continuation) break;
      // A tagged reply instead of "+" ends the command: a refusal throws ServerRefused, and an OK
      // still throws because the literal was never sent.
      if (r.kind == imap::Response::Tagged && r.tag == tag) {
        finish(r);
        throw ProtocolError(ProtocolError::Other, QStringLiteral("Der IMAP-Server hat das Literal nicht angenommen."));
      }
      if (untagged && r.kind == imap::Response::Untagged) untagged->push_back(r);
    }
    // The search resumes after the literal bytes, so a marker inside them is not mistaken for
    // another literal.
    pos = marker + 3;
    const qsizetype after = pos + qsizetype(n);
    m_transport->write(full.mid(pos, after - pos));
    pos = after;
  }
  // Whatever follows the last literal goes out with the terminating CRLF.
  m_transport->write(full.mid(pos) + "\r\n");
  for (;;) {
    imap::Response r = readResponse();
    // Tagged replies to other tags are dropped; untagged ones are kept only when a vector is
    // given.
    if (r.kind == imap::Response::Tagged && r.tag == tag) {
      finish(r);
      return r;
    }
    if (untagged && r.kind == imap::Response::Untagged) untagged->push_back(std::move(r));
  }
}

void ImapConnect::run(ImapSession &session, const MailboxLogin &login)
{
  // Implicit TLS encrypts at open; the other modes start in plain text.
  session.transport().open(login.host, login.port, login.tls == TlsMode::Implicit);
  // The reader is reset for the fresh connection before anything is read.
  session.resetReader();
  session.markConnected(true);
  const imap::Response greeting = session.readResponse();
  // The greeting must be untagged with a status other than BYE, so both OK and PREAUTH pass.
  if (greeting.status == "BYE" || greeting.kind != imap::Response::Untagged || greeting.status.isEmpty())
    throw ProtocolError(ProtocolError::ServerRefused,
                        greeting.text.isEmpty() ? QStringLiteral("Der Server lehnt die Verbindung ab.") : greeting.text);
  session.command("CAPABILITY");
  if (login.tls == TlsMode::IfPossible || login.tls == TlsMode::Required) {
    if (!session.hasCapability(QStringLiteral("STARTTLS"))) {
      if (login.tls == TlsMode::Required)
        throw ProtocolError(ProtocolError::Tls, QStringLiteral("Der Server bietet keine Verschlüsselung (STARTTLS) an."));
      // With IfPossible a server without STARTTLS is used unencrypted.
      return;
    }
    session.command("STARTTLS");
    // Whatever arrived before the handshake was not protected by it.
    session.resetReader();
    session.transport().startTls();
    // Capabilities learned before TLS are discarded and asked for again over the encrypted
    // channel.
    session.capabilities.clear();
    session.command("CAPABILITY");
  }
}

void ImapLogin::run(ImapSession &session, const MailboxLogin &login)
{
  // A user or password with line breaks is refused before anything is sent.
  refuseLineBreaks(login.user, QStringLiteral("Der Login"));
  refuseLineBreaks(login.password, QStringLiteral("Das Passwort"));
  try {
    if (login.cramMd5) {
      const QByteArray tag = session.nextTag();
      // AUTHENTICATE is sent by hand instead of through command, since each continuation must be
      // answered with the CRAM-MD5 response to its challenge text.
      session.send(tag + " AUTHENTICATE CRAM-MD5", false);
      for (;;) {
        const imap::Response r = session.readResponse();
        if (r.kind == imap::Response::Continuation) {
          session.send(cramMd5Response(login.user, login.password, r.text.toLatin1()), true);
          continue;
        }
        // Untagged lines and replies to other tags are skipped until the own tagged reply; any
        // status but OK is an authentication failure.
        if (r.kind == imap::Response::Tagged && r.tag == tag) {
          if (r.status != "OK") throw ProtocolError(ProtocolError::AuthFailed, r.text);
          break;
        }
      }
    } else {
      // Plain LOGIN is not tried when the server announces LOGINDISABLED.
      if (session.hasCapability(QStringLiteral("LOGINDISABLED")))
        throw ProtocolError(ProtocolError::AuthFailed,
                            QStringLiteral("Der Server erlaubt keine Anmeldung ohne Verschlüsselung (LOGINDISABLED)."));
      session.command("LOGIN " + imap::quoteString(login.user.toUtf8()) + ' ' + imap::quoteString(login.password.toUtf8()),
                      nullptr, true);
    }
  } catch (const ProtocolError &e) {
    // Refusals from either path are reported as AuthFailed; socket and other errors pass through
    // unchanged.
    if (e.kind() == ProtocolError::ServerRefused) throw ProtocolError(ProtocolError::AuthFailed, e.message());
    throw;
  }
  // The OK of a login may carry new capabilities; ask when it did not.
  session.capabilities.clear();
  session.command("CAPABILITY");
}

QStringList ImapListFolders::run(ImapSession &session)
{
  std::vector<imap::Response> untagged;
  // Lists every folder under the empty reference; the name is the third value of each LIST line,
  // so a line ending in the delimiter and INBOX gives INBOX, and NIL names are skipped.
  session.command("LIST \"\" \"*\"", &untagged);
  QStringList names;
  for (const imap::Response &r : untagged)
    if (r.name == "LIST" && r.values.size() >= 3 && r.values[2].type != imap::Value::Nil)
      names << QString::fromUtf8(r.values[2].text);
  return names;
}

SelectedFolder ImapSelect::run(ImapSession &session, const QString &folder)
{
  refuseLineBreaks(folder, QStringLiteral("Der Ordnername"));
  std::vector<imap::Response> untagged;
  // The folder name goes out quoted, or as a literal when it holds non-ASCII bytes.
  session.command("SELECT " + imap::quoteString(folder.toUtf8()), &untagged);
  SelectedFolder s;
  for (const imap::Response &r : untagged) {
    // EXISTS comes from the message number, UIDVALIDITY from a response code: "[UIDVALIDITY 42]"
    // gives "42".
    if (r.name == "EXISTS") s.exists = r.number;
    if (r.code.toUpper().startsWith("UIDVALIDITY ")) s.uidValidity = QString::fromLatin1(r.code.mid(12)).trimmed();
  }
  return s;
}

QList<qint64> ImapUidSearch::run(ImapSession &session)
{
  std::vector<imap::Response> untagged;
  session.command("UID SEARCH ALL", &untagged);
  QList<qint64> uids;
  for (const imap::Response &r : untagged)
    if (r.name == "SEARCH")
      for (const imap::Value &v : r.values) {
        bool ok = false;
        const qint64 uid = v.text.toLongLong(&ok);
        // Only positive numbers are kept; sorting and removing duplicates merges several SEARCH
        // lines into one ordered list.
        if (ok && uid > 0) uids << uid;
      }
  std::sort(uids.begin(), uids.end());
  uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
  return uids;
}

QByteArray ImapFetch::run(ImapSession &session, qint64 uid)
{
  std::vector<imap::Response> untagged;
  // BODY.PEEK[] fetches the whole message without setting the Seen flag; the server names the item
  // BODY[], which is looked up below.
  session.command("UID FETCH " + QByteArray::number(uid) + " (UID BODY.PEEK[])", &untagged);
  for (const imap::Response &r : untagged) {
    if (r.name != "FETCH") continue;
    const imap::Value *u = imap::fetchItem(r, "UID");
    const imap::Value *body = imap::fetchItem(r, "BODY[]");
    // Only a FETCH whose UID matches counts; FETCH lines for other messages are ignored.
    if (u && body && u->text.toLongLong() == uid) return body->text;
  }
  // Without a matching FETCH the message is taken as gone from the server.
  throw ProtocolError(ProtocolError::ServerRefused, QStringLiteral("Die Email ist auf dem Server nicht mehr vorhanden."));
}

void ImapDelete::run(ImapSession &session, qint64 uid)
{
  const QByteArray id = QByteArray::number(uid);
  // Flags the message deleted without a FETCH reply; with UIDPLUS only this UID is expunged,
  // otherwise EXPUNGE removes every message flagged Deleted in the selected folder.
  session.command("UID STORE " + id + " +FLAGS.SILENT (\\Deleted)");
  if (session.hasCapability(QStringLiteral("UIDPLUS"))) session.command("UID EXPUNGE " + id);
  else session.command("EXPUNGE");
}

void ImapLogout::run(ImapSession &session) noexcept
{
  // Does nothing when not connected; a failing LOGOUT is swallowed so the transport is still
  // closed and the session marked disconnected.
  if (!session.connected()) return;
  try {
    session.command("LOGOUT");
  } catch (const std::exception &) {
  }
  session.transport().close();
  session.markConnected(false);
}

} // namespace fv::mail
