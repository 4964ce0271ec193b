/*
 * Runs the e-mail centre: a folder tree, a mail list with a preview pane, and commands that call
 * the optional EmailCenterServices functions. Choosing a folder node reloads the list model.
 * Moving the current row loads the preview, which also marks the mail read and updates both
 * models' counters. Commands that change mails get a MailResult from the logic functions, and
 * applyResult turns it into node refreshes and a list reload. Initialize must follow construction:
 * it picks the view mode and fills the tree. The info-centre mode hides the toolbar and preview
 * and shows a button row instead.
 */
#include "mail/center/FEmailCenter.h"

#include "core/DateSerial.h"
#include "core/ExceptionTools.h"
#include "core/Help.h"
#include "db/DatabaseHandler.h"
#include "entity/EntityBeanList.h"
#include "mail/content/EmailBrowser.h"
#include "model/EBEmail.h"
#include "model/EBEmailFolder.h"
#include "platform/Notifier.h"

#include <QAction>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStandardPaths>
#include <QTableView>
#include <QTextBrowser>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <cmath>

using namespace fv::mail;

namespace fv::mail {

// Mails open for editing when FolderTypeParentIndirekt of their folder gives the draft type. Other
// mails open read-only, as do all mails when the folder ID is zero or less. The folder bean is
// found or created in the global list.
EmailOpenMode OpenModeForFolder(TQVDatabaseHandler *h, int folderID)
{
  if (folderID <= 0) return EmailOpenMode::ReadOnly;
  auto *folder = static_cast<TEBEmailFolder *>(
      TEntityBeanGlobalList::Instance().FindOrCreate(folderID, TEBEmailFolder::StaticClass(), h));
  return folder->FolderTypeParentIndirekt() == TEBEmailFolder::EFDraft ? EmailOpenMode::Edit : EmailOpenMode::ReadOnly;
}

QString SafeAttachmentName(const QString &fileName)
{
  // The sender chose the name: no folder part, no hidden or parent entries.
  QString name = fileName;
  // Backslashes count as separators too, so "C:\tmp\a.pdf" and "../a.pdf" both reduce to "a.pdf".
  name.replace(u'\\', u'/');
  name = name.section(u'/', -1).trimmed();
  // Control characters and colons become underscores, e.g. "a:b.txt" becomes "a_b.txt".
  for (QChar &c : name)
    if (c.unicode() < 32 || c == u':') c = u'_';
  while (name.startsWith(u'.')) name.remove(0, 1);
  // A name these steps empty, such as "..." or "/", falls back to "Anhang".
  return name.isEmpty() ? QStringLiteral("Anhang") : name;
}

} // namespace fv::mail

namespace {

QPushButton *button(const QString &name, const QString &text, QWidget *parent)
{
  auto *b = new QPushButton(text, parent);
  b->setObjectName(name);
  return b;
}

// When the service is available, the tool tip is cleared. A widget with its own tool tip therefore
// needs it set again afterwards, as updateCommands does for bFilingAdd.
void needs(QWidget *w, bool available)
{
  w->setEnabled(available);
  w->setToolTip(available ? QString() : kServiceMissing);
}

// Unlike the widget form, this form restores the given tool tip when the service is available.
void needs(QAction *a, bool available, const QString &toolTip)
{
  a->setEnabled(available);
  a->setToolTip(available ? toolTip : kServiceMissing);
}

} // namespace

TFEmailCenter::TFEmailCenter(std::function<TQVDatabaseHandler *()> handler, CenterUser user, EmailCenterServices services,
                             QWidget *parent)
    : TOverviewForm(parent), FHandler(std::move(handler)), FUser(user), FServices(std::move(services))
{
  setObjectName(QStringLiteral("FEmailCenter"));
  setWindowTitle(QStringLiteral("Email-Center"));
  FTreeModel = new EmailFolderTreeModel(this);
  FListModel = new EmailListModel(this);
  // Called from inside the tree model's dropMimeData. The queued call runs DropEmail later from
  // the event loop.
  FTreeModel->drop = [this](int emailID, int from, int target) {
    // After the view's drag ends: the list may be reloaded then.
    QMetaObject::invokeMethod(this, [this, emailID, from, target] { DropEmail(emailID, from, target); },
                              Qt::QueuedConnection);
  };
  buildPanel();
}

TFEmailCenter::~TFEmailCenter()
{
  // The panel may be embedded elsewhere while the form goes.
  delete PanelMain.data();
}

void TFEmailCenter::buildPanel()
{
  // All widgets live under PanelMain, which the destructor deletes explicitly.
  PanelMain = new QWidget(this);
  PanelMain->setObjectName(QStringLiteral("PanelEmailCenter"));
  auto *layout = new QVBoxLayout(PanelMain);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);

  Toolbar = new QToolBar(PanelMain);
  Toolbar->setObjectName(QStringLiteral("ToolbarEmail"));
  Toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  // The generic slot lets each entry connect a lambda. updateCommands enables or disables the
  // returned action.
  auto action = [this](const char *name, const QString &text, auto slot) {
    QAction *a = Toolbar->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  ActionFetch = action("ActionEmailsAbrufen", QStringLiteral("Emails abrufen"), [this] { FetchEmails(); });
  ActionNew = action("ActionNeueEmail", QStringLiteral("Neue Email verfassen"), [this] { NewEmail(); });
  ActionShow = action("ActionAnzeigen", QStringLiteral("Anzeigen"), [this] { ShowEmail(EmailOpenMode::ReadOnly); });
  ActionEditAsNew = action("ActionAlsNeu", QStringLiteral("Email als neu bearbeiten"),
                           [this] { ShowEmail(EmailOpenMode::EditAsNew); });
  ActionDelete = action("ActionLoeschen", QStringLiteral("Löschen"), [this] { DeleteSelected(false); });
  ActionAccounts = action("ActionEmailKonten", QStringLiteral("Email-Konten"), [this] { EditAccounts(); });
  ActionHelp = action("ActionHilfe", QStringLiteral("Hilfe"), [] { ShowHelpKeyword(QStringLiteral("email_center")); });
  layout->addWidget(Toolbar);

  SplitterMain = new QSplitter(Qt::Horizontal, PanelMain);
  SplitterMain->setObjectName(QStringLiteral("SplitterMain"));
  layout->addWidget(SplitterMain, 1);

  TreeFolders = new QTreeView(SplitterMain);
  TreeFolders->setObjectName(QStringLiteral("TreeFolders"));
  TreeFolders->setModel(FTreeModel);
  TreeFolders->setHeaderHidden(true);
  TreeFolders->setEditTriggers(QAbstractItemView::NoEditTriggers);
  TreeFolders->setAcceptDrops(true);
  TreeFolders->setDropIndicatorShown(true);
  // Drop-only: the tree takes dragged mails, but its own nodes cannot be dragged.
  TreeFolders->setDragDropMode(QAbstractItemView::DropOnly);
  TreeFolders->setDefaultDropAction(Qt::MoveAction);
  // Account nodes stay open.
  connect(TreeFolders, &QTreeView::collapsed, this, [this](const QModelIndex &i) {
    if (i.data(EmailFolderTreeModel::KindRole).toInt() == EmailFolderTreeModel::AccountNode) TreeFolders->expand(i);
  });
  // Only folder nodes change the list; choosing an account node keeps the previous folder and
  // list. Choosing the current folder again reloads it with its top and focused rows kept.
  connect(TreeFolders->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &i) {
    if (i.data(EmailFolderTreeModel::KindRole).toInt() != EmailFolderTreeModel::FolderNode) return;
    const int id = i.data(EmailFolderTreeModel::IdRole).toInt();
    const bool same = id == FSelectedFolderID;
    FSelectedFolderID = id;
    reloadList(same);
  });
  SplitterMain->addWidget(TreeFolders);

  SplitterRight = new QSplitter(Qt::Vertical, SplitterMain);
  SplitterRight->setObjectName(QStringLiteral("SplitterRight"));
  auto *listPanel = new QWidget(SplitterRight);
  auto *listLayout = new QVBoxLayout(listPanel);
  listLayout->setContentsMargins(0, 0, 0, 0);
  GridEmails = new QTableView(listPanel);
  GridEmails->setObjectName(QStringLiteral("GridEmails"));
  GridEmails->setModel(FListModel);
  GridEmails->setSelectionBehavior(QAbstractItemView::SelectRows);
  GridEmails->setSelectionMode(QAbstractItemView::SingleSelection);
  GridEmails->setEditTriggers(QAbstractItemView::NoEditTriggers);
  GridEmails->setDragEnabled(true);
  GridEmails->setDragDropMode(QAbstractItemView::DragOnly);
  GridEmails->setDefaultDropAction(Qt::MoveAction);
  GridEmails->verticalHeader()->hide();
  // Rows are the font height plus six pixels.
  GridEmails->verticalHeader()->setDefaultSectionSize(GridEmails->fontMetrics().height() + 6);
  GridEmails->setShowGrid(false);
  GridEmails->setColumnWidth(EmailListModel::ColAttachment, 24);
  GridEmails->setColumnWidth(EmailListModel::ColSubject, 300);
  GridEmails->setColumnWidth(EmailListModel::ColRead, 24);
  GridEmails->setColumnWidth(EmailListModel::ColSender, 180);
  GridEmails->horizontalHeader()->setStretchLastSection(true);
  GridEmails->installEventFilter(this);
  // A move of the current row by mouse or keyboard loads that row's preview. reloadList suppresses
  // this through FNoPreview.
  connect(GridEmails->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex &i) { showPreview(i.row()); });
  // A row kept focused through a reload has no preview yet: a click shows it.
  connect(GridEmails, &QTableView::clicked, this, [this](const QModelIndex &i) {
    if (FPreview.id != FListModel->EmailID(i.row())) showPreview(i.row());
  });
  // A double click opens the current mail, which the preceding click has made current.
  connect(GridEmails, &QTableView::doubleClicked, this, [this] { ShowEmail(EmailOpenMode::ReadOnly); });
  listLayout->addWidget(GridEmails, 1);

  PanelMaintenance = new QWidget(listPanel);
  PanelMaintenance->setObjectName(QStringLiteral("PanelMaintenance"));
  auto *maint = new QHBoxLayout(PanelMaintenance);
  maint->setContentsMargins(0, 0, 0, 0);
  QPushButton *bRaw = button(QStringLiteral("bRohdaten"), QStringLiteral("Rohdaten anzeigen"), PanelMaintenance);
  bReconvert = button(QStringLiteral("bReconvert"), QStringLiteral("Reconvert"), PanelMaintenance);
  bRefreshServer = button(QStringLiteral("bRefreshServer"), QStringLiteral("Refresh from Mailserver"), PanelMaintenance);
  QPushButton *bReset = button(QStringLiteral("bMailsHeuteLoeschen"), QStringLiteral("Mails von heute löschen"),
                               PanelMaintenance);
  bAutoAssign = button(QStringLiteral("bCheckAutoAssignments"), QStringLiteral("Check Auto-Assignments"),
                       PanelMaintenance);
  bAutoAssignFolder = button(QStringLiteral("bCheckAutoAssignmentsFolder"),
                             QStringLiteral("Check Auto-Assignments-Folder"), PanelMaintenance);
  for (QPushButton *b : {bRaw, bReconvert, bRefreshServer, bReset, bAutoAssign, bAutoAssignFolder}) maint->addWidget(b);
  maint->addStretch();
  connect(bRaw, &QPushButton::clicked, this, [this] { ShowRawData(); });
  connect(bReconvert, &QPushButton::clicked, this, [this] { Reconvert(); });
  connect(bRefreshServer, &QPushButton::clicked, this, [this] { RefreshFromServer(); });
  connect(bReset, &QPushButton::clicked, this, [this] { ResetEmails(); });
  connect(bAutoAssign, &QPushButton::clicked, this, [this] { CheckAutoAssignments(false); });
  connect(bAutoAssignFolder, &QPushButton::clicked, this, [this] { CheckAutoAssignments(true); });
  // Shown only by F8 in normal mode, through ShowMaintenance.
  PanelMaintenance->hide();
  listLayout->addWidget(PanelMaintenance);

  PanelButtons = new QWidget(listPanel);
  PanelButtons->setObjectName(QStringLiteral("PanelButtons"));
  auto *buttons = new QHBoxLayout(PanelButtons);
  buttons->setContentsMargins(0, 0, 0, 0);
  bFetch = button(QStringLiteral("bEmailsAbrufen"), QStringLiteral("Emails abrufen"), PanelButtons);
  bNew = button(QStringLiteral("bNeueEmail"), QStringLiteral("Neue Email verfassen"), PanelButtons);
  bAccounts = button(QStringLiteral("bEmailKonten"), QStringLiteral("Email-Konten"), PanelButtons);
  bEmailCenter = button(QStringLiteral("bEmailCenterOeffnen"), QStringLiteral("Email-Center"), PanelButtons);
  for (QPushButton *b : {bFetch, bNew, bAccounts, bEmailCenter}) buttons->addWidget(b);
  buttons->addStretch();
  connect(bFetch, &QPushButton::clicked, this, [this] { FetchEmails(); });
  connect(bNew, &QPushButton::clicked, this, [this] { NewEmail(); });
  connect(bAccounts, &QPushButton::clicked, this, [this] { EditAccounts(); });
  connect(bEmailCenter, &QPushButton::clicked, this, [this] {
    if (FServices.showEmailCenter) FServices.showEmailCenter();
  });
  // Made visible by Initialize in the info-centre mode.
  PanelButtons->hide();
  listLayout->addWidget(PanelButtons);
  SplitterRight->addWidget(listPanel);

  PanelPreview = new QWidget(SplitterRight);
  PanelPreview->setObjectName(QStringLiteral("PanelPreview"));
  auto *preview = new QVBoxLayout(PanelPreview);
  preview->setContentsMargins(2, 2, 2, 2);
  PanelHeader = new QWidget(PanelPreview);
  PanelHeader->setObjectName(QStringLiteral("PanelHeader"));
  auto *header = new QVBoxLayout(PanelHeader);
  header->setContentsMargins(0, 0, 0, 0);
  header->setSpacing(1);
  auto label = [this](const char *name, QWidget *parent) {
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Plain text, so header values from the mail never render as rich text.
    l->setTextFormat(Qt::PlainText);
    return l;
  };
  lSubject = label("lSubject", PanelHeader);
  QFont bold = lSubject->font();
  bold.setBold(true);
  lSubject->setFont(bold);
  lFrom = label("lFrom", PanelHeader);
  lDate = label("lDate", PanelHeader);
  lTo = label("lTo", PanelHeader);
  for (QLabel *l : {lSubject, lFrom, lDate, lTo}) header->addWidget(l);

  auto *filings = new QHBoxLayout;
  filings->addWidget(new QLabel(QStringLiteral("Zuordnung:"), PanelHeader));
  ListZuordnung = new QListWidget(PanelHeader);
  ListZuordnung->setObjectName(QStringLiteral("ListZuordnung"));
  ListZuordnung->setFlow(QListView::LeftToRight);
  // Leaves room for about two lines of text.
  ListZuordnung->setMaximumHeight(ListZuordnung->fontMetrics().height() * 2 + 8);
  filings->addWidget(ListZuordnung, 1);
  bFilingAdd = button(QStringLiteral("bZuordnungHinzufuegen"), QStringLiteral("+"), PanelHeader);
  bFilingAdd->setToolTip(QStringLiteral("Diese Email einem Kunden, Lieferanten, Projekt etc. zuordnen."));
  bFilingDelete = button(QStringLiteral("bZuordnungLoeschen"), QStringLiteral("−"), PanelHeader);
  bFilingDelete->setToolTip(QStringLiteral("Die ausgewählte Zuordnung löschen."));
  filings->addWidget(bFilingAdd);
  filings->addWidget(bFilingDelete);
  connect(bFilingAdd, &QPushButton::clicked, this, [this] { AddFiling(); });
  connect(bFilingDelete, &QPushButton::clicked, this, [this] { DeleteFiling(); });
  header->addLayout(filings);
  preview->addWidget(PanelHeader);

  PanelAttachments = new QWidget(PanelPreview);
  PanelAttachments->setObjectName(QStringLiteral("PanelAttachments"));
  auto *attachments = new QHBoxLayout(PanelAttachments);
  attachments->setContentsMargins(0, 0, 0, 0);
  ListAttachments = new QListWidget(PanelAttachments);
  ListAttachments->setObjectName(QStringLiteral("ListAttachments"));
  ListAttachments->setFlow(QListView::LeftToRight);
  ListAttachments->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListAttachments->setMaximumHeight(ListAttachments->fontMetrics().height() * 2 + 8);
  attachments->addWidget(ListAttachments, 1);
  QPushButton *bOpen = button(QStringLiteral("bAnhangOeffnen"), QStringLiteral("Öffnen"), PanelAttachments);
  QPushButton *bSave = button(QStringLiteral("bAnhangSpeichern"), QStringLiteral("Speichern..."), PanelAttachments);
  QPushButton *bSaveAll =
      button(QStringLiteral("bAnhaengeSpeichern"), QStringLiteral("Alle Speichern..."), PanelAttachments);
  for (QPushButton *b : {bOpen, bSave, bSaveAll}) attachments->addWidget(b);
  connect(bOpen, &QPushButton::clicked, this, [this] { OpenAttachment(); });
  connect(ListAttachments, &QListWidget::itemDoubleClicked, this, [this] { OpenAttachment(); });
  connect(bSave, &QPushButton::clicked, this, [this] { SaveAttachment(); });
  connect(bSaveAll, &QPushButton::clicked, this, [this] { SaveAllAttachments(); });
  // showPreview shows this row only when the mail has attachments.
  PanelAttachments->hide();
  preview->addWidget(PanelAttachments);

  lWarning = new QLabel(PanelPreview);
  lWarning->setObjectName(QStringLiteral("lWarning"));
  lWarning->setWordWrap(true);
  lWarning->setStyleSheet(QStringLiteral("QLabel { background-color: #ffffc0; padding: 2px; }"));
  lWarning->hide();
  preview->addWidget(lWarning);

  Browser = new EmailBrowser(PanelPreview);
  Browser->setObjectName(QStringLiteral("Browser"));
  // Links clicked in the mail go through openUrl, which refuses any link EmailBrowser does not
  // call openable.
  Browser->setLinkOpener([this](const QUrl &url) { return openUrl(url); });
  preview->addWidget(Browser, 1);
  // The memo replaces the browser for plain-text mails and for raw data. clearPreview switches
  // back.
  Memo = new QPlainTextEdit(PanelPreview);
  Memo->setObjectName(QStringLiteral("Memo"));
  Memo->setReadOnly(true);
  Memo->hide();
  preview->addWidget(Memo, 1);
  SplitterRight->addWidget(PanelPreview);
  SplitterRight->setStretchFactor(0, 1);
  SplitterRight->setStretchFactor(1, 1);
  SplitterMain->addWidget(SplitterRight);
  SplitterMain->setStretchFactor(1, 1);
  SplitterMain->setSizes({220, 800});
  // Sets the initial enabled states from the services given to the constructor.
  updateCommands();
}

// A throw from the first tree load comes back as false with its message instead of propagating. No
// folder is kept, so the list starts empty.
std::pair<bool, QString> TFEmailCenter::Initialize(TEmailCenterViewMode mode)
{
  FViewMode = mode;
  SetOverviewCaption(QStringLiteral("Email-Center"));
  const bool info = mode == evInfoCenter;
  Toolbar->setVisible(!info);
  PanelPreview->setVisible(!info);
  PanelButtons->setVisible(info);
  try {
    rebuildTree(false);
  } catch (const std::exception &e) {
    return {false, fv::errorMessage(e)};
  }
  return {true, QString()};
}

// Ignores what changed and rebuilds the whole tree, keeping the selected folder if it still
// exists. Errors are shown, not thrown.
void TFEmailCenter::RefreshOverview(TOverviewChange)
{
  try {
    rebuildTree(true);
  } catch (const std::exception &e) {
    fv::showError(fv::errorMessage(e));
  }
}

void TFEmailCenter::rebuildTree(bool keepFolder)
{
  const int folder = keepFolder ? FSelectedFolderID : -1;
  {
    // Blocking the selection signals keeps the model's clear and refill from running the
    // currentChanged handler, which would reload the list in between.
    const QSignalBlocker block(TreeFolders->selectionModel());
    FTreeModel->Reload(FHandler(), FUser);
  }
  TreeFolders->expandAll();
  // The same folder again: the list keeps its top and focused rows.
  if (folder > 0 && FTreeModel->IndexOfFolder(folder).isValid()) {
    SelectFolder(folder);
  } else {
    // The folder vanished or none was kept, so the list and preview are emptied to match the tree.
    FSelectedFolderID = -1;
    FListModel->Clear();
    clearPreview();
  }
  updateCommands();
}

void TFEmailCenter::SelectFolder(int folderID)
{
  const QModelIndex i = FTreeModel->IndexOfFolder(folderID);
  if (!i.isValid()) return;
  // setCurrentIndex on the current index emits no signal, so the list reloads here directly. In
  // the other case the currentChanged handler reloads it.
  if (TreeFolders->currentIndex() == i) {
    FSelectedFolderID = folderID;
    reloadList(true);
    return;
  }
  TreeFolders->setCurrentIndex(i);
}

int TFEmailCenter::SelectedEmailID() const
{
  const QModelIndex i = GridEmails->currentIndex();
  // Returns -1 when no row is current.
  return i.isValid() ? FListModel->EmailID(i.row()) : -1;
}

void TFEmailCenter::SelectEmail(int emailID)
{
  // RowOfEmail fetches batches up to the mail, so a mail far down the folder can be selected. The
  // preview loads only if the current-row signal did not already load it.
  const int row = FListModel->RowOfEmail(emailID);
  if (row < 0) return;
  GridEmails->setCurrentIndex(FListModel->index(row, EmailListModel::ColSubject));
  GridEmails->scrollTo(FListModel->index(row, 0));
  if (FPreview.id != emailID) showPreview(row);
}

void TFEmailCenter::reloadList(bool keepPositions)
{
  int top = -1, focused = -1;
  // Positions are kept only while the list still holds the folder being reloaded. The top row is
  // read at viewport point (1,1), and focused holds a mail ID, not a row.
  if (keepPositions && FListModel->FolderID() == FSelectedFolderID) {
    top = GridEmails->indexAt(QPoint(1, 1)).row();
    focused = SelectedEmailID();
  }
  clearPreview();
  // Stops the current-row signals fired by the reset and by the restored focus from loading a
  // preview. That is why a kept row needs a click before its preview shows.
  FNoPreview = true;
  try {
    if (FSelectedFolderID > 0)
      FListModel->Load(FHandler(), FSelectedFolderID);
    else
      FListModel->Clear();
  } catch (const std::exception &e) {
    // On a load error the flag is lifted again, the error is shown and positions are not restored.
    FNoPreview = false;
    fv::showError(fv::errorMessage(e));
    return;
  }
  if (focused > 0) {
    const int row = FListModel->RowOfEmail(focused);
    if (row >= 0)
      GridEmails->selectionModel()->setCurrentIndex(FListModel->index(row, EmailListModel::ColSubject),
                                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  }
  // After the focus, which scrolls to its row: the top row wins.
  if (top >= 0) {
    // Fetches enough rows to fill the viewport from the old top row, plus two. Top 250 with a
    // 400-pixel viewport and 20-pixel rows fetches up to row 272. The max keeps the divisor at
    // least 1.
    FListModel->FetchTo(top + GridEmails->viewport()->height() / std::max(1, GridEmails->rowHeight(0)) + 2);
    if (top < FListModel->rowCount()) GridEmails->scrollTo(FListModel->index(top, 0), QAbstractItemView::PositionAtTop);
  }
  FNoPreview = false;
  updateCommands();
}

void TFEmailCenter::clearPreview()
{
  FPreview = EmailPreview();
  FAttachments.clear();
  for (QLabel *l : {lSubject, lFrom, lDate, lTo}) l->clear();
  ListZuordnung->clear();
  ListAttachments->clear();
  PanelAttachments->hide();
  lWarning->clear();
  lWarning->hide();
  Browser->clearMail();
  Memo->clear();
  Memo->hide();
  // Showing the browser undoes both ShowRawData and the plain-text view.
  Browser->show();
}

void TFEmailCenter::showPreview(int row)
{
  // Commands update even when no preview loads, as in the info centre or during reloadList.
  updateCommands();
  if (FNoPreview || FViewMode == evInfoCenter) return;
  clearPreview();
  const int id = FListModel->EmailID(row);
  if (id <= 0) return;
  try {
    FPreview = LoadEmailPreview(FHandler(), id, FServices.elementCaption);
    // A negative ID means the preview could not be loaded; the pane stays empty.
    if (FPreview.id < 0) return;
    // Marks an unread mail read in the database. Only when that succeeds do the list row and the
    // folder's caption counters change.
    if (!FPreview.flagRead && MarkEmailRead(FHandler(), id)) {
      FPreview.flagRead = true;
      FListModel->SetRead(row, true);
      FTreeModel->RefreshFolder(FHandler(), FPreview.folderID);
    }
  } catch (const std::exception &e) {
    fv::showError(fv::errorMessage(e));
    return;
  }
  lSubject->setText(FPreview.subject);
  lFrom->setText(FPreview.sender);
  lDate->setText(FPreview.date);
  QString to = FPreview.recipients;
  // CRLF breaks in the recipients become single newlines for the label.
  lTo->setText(to.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
  for (const FilingInfo &f : FPreview.filings) {
    auto *item = new QListWidgetItem(f.caption, ListZuordnung);
    item->setData(Qt::UserRole, f.id);
  }
  // The mail view gets the parts in their order with what was read of them.
  std::vector<MailPart> parts;
  // Each part carries its content looked up by part ID; parts without an entry get the default
  // value.
  for (const PartInfo &p : FPreview.parts)
    parts.push_back({p.id, p.type, p.fileName, p.contentID, p.contentType, p.parentPlus1, FPreview.contents.value(p.id)});
  QList<int> usedParts;
  // Without a setting service, external images stay blocked and HTML is allowed.
  const bool remoteAllowed = FServices.setting && FServices.setting(kExternalImagesSetting);
  const bool htmlAllowed = !(FServices.setting && FServices.setting(kHtmlAsTextSetting));
  bool inBrowser = false;
  // Plain-encoded mails skip the browser. Other mails fall back to the memo when the browser
  // reports non-HTML content.
  if (FPreview.encoding != TEBEmail::EEPlain) {
    Browser->setHtmlAllowed(htmlAllowed);
    Browser->setRemoteImagesAllowed(remoteAllowed);
    const ShownMail shown = Browser->showMail(parts, FPreview.body, FPreview.contentType);
    inBrowser = shown.content.isHtml;
    if (inBrowser) {
      // Parts the browser used inline do not count as attachments below.
      usedParts = shown.usedParts;
      const QString warning = shown.warningText(remoteAllowed).trimmed();
      lWarning->setText(warning);
      lWarning->setVisible(!warning.isEmpty());
    }
  }
  if (!inBrowser) {
    Browser->clearMail();
    Browser->hide();
    Memo->setPlainText(GetContent(parts, FPreview.body, FPreview.contentType, true).text);
    Memo->show();
  }
  FAttachments = FPreview.Attachments(usedParts);
  for (const PartInfo &p : FAttachments) {
    // Named attachments show their size in whole KB, rounded up with a minimum of 1: 1500 bytes
    // gives "(2 KB)" and 0 bytes "(1 KB)". Unnamed ones show only their content type.
    auto *item = new QListWidgetItem(
        p.fileName.isEmpty() ? p.contentType : p.fileName + QStringLiteral(" (") +
                                                   QString::number(std::max(1, int(std::ceil(p.size / 1024.0)))) +
                                                   QStringLiteral(" KB)"),
        ListAttachments);
    // Items follow FAttachments in order, which selectedAttachments depends on.
    item->setData(Qt::UserRole, p.id);
  }
  PanelAttachments->setVisible(!FAttachments.isEmpty());
}

void TFEmailCenter::refreshFolderNodes(const QList<int> &folders)
{
  for (int f : folders) FTreeModel->RefreshFolder(FHandler(), f);
}

void TFEmailCenter::applyResult(const MailResult &result)
{
  // Refused shows the message and Unchanged does nothing. Done and Gone refresh the changed
  // folders and clear the current row, which empties the preview through the row handler, then
  // reload the list without kept positions. Gone also refreshes the selected folder's node after
  // the reload.
  switch (result.change) {
  case MailChange::Refused:
    fv::showInfo(result.message);
    return;
  case MailChange::Unchanged:
    return;
  case MailChange::Done:
  case MailChange::Gone:
    refreshFolderNodes(result.changedFolders);
    GridEmails->selectionModel()->clearSelection();
    GridEmails->setCurrentIndex({});
    reloadList(false);
    if (result.change == MailChange::Gone) refreshFolderNodes({FSelectedFolderID});
    return;
  }
}

void TFEmailCenter::updateCommands()
{
  // Fetching is also blocked while a retrieval runs, but only on the toolbar action.
  needs(ActionFetch, bool(FServices.fetchEmails) && !FRetrievalRunning, QStringLiteral("Emails abrufen"));
  needs(bFetch, bool(FServices.fetchEmails));
  needs(ActionNew, bool(FServices.newEmail), QStringLiteral("Neue Email verfassen"));
  needs(bNew, bool(FServices.newEmail));
  needs(ActionShow, bool(FServices.showEmail), QStringLiteral("Anzeigen"));
  needs(ActionEditAsNew, bool(FServices.showEmail), QStringLiteral("Email als neu bearbeiten"));
  needs(ActionAccounts, bool(FServices.showOptionen), QStringLiteral("Email-Konten"));
  needs(bAccounts, bool(FServices.showOptionen));
  needs(bEmailCenter, bool(FServices.showEmailCenter));
  needs(bFilingAdd, bool(FServices.pickElement));
  // needs cleared the tool tip, so it is set again here.
  if (FServices.pickElement)
    bFilingAdd->setToolTip(QStringLiteral("Diese Email einem Kunden, Lieferanten, Projekt etc. zuordnen."));
  needs(bReconvert, bool(FServices.reconvert));
  needs(bRefreshServer, bool(FServices.refreshFromServer));
  needs(bAutoAssign, bool(FServices.autoAssign));
  needs(bAutoAssignFolder, bool(FServices.autoAssign));
}

bool TFEmailCenter::openUrl(const QUrl &url)
{
  // Only links that EmailBrowser calls openable and local files pass. The service decides when
  // set; otherwise the desktop handler does.
  if (!EmailBrowser::IsOpenableLink(url) && !url.isLocalFile()) return false;
  return FServices.openUrl ? FServices.openUrl(url) : QDesktopServices::openUrl(url);
}

bool TFEmailCenter::anyAccount() const
{
  // Counts every active account, not only the ones visible to the user.
  return FHandler()->CalcSQL_Int(0, QStringLiteral("SELECT COUNT(*) FROM [EmailAccount] WHERE [VersionHistoryActive]=1")) > 0;
}

// ---------------------------------------------------------------- commands

void TFEmailCenter::FetchEmails()
{
  // The flag keeps a second run from starting while one is under way; closeEvent checks it too.
  if (FRetrievalRunning || !FServices.fetchEmails) return;
  // With no account the options page is offered. The run goes on only if an account exists
  // afterwards.
  if (!anyAccount()) {
    fv::showInfo(kNoAccounts);
    if (FServices.showOptionen) FServices.showOptionen(kOptionenEmailPage);
    if (!anyAccount()) return;
  }
  FRetrievalRunning = true;
  updateCommands();
  try {
    FServices.fetchEmails(PanelMain);
  } catch (const std::exception &e) {
    fv::showError(fv::errorMessage(e));
  }
  // The flag is reset even after an exception, then the tree rebuilds to show new counters.
  FRetrievalRunning = false;
  rebuildTree(true);
}

void TFEmailCenter::ShowEmail(EmailOpenMode mode)
{
  if (!FServices.showEmail) return;
  const int id = SelectedEmailID();
  if (id <= 0) {
    fv::showInfo(mode == EmailOpenMode::EditAsNew ? kNoMailToEditAsNew : kNoMailToOpen);
    return;
  }
  // Only EditAsNew keeps its mode. Other requests open as the folder dictates: editable for
  // drafts, read-only otherwise.
  if (mode != EmailOpenMode::EditAsNew) mode = OpenModeForFolder(FHandler(), FSelectedFolderID);
  const bool saved = FServices.showEmail(PanelMain, id, mode);
  // A saved edit-as-new mail may land in any folder, so the whole tree is rebuilt.
  if (mode == EmailOpenMode::EditAsNew && saved) {
    rebuildTree(true);
    return;
  }
  // Otherwise the window may have changed the mail, so the folder caption, the row's short data
  // and its read flag are refreshed from the stored mail, and the preview reloads.
  FTreeModel->RefreshFolder(FHandler(), FSelectedFolderID);
  const int row = FListModel->RowOfEmail(id);
  if (row >= 0) {
    if (TEBEmail *mail = FListModel->ShortList().Item(row).GetEBEmail(FHandler())) {
      mail->Load();
      // The row's cached short data is rewritten in place from the freshly loaded mail.
      const_cast<TEmailShort &>(FListModel->ShortList().Item(row)).RefreshFromEBEmail(mail);
      FListModel->SetRead(row, mail->GetFlagRead());
    }
    showPreview(row);
  }
}

void TFEmailCenter::NewEmail()
{
  if (!FServices.newEmail) return;
  // Only a mail saved into a folder triggers the rebuild.
  if (FServices.newEmail(PanelMain)) rebuildTree(true);
}

void TFEmailCenter::EditAccounts()
{
  if (!FServices.showOptionen) return;
  FServices.showOptionen(kOptionenEmailPage);
  // Accounts may have been added or removed, so the folder selection is dropped.
  rebuildTree(false);
}

void TFEmailCenter::DeleteSelected(bool shift)
{
  try {
    // shift comes from Shift+Delete and passes through to DeleteEmail. The question callback
    // returns true only on Yes; Cancel is the default button.
    const MailResult r = DeleteEmail(FHandler(), FUser, SelectedEmailID(), FSelectedFolderID, shift,
                                     [](const QString &q) { return fv::ask(q, fv::mbYes | fv::mbCancel, fv::mbCancel) == fv::mbYes; });
    applyResult(r);
  } catch (const std::exception &e) {
    fv::showError(fv::errorMessage(e));
  }
}

void TFEmailCenter::DropEmail(int emailID, int fromFolderID, int targetFolderID)
{
  try {
    // Runs queued from the tree's drop callback, after the drag has ended.
    applyResult(MoveEmail(FHandler(), FUser, emailID, fromFolderID, targetFolderID));
  } catch (const std::exception &e) {
    fv::showError(fv::errorMessage(e));
  }
}

void TFEmailCenter::ShowMaintenance()
{
  // Only the evNormal mode shows the maintenance buttons.
  if (FViewMode == evNormal) PanelMaintenance->show();
}

void TFEmailCenter::ShowRawData()
{
  const int id = SelectedEmailID();
  if (id <= 0) {
    fv::showInfo(kNoMailSelected);
    return;
  }
  // The raw source replaces the rendered mail until the next preview or clearPreview.
  Browser->hide();
  Memo->setPlainText(EmailRaw(FHandler(), id));
  Memo->show();
}

void TFEmailCenter::Reconvert()
{
  const int id = SelectedEmailID();
  if (!FServices.reconvert) return;
  if (id <= 0) {
    fv::showInfo(kNoMailSelected);
    return;
  }
  try {
    // The preview reloads below even when the service throws, after the error is shown.
    FServices.reconvert(id);
  } catch (const std::exception &e) {
    fv::showError(fv::errorMessage(e));
  }
  showPreview(GridEmails->currentIndex().row());
}

void TFEmailCenter::RefreshFromServer()
{
  if (!FServices.refreshFromServer) return;
  const int id = SelectedEmailID();
  if (id <= 0) {
    fv::showInfo(kNoMailSelected);
    return;
  }
  // This service reports failure as returned text, not as an exception.
  const QString error = FServices.refreshFromServer(id);
  if (!error.isEmpty()) fv::showInfo(error);
  showPreview(GridEmails->currentIndex().row());
}

void TFEmailCenter::ResetEmails()
{
  // Without the right, no days are asked.
  if (!MayResetEmails(FHandler(), FUser)) {
    fv::showInfo(kNoDeleteRight);
    return;
  }
  std::optional<QString> typed;
  // askDays, when set, replaces the input dialog; returning no value means cancel.
  if (askDays) {
    typed = askDays();
  } else {
    bool ok = false;
    const QString text = QInputDialog::getText(PanelMain, kResetTitle, kResetPrompt, QLineEdit::Normal,
                                               QStringLiteral("0"), &ok);
    if (ok) typed = text;
  }
  if (!typed) return;
  bool number = false;
  // The input is trimmed, so " 3 " means 3 days, while "-1" or "abc" is refused.
  const int days = typed->trimmed().toInt(&number);
  if (!number || days < 0) {
    fv::showInfo(QStringLiteral("Bitte geben Sie eine Anzahl von Tagen ab 0 ein."));
    return;
  }
  // The whole part of the current serial is today, so 0 days means from today and 2 from two days
  // back.
  const int day = int(std::floor(fv::nowSerial())) - days;
  if (fv::ask(ResetQuestion(day), fv::mbYes | fv::mbCancel, fv::mbCancel) != fv::mbYes) return;
  try {
    ResetEmailsSince(FHandler(), day);
    // The fetched keys are cleared only when the reset did not throw. The tree rebuilds either
    // way.
    if (FServices.clearFetchedKeys) FServices.clearFetchedKeys();
  } catch (const std::exception &e) {
    fv::showError(fv::errorMessage(e));
  }
  rebuildTree(true);
}

void TFEmailCenter::CheckAutoAssignments(bool wholeFolder)
{
  if (!FServices.autoAssign) return;
  QList<int> mails;
  if (wholeFolder) {
    // The whole-folder form collects every mail ID of the selected folder; the other form only the
    // selected mail.
    if (FSelectedFolderID > 0) mails = FolderEmailIDs(FHandler(), FSelectedFolderID);
  } else if (SelectedEmailID() > 0) {
    mails << SelectedEmailID();
  }
  if (mails.isEmpty()) {
    fv::showInfo(kNoMailSelected);
    return;
  }
  try {
    // An exception stops the loop, so the mails after it stay unchecked.
    for (int id : mails) RecheckAutoAssignments(FHandler(), id, FServices.autoAssign);
  } catch (const std::exception &e) {
    fv::showError(fv::errorMessage(e));
  }
  showPreview(GridEmails->currentIndex().row());
}

void TFEmailCenter::AddFiling()
{
  if (!FServices.pickElement) return;
  if (FPreview.id <= 0) {
    fv::showInfo(kNoMailShown);
    return;
  }
  int type = -1, element = -1;
  // A picked element ID of zero or less counts as cancelled.
  if (!FServices.pickElement(PanelMain, &type, &element) || element <= 0) return;
  AddManualFiling(FHandler(), FPreview.id, type, element);
  showPreview(GridEmails->currentIndex().row());
}

void TFEmailCenter::DeleteFiling()
{
  if (FPreview.id <= 0) {
    fv::showInfo(kNoMailShown);
    return;
  }
  QListWidgetItem *item = ListZuordnung->currentItem();
  if (!item) {
    fv::showInfo(kNoFilingSelected);
    return;
  }
  if (fv::ask(DeleteFilingQuestion(item->text()), fv::mbYes | fv::mbCancel, fv::mbCancel) != fv::mbYes) return;
  // The item's UserRole holds the filing ID set in showPreview.
  fv::mail::DeleteFiling(FHandler(), item->data(Qt::UserRole).toInt());
  showPreview(GridEmails->currentIndex().row());
}

QList<PartInfo> TFEmailCenter::selectedAttachments() const
{
  QList<PartInfo> out;
  // Pairs list rows with FAttachments by index; a row beyond FAttachments is skipped.
  for (int i = 0; i < ListAttachments->count(); ++i)
    if (ListAttachments->item(i)->isSelected() && i < FAttachments.size()) out << FAttachments[i];
  return out;
}

QString TFEmailCenter::writeTemp(const PartInfo &part)
{
  // Each part gets its own folder, named by part ID under the temp location, so attachments with
  // the same file name do not overwrite each other.
  const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation))
                             .filePath(QStringLiteral("felvaro-anhaenge/") + QString::number(part.id));
  QDir().mkpath(folder);
  const QString path = QDir(folder).filePath(SafeAttachmentName(part.fileName));
  QFile f(path);
  // Returns an empty path when opening or writing fails.
  if (!f.open(QIODevice::WriteOnly) || f.write(PartContent(FHandler(), part.id)) < 0) return {};
  return path;
}

void TFEmailCenter::OpenAttachment()
{
  if (FAttachments.isEmpty()) {
    fv::showInfo(QStringLiteral("Es sind keine Anhänge vorhanden, die Sie öffnen können."));
    return;
  }
  const QList<PartInfo> parts = selectedAttachments();
  if (parts.isEmpty()) {
    fv::showInfo(QStringLiteral("Bitte wählen Sie zuerst den Anhang aus, den Sie öffnen möchten."));
    return;
  }
  // One question covers all selected attachments.
  if (fv::ask(kAttachmentVirusQuestion, fv::mbYes | fv::mbCancel, fv::mbCancel) != fv::mbYes) return;
  for (const PartInfo &p : parts) {
    const QString path = writeTemp(p);
    // A failure shows an error and goes on with the next attachment.
    if (path.isEmpty() || !openUrl(QUrl::fromLocalFile(path)))
      fv::showError(QStringLiteral("Der Anhang \"") + SafeAttachmentName(p.fileName) +
                    QStringLiteral("\" konnte nicht geöffnet werden."));
  }
}

void TFEmailCenter::SaveAttachment()
{
  const QList<PartInfo> parts = selectedAttachments();
  if (parts.isEmpty()) {
    fv::showInfo(QStringLiteral("Bitte wählen Sie zuerst den Anhang aus, den Sie speichern möchten."));
    return;
  }
  // Only the first selected attachment is saved.
  const PartInfo &p = parts.first();
  const QString name = SafeAttachmentName(p.fileName);
  // askSaveFile, when set, replaces the dialog. An empty path means cancel.
  const QString path = askSaveFile ? askSaveFile(name) : QFileDialog::getSaveFileName(PanelMain, QString(), name);
  if (path.isEmpty()) return;
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(PartContent(FHandler(), p.id)) < 0)
    fv::showError(QStringLiteral("Die Datei \"") + path + QStringLiteral("\" konnte nicht geschrieben werden."));
}

void TFEmailCenter::SaveAllAttachments()
{
  if (FAttachments.isEmpty()) {
    fv::showInfo(QStringLiteral("Es sind keine Anhänge vorhanden, die Sie speichern können."));
    return;
  }
  const QString folder = askFolder ? askFolder() : QFileDialog::getExistingDirectory(PanelMain, QStringLiteral("Speichern unter"));
  if (folder.isEmpty()) return;
  int always = fv::mbNone; // mbYesToAll or mbNoToAll once chosen
  for (const PartInfo &p : FAttachments) {
    const QString name = SafeAttachmentName(p.fileName);
    const QString path = QDir(folder).filePath(name);
    if (QFileInfo::exists(path)) {
      // Once Yes to all or No to all is chosen, later conflicts reuse it without asking.
      int answer = always;
      if (answer == fv::mbNone)
        answer = fv::ask(QStringLiteral("Die Datei \"") + name + QStringLiteral("\" existiert bereits im Ordner \"") +
                             QDir::toNativeSeparators(folder) + QStringLiteral("\".\r\nMöchten Sie sie ersetzen?"),
                         fv::mbYes | fv::mbNo | fv::mbCancel | fv::mbYesToAll | fv::mbNoToAll, fv::mbNo);
      // Cancel stops the loop, and files already written stay.
      if (answer == fv::mbCancel) return;
      if (answer == fv::mbYesToAll || answer == fv::mbNoToAll) always = answer;
      if (answer == fv::mbNo || answer == fv::mbNoToAll) continue;
    }
    QFile f(path);
    // The first write failure stops the remaining files.
    if (!f.open(QIODevice::WriteOnly) || f.write(PartContent(FHandler(), p.id)) < 0) {
      fv::showError(QStringLiteral("Die Datei \"") + path + QStringLiteral("\" konnte nicht geschrieben werden."));
      return;
    }
  }
}

void TFEmailCenter::closeEvent(QCloseEvent *event)
{
  // Closing is refused while FetchEmails is still inside the retrieval service.
  if (FRetrievalRunning) {
    event->ignore();
    return;
  }
  TOverviewForm::closeEvent(event);
}

bool TFEmailCenter::eventFilter(QObject *watched, QEvent *event)
{
  if (watched == GridEmails && event->type() == QEvent::KeyPress) {
    auto *key = static_cast<QKeyEvent *>(event);
    // Delete works only in normal mode, and Shift selects the shift variant. F8 reveals the
    // maintenance panel. Both keys are consumed; other events go to the base filter.
    if (key->key() == Qt::Key_Delete && FViewMode == evNormal) {
      DeleteSelected(key->modifiers() & Qt::ShiftModifier);
      return true;
    }
    if (key->key() == Qt::Key_F8) {
      ShowMaintenance();
      return true;
    }
  }
  return TOverviewForm::eventFilter(watched, event);
}
