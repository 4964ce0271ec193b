#pragma once
// A mail folder of an account: the five standard folders at the top level and
// the time-span subfolders (week, month, quarter, year) below inbox and sent.
// Counters are kept by the mail operations, never recounted.
#include "model/EBBaseEmailFolder.h"

#include <QString>

class TEBEmailFolder : public TEBBaseEmailFolder {
  FV_ENTITY_CLASS(TEBEmailFolder)
public:
  bool KeepsVersionHistory() const override { return false; }
  // Subfolder for the timestamp by the account's inbox/sent setting; this
  // folder when it has no account or the setting is "none".
  TEBEmailFolder *GetTimeSpanSubFolderInbox(double timestamp);
  TEBEmailFolder *GetTimeSpanSubFolderSent(double timestamp);
  // Ordinary children first in their order, then time-span children newest first.
  void SortTimeSpanSubFolders();
  // Folder type of the topmost ancestor.
  int FolderTypeParentIndirekt();

private:
  TEBEmailFolder *GetTimeSpanSubFolder(double timestamp, int period);
};

namespace fv::model {

// Periods in the order of both accounts' time-span settings (none, week, month, quarter, year).
enum class TimeSpan { None, Week, Month, Quarter, Year };

struct TimeSpanPeriod {
  int start = 0; // day number of the first day
  int end = 0;   // day number after the last day
  QString name;
};
// The period containing the timestamp (a day serial); ISO 8601 weeks.
TimeSpanPeriod TimeSpanFor(double timestamp, TimeSpan span);

// Holds an element's edit lock for a scope. A lock the caller already holds
// stays held afterwards (locks of one session are re-entrant and one unlock
// would free them).
class MailLockGuard {
public:
  explicit MailLockGuard(TEntityBean *bean);
  ~MailLockGuard();
  MailLockGuard(const MailLockGuard &) = delete;
  MailLockGuard &operator=(const MailLockGuard &) = delete;
  bool held() const { return m_held; }

private:
  TEntityBean *m_bean;
  bool m_held = false;
  bool m_release = false;
};

} // namespace fv::model
