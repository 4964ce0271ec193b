/*
 * Turns the raw bytes of a fetched message into an ImportedMail: header fields, address lists and
 * a flat list of parts. ImportMessage parses with GMime but reads headers raw through header(). It
 * decodes encoded words itself through splitWords, decodeRfc2047 and mergeEncodedWords. The body
 * tree goes to Flattener, which appends parts depth first and links each part to its container
 * through parentPartPlus1. initGMime initialises GMime once per process before any parse. Every
 * piece of character data passes through convertCharset, which falls back step by step and ends in
 * Latin-1, so text conversion always yields some text.
 */
#include "mail/retrieval/MimeImport.h"

#include "core/DateSerial.h"

#include <QDateTime>
#include <QRegularExpression>
// glib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")
#include <functional>
#include <mutex>

namespace fv::mail {

namespace {

void initGMime()
{
  static std::once_flag once;
  // call_once keeps g_mime_init to a single call, even when imports start from several threads.
  std::call_once(once, [] { g_mime_init(); });
}

// Owns one GObject reference and drops it when it goes out of scope. Copying is deleted so the
// reference is released only once, and the implicit conversion lets the wrapper go straight into
// GMime calls.
template <class T> struct GPtr {
  T *p = nullptr;
  explicit GPtr(T *v) : p(v) {}
  ~GPtr()
  {
    if (p) g_object_unref(p);
  }
  GPtr(const GPtr &) = delete;
  GPtr &operator=(const GPtr &) = delete;
  operator T *() const { return p; }
};

QString fromUtf8(const char *s)
{
  return s ? QString::fromUtf8(s) : QString();
}

// Bytes in a named charset to text; UTF-8, then Windows-1252 when that
// fails or the charset is unknown.
QString convertCharset(const QByteArray &bytes, QByteArray charset)
{
  // Charset names are compared trimmed and in lower case; an empty name or us-ascii is read as
  // UTF-8, which contains ASCII.
  charset = charset.trimmed().toLower();
  if (charset.isEmpty() || charset == "us-ascii") charset = "utf-8";
  auto tryConvert = [&](const char *from, QString &out) {
    gsize written = 0;
    GError *error = nullptr;
    // g_convert returns null for an unknown charset or for invalid input; the GError is freed and
    // the next fallback is tried.
    gchar *converted = g_convert(bytes.constData(), bytes.size(), "UTF-8", from, nullptr, &written, &error);
    if (!converted) {
      if (error) g_error_free(error);
      return false;
    }
    out = QString::fromUtf8(converted, qsizetype(written));
    g_free(converted);
    return true;
  };
  QString out;
  // The tries go in this order: the declared charset, UTF-8, Windows-1252, and finally Latin-1,
  // which maps every byte and so always succeeds.
  if (tryConvert(charset.constData(), out)) return out;
  if (tryConvert("UTF-8", out)) return out;
  if (tryConvert("WINDOWS-1252", out)) return out;
  return QString::fromLatin1(bytes);
}

// Decodes the Q encoding of an encoded word: "_" becomes a blank, and "=" followed by two hex
// digits becomes that byte; e.g. "a=3Db_c" gives "a=b c". An "=" without valid hex is kept as it
// is.
QByteArray decodeQ(const QByteArray &text)
{
  QByteArray out;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char c = text.at(i);
    if (c == '_') out += ' ';
    else if (c == '=' && i + 2 < text.size()) {
      bool ok = false;
      const int v = text.mid(i + 1, 2).toInt(&ok, 16);
      if (ok) {
        out += char(v);
        i += 2;
      } else out += c;
    } else out += c;
  }
  return out;
}

struct Word {
  bool encoded = false;
  QByteArray charset;
  QByteArray bytes;
};

// Splits a header into encoded words and plain runs; blanks between two
// encoded words vanish (RFC 2047, 6.2).
std::vector<Word> splitWords(const QByteArray &text)
{
  // An encoded word is =?charset?B-or-Q?payload?= with no blanks or question marks inside; the
  // encoding letter may be upper or lower case.
  static const QRegularExpression re(QStringLiteral("=\\?([^?\\s]+)\\?([bBqQ])\\?([^?\\s]*)\\?="));
  std::vector<Word> words;
  // Matching on a Latin-1 view keeps one QString position per byte, so capturedStart and
  // capturedEnd index text directly.
  const QString s = QString::fromLatin1(text);
  qsizetype pos = 0;
  auto it = re.globalMatch(s);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    const QByteArray between = text.mid(pos, m.capturedStart() - pos);
    const bool onlyBlanks = between.trimmed().isEmpty();
    // Text between words is kept unless it is only blanks after an encoded word. So "=?x?Q?a?=
    // =?x?Q?b?=" loses its blank, while "=?x?Q?a?= und =?x?Q?b?=" keeps " und ".
    if (!between.isEmpty() && !(onlyBlanks && !words.empty() && words.back().encoded)) words.push_back({false, {}, between});
    Word w;
    w.encoded = true;
    w.charset = m.captured(1).toLatin1();
    const qsizetype star = w.charset.indexOf('*'); // RFC 2231 language suffix
    if (star >= 0) w.charset.truncate(star);
    const QByteArray payload = m.captured(3).toLatin1();
    // The payload is decoded to raw bytes here; conversion to text waits until runs of one charset
    // have been joined.
    w.bytes = m.captured(2).compare(QLatin1String("b"), Qt::CaseInsensitive) == 0 ? QByteArray::fromBase64(payload)
                                                                                    : decodeQ(payload);
    words.push_back(w);
    pos = m.capturedEnd();
  }
  if (pos < text.size()) words.push_back({false, {}, text.mid(pos)});
  return words;
}

QString decodeRfc2047(const QByteArray &text)
{
  const std::vector<Word> words = splitWords(text);
  QString out;
  for (size_t i = 0; i < words.size();) {
    if (!words[i].encoded) {
      // Plain runs are read as UTF-8 and fall back through convertCharset when they are not valid
      // UTF-8.
      out += convertCharset(words[i].bytes, "utf-8");
      ++i;
      continue;
    }
    QByteArray joined;
    const QByteArray charset = words[i].charset.toLower();
    size_t j = i;
    // Adjacent encoded words are joined while their charsets match ignoring case, so a multibyte
    // character split across two words is converted whole.
    for (; j < words.size() && words[j].encoded && words[j].charset.toLower() == charset; ++j) joined += words[j].bytes;
    out += convertCharset(joined, charset);
    i = j;
  }
  return out;
}

// Runs of adjacent encoded words of one charset become one word, so that
// GMime's address parser neither cuts a padded word nor splits a character.
QByteArray mergeEncodedWords(const QByteArray &text)
{
  const std::vector<Word> words = splitWords(text);
  QByteArray out;
  for (size_t i = 0; i < words.size();) {
    if (!words[i].encoded) {
      out += words[i].bytes;
      ++i;
      continue;
    }
    QByteArray joined;
    const QByteArray charset = words[i].charset.toLower();
    size_t j = i;
    for (; j < words.size() && words[j].encoded && words[j].charset.toLower() == charset; ++j) joined += words[j].bytes;
    // Each run is re-encoded as one B word under the first word's lower-cased charset; e.g.
    // "=?UTF-8?Q?a?= =?utf-8?Q?b?=" becomes "=?utf-8?B?YWI=?=".
    out += "=?" + charset + "?B?" + joined.toBase64() + "?=";
    i = j;
  }
  return out;
}

// The header as it came, unfolded: GMime's decoded value cuts padded words.
QByteArray header(GMimeObject *object, const char *name)
{
  GMimeHeaderList *list = g_mime_object_get_header_list(object);
  GMimeHeader *h = list ? g_mime_header_list_get_header(list, name) : nullptr;
  const char *v = h ? g_mime_header_get_raw_value(h) : nullptr;
  if (!v) return {};
  QByteArray raw(v);
  // The line breaks of a folded header are removed, but the leading blank of each continuation
  // line stays and keeps the words of folded lines apart.
  raw.replace("\r\n", "").replace('\n', "");
  return raw.trimmed();
}

std::vector<ImportedAddress> parseAddresses(const QByteArray &raw)
{
  std::vector<ImportedAddress> list;
  // A blank header gives an empty list without calling GMime.
  if (raw.trimmed().isEmpty()) return list;
  const QByteArray merged = mergeEncodedWords(raw);
  InternetAddressList *parsed = internet_address_list_parse(nullptr, merged.constData());
  if (!parsed) return list;
  // Groups such as "Team: a@b, c@d;" are walked recursively, so their members land in the same
  // flat list; the group itself is not an entry.
  std::function<void(InternetAddressList *)> walk = [&](InternetAddressList *l) {
    for (int i = 0; i < internet_address_list_length(l); ++i) {
      InternetAddress *a = internet_address_list_get_address(l, i);
      if (INTERNET_ADDRESS_IS_GROUP(a)) {
        walk(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)));
        continue;
      }
      ImportedAddress entry;
      // Only the display name gets RepairEmailString; the address is taken as GMime returns it.
      entry.name = RepairEmailString(fromUtf8(internet_address_get_name(a)).trimmed());
      entry.address = fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a))).trimmed();
      // Entries with neither a name nor an address are dropped.
      if (!entry.address.isEmpty() || !entry.name.isEmpty()) list.push_back(entry);
    }
  };
  walk(parsed);
  g_object_unref(parsed);
  return list;
}

std::vector<ImportedAddress> addresses(GMimeObject *message, const char *name)
{
  return parseAddresses(header(message, name));
}

QString listText(const std::vector<ImportedAddress> &list)
{
  QStringList entries;
  for (const ImportedAddress &a : list) {
    if (a.name.isEmpty()) {
      entries << a.address;
      continue;
    }
    QString name = a.name;
    if (name.contains(QLatin1Char(',')) || name.contains(QLatin1Char('"')) || name.contains(QLatin1Char(';')))
      name = QLatin1Char('"') + name.replace(QLatin1Char('"'), QStringLiteral("\\\"")) + QLatin1Char('"');
    entries << name + QStringLiteral(" <") + a.address + QLatin1Char('>');
  }
  return entries.join(QStringLiteral(", "));
}

QString contentTypeOf(GMimeObject *object)
{
  GMimeContentType *ct = g_mime_object_get_content_type(object);
  // A part without a content type counts as text/plain; results are in lower case, so callers can
  // compare them directly.
  if (!ct) return QStringLiteral("text/plain");
  gchar *t = g_mime_content_type_get_mime_type(ct);
  const QString s = QString::fromUtf8(t).toLower();
  g_free(t);
  return s;
}

QByteArray decodedContent(GMimePart *part)
{
  GMimeDataWrapper *wrapper = g_mime_part_get_content(part);
  if (!wrapper) return {};
  GPtr<GMimeStream> mem(g_mime_stream_mem_new());
  // Writing the data wrapper undoes the transfer encoding, so the bytes are the decoded content
  // rather than base64 or quoted-printable.
  g_mime_data_wrapper_write_to_stream(wrapper, mem);
  GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.p));
  // The memory stream owns the byte array, so the bytes are copied into the QByteArray before GPtr
  // releases the stream.
  return QByteArray(reinterpret_cast<const char *>(bytes->data), qsizetype(bytes->len));
}

QByteArray serialized(GMimeObject *object)
{
  GPtr<GMimeStream> mem(g_mime_stream_mem_new());
  // Serialises the whole object, headers included, into memory.
  g_mime_object_write_to_stream(object, nullptr, mem);
  GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.p));
  return QByteArray(reinterpret_cast<const char *>(bytes->data), qsizetype(bytes->len));
}

QString textOf(GMimePart *part)
{
  const char *charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
  // A missing charset parameter falls to convertCharset's UTF-8 default.
  return convertCharset(decodedContent(part), charset ? QByteArray(charset) : QByteArray());
}

// Appends ImportedParts to the given mail and counts attachments and text parts as it goes. A
// part's parent link is the parent's index plus one, and 0 means top level.
class Flattener {
public:
  explicit Flattener(ImportedMail &mail) : m_mail(mail) {}

  void add(GMimeObject *object, int parentPlus1, int depth)
  {
    ImportedPart p;
    p.parentPartPlus1 = parentPlus1;
    p.contentType = contentTypeOf(object);
    p.contentID = fromUtf8(g_mime_object_get_content_id(object));
    // An embedded message is not descended into. It becomes one attachment holding the serialised
    // message, named after its subject with characters not allowed in file names replaced; e.g.
    // subject "Re: a/b" gives "Re_ a_b.eml", and an empty subject gives "Nachricht.eml".
    if (GMIME_IS_MESSAGE_PART(object)) {
      GMimeMessage *inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
      p.kind = PartKind::Attachment;
      p.content = inner ? serialized(GMIME_OBJECT(inner)) : QByteArray();
      QString name = inner ? decodeRfc2047(header(GMIME_OBJECT(inner), "Subject")).trimmed() : QString();
      name.replace(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|\\r\\n\\t]")), QStringLiteral("_"));
      if (name.isEmpty()) name = QStringLiteral("Nachricht");
      p.fileName = name + QStringLiteral(".eml");
      push(std::move(p));
      return;
    }
    if (GMIME_IS_MULTIPART(object)) {
      // A container is stored as a Textpart, or as HtmlContent when it has a content ID, and its
      // children point to its index plus one. For example, when the first child of the top
      // multipart/mixed is an alternative, the alternative gets index 0 with parentPlus1 0, and
      // its text/plain and text/html get parentPlus1 1.
      p.kind = p.contentID.isEmpty() ? PartKind::Textpart : PartKind::HtmlContent;
      const int index = push(std::move(p));
      children(GMIME_MULTIPART(object), index + 1, depth);
      return;
    }
    // Any other object that is not a leaf part is skipped.
    if (!GMIME_IS_PART(object)) return;
    GMimePart *part = GMIME_PART(object);
    const QString fileName = RepairEmailString(fromUtf8(g_mime_part_get_filename(part)));
    GMimeContentDisposition *disposition = g_mime_object_get_content_disposition(object);
    const bool attachmentDisposition =
        disposition && QString::fromUtf8(g_mime_content_disposition_get_disposition(disposition))
                               .compare(QLatin1String("attachment"), Qt::CaseInsensitive) == 0;
    if (attachmentDisposition || !fileName.isEmpty() || !p.contentType.startsWith(QLatin1String("text/"))) {
      p.kind = p.contentID.isEmpty() ? PartKind::Attachment : PartKind::HtmlContent;
      p.fileName = fileName;
      p.content = decodedContent(part);
    } else {
      p.kind = p.contentID.isEmpty() ? PartKind::Textpart : PartKind::HtmlContent;
      p.content = textOf(part).toUtf8();
    }
    push(std::move(p));
  }

  void children(GMimeMultipart *multipart, int parentPlus1, int depth)
  {
    // Nesting deeper than 50 containers is cut off, and the parts below that depth are not
    // imported.
    if (depth > 50) return; // a bomb of nested containers ends here
    for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i)
      add(g_mime_multipart_get_part(multipart, i), parentPlus1, depth + 1);
  }

private:
  int push(ImportedPart p)
  {
    if (p.kind == PartKind::Attachment) ++m_mail.attachmentCount;
    if (p.kind == PartKind::Textpart) ++m_mail.textpartCount;
    m_mail.parts.push_back(std::move(p));
    // Returns the new part's index, which its children use for their links.
    return int(m_mail.parts.size()) - 1;
  }
  ImportedMail &m_mail;
};

} // namespace

QString DecodeEmailString(const QString &text)
{
  const QString decoded = RepairEmailString(decodeRfc2047(text.toUtf8()));
  // When decoding yields nothing, the input is returned unchanged.
  return decoded.isEmpty() ? text : decoded;
}

std::vector<ImportedAddress> ParseAddressList(const QString &text)
{
  // Address parsing needs GMime to be initialised; DecodeEmailString uses only glib's conversion
  // and does not.
  initGMime();
  return parseAddresses(text.toUtf8());
}

ImportedMail ImportMessage(const QByteArray &raw, double fetchTime)
{
  initGMime();
  ImportedMail mail;
  // fetchTime stays the date unless a Date header can be read.
  mail.messageDate = fetchTime;
  GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.constData(), size_t(raw.size())));
  GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream));
  GPtr<GMimeMessage> message(g_mime_parser_construct_message(parser, nullptr));
  // An unparsable message returns a mail with only the date set.
  if (!message.p) return mail;
  GMimeObject *object = GMIME_OBJECT(message.p);

  const std::vector<ImportedAddress> from = addresses(object, "From");
  // Only the first From address is used.
  if (!from.empty()) {
    mail.fromName = from.front().name;
    mail.fromEmail = from.front().address;
  }
  // Organization is free text: it is decoded for encoded words but not parsed as addresses.
  mail.fromOrganisation = DecodeEmailString(QString::fromUtf8(header(object, "Organization")).trimmed());
  mail.replyTo = listText(addresses(object, "Reply-To"));
  mail.toList = addresses(object, "To");
  mail.ccList = addresses(object, "Cc");
  mail.bccList = addresses(object, "Bcc");
  mail.to = listText(mail.toList);
  mail.cc = listText(mail.ccList);
  mail.bcc = listText(mail.bccList);
  // simplified collapses the subject's folding blanks to single blanks before decoding.
  mail.subject = DecodeEmailString(QString::fromUtf8(header(object, "Subject")).simplified());
  mail.messageID = fromUtf8(g_mime_message_get_message_id(message));
  if (GDateTime *date = g_mime_message_get_date(message)) {
    // The Date header is read as seconds in UTC and stored as a local date serial.
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(date), Qt::UTC);
    if (utc.isValid()) mail.messageDate = dateTimeToSerial(utc.toLocalTime());
  }

  GMimeObject *top = g_mime_message_get_mime_part(message);
  mail.contentType = top ? contentTypeOf(top) : QStringLiteral("text/plain");
  if (!top) return mail;
  Flattener flat(mail);
  // The top multipart is not stored itself; its children become top-level parts with parentPlus1
  // 0.
  if (GMIME_IS_MULTIPART(top)) {
    mail.mime = true;
    flat.children(GMIME_MULTIPART(top), 0, 0);
  } else if (GMIME_IS_PART(top) && mail.contentType.startsWith(QLatin1String("text/")) &&
             !g_mime_part_get_filename(GMIME_PART(top))) {
    // A single text part without a file name becomes the body, no parts are stored, and mime stays
    // false.
    mail.body = textOf(GMIME_PART(top));
  } else {
    // Any other single part, such as a lone PDF, becomes the only part through Flattener, so it is
    // kept as a file.
    mail.mime = true;
    flat.add(top, 0, 0);
  }
  return mail;
}

} // namespace fv::mail
