/*
 * Keeps a lock file per name as a guard across processes. The name is reduced to file-safe
 * characters and placed in the folder lockFolder picks. tryAcquire keeps the QLockFile only when
 * locking succeeded, so a set m_lock means the guard is held; the destructor releases it.
 */
#include "platform/SingleInstance.h"
#include <QDir>
#include <QLockFile>
#include <QRegularExpression>
#include <QStandardPaths>

namespace fv {
namespace {
// Tries the override, then the runtime folder, then the temp folder, creating the chosen one if
// missing.
QString lockFolder() {
  QString dir = qEnvironmentVariable("FELVARO_CONFIG_DIR");
  if (dir.isEmpty()) dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::tempPath();
  QDir().mkpath(dir);
  return dir;
}
} // namespace

SingleInstanceGuard::SingleInstanceGuard(const QString &mutexName) : m_name(mutexName) {}

SingleInstanceGuard::~SingleInstanceGuard() { release(); }

QString SingleInstanceGuard::lockFileName() const {
  QString safe = m_name;
  // Every character outside letters, digits, "_", "." and "-" becomes "_", so "A\B" and "A/B"
  // share the file A_B.lock.
  safe.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")), QStringLiteral("_"));
  return lockFolder() + '/' + safe + QStringLiteral(".lock");
}

bool SingleInstanceGuard::tryAcquire() {
  if (isHeld()) return true;
  m_lock = std::make_unique<QLockFile>(lockFileName());
  m_lock->setStaleLockTime(0);
  // tryLock(0) returns at once; on failure the object is dropped so isHeld reports false.
  if (m_lock->tryLock(0)) return true;
  m_lock.reset();
  return false;
}

void SingleInstanceGuard::release() {
  if (m_lock) m_lock->unlock();
  m_lock.reset();
}

bool SingleInstanceGuard::isHeld() const { return m_lock && m_lock->isLocked(); }

} // namespace fv
