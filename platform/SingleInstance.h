#pragma once
// Single-instance guard in place of a named mutex: a lock file named after the
// mutex in the user's runtime folder. A lock left by a crashed process is
// taken over. FELVARO_CONFIG_DIR, when set, holds the lock files instead.
#include <QString>
#include <memory>

class QLockFile;

namespace fv {

class SingleInstanceGuard {
public:
  explicit SingleInstanceGuard(const QString &mutexName);
  ~SingleInstanceGuard();
  SingleInstanceGuard(const SingleInstanceGuard &) = delete;
  SingleInstanceGuard &operator=(const SingleInstanceGuard &) = delete;

  // false when another process holds the guard of this name.
  bool tryAcquire();
  void release();
  bool isHeld() const;
  QString lockFileName() const;

private:
  QString m_name;
  std::unique_ptr<QLockFile> m_lock;
};

} // namespace fv
