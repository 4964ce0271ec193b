/*
 * Sorts mails into period subfolders. TimeSpanFor maps a timestamp to a week, month, quarter or
 * year with a half-open day range and a name. GetTimeSpanSubFolder finds or creates the child
 * folder for that range under the folder's lock, and SortTimeSpanSubFolders places such children
 * after the ordinary ones, newest first. MailLockGuard holds a bean's lock for a scope unless the
 * bean is already locked.
 */
#include "model/EBEmailFolder.h"

#include "core/DateSerial.h"
#include "core/LogFile.h"
#include "db/DatabaseHandler.h"
#include "model/EBEmailAccount.h"

#include <QDate>
#include <QThread>
#include <optional>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {
// One time-span folder per parent and period, whatever two workstations do
// at once (made before a new one, which is rare). Older data with a
// duplicate keeps working without the index.
void EnsureTimeSpanIndex(TQVDatabaseHandler *h)
{
  try {
    // A failure to create the index is only logged, so folder creation goes on without it.
    h->ExecSQL(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS [idx_EmailFolder_TimeSpan] ON [EmailFolder] "
                              "([parent_ID],[TimespanStart],[TimespanEnd]) WHERE [FolderType]=5"));
  } catch (const std::exception &e) {
    LogFile()->Warning(fv::LogSource::named(QStringLiteral("TEBEmailFolder")), QStringLiteral("EnsureTimeSpanIndex"),
                       QStringLiteral("idx_EmailFolder_TimeSpan"), &e);
  }
}
} // namespace

namespace fv::model {

TimeSpanPeriod TimeSpanFor(double timestamp, TimeSpan span)
{
  // The timestamp is cut to its day. Every period's end is the first day after it, e.g. a month of
  // 29 days gives end = start + 29.
  const int day = int(std::floor(timestamp));
  const QDate date = fv::serialToDate(day);
  auto dayOf = [](const QDate &d) { return int(fv::dateToSerial(d)); };
  TimeSpanPeriod p;
  switch (span) {
  case TimeSpan::None:
    return p;
  case TimeSpan::Week: {
    int isoYear = 0;
    const int week = date.weekNumber(&isoYear);
    // Qt counts Monday as day 1, so the week starts on Monday; the name uses the ISO year, which
    // can differ from the calendar year around the turn of the year.
    p.start = day - (date.dayOfWeek() - 1);
    p.end = p.start + 7;
    p.name = QStringLiteral("%1 / %2. KW").arg(isoYear).arg(week);
    return p;
  }
  case TimeSpan::Month: {
    const QDate first(date.year(), date.month(), 1);
    p.start = dayOf(first);
    p.end = p.start + first.daysInMonth();
    p.name = QStringLiteral("%1 / %2").arg(date.year()).arg(date.month(), 2, 10, QLatin1Char('0'));
    return p;
  }
  case TimeSpan::Quarter: {
    // Month 5 gives q = 1, a start in month 4 and the name "2. Quartal".
    const int q = (date.month() - 1) / 3;
    const QDate first(date.year(), q * 3 + 1, 1);
    p.start = dayOf(first);
    p.end = dayOf(first.addMonths(3));
    p.name = QStringLiteral("%1 / %2. Quartal").arg(date.year()).arg(q + 1);
    return p;
  }
  case TimeSpan::Year:
    p.start = dayOf(QDate(date.year(), 1, 1));
    p.end = dayOf(QDate(date.year() + 1, 1, 1));
    p.name = QString::number(date.year());
    return p;
  }
  return p;
}

MailLockGuard::MailLockGuard(TEntityBean *bean) : m_bean(bean)
{
  if (!bean) return;
  // An existing lock counts as held but is not released by this guard. Otherwise held and release
  // both follow Lock's result, and a null bean is never held.
  if (bean->IsLocked()) {
    m_held = true; // the caller's lock: left as it is
    return;
  }
  m_held = m_release = bean->Lock();
}

MailLockGuard::~MailLockGuard()
{
  if (m_release) m_bean->UnLock();
}

} // namespace fv::model

TEBEmailFolder *TEBEmailFolder::GetTimeSpanSubFolderInbox(double timestamp)
{
  TEBEmailAccount *account = GetEmailAccount();
  if (!account) return this;
  return GetTimeSpanSubFolder(timestamp, account->GetMailboxMakeTimespanFolders());
}

TEBEmailFolder *TEBEmailFolder::GetTimeSpanSubFolderSent(double timestamp)
{
  TEBEmailAccount *account = GetEmailAccount();
  if (!account) return this;
  return GetTimeSpanSubFolder(timestamp, account->GetSmtpMakeTimespanFolders());
}

TEBEmailFolder *TEBEmailFolder::GetTimeSpanSubFolder(double timestamp, int period)
{
  using fv::model::TimeSpan;
  // A period outside the known range keeps the mail in this folder.
  if (period <= int(TimeSpan::None) || period > int(TimeSpan::Year)) return this;
  const fv::model::TimeSpanPeriod p = fv::model::TimeSpanFor(timestamp, TimeSpan(period));
  auto find = [&]() -> TEBEmailFolder * {
    TEntityBeanAssociation *children = childList();
    for (int i = 0; i < children->Count(); ++i) {
      auto *c = static_cast<TEBEmailFolder *>(children->getItemEntityBean(i));
      if (c && c->GetFolderType() == EFTimeSpan && c->GetTimespanStart() == p.start && c->GetTimespanEnd() == p.end)
        return c;
    }
    return nullptr;
  };
  if (TEBEmailFolder *found = find()) return found;
  // Another workstation may be creating the same period: wait a little for
  // this folder's lock and look again, after reading the children anew.
  std::optional<fv::model::MailLockGuard> lock;
  // Up to 50 tries 100 ms apart, about 5 s in all; after that the code goes on without the lock.
  for (int attempt = 0; attempt < 50; ++attempt) {
    lock.emplace(this);
    if (lock->held()) break;
    lock.reset();
    QThread::msleep(100);
  }
  childList()->MarkNotLoadedIfUnchanged();
  if (TEBEmailFolder *found = find()) return found;
  EnsureTimeSpanIndex(GetDBHandler());
  TEBEmailFolder *folder = TEBEmailFolder::Create(-1, GetDBHandler());
  folder->SetName(p.name);
  folder->SetTimespanStart(p.start);
  folder->SetTimespanEnd(p.end);
  // PositionIndex 0 is provisional; SortTimeSpanSubFolders assigns the final one.
  folder->SetPositionIndex(0);
  folder->SetFolderType(EFTimeSpan);
  folder->SetIMAPFoldername(QString());
  folder->SetEmailAccount(GetEmailAccount());
  folder->Setparent(this);
  folder->Store();
  SortTimeSpanSubFolders();
  return folder;
}

void TEBEmailFolder::SortTimeSpanSubFolders()
{
  TEntityBeanAssociation *children = childList();
  std::vector<TEBEmailFolder *> ordinary, spans;
  for (int i = 0; i < children->Count(); ++i) {
    auto *c = static_cast<TEBEmailFolder *>(children->getItemEntityBean(i));
    if (!c) continue;
    (c->GetTimespanStart() == 0 ? ordinary : spans).push_back(c);
  }
  int next = 0;
  // Time-span folders get indexes after the highest ordinary index, the newest start first, e.g.
  // ordinary indexes 0 to 4 give the newest span 5 and the next one 6.
  for (TEBEmailFolder *c : ordinary) next = std::max(next, c->GetPositionIndex() + 1);
  std::stable_sort(spans.begin(), spans.end(),
                   [](TEBEmailFolder *a, TEBEmailFolder *b) { return a->GetTimespanStart() > b->GetTimespanStart(); });
  for (TEBEmailFolder *c : spans) c->SetPositionIndex(next++);
  children->Sort(QStringLiteral("PositionIndex"));
  // Every child is stored, ordinary ones too, in one transaction.
  GetDBHandler()->RunInTransaction([&] {
    for (TEBEmailFolder *c : ordinary) c->Store(false);
    for (TEBEmailFolder *c : spans) c->Store(false);
  });
}

// Returns the type of the topmost ancestor, reached in at most 64 steps; a folder that is its own
// parent ends the walk.
int TEBEmailFolder::FolderTypeParentIndirekt()
{
  TEBEmailFolder *f = this;
  // A damaged tree must not loop for ever.
  for (int depth = 0; depth < 64; ++depth) {
    TEBEmailFolder *p = f->Getparent();
    if (!p || p == f) break;
    f = p;
  }
  return f->GetFolderType();
}
