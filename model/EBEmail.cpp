/*
 * Keeps a mail folder's mail and unread counters in step when a mail moves, changes its read flag
 * or is deleted. It uses MailLockGuard so a counter changes only while its folder is locked.
 */
#include "model/EBEmail.h"

#include "db/DatabaseHandler.h"
#include "model/EBEmailFolder.h"

using fv::model::MailLockGuard;

void TEBEmail::SetEmailFolder(TEBEmailFolder *folder)
{
  TEBEmailFolder *old = GetEmailFolder();
  if (old == folder) return;
  // The unread state is read before the move, so both folders change their unread counters the
  // same way.
  const bool unread = !GetFlagRead();
  if (old) {
    MailLockGuard lock(old);
    if (lock.held()) {
      old->SetEmailCount(old->GetEmailCount() - 1);
      if (unread) old->SetEmailCountUnread(old->GetEmailCountUnread() - 1);
      old->Store(false);
    }
  }
  if (folder) {
    MailLockGuard lock(folder);
    if (lock.held()) {
      folder->SetEmailCount(folder->GetEmailCount() + 1);
      if (unread) folder->SetEmailCountUnread(folder->GetEmailCountUnread() + 1);
      folder->Store(false);
    }
  }
  TEBBaseEmail::SetEmailFolder(folder);
}

void TEBEmail::SetFlagRead(bool value)
{
  if (GetFlagRead() == value) return;
  MailLockGuard mailLock(this);
  if (!mailLock.held()) return;
  TEBEmailFolder *folder = GetEmailFolder();
  if (!folder) {
    TEBBaseEmail::SetFlagRead(value);
    Store();
    return;
  }
  MailLockGuard folderLock(folder);
  if (!folderLock.held()) return;
  // The new unread count is computed while both locks are held; the flag and the counter are then
  // stored in one transaction.
  const int unread = folder->GetEmailCountUnread() + (value ? -1 : 1);
  GetDBHandler()->RunInTransaction([&] {
    TEBBaseEmail::SetFlagRead(value);
    Store();
    folder->SetEmailCountUnread(unread);
    folder->Store(false);
  });
}

void TEBEmail::Remove()
{
  SetEmailFolder(nullptr);
  TEntityBean::Remove();
}
