/*
 * Holds the e-mail centre's database work without any widgets. Reads go straight to SQL and skip
 * the raw source and attachment contents; writes go through the shared beans under their edit
 * locks. Delete and move share one path: check the row, check the account level, then call
 * moveLocked or remove for good. Each of these reads the mail's place again once the locks are
 * held. A static set of handlers makes sure the covering indexes exist on each connection before a
 * mail's place or preview is read. The maintenance functions work on whole sets of rows and
 * recount the folder counters afterwards.
 */
#include "mail/center/EmailCenterLogic.h"

#include "core/DateSerial.h"
#include "core/Exception.h"
#include "core/GermanFormat.h"
#include "db/DatabaseHandler.h"
#include "entity/EntityBeanList.h"
#include "entity/Value.h"
#include "model/EBEmail.h"
#include "model/EBEmailAccount.h"
#include "model/EBEmailAssignment.h"
#include "model/EBEmailAttachment.h"
#include "model/EBEmailFolder.h"

#include <QMutex>
#include <QSet>
#include <algorithm>
#include <cmath>

using fv::model::MailLockGuard;

namespace fv::mail {

namespace {

// The level an account assignment must reach before mail may be deleted or dropped into a trash
// folder; AccountLevel also returns it while the rights are not in force.
constexpr int kLevelDelete = 4;

// Goes through the global bean list with the class's StaticClass, so repeated calls with one id
// give the pointer that list holds for it.
template <class T> T *bean(TQVDatabaseHandler *h, int id)
{
  // The identity map's object: the mail's folder reference is compared by address.
  return static_cast<T *>(TEntityBeanGlobalList::Instance().FindOrCreate(id, T::StaticClass(), h));
}

// Turns a comma list of column names into bracketed SQL identifiers, trimming each one, e.g. "ID,
// Subject" becomes "[ID],[Subject]".
QString bracketed(const char *list)
{
  QStringList out;
  for (const QString &f : QString::fromLatin1(list).split(u','))
    out << u'[' + f.trimmed() + u']';
  return out.join(u',');
}

// Collects the first column of every row as an int; the closer releases the data set when the
// function returns.
QList<int> ids(TQVDatabaseHandler *h, const QString &sql, const TVariantArray &params)
{
  QList<int> out;
  TQVDataSet *ds = h->OpenSQL(sql, params);
  fv::DataSetCloser closer(ds);
  for (; !ds->Eof(); ds->Next()) out << ds->Fields(0).AsInteger();
  return out;
}

// A mail's place as read from its active row; the -1 defaults stay when the row is missing or the
// column is NULL, and exists stays false without an active row.
struct MailRow {
  bool exists = false;
  int folderID = -1;
  int accountID = -1;
  bool read = false;
};

// Covering indexes for what the centre reads of a mail and its parts: on
// SQLite a column stored after a large raw source or attachment would
// otherwise be reached through all of its overflow pages.
void ensureIndexes(TQVDatabaseHandler *h)
{
  // Static so that every centre in the process shares them; the mutex makes sure two threads do
  // not run the DDL for the same handler at once.
  static QMutex lock;
  static QSet<const void *> done; // per connection: a reconnect brings a new handler
  QMutexLocker locker(&lock);
  // Keyed by the handler's address, so a new connection runs the two statements again; IF NOT
  // EXISTS keeps that harmless.
  if (done.contains(h)) return;
  h->ExecSQL(QStringLiteral("CREATE INDEX IF NOT EXISTS [idx_Email_Place] ON [Email] ([ID],[VersionHistoryActive],"
                            "[EmailFolder_ID],[EmailAccount_ID],[FlagRead])"),
             sttDDL);
  h->ExecSQL(QStringLiteral("CREATE INDEX IF NOT EXISTS [idx_EmailAttachment_Parts] ON [EmailAttachment] ([Email_ID],"
                            "[VersionHistoryActive],[AttachmentType],[ID],[FileName],[ContentID],[ContentType],"
                            "[ContentSize],[ParentPartPlus1])"),
             sttDDL);
  // Marked only after both statements ran; if one throws, the next call tries again.
  done.insert(h);
}

// Reads only the indexed columns, so the query is answered from idx_Email_Place without touching
// the mail's large columns.
MailRow mailRow(TQVDatabaseHandler *h, int emailID)
{
  ensureIndexes(h);
  MailRow r;
  TQVDataSet *ds = h->OpenSQL(QStringLiteral("SELECT [EmailFolder_ID],[EmailAccount_ID],[FlagRead] FROM [Email] "
                                             "WHERE [ID]=:p1 AND [VersionHistoryActive]=1"),
                              TVariantArray{emailID});
  fv::DataSetCloser closer(ds);
  if (ds->Eof()) return r;
  r.exists = true;
  r.folderID = ds->Fields(0).IsNull() ? -1 : ds->Fields(0).AsInteger();
  r.accountID = ds->Fields(1).IsNull() ? -1 : ds->Fields(1).AsInteger();
  r.read = ds->Fields(2).AsInteger() != 0;
  return r;
}

// -1 is passed as the result for a folder without an active row; CanDropEmail relies on it being
// non-positive.
int folderAccount(TQVDatabaseHandler *h, int folderID)
{
  return h->CalcSQL_Int(-1, QStringLiteral("SELECT [EmailAccount_ID] FROM [EmailFolder] WHERE [ID]=:p1 AND "
                                           "[VersionHistoryActive]=1"),
                        TVariantArray{folderID});
}

// A refusal carries the message for the user and no changed folders, so the caller reloads
// nothing.
MailResult refused(const QString &text) { return {MailChange::Refused, text, {}}; }

// Moves the mail from `from` to `to` holding both folders' and the mail's
// locks; the mail must still lie in `from`.
MailResult moveLocked(TQVDatabaseHandler *h, int emailID, int from, int to)
{
  // The locks are taken in the order source, target, mail, and each one is checked before the
  // next; on an early return the guards already held are released as they go out of scope.
  auto *source = bean<TEBEmailFolder>(h, from);
  auto *target = bean<TEBEmailFolder>(h, to);
  MailLockGuard sourceLock(source);
  if (!sourceLock.held()) return refused(kFolderLocked);
  MailLockGuard targetLock(target);
  if (!targetLock.held()) return refused(kFolderLocked);
  auto *mail = bean<TEBEmail>(h, emailID);
  MailLockGuard mailLock(mail);
  if (!mailLock.held()) return refused(kFolderLocked);
  // Read again under the locks: another workstation may have moved it first.
  TEBEmailFolder *current = mail->GetEmailFolder();
  // Gone is returned when the row is inactive, the bean has no folder, or the folder is no longer
  // `from`; nothing has been written at that point.
  if (!mailRow(h, emailID).exists || !current || current->GetID() != from) return {MailChange::Gone, {}, {}};
  // The first callback writes the new folder. The second reloads all three beans from the
  // database, which discards what they hold in memory.
  h->RunInTransaction(
      [&] {
        mail->SetEmailFolder(target);
        mail->Store();
      },
      [&] {
        source->Load();
        target->Load();
        mail->Load();
      });
  // Both folder IDs are reported so the caller refreshes both counters.
  return {MailChange::Done, {}, {from, to}};
}

} // namespace

// With the rights in force, takes EmailRights of the lowest-ID active assignment of this employee
// to the account; without one the fallback 0 hides the account (LoadVisibleAccounts skips levels
// below 1).
int AccountLevel(TQVDatabaseHandler *h, const CenterUser &user, int accountID)
{
  if (!user.rightsInForce) return kLevelDelete;
  return h->CalcSQL_Int(0, QStringLiteral("SELECT [EmailRights] FROM [MitarbeiterEmailAccountAssignment] WHERE "
                                          "[VersionHistoryActive]=1 AND [EmailAccount_ID]=:p1 AND [Mitarbeiter_ID]=:p2 "
                                          "ORDER BY [ID]"),
                        TVariantArray{accountID, user.mitarbeiterID});
}

QString FolderCaption(const FolderInfo &f)
{
  // E.g. name "Inbox", 3 unread of 10 gives "Inbox (3/10)".
  return f.name + QStringLiteral(" (") + QString::number(f.unread) + u'/' + QString::number(f.count) + u')';
}

QList<AccountInfo> LoadVisibleAccounts(TQVDatabaseHandler *h, const CenterUser &user)
{
  QList<AccountInfo> accounts;
  {
    // The account list is read and its data set closed in its own block before the per-account
    // folder queries run.
    TQVDataSet *ds =
        h->OpenSQL(QStringLiteral("SELECT [ID],[Name] FROM [EmailAccount] WHERE [VersionHistoryActive]=1 ORDER BY [Name],[ID]"));
    fv::DataSetCloser closer(ds);
    for (; !ds->Eof(); ds->Next()) {
      AccountInfo a;
      a.id = ds->Fields(0).AsInteger();
      a.name = ds->Fields(1).AsString();
      accounts << a;
    }
  }
  QList<AccountInfo> visible;
  for (AccountInfo &a : accounts) {
    a.level = AccountLevel(h, user, a.id);
    // Level 0 means no assignment row or no rights on the account, so the account and its folders
    // are left out.
    if (a.level < 1) continue;
    QList<FolderInfo> all;
    TQVDataSet *ds = h->OpenSQL(
        QStringLiteral("SELECT [ID],[parent_ID],[Name],[FolderType],[EmailCount],[EmailCountUnread] FROM [EmailFolder] "
                       "WHERE [EmailAccount_ID]=:p1 AND [VersionHistoryActive]=1 ORDER BY [PositionIndex],[ID]"),
        TVariantArray{a.id});
    {
      fv::DataSetCloser closer(ds);
      for (; !ds->Eof(); ds->Next()) {
        FolderInfo f;
        f.id = ds->Fields(0).AsInteger();
        // A NULL parent becomes 0, the top-level marker that the tree walk starts from.
        f.parentID = ds->Fields(1).IsNull() ? 0 : ds->Fields(1).AsInteger();
        f.accountID = a.id;
        f.name = ds->Fields(2).AsString();
        f.type = ds->Fields(3).AsInteger();
        f.count = ds->Fields(4).AsInteger();
        f.unread = ds->Fields(5).AsInteger();
        all << f;
      }
    }
    QSet<int> known;
    for (const FolderInfo &f : all) known.insert(f.id);
    QSet<int> placed;
    // Depth-first walk: the children of `parent`, in PositionIndex and ID order, each followed at
    // once by its own subtree. The placed set keeps a folder from being added twice.
    std::function<void(int)> children = [&](int parent) {
      for (FolderInfo f : all) {
        if (f.parentID != parent || placed.contains(f.id)) continue;
        placed.insert(f.id);
        a.folders << f;
        children(f.id);
      }
    };
    children(0);
    // A folder whose parent is gone still shows, at the top level.
    for (FolderInfo f : all)
      if (!placed.contains(f.id) && !known.contains(f.parentID)) {
        f.parentID = 0;
        placed.insert(f.id);
        a.folders << f;
        children(f.id);
      }
    visible << a;
  }
  return visible;
}

// Returns a default FolderInfo (id -1) when the folder has no active row.
FolderInfo LoadFolder(TQVDatabaseHandler *h, int folderID)
{
  FolderInfo f;
  TQVDataSet *ds = h->OpenSQL(
      QStringLiteral("SELECT [ID],[parent_ID],[EmailAccount_ID],[Name],[FolderType],[EmailCount],[EmailCountUnread] "
                     "FROM [EmailFolder] WHERE [ID]=:p1 AND [VersionHistoryActive]=1"),
      TVariantArray{folderID});
  fv::DataSetCloser closer(ds);
  if (ds->Eof()) return f;
  f.id = ds->Fields(0).AsInteger();
  f.parentID = ds->Fields(1).IsNull() ? 0 : ds->Fields(1).AsInteger();
  f.accountID = ds->Fields(2).AsInteger();
  f.name = ds->Fields(3).AsString();
  f.type = ds->Fields(4).AsInteger();
  f.count = ds->Fields(5).AsInteger();
  f.unread = ds->Fields(6).AsInteger();
  return f;
}

// ---------------------------------------------------------------- short list

QString TEmailShort::GetFromCaption() const
{
  const QString name = fromName.trimmed();
  return name.isEmpty() ? fromEmail.trimmed() : name;
}

// The shared bean for the id; its fields load through the bean itself, not here.
TEBEmail *TEmailShort::GetEBEmail(TQVDatabaseHandler *h) const { return bean<TEBEmail>(h, id); }

// Refreshes the list columns only; id stays as it is.
void TEmailShort::RefreshFromEBEmail(TEBEmail *email)
{
  subject = email->GetSubject();
  fromName = email->GetFromName();
  fromEmail = email->GetFromEmail();
  recipentTo = email->GetRecipentTo();
  messageDate = email->GetMessageDate();
  flagRead = email->GetFlagRead();
  attachmentCount = email->GetAttachmentCount();
}

void TEmailShortList::Load(TQVDatabaseHandler *h, int folderID)
{
  // Built once on the first call. The field indexes below follow kFields' order: ID at 0 through
  // AttachmentCount at 7.
  static const QString sql = QStringLiteral("SELECT ") + bracketed(kFields) +
                             QStringLiteral(" FROM [Email] WHERE [VersionHistoryActive]=1 AND ([EmailFolder_ID]=:p1) "
                                            "ORDER BY [MessageDate] DESC,[ID] DESC");
  m_folderID = folderID;
  // Cleared before reading, so on an empty folder the list is empty and FolderID still changes.
  m_items.clear();
  TQVDataSet *ds = h->OpenSQL(sql, TVariantArray{folderID});
  fv::DataSetCloser closer(ds);
  // Newest first by MessageDate, and a higher ID first when two dates are equal.
  for (; !ds->Eof(); ds->Next()) {
    TEmailShort &e = m_items.emplace_back();
    e.id = ds->Fields(0).AsInteger();
    e.subject = ds->Fields(1).AsString();
    e.fromName = ds->Fields(2).AsString();
    e.fromEmail = ds->Fields(3).AsString();
    e.recipentTo = ds->Fields(4).AsString();
    e.messageDate = ds->Fields(5).AsFloat();
    e.flagRead = ds->Fields(6).AsInteger() != 0;
    e.attachmentCount = ds->Fields(7).AsInteger();
  }
}

// A linear search by mail ID; -1 when the mail is not in the list.
int TEmailShortList::IndexOfID(int emailID) const
{
  for (size_t i = 0; i < m_items.size(); ++i)
    if (m_items[i].id == emailID) return int(i);
  return -1;
}

// ---------------------------------------------------------------- preview

QList<PartInfo> EmailPreview::Attachments(const QList<int> &usedInlineParts) const
{
  // All real attachments come first, in stored order.
  QList<PartInfo> out;
  for (const PartInfo &p : parts)
    if (p.type == TEBEmailAttachment::EAAttachment) out << p;
  // usedInlineParts holds indexes into `parts`, not part IDs. With parts [text, inline, inline]
  // and used {1}, only the inline part at index 2 is added.
  for (int i = 0; i < parts.size(); ++i)
    if (parts[i].type == TEBEmailAttachment::EAHtmlContent && !usedInlineParts.contains(i)) out << parts[i];
  return out;
}

EmailPreview LoadEmailPreview(TQVDatabaseHandler *h, int emailID, const ElementCaption &caption)
{
  // Returned with id -1 when the mail has no active row.
  EmailPreview p;
  ensureIndexes(h);
  {
    TQVDataSet *ds = h->OpenSQL(
        QStringLiteral("SELECT [Subject],[FromName],[FromEmail],[MessageDate],[RecipentTo],[RecipentCC],[RecipentBCC],"
                       "[Encoding],[Body],[ContentType] FROM [Email] WHERE [ID]=:p1 AND [VersionHistoryActive]=1"),
        TVariantArray{emailID});
    fv::DataSetCloser closer(ds);
    if (ds->Eof()) return p;
    p.id = emailID;
    p.subject = ds->Fields(0).AsString();
    const QString name = ds->Fields(1).AsString(), address = ds->Fields(2).AsString();
    p.sender = name.isEmpty() ? address : name + QStringLiteral(" <") + address + u'>';
    const double date = ds->Fields(3).AsFloat();
    // A date of 0 or less is left empty rather than formatted.
    p.date = date > 0 ? fv::formatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), date) : QString();
    p.recipients = ds->Fields(4).AsString();
    const QString cc = ds->Fields(5).AsString(), bcc = ds->Fields(6).AsString();
    if (!cc.isEmpty()) p.recipients += QStringLiteral("\r\nCC: ") + cc;
    if (!bcc.isEmpty()) p.recipients += QStringLiteral("\r\nBCC: ") + bcc;
    p.encoding = ds->Fields(7).AsInteger();
    p.body = ds->Fields(8).AsString();
    p.contentType = ds->Fields(9).AsString();
  }
  // The place is read through the covering index in a second query.
  const MailRow place = mailRow(h, emailID);
  p.folderID = place.folderID;
  p.accountID = place.accountID;
  p.flagRead = place.read;
  {
    // Content is not selected here: part contents are read one by one below and only for the parts
    // that are shown.
    TQVDataSet *ds = h->OpenSQL(
        QStringLiteral("SELECT [ID],[AttachmentType],[FileName],[ContentID],[ContentType],[ContentSize],[ParentPartPlus1] "
                       "FROM [EmailAttachment] WHERE [Email_ID]=:p1 AND [VersionHistoryActive]=1 ORDER BY [ID]"),
        TVariantArray{emailID});
    fv::DataSetCloser closer(ds);
    for (; !ds->Eof(); ds->Next()) {
      PartInfo part;
      part.id = ds->Fields(0).AsInteger();
      part.type = ds->Fields(1).AsInteger();
      part.fileName = ds->Fields(2).AsString();
      part.contentID = ds->Fields(3).AsString();
      part.contentType = ds->Fields(4).AsString();
      part.size = ds->Fields(5).AsInteger();
      part.parentPlus1 = ds->Fields(6).AsInteger();
      p.parts << part;
    }
  }
  {
    // Only what is shown: the text parts and the inline images; attachments
    // are read when opened or saved.
    QList<int> shown;
    for (const PartInfo &part : p.parts) {
      // The content type is compared trimmed and in lower case, so " Text/HTML" counts as
      // text/html.
      const QString type = part.contentType.trimmed().toLower();
      if ((part.type == TEBEmailAttachment::EATextpart &&
           (type == QLatin1String("text/plain") || type == QLatin1String("text") || type == QLatin1String("text/html"))) ||
          part.type == TEBEmailAttachment::EAHtmlContent)
        shown << part.id;
    }
    for (int partID : shown) {
      // One query per shown part. Text parts also go into texts, decoded as UTF-8; inline parts
      // only into contents.
      const QByteArray content = PartContent(h, partID);
      for (const PartInfo &part : p.parts)
        if (part.id == partID && part.type == TEBEmailAttachment::EATextpart)
          p.texts << qMakePair(partID, QString::fromUtf8(content));
      p.contents.insert(partID, content);
    }
  }
  {
    TQVDataSet *ds = h->OpenSQL(QStringLiteral("SELECT [ID],[ElementType],[ElementID] FROM [EmailAssignment] WHERE "
                                               "[Email_ID]=:p1 AND [VersionHistoryActive]=1 ORDER BY [ID]"),
                                TVariantArray{emailID});
    fv::DataSetCloser closer(ds);
    for (; !ds->Eof(); ds->Next()) {
      FilingInfo f;
      f.id = ds->Fields(0).AsInteger();
      f.elementType = ds->Fields(1).AsInteger();
      f.elementID = ds->Fields(2).AsInteger();
      p.filings << f;
    }
  }
  QList<FilingInfo> shown;
  for (FilingInfo &f : p.filings) {
    // Without a caption callback every caption is empty, so every filing is dropped.
    f.caption = caption ? caption(f.elementType, f.elementID) : QString();
    if (!f.caption.isEmpty()) shown << f;
  }
  p.filings = shown;
  return p;
}

bool MarkEmailRead(TQVDatabaseHandler *h, int emailID)
{
  // Returns false without writing when the mail is missing or already read.
  const MailRow row = mailRow(h, emailID);
  if (!row.exists || row.read) return false;
  // The row is written without loading the mail: its raw source may be large.
  const bool lockColumn = h->FieldExists(QStringLiteral("Email"), QStringLiteral("Locked"));
  // When Email has a Locked column, the row is only updated if it is unlocked or locked by this
  // session (:p3).
  const QString free = lockColumn ? QStringLiteral(" AND ([Locked] IS NULL OR [Locked]=0 OR [Locked]=:p3)") : QString();
  const QString sql = QStringLiteral("UPDATE [Email] SET [FlagRead]=1,[ModifiedTime]=:p1 WHERE [ID]=:p2 AND "
                                     "[VersionHistoryActive]=1 AND ([FlagRead]=0 OR [FlagRead] IS NULL)") +
                      free;
  auto mark = [&] {
    // Values go by the placeholders' first appearance.
    TVariantArray params{fv::roundToMilliseconds(fv::nowSerial()), emailID};
    if (lockColumn) params.push_back(h->GetSessionID());
    // True only when exactly one row changed. If the row was read or locked meanwhile, nothing
    // changes and the counter stays as it is.
    return h->ExecSQL(sql, params) == 1;
  };
  bool marked = false;
  // A mail with no folder has no counter to keep, so it is marked without a lock or transaction.
  if (row.folderID <= 0) {
    marked = mark();
  } else {
    auto *folder = bean<TEBEmailFolder>(h, row.folderID);
    MailLockGuard lock(folder);
    if (!lock.held()) return false;
    h->RunInTransaction(
        [&] {
          marked = mark();
          // The unread counter drops by one only when this call actually marked the row, e.g. 5
          // becomes 4.
          if (!marked) return;
          folder->SetEmailCountUnread(folder->GetEmailCountUnread() - 1);
          folder->Store(false);
        },
        [&] { folder->Load(); });
  }
  // A loaded copy of the mail follows the row.
  if (marked)
    if (auto *loaded = dynamic_cast<TEBEmail *>(TEntityBeanGlobalList::Instance().FindOrNil(emailID, h)))
      if (loaded->IsLoaded() && !loaded->Modified()) loaded->Load();
  // Only an unmodified loaded bean is reloaded, so edits held in memory are not overwritten.
  return marked;
}

QByteArray PartContent(TQVDatabaseHandler *h, int partID)
{
  TQVDataSet *ds = h->OpenSQL(QStringLiteral("SELECT [Content] FROM [EmailAttachment] WHERE [ID]=:p1 AND "
                                             "[VersionHistoryActive]=1"),
                              TVariantArray{partID});
  fv::DataSetCloser closer(ds);
  // An empty array when the part has no active row.
  return ds->Eof() ? QByteArray() : ds->valueAt(0).toByteArray();
}

QString EmailRaw(TQVDatabaseHandler *h, int emailID)
{
  TQVDataSet *ds = h->OpenSQL(QStringLiteral("SELECT [MessageRaw] FROM [Email] WHERE [ID]=:p1 AND "
                                             "[VersionHistoryActive]=1"),
                              TVariantArray{emailID});
  fv::DataSetCloser closer(ds);
  if (ds->Eof()) return {};
  // The source as received: 8-bit mail is mostly UTF-8, older mail Latin-1.
  const QByteArray bytes = ds->valueAt(0).toByteArray();
  // Stateless so that the whole array decodes as one piece; an invalid sequence anywhere sets
  // hasError.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8.decode(bytes);
  // On any invalid UTF-8 the whole source is read as Latin-1; e.g. a lone byte 0xE4 becomes "ä".
  return utf8.hasError() ? QString::fromLatin1(bytes) : text;
}

// ---------------------------------------------------------------- delete and move

MailResult DeleteEmail(TQVDatabaseHandler *h, const CenterUser &user, int emailID, int folderID, bool shift,
                       const std::function<bool(const QString &)> &confirm)
{
  if (emailID <= 0) return refused(kNoMailToDelete);
  const MailRow row = mailRow(h, emailID);
  // Gone when the mail is no longer in the folder the user sees it in, e.g. it was moved from
  // another workstation.
  if (!row.exists || row.folderID != folderID) return {MailChange::Gone, {}, {}};
  if (AccountLevel(h, user, row.accountID) < kLevelDelete) return refused(kNoDeleteRight);
  auto *folder = bean<TEBEmailFolder>(h, folderID);
  // Already in a trash folder (as FolderTypeParentIndirekt reports it): deleting removes the mail
  // for good without asking.
  bool forGood = folder->FolderTypeParentIndirekt() == TEBEmailFolder::EFTrash;
  if (!forGood && shift) {
    // Without a confirm callback, or when the user says no, nothing changes.
    if (!confirm || !confirm(kDeleteForGoodQuestion)) return {MailChange::Unchanged, {}, {}};
    forGood = true;
  }
  if (!forGood) {
    TEBEmailAccount *account = bean<TEBEmailAccount>(h, row.accountID);
    TEBEmailFolder *trash = account->GetFolderByType(TEBEmailFolder::EFTrash);
    if (!trash) return refused(kNoTrash);
    // Into the account's trash folder; moveLocked checks the place again under its locks.
    return moveLocked(h, emailID, folderID, trash->GetID());
  }
  // The folder's lock once for the whole removal; the mail's own guard inside keeps it.
  MailLockGuard folderLock(folder);
  if (!folderLock.held()) return refused(kFolderLocked);
  auto *mail = bean<TEBEmail>(h, emailID);
  MailLockGuard mailLock(mail);
  if (!mailLock.held()) return refused(kFolderLocked);
  TEBEmailFolder *current = mail->GetEmailFolder();
  // The place is read again under both locks before anything is removed.
  if (!mailRow(h, emailID).exists || !current || current->GetID() != folderID) return {MailChange::Gone, {}, {}};
  const TVariantArray p{emailID};
  h->RunInTransaction(
      [&] {
        // The parts and filings are deleted before the mail; all three statements run in one
        // transaction, and they are matched by Email_ID without the VersionHistoryActive filter.
        h->ExecSQL(QStringLiteral("DELETE FROM [EmailAttachment] WHERE [Email_ID]=:p1"), p);
        h->ExecSQL(QStringLiteral("DELETE FROM [EmailAssignment] WHERE [Email_ID]=:p1"), p);
        mail->Remove();
        // Removing is refused silently without the element right: not a success.
        if (mailRow(h, emailID).exists)
          throw fv::Exception(QStringLiteral("Die Email konnte nicht gelöscht werden."));
      },
      [&] {
        folder->Load();
        mail->Load();
      });
  // Only the folder the mail was in changes its counters.
  return {MailChange::Done, {}, {folderID}};
}

bool CanDropEmail(TQVDatabaseHandler *h, int fromFolderID, int targetFolderID)
{
  // Account nodes (-1), a missing folder and a drop onto the mail's own folder are all rejected.
  if (fromFolderID <= 0 || targetFolderID <= 0 || fromFolderID == targetFolderID) return false;
  const int from = folderAccount(h, fromFolderID);
  // Both folders must belong to the same active account; a folder without an active row gives -1
  // and fails here.
  return from > 0 && from == folderAccount(h, targetFolderID);
}

MailResult MoveEmail(TQVDatabaseHandler *h, const CenterUser &user, int emailID, int fromFolderID, int targetFolderID)
{
  // Cases CanDropEmail rejects come back as Unchanged, not Refused, so no message is shown.
  if (emailID <= 0 || !CanDropEmail(h, fromFolderID, targetFolderID)) return {MailChange::Unchanged, {}, {}};
  const MailRow row = mailRow(h, emailID);
  if (!row.exists || row.folderID != fromFolderID) return {MailChange::Gone, {}, {}};
  auto *target = bean<TEBEmailFolder>(h, targetFolderID);
  // Moving into a trash folder counts as deleting and needs the delete level; other targets need
  // no level check here.
  if (target->FolderTypeParentIndirekt() == TEBEmailFolder::EFTrash &&
      AccountLevel(h, user, row.accountID) < kLevelDelete)
    return refused(kNoDeleteRight);
  return moveLocked(h, emailID, fromFolderID, targetFolderID);
}

// ---------------------------------------------------------------- filings

int AddManualFiling(TQVDatabaseHandler *h, int emailID, int elementType, int elementID)
{
  // -1 makes a new filing; its ID is only known after Store.
  auto *a = TEBEmailAssignment::Create(-1, h);
  a->SetElementType(elementType);
  a->SetElementID(elementID);
  // A manual filing has no recipient address, and its kind is ERUnknown.
  a->SetRecipentEmail(QString());
  a->SetRecipentKind(TEBEmailAssignment::ERUnknown);
  a->SetEmail(bean<TEBEmail>(h, emailID));
  a->Store();
  return a->GetID();
}

QString DeleteFilingQuestion(const QString &caption)
{
  return QStringLiteral("Soll die Zuordnung zu \"") + caption + QStringLiteral("\" gelöscht werden?");
}

void DeleteFiling(TQVDatabaseHandler *h, int filingID)
{
  // Deletes the row by ID, whether it is active or not.
  h->ExecSQL(QStringLiteral("DELETE FROM [EmailAssignment] WHERE [ID]=:p1"), TVariantArray{filingID});
}

int RecheckAutoAssignments(TQVDatabaseHandler *h, int emailID, const std::function<void(int)> &autoAssign)
{
  struct Filing {
    int id;
    QString key;
  };
  auto load = [&] {
    QList<Filing> out;
    TQVDataSet *ds = h->OpenSQL(QStringLiteral("SELECT [ID],[ElementType],[ElementID],[RecipentKind],[RecipentEmail] "
                                               "FROM [EmailAssignment] WHERE [Email_ID]=:p1 AND [VersionHistoryActive]=1 "
                                               "ORDER BY [ID]"),
                                TVariantArray{emailID});
    fv::DataSetCloser closer(ds);
    for (; !ds->Eof(); ds->Next())
      out << Filing{ds->Fields(0).AsInteger(), QStringLiteral("%1|%2|%3|%4")
                                                   .arg(ds->Fields(1).AsInteger())
                                                   .arg(ds->Fields(2).AsInteger())
                                                   .arg(ds->Fields(3).AsInteger())
                                                   .arg(ds->Fields(4).AsString().trimmed().toUpper())};
    return out;
  };
  // The filings before the run; their IDs mark what was there, and their keys what is already
  // covered.
  const QList<Filing> before = load();
  QSet<int> old;
  QSet<QString> keys;
  for (const Filing &f : before) {
    old.insert(f.id);
    keys.insert(f.key);
  }
  autoAssign(emailID);
  int added = 0;
  for (const Filing &f : load()) {
    if (old.contains(f.id)) continue;
    // A new filing equal to an older one, or to one added earlier in this pass, is deleted. The
    // first of several equal new ones stays and is counted.
    if (keys.contains(f.key)) {
      DeleteFiling(h, f.id);
      continue;
    }
    keys.insert(f.key);
    ++added;
  }
  return added;
}

QList<int> FolderEmailIDs(TQVDatabaseHandler *h, int folderID)
{
  // Active mails only, in ID order.
  return ids(h, QStringLiteral("SELECT [ID] FROM [Email] WHERE [VersionHistoryActive]=1 AND [EmailFolder_ID]=:p1 ORDER BY [ID]"),
             {folderID});
}

// ---------------------------------------------------------------- maintenance

QString ResetQuestion(int day)
{
  // `day` is a day serial, shown as a date such as "01.02.2024".
  return QStringLiteral("Emails,Attachments,Assignments,Folder,EmailIds löschen ab ") +
         fv::formatDateTime(QStringLiteral("dd.mm.yyyy"), double(day)) + QStringLiteral("?");
}

bool MayResetEmails(TQVDatabaseHandler *h, const CenterUser &user)
{
  // With rights off, any user may reset. With no active accounts the loop finds nothing and also
  // allows it.
  if (!user.rightsInForce) return true;
  for (int id : ids(h, QStringLiteral("SELECT [ID] FROM [EmailAccount] WHERE [VersionHistoryActive]=1"), {}))
    if (AccountLevel(h, user, id) < kLevelDelete) return false;
  return true;
}

void RecountFolders(TQVDatabaseHandler *h, int accountID)
{
  // Both counters come from the active rows; an unread mail has FlagRead 0 or NULL. ModifiedTime
  // takes the current time, rounded to milliseconds.
  h->ExecSQL(QStringLiteral(
                 "UPDATE [EmailFolder] SET [EmailCount]=(SELECT COUNT(*) FROM [Email] WHERE [Email].[EmailFolder_ID]="
                 "[EmailFolder].[ID] AND [Email].[VersionHistoryActive]=1),[EmailCountUnread]=(SELECT COUNT(*) FROM "
                 "[Email] WHERE [Email].[EmailFolder_ID]=[EmailFolder].[ID] AND [Email].[VersionHistoryActive]=1 AND "
                 "([Email].[FlagRead]=0 OR [Email].[FlagRead] IS NULL)),[ModifiedTime]=:p1 WHERE [EmailAccount_ID]=:p2 "
                 "AND [VersionHistoryActive]=1"),
             TVariantArray{fv::roundToMilliseconds(fv::nowSerial()), accountID});
}

ResetResult ResetEmailsSince(TQVDatabaseHandler *h, int day)
{
  ResetResult result;
  // Received mail of accounts that keep their messages on the server: it can be fetched again.
  const QString accounts = QStringLiteral(
      "(SELECT [ID] FROM [EmailAccount] WHERE [VersionHistoryActive]=1 AND ([MailboxDeleteOnServer]=0 OR "
      "[MailboxDeleteOnServer] IS NULL))");
  // CreatedTime >= the day serial takes mails created from the start of that day onwards;
  // SentReceived=1 limits it to one kind of mail.
  const QString mails = QStringLiteral("(SELECT [ID] FROM [Email] WHERE [SentReceived]=1 AND [CreatedTime]>=:p1 AND "
                                       "[EmailAccount_ID] IN ") +
                        accounts + u')';
  const TVariantArray p{double(day)};
  h->RunInTransaction([&] {
    // Cleared at the start of the body, so the counts come only from this run.
    result = {};
    // The accounts and the count are read before deleting, because the mails subquery finds
    // nothing once the rows are gone.
    const QList<int> touched = ids(h, QStringLiteral("SELECT DISTINCT [EmailAccount_ID] FROM [Email] WHERE [ID] IN ") + mails, p);
    result.mails = h->CalcSQL_Int(0, QStringLiteral("SELECT COUNT(*) FROM [Email] WHERE [ID] IN ") + mails, p);
    // Register rows go first: their match reads MessageServerUID from the mail rows still there.
    // Without an EmailIDs table, registerRows stays 0.
    if (h->TableExists(QStringLiteral("EmailIDs")))
      result.registerRows = h->ExecSQL(
          QStringLiteral("DELETE FROM [EmailIDs] WHERE [Datum]>=:p1 AND [Account_ID] IN ") + accounts +
              QStringLiteral(" AND [Message_UIDL] IN (SELECT [MessageServerUID] FROM [Email] WHERE [ID] IN ") + mails +
              u')',
          p);
    h->ExecSQL(QStringLiteral("DELETE FROM [EmailAttachment] WHERE [Email_ID] IN ") + mails, p);
    h->ExecSQL(QStringLiteral("DELETE FROM [EmailAssignment] WHERE [Email_ID] IN ") + mails, p);
    // The mail rows go last, because the parts and filings deletes above select their mails
    // through them.
    h->ExecSQL(QStringLiteral("DELETE FROM [Email] WHERE [ID] IN ") + mails, p);
    // Only the accounts that lost mail are recounted.
    for (int account : touched) RecountFolders(h, account);
  });
  // Loaded folders and mails follow the rows on their next lock or load.
  return result;
}

} // namespace fv::mail
