#pragma once
// POP3 (RFC 1939, 2449, 2595, CRAM-MD5 from RFC 2195): pure reply parsers
// and one small class per flow over a shared session.
#include "mail/protocol/MailTransport.h"

#include <QByteArrayList>
#include <QStringList>
#include <functional>

namespace fv::mail {

namespace pop3 {

struct StatusLine {
  bool ok = false;
  QString text;  // after "+OK "/"-ERR "
};
// Throws on a line that is neither "+OK" nor "-ERR".
StatusLine parseStatus(const QByteArray &line);

struct UidEntry {
  int number = 0;
  QString uid;
  bool operator==(const UidEntry &) const = default;
};
// "3 XYZ" split at its first blank; false for a malformed line.
bool parseUidLine(const QByteArray &line, UidEntry &entry);
// A multi-line body's lines (terminator excluded) with the leading dot of
// dot-stuffed lines removed, joined with CRLF.
QByteArray unstuff(const QByteArrayList &lines);
// Capability names upper-cased with their arguments ("SASL CRAM-MD5 PLAIN").
bool hasCapability(const QStringList &capabilities, const QString &name, const QString &argument = {});

} // namespace pop3

using Trace = std::function<void(const QString &line)>;

struct MailboxLogin {
  QString host;
  quint16 port = 110;
  TlsMode tls = TlsMode::None;
  bool cramMd5 = false;
  QString user;
  QString password;
};

// The conversation: command lines out, status and multi-line replies in.
// The trace sees every line with secrets masked.
class Pop3Session {
public:
  Pop3Session(std::unique_ptr<MailTransport> transport, Trace trace = {});
  ~Pop3Session();

  MailTransport &transport() { return *m_transport; }
  QStringList capabilities;
  bool connected() const { return m_connected; }

  // Sends one command and reads its status; "-ERR" throws with the server text.
  pop3::StatusLine command(const QByteArray &line, bool secret = false);
  // The lines of a multi-line reply up to the terminating ".".
  QByteArrayList readMultiLine();
  pop3::StatusLine readStatus();
  // A line out without reading (SASL exchanges), and one raw line in.
  void send(const QByteArray &line, bool secret = false);
  QByteArray readLine();
  void markConnected(bool value) { m_connected = value; }
  void resetReader() { m_reader.clear(); }

private:
  std::unique_ptr<MailTransport> m_transport;
  LineReader m_reader;
  Trace m_trace;
  bool m_connected = false;
};

// Greeting, CAPA, STLS with CAPA again as the TLS mode asks.
class Pop3Connect {
public:
  static void run(Pop3Session &session, const MailboxLogin &login);
};
// USER/PASS or AUTH CRAM-MD5. A refusal throws AuthFailed.
class Pop3Login {
public:
  static void run(Pop3Session &session, const MailboxLogin &login);
};
// UIDL, newest message first.
class Pop3UidList {
public:
  static QList<pop3::UidEntry> run(Pop3Session &session);
};
// RETR n, or TOP n 0 for the headers only.
class Pop3Retrieve {
public:
  static QByteArray run(Pop3Session &session, int number);
  static QByteArray headers(Pop3Session &session, int number);
};
class Pop3Delete {
public:
  static void run(Pop3Session &session, int number);
};
// QUIT; errors are of no interest any more.
class Pop3Quit {
public:
  static void run(Pop3Session &session) noexcept;
};

} // namespace fv::mail
