/*
 * Opens files for writing through POSIX calls, so that a symbolic link at the target name is never
 * followed and only a regular file is handed on to QFile. openForWriting does the checked open.
 * probeWritable uses it in replace mode and removes the file again, while replaceFile writes a
 * temporary file beside the target, syncs it and renames it over the name. dataFilePermissions
 * picks rights through isGroupSharedFolder, which checks the set-group-ID bit and a default ACL.
 */
#include "platform/FileAccess.h"
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fv {
namespace {

QString systemError(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// O_NOFOLLOW makes open fail with ELOOP when the last path part is a symbolic link; the mode 0666
// is reduced by the umask.
int openNoFollow(const QByteArray &path, int flags) {
  // Non-blocking so that a planted FIFO cannot stop the program.
  return ::open(path.constData(), flags | O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
}

} // namespace

bool openForWriting(QFile &file, const QString &path, WriteMode mode, QString *error) {
  const QByteArray native = QFile::encodeName(path);
  int fd = -1;
  switch (mode) {
  case WriteMode::Append:
    fd = openNoFollow(native, O_CREAT | O_APPEND);
    // ELOOP means a link sits at the name: unlink removes the link, not its target, and O_EXCL
    // then fails if any entry reappears there.
    if (fd < 0 && errno == ELOOP && ::unlink(native.constData()) == 0) fd = openNoFollow(native, O_CREAT | O_EXCL);
    break;
  case WriteMode::Replace:
    // A missing file is fine; any other unlink failure leaves fd at -1 with unlink's errno.
    if (::unlink(native.constData()) != 0 && errno != ENOENT) break;
    fd = openNoFollow(native, O_CREAT | O_EXCL);
    break;
  case WriteMode::CreateNew:
    fd = openNoFollow(native, O_CREAT | O_EXCL);
    break;
  }
  if (fd < 0) {
    if (error) *error = systemError(errno);
    return false;
  }
  struct stat st {};
  // fstat checks the object actually opened, so a FIFO or device reached through O_NONBLOCK is
  // closed and refused; after this, blocking mode is restored.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    if (error) *error = QStringLiteral("\"%1\" ist keine gewöhnliche Datei.").arg(path);
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  const QIODevice::OpenMode qtMode =
      mode == WriteMode::Append ? QIODevice::WriteOnly | QIODevice::Append : QIODevice::WriteOnly;
  // AutoCloseHandle hands ownership of fd to file; only when open fails is it closed here.
  if (!file.open(fd, qtMode, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

bool probeWritable(const QString &folder, const QString &name, QString *error) {
  const QString path = QDir(folder).filePath(name);
  QFile f;
  if (!openForWriting(f, path, WriteMode::Replace, error)) return false;
  f.close();
  if (::unlink(QFile::encodeName(path).constData()) != 0) {
    if (error) *error = systemError(errno);
    return false;
  }
  return true;
}

bool replaceFile(const QString &path, const QByteArray &bytes, QFileDevice::Permissions perms, QString *error) {
  const QFileInfo fi(path);
  QDir().mkpath(fi.absolutePath());
  // The temporary file lives in the target's folder, hidden by a leading dot, so the rename stays
  // within one file system.
  QTemporaryFile tmp(fi.absolutePath() + QStringLiteral("/.") + fi.fileName() + QStringLiteral(".XXXXXX"));
  tmp.setAutoRemove(true);
  // fsync runs before the rename so the name never points to unwritten content; on any failure,
  // auto-remove deletes the temporary file.
  if (!tmp.open() || tmp.write(bytes) != bytes.size() || !tmp.flush() || ::fsync(tmp.handle()) != 0 ||
      !tmp.setPermissions(perms)) {
    if (error) *error = tmp.errorString();
    return false;
  }
  // rename() replaces the directory entry itself, a link included.
  if (::rename(QFile::encodeName(tmp.fileName()).constData(), QFile::encodeName(fi.absoluteFilePath()).constData()) != 0) {
    if (error) *error = systemError(errno);
    return false;
  }
  tmp.setAutoRemove(false);
  return true;
}

QFileDevice::Permissions dataFilePermissions(const QString &folder) {
  const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  if (isGroupSharedFolder(folder)) return owner | QFileDevice::ReadGroup | QFileDevice::WriteGroup;
  return owner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
}

bool isGroupSharedFolder(const QString &folder) {
  const QByteArray native = QFile::encodeName(folder);
  struct stat st {};
  if (::stat(native.constData(), &st) != 0) return false;
  if (st.st_mode & S_ISGID) return true;
  // getxattr with size 0 returns the value's length; a failure (-1) counts as not shared.
  return ::getxattr(native.constData(), "system.posix_acl_default", nullptr, 0) > 0;
}

} // namespace fv
