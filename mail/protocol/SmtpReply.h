#pragma once
// SMTP replies: "250-first\r\n250 last\r\n" is one reply of code 250 with two
// lines. The parser takes lines one by one.
#include <QByteArray>
#include <QStringList>
#include <optional>

namespace fv::mail {

struct SmtpReply {
  int code = 0;
  QStringList lines; // texts after the code and its separator
  QString text() const { return lines.join(QLatin1Char('\n')); }
  bool positive() const { return code >= 200 && code < 400; }
};

class SmtpReplyParser {
public:
  // Feeds one line (CRLF or LF ended). A finished reply is returned; nullopt
  // while it goes on. A malformed line or a code that changes inside a
  // multi-line reply sets failed().
  std::optional<SmtpReply> feed(const QByteArray &line);
  bool failed() const { return m_failed; }

private:
  SmtpReply m_pending;
  bool m_failed = false;
};

} // namespace fv::mail
