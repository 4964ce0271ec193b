/*
 * Maps a file name's extension to a content type through a fixed table that is searched from the
 * top. The name is lower-cased, and the part from its last dot onwards, dot included, is compared
 * exactly with each entry. A name without such an extension gets the caller's default.
 */
#include "mail/content/ContentTypes.h"

#include <array>
#include <utility>

namespace fv::mail {

namespace {
// Searched in this order; the first matching extension wins.
constexpr std::array<std::pair<const char *, const char *>, 39> kTypes{{
    {".dwg", "application/acad"},
    {".dxf", "application/dxf"},
    {".gz", "application/gzip"},
    {".xls", "application/msexcel"},
    {".chm", "application/mshelp"},
    {".ppt", "application/mspowerpoint"},
    {".doc", "application/msword"},
    {".exe", "application/octet-stream"},
    {".oda", "application/oda"},
    {".pdf", "application/pdf"},
    {".eps", "application/postscript"},
    {".ps", "application/postscript"},
    {".rtf", "application/rtf"},
    {".xml", "application/xml"},
    {".dvi", "application/x-dvi"},
    {".tar", "application/x-tar"},
    {".zip", "application/zip"},
    {".wav", "audio/x-wav"},
    {".bmp", "image/bmp"},
    {".gif", "image/gif"},
    {".jpeg", "image/jpeg"},
    {".jpg", "image/jpeg"},
    {".png", "image/png"},
    {".tiff", "image/tiff"},
    {".tif", "image/tiff"},
    {".ico", "image/x-icon"},
    {".csv", "text/comma-separated-values"},
    {".css", "text/css"},
    {".htm", "text/html"},
    {".html", "text/html"},
    {".js", "text/javascript"},
    {".txt", "text/plain"},
    {".mpeg", "video/mpeg"},
    {".mpg", "video/mpeg"},
    {".qt", "video/quicktime"},
    {".mov", "video/quicktime"},
    {".avi", "video/x-msvideo"},
    {".rtf", "text/rtf"},
    {".xml", "text/xml"},
}};
} // namespace

QString GetContentTypeFromFileName(const QString &fileName, const QString &defaultType)
{
  // Lower-casing first lets "Scan.PDF" match the ".pdf" entry and give "application/pdf".
  const QString name = fileName.toLower();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  // A dot that comes before the last '/' belongs to a folder name, so "dir.v2/readme" gives the
  // default. Only a forward slash is checked.
  if (dot < 0 || dot < name.lastIndexOf(QLatin1Char('/'))) return defaultType;
  // Only the last dot counts, so "archive.tar.gz" yields ".gz" and gives "application/gzip".
  const QStringView extension = QStringView(name).mid(dot);
  for (const auto &[known, type] : kTypes)
    if (extension == QLatin1String(known)) return QString::fromLatin1(type);
  return defaultType;
}

} // namespace fv::mail
