#pragma once
// TFMain: the program's main window. Navigation tree on the left, the start
// page or the element panel on the right, menus and tool bar with every
// command as a QAction named like the command, the status bar and the
// selection history. The decisions live in the UI-free classes it wires:
// NavigationTreeBuilder, MainWindowLogic, TSelectionHistory, TPresentation.
#include "ui/main/NavigationTreeModel.h"
#include "ui/main/SelectionHistory.h"
#include "entity/RechteEdit.h"
#include "ui/main/CommandRegistry.h"
#include "ui/main/ElementShower.h"
#include <QMainWindow>
#include <QPersistentModelIndex>
#include <QPointer>
#include <functional>
#include <memory>

class QAction;
class QBoxLayout;
class QCalendarWidget;
class QComboBox;
class QLabel;
class QProgressBar;
class QLineEdit;
class QMenu;
class QSplitter;
class QTabBar;
class QTableView;
class QTextBrowser;
class QTimer;
class QToolBar;
class QToolButton;
class QTreeView;
class TdbAccess;
class TEBFilter;
class TElementTypInfos;
class TFastSearch;
class TFastSearchPresenter;
class TOverviewForm;
class TPresentation;
namespace fv {
class ConfigParamTypSettings;
class ElementPanelWidget;
class FilterList;
class ReminderGridView;
class ReminderServices;
class SearchBarLogic;
}

class TFMain : public QMainWindow, public fv::ElementShower, public fv::CommandHost {
  Q_OBJECT
public:
  // `registry`: the commands and page services the features contributed
  // (app/Composition); it outlives the window. None: only the window's own
  // commands, every page service missing.
  explicit TFMain(TdbAccess &dataModule, const fv::CommandRegistry *registry = nullptr, QWidget *parent = nullptr);
  ~TFMain() override;

  // fv::CommandHost
  QWidget *dialogParent() override { return this; }
  TdbAccess &dataModule() override { return FDataModule; }
  TElementTypInfos &typInfos() override { return *FTypInfos; }
  fv::ElementShower &elements() override { return *this; }
  TEntityBean *shownElement() const override;
  void refreshNavigationTree() override { RefreshNavigationTree(); }
  void showOverviewForm(int kind) override { ShowOverviewForm(kind); }
  void optionsChanged() override;
  fv::ReminderServices *reminders() override { return FReminders.get(); }
  void refreshReminderGrid() override { RefreshReminderGrid(); }

  // The options window at a page; false when no feature offers it or it was not confirmed.
  bool ShowOptionen(int mode, bool allowSelect);

  // fv::ElementShower
  bool ShowElement(TEntityBean *element, const TEntityBeanClass *elementClass, int preSelectParentID,
                   TEditMode editMode, bool addToHistory) override;
  bool ShowElementByID(int id, const QString &ebClassName, TEditMode editMode, bool addToHistory = true) override;
  bool IsEditing() const override;

  void RefreshNavigationTree();
  // The report menu's templates anew (also each time the menu opens).
  void RefreshReportsMenu();
  // The reminder grid below the tree, anew from the database.
  void RefreshReminderGrid();
  fv::ReminderGridView *ReminderGrid() const { return GridErinnerung; }
  // "Aktualisieren": the tree anew, and the shown element when another
  // workstation stored a newer version of it.
  void Refresh();
  void UpdateStatusBar(bool full);
  void ShowStartPage();
  void RefreshHistoryMenu();
  // "Zurück" (tag -1) and the history drop-down (tags 0..9); "Vorwärts".
  void NavigateBack(int tag);
  void NavigateForward();
  // The tree search with the text of eSearchTree.
  void StartTreeSearch();
  void StopTreeSearch();
  // Tree mode 0 "Alle", 1 "nach Kategorien" (setting 197).
  void SetTreeMode(int mode);
  // Measures the database access time into the status bar (the system check).
  void SystemCheck();
  // A start page link: "AKTION:" commands, web and mail addresses, other pages.
  void StartPageLink(const QUrl &url);

  // The search bar above the element panel and the result grid below it.
  void StartTableSearch();
  void StopTableSearch();
  // Opens or closes the result splitter ("Suche..."); opening makes way for
  // the element area.
  void SetSearchResultsOpen(bool open);
  bool SearchResultsOpen() const;
  // Runs a filter into the result grid.
  void ApplyFilter(TEBFilter *filter);
  // Refills cFilter: recently used filters, separator, saved filters.
  void RefreshFilterList();
  // "Filter bearbeiten": the filter dialog on the chosen filter; its filter
  // runs on OK.
  void EditFilter();
  // Empties the word index and indexes every element anew, with progress.
  void RebuildSearchIndex();

  // Overview forms: kind 0 removes the embedded one, 1 embeds the info
  // centre, 2 the e-mail centre (an earlier one from the history when there
  // is one). Errors come back with "ShowOverviewForm <kind>" in front.
  void ShowOverviewForm(int kind);
  // Embeds a form (none: removes the embedded one). False when the shown
  // element could not be left; nothing changes then.
  bool SelectOverviewForm(TOverviewForm *form, bool addToHistory);
  TOverviewForm *SelectedOverviewForm() const { return FSelectedOverviewForm; }
  // The rights dialog ("Login und Nutzerrechte", status bar panel 2).
  void ShowRechteEdit();

  TElementTypInfos &TypInfos() const { return *FTypInfos; }
  TPresentation &Presentation() const { return *FPresentation; }
  TSelectionHistory &SelectionHistory() const { return *FSelectionHistory; }
  fv::NavigationTreeModel &TreeModel() const { return *FTreeModel; }
  fv::NavigationTreeModel &TreeSearchModel() const { return *FTreeSearchModel; }
  fv::ElementPanelWidget *ElementPanel() const { return FElementPanel; }
  TFastSearchPresenter &SearchPresenter() const { return *FSearchPresenter; }
  fv::SearchBarLogic &SearchBar() const { return *FSearchBar; }
  fv::FilterList &Filters() const { return *FFilters; }
  double ServerAccessTime() const { return FServerAccessTime; }
  // The type chosen in the tree (index into TypInfos), -1 for none.
  int SelectedTypIndex() const { return FSelectedTypIndex; }
  QAction *Action(const QString &name) const;

protected:
  void showEvent(QShowEvent *event) override;
  bool event(QEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void FormCreate();
  void FormShow();
  void FormActivate();
  void createActions();
  void createMenus();
  void createLayout();
  void createStatusBar();
  QAction *addAction(const QString &name, const QString &caption, const std::function<void()> &onTrigger);
  void addContributedActions();
  void buildTypeMenus();
  void updateCommandStates();
  // The panel's one "state changed" signal: right side, commands, focus.
  void panelStateChanged();
  // Web and mail addresses outside the program; tells the user when nothing opens them.
  void openExternal(const QUrl &url);
  void showRightSide(bool elementArea);
  void treeCurrentChanged(const QModelIndex &index);
  void newElement(int typIndex, bool child);
  void openHelpPage(int page);
  bool showHistoryEntry(const TSelectionHistoryItem &item);
  void setPlaceholder(QLineEdit *edit, bool focused);
  void createSearchBar(QWidget *parent, QBoxLayout *layout);
  void createResultGrid(QSplitter *splitter);
  void syncSearchBar();
  void removeOverviewForm();
  void resultRowActivated(const QModelIndex &index);
  fv::RechteEditLogic::Context rechteContext();
  QIcon imageIcon(int imageIndex) const;
  QString programCaption() const;

  TdbAccess &FDataModule;
  std::unique_ptr<fv::CommandRegistry> FOwnRegistry;  // when none was given
  const fv::CommandRegistry *FRegistry = nullptr;
  std::unique_ptr<fv::ConfigParamTypSettings> FTypSettings;
  std::unique_ptr<TElementTypInfos> FTypInfos;
  std::unique_ptr<TPresentation> FPresentation;
  std::unique_ptr<TSelectionHistory> FSelectionHistory;
  std::unique_ptr<fv::NavigationTreeBuilder> FTreeBuilder;
  std::unique_ptr<fv::NavigationTreeBuilder> FSearchBuilder;
  // The word index on the current main connection (fetched anew per use: a
  // reconnect replaces the handler).
  std::unique_ptr<TFastSearch> FFastSearch;
  TFastSearch &FastSearch();
  // The filters on the current main connection.
  fv::FilterList &currentFilters();
  std::unique_ptr<fv::FilterList> FFilters;
  std::unique_ptr<fv::SearchBarLogic> FSearchBar;
  std::unique_ptr<fv::ReminderServices> FReminders;
  fv::ReminderGridView *GridErinnerung = nullptr;
  TFastSearchPresenter *FSearchPresenter = nullptr;
  TOverviewForm *FSelectedOverviewForm = nullptr;
  QPointer<QWidget> FOverviewPanel;  // the embedded form's panel
  fv::NavigationTreeModel *FTreeModel = nullptr;
  fv::NavigationTreeModel *FTreeSearchModel = nullptr;

  bool FNoEvents = false;
  bool FFirstActivate = true;
  bool FShown = false;
  double FServerAccessTime = 0;
  int FSelectedTypIndex = -1;
  QPersistentModelIndex FTreeCurrentBeforePress;

  // Controls (object names as other parts look them up).
  QSplitter *SplitterTree = nullptr;
  QWidget *PanelTree = nullptr;
  QLineEdit *eSearchTree = nullptr;
  QTreeView *TreeSearch = nullptr;
  QTabBar *PageControlTreeMode = nullptr;
  QTreeView *Tree = nullptr;
  QWidget *PanelErinnerung = nullptr;
  QCalendarWidget *cxDateNavigator1 = nullptr;
  QTextBrowser *WebBrowser1 = nullptr;
  QWidget *PanelMain = nullptr;
  QWidget *PanelOverview = nullptr;
  QWidget *PanelOverviewCaption = nullptr;
  QLabel *lPanelOverviewCaption = nullptr;
  QWidget *PanelMainSuche = nullptr;
  QLineEdit *eSearchTable = nullptr;
  QComboBox *cFilter = nullptr;
  QLabel *lSuchProgress = nullptr;
  QProgressBar *SuchProgressbar = nullptr;
  QSplitter *SplitterSuche = nullptr;
  QWidget *GridParentSuche = nullptr;
  QTableView *GridSuche = nullptr;
  fv::ElementPanelWidget *FElementPanel = nullptr;
  QLabel *FStatusPanels[4] = {};
  QTimer *TimerSystemCheck = nullptr;
  QMenu *MenuNeu = nullptr;
  QMenu *MenuPopUpBack = nullptr;
  QMenu *PopupMenuNav = nullptr;
  QMenu *MenuEinstellungenMerkmale = nullptr;
  QMenu *MenuEinstellungenDetails = nullptr;
  QMenu *MenuEinstellungenVerknuepfungen = nullptr;
  QMenu *MenuBerichte = nullptr;
  QList<QAction *> m_reportActions;  // the report menu's templates
  QToolBar *FToolBar = nullptr;
};
