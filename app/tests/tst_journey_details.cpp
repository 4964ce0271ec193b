// Journeys through the extra-data, reference and category editors of the
// composed main window, on SQLite and on the PostgreSQL fixture: opened from
// the settings menus and the element page as a user opens them, with what
// the window shows afterwards.
#include "app/tests/JourneyFixture.h"
#include "entity/ElementTypInfo.h"
#include "ui/main/EditElementDetails.h"
#include "ui/main/EditElementMerkmale.h"
#include "ui/main/ElementTabsWidget.h"
#include "ui/main/DokumentViewer.h"
#include "ui/main/widgets/RichEditFrame.h"
#include <QToolBar>
#include "model/ElementDetailGruppen.h"
#include "model/ElementDetailGruppenDefinition.h"
#include "model/ElementDetailGruppenLink.h"
#include "core/Help.h"
#include "entity/EntityBean.h"
#include "entity/ClassRegistry.h"
#include "entity/EntityBeanList.h"
#include "model/ModelClasses.h"
#include "db/tests/DbTestUtil.h"
#include "platform/RtfCodec.h"
#include <QTabBar>
#include <QTableWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

using fv::test::EngineJourney;
using fv::test::Journey;
using fv::test::startEngineJourney;
using fv::test::onModal;

namespace {

// Catches the help file the "Hilfe" buttons hand to the desktop, so that no viewer starts.
class HelpCatcher : public QObject {
  Q_OBJECT
public:
  // Registering this object for file URLs makes QDesktopServices call open() instead of starting a
  // viewer. The destructor removes the handler again, so later code gets the default behaviour.
  HelpCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
  ~HelpCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
  // The keyword of the last "Hilfe" click, taken once.
  QString take() {
    // The keyword comes from fv::LastHelpRequest only if a file URL was opened since the last
    // take. Otherwise the result is empty, so a Hilfe click that opened nothing shows up as an
    // empty entry.
    const QString k = opened ? fv::LastHelpRequest().keyword : QString();
    opened = false;
    return k;
  }
public slots:
  // The URL itself is ignored; take() reads the keyword from the recorded help request.
  void open(const QUrl &) { opened = true; }

private:
  bool opened = false;
};

// Another workstation: links the customer to the action through the
// definition (its class and ID), as its reference button does, under the
// customer's lock. Arguments: the connection, then customer, action,
// definition class and definition ID.
int linkElsewhere(const QStringList &args) {
  // The function runs in a process of its own, so the classes must be registered before any bean
  // is created there.
  TQVDatabaseFactory::registerStandardClasses();
  fv::model::RegisterModelClasses();
  // All arguments except the last four describe the connection, in the order in which
  // linkFromElsewhere passes them.
  auto h = fv::test::TestDatabase::handlerFromArgs(args.mid(0, args.size() - 4));
  h->SetSessionActive(true);
  // ids holds the customer ID, the action ID, the definition's class name and the definition ID,
  // in that order.
  const QStringList ids = args.mid(args.size() - 4);
  TEntityBeanGlobalList &global = TEntityBeanGlobalList::Instance();
  TEntityBean *kunde = global.FindOrCreate(ids.at(0).toInt(), *TEBClasses::Instance().Find("TEBKunde"), h.get());
  TEntityBean *aktion = global.FindOrCreate(ids.at(1).toInt(), *TEBClasses::Instance().Find("TEBAktion"), h.get());
  // The definition's class is looked up under the class name that was passed, not under a fixed
  // one.
  TEntityBean *definition = global.FindOrCreate(ids.at(3).toInt(), *TEBClasses::Instance().Find(ids.at(2)), h.get());
  kunde->Load();
  aktion->Load();
  definition->Load();
  // The exit code is 2 if the customer cannot be locked, 3 if the link fails, and 0 with LINKED on
  // stdout on success; the parent checks both.
  if (!kunde->Lock()) return 2;
  const bool linked = fv::LinkElements(kunde, aktion, nullptr, definition);
  // The lock is released whether or not the link succeeded.
  kunde->UnLock();
  QTextStream(stdout) << (linked ? "LINKED" : "FAILED") << Qt::endl;
  return linked ? 0 : 3;
}
// The comma expression registers the child entry point during static initialisation, so it is
// known before main runs.
const bool registered = (fv::test::registerChild(QStringLiteral("linkElsewhere"), linkElsewhere), true);

// A journey on the engine of the current data row; the server database goes with it.
// The item of a settings submenu, triggered as a click on it does.
QAction *menuItem(Journey &j, const char *menu, const QString &text) {
  // The submenu is found by object name and its item by the visible text. The result is null if
  // either is absent, and most callers verify it.
  auto *m = j.find<QMenu>(QString::fromLatin1(menu));
  if (!m) return nullptr;
  for (QAction *a : m->actions())
    if (a->text() == text) return a;
  return nullptr;
}

} // namespace

// Every test runs once per row of definitions_data, on SQLite and on PostgreSQL; the other _data
// functions reuse that table.
class JourneyDetailsTest : public QObject {
  Q_OBJECT

  static int scalar(TQVDatabaseHandler *h, const QString &sql, const TVariantArray &p = {}) {
    // Every count and ID in these tests goes through this one call, always with -1 as the first
    // argument.
    return h->CalcSQL_Int(-1, sql, p);
  }

  // All journeys of this class pass the tag D to startEngineJourney.
  void start(EngineJourney &e, const QString &name) { startEngineJourney(e, name, QStringLiteral("D")); }

private slots:
  void definitions_data() {
    QTest::addColumn<bool>("postgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgres") << true;
  }
  // Einstellungen → Zusatzdaten → "Zusatzdaten für Kunden": a field, the
  // refusals of a second "Hobby" and of bad groups; Einstellungen →
  // Verknüpfungen: a reference through the wizard with its counterpart on
  // the contacts, which the contacts' own dialog then lists.
  void definitions() {
    EngineJourney e;
    start(e, QStringLiteral("journey_details"));
    if (!e.j) return;
    Journey &j = *e.j;
    TQVDatabaseHandler *h = j.handler();
    fv::RecordingNotifier notes;

    QAction *details = menuItem(j, "MenuEinstellungenDetails", "Zusatzdaten für Kunden");
    QVERIFY(details);
    bool seen = false;
    // The catcher must exist before the first Hilfe click, so that no help viewer starts.
    HelpCatcher help;
    QStringList helpKeys;
    QStringList typeNames, messages;
    QString title, groupBox;
    int listed = -1;
    // Results are collected into variables and compared only after trigger() returns. A compare
    // that failed inside the handler would leave the lambda with the dialog still open.
    onModal<TFEditElementDetails>(
        [&](TFEditElementDetails &d) {
          title = d.windowTitle();
          for (int i = 0; i < d.Datentyp()->count(); ++i) typeNames << d.Datentyp()->itemText(i);
          // bNeu switches the dialog to a new field, which the group box title shows.
          QTest::mouseClick(d.findChild<QPushButton *>("bNeu"), Qt::LeftButton);
          groupBox = d.findChild<QGroupBox *>("GroupBoxDetail")->title();
          QTest::keyClicks(d.Name(), "Hobby");
          // Index 0 of the data type list is chosen for every new field here.
          d.Datentyp()->setCurrentIndex(0);
          // The first Uebernehmen stores Hobby. The second, on a new field with the same name, is
          // refused with the first message.
          QTest::mouseClick(d.Uebernehmen(), Qt::LeftButton);
          // The same name again, then under its own name.
          QTest::mouseClick(d.findChild<QPushButton *>("bNeu"), Qt::LeftButton);
          QTest::keyClicks(d.Name(), "Hobby");
          d.Datentyp()->setCurrentIndex(0);
          QTest::mouseClick(d.Uebernehmen(), Qt::LeftButton);
          // Renamed to Sport, the field is refused again, because the groups "Adresse;Bank" are
          // expected to count as having forbidden characters; Sport is never stored.
          d.Name()->setText("Sport");
          d.Gruppen()->setPlainText("Adresse;Bank");
          QTest::mouseClick(d.Uebernehmen(), Qt::LeftButton);
          // Taking the texts here keeps exactly the two refusals.
          messages = notes.texts();
          // Selecting the stored Hobby and applying it unchanged adds neither a message nor a row,
          // so the list still holds one entry.
          d.Liste()->setCurrentRow(0);
          QTest::mouseClick(d.Uebernehmen(), Qt::LeftButton);
          listed = d.Liste()->count();
          // The screenshot is written when the screenshots variable is 1 or the file does not
          // exist yet. The short wait lets the dialog paint first.
          const QString file = QStringLiteral(FV_SOURCE_DIR "/docs/screenshots/definition-dialog.png");
          if (qEnvironmentVariableIntValue("FELVARO_SCREENSHOTS") == 1 || !QFile::exists(file)) {
            QTest::qWait(50);
            d.grab().save(file);
          }
          // Each Hilfe click adds the keyword that was caught, one entry per dialog, in the order
          // the dialogs opened.
          QTest::mouseClick(d.findChild<QPushButton *>("bHilfe"), Qt::LeftButton);
          helpKeys << help.take();
          QTest::mouseClick(d.findChild<QPushButton *>("bSchliessen"), Qt::LeftButton);
        },
        &seen);
    details->trigger();
    QVERIFY(seen);
    QCOMPARE(title, QString("Zusatzdaten für Kunden"));
    QCOMPARE(groupBox, QString("Neues Zusatzdatenfeld anlegen"));
    // Sixteen data types are offered; the fifteenth is the imported picture.
    QCOMPARE(typeNames.size(), 16);
    QCOMPARE(typeNames.value(14), QString("Bild (importiert)"));
    QCOMPARE(messages.value(0),
             QString("Es existiert bereits eine Verknüpfung oder ein Zusatzdatenfeld mit dem Namen \"Hobby\"."));
    QVERIFY2(messages.value(1).startsWith("Ihre selbstgewählten Zusatzdatengruppen enthalten unerlaubte Zeichen."),
             qPrintable(messages.join('|')));
    // Only the two refusals appeared, so applying Hobby unchanged showed nothing.
    QCOMPARE(messages.size(), 2);
    QCOMPARE(listed, 1);
    // One active Hobby row proves that neither the second Hobby nor Sport was stored.
    QCOMPARE(scalar(h, "SELECT COUNT(*) FROM KundeDetail WHERE Name='Hobby' AND VersionHistoryActive=1"), 1);
    notes.clear();

    // A reference through the wizard.
    QAction *refs = menuItem(j, "MenuEinstellungenVerknuepfungen", "Verknüpfungen für Kunden");
    QVERIFY(refs);
    bool wizardSeen = false;
    QStringList refTypes;
    listed = -1;
    // Opened for references, the same dialog offers a single type, "Verknüpfung mit Element".
    onModal<TFEditElementDetails>(
        [&](TFEditElementDetails &d) {
          for (int i = 0; i < d.Datentyp()->count(); ++i) refTypes << d.Datentyp()->itemText(i);
          // The wizard handler is set before bWizard is clicked, because that click blocks in the
          // wizard.
          onModal<TFEditElementDetailsWizard>(
              [&](TFEditElementDetailsWizard &w) {
                // The first page comes up with rArt15 already checked, so next() keeps that
                // choice.
                QVERIFY(w.findChild<QRadioButton *>("rArt15")->isChecked());
                // next() moves on as the Next button does: first to the name page, then to the
                // target page.
                w.next();
                w.findChild<QLineEdit *>("eName")->setText("Ansprechpartner");
                w.next();
                auto *ziel = w.findChild<QComboBox *>("cZiel");
                ziel->setCurrentIndex(ziel->findText("Verknüpfung mit Kontakte"));
                // Finish creates the reference together with its counterpart on the contacts,
                // which the queries below check.
                w.button(QWizard::FinishButton)->click();
              },
              &wizardSeen);
          QTest::mouseClick(d.findChild<QPushButton *>("bWizard"), Qt::LeftButton);
          listed = d.Liste()->count();
          QTest::mouseClick(d.findChild<QPushButton *>("bHilfe"), Qt::LeftButton);
          helpKeys << help.take();
          QTest::mouseClick(d.findChild<QPushButton *>("bSchliessen"), Qt::LeftButton);
        },
        &seen);
    refs->trigger();
    QVERIFY(seen);
    QVERIFY(wizardSeen);
    QCOMPARE(refTypes, QStringList{"Verknüpfung mit Element"});
    // The two keywords come from the two dialogs, in the order they were opened.
    QCOMPARE(helpKeys, (QStringList{"anpassen_details", "anpassen_detailsreference"}));
    QCOMPARE(listed, 1);
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));
    // The new reference on the customers is found by its name; its ID must be positive.
    const int ansprech = scalar(h, "SELECT ID FROM KundeDetail WHERE Name='Ansprechpartner' AND VersionHistoryActive=1");
    QVERIFY(ansprech > 0);
    // The counterpart on the contacts, named Kunden, points back to the customers' reference
    // through ReferenzDetailID.
    QCOMPARE(scalar(h, "SELECT ReferenzDetailID FROM KontaktDetail WHERE Name='Kunden' AND VersionHistoryActive=1"),
             ansprech);

    // The contacts' reference dialog shows the counterpart with its target and name.
    QString counterpart, target, back;
    // Opening the contacts' reference dialog shows whether the counterpart is listed with its
    // target and the name of the opposite side.
    onModal<TFEditElementDetails>(
        [&](TFEditElementDetails &d) {
          // Selecting row 0 loads the only definition into the fields read next.
          d.Liste()->setCurrentRow(0);
          counterpart = d.Name()->text();
          target = d.ReferenzTyp()->currentText();
          back = d.ReferenzNameOther()->text();
          QTest::mouseClick(d.findChild<QPushButton *>("bSchliessen"), Qt::LeftButton);
        },
        &seen);
    menuItem(j, "MenuEinstellungenVerknuepfungen", "Verknüpfungen für Kontakte")->trigger();
    QVERIFY(seen);
    QCOMPARE(counterpart, QString("Kunden"));
    QCOMPARE(target, QString("Verknüpfung mit Kunden"));
    QCOMPARE(back, QString("Ansprechpartner"));
    // The main window is as before: nothing shown, the start page in view.
    QCOMPARE(j.states(), QString("0000"));
  }

  void categories_data() { definitions_data(); }
  // Einstellungen → Kategorien und Merkmale: a tree of three levels, the
  // refusal of a descendant as parent, deleting the root removes all levels;
  // "Kategorien bearbeiten" on a customer's edit page opens the same editor
  // and the page's tree shows the new category afterwards.
  void categories() {
    EngineJourney e;
    start(e, QStringLiteral("journey_categories"));
    if (!e.j) return;
    Journey &j = *e.j;
    TQVDatabaseHandler *h = j.handler();
    fv::RecordingNotifier notes;
    // add creates one category through the dialog: New, then the name, then the parent chosen by
    // its shown text, then apply. "- nicht unterordnen -" is the entry for no parent.
    auto add = [](TFEditElementMerkmale &d, const QString &name, const QString &parent) {
      QTest::mouseClick(d.findChild<QPushButton *>("bNeu"), Qt::LeftButton);
      d.Name()->setText(name);
      d.Parent()->setCurrentIndex(d.Parent()->findText(parent));
      QTest::mouseClick(d.findChild<QPushButton *>("bUebernehmen"), Qt::LeftButton);
    };
    bool seen = false;
    HelpCatcher help;
    QString helpKey;
    int levels = 0, afterDelete = -1;
    QStringList messages;
    onModal<TFEditElementMerkmale>(
        [&](TFEditElementMerkmale &d) {
          add(d, "Region", "- nicht unterordnen -");
          add(d, "Nord", "Region");
          add(d, "Hamburg", "Nord");
          // The depth of an item is its number of ancestors, and levels keeps the largest depth
          // plus one. For Region, then Nord, then Hamburg, Hamburg has two ancestors, which gives
          // 3.
          for (QTreeWidgetItemIterator it(d.Tree()); *it; ++it) {
            int depth = 0;
            for (QTreeWidgetItem *p = (*it)->parent(); p; p = p->parent()) ++depth;
            levels = std::max(levels, depth + 1);
          }
          // The root is selected by the ID its item holds under Qt::UserRole, then given its own
          // grandchild Hamburg as parent. That is refused with the first message.
          d.selectCategory(d.Tree()->topLevelItem(0)->data(0, Qt::UserRole).toInt());
          d.Parent()->setCurrentIndex(d.Parent()->findText("Hamburg"));
          QTest::mouseClick(d.findChild<QPushButton *>("bUebernehmen"), Qt::LeftButton);
          messages = notes.texts();
          // The texts are cleared so that the delete confirmation is collected on its own, and Yes
          // answers it.
          notes.clear();
          notes.answer(fv::mbYes);
          QTest::mouseClick(d.findChild<QPushButton *>("bLoeschen"), Qt::LeftButton);
          // Deleting the root empties the whole tree, children and grandchild included.
          afterDelete = d.Tree()->topLevelItemCount();
          messages << notes.texts();
          QTest::mouseClick(d.findChild<QPushButton *>("bHilfe"), Qt::LeftButton);
          helpKey = help.take();
          QTest::mouseClick(d.findChild<QPushButton *>("bSchliessen"), Qt::LeftButton);
        },
        &seen);
    menuItem(j, "MenuEinstellungenMerkmale", "Kategorien/Merkmale für Kunden")->trigger();
    QVERIFY(seen);
    QCOMPARE(levels, 3);
    QCOMPARE(messages, QStringList({"Sie können die Kategorie bzw. das Merkmal nicht sich selbst unterordnen.\r\n"
                                    "Lassen Sie ggfs. den Punkt \"unterordnen unter\" frei.",
                                    "Soll die Kategorie/das Merkmal \"Region\" endgültig gelöscht werden?"}));
    QCOMPARE(afterDelete, 0);
    QCOMPARE(helpKey, QString("anpassen_merkmale"));
    // KundeMerkmal holds no row at all afterwards, so the deletion also removed the two lower
    // levels.
    QCOMPARE(scalar(h, "SELECT COUNT(*) FROM KundeMerkmal"), 0);

    // From a customer's edit page.
    notes.clear();
    // After the settings dialog, clicks must reach the main window again, so the test waits until
    // that window is active.
    j.window().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&j.window()));
    j.clickTree("Kunden");
    j.toolBar("MenuBearbeitenNeu");
    j.click(j.find("KontakteEditFirma"));
    j.type("Nordlicht GmbH");
    // The button is visible on the edit page of the new customer that is being typed.
    auto *button = j.find<QPushButton>("MerkmaleEditButton");
    QVERIFY(button->isVisible());
    // The editor opened from the page is the same dialog type; one root category is added and the
    // dialog is closed.
    onModal<TFEditElementMerkmale>([&](TFEditElementMerkmale &d) {
      add(d, "Stammkunde", "- nicht unterordnen -");
      QTest::mouseClick(d.findChild<QPushButton *>("bSchliessen"), Qt::LeftButton);
    }, &seen);
    j.click(button);
    QVERIFY(seen);
    auto *tree = j.find<QTreeWidget>("TreeMerkmale");
    // The page's tree shows the new category without reloading. Its name is in column 1 and its
    // check box in column 0.
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(tree->topLevelItem(0)->text(1), QString("Stammkunde"));
    // Checking the box and pressing Ctrl+S assigns the category, which gives one row in
    // Merkmal_Kunde.
    tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
    j.key(Qt::Key_S, Qt::ControlModifier);
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));
    QCOMPARE(j.states(), QString("1001"));
    QCOMPARE(scalar(h, "SELECT COUNT(*) FROM Merkmal_Kunde"), 1);
  }
  void tabs_data() { definitions_data(); }
  // A customer's "Zusatzdaten" and "Verknüpfungen" tabs: what display and
  // edit mode show, a value typed into the grid and saved, a new contact
  // created from the reference tab that is linked on save, the customer
  // coming back at that group.
  void tabs() {
    EngineJourney e;
    start(e, QStringLiteral("journey_tabs"));
    if (!e.j) return;
    Journey &j = *e.j;
    TQVDatabaseHandler *h = j.handler();
    fv::RecordingNotifier notes;
    // FindItemForID(0) is the customer type, as the Kunde tables filled by these definitions show.
    TElementTypInfos types;
    // The definitions, as the definition dialog makes them.
    {
      // Definitions are saved straight through ElementDetailDefinitions: data (false) holds the
      // data fields, refs (true) the references.
      fv::ElementDetailDefinitions data(h, types, *types.FindItemForID(0), false);
      fv::DetailDefinitionForm f;
      f.name = "Vertrag";
      // Vertrag is a file field without a group, which puts it on the Sonstiges tab.
      f.datentyp = fv::ddFileBlob;
      data.Save(f, nullptr);
      // A list field gets its own tab, "Liste: Hobby".
      f.name = "Hobby";
      f.datentyp = fv::ddString;
      f.listTyp = true;
      data.Save(f, nullptr);
      // f is reused, so Branche keeps the string type; only the name, the list flag and the group
      // change, and the group Allgemein gives a tab of that name.
      f.name = "Branche";
      f.listTyp = false;
      f.gruppen = "Allgemein";
      data.Save(f, nullptr);
      fv::ElementDetailDefinitions refs(h, types, *types.FindItemForID(0), true);
      fv::DetailWizardInput in;
      in.name = "Ansprechpartner";
      in.datentyp = fv::ddReference;
      in.referenzTyp = "TEBKontakt";
      // The wizard's reference gets its own tab, "Verknüpfungen: Ansprechpartner", where new
      // contacts can be added.
      refs.CreateFromWizard(in);
      // A single reference: no list, so no place for new links.
      fv::DetailDefinitionForm single;
      single.name = "Hauptkontakt";
      single.datentyp = fv::ddReference;
      single.referenzTyp = "TEBKontakt";
      single.counterpartName = "Hauptkunde";
      // The single reference without a group lands on Sonstiges of the references tab, where new
      // links are refused.
      refs.Save(single, nullptr);
    }
    // A new customer.
    j.clickTree("Kunden");
    j.toolBar("MenuBearbeitenNeu");
    j.click(j.find("KontakteEditFirma"));
    j.type("Kunde A");
    j.key(Qt::Key_S, Qt::ControlModifier);
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));
    // After the save the selected element is the new customer, and its ID ties together all the
    // values checked below.
    TEntityBean *kunde = j.panel().SelectedElement();
    QVERIFY(kunde);
    const int kundeID = kunde->GetID();

    auto *area = j.find<QTabWidget>("cxPageControl1");
    auto *dataTabs = j.find<QTabBar>("TabControlData");
    auto *dataGrid = j.find<QTableWidget>("GridDetailData");
    auto *refTabs = j.find<QTabBar>("TabControlRef");
    auto *refGrid = j.find<QTableWidget>("GridDetailRef");
    // tabTexts lists a tab bar's texts, and column gives the texts of one grid column, with "-"
    // for a cell without an item.
    auto tabTexts = [](QTabBar *t) {
      QStringList out;
      for (int i = 0; i < t->count(); ++i) out << t->tabText(i);
      return out;
    };
    auto column = [](QTableWidget *g, int c) {
      QStringList out;
      for (int r = 0; r < g->rowCount(); ++r) out << (g->item(r, c) ? g->item(r, c)->text() : QString("-"));
      return out;
    };
    // selectTab picks a tab by its text, then processes events so that the grid is refilled before
    // it is read.
    auto selectTab = [&](QTabBar *t, const QString &text) {
      for (int i = 0; i < t->count(); ++i)
        if (t->tabText(i) == text) t->setCurrentIndex(i);
      QCoreApplication::processEvents();
    };
    area->setCurrentWidget(j.window().ElementPanel()->tabSheet("cxTabSheetData"));
    // The four tabs are: no group, the group Allgemein, the list field, and the combined view of
    // everything except lists.
    QCOMPARE(tabTexts(dataTabs), (QStringList{"Sonstiges", "Allgemein", "Liste: Hobby", "Alle (ohne Listen)"}));
    selectTab(dataTabs, "Liste: Hobby");
    QCOMPARE(dataGrid->rowCount(), 0);  // display mode hides an empty list row

    // Edit mode: the list row and a single value typed into the grid.
    j.key(Qt::Key_F2);
    QCoreApplication::processEvents();
    QCOMPARE(column(dataGrid, 0), QStringList{"Hobby   1"});
    selectTab(dataTabs, "Allgemein");
    QCOMPARE(column(dataGrid, 0), QStringList{"Branche"});
    // Editing the value cell in column 1 opens an editor that takes the focus, so the text is
    // typed into whatever widget has it.
    dataGrid->setCurrentCell(0, 1);
    dataGrid->editItem(dataGrid->item(0, 1));
    QCoreApplication::processEvents();
    QVERIFY(QApplication::focusWidget());
    QTest::keyClicks(QApplication::focusWidget(), "Maschinenbau");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents();
    // QTRY_COMPARE waits, because the cell shows the text only after the editor has committed it.
    QTRY_COMPARE(column(dataGrid, 1), QStringList{"Maschinenbau"});
    // The contract: "Export" without a value says so and opens nothing; "Laden" reads the file's bytes.
    QByteArray bytes;
    // Using all 256 byte values checks that every byte survives the round trip through the blob.
    for (int b = 0; b < 256; ++b) bytes.append(char(b));
    const QString folder = fv::test::freshTempDir("journey_tabs_files");
    const QString contract = folder + "/Vertrag.pdf";
    fv::test::writeJourneyFile(contract, bytes);
    selectTab(dataTabs, "Sonstiges");
    QCOMPARE(column(dataGrid, 0), QStringList{"Vertrag"});
    QCOMPARE(column(dataGrid, 1), QStringList{"<leer>"});
    // More than one button of a name can exist in the grid, so only a visible one counts; the
    // result is null if none is visible.
    auto editorButton = [&](const char *name) -> QPushButton * {
      for (QPushButton *b : dataGrid->findChildren<QPushButton *>(name))
        if (b->isVisible()) return b;
      return nullptr;
    };
    auto openCellEditor = [&] {
      dataGrid->setCurrentCell(0, 1);
      dataGrid->editItem(dataGrid->item(0, 1));
      QCoreApplication::processEvents();
    };
    openCellEditor();
    // Export without a value shows its message and opens no file dialog, since no handler is set
    // for this click.
    j.click(editorButton("bExport"));
    QCOMPARE(notes.texts(), QStringList{"Es ist kein Wert eingetragen, der exportiert werden könnte."});
    notes.clear();
    bool fileDialog = false;
    // onModal on QDialog takes the next modal dialog of any kind, here the file dialog that bLaden
    // opens.
    onModal<QDialog>([&](QDialog &d) {
      // Typed into the file name field, as a user does.
      if (auto *name = d.findChild<QLineEdit *>("fileNameEdit")) name->setText(contract);
      d.accept();
    }, &fileDialog);
    j.click(editorButton("bLaden"));
    QVERIFY(fileDialog);
    QCoreApplication::processEvents();
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));
    // Once loaded, the cell shows only the file name; the bytes reach the table with Ctrl+S.
    QTRY_COMPARE(column(dataGrid, 1), QStringList{"Vertrag.pdf"});
    j.key(Qt::Key_S, Qt::ControlModifier);
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));
    QCOMPARE(j.states(), QString("1001"));
    // Branche's text is the customer's only non-empty Wert.
    QCOMPARE(h->CalcSQL_String("", "SELECT Wert FROM KundeDetailWert WHERE Kunde_ID=:p1 AND Wert IS NOT NULL AND Wert<>''",
                               TVariantArray{kundeID}),
             QString("Maschinenbau"));
    {
      // The file value keeps the bytes unchanged in WertBlob and the full path it was loaded from
      // in WertZusatzinfo.
      TQVDataSet *ds = h->OpenSQL("SELECT WertBlob, WertZusatzinfo FROM KundeDetailWert WHERE Kunde_ID=:p1 AND WertBlob IS NOT NULL",
                                  TVariantArray{kundeID});
      fv::DataSetCloser closer(ds);
      QVERIFY(!ds->Eof());
      QCOMPARE(ds->Fields(0).AsBytes(), bytes);
      QCOMPARE(ds->Fields(1).AsString(), contract);
    }
    selectTab(dataTabs, "Sonstiges");
    // In display mode the file name carries the double-click hint.
    QCOMPARE(column(dataGrid, 1), QStringList{"Vertrag.pdf  (Doppelklick zum anzeigen)"});
    // "Export" writes the same bytes back.
    j.key(Qt::Key_F2);
    QCoreApplication::processEvents();
    openCellEditor();
    onModal<QDialog>([&](QDialog &d) {
      // Typed into the file name field, as a user does.
      if (auto *name = d.findChild<QLineEdit *>("fileNameEdit")) name->setText(folder + "/Kopie.pdf");
      d.accept();
    }, &fileDialog);
    j.click(editorButton("bExport"));
    QVERIFY(fileDialog);
    {
      QFile copy(folder + "/Kopie.pdf");
      QVERIFY(copy.open(QIODevice::ReadOnly));
      // The exported copy holds exactly the 256 stored bytes.
      QCOMPARE(copy.readAll(), bytes);
    }
    j.key(Qt::Key_Escape);
    QCoreApplication::processEvents();
    QVERIFY(!j.panel().EditMode());
    // The references tab: buttons after the contacts, a new contact linked on save.
    area->setCurrentWidget(j.window().ElementPanel()->tabSheet("cxTabSheetRef"));
    QCOMPARE(tabTexts(refTabs), (QStringList{"Sonstiges", "Verknüpfungen: Ansprechpartner"}));
    // Sonstiges holds only the single reference, so its New button is disabled.
    QVERIFY(!j.find<QPushButton>("bDetailReferenceNew")->isEnabled());
    // The action is called directly, because a disabled button would ignore a click; the refusal
    // message shows that it checks on its own.
    j.window().ElementPanel()->findChild<fv::ElementTabsWidget *>()->ReferenceAction(fv::ElementTabsWidget::raNew);
    QCOMPARE(notes.texts(), QStringList{"Hier können Sie keine neue Verknüpfung einfügen."});
    notes.clear();
    selectTab(refTabs, "Verknüpfungen: Ansprechpartner");
    auto *neu = j.find<QPushButton>("bDetailReferenceNew");
    // The button texts name the target type of the selected group, Kontakt.
    QCOMPARE(neu->text(), QString("Neuen Kontakt anlegen"));
    QCOMPARE(j.find<QPushButton>("bDetailReferenceAdd")->text(), QString("Mit vorhandenem Kontakt verknüpfen"));
    QCOMPARE(j.find<QPushButton>("bDetailReferenceDelete")->text(), QString("Kontakt löschen"));
    QVERIFY(neu->isEnabled());
    const QString screens = QStringLiteral(FV_SOURCE_DIR "/docs/screenshots/");
    // New switches the panel to a new contact in edit mode and hides the customer's tab area. The
    // element group's title names the customer the contact is for.
    j.click(neu);
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));
    QVERIFY(j.panel().EditMode());
    QCOMPARE(j.panel().SelectedElementTypInfo()->FCaptionSingular, QString("Kontakt"));
    QVERIFY(!area->isVisible());
    QVERIFY2(j.find<QGroupBox>("GroupBoxElement")->title().endsWith(" für \"Kunde A\""),
             qPrintable(j.find<QGroupBox>("GroupBoxElement")->title()));
    j.click(j.find("KontakteEditNachname"));
    j.type("Muster");
    j.key(Qt::Key_S, Qt::ControlModifier);
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));
    // After the contact is saved the customer comes back, which can take a moment, hence QTRY. The
    // value is -1 while nothing is selected.
    QTRY_COMPARE(j.panel().SelectedElement() ? j.panel().SelectedElement()->GetID() : -1, kundeID);
    QVERIFY(area->isVisible());
    const int kontakt = scalar(h, "SELECT ID FROM Kontakt WHERE Nachname='Muster' AND VersionHistoryActive=1");
    QVERIFY(kontakt > 0);
    // Both sides hold the link: the customer's WertInt has the contact's ID, and the contact's
    // value has the customer's ID.
    QCOMPARE(scalar(h, "SELECT WertInt FROM KundeDetailWert WHERE Kunde_ID=:p1 AND WertInt>0", TVariantArray{kundeID}), kontakt);
    QCOMPARE(scalar(h, "SELECT WertInt FROM KontaktDetailWert WHERE Kontakt_ID=:p1", TVariantArray{kontakt}), kundeID);
    // The customer returns at the references tab and at the group the contact was created from.
    QCOMPARE(area->currentWidget(), j.window().ElementPanel()->tabSheet("cxTabSheetRef"));
    QCOMPARE(refTabs->tabText(refTabs->currentIndex()), QString("Verknüpfungen: Ansprechpartner"));
    QCOMPARE(column(refGrid, 0), QStringList{"Muster"});
    if (qEnvironmentVariableIntValue("FELVARO_SCREENSHOTS") == 1 || !QFile::exists(screens + "tab-verknuepfungen.png")) {
      QTest::qWait(50);
      j.window().ElementPanel()->grab().save(screens + "tab-verknuepfungen.png");
    }

    // Unlinking the row asks and removes both values.
    refGrid->selectRow(0);
    notes.answer(fv::mbYes);
    j.click(j.find("bDetailReferenceUnlink"));
    QCOMPARE(notes.texts().value(0),
             QString("Soll das Element \"Muster\" aus der Liste entfernt werden (Auflösen der Verknüpfung)?"));
    notes.clear();
    QCOMPARE(refGrid->rowCount(), 0);
    QCOMPARE(scalar(h, "SELECT COUNT(*) FROM KontaktDetailWert"), 0);
    QCOMPARE(j.states(), QString("1001"));

    // The e-mail tab reads the customer's mails when it is opened; "Neue Email" writes one, the e-mail
    // centre is not there yet.
    h->ExecSQL("INSERT INTO Email (ID, VersionHistoryActive, Subject, FromName, MessageDate, AttachmentCount) "
               "VALUES (900001, 1, 'Angebot', 'Anna Muster', 41000.5, 1)");
    h->ExecSQL("INSERT INTO EmailAssignment (ID, VersionHistoryActive, Email_ID, ElementType, ElementID) "
               "VALUES (900002, 1, 900001, 0, :p1)", TVariantArray{kundeID});
    area->setCurrentWidget(j.window().ElementPanel()->tabSheet("cxTabSheetEmail"));
    auto *mails = j.find<QTableWidget>("GridEmail");
    // Opening the tab loads the mail. The subject is in column 1 and the date in column 4, where
    // serial 41000.5 shows as 01.04.2012 12:00:00, the half day giving noon.
    QCOMPARE(mails->rowCount(), 1);
    QCOMPARE(mails->item(0, 1)->text(), QString("Angebot"));
    QCOMPARE(mails->item(0, 4)->text(), QString("01.04.2012 12:00:00"));
    // Both mail buttons are enabled on the customer's mail tab.
    QVERIFY(j.find<QPushButton>("bNeueEmail")->isEnabled());
    QVERIFY(j.find<QPushButton>("bEmailCenter")->isEnabled());

    area->setCurrentWidget(j.window().ElementPanel()->tabSheet("cxTabSheetData"));
    selectTab(dataTabs, "Sonstiges");
    // A double-click on the contract shows it.
    bool viewed = false;
    QString info;
    // The viewer handler reads the info line and cancels, so nothing changes.
    onModal<TFDokumentViewer>([&](TFDokumentViewer &d) {
      info = d.Info()->text();
      QTest::mouseClick(d.findChild<QPushButton *>("bAbbrechen"), Qt::LeftButton);
    }, &viewed);
    // A single click selects the cell before the double-click opens the viewer.
    const QPoint cell = dataGrid->visualItemRect(dataGrid->item(0, 1)).center();
    QTest::mouseClick(dataGrid->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(dataGrid->viewport(), Qt::LeftButton, {}, cell);
    QVERIFY(viewed);
    // The viewer reports the file name and the 256 bytes loaded above.
    QCOMPARE(info, QString("Textdatei (Vertrag.pdf): 256 Byte"));
    if (qEnvironmentVariableIntValue("FELVARO_SCREENSHOTS") == 1 || !QFile::exists(screens + "tab-zusatzdaten.png")) {
      QTest::qWait(50);
      j.window().ElementPanel()->grab().save(screens + "tab-zusatzdaten.png");
    }
  }

  void richText_data() { definitions_data(); }
  // A formatted-text field: typed in its cell with a bold part (key) and an
  // italic part (tool bar), saved as RTF that reads back the same, shown as
  // "<formatierter Text>".
  void richText() {
    EngineJourney e;
    start(e, QStringLiteral("journey_rtf"));
    if (!e.j) return;
    Journey &j = *e.j;
    TQVDatabaseHandler *h = j.handler();
    fv::RecordingNotifier notes;
    TElementTypInfos types;
    {
      fv::ElementDetailDefinitions data(h, types, *types.FindItemForID(0), false);
      fv::DetailDefinitionForm f;
      f.name = "Notiz";
      f.datentyp = fv::ddMemo;
      f.gruppen = "Notizen";
      // The field is saved as a memo, then its type is changed in the table. Clearing the global
      // bean list makes the definition be read again with the new type.
      TEntityBean *d = data.Save(f, nullptr);
      // The dialog offers no formatted text any more; older databases hold such fields.
      h->ExecSQL("UPDATE KundeDetail SET Datentyp=16 WHERE ID=:p1", TVariantArray{d->GetID()});
      TEntityBeanGlobalList::Instance().Clear();
    }
    j.clickTree("Kunden");
    j.toolBar("MenuBearbeitenNeu");
    j.click(j.find("KontakteEditFirma"));
    j.type("Kunde R");
    j.key(Qt::Key_S, Qt::ControlModifier);
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));
    const int kundeID = j.panel().SelectedElement()->GetID();
    auto *area = j.find<QTabWidget>("cxPageControl1");
    auto *dataTabs = j.find<QTabBar>("TabControlData");
    auto *dataGrid = j.find<QTableWidget>("GridDetailData");
    area->setCurrentWidget(j.window().ElementPanel()->tabSheet("cxTabSheetData"));
    // The tab named after the field's group is selected, so the grid shows only Notiz in row 0.
    for (int i = 0; i < dataTabs->count(); ++i)
      if (dataTabs->tabText(i) == "Notizen") dataTabs->setCurrentIndex(i);
    QCoreApplication::processEvents();
    j.key(Qt::Key_F2);
    QCoreApplication::processEvents();
    QCOMPARE(dataGrid->item(0, 0)->text(), QString("Notiz"));
    dataGrid->setCurrentCell(0, 1);
    dataGrid->editItem(dataGrid->item(0, 1));
    QCoreApplication::processEvents();
    // The cell editor for formatted text is a TFrameRichEdit named RtfCellEdit, which has a tool
    // bar of its own and gives its editor the focus.
    auto *frame = dataGrid->findChild<fv::TFrameRichEdit *>("RtfCellEdit");
    QVERIFY(frame && frame->isVisible());
    QTextEdit *editor = frame->editor();
    QVERIFY(editor->hasFocus());
    QVERIFY(frame->toolBar()->isVisible());
    QTest::keyClicks(editor, "Wichtig ");
    // Ctrl+B turns bold on for the text typed next, so "fett" is bold.
    QTest::keyClick(editor, Qt::Key_B, Qt::ControlModifier);
    QTest::keyClicks(editor, "fett");
    // A click on the tool bar leaves the cell in editing.
    QAction *kursiv = frame->toolBar()->findChild<QAction *>("kursiv");
    QVERIFY(kursiv);
    // Clicking the italic action must not end the cell edit: the frame stays visible and the
    // action checked, so " schief" comes out italic.
    QTest::mouseClick(frame->toolBar()->widgetForAction(kursiv), Qt::LeftButton);
    QCoreApplication::processEvents();
    QVERIFY(frame->isVisible());
    QVERIFY(kursiv->isChecked());
    QTest::keyClicks(editor, " schief");
    const QString screens = QStringLiteral(FV_SOURCE_DIR "/docs/screenshots/");
    if (qEnvironmentVariableIntValue("FELVARO_SCREENSHOTS") == 1 || !QFile::exists(screens + "tab-zusatzdaten-rtf.png")) {
      QTest::qWait(50);
      j.window().ElementPanel()->grab().save(screens + "tab-zusatzdaten-rtf.png");
    }
    // Tab commits the cell edit before Ctrl+S saves the customer.
    QTest::keyClick(editor, Qt::Key_Tab);
    QCoreApplication::processEvents();
    j.key(Qt::Key_S, Qt::ControlModifier);
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));
    QVERIFY(!j.panel().EditMode());
    const QString stored = h->CalcSQL_String(
        "", "SELECT WertMemo FROM KundeDetailWert WHERE Kunde_ID=:p1 AND WertMemo IS NOT NULL", TVariantArray{kundeID});
    // The stored value must be RTF, which is recognised by its opening "{\rtf".
    QVERIFY2(stored.startsWith("{\\rtf"), qPrintable(stored));
    QTextDocument doc;
    QVERIFY(fv::readRtf(stored.toLatin1(), &doc));
    QCOMPARE(doc.toPlainText(), QString("Wichtig fett schief"));
    // charFormat gives the format of the character before the cursor. Position 3 is inside
    // "Wichtig" (normal), 10 inside "fett" (bold, not italic), and 16 inside "schief" (italic).
    QTextCursor at(&doc);
    at.setPosition(3);
    QVERIFY(at.charFormat().fontWeight() <= QFont::Normal);
    at.setPosition(10);
    QCOMPARE(at.charFormat().fontWeight(), int(QFont::Bold));
    QVERIFY(!at.charFormat().fontItalic());
    at.setPosition(16);
    QVERIFY(at.charFormat().fontItalic());
    // After the save the cell shows the placeholder text instead of the formatted content.
    QCOMPARE(dataGrid->item(0, 1)->text(), QString("<formatierter Text>"));
    QCOMPARE(j.states(), QString("1001"));
  }

  void viewerEdit_data() { definitions_data(); }
  // A stored text file opened with "Anzeigen" in its cell, saved to a file
  // with "Speichern unter..." (asked before replacing), edited and taken back
  // into the value with OK, stored with the customer.
  void viewerEdit() {
    EngineJourney e;
    start(e, QStringLiteral("journey_viewer"));
    if (!e.j) return;
    Journey &j = *e.j;
    TQVDatabaseHandler *h = j.handler();
    fv::RecordingNotifier notes;
    TElementTypInfos types;
    {
      fv::ElementDetailDefinitions data(h, types, *types.FindItemForID(0), false);
      fv::DetailDefinitionForm f;
      f.name = "Notizdatei";
      f.datentyp = fv::ddFileBlob;
      data.Save(f, nullptr);
    }
    const QString folder = fv::test::freshTempDir("journey_viewer_files");
    // notiz.txt is the file that gets loaded. schon-da.txt already exists, so "Speichern unter"
    // onto it has to ask first.
    fv::test::writeJourneyFile(folder + "/notiz.txt", "erste Fassung");
    fv::test::writeJourneyFile(folder + "/schon-da.txt", "alt");
    j.clickTree("Kunden");
    j.toolBar("MenuBearbeitenNeu");
    j.click(j.find("KontakteEditFirma"));
    j.type("Kunde V");
    auto *area = j.find<QTabWidget>("cxPageControl1");
    auto *dataGrid = j.find<QTableWidget>("GridDetailData");
    area->setCurrentWidget(j.window().ElementPanel()->tabSheet("cxTabSheetData"));
    QCoreApplication::processEvents();
    QCOMPARE(dataGrid->item(0, 0)->text(), QString("Notizdatei"));
    auto editorButton = [&](const char *name) -> QPushButton * {
      for (QPushButton *b : dataGrid->findChildren<QPushButton *>(name))
        if (b->isVisible()) return b;
      return nullptr;
    };
    // typeFileName builds a handler that types the path into the file dialog's name field and
    // accepts the dialog.
    auto typeFileName = [](const QString &path) {
      return [path](QDialog &d) {
        if (auto *name = d.findChild<QLineEdit *>("fileNameEdit")) name->setText(path);
        d.accept();
      };
    };
    dataGrid->setCurrentCell(0, 1);
    dataGrid->editItem(dataGrid->item(0, 1));
    QCoreApplication::processEvents();
    bool fileDialog = false;
    onModal<QDialog>(typeFileName(folder + "/notiz.txt"), &fileDialog);
    j.click(editorButton("bLaden"));
    QVERIFY(fileDialog);
    QCoreApplication::processEvents();
    // Once loaded, the cell shows only the file name.
    QTRY_COMPARE(dataGrid->item(0, 1)->text(), QString("notiz.txt"));
    // The cell editor is opened again, now with a value, so that bAnzeigen is enabled.
    dataGrid->setCurrentCell(0, 1);
    dataGrid->editItem(dataGrid->item(0, 1));
    QCoreApplication::processEvents();
    QVERIFY(editorButton("bAnzeigen") && editorButton("bAnzeigen")->isEnabled());
    bool viewed = false, saveDialog = false;
    QString shown;
    onModal<TFDokumentViewer>([&](TFDokumentViewer &d) {
      auto *memo = d.findChild<QPlainTextEdit *>("Memo");
      shown = memo->toPlainText();
      // For a text file the viewer's memo is editable.
      QVERIFY(!memo->isReadOnly());
      // "Speichern unter..." onto an existing file: asked, then replaced.
      notes.answer(fv::mbYes);
      onModal<QDialog>(typeFileName(folder + "/schon-da.txt"), &saveDialog);
      QTest::mouseClick(d.findChild<QPushButton *>("bSpeichern"), Qt::LeftButton);
      memo->selectAll();
      // The memo text is replaced, and OK takes it back into the value.
      QTest::keyClicks(memo, "zweite Fassung");
      QTest::mouseClick(d.findChild<QPushButton *>("bOK"), Qt::LeftButton);
    }, &viewed);
    j.click(editorButton("bAnzeigen"));
    QVERIFY(viewed);
    QVERIFY(saveDialog);
    QCOMPARE(shown, QString("erste Fassung"));
    QCOMPARE(notes.texts(), QStringList{"Die Datei \"schon-da.txt\" existiert bereits.\r\nSoll sie überschrieben werden?"});
    notes.clear();
    {
      QFile saved(folder + "/schon-da.txt");
      QVERIFY(saved.open(QIODevice::ReadOnly));
      // The saved file holds the text from before the edit, because Speichern ran before the memo
      // was changed.
      QCOMPARE(saved.readAll(), QByteArray("erste Fassung"));
    }
    j.key(Qt::Key_S, Qt::ControlModifier);
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));
    QVERIFY(!j.panel().EditMode());
    const int kundeID = j.panel().SelectedElement()->GetID();
    TQVDataSet *ds = h->OpenSQL("SELECT WertBlob, WertZusatzinfo FROM KundeDetailWert WHERE Kunde_ID=:p1 AND WertBlob IS NOT NULL",
                                TVariantArray{kundeID});
    fv::DataSetCloser closer(ds);
    QVERIFY(!ds->Eof());
    // After Ctrl+S the blob holds the edited text, while WertZusatzinfo keeps the path of the file
    // that was loaded.
    QCOMPARE(ds->Fields(0).AsBytes(), QByteArray("zweite Fassung"));
    QCOMPARE(ds->Fields(1).AsString(), folder + "/notiz.txt");
    QCOMPARE(j.states(), QString("1001"));
  }

  void linkedListColumns_data() { definitions_data(); }
  // A customer's linked actions shown as "Datum,Art,Caption,Erledigt": one
  // column per field, dates right-aligned, the Boolean as a check box;
  // read-only while shown, editable in the cell while the customer is edited.
  void linkedListColumns() {
    EngineJourney e;
    start(e, QStringLiteral("journey_linkedcols"));
    if (!e.j) return;
    Journey &j = *e.j;
    TQVDatabaseHandler *h = j.handler();
    fv::RecordingNotifier notes;
    TElementTypInfos types;
    TEntityBean *definition = nullptr;
    {
      fv::ElementDetailDefinitions refs(h, types, *types.FindItemForID(0), true);
      fv::DetailDefinitionForm f;
      f.name = "Aktionen";
      f.datentyp = fv::ddReference;
      f.listTyp = true;
      f.referenzTyp = "TEBAktion";
      // These fields are shown as the grid's columns, in this order.
      f.referenzShowValues = "Datum,Art,Caption,Erledigt";
      f.counterpartName = "Kunden";
      f.gruppen = "Verknüpfungen: Aktionen";
      definition = refs.Save(f, nullptr);
    }
    j.clickTree("Kunden");
    j.toolBar("MenuBearbeitenNeu");
    j.click(j.find("KontakteEditFirma"));
    j.type("Kunde L");
    j.key(Qt::Key_S, Qt::ControlModifier);
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));
    TEntityBean *kunde = j.panel().SelectedElement();
    // The action is inserted directly with Erledigt 1, which must show as a checked box.
    h->ExecSQL("INSERT INTO [Aktion] ([ID],[VersionHistory],[VersionHistoryActive],[Name],[Art],[Datum],[Erledigt]) "
               "VALUES (:p1,1,1,'Anruf','Telefon',41000.5,1)",
               TVariantArray{880001});
    TEntityBean *aktion = TEntityBeanGlobalList::Instance().FindOrCreate(
        880001, *types.FindItemForEBClassName("TEBAktion")->EBClass(), h);
    // The link is made in code, not through the window, so the shown customer page knows nothing
    // of it yet.
    QVERIFY(fv::LinkElements(kunde, aktion, nullptr, definition));
    // Shown again, as after a link made on another workstation.
    j.window().ElementPanel()->ShowElement(nullptr, nullptr, -1, emShow, false);
    j.window().ElementPanel()->ShowElementByID(kunde->GetID(), "TEBKunde", emShow, true);
    QCoreApplication::processEvents();
    auto *area = j.find<QTabWidget>("cxPageControl1");
    area->setCurrentWidget(j.window().ElementPanel()->tabSheet("cxTabSheetRef"));
    auto *refTabs = j.find<QTabBar>("TabControlRef");
    for (int i = 0; i < refTabs->count(); ++i)
      if (refTabs->tabText(i) == "Verknüpfungen: Aktionen") refTabs->setCurrentIndex(i);
    QCoreApplication::processEvents();
    auto *grid = j.find<QTableWidget>("GridDetailRef");
    QCOMPARE(grid->columnCount(), 4);
    QTRY_COMPARE(grid->rowCount(), 1);
    // Serial 41000.5 shows here as 01.04.2012 12:00, without seconds, and the date is
    // right-aligned.
    QCOMPARE(grid->item(0, 0)->text(), QString("01.04.2012 12:00"));
    QCOMPARE(int(grid->item(0, 0)->textAlignment()), int(Qt::AlignRight | Qt::AlignVCenter));
    QCOMPARE(grid->item(0, 1)->text(), QString("Telefon"));
    QCOMPARE(grid->item(0, 2)->text(), QString("Anruf"));
    // The Boolean cell has no text, only a check state.
    QCOMPARE(grid->item(0, 3)->text(), QString());
    QCOMPARE(grid->item(0, 3)->checkState(), Qt::Checked);
    // In display mode no cell of the row is editable.
    for (int c = 0; c < 4; ++c) QVERIFY(!(grid->item(0, c)->flags() & Qt::ItemIsEditable));
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));

    // F2: the fields the action's page edits can be edited in their cells and
    // go into the action at once; the caption is no field of the page.
    j.key(Qt::Key_F2);
    QCoreApplication::processEvents();
    QTRY_COMPARE(grid->rowCount(), 1);
    // Art is editable, while Caption is not, since it is no field of the action's page.
    QVERIFY(grid->item(0, 1)->flags() & Qt::ItemIsEditable);
    QVERIFY(!(grid->item(0, 2)->flags() & Qt::ItemIsEditable));
    grid->setCurrentCell(0, 1);
    grid->editItem(grid->item(0, 1));
    QCoreApplication::processEvents();
    // The cell editor is a line edit in the grid's viewport, preset with the current value.
    auto *edit = grid->viewport()->findChild<QLineEdit *>();
    QVERIFY(edit && edit->hasFocus());
    QCOMPARE(edit->text(), QString("Telefon"));
    edit->selectAll();
    QTest::keyClicks(edit, "Besuch");
    const QString screens = QStringLiteral(FV_SOURCE_DIR "/docs/screenshots/");
    if (qEnvironmentVariableIntValue("FELVARO_SCREENSHOTS") == 1 ||
        !QFile::exists(screens + "tab-verknuepfungen-bearbeiten.png")) {
      QTest::qWait(50);
      j.window().ElementPanel()->grab().save(screens + "tab-verknuepfungen-bearbeiten.png");
    }
    // Tab commits the edit. The action is stored with Besuch at once, and its Locked is NULL again
    // afterwards.
    QTest::keyClick(edit, Qt::Key_Tab);
    QCoreApplication::processEvents();
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));
    QCOMPARE(h->CalcSQL_String("", "SELECT Art FROM Aktion WHERE ID=880001 AND VersionHistoryActive=1"), QString("Besuch"));
    QCOMPARE(scalar(h, "SELECT COUNT(*) FROM Aktion WHERE ID=880001 AND VersionHistoryActive=1 AND Locked IS NULL"), 1);
    QTRY_COMPARE(grid->item(0, 1)->text(), QString("Besuch"));
    // The customer itself is unchanged: leaving asks nothing.
    j.key(Qt::Key_Escape);
    QCoreApplication::processEvents();
    QVERIFY(!j.panel().EditMode());
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));
    QTRY_COMPARE(grid->item(0, 1)->text(), QString("Besuch"));
  }

  void linkFromElsewhere_data() { definitions_data(); }
  // A link made on another workstation (a process of its own) shows on the
  // references tab after "Aktualisieren".
  void linkFromElsewhere() {
    EngineJourney e;
    start(e, QStringLiteral("journey_linkelsewhere"));
    if (!e.j) return;
    Journey &j = *e.j;
    TQVDatabaseHandler *h = j.handler();
    fv::RecordingNotifier notes;
    TElementTypInfos types;
    TEntityBean *definition = nullptr;
    {
      fv::ElementDetailDefinitions refs(h, types, *types.FindItemForID(0), true);
      fv::DetailDefinitionForm f;
      f.name = "Aktionen";
      f.datentyp = fv::ddReference;
      f.listTyp = true;
      f.referenzTyp = "TEBAktion";
      // Two columns are shown, Caption and then Art, which the grid check at the end reads in that
      // order.
      f.referenzShowValues = "Caption,Art";
      f.counterpartName = "Kunden";
      f.gruppen = "Verknüpfungen: Aktionen";
      definition = refs.Save(f, nullptr);
    }
    j.clickTree("Kunden");
    j.toolBar("MenuBearbeitenNeu");
    j.click(j.find("KontakteEditFirma"));
    j.type("Kunde F");
    j.key(Qt::Key_S, Qt::ControlModifier);
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));
    const int kundeID = j.panel().SelectedElement()->GetID();
    // The action exists before the link; the customer's group still shows no row.
    h->ExecSQL("INSERT INTO [Aktion] ([ID],[VersionHistory],[VersionHistoryActive],[Name],[Art],[Datum]) "
               "VALUES (:p1,1,1,'Besprechung','Termin',46000)",
               TVariantArray{880101});
    auto *area = j.find<QTabWidget>("cxPageControl1");
    area->setCurrentWidget(j.window().ElementPanel()->tabSheet("cxTabSheetRef"));
    auto *refTabs = j.find<QTabBar>("TabControlRef");
    for (int i = 0; i < refTabs->count(); ++i)
      if (refTabs->tabText(i) == "Verknüpfungen: Aktionen") refTabs->setCurrentIndex(i);
    QCoreApplication::processEvents();
    QCOMPARE(refTabs->tabText(refTabs->currentIndex()), QString("Verknüpfungen: Aktionen"));
    auto *grid = j.find<QTableWidget>("GridDetailRef");
    QCOMPARE(grid->rowCount(), 0);

    const TQVDatabaseConfig &c = h->database()->connectionInfo();
    // The password goes to the child through an environment variable; the other connection data go
    // as arguments.
    qputenv("FV_TEST_DB_PASSWORD", c.Password.toUtf8());
    // The arguments are the handler and database class names, host, database and user, then the
    // customer ID, the action ID, the definition class and the definition ID, in the order
    // linkElsewhere reads them.
    const fv::test::ChildResult other = fv::test::runChild(
        QStringLiteral("linkElsewhere"),
        {h->className(), h->database()->className(), c.HostName, c.DatabaseName, c.Username, QString::number(kundeID),
         "880101", definition->ClassName(), QString::number(definition->GetID())});
    // Success needs both exit code 0 and LINKED on stdout. The child's stderr becomes the failure
    // message.
    QVERIFY2(other.exitCode == 0 && other.out.contains("LINKED"), other.err.constData());

    // F5 refreshes the page. The references tab and its group stay selected, and the grid shows
    // the new link with Caption first, then Art.
    j.key(Qt::Key_F5);
    QCoreApplication::processEvents();
    QCOMPARE(refTabs->tabText(refTabs->currentIndex()), QString("Verknüpfungen: Aktionen"));
    QTRY_COMPARE(grid->rowCount(), 1);
    QCOMPARE(grid->item(0, 0)->text(), QString("Besprechung"));
    QCOMPARE(grid->item(0, 1)->text(), QString("Termin"));
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));
  }
};

FV_TEST_MAIN(JourneyDetailsTest)
#include "tst_journey_details.moc"
