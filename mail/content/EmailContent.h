#pragma once
// What reading a stored mail needs, without widgets: its parts as plain
// values, the text to show (`GetContent`), the header-text repair and how an
// image source of its HTML is resolved.
#include <QByteArray>
#include <QList>
#include <QString>
#include <vector>

class TEBEmail;

namespace fv::mail {

// Part kinds as stored (EmailAttachment.AttachmentType).
enum PartType { PartText = 0, PartAttachment = 1, PartHtmlContent = 2 };

// One stored part of a mail, in the mail's part order.
struct MailPart {
  int id = -1; // the part's row ID, -1 for a part not stored yet
  int type = PartText;
  QString fileName;
  QString contentID;
  QString contentType;
  int parentPartPlus1 = 0;
  QByteArray content;
};

// The mail's parts in order; loads them.
std::vector<MailPart> PartsOf(TEBEmail *mail);

// Header and stored-text decoding: RFC 2047 UTF-8 words ("=?UTF-8?B?" and
// "=?UTF-8?Q?" at the start), then the repair of UTF-8 read as Latin-1 and
// of the Windows-1252 characters 128-159. The text as given when the result
// is empty.
QString DecodeStoredEmailString(const QString &text);
// Only the repair step (binary-looking texts stay as they are).
QString RepairEmailString(const QString &text);

struct MailContent {
  QString text;
  bool isHtml = false;
};
// The text to show: the last "text/html" text part unless `noHtml`, else the
// "text/plain" (or "text") parts joined, else `body`. A single-part mail whose
// content type is "text/html" counts as HTML too, and so does a text holding
// "<HEAD>".
MailContent GetContent(const std::vector<MailPart> &parts, const QString &body, const QString &contentType, bool noHtml);
MailContent GetContent(TEBEmail *mail, bool noHtml);

// How an image source of a mail's HTML resolves.
struct ImageSource {
  enum Kind { External, Part, Missing } kind = Missing;
  int partIndex = -1; // for Part: the index into the parts
};
// "http:"/"https:" anywhere (any case) is external; otherwise a leading "cid:"
// is dropped and the last part whose content ID equals the rest, with or
// without angle brackets (any case), is the image. Anything else (file:,
// relative names) is missing: nothing is ever read from the disk.
ImageSource ResolveImageSource(const QString &source, const std::vector<MailPart> &parts);

// The line the warning label shows for an image without part.
QString MissingImageText(const QString &source);
inline const QString kExternalImagesBlockedText = QStringLiteral(
    "Das Nachladen externer Grafiken wurde blockiert, um Ihre Privatsphäre zu schützen. Die Einstellung können Sie in "
    "den Optionen ändern.");

} // namespace fv::mail
