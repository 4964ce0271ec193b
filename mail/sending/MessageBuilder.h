#pragma once
// Builds the bytes of an outgoing mail with GMime: RFC 2047 headers, the part
// tree from the stored parts (ParentPartPlus1), inline Content-IDs. The bytes
// are built once; they are sent and stored as MessageRaw (CRLF lines).
#include "mail/content/EmailContent.h"

#include <QStringList>

namespace fv::mail {

struct OutgoingMail {
  QString fromName, fromEmail, organisation, replyTo;
  QString to, cc, bcc; // "Name <a@b>, c@d" lists as stored
  QString subject;
  QString contentType; // the mail's: text/plain, multipart/mixed, multipart/alternative
  QString body;        // for a mail without parts
  double messageDate = 0;
  std::vector<MailPart> parts;
  QString mailer; // X-Mailer
};

struct BuiltMessage {
  QByteArray bytes;
  QString error; // German; bytes are empty then
  QStringList recipients; // the envelope: To, CC, BCC addresses
};

BuiltMessage BuildMessage(const OutgoingMail &mail);

// Text as ISO-8859-15 when every character has a place there, else null.
QByteArray ToLatin9(const QString &text);
QString FromLatin9(const QByteArray &bytes);
// The addresses of a stored list, split at ",", blank ones dropped.
QStringList AddressesOf(const QString &list);

} // namespace fv::mail
