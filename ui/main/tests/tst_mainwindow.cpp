// The real main window, offscreen, on a seeded single-user database: start
// page, status bar, menus, the tree (types by setting, top elements, lazy
// children, category mode, re-expansion), the tree search, element selection
// with back/forward, start page links, and the screenshot for the README.
#include "core/Exception.h"
#include "core/ProductValues.h"
#include "core/ProgramModule.h"
#include "db/DatabaseUpdate.h"
#include "db/DbAccess.h"
#include "db/tests/DbTestUtil.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "model/EBKunde.h"
#include "model/EBKundeMerkmal.h"
#include "model/EBProjekt.h"
#include "model/ModelClasses.h"
#include "platform/Notifier.h"
#include "platform/Settings.h"
#include "ui/main/CommandIds.h"
#include "ui/main/ElementPanelWidget.h"
#include "ui/main/FastSearch.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MainWindowLogic.h"
#include "ui/main/OverviewForm.h"
#include "ui/main/SearchResultModel.h"
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTabBar>
#include <QTextBrowser>
#include <QTreeView>
#include <QtTest>

namespace {

void writeFile(const QString &path, const QByteArray &bytes) {
  // Creates the parent folders first, because QFile cannot open a path whose folder does not exist
  // yet.
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

void copyFolder(const QString &from, const QString &to) {
  QDir().mkpath(to);
  // Copies only the files at the top level. QFile::copy does not overwrite an existing target, and
  // its result is ignored here.
  for (const QFileInfo &fi : QDir(from).entryInfoList(QDir::Files)) QFile::copy(fi.filePath(), to + '/' + fi.fileName());
}

// Pads to three digits, e.g. 7 → "Kunde 007" and 150 → "Kunde 150", so the text order of the names
// matches their numbers.
QString customerName(int i) { return QStringLiteral("Kunde %1").arg(i, 3, 10, QChar(u'0')); }

// Returns the first child whose column-0 display text matches, or an invalid index when none does.
QModelIndex childByText(const QAbstractItemModel &m, const QModelIndex &parent, const QString &text) {
  for (int r = 0; r < m.rowCount(parent); ++r)
    if (m.index(r, 0, parent).data().toString() == text) return m.index(r, 0, parent);
  return {};
}

QStringList childTexts(const QAbstractItemModel &m, const QModelIndex &parent) {
  QStringList out;
  for (int r = 0; r < m.rowCount(parent); ++r) out << m.index(r, 0, parent).data().toString();
  return out;
}

// An overview form as the info centre and the e-mail centre are: a panel the
// main window borrows, a caption strip, a refresh per change.
class TestOverviewForm : public TOverviewForm {
  Q_OBJECT
public:
  // The panel is a child of the form; overviewForms checks that the main window reparents it into
  // its own panel and gives it back.
  explicit TestOverviewForm(const QString &title) {
    setWindowTitle(title);
    m_panel = new QLabel(title, this);
    m_panel->setObjectName("TestOverviewPanel");
  }
  QWidget *OverviewPanel() override { return m_panel; }
  // Records every change the window reports, so tests can compare the sequence.
  void RefreshOverview(TOverviewChange change) override { refreshes << change; }
  QList<TOverviewChange> refreshes;

private:
  QLabel *m_panel;
};

} // namespace

class TestMainWindow : public QObject {
  Q_OBJECT
  QString rootDir, prog, data;
  std::unique_ptr<TdbAccess> dm;
  // Declared after dm, so by default it would be destroyed first; cleanupTestCase also resets it
  // explicitly before the logout.
  std::unique_ptr<TFMain> window;
  // URLs passed to the registry's openUrl hook, which records them instead of opening them.
  QList<QUrl> opened;
  fv::CommandRegistry registry;

  // The main database handler of the connected data access.
  TQVDatabaseHandler *h() { return dm->GetByIndex(dbMain); }
  QTreeView *tree() { return window->findChild<QTreeView *>("Tree"); }
  // Opens a node the way a click does, once the view has laid out the model.
  void expand(const QModelIndex &index) {
    QCoreApplication::processEvents();
    tree()->expand(index);
  }
  // Finds a top-level type node by its caption; returns an invalid index if the type is not shown.
  QModelIndex root(const QString &text) { return childByText(window->TreeModel(), {}, text); }

private slots:
  // Installs a hook that ensures the element tables on a handler given to DatabaseUpdate. The
  // install-path setting is stored under "FVT", the same name as RegistryValueName in Modul_T.ini,
  // so the program finds the data folder. ClientServer=0 matches the "Lokale Datenbank" status
  // panel. Init supplies the shipped categories that categoryMode uses, and Html supplies the
  // start page. SetProduct reads the module file, so the window title and FAQ URL come from it.
  void initTestCase() {
    TQVDatabaseFactory::registerStandardClasses();
    fv::model::RegisterModelClasses();
    fv::DatabaseUpdate::SetEntityTableCheck([](TQVDatabaseHandler *handler) {
      fv::model::ElementSchema().EnsureTables(handler);
    });
    rootDir = fv::test::freshTempDir("mainwindow");
    prog = rootDir + "/prog";
    data = rootDir + "/data";
    qputenv("FELVARO_CONFIG_DIR", (rootDir + "/cfg").toUtf8());
    qputenv("FELVARO_SYSTEM_CONFIG_DIR", (rootDir + "/sys").toUtf8());
    fv::Settings::writeString(fv::SettingsScope::System, fv::kInstallPathKey, "FVT", data);
    writeFile(prog + "/Modul_T.ini",
              "[Module]\r\nCaption=Felvaro\r\nRegistryValueName=FVT\r\nID=\r\nClientServer=0\r\n"
              "URL=https://www.felvaro.example/\r\n");
    writeFile(prog + "/felvaro", "#!\n");
    writeFile(data + "/noVSCheck.txt", "");
    copyFolder(FV_DATA_DIR "/Init", prog + "/Init");
    copyFolder(FV_DATA_DIR "/Html", data + "/Html");
    fv::SetProduct(fv::computeProductValues(fv::ReadProgramModule(prog, {}, false)));

    fv::DataModuleCore::Options o;
    o.programFile = prog + "/felvaro";
    o.version = "2013.1";
    dm = std::make_unique<TdbAccess>(QStringList{}, o);
    // Connect and then Login must both succeed before any bean is created on h().
    QVERIFY(dm->Connect());
    QVERIFY(dm->Login());

    // 150 customers, one archived, a branch under the first; a project; notes hidden.
    for (int i = 1; i <= 150; ++i) {
      TEBKunde *k = TEBKunde::Create(-1, h());
      k->SetName(customerName(i));
      if (i == 1) {
        k->SetFirma("Bäckerei Sonnenschein GmbH");
        k->SetNachname("Brandt");
        k->SetVorname("Marion");
        k->SetStrasse("Lindenallee 12");
        k->SetPLZ("04109");
        k->SetOrt("Leipzig");
        k->SetEmail1("info@sonnenschein.example");
        k->SetTelefonFest("0341 555 0123");
      }
      k->Store();
    }
    TEBKunde *archived = TEBKunde::Create(-1, h());
    archived->SetName("Altbestand");
    // An archived customer, which treeTypesAndElements expects to be missing from the customer
    // list.
    archived->SetArchiv(1);
    archived->Store();
    TEBKunde *branch = TEBKunde::Create(-1, h());
    branch->SetName("Filiale Nord");
    // FindOrCreate gives the bean of Kunde 001 by ID. As a child, Filiale Nord appears only under
    // Kunde 001, not among the top customers.
    branch->SetParent(static_cast<TEBKunde *>(
        TEntityBeanGlobalList::Instance().FindOrCreate(h()->CalcSQL_Int(0, "SELECT ID FROM Kunde WHERE Name='Kunde 001'"),
                                                       TEBKunde::StaticClass(), h())));
    branch->Store();
    TEBProjekt *p = TEBProjekt::Create(-1, h());
    p->SetName("Umbau Lager");
    p->Store();
    // This setting hides one element type from the tree, so it is missing from the twelve root
    // captions checked later.
    dm->Params().setConfigParam("ShowElementTypInTree_11", 0);

    registry.services().openUrl = [this](const QUrl &u) {
      opened << u;
      return true;
    };
    // The tree search finds the customers through the word index.
    TFastSearch index(h());
    TEBKundeList customers(h());
    customers.Load("", "", {}, true);
    for (int i = 0; i < customers.Count(); ++i) index.Add(customers.getItem(i));
    // Collects any messages raised while the window is built.
    fv::RecordingNotifier quiet;
    window = std::make_unique<TFMain>(*dm, &registry);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
  }
  void cleanupTestCase() {
    // The window refers to *dm, so it goes first; only then does dm log out and get destroyed, and
    // the bean list is cleared after that.
    window.reset();
    if (dm) dm->Logout();
    dm.reset();
    TEntityBeanGlobalList::Instance().Clear();
    SetProcessLogFile(nullptr);
  }

  void startPageAndStatusBar() {
    auto *browser = window->findChild<QTextBrowser *>("WebBrowser1");
    QVERIFY(browser->isVisible());
    QVERIFY(browser->toPlainText().contains("Willkommen bei Felvaro"));
    QVERIFY(!window->findChild<QWidget *>("PanelMain")->isVisible());
    QCOMPARE(window->windowTitle(), fv::Product().ProgramTitle);
    // At start the history holds one entry, the start page.
    QCOMPARE(window->SelectionHistory().Count(), 1);
    QCOMPARE(window->SelectionHistory().getItem(0)->Caption(), QString("Startseite"));

    auto panel = [&](int i) { return window->findChild<QLabel *>("StatusBarPanel" + QString::number(i))->text(); };
    const QDate today = QDate::currentDate();
    // Panel 0 ends with today's date and panel 1 shows the ISO week, e.g. "23. KW".
    QVERIFY2(panel(0).endsWith(", " + today.toString("dd.MM.yyyy")), qPrintable(panel(0)));
    QCOMPARE(panel(1), QString::number(today.weekNumber()) + ". KW");
    QCOMPARE(panel(2), QString("Kein Login"));
    QCOMPARE(panel(3), QString("Lokale Datenbank"));
    window->SystemCheck();
    QVERIFY(window->ServerAccessTime() > 0);
    // The access time is compared as a fraction of a day, so 1.0/86400 is one second; the panel
    // shows it in milliseconds with a comma and three decimals, e.g. "Lokale Datenbank (2,517
    // ms)".
    QVERIFY(window->ServerAccessTime() < 1.0 / 86400); // a local query takes less than a second
    QVERIFY2(QRegularExpression("^Lokale Datenbank \\(\\d+,\\d{3} ms\\)$").match(panel(3)).hasMatch(),
             qPrintable(panel(3)));
  }

  void menus() {
    QCOMPARE(window->Action("MenuBearbeitenNeu0")->text(), QString("Neuer Kunde"));
    QCOMPARE(window->Action("MenuBearbeitenNeu8")->text(), QString("Neue Aktion"));
    QCOMPARE(window->Action("MenuBearbeitenNeu6")->text(), QString("Neues Objekt"));
    for (const char *name : {"MenuProgrammBeenden", "MenuBearbeitenSuche", "MenuBearbeitenEditStart",
                             "MenuBearbeitenEditSave", "MenuBearbeitenEditCancel", "MenuBearbeitenEditLoeschen",
                             "MenuBearbeitenAktualisieren", "MenuBearbeitenHome", "MenuBearbeitenBack",
                             "MenuBearbeitenForward", "MenuHilfeUeber"})
      QVERIFY2(window->Action(name), name);
    // Commands of features nobody contributed are not offered at all.
    for (const char *name : {"MenuBerichtverwaltung", "MenuExtrasInfoCenter", "MenuExtrasEmailCenter",
                             "MenuNavNavigationsbaumanpassen", "MenuHilfeUpdate"})
      QVERIFY2(!window->Action(name), name);
    // With only the start page shown there is no previous entry and no element to edit.
    QVERIFY(!window->Action("MenuBearbeitenBack")->isEnabled());
    QVERIFY(!window->Action("MenuBearbeitenEditStart")->isEnabled());
    QCOMPARE(window->Action("MenuBearbeitenEditSave")->shortcut(), QKeySequence(QKeySequence::Save));
    QCOMPARE(window->Action("MenuBearbeitenEditCancel")->shortcut(), QKeySequence(Qt::Key_Escape));
    QCOMPARE(window->Action("MenuBearbeitenEditStart")->shortcut(), QKeySequence(Qt::Key_F2));
    auto *details = window->findChild<QMenu *>("MenuEinstellungenDetails");
    // The main window's registry has no editDetails service, so the details menu stays hidden.
    QVERIFY(!details->menuAction()->isVisible());

    // With the detail editors contributed, one item per type with extra data.
    fv::CommandRegistry editors;
    QStringList edited;
    editors.services().editDetails = [&edited](fv::CommandHost &, const TElementTypInfo &t, bool references) {
      edited << t.FCaptionPlural + (references ? "/Verknüpfungen" : "/Zusatzdaten");
      return true;
    };
    fv::RecordingNotifier quiet;
    TFMain other(*dm, &editors);
    other.show();
    auto *otherDetails = other.findChild<QMenu *>("MenuEinstellungenDetails");
    QVERIFY(otherDetails->menuAction()->isVisible());
    QCOMPARE(otherDetails->actions().first()->text(), QString("Zusatzdaten für Kunden"));
    otherDetails->actions().first()->trigger();
    // The first entry of the references menu is also for customers, hence "Kunden/Verknüpfungen".
    other.findChild<QMenu *>("MenuEinstellungenVerknuepfungen")->actions().first()->trigger();
    QCOMPARE(edited, QStringList({"Kunden/Zusatzdaten", "Kunden/Verknüpfungen"}));
  }

  void treeTypesAndElements() {
    QStringList roots = childTexts(window->TreeModel(), {});
    QCOMPARE(roots, QStringList({"Kunden", "Mandanten", "Lieferanten", "Kontakte", "Mitarbeiter", "Projekte", "Objekte",
                                 "Ressourcen", "Aktionen", "Termine", "Dokumente", "Aufgaben"}));
    // Nothing is read before a type opens.
    const QModelIndex kunden = root("Kunden");
    // Children of a type are read only when it is expanded, so the row count is 0 before that.
    QCOMPARE(window->TreeModel().rowCount(kunden), 0);
    expand(kunden);
    const QStringList customers = childTexts(window->TreeModel(), kunden);
    // 150 rather than 152: Altbestand is archived, and Filiale Nord is a child of Kunde 001.
    QCOMPARE(customers.size(), 150);
    QCOMPARE(customers.first(), QString("Kunde 001"));
    QVERIFY(!customers.contains("Altbestand"));
    QVERIFY(!customers.contains("Filiale Nord"));

    const QModelIndex first = childByText(window->TreeModel(), kunden, "Kunde 001");
    // Children of an element are also loaded lazily.
    QCOMPARE(window->TreeModel().rowCount(first), 0);
    expand(first);
    QCOMPARE(childTexts(window->TreeModel(), first), QStringList({"Filiale Nord"}));

    // "Aktualisieren" keeps open what was open.
    window->Action("MenuBearbeitenAktualisieren")->trigger();
    // Refreshing rebuilds the model, so indexes are looked up again by text; only the nodes that
    // were open are open again.
    const QModelIndex kundenAgain = root("Kunden");
    QVERIFY(tree()->isExpanded(kundenAgain));
    QVERIFY(tree()->isExpanded(childByText(window->TreeModel(), kundenAgain, "Kunde 001")));
    QVERIFY(!tree()->isExpanded(root("Projekte")));
  }

  void selectionAndHistory() {
    const QModelIndex kunden = root("Kunden");
    expand(kunden);
    // Selecting a tree row shows the element; returns the caption of the shown element, or an
    // empty string if none is shown.
    auto select = [&](const QString &name) {
      tree()->setCurrentIndex(childByText(window->TreeModel(), kunden, name));
      TEntityBean *shown = window->ElementPanel()->controller().SelectedElement();
      return shown ? shown->GetCaption() : QString();
    };
    QCOMPARE(select("Kunde 002"), QString("Kunde 002"));
    QVERIFY(window->findChild<QWidget *>("PanelMain")->isVisible());
    QVERIFY(!window->findChild<QWidget *>("WebBrowser1")->isVisible());
    QVERIFY(window->Action("MenuBearbeitenEditStart")->isEnabled());
    QCOMPARE(select("Kunde 003"), QString("Kunde 003"));
    QCOMPARE(select("Kunde 004"), QString("Kunde 004"));
    // Start page plus 002, 003 and 004 makes 4 entries. The history actions are numbered by
    // position: Back2 is Kunde 003, and Back3, the current entry, is checked.
    QCOMPARE(window->SelectionHistory().Count(), 4);
    QCOMPARE(window->Action("MenuBearbeitenBack2")->text(), QString("Kunde 003"));
    QVERIFY(window->Action("MenuBearbeitenBack3")->isChecked());

    // Kunde 003 is gone meanwhile: "Zurück" skips it.
    TEntityBean *gone = window->ElementPanel()->controller().SelectedElement();
    QVERIFY(gone);
    TEntityBean *k3 = TEntityBeanGlobalList::Instance().FindOrNil(
        h()->CalcSQL_Int(0, "SELECT ID FROM Kunde WHERE Name='Kunde 003'"), h());
    QVERIFY(k3);
    // Freeing Kunde 003 from the global list removes it, so going back from position 3 skips
    // position 2 and lands on position 1, Kunde 002.
    TEntityBeanGlobalList::Instance().Free(k3);
    window->Action("MenuBearbeitenBack")->trigger();
    QCOMPARE(window->ElementPanel()->controller().SelectedElement()->GetCaption(), QString("Kunde 002"));
    QCOMPARE(window->SelectionHistory().CurrentPosition(), 1);
    QVERIFY(window->Action("MenuBearbeitenForward")->isEnabled());
    window->Action("MenuBearbeitenBack")->trigger();
    QVERIFY(window->findChild<QWidget *>("WebBrowser1")->isVisible());
    QVERIFY(!window->Action("MenuBearbeitenBack")->isEnabled());
    window->Action("MenuBearbeitenForward")->trigger();
    QCOMPARE(window->ElementPanel()->controller().SelectedElement()->GetCaption(), QString("Kunde 002"));
    // Showing another element drops the forward entries.
    QCOMPARE(select("Kunde 005"), QString("Kunde 005"));
    // After Forward the position is 1 (Kunde 002). Selecting 005 cuts everything after it and
    // appends: start page, 002, 005 = 3 entries.
    QCOMPARE(window->SelectionHistory().Count(), 3);
    QVERIFY(!window->Action("MenuBearbeitenForward")->isEnabled());
    window->Action("MenuBearbeitenHome")->trigger();
    QVERIFY(window->findChild<QWidget *>("WebBrowser1")->isVisible());
  }

  void categoryMode() {
    // Two customers in the shipped category "Stammkunde".
    TEBKundeMerkmalList cats(h());
    // Loads the shipped category by name with a bound parameter; exactly one must exist.
    cats.Load("Name=:p1", "", TVariantArray{"Stammkunde"}, true);
    QCOMPARE(cats.Count(), 1);
    auto *stamm = cats.getItem(0);
    for (const char *n : {"Kunde 010", "Kunde 011"})
      stamm->AddKunde(static_cast<TEBKunde *>(TEntityBeanGlobalList::Instance().FindOrCreate(
          h()->CalcSQL_Int(0, QString("SELECT ID FROM Kunde WHERE Name='%1'").arg(n)), TEBKunde::StaticClass(), h())));
    // Stores the category together with its two new customers.
    stamm->Store();

    // The second tab switches the tree to category mode, and config value 197 follows the tab
    // index.
    window->findChild<QTabBar *>("PageControlTreeMode")->setCurrentIndex(1);
    QCOMPARE(dm->Config()->getValueI(197), 1);
    const QModelIndex kunden = root("Kunden");
    expand(kunden);
    QStringList categories = childTexts(window->TreeModel(), kunden);
    // Only the set of categories is checked, so the list is sorted first.
    categories.sort();
    QCOMPARE(categories,
             QStringList({"Geschäftskunde", "Interessent", "Neukunde", "Privatkunde", "Stammkunde", "Öffentliche Hand"}));
    const QModelIndex stammNode = childByText(window->TreeModel(), kunden, "Stammkunde");
    expand(stammNode);
    QCOMPARE(childTexts(window->TreeModel(), stammNode), QStringList({"Kunde 010", "Kunde 011"}));
    const QModelIndex projekte = root("Projekte");
    expand(projekte);
    QVERIFY(childTexts(window->TreeModel(), projekte).contains("Angebotsphase"));

    window->findChild<QTabBar *>("PageControlTreeMode")->setCurrentIndex(0);
    QCOMPARE(dm->Config()->getValueI(197), 0);
    // Switching back keeps Kunden open and lists the 150 customers again.
    QVERIFY(tree()->isExpanded(root("Kunden")));
    QCOMPARE(window->TreeModel().rowCount(root("Kunden")), 150);
  }

  void treeSearch() {
    fv::RecordingNotifier notes;
    auto *edit = window->findChild<QLineEdit *>("eSearchTree");
    edit->setText("   ");
    // Text of spaces only counts as empty: a notice comes up and no result view opens.
    window->StartTreeSearch();
    QCOMPARE(notes.texts(), QStringList({QString::fromUtf8(fv::kTreeSearchEmptyMessage)}));
    QVERIFY(!window->findChild<QTreeView *>("TreeSearch")->isVisible());

    edit->setText(" Kunde ");
    window->StartTreeSearch();
    // The search trims the text shown in the edit field.
    QCOMPARE(edit->text(), QString("Kunde"));
    auto *search = window->findChild<QTreeView *>("TreeSearch");
    QVERIFY(search->isVisible());
    const QAbstractItemModel &m = *search->model();
    QCOMPARE(m.rowCount(), 1);
    const QModelIndex r = m.index(0, 0);
    // One result node counts all 150 hits but holds only 100 children, and it is expanded.
    QCOMPARE(r.data().toString(), QString("Suchergebnisse (150 gefunden,100 angezeigt)"));
    QCOMPARE(m.rowCount(r), 100);
    QVERIFY(search->isExpanded(r));
    // A hit shows its element.
    search->setCurrentIndex(m.index(4, 0, r));
    // The hits are ordered by name, so row 4 is Kunde 005.
    QCOMPARE(window->ElementPanel()->controller().SelectedElement()->GetCaption(), QString("Kunde 005"));

    window->StopTreeSearch();
    QVERIFY(!search->isVisible());
    // Stopping hides the results and puts the prompt text back.
    QCOMPARE(edit->text(), QString("Suchtext eingeben"));
    // Leaves the start page shown for the next test.
    window->ShowStartPage();
  }

  // Without a search hook the window searches the word index.
  void treeSearchUsesTheWordIndex() {
    // VersionHistoryActive=1 picks the active row of customer 1.
    const int id = h()->CalcSQL_Int(0, "SELECT ID FROM Kunde WHERE Firma=:p1 AND VersionHistoryActive=1",
                                    TVariantArray{QString("Bäckerei Sonnenschein GmbH")});
    TFastSearch index(h());
    TEntityBean *customer = TEntityBeanGlobalList::Instance().FindOrCreate(id, TEBKunde::StaticClass(), h());
    index.Add(customer);
    fv::RecordingNotifier quiet;
    // This window has no registry, so the search goes to the word index.
    TFMain other(*dm);
    other.findChild<QLineEdit *>("eSearchTree")->setText("sonnenschein leipzig");
    other.StartTreeSearch();
    const QAbstractItemModel &m = *other.findChild<QTreeView *>("TreeSearch")->model();
    const QModelIndex r = m.index(0, 0);
    // Both words come from customer 1 (company and city), and it is the only hit.
    QCOMPARE(r.data().toString(), QString("Suchergebnisse (1 gefunden)"));
    QCOMPARE(m.rowCount(r), 1);
    QCOMPARE(m.index(0, 0, r).data().toString(), customer->GetCaption());
  }

  void startPageLinks() {
    fv::RecordingNotifier notes;
    window->StartPageLink(QUrl("AKTION:MenuBearbeitenNeu"));
    // Action names are shown uppercased. "Neu" with no type chosen asks for a choice first, and an
    // unknown name is reported as invalid.
    window->StartPageLink(QUrl("AKTION:Unbekannt"));
    QCOMPARE(notes.texts().value(0), QString("Bitte wählen Sie zuerst in der Liste aus, was Sie anlegen wollen."));
    QCOMPARE(notes.texts().value(1), QString("Ungültige Aktion \"UNBEKANNT\"."));
    window->StartPageLink(QUrl("AKTION:MenuHilfeUpdate"));
    // MenuHilfeUpdate is a known name but has no contributed command, so it is reported as not
    // available.
    QCOMPARE(notes.texts().value(2), QString("Die Aktion \"MENUHILFEUPDATE\" ist momentan nicht verfügbar."));
    opened.clear();
    window->StartPageLink(QUrl("https://www.felvaro.example/x"));
    window->StartPageLink(QUrl("mailto:info@felvaro.example"));
    window->Action("MenuHilfeFAQ")->trigger();
    // The web link, the mailto link and the FAQ command each go through the openUrl hook: 3 URLs,
    // the last the product's FAQ address.
    QCOMPARE(opened.size(), 3);
    QCOMPARE(opened.at(2).toString(), fv::Product().SupportFaqUrl);
    // Other pages come from the HTML folder only.
    window->StartPageLink(QUrl("../../etc/passwd"));
    // A relative path is looked up only in the HTML folder, by its file name, so
    // "../../etc/passwd" ends as the not-found page for "passwd".
    QVERIFY(window->findChild<QTextBrowser *>("WebBrowser1")->toPlainText().contains("Seite \"passwd\" nicht gefunden"));
  }

  // The word search above the element panel fills the result grid from the
  // index the maintenance command builds; a row shows its element.
  void searchBarAndResultGrid() {
    fv::RecordingNotifier notes;
    // Answers Yes to the rebuild question, giving two messages: the question and the completion.
    notes.answer(fv::mbYes);
    window->Action("MenuExtrasSuchindex")->trigger();
    QCOMPARE(notes.messages().size(), size_t(2));
    QVERIFY2(notes.texts().at(1).startsWith("Der Suchindex wurde neu aufgebaut ("), qPrintable(notes.texts().at(1)));
    // 152 customers: the 150 numbered ones plus Altbestand and Filiale Nord.
    QCOMPARE(h()->CalcSQL_Int(0, "SELECT COUNT(*) FROM FastSearch WHERE ClassNameUpper='TEBKUNDE'"), 152);

    auto *edit = window->findChild<QLineEdit *>("eSearchTable");
    auto *label = window->findChild<QLabel *>("lSuchProgress");
    auto *grid = window->findChild<QTableView *>("GridSuche");
    QCOMPARE(edit->text(), QString("Suchtext eingeben"));
    notes.clear();
    window->StartTableSearch();
    // The prompt text in the field counts as empty input.
    QCOMPARE(notes.texts(), QStringList({QString::fromUtf8(fv::kTreeSearchEmptyMessage)}));
    QVERIFY(!window->SearchResultsOpen());

    edit->setText("  kunde ");
    window->StartTableSearch();
    // Again capped at 100 shown rows out of 150 hits; the ID column is hidden.
    QCOMPARE(label->text(), QString("150 gefunden,100 angezeigt"));
    QVERIFY(label->isVisible());
    QVERIFY(window->SearchResultsOpen());
    QVERIFY(window->Action("MenuBearbeitenSuche")->isChecked());
    QVERIFY(window->findChild<QWidget *>("PanelMain")->isVisible());
    QCOMPARE(grid->model()->rowCount(), 100);
    QVERIFY(grid->isColumnHidden(TFastSearchPresenter::colID));
    const QModelIndex cell = grid->model()->index(7, TFastSearchPresenter::colName);
    const QString caption = cell.data().toString();
    QVERIFY(caption.startsWith("Kunde "));
    // A real mouse click on row 7 selects the element whose caption that cell shows.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
    QCOMPARE(window->ElementPanel()->controller().SelectedElement()->GetCaption(), caption);

    window->StopTableSearch();
    QVERIFY(!label->isVisible());
    QVERIFY(!window->SearchResultsOpen());
    QVERIFY(!window->Action("MenuBearbeitenSuche")->isChecked());
    // Stopping empties the grid and unchecks the search action.
    QCOMPARE(grid->model()->rowCount(), 0);
    window->ShowStartPage();
  }

  // cFilter lists the stored filters; choosing one runs it into the grid.
  void filterBox() {
    // On first use one stored filter per type is created, e.g. "Alle Projekte".
    window->RefreshFilterList();
    auto *box = window->findChild<QComboBox *>("cFilter");
    const int projects = box->findText("Alle Projekte");
    QVERIFY2(projects >= 0, "one filter per type at first use");
    box->setCurrentIndex(projects);
    // setCurrentIndex does not emit activated, which only user input sends, so the signal is sent
    // by hand to run the filter.
    emit box->activated(projects);
    auto *grid = window->findChild<QTableView *>("GridSuche");
    QVERIFY(window->SearchResultsOpen());
    // The only project is "Umbau Lager".
    QCOMPARE(grid->model()->rowCount(), 1);
    QCOMPARE(grid->model()->index(0, TFastSearchPresenter::colName).data().toString(), QString("Umbau Lager"));
    window->StopTableSearch();
    window->ShowStartPage();
  }

  // Overview forms borrow the right side: embedding hides the start page,
  // showing an element gives the panel back, choosing the kind again takes
  // the form from the history; failures name the kind.
  void overviewForms() {
    QList<TestOverviewForm *> made;
    fv::CommandRegistry overviews;
    // The factory throws for kind 2 and returns a new test form for any other kind.
    overviews.services().createOverviewForm = [&made](fv::CommandHost &, int kind) -> TOverviewForm * {
      if (kind == 2) throw fv::Exception("kein Postfach");
      made << new TestOverviewForm("Info-Center");
      return made.last();
    };
    // The command shows overview form 1, the kind the InfoCenter menu action triggers later.
    overviews.add({.id = QString::fromLatin1(fv::cmd::InfoCenter),
                   .caption = "Info-Center: aktuelle Termine und Aufgaben",
                   .menu = fv::MenuPlace::Extras,
                   .toolBar = true,
                   .run = [](fv::CommandHost &host) { host.showOverviewForm(1); }});
    // Setting 183 is on only while this window is built and shown, and is turned off again so
    // other windows start normally.
    dm->Config()->setValueB(183, true);
    fv::RecordingNotifier quiet;
    TFMain other(*dm, &overviews);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    dm->Config()->setValueB(183, false);

    // Setting 183: the info centre instead of the start page.
    QCOMPARE(made.size(), 1);
    QCOMPARE(other.SelectedOverviewForm(), made.first());
    QCOMPARE(other.SelectionHistory().Count(), 1);
    QCOMPARE(other.SelectionHistory().getItem(0)->Typ(), shOverview);
    auto *overview = other.findChild<QWidget *>("PanelOverview");
    QVERIFY(overview->isVisible());
    QVERIFY(!other.findChild<QTextBrowser *>("WebBrowser1")->isVisible());
    QCOMPARE(made.first()->OverviewPanel()->parentWidget(), overview);
    // Embedding refreshed the form once, with ovData.
    QCOMPARE(made.first()->refreshes, QList<TOverviewChange>{ovData});
    made.first()->SetOverviewCaption("Heute");
    QVERIFY(other.findChild<QWidget *>("PanelOverviewCaption")->isVisible());
    QCOMPARE(other.findChild<QLabel *>("lPanelOverviewCaption")->text(), QString("Heute"));

    const int id = h()->CalcSQL_Int(0, "SELECT ID FROM Kunde WHERE Name='Kunde 002' AND VersionHistoryActive=1");
    QVERIFY(other.ShowElementByID(id, "TEBKunde", emShow));
    QVERIFY(!other.SelectedOverviewForm());
    QVERIFY(!overview->isVisible());
    // Showing an element hands the panel back to its form.
    QCOMPARE(made.first()->OverviewPanel()->parentWidget(), made.first());

    other.Action("MenuExtrasInfoCenter")->trigger();
    // Choosing the kind again reuses the same form and adds a second overview entry to the
    // history.
    QCOMPARE(made.size(), 1);
    QCOMPARE(other.SelectedOverviewForm(), made.first());
    QCOMPARE(other.SelectionHistory().Count(), 2);
    QCOMPARE(other.SelectionHistory().getItem(1)->Typ(), shOverview);
    QVERIFY(!other.ElementPanel()->controller().SelectedElement());

    // Kind 0 returns to the start page.
    other.ShowOverviewForm(0);
    QVERIFY(!other.SelectedOverviewForm());
    QVERIFY(!overview->isVisible());
    QVERIFY(other.findChild<QTextBrowser *>("WebBrowser1")->isVisible());

    try {
      other.ShowOverviewForm(2);
      QFAIL("expected an error");
    } catch (const fv::Exception &e) {
      // The error is passed on with "ShowOverviewForm <kind>" and a CRLF in front of the factory's
      // message.
      QCOMPARE(e.message(), QString("ShowOverviewForm 2\r\nkein Postfach"));
    }
  }

  // "Login und Nutzerrechte" opens the rights dialog for the administrator.
  void rightsDialog() {
    fv::RecordingNotifier notes;
    QString opened;
    QTimer closer;
    // Triggering the action runs the dialog's own event loop, so this timer checks every 20 ms for
    // a visible dialog, records its title and closes it.
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
      for (auto *dialog : window->findChildren<QDialog *>())
        if (dialog->isVisible()) {
          opened = dialog->windowTitle();
          closer.stop();
          // Queued: showing the dialog may run events before its own loop starts.
          QTimer::singleShot(0, dialog, [dialog] { dialog->done(QDialog::Rejected); });
        }
    });
    closer.start();
    window->Action("MenuEinstellungenRechte")->trigger();
    closer.stop();
    QCOMPARE(opened, QString("Mitarbeiterrechte bearbeiten"));
    // Opening alone chooses nobody, so no refusal of the administrator pops up.
    QCOMPARE(notes.texts(), QStringList());
  }

  // The picture in the README: customers open, one selected.
  void screenshot() {
    const QString file = QStringLiteral(FV_SOURCE_DIR "/docs/screenshots/main-window.png");
    // Skipped when the picture already exists, unless FELVARO_SCREENSHOTS is 1.
    if (qEnvironmentVariableIntValue("FELVARO_SCREENSHOTS") != 1 && QFile::exists(file))
      QSKIP("Bildschirmfoto vorhanden (FELVARO_SCREENSHOTS=1 erneuert es)");
    // A fixed window size keeps the picture the same from run to run.
    window->resize(1200, 760);
    const QModelIndex kunden = root("Kunden");
    expand(kunden);
    tree()->setCurrentIndex(childByText(window->TreeModel(), kunden, "Kunde 001"));
    expand(childByText(window->TreeModel(), kunden, "Kunde 001"));
    tree()->setFocus();
    // Gives the window time to repaint before it is grabbed.
    QTest::qWait(50);
    const QPixmap shot = window->grab();
    // Creates the screenshots folder in the source tree if it is missing.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QVERIFY(shot.save(file));
  }
};

FV_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
