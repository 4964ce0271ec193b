#pragma once
// IMAP4rev1 (RFC 3501, STARTTLS, UIDPLUS, CRAM-MD5): a pure response
// parser and one small class per flow over a shared session.
#include "mail/protocol/MailTransport.h"
#include "mail/protocol/Pop3.h"

#include <QByteArrayList>
#include <QList>
#include <QStringList>
#include <vector>

namespace fv::mail {

namespace imap {

// One value of a response: atom (numbers and NIL included), string (quoted
// or literal) or parenthesised list.
struct Value {
  enum Type { Atom, String, List, Nil };
  Type type = Atom;
  QByteArray text;
  std::vector<Value> items;
  bool isAtom(const char *name) const { return type == Atom && text.compare(name, Qt::CaseInsensitive) == 0; }
};

struct Response {
  enum Kind { Untagged, Tagged, Continuation };
  Kind kind = Untagged;
  QByteArray tag;
  QByteArray status;   // OK, NO, BAD, BYE, PREAUTH; empty for data responses
  qint64 number = -1;  // "* 12 EXISTS", "* 12 FETCH"
  QByteArray name;     // EXISTS, FETCH, CAPABILITY, LIST, SEARCH … upper-cased
  QByteArray code;     // "[UIDVALIDITY 3857529045]" without brackets
  QString text;        // human text of a status response
  std::vector<Value> values;
};

// One complete response as the reader assembled it: the line with every
// literal's bytes in place after its "{n}\r\n". Throws ProtocolError on
// malformed input.
Response parseResponse(const QByteArray &bytes);
// The literal size announced at the end of a line ("{123}" or "{123+}"); -1 for none.
qint64 trailingLiteral(const QByteArray &line);
// A string argument: quoted when it can be, else a literal ("{n}\r\n" + bytes).
QByteArray quoteString(const QByteArray &value);
// The value of a FETCH item ("UID", "BODY[]") in the response's list; null when absent.
const Value *fetchItem(const Response &response, const char *name);

} // namespace imap

class ImapSession {
public:
  ImapSession(std::unique_ptr<MailTransport> transport, Trace trace = {});
  ~ImapSession();

  MailTransport &transport() { return *m_transport; }
  QStringList capabilities;  // upper-cased
  bool hasCapability(const QString &name) const { return capabilities.contains(name.toUpper()); }
  bool connected() const { return m_connected; }
  void markConnected(bool value) { m_connected = value; }

  // One response with its literals.
  imap::Response readResponse();
  // Runs a tagged command; untagged responses on the way are collected,
  // NO/BAD throw ServerRefused with the server's text. A command whose
  // arguments include literals waits for the server's "+" before each.
  imap::Response command(const QByteArray &line, std::vector<imap::Response> *untagged = nullptr, bool secret = false);
  // Writes a line of a SASL exchange.
  void send(const QByteArray &line, bool secret);
  QByteArray nextTag();
  void take(const imap::Response &r);  // CAPABILITY seen anywhere
  bool byeSeen() const { return m_bye; }

private:
  std::unique_ptr<MailTransport> m_transport;
  LineReader m_reader;
  Trace m_trace;
  int m_tag = 0;
  bool m_connected = false;
  bool m_bye = false;
  QString m_byeText;

public:
  void resetReader() { m_reader.clear(); }
};

// Greeting, CAPABILITY, STARTTLS and CAPABILITY again as the mode asks.
class ImapConnect {
public:
  static void run(ImapSession &session, const MailboxLogin &login);
};
// LOGIN or AUTHENTICATE CRAM-MD5; LOGINDISABLED is honoured.
class ImapLogin {
public:
  static void run(ImapSession &session, const MailboxLogin &login);
};
class ImapListFolders {
public:
  static QStringList run(ImapSession &session);
};
struct SelectedFolder {
  qint64 exists = 0;
  QString uidValidity;
};
class ImapSelect {
public:
  static SelectedFolder run(ImapSession &session, const QString &folder);
};
// UID SEARCH ALL, ascending.
class ImapUidSearch {
public:
  static QList<qint64> run(ImapSession &session);
};
// UID FETCH BODY.PEEK[]: the source without touching the server's flags.
class ImapFetch {
public:
  static QByteArray run(ImapSession &session, qint64 uid);
};
// \Deleted, then UID EXPUNGE (UIDPLUS) or EXPUNGE.
class ImapDelete {
public:
  static void run(ImapSession &session, qint64 uid);
};
class ImapLogout {
public:
  static void run(ImapSession &session) noexcept;
};

} // namespace fv::mail
