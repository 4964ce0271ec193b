#pragma once
// The e-mail centre's rules without widgets: which accounts and folders a
// user sees, the short list of a folder, the preview (read without the raw
// source and without attachment contents), deleting, moving, manual filing
// and the maintenance functions. Every operation that changes a folder's
// counters holds the folders' edit locks while it does.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class TQVDatabaseHandler;
class TEBEmail;

namespace fv::mail {

// Who works in the centre: the all-users value 10186 and the employee.
struct CenterUser {
  bool rightsInForce = false;
  int mitarbeiterID = -1;
};

// The level of the user on an account (4 while the rights are not in force).
int AccountLevel(TQVDatabaseHandler *h, const CenterUser &user, int accountID);

struct FolderInfo {
  int id = -1;
  int parentID = 0; // 0 at the top level
  int accountID = -1;
  QString name;
  int type = 0;
  int count = 0;
  int unread = 0;
};
// "Name (unread/total)".
QString FolderCaption(const FolderInfo &folder);

struct AccountInfo {
  int id = -1;
  QString name;
  int level = 0;
  // Top-level folders, each followed by its children, by PositionIndex.
  QList<FolderInfo> folders;
};
// The accounts the user may see (level 1), by name; their folders in tree order.
QList<AccountInfo> LoadVisibleAccounts(TQVDatabaseHandler *h, const CenterUser &user);
FolderInfo LoadFolder(TQVDatabaseHandler *h, int folderID);

// One row of a folder's list: the list columns only.
class TEmailShort {
public:
  int id = -1;
  QString subject;
  QString fromName;
  QString fromEmail;
  QString recipentTo;
  double messageDate = 0;
  bool flagRead = false;
  int attachmentCount = 0;

  // The sender name, or the address when the name is blank; trimmed.
  QString GetFromCaption() const;
  // The full mail element, loaded when asked.
  TEBEmail *GetEBEmail(TQVDatabaseHandler *h) const;
  // Copies the list columns back from the loaded element.
  void RefreshFromEBEmail(TEBEmail *email);
};

class TEmailShortList {
public:
  static constexpr const char *kFields = "ID,Subject,FromName,FromEmail,RecipentTo,MessageDate,FlagRead,AttachmentCount";
  static constexpr const char *kCondition = "EmailFolder_ID=:p1";
  static constexpr const char *kOrder = "MessageDate DESC";

  void Load(TQVDatabaseHandler *h, int folderID);
  int FolderID() const { return m_folderID; }
  int Count() const { return int(m_items.size()); }
  const TEmailShort &Item(int index) const { return m_items[size_t(index)]; }
  TEmailShort &Item(int index) { return m_items[size_t(index)]; }
  int IndexOfID(int emailID) const;

private:
  int m_folderID = -1;
  std::vector<TEmailShort> m_items;
};

// A part of the mail as the preview lists it: no content.
struct PartInfo {
  int id = -1;
  int type = 0; // EATextpart, EAAttachment, EAHtmlContent
  QString fileName;
  QString contentID;
  QString contentType;
  int size = 0;
  int parentPlus1 = 0;
};

struct FilingInfo {
  int id = -1;
  int elementType = -1;
  int elementID = -1;
  QString caption;
};

// What the preview shows of one mail.
struct EmailPreview {
  int id = -1;
  int folderID = -1;
  int accountID = -1;
  bool flagRead = false;
  int encoding = 0;
  QString contentType;
  QString subject;
  QString sender;     // "Name <address>" or the address
  QString date;       // "dd.mm.yyyy hh:nn:ss"
  QString recipients; // To, then "\r\nCC: ..." and "\r\nBCC: ..."
  QString body;
  QList<PartInfo> parts;
  // Text parts by part ID (text/plain, text, text/html only).
  QList<QPair<int, QString>> texts;
  // The contents read: those text parts and the inline parts (images).
  QHash<int, QByteArray> contents;
  QList<FilingInfo> filings;

  // The attachments list: the attachments, then the inline parts not used as images.
  QList<PartInfo> Attachments(const QList<int> &usedInlineParts = {}) const;
};

// The caption of a filed element; empty when it cannot be loaded.
using ElementCaption = std::function<QString(int elementType, int elementID)>;
// Reads the preview without the raw source and without any attachment's
// content (inline images are read: they are shown); filings whose element
// cannot be loaded are left out.
EmailPreview LoadEmailPreview(TQVDatabaseHandler *h, int emailID, const ElementCaption &caption);

// Marks the mail read with its folder's unread counter under the folder's
// lock, without loading the mail; false when it was read already or the
// mail or its folder is held by another workstation.
bool MarkEmailRead(TQVDatabaseHandler *h, int emailID);

// The contents read on demand: a part's bytes, the raw source.
QByteArray PartContent(TQVDatabaseHandler *h, int partID);
QString EmailRaw(TQVDatabaseHandler *h, int emailID);

inline const QString kNoMailToDelete = QStringLiteral("Bitte wählen Sie zuerst die Email aus, die Sie löschen möchten.");
inline const QString kNoDeleteRight = QStringLiteral(
    "Sie haben nicht das Recht, Emails in diesem Email-Konto zu löschen. Die Rechte können Sie bei den Email-Konten "
    "(Menü Einstellungen\\Optionen\\Email) einstellen.");
inline const QString kDeleteForGoodQuestion =
    QStringLiteral("Möchten Sie die ausgewählte Email unwiderruflich löschen?");
inline const QString kNoTrash = QStringLiteral("Es wurde kein Papierkorb gefunden.");
inline const QString kFolderLocked =
    QStringLiteral("Dieser Emailordner wird gerade von einem anderen Arbeitsplatz aus bearbeitet.");

// What a delete or move did.
enum class MailChange {
  Done,      // deleted or moved; the list is reloaded
  Refused,   // `message` says why
  Unchanged, // nothing to do (own folder, account node, cancelled question)
  Gone       // another workstation moved or deleted the mail meanwhile
};
struct MailResult {
  MailChange change = MailChange::Unchanged;
  QString message;
  QList<int> changedFolders; // whose counters changed
};

// Deleting the mail the user sees in `folderID`: for good in a trash folder
// or with `shift` after `confirm` (the question above), else into the
// account's trash.
MailResult DeleteEmail(TQVDatabaseHandler *h, const CenterUser &user, int emailID, int folderID, bool shift,
                       const std::function<bool(const QString &question)> &confirm);

// Whether a mail of `fromFolderID` may be dropped on `targetFolderID`
// (-1: an account node): another folder of the same account only.
bool CanDropEmail(TQVDatabaseHandler *h, int fromFolderID, int targetFolderID);
// Moves the mail into the folder; a trash folder needs the delete level.
MailResult MoveEmail(TQVDatabaseHandler *h, const CenterUser &user, int emailID, int fromFolderID, int targetFolderID);

// Manual filing: a filing of kind ERUnknown with an empty address; its ID.
int AddManualFiling(TQVDatabaseHandler *h, int emailID, int elementType, int elementID);
QString DeleteFilingQuestion(const QString &caption);
void DeleteFiling(TQVDatabaseHandler *h, int filingID);

// "Check Auto-Assignments": runs the automatic filing on the mail and drops
// what it added twice (a filing equal in element, kind and address to an
// existing one). Returns the number of filings added.
int RecheckAutoAssignments(TQVDatabaseHandler *h, int emailID, const std::function<void(int emailID)> &autoAssign);
QList<int> FolderEmailIDs(TQVDatabaseHandler *h, int folderID);

// "Mails von heute löschen".
inline const QString kResetTitle = QStringLiteral("Emails zurücksetzen");
inline const QString kResetPrompt = QStringLiteral("Wieviele Tage rückwirkend (0=heute)");
QString ResetQuestion(int day);
// Allowed with the rights off or the delete level on every account.
bool MayResetEmails(TQVDatabaseHandler *h, const CenterUser &user);
struct ResetResult {
  int mails = 0;
  int registerRows = 0;
};
// Removes the received mails fetched since `day` (a day serial) with their
// parts, filings and register rows, in one transaction; drafts, sent mail,
// folders and the mails of accounts that delete on the server stay. The
// folders of those accounts are recounted.
ResetResult ResetEmailsSince(TQVDatabaseHandler *h, int day);
// Sets both counters of every folder of the account to what its rows say.
void RecountFolders(TQVDatabaseHandler *h, int accountID);

} // namespace fv::mail
