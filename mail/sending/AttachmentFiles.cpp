/*
 * Writes attachment parts to disk under a cleaned base name. WriteForOpening and SaveAttachment
 * write one part, and SaveAllAttachments writes many, asking about each existing file. All of them
 * go through writeTo, which replaces a symbolic link instead of following it, writes through a
 * temporary file, and leaves the result readable and writable by the owner only.
 */
#include "mail/sending/AttachmentFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace fv::mail {

QString SafeBaseName(const QString &fileName)
{
  QString name = fileName;
  name.replace(QLatin1Char('\\'), QLatin1Char('/'));
  // Backslashes count as separators too, so only the last path component survives; e.g.
  // "C:\x\.a:b.pdf" becomes ".a:b.pdf", then loses the colon and the leading dot and ends as
  // "ab.pdf".
  name = name.section(QLatin1Char('/'), -1);
  QString clean;
  for (QChar c : name)
    if (c.unicode() >= 32 && c != QChar(127) && c != QLatin1Char(':')) clean += c;
  while (clean.startsWith(QLatin1Char('.')) || clean.startsWith(QLatin1Char(' '))) clean.remove(0, 1);
  clean = clean.trimmed();
  return clean.isEmpty() ? QStringLiteral("Anhang") : clean;
}

QString OpenFolder()
{
  const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  const QString dir = (base.isEmpty() ? QDir::tempPath() : base) + QStringLiteral("/Anhaenge");
  QDir().mkpath(dir);
  // Permissions are reset on every call, so a folder created earlier with wider rights is narrowed
  // to the owner.
  QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  return dir;
}

namespace {
bool writeTo(const MailPart &part, const QString &path)
{
  // A planted link is replaced, never followed.
  if (QFileInfo(path).isSymLink()) QFile::remove(path);
  // QSaveFile writes to a temporary file and renames it only on commit, so a failed write leaves
  // no partly written file at path.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(part.content);
  if (!file.commit()) return false;
  return QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}
} // namespace

QString WriteForOpening(const MailPart &part, const QString &folder)
{
  const QString path = QDir(folder).filePath(SafeBaseName(part.fileName));
  return writeTo(part, path) ? path : QString();
}

bool SaveAttachment(const MailPart &part, const QString &path)
{
  const QFileInfo info(path);
  // The caller's folder is kept; only the file name is cleaned.
  return writeTo(part, info.dir().filePath(SafeBaseName(info.fileName())));
}

QString OverwriteQuestion(const QString &name, const QString &folder)
{
  return QStringLiteral("Die Datei \"") + name + QStringLiteral("\" existiert bereits im Ordner \"") + folder +
         QStringLiteral("\".\r\nMöchten Sie sie ersetzen?");
}

int SaveAllAttachments(const std::vector<MailPart> &parts, const QString &folder,
                       const std::function<Overwrite(const QString &question)> &ask)
{
  int written = 0;
  std::optional<bool> always;
  for (const MailPart &p : parts) {
    const QString name = SafeBaseName(p.fileName);
    const QString path = QDir(folder).filePath(name);
    // isSymLink is checked as well because exists follows links and reports false for a dangling
    // one.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
      bool replace = false;
      if (always) {
        replace = *always;
      } else {
        switch (ask(OverwriteQuestion(name, folder))) {
        case Overwrite::Yes: replace = true; break;
        case Overwrite::No: replace = false; break;
        case Overwrite::Cancel: return written;
        case Overwrite::YesToAll: always = replace = true; break;
        // NoToAll skips this file and every later existing one, and YesToAll replaces this file
        // and all later ones; Cancel returns the number of files written so far.
        case Overwrite::NoToAll: always = false; break;
        }
      }
      if (!replace) continue;
    }
    if (writeTo(p, path)) ++written;
  }
  return written;
}

} // namespace fv::mail
