/*
 * Assembles SMTP replies from single lines, keeping the lines of a multi-line reply in m_pending
 * until a line with a space, or with nothing, after the code ends it.
 */
#include "mail/protocol/SmtpReply.h"

namespace fv::mail {

std::optional<SmtpReply> SmtpReplyParser::feed(const QByteArray &raw)
{
  QByteArray line = raw;
  while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
  const auto digit = [&](int i) { return line.size() > i && line.at(i) >= '0' && line.at(i) <= '9'; };
  if (!digit(0) || !digit(1) || !digit(2) || (line.size() > 3 && line.at(3) != ' ' && line.at(3) != '-')) {
    m_failed = true;
    return std::nullopt;
  }
  const int code = line.left(3).toInt();
  // A changed code inside one reply fails the parse: "250-a" then "550 b" returns nullopt and sets
  // m_failed.
  if (m_pending.code != 0 && m_pending.code != code) {
    m_failed = true;
    return std::nullopt;
  }
  m_pending.code = code;
  m_pending.lines << QString::fromUtf8(line.mid(4));
  if (line.size() > 3 && line.at(3) == '-') return std::nullopt;
  SmtpReply done = m_pending;
  m_pending = {};
  return done;
}

} // namespace fv::mail
