/*
 * Turns a stored mail into what is shown: PartsOf loads its parts from the EmailAttachment table,
 * GetContent picks the HTML or plain text among them, DecodeStoredEmailString and
 * RepairEmailString clean header-style text, and ResolveImageSource maps an image source to a part
 * index. Decoding runs in a fixed order: an RFC 2047 word at the start is decoded first, then
 * repairText fixes UTF-8 read as Latin-1 and the Windows-1252 range. GetContent passes each text
 * part it uses through DecodeStoredEmailString, while the body fallback is returned as stored.
 */
#include "mail/content/EmailContent.h"

#include "db/DatabaseHandler.h"
#include "model/EBEmail.h"
#include "model/EBEmailAttachment.h"

#include <QRegularExpression>

namespace fv::mail {

std::vector<MailPart> PartsOf(TEBEmail *mail)
{
  std::vector<MailPart> parts;
  // A null mail gives an empty list.
  if (!mail) return parts;
  // From the table in row order, which is the part order: the mail's loaded
  // association may not know parts stored from their own side.
  TQVDatabaseHandler *h = mail->GetDBHandler();
  QList<int> ids;
  TQVDataSet *ds = h->OpenSQL(QStringLiteral("SELECT [ID] FROM [EmailAttachment] WHERE [Email_ID]=:p1 ORDER BY [ID]"),
                              TVariantArray{mail->GetID()});
  // All IDs are read and the data set is closed before any attachment is loaded.
  for (; !ds->Eof(); ds->Next()) ids << ds->Fields(0).AsInteger();
  ds->Close();
  parts.reserve(size_t(ids.size()));
  for (int id : ids) {
    TEBEmailAttachment *a = TEBEmailAttachment::Create(id, h);
    // An ID that Create cannot load is skipped, so the result may hold fewer parts than the query
    // found.
    if (!a) continue;
    parts.push_back({a->GetID(), a->GetAttachmentType(), a->GetFileName(), a->GetContentID(), a->GetContentType(),
                     a->GetParentPartPlus1(), a->GetContent()});
  }
  return parts;
}

namespace {

int hexValue(QChar c)
{
  // Digits and uppercase A-F give their value; any other character, lowercase letters included,
  // counts as 0.
  if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) return c.unicode() - '0';
  if (c >= QLatin1Char('A') && c <= QLatin1Char('F')) return c.unicode() - 'A' + 10;
  return 0;
}

QString decodeBase64Words(const QString &text)
{
  // Every encoded word anywhere in the text is decoded and the plain text between words is kept;
  // all bytes are joined and read as UTF-8 once, so a character split across two words still
  // decodes.
  static const QRegularExpression word(QStringLiteral("=\\?UTF-8\\?B\\?([^?]*)\\?="),
                                       QRegularExpression::CaseInsensitiveOption);
  QByteArray bytes;
  qsizetype last = 0;
  for (auto it = word.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    bytes += text.mid(last, m.capturedStart() - last).toUtf8();
    bytes += QByteArray::fromBase64(m.captured(1).toLatin1());
    last = m.capturedEnd();
  }
  bytes += text.mid(last).toUtf8();
  return QString::fromUtf8(bytes);
}

QString decodeQuotedWord(const QString &text)
{
  // Keeps the text between the 10-character prefix "=?UTF-8?Q?" and the last 2 characters:
  // "=?UTF-8?Q?a=3D?=" gives "a=3D", which decodes to "a=".
  const QString inner = text.mid(10, qMax<qsizetype>(0, text.size() - 12));
  QByteArray bytes;
  for (qsizetype i = 0; i < inner.size(); ++i) {
    // An "=" needs two more characters to be an escape; in the last two positions it is copied as
    // it is.
    if (inner.at(i) == QLatin1Char('=') && i + 2 < inner.size()) {
      bytes += char(hexValue(inner.at(i + 1)) * 16 + hexValue(inner.at(i + 2)));
      i += 2;
    } else {
      bytes += inner.mid(i, 1).toUtf8();
    }
  }
  return QString::fromUtf8(bytes);
}

bool startsBinary(const QString &text)
{
  // Each signature is compared with the start of the text as characters; a match makes repairText
  // return the text untouched.
  static const QStringList signatures{QStringLiteral("\u00ff\u00d8\u00ff\u00e0"), QStringLiteral("%PDF"),
                                      QStringLiteral("GIF89a"), QStringLiteral("\u2030PNG"), QStringLiteral("PK")};
  for (const QString &s : signatures)
    if (text.startsWith(s)) return true;
  return false;
}

// Windows-1252 at 128..159; zero where the code page has nothing.
constexpr char16_t kCp1252[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                  0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

QString repairText(QString text)
{
  if (startsBinary(text)) return text;
  // Each pair is one UTF-8 sequence shown as two Latin-1 characters and is replaced with the
  // single character it encodes; two different pairs give the same letter.
  text.replace(QStringLiteral("\u00c3\u00b6"), QStringLiteral("\u00f6"));
  text.replace(QStringLiteral("\u00c3\u00bc"), QStringLiteral("\u00fc"));
  text.replace(QStringLiteral("\u00c3\u00a4"), QStringLiteral("\u00e4"));
  text.replace(QStringLiteral("\u00c3\u0178"), QStringLiteral("\u00df"));
  text.replace(QStringLiteral("\u00c3\u009f"), QStringLiteral("\u00df"));
  // Then each remaining character from 128 to 159 maps through kCp1252; a zero entry leaves the
  // character as it is.
  for (QChar &c : text) {
    const char16_t u = c.unicode();
    if (u >= 128 && u <= 159 && kCp1252[u - 128]) c = QChar(kCp1252[u - 128]);
  }
  return text;
}

bool isType(const QString &contentType, QLatin1String type)
{
  // The type must start the trimmed text, in any case, and be followed by its end or a
  // non-alphanumeric character: "text/html; charset=UTF-8" matches "text/html", "text/htmlx" does
  // not.
  return contentType.trimmed().startsWith(type, Qt::CaseInsensitive) &&
         (contentType.trimmed().size() == type.size() || !contentType.trimmed().at(type.size()).isLetterOrNumber());
}

} // namespace

QString RepairEmailString(const QString &text)
{
  return repairText(text);
}

QString DecodeStoredEmailString(const QString &text)
{
  QString result = text;
  // The prefix test ignores case; only a word at the very start decides the decoding, while the
  // repair always runs.
  const QString upper = text.toUpper();
  if (upper.startsWith(QLatin1String("=?UTF-8?B?")))
    result = decodeBase64Words(text);
  else if (upper.startsWith(QLatin1String("=?UTF-8?Q?")))
    result = decodeQuotedWord(text);
  result = repairText(result);
  // An empty result, as for an empty input, gives back the input.
  return result.isEmpty() ? text : result;
}

MailContent GetContent(const std::vector<MailPart> &parts, const QString &body, const QString &contentType, bool noHtml)
{
  MailContent result;
  bool found = false;
  if (!noHtml) {
    // Every matching part overwrites the text, so the last text/html part wins.
    for (const MailPart &p : parts)
      if (p.type == PartText && p.contentType.trimmed().compare(QLatin1String("text/html"), Qt::CaseInsensitive) == 0) {
        result.text = DecodeStoredEmailString(QString::fromUtf8(p.content));
        found = true;
      }
    if (found) {
      result.isHtml = true;
      return result;
    }
  }
  for (const MailPart &p : parts) {
    const QString type = p.contentType.trimmed();
    if (p.type == PartText && (type.compare(QLatin1String("text/plain"), Qt::CaseInsensitive) == 0 ||
                               type.compare(QLatin1String("text"), Qt::CaseInsensitive) == 0)) {
      // Plain parts are appended in part order, and the joined text is decoded again after each
      // part.
      result.text = DecodeStoredEmailString(result.text + QString::fromUtf8(p.content));
      found = true;
    }
  }
  // Without a matching part the body is used as stored, with no decoding.
  if (!found) {
    result.text = body;
    // A mail of one HTML part keeps it in the body.
    result.isHtml = parts.empty() && isType(contentType, QLatin1String("text/html"));
  }
  // This check runs on every result, so even under noHtml a text holding "<head>" in any case is
  // shown as HTML.
  if (result.text.contains(QLatin1String("<HEAD>"), Qt::CaseInsensitive)) result.isHtml = true;
  return result;
}

MailContent GetContent(TEBEmail *mail, bool noHtml)
{
  if (!mail) return {};
  return GetContent(PartsOf(mail), mail->GetBody(), mail->GetContentType(), noHtml);
}

ImageSource ResolveImageSource(const QString &source, const std::vector<MailPart> &parts)
{
  const QString lower = source.toLower();
  // The test looks anywhere in the source, so any source merely containing "http:" or "https:" is
  // external and never matched against parts.
  if (lower.contains(QLatin1String("http:")) || lower.contains(QLatin1String("https:"))) return {ImageSource::External};
  QString id = source;
  if (lower.startsWith(QLatin1String("cid:"))) id = source.mid(4);
  ImageSource result;
  // A bare "cid:" or an empty source stays Missing.
  if (id.isEmpty()) return result;
  const QString bracketed = QLatin1Char('<') + id + QLatin1Char('>');
  // The loop does not stop at a match, so with duplicate content IDs the last part is used; id
  // "img1" also matches a part stored as "<img1>".
  for (int i = 0; i < int(parts.size()); ++i) {
    const QString &cid = parts[size_t(i)].contentID;
    if (cid.compare(id, Qt::CaseInsensitive) == 0 || cid.compare(bracketed, Qt::CaseInsensitive) == 0)
      result = {ImageSource::Part, i};
  }
  return result;
}

QString MissingImageText(const QString &source)
{
  return QStringLiteral("Grafikdatei \"") + source + QStringLiteral("\" nicht gefunden.");
}

} // namespace fv::mail
