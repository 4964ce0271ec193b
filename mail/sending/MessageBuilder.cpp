/*
 * Turns an OutgoingMail into the bytes of one MIME message with GMime, together with the envelope
 * recipient list, or into a German error text. BuildMessage checks the header fields and
 * recipients first. It then sets the headers and builds either one text part or a part tree from
 * the flat part list. Finally it writes the message with CRLF line ends and releases the GMime
 * objects. ToLatin9 and FromLatin9 convert between text and ISO-8859-15 bytes, and textPart uses
 * ToLatin9 to choose each text part's charset.
 */
#include "mail/sending/MessageBuilder.h"

#include "core/DateSerial.h"
#include "model/Data.h"

// GLib names a member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")
#include <mutex>

namespace fv::mail {

namespace {

// The eight places where ISO-8859-15 differs from Latin-1.
constexpr std::pair<char16_t, unsigned char> kLatin9[] = {{0x20AC, 0xA4}, {0x0160, 0xA6}, {0x0161, 0xA8},
                                                          {0x017D, 0xB4}, {0x017E, 0xB8}, {0x0152, 0xBC},
                                                          {0x0153, 0xBD}, {0x0178, 0xBE}};

// g_mime_init runs at most once per process, even when several threads build mails at the same
// time; BuildMessage calls this just before it makes its first GMime object.
void initGMime()
{
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

// Holds one GObject reference and drops it when the scope ends, on every return path; setting p to
// null hands the release back to the caller, as BuildMessage does after writing.
template <typename T> struct GUnref {
  T *p;
  explicit GUnref(T *ptr) : p(ptr) {}
  ~GUnref()
  {
    if (p) g_object_unref(p);
  }
  GUnref(const GUnref &) = delete;
  GUnref &operator=(const GUnref &) = delete;
};

bool hasLineBreak(const QString &s) { return s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n')); }

// Builds a GMime address list from a stored comma list. Each non-blank entry becomes one mailbox,
// with no display name when the name part is empty. The caller owns the returned list.
InternetAddressList *addressList(const QString &list)
{
  InternetAddressList *result = internet_address_list_new();
  for (const QString &entry : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    if (entry.trimmed().isEmpty()) continue;
    const QByteArray name = TData::ExtractEmailName(entry).toUtf8();
    const QByteArray address = TData::ExtractEmailAdress(entry).toUtf8();
    InternetAddress *a = internet_address_mailbox_new(name.isEmpty() ? nullptr : name.constData(), address.constData());
    internet_address_list_add(result, a);
    // Drops this function's own reference; the list keeps the address.
    g_object_unref(a);
  }
  return result;
}

// The wrapper marks the bytes as not yet encoded, and the content encoding set afterwards decides
// how they are written (quoted-printable or base64). Both temporary objects are released here; the
// part keeps what it needs.
void setContent(GMimePart *part, const QByteArray &bytes, GMimeContentEncoding encoding)
{
  GMimeStream *stream = g_mime_stream_mem_new_with_buffer(bytes.constData(), size_t(bytes.size()));
  GMimeDataWrapper *wrapper = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
  g_mime_part_set_content(part, wrapper);
  g_mime_part_set_content_encoding(part, encoding);
  g_object_unref(wrapper);
  g_object_unref(stream);
}

// A text part: plain text as ISO-8859-15 when it fits, else UTF-8; HTML always
// UTF-8 (its document says so).
GMimeObject *textPart(const QString &contentType, const QString &text)
{
  const bool html = contentType.startsWith(QLatin1String("text/html"), Qt::CaseInsensitive);
  // HTML skips ToLatin9 and so gets a null array, which sends it down the UTF-8 branch. For plain
  // text, "5 €" fits and is stored as ISO-8859-15 with € as byte 0xA4. A text containing "ł" does
  // not fit, because ł lies above 0xFF, so it falls back to UTF-8.
  QByteArray bytes = html ? QByteArray() : ToLatin9(text);
  const char *charset = "ISO-8859-15";
  if (bytes.isNull()) {
    bytes = text.toUtf8();
    charset = "UTF-8";
  }
  GMimeTextPart *part = g_mime_text_part_new_with_subtype(html ? "html" : "plain");
  g_mime_object_set_content_type_parameter(GMIME_OBJECT(part), "charset", charset);
  setContent(GMIME_PART(part), bytes, GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
  return GMIME_OBJECT(part);
}

GMimeObject *filePart(const MailPart &p)
{
  // Only the media type before any ';' is used, with application/octet-stream for an empty type.
  // "image/png; name=a.png" gives image and png, and a lone "text" gives text with the
  // octet-stream subtype.
  const QByteArray type = (p.contentType.isEmpty() ? QStringLiteral("application/octet-stream") : p.contentType)
                              .section(QLatin1Char(';'), 0, 0).trimmed().toUtf8();
  const QList<QByteArray> halves = type.split('/');
  GMimePart *part = g_mime_part_new_with_type(halves.value(0, "application").constData(),
                                              halves.value(1, "octet-stream").constData());
  if (!p.fileName.isEmpty()) g_mime_part_set_filename(part, p.fileName.toUtf8().constData());
  // A part with a Content-ID is marked inline and any other part is marked as an attachment; a
  // stored "<abc>" is stripped to "abc" before GMime gets it.
  if (!p.contentID.isEmpty()) {
    QString cid = p.contentID;
    if (cid.startsWith(QLatin1Char('<')) && cid.endsWith(QLatin1Char('>'))) cid = cid.mid(1, cid.size() - 2);
    g_mime_part_set_content_id(part, cid.toUtf8().constData());
    g_mime_object_set_disposition(GMIME_OBJECT(part), GMIME_DISPOSITION_INLINE);
  } else {
    g_mime_object_set_disposition(GMIME_OBJECT(part), GMIME_DISPOSITION_ATTACHMENT);
  }
  // File content is always written as base64, whatever its type.
  setContent(part, p.content, GMIME_CONTENT_ENCODING_BASE64);
  return GMIME_OBJECT(part);
}

GMimeObject *multipart(const QString &contentType)
{
  // Takes the subtype from the type's first section: "multipart/alternative; boundary=x" gives
  // alternative, and an empty subtype falls back to mixed.
  const QString subtype = contentType.section(QLatin1Char(';'), 0, 0).section(QLatin1Char('/'), 1).trimmed();
  return GMIME_OBJECT(g_mime_multipart_new_with_subtype(subtype.isEmpty() ? "mixed" : subtype.toUtf8().constData()));
}

bool isMultipart(const QString &type) { return type.trimmed().startsWith(QLatin1String("multipart/"), Qt::CaseInsensitive); }

} // namespace

// Each character is looked up in the table first, so € becomes 0xA4. Any other character above
// 0xFF makes the whole result null, and so does a character whose Latin-1 byte ISO-8859-15 gives
// to another character (¤ at 0xA4, for instance). A null result tells the caller to use UTF-8.
QByteArray ToLatin9(const QString &text)
{
  QByteArray out;
  out.reserve(text.size());
  for (QChar c : text) {
    const char16_t u = c.unicode();
    bool placed = false;
    for (const auto &[code, byte] : kLatin9)
      if (code == u) {
        out += char(byte);
        placed = true;
      }
    if (placed) continue;
    if (u > 0xFF) return {};
    for (const auto &[code, byte] : kLatin9)
      if (byte == u) return {}; // taken by another character in ISO-8859-15
    out += char(u);
  }
  // An empty text must come back as an empty but non-null array; otherwise textPart would take it
  // for a text that does not fit.
  if (out.isNull()) out = QByteArray("");
  return out;
}

// Reads every byte as Latin-1, then replaces the eight bytes that ISO-8859-15 gives to other
// characters, so 0xA4 becomes €.
QString FromLatin9(const QByteArray &bytes)
{
  QString out = QString::fromLatin1(bytes);
  for (QChar &c : out)
    for (const auto &[code, byte] : kLatin9)
      if (c.unicode() == byte) c = QChar(code);
  return out;
}

QStringList AddressesOf(const QString &list)
{
  QStringList out;
  for (const QString &entry : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    const QString address = TData::ExtractEmailAdress(entry).trimmed();
    if (!address.isEmpty()) out << address;
  }
  return out;
}

BuiltMessage BuildMessage(const OutgoingMail &mail)
{
  BuiltMessage result;
  // A CR or LF in any of these fields is refused before anything is built, since each of them ends
  // up in a header line.
  for (const QString &field : {mail.fromName, mail.fromEmail, mail.organisation, mail.replyTo, mail.to, mail.cc,
                               mail.bcc, mail.subject})
    if (hasLineBreak(field)) {
      result.error = QStringLiteral("Betreff, Namen und Adressen dürfen keine Zeilenumbrüche enthalten.");
      return result;
    }
  // BCC addresses go into the envelope only; no BCC header is written below.
  result.recipients = AddressesOf(mail.to) + AddressesOf(mail.cc) + AddressesOf(mail.bcc);
  if (result.recipients.isEmpty()) {
    result.error = QStringLiteral("Es ist kein Empfänger eingetragen.");
    return result;
  }
  initGMime();
  GUnref<GMimeMessage> message(g_mime_message_new(TRUE));
  const QByteArray fromName = mail.fromName.toUtf8();
  g_mime_message_add_mailbox(message.p, GMIME_ADDRESS_TYPE_FROM, fromName.isEmpty() ? nullptr : fromName.constData(),
                             mail.fromEmail.toUtf8().constData());
  const auto addList = [&](GMimeAddressType type, const QString &list) {
    InternetAddressList *l = addressList(list);
    internet_address_list_append(g_mime_message_get_addresses(message.p, type), l);
    g_object_unref(l);
  };
  addList(GMIME_ADDRESS_TYPE_TO, mail.to);
  addList(GMIME_ADDRESS_TYPE_CC, mail.cc);
  // A blank Reply-To writes no header at all.
  if (!mail.replyTo.trimmed().isEmpty()) addList(GMIME_ADDRESS_TYPE_REPLY_TO, mail.replyTo);
  g_mime_message_set_subject(message.p, mail.subject.toUtf8().constData(), "UTF-8");
  const QDateTime when = fv::serialToDateTime(mail.messageDate);
  GDateTime *date = g_date_time_new_from_unix_local(when.toSecsSinceEpoch());
  g_mime_message_set_date(message.p, date);
  g_date_time_unref(date);
  const QString domain = mail.fromEmail.section(QLatin1Char('@'), 1);
  char *id = g_mime_utils_generate_message_id(domain.isEmpty() ? "localhost" : domain.toUtf8().constData());
  g_mime_message_set_message_id(message.p, id);
  g_free(id);
  GMimeObject *top = GMIME_OBJECT(message.p);
  if (!mail.mailer.isEmpty()) g_mime_object_set_header(top, "X-Mailer", mail.mailer.toUtf8().constData(), "UTF-8");
  if (!mail.organisation.isEmpty())
    g_mime_object_set_header(top, "Organization", mail.organisation.toUtf8().constData(), "UTF-8");

  // Without parts, the mail is one plain-text part made from body. With parts, they form a tree
  // under a multipart root. The root takes the mail's own type, or multipart/mixed when that type
  // is not multipart.
  GMimeObject *root = nullptr;
  if (mail.parts.empty()) {
    root = textPart(QStringLiteral("text/plain"), mail.body);
  } else {
    root = multipart(isMultipart(mail.contentType) ? mail.contentType : QStringLiteral("multipart/mixed"));
    std::vector<GMimeObject *> built(mail.parts.size(), nullptr);
    for (size_t i = 0; i < mail.parts.size(); ++i) {
      const MailPart &p = mail.parts[i];
      GMimeObject *object = nullptr;
      if (p.type == PartText && isMultipart(p.contentType))
        object = multipart(p.contentType);
      else if (p.type == PartText)
        object = textPart(p.contentType.isEmpty() ? QStringLiteral("text/plain") : p.contentType,
                          QString::fromUtf8(p.content));
      else
        object = filePart(p);
      built[i] = object;
      // parentPartPlus1 counts from 1. A value of 0 or less puts the part directly under the root,
      // and n puts it under part n-1, which must come earlier in the list and be a multipart. For
      // the list [alternative (0), plain (1), html (1), pdf (0)], both text parts go into the
      // alternative and the PDF sits beside it under the root.
      const int parent = p.parentPartPlus1 - 1;
      GMimeObject *into = root;
      if (parent >= 0 && size_t(parent) < i && GMIME_IS_MULTIPART(built[size_t(parent)])) into = built[size_t(parent)];
      else if (parent >= 0) {
        result.error = QStringLiteral("Fehler beim Erstellen der Email:\r\nDer Teil %1 hat keinen gültigen übergeordneten Teil.").arg(i + 1);
        g_object_unref(root);
        for (GMimeObject *o : built)
          if (o) g_object_unref(o);
        return result;
      }
      g_mime_multipart_add(GMIME_MULTIPART(into), object);
    }
    // The tree holds its own references to the parts, so dropping these leaves the tree as their
    // only owner.
    for (GMimeObject *o : built) g_object_unref(o);
  }
  // The message takes its own reference to root, so this one can be dropped.
  g_mime_message_set_mime_part(message.p, root);
  g_object_unref(root);

  GMimeFormatOptions *options = g_mime_format_options_new();
  // DOS newlines give CRLF line ends throughout, the form that is sent and stored.
  g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
  GByteArray *array = g_byte_array_new();
  GMimeStream *out = g_mime_stream_mem_new_with_byte_array(array);
  // The stream must not own the byte array; otherwise unreffing the stream would free the output
  // before it is copied.
  g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(out), FALSE);
  g_mime_object_write_to_stream(top, options, out);
  g_object_unref(out);
  g_mime_format_options_free(options);
  // The part tree holds a copy of every attachment: gone before the output is copied.
  g_object_unref(message.p);
  // Set to null so the guard's destructor does not release the message a second time.
  message.p = nullptr;
  result.bytes = QByteArray(reinterpret_cast<const char *>(array->data), qsizetype(array->len));
  g_byte_array_free(array, TRUE);
  // The last line always ends in CRLF, even when GMime's output does not.
  if (!result.bytes.endsWith("\r\n")) result.bytes += "\r\n";
  return result;
}

} // namespace fv::mail
