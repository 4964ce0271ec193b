/*
 * Builds and runs the main window. The left side holds a navigation tree with tree search, mode
 * tabs and a reminder grid. The right side shows a start page, or the element panel with search
 * bar and result grid, or an embedded overview form. Features reach the window through the command
 * registry: its commands become actions named by id, its page services fill menus and
 * element-panel hooks, and its factory creates overview forms. FNoEvents is raised around changes
 * the code makes to models and widgets, so the signal handlers those changes fire return early.
 * The selection history records home, elements and overview forms, drives back and forward, and
 * owns the forms; one form's panel is embedded at a time and is handed back to its form before
 * another takes its place.
 */
#include "ui/main/MainWindow.h"
#include "core/Config.h"
#include "core/DateSerial.h"
#include "core/Exception.h"
#include "core/GermanFormat.h"
#include "core/Help.h"
#include "core/LanguageMaster.h"
#include "core/LogFile.h"
#include "core/ProductValues.h"
#include "db/DbAccess.h"
#include "db/OptionenEntry.h"
#include "entity/ClassRegistry.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBeanList.h"
#include "entity/dialogs/RechteEditDialog.h"
#include "model/EBFilter.h"
#include "platform/Notifier.h"
#include "ui/main/BeanValues.h"
#include "ui/main/CommandIds.h"
#include "ui/main/ElementPanelWidget.h"
#include "ui/main/FastSearch.h"
#include "ui/main/FilterEdit.h"
#include "ui/main/FilterList.h"
#include "ui/main/MainWindowLogic.h"
#include "ui/main/OverviewForm.h"
#include "ui/main/PanelEmailCache.h"
#include "ui/main/PanelPresentation.h"
#include "ui/main/ReminderServices.h"
#include "ui/main/Presentation.h"
#include "ui/main/SearchBar.h"
#include "ui/main/SearchResultModel.h"
#include "ui/main/StyleManager.h"
#include <QApplication>
#include <QCalendarWidget>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHostInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTableView>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Caption of the home entry in the history and of the home action.
const QString kHomeCaption = QStringLiteral("Startseite");
// Serves both as the history's capacity and as the number of numbered back actions,
// MenuBearbeitenBack0 to MenuBearbeitenBack9, that RefreshHistoryMenu shows or hides.
constexpr int kHistoryCapacity = 10;
// Setting ids read and written through the config. The tree-mode setting stores the tab index 0 or
// 1.
constexpr int kSettingTreeMode = 197;
constexpr int kSettingInfoCenterAtStart = 183;
// The update reminder's interval, and the day it was last offered as a day serial.
constexpr int kSettingUpdateInterval = 10170;
constexpr int kSettingUpdateLastDay = 10171;

// A letter per type image, drawn on a coloured tile.
QChar imageLetter(int imageIndex) {
  // Any index not listed gives a blank, so its tile shows only its colour.
  switch (imageIndex) {
  case 82: case 77: return u'K';
  case 81: case 85: return u'M';
  case 84: return u'L';
  case 80: return u'P';
  case 70: return u'O';
  case 78: return u'R';
  case 90: case 92: return u'A';
  case 66: return u'T';
  case 36: return u'D';
  case 67: return u'N';
  case 96: return u'€';
  default: return u' ';
  }
}

// Reads the whole file as UTF-8. A missing or unreadable file gives an empty string, which
// StartPageLink treats as not found.
QString fileText(const QString &fileName) {
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(f.readAll());
}

void setControlName(QObject *o, const char *name) { o->setObjectName(QString::fromLatin1(name)); }

} // namespace

// When no registry is passed in, the window creates and owns an empty one, so every later use of
// FRegistry can dereference it.
TFMain::TFMain(TdbAccess &dataModule, const fv::CommandRegistry *registry, QWidget *parent)
    : QMainWindow(parent), FDataModule(dataModule), FRegistry(registry) {
  setObjectName(QStringLiteral("FMain"));
  if (!FRegistry) {
    FOwnRegistry = std::make_unique<fv::CommandRegistry>();
    FRegistry = FOwnRegistry.get();
  }
  FormCreate();
  // The backup and update windows reach the options through this entry while the window lives.
  if (FRegistry->services().showOptionen)
    fv::setShowOptionen([this](int mode, bool allowSelect) { return ShowOptionen(mode, allowSelect); }, this);
}

// False when no options service is registered; otherwise the service's own result.
bool TFMain::ShowOptionen(int mode, bool allowSelect) {
  const auto &show = FRegistry->services().showOptionen;
  return show && show(*this, mode, allowSelect);
}

// Reloads the stored program caption, then sets the title, then tells an embedded overview form
// that the options changed.
void TFMain::optionsChanged() {
  FDataModule.UpdateProgramCaption();
  setWindowTitle(programCaption());
  if (FSelectedOverviewForm) FSelectedOverviewForm->RefreshOverview(ovOptionen);
}

// The element that the panel's commands act on; null when there is no panel.
TEntityBean *TFMain::shownElement() const {
  return FElementPanel ? FElementPanel->controller().CommandElement() : nullptr;
}

// Takes this window's options entry away first, and raises FNoEvents so that signals during
// teardown return early.
TFMain::~TFMain() {
  fv::clearShowOptionen(this);
  FNoEvents = true;
  if (TimerSystemCheck) TimerSystemCheck->stop();
  // The embedded form's panel goes home before the history frees the form.
  removeOverviewForm();
  // Freeing the history frees the overview forms it owns; removeOverviewForm has already given the
  // embedded panel back to its form.
  FSelectionHistory.reset();
}

// ------------------------------------------------------------------ creation

void TFMain::FormCreate() {
  // FFirstActivate lets event() queue FormActivate once, after the first show.
  FFirstActivate = true;
  FNoEvents = false;
  FServerAccessTime = 0;
  TConfig &config = *FDataModule.Config();

  // The order matters. The type infos need the type settings; the presentation, the builders and
  // the filters need the type infos; and createLayout below uses the models, the search presenter
  // and the reminder services.
  FTypSettings = std::make_unique<fv::ConfigParamTypSettings>(FDataModule.Params());
  FTypInfos = std::make_unique<TElementTypInfos>(FTypSettings.get());
  FPresentation = std::make_unique<TPresentation>(config, FDataModule);
  // A failure to load the initial data is logged, and the window still comes up.
  try {
    FPresentation->InitDefaultMerkmaleAndDetails(*FTypInfos, config.Path.InitData, fv::Product().Module.ID.toLower());
  } catch (const std::exception &e) {
    LogFile()->Log(this, QStringLiteral("FormCreate"), QStringLiteral("Anfangsdaten"), &e, TLogLevelType::llError);
  }
  FSelectionHistory = std::make_unique<TSelectionHistory>(kHistoryCapacity);
  // The builders fetch the main database handler on each call instead of keeping one.
  auto handler = [this] { return FDataModule.GetByIndex(dbMain); };
  FTreeBuilder = std::make_unique<fv::NavigationTreeBuilder>(*FTypInfos, handler);
  FSearchBuilder = std::make_unique<fv::NavigationTreeBuilder>(*FTypInfos, handler);
  FFastSearch = std::make_unique<TFastSearch>(FDataModule.GetByIndex(dbMain));
  FFilters = std::make_unique<fv::FilterList>(FDataModule.GetByIndex(dbMain), *FTypInfos);
  FSearchPresenter = new TFastSearchPresenter(*FTypInfos, this);
  FSearchBar = std::make_unique<fv::SearchBarLogic>(*FFastSearch, *FSearchPresenter, FFilters.get());
  // The reminder services get icons, the window as dialog parent, and the panel's selected element
  // through callbacks, so they read the current state each time.
  FReminders = std::make_unique<fv::ReminderServices>(
      FDataModule, *FTypInfos, *this, [this](int imageIndex) { return imageIcon(imageIndex); },
      [this] { return static_cast<QWidget *>(this); },
      [this] { return FElementPanel ? FElementPanel->controller().SelectedElement() : nullptr; });
  FTreeModel = new fv::NavigationTreeModel(*FTreeBuilder, this);
  FTreeSearchModel = new fv::NavigationTreeModel(*FSearchBuilder, this);
  FTreeModel->SetIconProvider([this](int i) { return imageIcon(i); });
  FTreeSearchModel->SetIconProvider([this](int i) { return imageIcon(i); });

  // Actions come first because the layout, menus and toolbar fetch them by object name. The
  // connect after these calls needs FElementPanel, which createLayout creates.
  createActions();
  createLayout();
  createMenus();
  createStatusBar();
  connect(&FElementPanel->controller(), &fv::ElementPanelController::StateChanged, this, &TFMain::panelStateChanged);

  // Both right-side panels start hidden; FormShow decides what appears.
  PanelMain->hide();
  PanelOverview->hide();
  // Puts the grey placeholder into both empty search fields.
  setPlaceholder(eSearchTree, false);
  setPlaceholder(eSearchTable, false);
  // Any stored value other than 1 means tab 0. FNoEvents keeps the tab change from calling
  // SetTreeMode, which would write the setting back and rebuild the tree.
  const int mode = config.getValueI(kSettingTreeMode) == 1 ? 1 : 0;
  FNoEvents = true;
  PageControlTreeMode->setCurrentIndex(mode);
  FNoEvents = false;
  FTreeBuilder->SetMode(mode == 1 ? fv::ntmCategories : fv::ntmAll);

  // Checks every 10 seconds once FormShow starts the timer.
  TimerSystemCheck = new QTimer(this);
  setControlName(TimerSystemCheck, "TimerSystemCheck");
  TimerSystemCheck->setInterval(10000);
  connect(TimerSystemCheck, &QTimer::timeout, this, &TFMain::SystemCheck);
  resize(1100, 720);
}

// The action is a child of the window and carries the given object name, so Action() can find it
// later.
QAction *TFMain::addAction(const QString &name, const QString &caption, const std::function<void()> &onTrigger) {
  auto *a = new QAction(caption, this);
  a->setObjectName(name);
  connect(a, &QAction::triggered, this, [onTrigger] { onTrigger(); });
  return a;
}

// Searches only direct children, and gives null for an unknown name; the callers that dereference
// the result depend on that name having been created.
QAction *TFMain::Action(const QString &name) const { return findChild<QAction *>(name, Qt::FindDirectChildrenOnly); }

void TFMain::createActions() {
  addAction(QStringLiteral("MenuProgrammBeenden"), QStringLiteral("Beenden"), [this] { close(); });

  // A checkable action: its checked state follows whether the result grid is open, because
  // SetSearchResultsOpen sets it.
  QAction *suche = addAction(QStringLiteral("MenuBearbeitenSuche"), QStringLiteral("Suche..."), [this] {
    SetSearchResultsOpen(Action(QStringLiteral("MenuBearbeitenSuche"))->isChecked());
  });
  suche->setCheckable(true);
  suche->setIcon(style()->standardIcon(QStyle::SP_FileDialogContentsView));

  QAction *neu = addAction(QStringLiteral("MenuBearbeitenNeu"), QStringLiteral("Neu"), [this] {
    newElement(FSelectedTypIndex, false);
  });
  neu->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
  auto shown = [this] {
    return FElementPanel ? FElementPanel->controller().SelectedElement() : nullptr;
  };
  // Builds handlers that pass the panel's selected element and its class to ShowElement with a
  // fixed mode, so start edit, save and cancel all go through the panel controller.
  auto editCommand = [this, shown](TEditMode mode) {
    return [this, shown, mode] {
      TEntityBean *e = shown();
      ShowElement(e, e ? &e->EntityBeanClass() : nullptr, -1, mode, false);
    };
  };
  QAction *edit =
      addAction(QStringLiteral("MenuBearbeitenEditStart"), QStringLiteral("Bearbeiten"), editCommand(emStartEdit));
  edit->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  edit->setShortcut(QKeySequence(Qt::Key_F2));
  // A separate edit action for the navigation pop-up, enabled by updateCommandStates together with
  // the menu one.
  addAction(QStringLiteral("MenuNavEdit"), QStringLiteral("Bearbeiten"), editCommand(emStartEdit));
  QAction *save =
      addAction(QStringLiteral("MenuBearbeitenEditSave"), QStringLiteral("Speichern"), editCommand(emStopAndSave));
  save->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
  save->setShortcut(QKeySequence::Save);
  QAction *cancel =
      addAction(QStringLiteral("MenuBearbeitenEditCancel"), QStringLiteral("Abbrechen"), editCommand(emStopAndCancel));
  cancel->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
  cancel->setShortcut(QKeySequence(Qt::Key_Escape));
  addAction(QStringLiteral("MenuBearbeitenEditLoeschen"), QStringLiteral("Löschen"), [this] {
    if (FElementPanel) FElementPanel->controller().DeleteSelectedElement();
  })->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
  QAction *refresh =
      addAction(QStringLiteral("MenuBearbeitenAktualisieren"), QStringLiteral("Aktualisieren"), [this] { Refresh(); });
  refresh->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  refresh->setShortcut(QKeySequence(Qt::Key_F5));
  addAction(QStringLiteral("MenuBearbeitenHome"), kHomeCaption, [this] { ShowStartPage(); })
      ->setIcon(style()->standardIcon(QStyle::SP_DirHomeIcon));
  addAction(QStringLiteral("MenuBearbeitenBack"), QStringLiteral("Zurück"), [this] { NavigateBack(-1); })
      ->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
  addAction(QStringLiteral("MenuBearbeitenForward"), QStringLiteral("Vorwärts"), [this] { NavigateForward(); })
      ->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
  // Ten hidden, checkable actions serve as the history entries in the back button's pop-up.
  // RefreshHistoryMenu gives them captions, shows the ones in use and checks the current one.
  for (int i = 0; i < kHistoryCapacity; ++i) {
    QAction *a = addAction(QStringLiteral("MenuBearbeitenBack") + QString::number(i), QString(), [this, i] {
      NavigateBack(i);
    });
    a->setCheckable(true);
    a->setVisible(false);
  }

  addAction(QStringLiteral("MenuExtrasSuchindex"), QStringLiteral("Suchindex neu aufbauen"),
            [this] { RebuildSearchIndex(); });
  addAction(QStringLiteral("MenuEinstellungenRechte"), QStringLiteral("Login und Nutzerrechte"),
            [this] { ShowRechteEdit(); });

  addAction(QStringLiteral("MenuHilfeHilfe"), QStringLiteral("Hilfe"), [] { ShowHelpContext(0); });
  addAction(QStringLiteral("MenuHilfeKurzEinfuehrung"), QStringLiteral("Kurzeinführung"),
            [] { ShowHelpKeyword(QStringLiteral("schnelleinstieg")); });
  addAction(QStringLiteral("MenuHilfeUeber"), QStringLiteral("Über..."), [this] {
    fv::showInfo(programCaption() + QStringLiteral("\r\nVersion ") + FDataModule.Core().CurrentVersion,
                 QStringLiteral("Über..."));
  });
  // The numbers 0 to 4 pick an address from openHelpPage's table.
  addAction(QStringLiteral("MenuHilfeWeb"), QStringLiteral("Web"), [this] { openHelpPage(0); });
  addAction(QStringLiteral("MenuHilfeFAQ"), QStringLiteral("FAQ (Fragen+Antworten)"), [this] { openHelpPage(1); });
  addAction(QStringLiteral("MenuHilfeBestellung"), QStringLiteral("Bestellung"), [this] { openHelpPage(2); });
  addAction(QStringLiteral("MenuHilfeFragebogen"), QStringLiteral("Fragebogen/Feedback"), [this] { openHelpPage(3); });
  addAction(QStringLiteral("MenuHilfeDemovideo"), QStringLiteral("Demovideo"), [this] { openHelpPage(4); });

  // The navigation pop-up's own items.
  addAction(QStringLiteral("MenuNavNeu"), QStringLiteral("Neu"), [this] { newElement(FSelectedTypIndex, false); });
  addAction(QStringLiteral("MenuNavNeuUntergeordnet"), QStringLiteral("Neu (untergeordnet)"),
            [this] { newElement(FSelectedTypIndex, true); });
  // The link entry exists in the pop-up but is hidden and does nothing.
  addAction(QStringLiteral("MenuNavVerknuepfen"), QStringLiteral("Verknüpfen"), [] {})->setVisible(false);
  addContributedActions();
}

// Each registry command becomes a window action, unless the window already has an action with that
// id. An exception from a command is logged and shown, so it does not leave the Qt signal.
void TFMain::addContributedActions() {
  for (const fv::Command &c : FRegistry->commands()) {
    if (Action(c.id)) continue;  // an id the window has itself
    QAction *a = addAction(c.id, c.caption, [this, run = c.run] {
      if (!run) return;
      try {
        run(*this);
      } catch (const std::exception &e) {
        LogFile()->Log(this, QStringLiteral("Befehl"), QStringLiteral("Fehler"), &e, TLogLevelType::llError);
        fv::showError(fv::errorMessage(e));
      }
    });
    // Shortcuts are parsed as portable text, as in "Ctrl+K".
    if (!c.shortcut.isEmpty()) a->setShortcut(QKeySequence(c.shortcut, QKeySequence::PortableText));
    if (!c.toolTip.isEmpty()) a->setToolTip(c.toolTip);
  }
}

// Builds the splitter with the tree side on the left and the right side next to it. The left
// column stacks the search row, the search results, the tree with its mode tabs, the reminder grid
// and a hidden calendar.
void TFMain::createLayout() {
  SplitterTree = new QSplitter(Qt::Horizontal, this);
  setControlName(SplitterTree, "SplitterTree");
  setCentralWidget(SplitterTree);

  PanelTree = new QWidget(SplitterTree);
  setControlName(PanelTree, "PanelTree");
  auto *treeLayout = new QVBoxLayout(PanelTree);
  treeLayout->setContentsMargins(2, 2, 2, 2);
  treeLayout->setSpacing(2);

  auto *panelSuche = new QWidget(PanelTree);
  setControlName(panelSuche, "PanelTreeSuche");
  auto *sucheLayout = new QHBoxLayout(panelSuche);
  sucheLayout->setContentsMargins(0, 0, 0, 0);
  sucheLayout->setSpacing(2);
  eSearchTree = new QLineEdit(panelSuche);
  setControlName(eSearchTree, "eSearchTree");
  // The event filter swaps the placeholder text when focus changes.
  eSearchTree->installEventFilter(this);
  connect(eSearchTree, &QLineEdit::returnPressed, this, &TFMain::StartTreeSearch);
  auto *start = new QToolButton(panelSuche);
  setControlName(start, "bSearchTreeStart");
  start->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  start->setToolTip(QStringLiteral("Suche starten"));
  connect(start, &QToolButton::clicked, this, &TFMain::StartTreeSearch);
  auto *stop = new QToolButton(panelSuche);
  setControlName(stop, "bSearchTreeStop");
  stop->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
  stop->setToolTip(QStringLiteral("Suchergebnisse schließen"));
  connect(stop, &QToolButton::clicked, this, &TFMain::StopTreeSearch);
  sucheLayout->addWidget(eSearchTree, 1);
  sucheLayout->addWidget(start);
  sucheLayout->addWidget(stop);
  treeLayout->addWidget(panelSuche);

  auto *splitterSearch = new QSplitter(Qt::Vertical, PanelTree);
  setControlName(splitterSearch, "SplitterSearch");
  TreeSearch = new QTreeView(splitterSearch);
  setControlName(TreeSearch, "TreeSearch");
  TreeSearch->setHeaderHidden(true);
  TreeSearch->setModel(FTreeSearchModel);
  // The results tree stays hidden until StartTreeSearch fills it.
  TreeSearch->hide();
  // Both trees send their current-row changes to treeCurrentChanged, which reads the node from
  // whichever model owns the index.
  connect(TreeSearch->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex &current) { treeCurrentChanged(current); });

  auto *splitterErinnerung = new QSplitter(Qt::Vertical, splitterSearch);
  setControlName(splitterErinnerung, "SplitterErinnerung");
  auto *treeArea = new QWidget(splitterErinnerung);
  auto *treeAreaLayout = new QVBoxLayout(treeArea);
  treeAreaLayout->setContentsMargins(0, 0, 0, 0);
  treeAreaLayout->setSpacing(0);
  PageControlTreeMode = new QTabBar(treeArea);
  setControlName(PageControlTreeMode, "PageControlTreeMode");
  PageControlTreeMode->addTab(QStringLiteral("Alle"));
  PageControlTreeMode->addTab(QStringLiteral("nach Kategorien"));
  PageControlTreeMode->setExpanding(false);
  // Returns early while FNoEvents is set, so tab changes made by the code do not rewrite the
  // setting.
  connect(PageControlTreeMode, &QTabBar::currentChanged, this, [this](int index) {
    if (!FNoEvents) SetTreeMode(index);
  });
  Tree = new QTreeView(treeArea);
  setControlName(Tree, "Tree");
  Tree->setHeaderHidden(true);
  Tree->setModel(FTreeModel);
  Tree->setUniformRowHeights(true);
  // The custom context menu opens PopupMenuNav at the click; the tree's event filter turns Delete
  // into the delete action.
  Tree->setContextMenuPolicy(Qt::CustomContextMenu);
  Tree->installEventFilter(this);
  connect(Tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex &current) { treeCurrentChanged(current); });
  // A click on the row already current shows its element again: anew when
  // another workstation stored it (a new row is shown by currentChanged).
  Tree->viewport()->installEventFilter(this);
  // eventFilter records FTreeCurrentBeforePress on the viewport's mouse press, before the click
  // moves the current row, so a click that changed rows never matches here.
  connect(Tree, &QTreeView::clicked, this, [this](const QModelIndex &index) {
    const fv::NavNode *n = FTreeModel->node(index);
    TEntityBean *shown = FElementPanel->controller().SelectedElement();
    if (!FNoEvents && index == FTreeCurrentBeforePress && n && shown && n->Kind == fv::NavNodeKind::Element &&
        n->ID == shown->GetID())
      FElementPanel->controller().RefreshIfStale();
  });
  connect(Tree, &QTreeView::customContextMenuRequested, this, [this](const QPoint &pos) {
    if (PopupMenuNav) PopupMenuNav->popup(Tree->viewport()->mapToGlobal(pos));
  });
  treeAreaLayout->addWidget(PageControlTreeMode);
  treeAreaLayout->addWidget(Tree, 1);

  // The reminders below the tree are filled by the info centre's grid.
  PanelErinnerung = new QWidget(splitterErinnerung);
  setControlName(PanelErinnerung, "PanelErinnerung");
  auto *erinnerungLayout = new QVBoxLayout(PanelErinnerung);
  erinnerungLayout->setContentsMargins(0, 4, 0, 0);
  erinnerungLayout->addWidget(new QLabel(QStringLiteral("Termine und Erinnerungen:"), PanelErinnerung));
  // A main-kind grid. Opening an element goes to the reminder services, and a changed date reloads
  // the grid only when changeDate reports success.
  GridErinnerung = new fv::ReminderGridView(fv::ReminderGridKind::Main, PanelErinnerung);
  setControlName(GridErinnerung, "GridErinnerung");
  GridErinnerung->header()->hide();
  connect(GridErinnerung, &fv::ReminderGridView::openElement, this,
          [this](int id, const QString &cls) { FReminders->open(id, cls); });
  connect(GridErinnerung, &fv::ReminderGridView::changeDate, this,
          [this](int id, const QString &cls, const QString &datumText) {
            if (FReminders->changeDate(id, cls, datumText)) RefreshReminderGrid();
          });
  erinnerungLayout->addWidget(GridErinnerung, 1);
  auto *infoCenter = new QPushButton(QStringLiteral("Info-Center"), PanelErinnerung);
  setControlName(infoCenter, "bInfoCenter");
  infoCenter->setToolTip(QStringLiteral("Info-Center anzeigen mit aktuellen Termine, Aufgaben und Erinnerungen"));
  // Offered when the info centre contributed its command.
  infoCenter->setVisible(FRegistry->find(QString::fromLatin1(fv::cmd::InfoCenter)) != nullptr);
  connect(infoCenter, &QPushButton::clicked, this, [this] {
    // Triggers the window action instead of the command itself, so the error handling set up in
    // addContributedActions applies.
    if (QAction *a = Action(QString::fromLatin1(fv::cmd::InfoCenter))) a->trigger();
  });
  erinnerungLayout->addWidget(infoCenter);
  // The tree gets four parts of the height for each part of the reminder panel.
  splitterErinnerung->setStretchFactor(0, 4);
  splitterErinnerung->setStretchFactor(1, 1);
  treeLayout->addWidget(splitterSearch, 1);

  // A hidden calendar. A click on the date or week panel of the status bar toggles it, and it
  // hides again when the mouse leaves it.
  cxDateNavigator1 = new QCalendarWidget(PanelTree);
  setControlName(cxDateNavigator1, "cxDateNavigator1");
  cxDateNavigator1->setGridVisible(false);
  cxDateNavigator1->setFirstDayOfWeek(Qt::Monday);
  cxDateNavigator1->hide();
  cxDateNavigator1->installEventFilter(this);
  treeLayout->addWidget(cxDateNavigator1);

  auto *right = new QWidget(SplitterTree);
  auto *rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(2, 2, 2, 2);
  createSearchBar(right, rightLayout);
  WebBrowser1 = new QTextBrowser(right);
  setControlName(WebBrowser1, "WebBrowser1");
  // The browser follows no links itself; StartPageLink handles every click.
  WebBrowser1->setOpenLinks(false);
  WebBrowser1->setOpenExternalLinks(false);
  connect(WebBrowser1, &QTextBrowser::anchorClicked, this, &TFMain::StartPageLink);
  rightLayout->addWidget(WebBrowser1, 1);

  PanelMain = new QWidget(right);
  setControlName(PanelMain, "PanelMain");
  auto *mainLayout = new QVBoxLayout(PanelMain);
  mainLayout->setContentsMargins(0, 0, 0, 0);
  fv::ElementPanelServices services;
  // The element panel reaches the database, configuration, presentation, history and search index
  // only through these callbacks.
  services.handler = [this] { return FDataModule.GetByIndex(dbMain); };
  services.rights = FDataModule.CurrentUserRights();
  services.typInfos = FTypInfos.get();
  services.choiceList = [this](int listId) {
    QStringList items;
    FDataModule.getConfigList(listId, items, true);
    return items;
  };
  // Automatic numbering is on when the setting at 10040 plus the type id is set, or the setting
  // for the shared range is set.
  services.automaticStammnummer = [this](int typId) {
    TConfig &c = *FDataModule.Config();
    return c.getValueB(10040 + typId) || c.getValueB(10040 + TPresentation::kSharedRange);
  };
  services.newStammnummer = [this](int typId, bool ignoreActivated) {
    return FPresentation->GetNewStammnummer(typId, ignoreActivated);
  };
  services.employeeName = [this](int employeeId) {
    const auto e = FDataModule.Employees().load(employeeId);
    return e ? e->Name : QString();
  };
  services.recalcCaption = [this](TEntityBean *e) {
    if (!e) return;
    fv::BeanValues values(*e);
    FPresentation->RecalcEBCaption(values);
  };
  // The history menu is refreshed only when AddEB returns true.
  services.addToHistory = [this](TEntityBean *e) {
    if (FSelectionHistory->AddEB(e->GetID(), e->ClassName(), e->GetCaption())) RefreshHistoryMenu();
  };
  // A new element changes the tree, and a tree refresh also reloads the reminder grid; a changed
  // element reloads only the reminders.
  services.afterSave = [this](bool isNew) {
    if (isNew)
      RefreshNavigationTree();
    else
      RefreshReminderGrid();
  };
  services.afterDelete = [this] { RefreshNavigationTree(); };
  // Saved and deleted elements keep the fast-search index in step; FastSearch() binds it to the
  // current connection each time.
  services.indexElement = [this](TEntityBean *bean) { FastSearch().Add(bean, TFastSearch::DefaultAssociations()); };
  services.removeFromIndex = [this](TEntityBean *bean) { FastSearch().Remove(bean); };
  fv::useEmailAddressCache(services);
  services.editChoiceList = fv::choiceListEditing(*FPresentation, FDataModule.Params(), this);
  // Optional page services are wrapped only when they are registered, so otherwise the panel sees
  // an unset function.
  const fv::PageServices &pages = FRegistry->services();
  if (pages.showHistory)
    services.showHistory = [this, f = pages.showHistory](TEntityBean *e) { return f(*this, e); };
  if (pages.stammnummerOptions)
    services.openStammnummerOptions = [this, f = pages.stammnummerOptions] { f(*this); };
  if (pages.newEmail)
    services.newEmail = [this, f = pages.newEmail](TEntityBean *e, const QString &address) { f(*this, e, address); };
  services.openUrl = [this](const QUrl &url) { openExternal(url); };
  // The e-mail check of contacts warns about a domain the name service does not know.
  services.domainResolves = [](const QString &domain) {
    // Blocks on a name lookup; any lookup error counts as not resolving.
    return QHostInfo::fromName(domain).error() == QHostInfo::NoError;
  };
  services.editRights = [this](TEntityBean *employee) {
    fv::ElementPanelWidget::openEmployeeRights(rechteContext(), employee->GetID(), this);
  };
  SplitterSuche = new QSplitter(Qt::Vertical, PanelMain);
  setControlName(SplitterSuche, "SplitterSuche");
  auto *groupBoxElement = new QWidget(SplitterSuche);
  setControlName(groupBoxElement, "GroupBoxElement");
  auto *elementLayout = new QVBoxLayout(groupBoxElement);
  elementLayout->setContentsMargins(0, 0, 0, 0);
  FElementPanel = new fv::ElementPanelWidget(std::move(services), groupBoxElement);
  if (pages.pickPartner)
    FElementPanel->setPicker([this, f = pages.pickPartner](const TEntityBeanClass &cls, int current) {
      return f(*this, cls, current);
    });
  if (pages.editCategories)
    FElementPanel->setCategoryEditor(
        [this, f = pages.editCategories](const TElementTypInfo &type) { return f(*this, type); });
  // The tabs contributed by features are built with the panel itself.
  if (pages.elementTabs) FElementPanel->controller().SetTabs(pages.elementTabs(*this, *FElementPanel));
  elementLayout->addWidget(FElementPanel, 1);
  createResultGrid(SplitterSuche);
  // The element area gets three parts of the height, the result grid one.
  SplitterSuche->setStretchFactor(0, 3);
  SplitterSuche->setStretchFactor(1, 1);
  mainLayout->addWidget(SplitterSuche, 1);
  rightLayout->addWidget(PanelMain, 1);

  PanelOverview = new QWidget(right);
  setControlName(PanelOverview, "PanelOverview");
  auto *overviewLayout = new QVBoxLayout(PanelOverview);
  overviewLayout->setContentsMargins(0, 0, 0, 0);
  overviewLayout->setSpacing(0);
  PanelOverviewCaption = new QWidget(PanelOverview);
  setControlName(PanelOverviewCaption, "PanelOverviewCaption");
  auto *captionLayout = new QHBoxLayout(PanelOverviewCaption);
  captionLayout->setContentsMargins(6, 4, 6, 4);
  lPanelOverviewCaption = new QLabel(PanelOverviewCaption);
  setControlName(lPanelOverviewCaption, "lPanelOverviewCaption");
  // Plain text, so a caption with markup characters is shown as written.
  lPanelOverviewCaption->setTextFormat(Qt::PlainText);
  QFont captionFont = lPanelOverviewCaption->font();
  captionFont.setBold(true);
  lPanelOverviewCaption->setFont(captionFont);
  captionLayout->addWidget(lPanelOverviewCaption, 1);
  PanelOverviewCaption->hide();
  overviewLayout->addWidget(PanelOverviewCaption);
  rightLayout->addWidget(PanelOverview, 1);

  // Only the right side grows when the window is resized.
  SplitterTree->setStretchFactor(0, 0);
  SplitterTree->setStretchFactor(1, 1);
  SplitterTree->setSizes({240, 860});
}

void TFMain::createMenus() {
  QMenuBar *bar = menuBar();
  bar->setObjectName(QStringLiteral("Hauptmenü"));
  // Looks up an action made in createActions; the name lists below rely on every one of those
  // names existing.
  auto act = [this](const char *name) { return Action(QString::fromLatin1(name)); };
  // The commands the features contributed to a menu place.
  auto contributed = [this](QMenu *menu, fv::MenuPlace place) {
    // Appends the registry's commands for one place, after a separator when the menu already has
    // items.
    const QList<const fv::Command *> commands = FRegistry->commandsIn(place);
    if (!commands.isEmpty() && !menu->actions().isEmpty()) menu->addSeparator();
    for (const fv::Command *c : commands) menu->addAction(Action(c->id));
  };

  QMenu *programm = bar->addMenu(QStringLiteral("Programm"));
  contributed(programm, fv::MenuPlace::Programm);
  if (!programm->actions().isEmpty()) programm->addSeparator();
  programm->addAction(act("MenuProgrammBeenden"));

  QMenu *bearbeiten = bar->addMenu(QStringLiteral("Bearbeiten"));
  MenuNeu = new QMenu(QStringLiteral("Neu"), this);
  MenuNeu->setObjectName(QStringLiteral("MenuNeu"));
  // The new action carries the per-type sub-menu that buildTypeMenus fills.
  act("MenuBearbeitenNeu")->setMenu(MenuNeu);
  bearbeiten->addAction(act("MenuBearbeitenNeu"));
  for (const char *n : {"MenuBearbeitenEditStart", "MenuBearbeitenEditSave", "MenuBearbeitenEditCancel",
                        "MenuBearbeitenEditLoeschen"})
    bearbeiten->addAction(act(n));
  bearbeiten->addSeparator();
  for (const char *n : {"MenuBearbeitenAktualisieren", "MenuBearbeitenSuche", "MenuBearbeitenHome"})
    bearbeiten->addAction(act(n));
  bearbeiten->addSeparator();
  bearbeiten->addAction(act("MenuBearbeitenBack"));
  bearbeiten->addAction(act("MenuBearbeitenForward"));
  contributed(bearbeiten, fv::MenuPlace::Bearbeiten);

  // The reports bring their menu (management and the recently used ones) themselves.
  MenuBerichte = bar->addMenu(QStringLiteral("Berichte"));
  MenuBerichte->setObjectName(QStringLiteral("MenuBerichte"));
  contributed(MenuBerichte, fv::MenuPlace::Berichte);
  // Rebuilt each time the menu opens, so the report entries follow the current state.
  connect(MenuBerichte, &QMenu::aboutToShow, this, &TFMain::RefreshReportsMenu);
  RefreshReportsMenu();

  QMenu *extras = bar->addMenu(QStringLiteral("Extras"));
  extras->setObjectName(QStringLiteral("MenuExtras"));
  contributed(extras, fv::MenuPlace::Extras);
  if (!extras->actions().isEmpty()) extras->addSeparator();
  extras->addAction(act("MenuExtrasSuchindex"));

  QMenu *einstellungen = bar->addMenu(QStringLiteral("Einstellungen"));
  einstellungen->setObjectName(QStringLiteral("MenuEinstellungen"));
  MenuEinstellungenMerkmale = einstellungen->addMenu(QStringLiteral("Kategorien und Merkmale"));
  MenuEinstellungenMerkmale->setObjectName(QStringLiteral("MenuEinstellungenMerkmale"));
  MenuEinstellungenDetails = einstellungen->addMenu(QStringLiteral("Zusatzdaten"));
  MenuEinstellungenDetails->setObjectName(QStringLiteral("MenuEinstellungenDetails"));
  MenuEinstellungenVerknuepfungen = einstellungen->addMenu(QStringLiteral("Verknüpfungen"));
  MenuEinstellungenVerknuepfungen->setObjectName(QStringLiteral("MenuEinstellungenVerknuepfungen"));
  // The editors of categories and extra data bring these sub-menus.
  MenuEinstellungenMerkmale->menuAction()->setVisible(bool(FRegistry->services().editCategories));
  MenuEinstellungenDetails->menuAction()->setVisible(bool(FRegistry->services().editDetails));
  // References use the same extra-data editor, so they appear under the same condition.
  MenuEinstellungenVerknuepfungen->menuAction()->setVisible(bool(FRegistry->services().editDetails));
  einstellungen->addSeparator();
  einstellungen->addAction(act("MenuEinstellungenRechte"));
  contributed(einstellungen, fv::MenuPlace::Einstellungen);

  QMenu *hilfe = bar->addMenu(QStringLiteral("Hilfe"));
  for (const char *n : {"MenuHilfeHilfe", "MenuHilfeKurzEinfuehrung"}) hilfe->addAction(act(n));
  hilfe->addSeparator();
  for (const char *n : {"MenuHilfeWeb", "MenuHilfeFAQ", "MenuHilfeBestellung", "MenuHilfeFragebogen",
                        "MenuHilfeDemovideo"})
    hilfe->addAction(act(n));
  contributed(hilfe, fv::MenuPlace::Hilfe);
  hilfe->addSeparator();
  hilfe->addAction(act("MenuHilfeUeber"));
  // A menu nobody filled does not appear.
  for (QMenu *m : {MenuBerichte, extras, einstellungen}) m->menuAction()->setVisible(!m->actions().isEmpty());

  QToolBar *toolbar = addToolBar(QStringLiteral("Toolbar"));
  FToolBar = toolbar;
  toolbar->setObjectName(QStringLiteral("Toolbar"));
  toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  toolbar->setMovable(false);
  toolbar->addAction(act("MenuBearbeitenNeu"));
  // MenuButtonPopup lets the button run the action while its arrow opens the per-type menu.
  if (auto *b = qobject_cast<QToolButton *>(toolbar->widgetForAction(act("MenuBearbeitenNeu"))))
    b->setPopupMode(QToolButton::MenuButtonPopup);
  for (const char *n : {"MenuBearbeitenEditStart", "MenuBearbeitenEditSave", "MenuBearbeitenEditCancel",
                        "MenuBearbeitenEditLoeschen"})
    toolbar->addAction(act(n));
  toolbar->addSeparator();
  for (const char *n : {"MenuBearbeitenAktualisieren", "MenuBearbeitenSuche", "MenuBearbeitenHome"})
    toolbar->addAction(act(n));
  bool separated = false;
  // Toolbar commands follow the fixed order of cmd::kAll, not the order of registration, with one
  // separator before the first.
  for (const char *id : fv::cmd::kAll) {
    const fv::Command *c = FRegistry->find(QString::fromLatin1(id));
    if (!c || !c->toolBar) continue;
    if (!separated) toolbar->addSeparator();
    separated = true;
    toolbar->addAction(Action(c->id));
  }
  toolbar->addSeparator();
  MenuPopUpBack = new QMenu(this);
  MenuPopUpBack->setObjectName(QStringLiteral("MenuPopUpBack"));
  // Added from the highest number down, so back action 9 is at the top of the pop-up.
  for (int i = kHistoryCapacity - 1; i >= 0; --i)
    MenuPopUpBack->addAction(Action(QStringLiteral("MenuBearbeitenBack") + QString::number(i)));
  toolbar->addAction(act("MenuBearbeitenBack"));
  if (auto *b = qobject_cast<QToolButton *>(toolbar->widgetForAction(act("MenuBearbeitenBack")))) {
    b->setMenu(MenuPopUpBack);
    b->setPopupMode(QToolButton::MenuButtonPopup);
  }
  toolbar->addAction(act("MenuBearbeitenForward"));

  PopupMenuNav = new QMenu(this);
  PopupMenuNav->setObjectName(QStringLiteral("PopupMenuNav"));
  for (const char *n : {"MenuNavNeu", "MenuNavNeuUntergeordnet", "MenuNavEdit", "MenuNavVerknuepfen"})
    PopupMenuNav->addAction(act(n));
  // The command to customise the tree appears only when a feature registered it.
  if (QAction *anpassen = Action(QString::fromLatin1(fv::cmd::NavigationsbaumAnpassen))) {
    PopupMenuNav->addSeparator();
    PopupMenuNav->addAction(anpassen);
  }
  // Captions and enabled states are worked out when the menu opens. New needs a chosen type, edit
  // needs a selected element, and a child needs a hierarchical type whose class matches the
  // selected element.
  connect(PopupMenuNav, &QMenu::aboutToShow, this, [this] {
    QAction *neu = Action(QStringLiteral("MenuNavNeu"));
    QAction *child = Action(QStringLiteral("MenuNavNeuUntergeordnet"));
    TElementTypInfo *typ = FSelectedTypIndex >= 0 ? FTypInfos->getItem(FSelectedTypIndex) : nullptr;
    neu->setEnabled(typ != nullptr);
    neu->setText(typ ? fv::newElementCaption(int(typ->FGender), typ->FCaptionSingular) : QStringLiteral("Neu"));
    neu->setIcon(typ ? imageIcon(typ->FImageIndex) : QIcon());
    TEntityBean *e = FElementPanel ? FElementPanel->controller().SelectedElement() : nullptr;
    Action(QStringLiteral("MenuNavEdit"))->setEnabled(e != nullptr);
    const bool childOk = typ && e && typ->FIsHierarchisch && e->ClassName() == typ->FEBClassName;
    child->setEnabled(childOk);
    child->setText(typ ? fv::newChildElementCaption(int(typ->FGender), typ->FCaptionSingular)
                       : QStringLiteral("Neu (untergeordnet)"));
  });
}

// Four panels: date, week, user and connection. The last has width 0 and stretches. All four are
// watched, so clicks open the calendar, the rights or the options.
void TFMain::createStatusBar() {
  QStatusBar *bar = statusBar();
  bar->setObjectName(QStringLiteral("StatusBar"));
  const int widths[] = {125, 45, 140, 0};
  for (int i = 0; i < 4; ++i) {
    auto *l = new QLabel(bar);
    l->setObjectName(QStringLiteral("StatusBarPanel") + QString::number(i));
    l->setFrameShape(QFrame::StyledPanel);
    if (widths[i] > 0) {
      l->setMinimumWidth(widths[i]);
      l->setAlignment(Qt::AlignCenter);
    }
    l->installEventFilter(this);
    FStatusPanels[i] = l;
    bar->addWidget(l, widths[i] > 0 ? 0 : 1);
  }
}

// ------------------------------------------------------------------ showing

void TFMain::showEvent(QShowEvent *event) {
  QMainWindow::showEvent(event);
  // FormShow runs once, on the first show, when construction is complete.
  if (!FShown) {
    FShown = true;
    FormShow();
  }
}

bool TFMain::event(QEvent *event) {
  // FormActivate runs once after the first show. A zero timer queues it, so it runs after this
  // event has been handled.
  if (event->type() == QEvent::WindowActivate && FFirstActivate && FShown) {
    FFirstActivate = false;
    QTimer::singleShot(0, this, &TFMain::FormActivate);
  }
  return QMainWindow::event(event);
}

void TFMain::FormShow() {
  // Fills the tree, type menus and filters, shows no element, then turns to the start page.
  UpdateStatusBar(true);
  if (TFStilManager *styles = TFStilManager::Instance()) styles->ApplyTo(this);
  RefreshNavigationTree();
  buildTypeMenus();
  SetSearchResultsOpen(false);
  ShowElement(nullptr, nullptr, -1, emShow, false);
  RefreshFilterList();
  setWindowTitle(programCaption());

  const TPaths &paths = FDataModule.Config()->Path;
  // The home page comes from the configured HTML folder, or else from the program's Html folder.
  // Its folder becomes the browser's search path, and StartPageLink loads further pages from it.
  QString home = paths.Html + QStringLiteral("home.html");
  if (!QFileInfo::exists(home)) home = QCoreApplication::applicationDirPath() + QStringLiteral("/Html/home.html");
  WebBrowser1->setSearchPaths({QFileInfo(home).absolutePath()});
  WebBrowser1->setHtml(fileText(home));
  showRightSide(false);
  // The info centre at start is kind 1. When it does not come up, or throws, home is recorded in
  // the history instead.
  bool infoCenter = false;
  if (FDataModule.Config()->getValueB(kSettingInfoCenterAtStart) && FRegistry->services().createOverviewForm) {
    try {
      ShowOverviewForm(1);
      infoCenter = FSelectedOverviewForm != nullptr;
    } catch (const std::exception &e) {
      fv::showError(fv::errorMessage(e));
    }
  }
  if (!infoCenter) FSelectionHistory->AddHome(kHomeCaption);
  RefreshHistoryMenu();
  // The system checks start only once the window is shown.
  TimerSystemCheck->start();
}

void TFMain::FormActivate() {
  // The reminder leads to the update check; without one it has nothing to offer.
  QAction *update = Action(QString::fromLatin1(fv::cmd::SoftwareAktualisieren));
  if (!update) return;
  TConfig &c = *FDataModule.Config();
  const int interval = c.getValueI(kSettingUpdateInterval);
  const double today = std::floor(fv::nowSerial());
  // The day is saved before the question is asked, so the question comes at most once per due
  // interval, even when it is declined.
  if (!fv::updateReminderDue(interval, c.getValueD(kSettingUpdateLastDay), today)) return;
  c.setValueD(kSettingUpdateLastDay, today);
  // Triggered only after a yes, and only while the action is enabled.
  if (fv::ask(fv::updateReminderQuestion(programCaption()), fv::mbYes | fv::mbNo, fv::mbYes) == fv::mbYes &&
      update->isEnabled())
    update->trigger();
}

void TFMain::closeEvent(QCloseEvent *event) {
  // With the ZNTLayout start parameter, the window closes without stopping an edit and without
  // running the closing hook.
  if (FDataModule.Config()->StartParameter.ZNTLayout) {
    event->accept();
    return;
  }
  // A false result from stopping the edit cancels the close and leaves the timer running.
  if (!ShowElement(nullptr, nullptr, -1, emStopAndAsk, false)) {
    event->ignore();
    return;
  }
  TimerSystemCheck->stop();
  // The program's closing hook runs once the close is certain; its errors are shown but do not
  // stop the close.
  if (FRegistry && FRegistry->program().closing) {
    try {
      FRegistry->program().closing(*this);
    } catch (const std::exception &e) {
      fv::showError(fv::errorMessage(e));
    }
  }
  event->accept();
}

// Rebuilds the per-type menus: the editor entries are made anew, while the new actions
// MenuBearbeitenNeu<i> are reused by name and only given new text and icons.
void TFMain::buildTypeMenus() {
  MenuNeu->clear();
  MenuEinstellungenMerkmale->clear();
  MenuEinstellungenDetails->clear();
  MenuEinstellungenVerknuepfungen->clear();
  for (int i = 0; i < FTypInfos->Count(); ++i) {
    TElementTypInfo *t = FTypInfos->getItem(i);
    // The items exist when the editors of categories and extra data contributed
    // themselves; after OK on references the tree shows the new links.
    const fv::PageServices &pages = FRegistry->services();
    auto item = [this, t](QMenu *menu, const QString &caption, std::function<bool(const TElementTypInfo &)> run,
                          bool rebuildTree) {
      QAction *a = menu->addAction(caption);
      connect(a, &QAction::triggered, this, [this, t, run, rebuildTree] {
        try {
          // Each editor returns whether something changed; only the references editor then
          // rebuilds the tree.
          if (run(*t) && rebuildTree) RefreshNavigationTree();
        } catch (const std::exception &e) {
          fv::showError(fv::errorMessage(e));
        }
      });
    };
    if (t->FHasDetail && pages.editDetails) {
      const auto f = pages.editDetails;
      item(MenuEinstellungenDetails, fv::detailsMenuCaption(t->FCaptionPlural),
           [this, f](const TElementTypInfo &type) { return f(*this, type, false); }, false);
      item(MenuEinstellungenVerknuepfungen, fv::referencesMenuCaption(t->FCaptionPlural),
           [this, f](const TElementTypInfo &type) { return f(*this, type, true); }, true);
    }
    if (t->FHasMerkmal && pages.editCategories) {
      const auto f = pages.editCategories;
      item(MenuEinstellungenMerkmale, fv::categoriesMenuCaption(t->FCaptionPlural),
           [this, f](const TElementTypInfo &type) { return f(*this, type); }, false);
    }
    QString name = QStringLiteral("MenuBearbeitenNeu") + QString::number(i);
    QAction *neu = Action(name);
    if (!neu) neu = addAction(name, QString(), [this, i] { newElement(i, false); });
    neu->setText(fv::newElementCaption(int(t->FGender), t->FCaptionSingular));
    neu->setIcon(imageIcon(t->FImageIndex));
    neu->setData(i);
    MenuNeu->addAction(neu);
  }
}

QString TFMain::programCaption() const { return fv::Product().ProgramTitle; }

// ------------------------------------------------------------------ tree

void TFMain::RefreshReportsMenu() {
  QList<fv::ReportMenuEntry> entries;
  if (FRegistry && FRegistry->services().reportsMenu) {
    try {
      entries = FRegistry->services().reportsMenu(*this);
    } catch (const std::exception &e) {
      LogFile()->Error(fv::LogSource::named(QStringLiteral("TFMain")), QStringLiteral("RefreshReportsMenu"), QString(), &e);
    }
  }
  // The same templates keep their actions: an open menu is not rebuilt under the pointer.
  bool same = m_reportActions.size() == (entries.isEmpty() ? 0 : entries.size() + 1);
  for (int i = 0; same && i < entries.size(); ++i)
    same = m_reportActions[i + 1]->objectName() == entries[i].objectName && m_reportActions[i + 1]->text() == entries[i].caption;
  if (same) {
    for (int i = 0; i < entries.size(); ++i) {
      m_reportActions[i + 1]->setEnabled(entries[i].enabled);
      m_reportActions[i + 1]->setToolTip(entries[i].toolTip);
    }
    return;
  }
  // deleteLater rather than delete, since this can run from aboutToShow of the menu that holds
  // these actions.
  for (QAction *a : std::as_const(m_reportActions)) {
    MenuBerichte->removeAction(a);
    a->deleteLater();
  }
  m_reportActions.clear();
  if (entries.isEmpty()) return;
  m_reportActions << MenuBerichte->addSeparator();
  for (const fv::ReportMenuEntry &e : entries) {
    QAction *a = MenuBerichte->addAction(e.caption);
    a->setObjectName(e.objectName);
    a->setEnabled(e.enabled);
    a->setToolTip(e.toolTip);
    const auto run = e.run;
    connect(a, &QAction::triggered, this, [this, run] {
      if (run) run(*this);
    });
    m_reportActions << a;
  }
}

void TFMain::RefreshNavigationTree() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Expanded rows are remembered by their text and expanded again after the rebuild. FNoEvents
  // makes treeCurrentChanged ignore the row changes the rebuild causes.
  const QSet<QString> expanded = FTreeModel->ExpandedTexts([this](const QModelIndex &i) { return Tree->isExpanded(i); });
  FNoEvents = true;
  try {
    FTreeModel->Rebuild();
    FTreeModel->Reexpand(expanded, [this](const QModelIndex &i) { Tree->expand(i); });
  } catch (const std::exception &e) {
    LogFile()->Log(this, QStringLiteral("RefreshNavigationTree"), QStringLiteral("Fehler"), &e, TLogLevelType::llError);
    fv::showError(QString::fromUtf8(e.what()));
  }
  FNoEvents = false;
  QApplication::restoreOverrideCursor();
  // Every tree refresh also reloads the reminders.
  RefreshReminderGrid();
}

void TFMain::RefreshReminderGrid() {
  if (!GridErinnerung || !FReminders) return;
  try {
    TTerminErinnerungList list;
    FReminders->load(list);
    GridErinnerung->fill(list, fv::reminderToday(), &FReminders->lookups());
  } catch (const std::exception &e) {
    LogFile()->Log(this, QStringLiteral("RefreshReminderGrid"), QStringLiteral("Fehler"), &e, TLogLevelType::llError);
    fv::showError(QString::fromUtf8(e.what()));
  }
}

// Stores the tab index as the tree-mode setting that FormCreate reads back.
void TFMain::SetTreeMode(int mode) {
  FDataModule.Config()->setValueI(kSettingTreeMode, mode);
  FTreeBuilder->SetMode(mode == 1 ? fv::ntmCategories : fv::ntmAll);
  RefreshNavigationTree();
}

void TFMain::treeCurrentChanged(const QModelIndex &index) {
  if (FNoEvents) return;
  auto *model = qobject_cast<const fv::NavigationTreeModel *>(index.model());
  // The index may come from either tree, so the model is taken from the index itself.
  const fv::NavNode *n = model ? model->node(index) : nullptr;
  if (!n) return;
  try {
    // A type node only picks the type used by New and shows the element area. While editing it is
    // ignored, so the chosen type stays as it was.
    if (n->Kind == fv::NavNodeKind::Type) {
      if (FElementPanel && FElementPanel->IsEditing()) return;
      FSelectedTypIndex = n->TypIndex;
      showRightSide(true);
      return;
    }
    // Categories and reference groups show nothing.
    if (n->Kind == fv::NavNodeKind::Element && n->ID > 0) ShowElementByID(n->ID, n->ClassName, emShow);
  } catch (const std::exception &e) {
    fv::showError(QString::fromUtf8(e.what()));
  }
}

// Binds the filters to the current main handler before each use.
fv::FilterList &TFMain::currentFilters() {
  FFilters->SetDBHandler(FDataModule.GetByIndex(dbMain));
  return *FFilters;
}

TFastSearch &TFMain::FastSearch() {
  FFastSearch->SetDBHandler(FDataModule.GetByIndex(dbMain));
  return *FFastSearch;
}

void TFMain::StartTreeSearch() {
  const QString text = eSearchTree->text().trimmed();
  eSearchTree->setText(text);
  // searchInputMessage turns down unsuitable input with a message, and then nothing is searched.
  if (const QString message = fv::searchInputMessage(text); !message.isEmpty()) {
    fv::showInfo(message);
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  std::vector<fv::NavSearchHit> hits;
  int found = 0;
  try {
    TFastSearch &search = FastSearch();
    // The count that Search returns goes to the model with the hits. Results whose class has no
    // type index are left out.
    found = search.Search(text, fv::kTreeSearchMaxResults);
    for (int i = 0; i < search.ResultCount(); ++i) {
      TEntityBean *e = search.getResult(i);
      const int typIndex = FTypInfos->getIndexOf(e->ClassName());
      if (typIndex >= 0) hits.push_back({typIndex, e->GetID(), e->GetCaption()});
    }
    // Results are cleared once copied, so the shared search object holds none between searches.
    search.ClearResults();
  } catch (const std::exception &e) {
    // On error the cursor is restored before the message, and the results tree stays as it was.
    QApplication::restoreOverrideCursor();
    fv::showError(QString::fromUtf8(e.what()));
    return;
  }
  TreeSearch->show();
  FNoEvents = true;
  // FNoEvents keeps the model reset and the expansion from showing an element.
  FTreeSearchModel->ShowSearchResults(found, hits);
  TreeSearch->expand(FTreeSearchModel->index(0, 0));
  FNoEvents = false;
  QApplication::restoreOverrideCursor();
}

void TFMain::StopTreeSearch() {
  eSearchTree->clear();
  setPlaceholder(eSearchTree, false);
  TreeSearch->hide();
  FTreeSearchModel->Clear();
}

// When focused, the placeholder text is cleared; when not focused, it goes back into an empty
// field. The text is grey only while it is the placeholder, so a field holding only spaces turns
// grey on losing focus.
void TFMain::setPlaceholder(QLineEdit *edit, bool focused) {
  const QString placeholder = QString::fromLatin1(fv::kSearchPlaceholder);
  if (focused) {
    if (edit->text() == placeholder) edit->clear();
  } else if (edit->text().trimmed().isEmpty()) {
    edit->setText(placeholder);
  }
  const bool grey = !focused && edit->text() == placeholder;
  QPalette p = edit->palette();
  p.setColor(QPalette::Text, grey ? TFStilManager::PlaceholderColor() : QColor(Qt::black));
  edit->setPalette(p);
}

// Handles watched children: placeholder text on focus, Delete in the tree, the current row before
// a press, hiding the calendar, and clicks on status panels.
bool TFMain::eventFilter(QObject *watched, QEvent *event) {
  if ((watched == eSearchTree || watched == eSearchTable) &&
      (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
    setPlaceholder(static_cast<QLineEdit *>(watched), event->type() == QEvent::FocusIn);
  if (watched == Tree && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent *>(event)->key() == Qt::Key_Delete) {
    QAction *del = Action(QStringLiteral("MenuBearbeitenEditLoeschen"));
    // Delete is used up even while the action is disabled, so the tree never receives it.
    if (del->isEnabled()) del->trigger();
    return true;
  }
  if (Tree && watched == Tree->viewport() && event->type() == QEvent::MouseButtonPress)
    FTreeCurrentBeforePress = Tree->currentIndex();
  if (watched == cxDateNavigator1 && event->type() == QEvent::Leave) cxDateNavigator1->hide();
  if (event->type() == QEvent::MouseButtonPress) {
    if (watched == FStatusPanels[0] || watched == FStatusPanels[1]) cxDateNavigator1->setVisible(!cxDateNavigator1->isVisible());
    // Dialogs opened by status-bar clicks are queued, so they open after the press event has been
    // handled.
    if (watched == FStatusPanels[2]) QTimer::singleShot(0, this, &TFMain::ShowRechteEdit);
    if (watched == FStatusPanels[3] && FRegistry->services().showOptionen)
      QTimer::singleShot(0, this, [this] {
        ShowOptionen(4, true);
        UpdateStatusBar(true);
      });
  }
  return QMainWindow::eventFilter(watched, event);
}

// Tiles are cached per index in one function-wide cache; categories and the search root use style
// icons instead.
QIcon TFMain::imageIcon(int imageIndex) const {
  static QHash<int, QIcon> cache;
  if (imageIndex == fv::kImageCategory) return style()->standardIcon(QStyle::SP_DirIcon);
  if (imageIndex == fv::kImageSearchRoot) return style()->standardIcon(QStyle::SP_FileDialogContentsView);
  auto it = cache.constFind(imageIndex);
  if (it != cache.cend()) return *it;
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // The hue steps 47 degrees per index and wraps at 360: index 82 gives 3854 % 360 = 254.
  p.setBrush(QColor::fromHsv((imageIndex * 47) % 360, 140, 200));
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
  QFont f = p.font();
  f.setPixelSize(11);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString(imageLetter(imageIndex)));
  p.end();
  // insert returns an iterator to the stored icon, and its value is returned.
  return cache.insert(imageIndex, QIcon(pm)).value();
}

// ------------------------------------------------------------------ elements

bool TFMain::ShowElement(TEntityBean *element, const TEntityBeanClass *elementClass, int preSelectParentID,
                         TEditMode editMode, bool addToHistory) {
  if (!FElementPanel) return false;
  // Any embedded overview form is taken down before the panel shows the element.
  removeOverviewForm();
  // The panel's state signal brings the right side and the commands along.
  return FElementPanel->controller().ShowElement(element, elementClass, preSelectParentID, editMode, addToHistory);
}

bool TFMain::IsEditing() const { return FElementPanel && FElementPanel->IsEditing(); }

bool TFMain::ShowElementByID(int id, const QString &ebClassName, TEditMode editMode, bool addToHistory) {
  if (!FElementPanel) return false;
  removeOverviewForm();
  return FElementPanel->controller().ShowElementByID(id, ebClassName, editMode, addToHistory);
}

// An index out of range asks the user to pick a type first. A child element gets the selected
// element's id as its preselected parent; otherwise the parent is -1.
void TFMain::newElement(int typIndex, bool child) {
  if (typIndex < 0 || typIndex >= FTypInfos->Count()) {
    fv::showInfo(QString::fromUtf8(fv::kChooseTypeFirstText));
    return;
  }
  TElementTypInfo *t = FTypInfos->getItem(typIndex);
  const TEntityBeanClass *cls = t->EBClass();
  if (!cls) return;
  int parent = -1;
  if (child && FElementPanel && FElementPanel->controller().SelectedElement())
    parent = FElementPanel->controller().SelectedElement()->GetID();
  ShowElement(nullptr, cls, parent, emStartEdit, true);
}

// true shows the element area and removes any overview form; false shows the start-page browser.
void TFMain::showRightSide(bool elementArea) {
  if (elementArea) removeOverviewForm();
  WebBrowser1->setVisible(!elementArea);
  PanelMain->setVisible(elementArea);
}

void TFMain::updateCommandStates() {
  if (!FElementPanel) return;
  const fv::ElementPanelController &c = FElementPanel->controller();
  const bool shown = c.SelectedElement() != nullptr;
  const bool editing = c.EditMode();
  Action(QStringLiteral("MenuBearbeitenEditStart"))->setEnabled(shown && !editing);
  Action(QStringLiteral("MenuNavEdit"))->setEnabled(shown && !editing);
  Action(QStringLiteral("MenuBearbeitenEditSave"))->setEnabled(editing);
  Action(QStringLiteral("MenuBearbeitenEditCancel"))->setEnabled(editing);
  Action(QStringLiteral("MenuBearbeitenEditLoeschen"))->setEnabled(shown);
  // Enabled "Bearbeiten", "Speichern" and "Abbrechen" carry caption and image,
  // disabled ones the image only; "Löschen" so while enabled in edit mode.
  if (FToolBar) {
    // Shows caption and image in bold when full, the image only otherwise.
    auto style = [this](const char *name, bool full) {
      if (auto *b = qobject_cast<QToolButton *>(FToolBar->widgetForAction(Action(QString::fromLatin1(name))))) {
        b->setToolButtonStyle(full ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
        QFont f = b->font();
        f.setBold(full);
        b->setFont(f);
      }
    };
    style("MenuBearbeitenEditStart", shown && !editing);
    style("MenuBearbeitenEditSave", editing);
    style("MenuBearbeitenEditCancel", editing);
    style("MenuBearbeitenEditLoeschen", shown && editing);
  }
  // Commands without an enabled predicate are always enabled.
  const fv::CommandState state{shown, editing};
  for (const fv::Command &command : FRegistry->commands())
    if (QAction *a = Action(command.id)) a->setEnabled(!command.enabled || command.enabled(state));
}

void TFMain::panelStateChanged() {
  const fv::ElementPanelController &c = FElementPanel->controller();
  // The element area counts as active when there is an element, a class for a new one, or edit
  // mode.
  const bool element = c.SelectedElement() || c.SelectedElementClass() || c.EditMode();
  // An embedded overview form keeps the right side while nothing is shown.
  if (element || !FSelectedOverviewForm) showRightSide(element);
  updateCommandStates();
  FElementPanel->focusFirstField();
}

void TFMain::Refresh() {
  RefreshNavigationTree();
  if (FElementPanel) FElementPanel->controller().Refresh();
}

void TFMain::openExternal(const QUrl &url) {
  const auto &open = FRegistry->services().openUrl;
  // A registered openUrl service takes the place of the desktop default; a false result from
  // either one shows a message.
  const bool opened = open ? open(url) : QDesktopServices::openUrl(url);
  if (!opened)
    fv::showInfo(QStringLiteral("Die Adresse \"%1\" konnte nicht geöffnet werden. Auf diesem Computer ist kein "
                                "Programm dafür eingerichtet.")
                     .arg(url.toString()));
}

void TFMain::ShowStartPage() {
  // Home is recorded first; the start page appears only once the panel lets go of its element.
  if (FSelectionHistory->AddHome(kHomeCaption)) RefreshHistoryMenu();
  if (!ShowElement(nullptr, nullptr, -1, emShow, false)) return;
  removeOverviewForm();
  showRightSide(false);
}

// ------------------------------------------------------------------ history

bool TFMain::showHistoryEntry(const TSelectionHistoryItem &item) {
  switch (item.Typ()) {
  case shHome:
    ShowStartPage();
    return true;
  case shElement: {
    // Fails when the element is no longer in the global list, or when its class differs, compared
    // without case.
    TEntityBean *e = TEntityBeanGlobalList::Instance().FindOrNil(item.ElementID(), FDataModule.GetByIndex(dbMain));
    if (!e || e->ClassName().compare(item.ElementEBClass(), Qt::CaseInsensitive) != 0) return false;
    ShowElement(e, nullptr, -1, emShow, false);
    return true;
  }
  case shOverview: {
    // Fails when the form is gone or cannot be embedded.
    auto *form = qobject_cast<TOverviewForm *>(item.OverviewForm());
    return form && SelectOverviewForm(form, false);
  }
  default: return false;
  }
}

void TFMain::NavigateBack(int tag) {
  // SetNoAdding keeps the shown entry from being added to the history again while navigating.
  FSelectionHistory->SetNoAdding(true);
  fv::NavigateBack(*FSelectionHistory, tag, [this](const TSelectionHistoryItem &i) { return showHistoryEntry(i); });
  FSelectionHistory->SetNoAdding(false);
  RefreshHistoryMenu();
}

void TFMain::NavigateForward() {
  FSelectionHistory->SetNoAdding(true);
  fv::NavigateForward(*FSelectionHistory, [this](const TSelectionHistoryItem &i) { return showHistoryEntry(i); });
  FSelectionHistory->SetNoAdding(false);
  RefreshHistoryMenu();
}

void TFMain::RefreshHistoryMenu() {
  TSelectionHistory &h = *FSelectionHistory;
  Action(QStringLiteral("MenuBearbeitenBack"))->setEnabled(h.CanGoBack());
  Action(QStringLiteral("MenuBearbeitenForward"))->setEnabled(h.CanGoForward());
  // Numbered entries from Count on are hidden, and the one at CurrentPosition is checked.
  for (int i = 0; i < h.Max(); ++i) {
    QAction *a = Action(QStringLiteral("MenuBearbeitenBack") + QString::number(i));
    a->setVisible(i < h.Count());
    if (i < h.Count()) a->setText(h.getItem(i)->Caption());
    a->setChecked(i == h.CurrentPosition());
  }
}

// ------------------------------------------------------------------ status bar

void TFMain::UpdateStatusBar(bool full) {
  // full also redraws date, week and user; the timer refreshes only the connection panel.
  if (full) {
    const QDate today = QDate::currentDate();
    TLanguageMaster *lm = TLanguageMaster::Instance();
    // Qt counts Monday=1 to Sunday=7. The language master is asked with 0 for Monday; the fallback
    // is given Sunday=1 and Monday=2, for example Sunday: 7 % 7 + 1 = 1.
    const QString day = lm ? lm->GetWeekDayName(today.dayOfWeek() - 1, false) : fv::longDayName(today.dayOfWeek() % 7 + 1);
    FStatusPanels[0]->setText(fv::statusDateText(day, today));
    FStatusPanels[1]->setText(fv::statusWeekText(today));
    const auto &user = FDataModule.CurrentUser();
    FStatusPanels[2]->setText(fv::statusUserText(FDataModule.GetLoginDialogAnzeigen(), user ? user->Name : QString()));
  }
  // The connection text is built from client/server mode, server, database name and suffix, access
  // time in days, and whether the connection is up.
  fv::ConnectionStatus s;
  s.clientServer = FDataModule.ClientServer();
  s.serverName = FDataModule.ServerName();
  s.databaseNamePrefix = fv::Product().DatabaseNamePrefix;
  s.databaseSuffix = FDataModule.Config()->StartParameter.DBSuffix;
  s.accessTimeDays = FServerAccessTime;
  // A lost server closes the connection; the next statement that reaches it opens it again.
  s.connected = FDataModule.mainHandler() && FDataModule.mainHandler()->GetConnected();
  FStatusPanels[3]->setText(fv::statusConnectionText(s));
}

void TFMain::SystemCheck() {
  // Stopping and restarting makes the next check come 10 seconds after this one ends.
  TimerSystemCheck->stop();
  // The data module measures seconds; the window keeps days like every other time.
  FServerAccessTime = FDataModule.GetServerAccessTime() / 86400.0;
  UpdateStatusBar(false);
  TimerSystemCheck->start();
}

// ------------------------------------------------------------------ links

void TFMain::openHelpPage(int page) {
  const fv::ProductValues &p = fv::Product();
  const QString addresses[] = {p.ProductUrl, p.SupportFaqUrl, p.ShopUrl, p.SupportFormUrl, p.VideosUrl};
  // Page numbers outside 0 to 4, or an empty address, do nothing.
  if (page < 0 || page > 4 || addresses[page].isEmpty()) return;
  openExternal(QUrl(addresses[page]));
}

// Handles three kinds of link: aktion: runs a window action by name, web and mail addresses open
// outside the program, and anything else loads a file from the HTML folder.
void TFMain::StartPageLink(const QUrl &url) {
  const QString link = url.toString();
  if (link.startsWith(QLatin1String("aktion:"), Qt::CaseInsensitive)) {
    // The command is upper-cased and capped at 1000 characters, and everything from '(' on is
    // dropped: "aktion:MenuHilfeHilfe(x)" gives MENUHILFEHILFE.
    QString command = link.mid(7).left(1000).toUpper();
    const int paren = int(command.indexOf(u'('));
    if (paren >= 0) command = command.left(paren);
    QAction *a = nullptr;
    // Names are compared without case, and the last matching action wins.
    for (QAction *candidate : findChildren<QAction *>()) {
      const QString name = candidate->objectName().toUpper();
      if (name == command) a = candidate;
    }
    // A second pass compares names with the command minus its first four characters.
    if (!a)
      for (QAction *candidate : findChildren<QAction *>())
        if (candidate->objectName().toUpper() == command.mid(4)) a = candidate;
    // A command of a feature that did not contribute it is known, just not offered.
    bool known = false;
    for (const char *id : fv::cmd::kAll) known = known || command == QString::fromLatin1(id).toUpper();
    // An unknown name is invalid; a known command with no action, or a hidden action, is not
    // available; a disabled action is explained; only an enabled one is triggered.
    if (!a && !known)
      fv::showInfo(QStringLiteral("Ungültige Aktion \"") + command + QStringLiteral("\"."));
    else if (!a || !a->isVisible())
      fv::showInfo(QStringLiteral("Die Aktion \"") + command + QStringLiteral("\" ist momentan nicht verfügbar."));
    else if (!a->isEnabled())
      fv::showInfo(QStringLiteral("Die Aktion \"") + command +
                   QStringLiteral("\" ist gerade deaktiviert. Evtl. müssen Sie zuerst ein Objekt auswählen auf das die "
                                  "Aktion angewendet werden soll."));
    else
      a->trigger();
    return;
  }
  if (link.startsWith(QLatin1String("http:"), Qt::CaseInsensitive) ||
      link.startsWith(QLatin1String("https:"), Qt::CaseInsensitive) ||
      link.startsWith(QLatin1String("www."), Qt::CaseInsensitive) ||
      link.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) {
    const QUrl target = link.startsWith(QLatin1String("www."), Qt::CaseInsensitive)
                            ? QUrl(QStringLiteral("http://") + link)
                            : url;
    openExternal(target);
    return;
  }
  // Another page of the HTML folder: only its file name counts.
  QString name = link.trimmed();
  name = name.mid(std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\')) + 1);
  const QString folder = WebBrowser1->searchPaths().value(0);
  // An empty name or an unreadable file shows a not-found page with the name escaped.
  QString html = name.isEmpty() ? QString() : fileText(folder + u'/' + name);
  if (html.isEmpty())
    html = QStringLiteral("<html><head></head><body> Seite \"") + name.toHtmlEscaped() +
           QStringLiteral("\" nicht gefunden</body></html>");
  WebBrowser1->setHtml(html);
}

// ------------------------------------------------------------------ search bar

void TFMain::createSearchBar(QWidget *parent, QBoxLayout *layout) {
  PanelMainSuche = new QWidget(parent);
  setControlName(PanelMainSuche, "PanelMainSuche");
  auto *row = new QHBoxLayout(PanelMainSuche);
  row->setContentsMargins(0, 0, 0, 2);
  row->setSpacing(4);
  eSearchTable = new QLineEdit(PanelMainSuche);
  setControlName(eSearchTable, "eSearchTable");
  eSearchTable->installEventFilter(this);
  connect(eSearchTable, &QLineEdit::returnPressed, this, &TFMain::StartTableSearch);
  auto *start = new QToolButton(PanelMainSuche);
  setControlName(start, "bSearchTableStart");
  start->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
  start->setToolTip(QStringLiteral("Suche starten"));
  connect(start, &QToolButton::clicked, this, &TFMain::StartTableSearch);
  auto *stop = new QToolButton(PanelMainSuche);
  setControlName(stop, "bSearchTableStop");
  stop->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
  stop->setToolTip(QStringLiteral("Suchergebnisse schließen"));
  connect(stop, &QToolButton::clicked, this, &TFMain::StopTableSearch);
  auto *oder = new QLabel(QStringLiteral("oder Filter:"), PanelMainSuche);
  cFilter = new QComboBox(PanelMainSuche);
  setControlName(cFilter, "cFilter");
  cFilter->setMinimumWidth(180);
  connect(cFilter, &QComboBox::activated, this, [this](int index) {
    // Items carry raw filter pointers from the filter list; FNoEvents blocks this while the list
    // is refilled.
    if (FNoEvents || index < 0) return;
    if (auto *f = static_cast<TEBFilter *>(cFilter->itemData(index).value<void *>())) ApplyFilter(f);
  });
  auto *bSuche = new QPushButton(QStringLiteral("Filter bearbeiten"), PanelMainSuche);
  setControlName(bSuche, "bSuche");
  connect(bSuche, &QPushButton::clicked, this, &TFMain::EditFilter);
  lSuchProgress = new QLabel(PanelMainSuche);
  setControlName(lSuchProgress, "lSuchProgress");
  lSuchProgress->hide();
  SuchProgressbar = new QProgressBar(PanelMainSuche);
  setControlName(SuchProgressbar, "SuchProgressbar");
  SuchProgressbar->setMaximumWidth(120);
  SuchProgressbar->setTextVisible(false);
  SuchProgressbar->hide();
  row->addWidget(eSearchTable, 2);
  row->addWidget(start);
  row->addWidget(stop);
  row->addSpacing(8);
  row->addWidget(oder);
  row->addWidget(cFilter, 1);
  row->addWidget(bSuche);
  row->addWidget(lSuchProgress);
  row->addWidget(SuchProgressbar);
  layout->addWidget(PanelMainSuche);
}

void TFMain::createResultGrid(QSplitter *splitter) {
  GridParentSuche = new QWidget(splitter);
  setControlName(GridParentSuche, "GridParentSuche");
  auto *l = new QVBoxLayout(GridParentSuche);
  l->setContentsMargins(0, 0, 0, 0);
  GridSuche = new QTableView(GridParentSuche);
  setControlName(GridSuche, "GridSuche");
  GridSuche->setModel(FSearchPresenter);
  GridSuche->setSelectionBehavior(QAbstractItemView::SelectRows);
  GridSuche->setSelectionMode(QAbstractItemView::SingleSelection);
  GridSuche->setEditTriggers(QAbstractItemView::NoEditTriggers);
  GridSuche->verticalHeader()->setVisible(false);
  GridSuche->verticalHeader()->setDefaultSectionSize(GridSuche->fontMetrics().height() + 6);
  GridSuche->setAlternatingRowColors(true);
  l->addWidget(GridSuche);
  connect(GridSuche, &QTableView::clicked, this, &TFMain::resultRowActivated);
  connect(GridSuche, &QTableView::activated, this, &TFMain::resultRowActivated);
  // After each reset the grid applies the presenter's hidden columns and widths.
  connect(FSearchPresenter, &QAbstractItemModel::modelReset, this, [this] {
    for (int c = 0; c < FSearchPresenter->columnCount(); ++c) {
      GridSuche->setColumnHidden(c, TFastSearchPresenter::ColumnHidden(c));
      GridSuche->setColumnWidth(c, FSearchPresenter->ColumnWidth(c));
    }
  });
}

// Copies the search logic's label, its visibility and its open state into the widgets.
void TFMain::syncSearchBar() {
  lSuchProgress->setText(FSearchBar->Label());
  lSuchProgress->setVisible(FSearchBar->LabelVisible());
  SetSearchResultsOpen(FSearchBar->ResultsOpen());
}

// isHidden rather than isVisible, so the answer does not depend on whether the window is shown.
bool TFMain::SearchResultsOpen() const { return !GridParentSuche->isHidden(); }

void TFMain::SetSearchResultsOpen(bool open) {
  GridParentSuche->setVisible(open);
  if (QAction *a = Action(QStringLiteral("MenuBearbeitenSuche"))) a->setChecked(open);
  // Opening the grid takes the right side away from an overview form or the start page.
  if (!open) return;
  removeOverviewForm();
  showRightSide(true);
  const int h = std::max(SplitterSuche->height(), 400);
  // A collapsed grid gets a third of the height, taking the height as at least 400: 400 gives 266
  // and 133.
  if (SplitterSuche->sizes().value(1) <= 0) SplitterSuche->setSizes({h * 2 / 3, h / 3});
}

void TFMain::StartTableSearch() {
  eSearchTable->setText(eSearchTable->text().trimmed());
  FastSearch();  // the search object on the current connection
  QString message;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // FNoEvents makes resultRowActivated ignore row activations while the search fills the grid.
  FNoEvents = true;
  try {
    message = FSearchBar->Start(eSearchTable->text());
  } catch (const std::exception &e) {
    message = fv::errorMessage(e);
  }
  FNoEvents = false;
  QApplication::restoreOverrideCursor();
  // A message from the search, or the text of its exception, is shown instead of updating the bar.
  if (!message.isEmpty()) {
    fv::showInfo(message);
    return;
  }
  syncSearchBar();
}

void TFMain::StopTableSearch() {
  FSearchBar->Stop();
  eSearchTable->clear();
  setPlaceholder(eSearchTable, eSearchTable->hasFocus());
  syncSearchBar();
}

void TFMain::ApplyFilter(TEBFilter *filter) {
  if (!filter) return;
  currentFilters();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  FNoEvents = true;
  try {
    // The progress callback shows the label and a reset bar, and handles non-input events so they
    // paint; returning true lets the filter go on.
    FSearchBar->ApplyFilter(filter, [this](const QString &label, bool visible) {
      lSuchProgress->setText(label);
      lSuchProgress->setVisible(visible);
      SuchProgressbar->setValue(0);
      SuchProgressbar->setVisible(visible);
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
      return true;
    });
  } catch (const std::exception &e) {
    // The error path clears FNoEvents and restores the cursor itself before the message.
    FNoEvents = false;
    QApplication::restoreOverrideCursor();
    fv::showError(fv::errorMessage(e));
    return;
  }
  FNoEvents = false;
  QApplication::restoreOverrideCursor();
  SuchProgressbar->hide();
  syncSearchBar();
}

void TFMain::RefreshFilterList() {
  currentFilters();
  FNoEvents = true;
  // The combo holds one raw filter pointer per item; no item is selected afterwards.
  cFilter->clear();
  try {
    for (const fv::FilterListEntry &e : FSearchBar->FilterEntries())
      cFilter->addItem(e.Text, QVariant::fromValue(static_cast<void *>(e.Filter)));
  } catch (const std::exception &e) {
    LogFile()->Log(this, QStringLiteral("RefreshFilterList"), QStringLiteral("Fehler"), &e, TLogLevelType::llError);
  }
  cFilter->setCurrentIndex(-1);
  FNoEvents = false;
}

void TFMain::EditFilter() {
  // The dialog starts on the filter chosen in the combo, if any. After OK the list is reloaded and
  // the edited filter is applied.
  TFFilterEdit dialog(currentFilters(), *FTypInfos, this);
  TEBFilter *current =
      cFilter->currentIndex() >= 0 ? static_cast<TEBFilter *>(cFilter->currentData().value<void *>()) : nullptr;
  dialog.Initialize(current, true);
  if (dialog.exec() != QDialog::Accepted) return;
  RefreshFilterList();
  ApplyFilter(dialog.getFilter());
}

void TFMain::resultRowActivated(const QModelIndex &index) {
  if (FNoEvents || !index.isValid()) return;
  const auto target = FSearchBar->RowClicked(index.row());
  // A row with no target, or with a type index out of range, shows nothing.
  if (!target || target->TypeIndex >= FTypInfos->Count()) return;
  try {
    ShowElementByID(target->ID, FTypInfos->getItem(target->TypeIndex)->FEBClassName, emShow);
  } catch (const std::exception &e) {
    fv::showError(fv::errorMessage(e));
  }
}

void TFMain::RebuildSearchIndex() {
  if (IsEditing()) {
    fv::showInfo(QStringLiteral("Sie bearbeiten gerade ein Element. Bitte beenden Sie das Bearbeiten zuerst."));
    return;
  }
  if (fv::ask(QStringLiteral("Der Suchindex wird jetzt für alle Elemente neu aufgebaut. Das kann bei großen "
                             "Datenbanken einige Minuten dauern.\r\nMöchten Sie fortfahren?"),
              fv::mbYes | fv::mbNo, fv::mbNo) != fv::mbYes)
    return;
  // Progress counts types. The callback updates label and value, handles events so the dialog
  // responds, and returns false on cancel to stop the rebuild.
  QProgressDialog progress(QStringLiteral("Suchindex wird aufgebaut..."), QStringLiteral("Abbrechen"), 0,
                           FTypInfos->Count(), this);
  progress.setWindowTitle(QStringLiteral("Suchindex neu aufbauen"));
  progress.setWindowModality(Qt::WindowModal);
  progress.setMinimumDuration(300);
  int written = -1;
  try {
    written = FastSearch().Rebuild(*FTypInfos, [&](int typeIndex, int done) {
      progress.setValue(typeIndex);
      progress.setLabelText(FTypInfos->getItem(typeIndex)->FCaptionPlural + QStringLiteral(": ") +
                            QString::number(done));
      QCoreApplication::processEvents();
      return !progress.wasCanceled();
    });
  } catch (const std::exception &e) {
    progress.close();
    fv::showError(QStringLiteral("Der Suchindex konnte nicht neu aufgebaut werden:\r\n") + fv::errorMessage(e));
    return;
  }
  progress.close();
  // A negative count means the rebuild was cancelled and the old index is kept.
  if (written < 0)
    fv::showInfo(QStringLiteral("Der Neuaufbau wurde abgebrochen. Der bisherige Suchindex bleibt erhalten."));
  else
    fv::showInfo(QStringLiteral("Der Suchindex wurde neu aufgebaut (") + QString::number(written) +
                 QStringLiteral(" Einträge)."));
}

// ------------------------------------------------------------------ overview forms

void TFMain::removeOverviewForm() {
  if (!FSelectedOverviewForm) return;
  TOverviewForm *form = FSelectedOverviewForm;
  FSelectedOverviewForm = nullptr;
  // Disconnects the caption and destroyed handlers, so a form that is no longer embedded cannot
  // touch the overview area.
  disconnect(form, nullptr, this, nullptr);
  if (QWidget *panel = FOverviewPanel.data()) {
    PanelOverview->layout()->removeWidget(panel);
    // Gives the panel back to its form, so the form owns it again.
    panel->setParent(form);
  }
  FOverviewPanel = nullptr;
  PanelOverviewCaption->hide();
  PanelOverview->hide();
}

bool TFMain::SelectOverviewForm(TOverviewForm *form, bool addToHistory) {
  // Selecting the form that is already embedded succeeds without work; a null form only removes
  // the current one.
  if (form == FSelectedOverviewForm && form) return true;
  removeOverviewForm();
  if (!form) return true;
  // A shown or edited element must be let go first; when the panel refuses, the form is not
  // embedded.
  if (FElementPanel && (FElementPanel->controller().SelectedElement() || FElementPanel->IsEditing()) &&
      !ShowElement(nullptr, nullptr, -1, emShow, false))
    return false;
  WebBrowser1->hide();
  PanelMain->hide();
  if (addToHistory && FSelectionHistory->AddOverview(form)) RefreshHistoryMenu();
  FSelectedOverviewForm = form;
  auto setCaption = [this](const QString &caption) {
    lPanelOverviewCaption->setText(caption);
    PanelOverviewCaption->setVisible(!caption.isEmpty());
  };
  setCaption(form->OverviewCaption());
  connect(form, &TOverviewForm::OverviewCaptionChanged, this, setCaption);
  // A form the history drops while embedded takes its panel along.
  connect(form, &QObject::destroyed, this, [this] {
    // FOverviewPanel is a QPointer, so a panel that is already gone gives null here and is not
    // deleted twice.
    FSelectedOverviewForm = nullptr;
    delete FOverviewPanel.data();
    PanelOverviewCaption->hide();
    PanelOverview->hide();
  });
  FOverviewPanel = form->OverviewPanel();
  if (QWidget *panel = FOverviewPanel.data()) {
    // The panel moves into the overview area, and the form is then refreshed with ovData.
    panel->setParent(PanelOverview);
    PanelOverview->layout()->addWidget(panel);
    panel->show();
  }
  PanelOverview->show();
  form->RefreshOverview(ovData);
  return true;
}

void TFMain::ShowOverviewForm(int kind) {
  try {
    // Kind 0 only removes the embedded form, and shows the start page unless the element area is
    // visible.
    if (kind == 0) {
      removeOverviewForm();
      if (!PanelMain->isVisible()) WebBrowser1->show();
      return;
    }
    const auto &create = FRegistry->services().createOverviewForm;
    if (!create) return;
    const char *kindProperty = "overviewKind";
    // A form of this kind already in the history, marked by the overviewKind property, is reused:
    // its entry is added again as new and the form is embedded again.
    for (int i = FSelectionHistory->Count() - 1; i >= 0; --i) {
      TSelectionHistoryItem *item = FSelectionHistory->getItem(i);
      if (item->Typ() != shOverview || !item->OverviewForm() ||
          item->OverviewForm()->property(kindProperty).toInt() != kind)
        continue;
      auto *form = qobject_cast<TOverviewForm *>(item->OverviewForm());
      FSelectionHistory->AddExistingAsNew(i);
      RefreshHistoryMenu();
      if (form) SelectOverviewForm(form, false);
      return;
    }
    // The factory may return null for a kind it does not create, and then nothing happens.
    std::unique_ptr<TOverviewForm> form(create(*this, kind));
    if (!form) return;
    form->setProperty(kindProperty, kind);
    form->hide();
    TOverviewForm *raw = form.get();
    // The history takes the form; a form it refuses stays ours until it is dropped.
    if (!SelectOverviewForm(raw, false)) return;
    // Released only when the history took ownership; otherwise the form leaves the area and
    // unique_ptr deletes it when this scope ends.
    if (FSelectionHistory->AddOverview(raw))
      form.release();
    else
      removeOverviewForm();
    RefreshHistoryMenu();
  } catch (const std::exception &e) {
    // Errors are thrown again with the kind in front; FormShow catches them and shows the message.
    throw fv::Exception(QStringLiteral("ShowOverviewForm ") + QString::number(kind) + QStringLiteral("\r\n") +
                        fv::errorMessage(e));
  }
}

// ------------------------------------------------------------------ rights

fv::RechteEditLogic::Context TFMain::rechteContext() {
  // Gives the rights editor the handler, the rights, the type infos and the login-dialog setting.
  // The same context serves the rights dialog and the employee-rights editor of the element panel.
  fv::RechteEditLogic::Context context;
  context.handler = [this] { return FDataModule.GetByIndex(dbMain); };
  context.rights = FDataModule.CurrentUserRights();
  context.types = FTypInfos.get();
  context.loginDialog = [this] { return FDataModule.GetLoginDialogAnzeigen(); };
  context.setLoginDialog = [this](bool on) { FDataModule.SetLoginDialogAnzeigen(on); };
  return context;
}

void TFMain::ShowRechteEdit() {
  TFRechte_Edit::Execute(rechteContext(), this);
  // The user panel of the status bar shows the login state, so it is redrawn after the dialog.
  UpdateStatusBar(true);
}
