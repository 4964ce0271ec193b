#pragma once
// A fetched message turned into the fields and the flattened part list of a
// mail, without the database: GMime parses, we decide what becomes what.
#include "mail/content/EmailContent.h"  // RepairEmailString

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace fv::mail {

// The kinds of a part, in the order of the mail part's enumeration.
enum class PartKind { Textpart = 0, Attachment = 1, HtmlContent = 2 };

struct ImportedPart {
  PartKind kind = PartKind::Textpart;
  QString fileName;
  QString contentID;
  QString contentType;   // "text/plain", lower case
  QByteArray content;    // attachment bytes decoded; text as UTF-8
  int parentPartPlus1 = 0;
};

// One address of a header, as GMime parsed it (a quoted "Muster, Eva" is one).
struct ImportedAddress {
  QString name;
  QString address;
};

struct ImportedMail {
  QString fromName, fromEmail, fromOrganisation, replyTo;
  QString to, cc, bcc;  // each list as one text, entries separated by ", "
  std::vector<ImportedAddress> toList, ccList, bccList;
  QString subject, body, contentType, messageID;
  double messageDate = 0;  // local time; the fetch time when the header is missing
  bool mime = false;       // a multipart message (or a single non-text part)
  std::vector<ImportedPart> parts;
  int attachmentCount = 0;
  int textpartCount = 0;
};

// Never throws on bad input: what cannot be read stays empty.
ImportedMail ImportMessage(const QByteArray &raw, double fetchTime);

// An address list as stored in a mail ("Name <a@b.de>, …"), read by GMime.
std::vector<ImportedAddress> ParseAddressList(const QString &text);

// RFC 2047 in full (any charset, "_" as blank in Q words, adjacent words of
// one charset joined as bytes before decoding), then the repair of UTF-8
// read as Latin-1 and of the Windows-1252 range 128-159.
QString DecodeEmailString(const QString &text);

} // namespace fv::mail
