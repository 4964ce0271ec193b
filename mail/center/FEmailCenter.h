#pragma once
// TFEmailCenter ("Email-Center"): accounts and folders, the folder's mails,
// the preview with header, filings, attachments and text, and the commands
// around them. The rules live in EmailCenterLogic and the models; this form
// only wires them. In the info centre it shows tree, list and four buttons.
#include "mail/center/EmailCenterLogic.h"
#include "mail/center/EmailCenterModels.h"
#include "mail/center/EmailCenterServices.h"
#include "ui/main/OverviewForm.h"

#include <QPointer>
#include <optional>

class QAction;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTableView;
class QToolBar;
class QTreeView;

enum TEmailCenterViewMode { evNormal, evInfoCenter };

namespace fv::mail {
class EmailBrowser;
}

class TFEmailCenter : public TOverviewForm {
  Q_OBJECT
public:
  // `handler` is asked for every operation: a reconnect brings a new one.
  TFEmailCenter(std::function<TQVDatabaseHandler *()> handler, fv::mail::CenterUser user, fv::mail::EmailCenterServices services,
                QWidget *parent = nullptr);
  ~TFEmailCenter() override;

  // Loads accounts and tree for the mode; the text is shown by the caller when not empty.
  std::pair<bool, QString> Initialize(TEmailCenterViewMode mode);
  QWidget *GetPanel() { return PanelMain; }
  QWidget *OverviewPanel() override { return PanelMain; }
  void RefreshOverview(TOverviewChange change) override;
  TEmailCenterViewMode ViewMode() const { return FViewMode; }
  // False while a retrieval run lasts.
  bool CanClose() const { return !FRetrievalRunning; }

  // The commands, as buttons and keys reach them.
  void SelectFolder(int folderID);
  int SelectedFolderID() const { return FSelectedFolderID; }
  int SelectedEmailID() const;
  void SelectEmail(int emailID);
  void FetchEmails();
  void ShowEmail(fv::mail::EmailOpenMode mode);
  void NewEmail();
  void EditAccounts();
  void DeleteSelected(bool shift);
  void DropEmail(int emailID, int fromFolderID, int targetFolderID);
  void ShowMaintenance();
  void ShowRawData();
  void Reconvert();
  void RefreshFromServer();
  void ResetEmails();
  void CheckAutoAssignments(bool wholeFolder);
  void AddFiling();
  void DeleteFiling();
  void OpenAttachment();
  void SaveAttachment();
  void SaveAllAttachments();

  // The number of days for "Mails von heute löschen"; unset: an input dialog.
  std::function<std::optional<QString>()> askDays;
  // The target of "Speichern..." and the folder of "Alle Speichern..."; unset: file dialogs.
  std::function<QString(const QString &fileName)> askSaveFile;
  std::function<QString()> askFolder;

  fv::mail::EmailFolderTreeModel *TreeModel() const { return FTreeModel; }
  fv::mail::EmailListModel *ListModel() const { return FListModel; }
  const fv::mail::EmailPreview &Preview() const { return FPreview; }

protected:
  void closeEvent(QCloseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void buildPanel();
  void rebuildTree(bool keepFolder);
  void reloadList(bool keepPositions);
  void clearPreview();
  void showPreview(int row);
  void refreshFolderNodes(const QList<int> &folders);
  void applyResult(const fv::mail::MailResult &result);
  void updateCommands();
  bool openUrl(const QUrl &url);
  QList<fv::mail::PartInfo> selectedAttachments() const;
  QString writeTemp(const fv::mail::PartInfo &part);
  bool anyAccount() const;

  std::function<TQVDatabaseHandler *()> FHandler;
  fv::mail::CenterUser FUser;
  fv::mail::EmailCenterServices FServices;
  TEmailCenterViewMode FViewMode = evNormal;
  bool FRetrievalRunning = false;
  bool FNoPreview = false;
  int FSelectedFolderID = -1;
  fv::mail::EmailPreview FPreview;
  QList<fv::mail::PartInfo> FAttachments;

  fv::mail::EmailFolderTreeModel *FTreeModel = nullptr;
  fv::mail::EmailListModel *FListModel = nullptr;
  QPointer<QWidget> PanelMain;
  QToolBar *Toolbar = nullptr;
  QTreeView *TreeFolders = nullptr;
  QTableView *GridEmails = nullptr;
  QWidget *PanelPreview = nullptr;
  QWidget *PanelHeader = nullptr;
  QLabel *lSubject = nullptr;
  QLabel *lFrom = nullptr;
  QLabel *lDate = nullptr;
  QLabel *lTo = nullptr;
  QListWidget *ListZuordnung = nullptr;
  QListWidget *ListAttachments = nullptr;
  QWidget *PanelAttachments = nullptr;
  QLabel *lWarning = nullptr;
  fv::mail::EmailBrowser *Browser = nullptr;
  QPlainTextEdit *Memo = nullptr;
  QWidget *PanelMaintenance = nullptr;
  QWidget *PanelButtons = nullptr;
  QSplitter *SplitterMain = nullptr;
  QSplitter *SplitterRight = nullptr;
  QAction *ActionFetch = nullptr;
  QAction *ActionNew = nullptr;
  QAction *ActionShow = nullptr;
  QAction *ActionEditAsNew = nullptr;
  QAction *ActionDelete = nullptr;
  QAction *ActionAccounts = nullptr;
  QAction *ActionHelp = nullptr;
  QPushButton *bFetch = nullptr;
  QPushButton *bNew = nullptr;
  QPushButton *bAccounts = nullptr;
  QPushButton *bEmailCenter = nullptr;
  QPushButton *bFilingAdd = nullptr;
  QPushButton *bFilingDelete = nullptr;
  QPushButton *bReconvert = nullptr;
  QPushButton *bRefreshServer = nullptr;
  QPushButton *bAutoAssign = nullptr;
  QPushButton *bAutoAssignFolder = nullptr;
};

namespace fv::mail {

// The commands' texts.
inline const QString kNoMailToOpen =
    QStringLiteral("Bitte wählen Sie zuerst die Email aus der Liste aus, die Sie bearbeiten möchten.");
inline const QString kNoMailToEditAsNew =
    QStringLiteral("Bitte wählen Sie zuerst die Email aus der Liste aus, die Sie als neu bearbeiten möchten.");
inline const QString kNoAccounts = QStringLiteral(
    "Sie müssen zuerst die Email-Konten eintragen. Dies können Sie in den Optionen (Menü "
    "Einstellungen\\Optionen\\Email) vornehmen.");
inline const QString kNoMailSelected = QStringLiteral("Bitte wählen Sie zuerst die Email aus.");
inline const QString kNoMailShown = QStringLiteral("Im Moment ist keine Email ausgewählt.");
inline const QString kNoFilingSelected =
    QStringLiteral("Bitte wählen Sie zuerst die Zuordnung aus der Liste aus, die Sie löschen möchten.");
inline const QString kAttachmentVirusQuestion = QStringLiteral(
    "Anhänge können Viren und andere Schadsoftware enthalten. Öffnen Sie den Anhang deshalb nur, wenn Sie dem "
    "Absender vertrauen.\r\nMöchten Sie den Anhang öffnen?");
inline constexpr int kOptionenEmailPage = 7;
inline constexpr int kHtmlAsTextSetting = 174;
inline constexpr int kExternalImagesSetting = 175;

// The mail window's mode for a mail of the folder: drafts open editable.
EmailOpenMode OpenModeForFolder(TQVDatabaseHandler *h, int folderID);
// An attachment's file name without any folder part, never empty.
QString SafeAttachmentName(const QString &fileName);

} // namespace fv::mail
