/*
 * Gives the short host name and the current user's name, and opens documents with the desktop's
 * handler. documentUrl turns a path or URL into a QUrl, isOpenableUrl limits the schemes, and
 * openDocument chains the two before handing off.
 */
#include "platform/SystemInfo.h"
#include <QDesktopServices>
#include <QDir>
#include <QSysInfo>
#include <pwd.h>
#include <unistd.h>

namespace fv {

QString computerName() {
  QString name = QSysInfo::machineHostName();
  const int dot = name.indexOf('.');
  // Keeps the part before the first dot: "box.example.org" becomes "box"; a name starting with a
  // dot is kept whole.
  if (dot > 0) name.truncate(dot);
  return name;
}

QString userName() {
  // Uses the effective uid's passwd entry, then USER, then LOGNAME; the result is empty if none is
  // set.
  if (const passwd *pw = getpwuid(geteuid()); pw && pw->pw_name) return QString::fromLocal8Bit(pw->pw_name);
  QString name = qEnvironmentVariable("USER");
  if (name.isEmpty()) name = qEnvironmentVariable("LOGNAME");
  return name;
}

QUrl documentUrl(const QString &pathOrUrl) {
  const QString t = pathOrUrl.trimmed();
  if (t.isEmpty()) return {};
  if (t.startsWith('/') || t.startsWith(QLatin1String("./")) || t.startsWith(QLatin1String("../")))
    return QUrl::fromLocalFile(QDir::cleanPath(QDir::current().absoluteFilePath(t)));
  const QUrl url(t, QUrl::StrictMode);
  // Other text that parses strictly with a scheme is kept as a URL; anything else, such as
  // "notes.txt", is a path relative to the current folder.
  if (url.isValid() && !url.scheme().isEmpty()) return url;
  return QUrl::fromLocalFile(QDir::current().absoluteFilePath(t));
}

bool isOpenableUrl(const QUrl &url) {
  if (!url.isValid()) return false;
  const QString scheme = url.scheme().toLower();
  // Only these four schemes pass, compared case-insensitively; invalid or empty URLs are rejected.
  return scheme == QLatin1String("file") || scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
         scheme == QLatin1String("mailto");
}

bool openDocument(const QString &pathOrUrl) {
  const QUrl url = documentUrl(pathOrUrl);
  if (!isOpenableUrl(url)) return false;
  return QDesktopServices::openUrl(url);
}

} // namespace fv
