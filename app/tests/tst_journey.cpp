// Journeys through the real main window as the program composes it: what a
// user reaches through tool bar, menus, keys and dialogs, with the command
// states after every step; and what the composition does not offer yet.
#include "app/tests/JourneyFixture.h"
#include "db/tests/DbTestUtil.h"
#include "entity/EntityBeanHistoryDialog.h"
#include "entity/ClassRegistry.h"
#include "entity/ElementTypInfo.h"
#include "ui/main/CommandIds.h"
#include "ui/main/ElementPicker.h"
#include "model/ConfigNummernkreis.h"
#include "ui/documents/HeaderFooterDialog.h"
#include "ui/documents/NumberRangeDialog.h"
#include "ui/main/widgets/RichEditFrame.h"
#include "platform/RtfCodec.h"
#include <QTextDocument>
#include "ui/documents/PaymentDialog.h"
#include "ui/documents/tests/InvoiceFixture.h"
#include "ui/main/widgets/OptionalEdits.h"
#include "core/DateSerial.h"
#include <QCheckBox>
#include <QComboBox>
#include <QMenu>
#include <QSpinBox>
#include <QTreeWidget>
#include <QLineEdit>
#include <QProcess>
#include <QMenuBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTextBrowser>

using fv::test::Journey;
using fv::test::onModal;

namespace {

// Workstation B for the two-window journey: its own folder and window on the
// same server database, steered line by line through stdin, answering on stdout.
int workstationB(const QStringList &args) {
  // The parent's server, not one of its own (outside ctest each process would start one).
  fv::test::PgServer pg;
  pg.host = args.value(3);
  pg.port = args.value(4).toInt();
  pg.user = args.value(5);
  pg.password = args.value(6);
  Journey::Options o;
  o.name = QStringLiteral("journey_b");
  o.root = args.value(0);
  o.server = pg;
  o.suffix = args.value(1);
  const int kunde = args.value(2).toInt();
  Journey b(o);
  QTextStream out(stdout);
  if (!b.failure().isEmpty()) {
    out << "FEHLER " << b.failure() << Qt::endl;
    return 2;
  }
  fv::RecordingNotifier notes;
  QFile in;
  if (!in.open(stdin, QIODevice::ReadOnly)) return 4;
  const bool ok = b.window().ShowElementByID(kunde, QStringLiteral("TEBKunde"), emShow, true);
  auto shown = [&b] { return b.find<QLabel>(QStringLiteral("KontakteDisplayFirma"))->text(); };
  if (!ok) out << "FEHLER " << notes.texts().join(u'|') << Qt::endl;
  out << "BEREIT " << shown() << Qt::endl;
  while (true) {
    const QString command = QString::fromUtf8(in.readLine()).trimmed();
    if (command.isEmpty() || command == QLatin1String("ENDE")) break;
    notes.clear();
    if (command == QLatin1String("BEARBEITEN")) {
      b.key(Qt::Key_F2);
      out << "ZUSTAND " << b.states() << " " << notes.texts().join(u'|').replace(u'\n', u' ').replace(u'\r', u' ')
          << Qt::endl;
    } else if (command == QLatin1String("AKTUALISIEREN")) {
      b.toolBar("MenuBearbeitenAktualisieren");
      out << "ANGEZEIGT " << shown() << Qt::endl;
    } else if (command == QLatin1String("WIEDER")) {
      // Shown again: the start page, then "Zurück".
      b.toolBar("MenuBearbeitenHome");
      b.toolBar("MenuBearbeitenBack");
      out << "ANGEZEIGT " << shown() << Qt::endl;
    }
  }
  return 0;
}
const bool registered = (fv::test::registerChild(QStringLiteral("workstationB"), workstationB), true);

} // namespace

class JourneyTest : public QObject {
  Q_OBJECT

  static int scalar(TQVDatabaseHandler *h, const QString &sql, const TVariantArray &p = {}) {
    return h->CalcSQL_Int(-1, sql, p);
  }

private slots:
  // The commands and services nobody contributed yet: the list documents the
  // gaps and shrinks as features arrive; a contributed command must be usable.
  void composition() {
    fv::CommandRegistry registry;
    fv::composeProgram(registry);
    QCOMPARE(registry.problems(), QStringList());
    QCOMPARE(registry.missingCommands(),
             QStringList({"MenuExtrasImportExport", "MenuExtrasImportOutlook",
                          "MenuHilfeSupport",
                          "MenuHilfeUpdate"}));
    QCOMPARE(registry.missingServices(), QStringList());
    QVERIFY(!registry.program().updateDialog);

    // A contribution without menu place or action is reported, and so is a second one.
    fv::CommandRegistry bad;
    bad.add({.id = QString::fromLatin1(fv::cmd::Support), .caption = QStringLiteral("Support | Kontakt")});
    bad.add({.id = QString::fromLatin1(fv::cmd::Support),
             .caption = QStringLiteral("Support"),
             .menu = fv::MenuPlace::Hilfe,
             .run = [](fv::CommandHost &) {}});
    bad.add({.id = QStringLiteral("MenuIrgendwas"), .menu = fv::MenuPlace::Extras, .run = [](fv::CommandHost &) {}});
    QCOMPARE(bad.problems(), QStringList({"MenuHilfeSupport: doppelt beigetragen",
                                          "MenuHilfeSupport: ohne Menüplatz", "MenuHilfeSupport: ohne Ausführung",
                                          "MenuIrgendwas: keine bekannte Befehls-ID",
                                          "MenuIrgendwas: ohne Beschriftung"}));
  }

  // A command appears where its feature put it, with its key and its
  // enabled rule following the panel; one not contributed does not appear.
  void contributedCommandsReachTheWindow() {
    Journey j(QStringLiteral("journey_commands"));
    QVERIFY2(j.failure().isEmpty(), qPrintable(j.failure()));
    // The composed window: commands nobody contributed are not there, nor are empty menus.
    QVERIFY(!j.action("MenuHilfeUpdate"));
    QVERIFY(!j.action("MenuExtrasImportExport"));
    QStringList menus;
    for (QAction *a : j.window().menuBar()->actions())
      if (a->isVisible()) menus << a->text();
    QCOMPARE(menus, QStringList({"Programm", "Bearbeiten", "Berichte", "Extras", "Einstellungen", "Hilfe"}));
    // The info centre contributed its command: the button beside the reminders offers it.
    QVERIFY(j.find<QWidget>("bInfoCenter")->isVisibleTo(&j.window()));
    // Without an update check a due reminder has nothing to offer and asks nothing.
    {
      j.db().Config()->setValueI(10170, 1);
      j.db().Config()->setValueD(10171, 1000);
      fv::RecordingNotifier notes;
      TFMain plain(j.db(), &j.registry());
      plain.show();
      plain.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&plain));
      QTest::qWait(20);
      QCOMPARE(notes.texts(), QStringList());
    }

    // Page controls of services nobody contributed are disabled, never silent.
    j.clickTree("Kunden");
    j.toolBar("MenuBearbeitenNeu");
    QVERIFY(j.find<QPushButton>("KontakteEditStammnummerAutomatisch")->isEnabled());  // the options
    QVERIFY(j.find<QPushButton>("KontakteEditParentButton")->isEnabled());
    j.key(Qt::Key_Escape);
    {
      fv::RecordingNotifier quiet;
      TFMain bare(j.db());  // no composition: not even the picker
      bare.ShowElement(nullptr, TEBClasses::Instance().Find("TEBProjekt"), -1, emStartEdit, false);
      QVERIFY(!bare.findChild<QPushButton *>("ProjektEditKundeButton")->isEnabled());
      QVERIFY(!bare.findChild<QPushButton *>("ProjektEditParentButton")->isEnabled());
      bare.ShowElement(nullptr, nullptr, -1, emStopAndCancel, false);
    }

    // A window built on a registry with one more command.
    int runs = 0;
    fv::CommandRegistry more;
    fv::composeProgram(more);
    more.add({.id = QString::fromLatin1(fv::cmd::ImportOutlook),
              .caption = QStringLiteral("Outlook-Import"),
              .menu = fv::MenuPlace::Extras,
              .toolBar = true,
              .shortcut = QStringLiteral("Ctrl+Shift+Z"),
              .enabled = [](const fv::CommandState &s) { return !s.editing; },
              .run =
                  [&runs](fv::CommandHost &host) {
                    ++runs;
                    QVERIFY(host.dialogParent());
                  }});
    // The update feature's command: the reminder's "Ja (empfohlen)" runs it.
    int updates = 0;
    more.add({.id = QString::fromLatin1(fv::cmd::SoftwareAktualisieren),
              .caption = QStringLiteral("Software aktualisieren..."),
              .menu = fv::MenuPlace::Hilfe,
              .run = [&updates](fv::CommandHost &) { ++updates; }});
    j.db().Config()->setValueI(10170, 1);
    j.db().Config()->setValueD(10171, 1000);
    fv::RecordingNotifier notes;
    notes.answer(fv::mbYes);
    TFMain other(j.db(), &more);
    other.resize(1366, 768);
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    QTRY_COMPARE(updates, 1);
    QVERIFY(notes.texts().value(0).startsWith("Für Felvaro"));
    QVERIFY(notes.texts().value(0).contains("Möchten Sie jetzt prüfen, ob eine Software-Aktualisierung zur "
                                            "Verfügung steht (empfohlen)?"));
    QVERIFY(j.db().Config()->getValueD(10171) > 40000);
    QAction *reorg = other.Action("MenuExtrasImportOutlook");
    QVERIFY(reorg);
    QCOMPARE(reorg->shortcut(), QKeySequence("Ctrl+Shift+Z"));
    auto *bar = other.findChild<QToolBar *>("Toolbar");
    QVERIFY(bar->actions().contains(reorg));
    QTest::keyClick(&other, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(runs, 1);
    // Enabled rule: not while an element is edited.
    QVERIFY(other.ShowElement(nullptr, TEBClasses::Instance().Find("TEBKunde"), -1, emStartEdit, false));
    QVERIFY(!reorg->isEnabled());
    QVERIFY(other.ShowElement(nullptr, nullptr, -1, emStopAndCancel, false));
    QVERIFY(reorg->isEnabled());
  }

  // Customer, project picking it, history, edit and cancel, delete: through
  // tool bar, keys and dialogs, with the command states after each step.
  void customerAndProject_data() { fv::test::addEngines(); }
  void customerAndProject() {
    QFETCH(QString, engine);
    Journey::Options o(QStringLiteral("journey_") + engine);
    std::unique_ptr<fv::test::JourneyServerDatabase> server;
    if (engine == QLatin1String("postgres")) {
      FV_REQUIRE_PG(pg);
      server = std::make_unique<fv::test::JourneyServerDatabase>(pg, QStringLiteral("JC"));
      o.server = pg;
      o.suffix = server->suffix;
    }
    Journey j(o);
    QVERIFY2(j.failure().isEmpty(), qPrintable(j.failure()));
    fv::RecordingNotifier notes;
    TQVDatabaseHandler *h = j.handler();
    QCOMPARE(j.states(), QString("0000"));

    // "Neu" with the type chosen in the tree: a new customer, the first field has the focus.
    j.clickTree("Kunden");
    j.toolBar("MenuBearbeitenNeu");
    QVERIFY(j.panel().EditMode());
    QCOMPARE(j.states(), QString("0110"));
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("KontakteEditStammnummer"));
    j.click(j.find("KontakteEditFirma"));
    j.type("Hansen Bau GmbH");
    j.click(j.find("KontakteEditWeb"));
    j.type("www.hansen-bau.example");
    // Enter in a one-line field does not save.
    j.key(Qt::Key_Return);
    QVERIFY(j.panel().EditMode());
    QCOMPARE(scalar(h, "SELECT COUNT(*) FROM Kunde"), 0);
    j.key(Qt::Key_S, Qt::ControlModifier);
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));
    QVERIFY(!j.panel().EditMode());
    QCOMPARE(j.states(), QString("1001"));
    const int kunde = scalar(h, "SELECT ID FROM Kunde WHERE Firma=:p1 AND VersionHistoryActive=1",
                             {QString("Hansen Bau GmbH")});
    QVERIFY(kunde > 0);
    QCOMPARE(j.find<QLabel>("KontakteDisplayFirma")->text(), QString("Hansen Bau GmbH"));
    // The homepage label opens the address outside the program.
    j.click(j.find("KontakteDisplayWeb"));
    QCOMPARE(j.opened, QList<QUrl>({QUrl("http://www.hansen-bau.example")}));

    // A project that picks this customer through "...".
    j.clickTree("Projekte");
    j.toolBar("MenuBearbeitenNeu");
    QCOMPARE(j.states(), QString("0110"));
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("ProjektEditName"));
    j.type("Neubau Halle");
    auto *kundeButton = j.find<QPushButton>("ProjektEditKundeButton");
    QVERIFY(kundeButton->isEnabled());
    bool picked = false;
    onModal<TFSuche>(
        [](TFSuche &d) {
          QCOMPARE(d.windowTitle(), QString("Kunde auswählen"));
          d.eSearch->setText("hansen");
          QTest::mouseClick(d.bSearchStart, Qt::LeftButton);
          QCOMPARE(d.GridSuche->model()->rowCount(), 1);
          d.GridSuche->selectRow(0);
          QTest::mouseClick(d.bOK, Qt::LeftButton);
        },
        &picked);
    j.click(kundeButton);
    QVERIFY(picked);
    QCOMPARE(j.find<QLabel>("ProjektEditKunde")->text(), QString("Hansen Bau GmbH"));
    j.key(Qt::Key_S, Qt::ControlModifier);
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));
    QCOMPARE(j.states(), QString("1001"));
    const int projekt = scalar(h, "SELECT ID FROM Projekt WHERE Name='Neubau Halle' AND VersionHistoryActive=1");
    QCOMPARE(scalar(h, "SELECT Kunde_ID FROM Projekt WHERE ID=:p1 AND VersionHistoryActive=1", {projekt}), kunde);
    QCOMPARE(j.find<QLabel>("ProjektDisplayKunde")->text(), QString("Hansen Bau GmbH"));

    // A sub-project picks its parent through the "..." beside "Übergeordnetes Projekt".
    j.toolBar("MenuBearbeitenNeu");
    j.type("Bauabschnitt 1");
    bool parentPicked = false;
    onModal<TFSuche>(
        [](TFSuche &d) {
          QCOMPARE(d.windowTitle(), QString("Projekt auswählen"));
          d.eSearch->setText("neubau");
          QTest::mouseClick(d.bSearchStart, Qt::LeftButton);
          d.GridSuche->selectRow(0);
          QTest::mouseClick(d.bOK, Qt::LeftButton);
        },
        &parentPicked);
    j.click(j.find("ProjektEditParentButton"));
    QVERIFY(parentPicked);
    QCOMPARE(j.find<QLabel>("ProjektEditParent")->text(), QString("Neubau Halle"));
    j.key(Qt::Key_S, Qt::ControlModifier);
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));
    QCOMPARE(scalar(h, "SELECT Parent_ID FROM Projekt WHERE Name='Bauabschnitt 1' AND VersionHistoryActive=1"), projekt);
    // A click on the parent shows it.
    j.click(j.find("ProjektDisplayParent"));
    QCOMPARE(j.panel().SelectedElement()->GetID(), projekt);

    // The created/modified line opens the change history.
    auto *info = j.find<QLabel>("eInfoCreatedModified");
    QVERIFY(info->text().startsWith("angelegt am "));
    QCOMPARE(info->cursor().shape(), Qt::PointingHandCursor);
    bool history = false;
    QString caption;
    QStringList changed;
    onModal<TFEntityBeanHistory>(
        [&](TFEntityBeanHistory &d) {
          caption = d.findChild<QLabel *>("lCaption")->text();
          for (int r = 0; r < d.Grid()->rowCount(); ++r) changed << d.Grid()->item(r, 2)->text();
          QTest::mouseClick(d.findChild<QPushButton *>("bClose"), Qt::LeftButton);
        },
        &history);
    j.click(info);
    QVERIFY(history);
    QCOMPARE(caption, QString("Änderungsverfolgung für \"Neubau Halle\""));
    QVERIFY2(changed.contains("Name"), qPrintable(changed.join('|')));

    // F2 edits, the first field has the focus; Esc cancels and nothing is written.
    j.key(Qt::Key_F2);
    QVERIFY(j.panel().EditMode());
    QCOMPARE(j.states(), QString("0111"));
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("ProjektEditName"));
    // In edit mode the history waits.
    j.click(j.find<QLabel>("eInfoCreatedModified"));
    QCOMPARE(notes.texts().value(0), QString("Sie befinden sich gerade im Bearbeitungsmodus. Bitte beenden Sie das "
                                             "Bearbeiten zuerst bevor Sie sich die Änderungsverfolgung anzeigen lassen."));
    notes.clear();
    QApplication::focusWidget()->setFocus();
    j.click(j.find("ProjektEditName"));
    j.type(" Nord");
    j.key(Qt::Key_Escape);
    QVERIFY(!j.panel().EditMode());
    QCOMPARE(j.states(), QString("1001"));
    QCOMPARE(j.find<QLabel>("ProjektDisplayName")->text(), QString("Neubau Halle"));
    QCOMPARE(scalar(h, "SELECT COUNT(*) FROM Projekt WHERE Name='Neubau Halle Nord'"), 0);
    QCOMPARE(scalar(h, "SELECT Locked FROM Projekt WHERE ID=:p1 AND VersionHistoryActive=1", {projekt}), 0);

    // The panel's own buttons keep tool bar and menu in step.
    j.click(j.window().ElementPanel()->findChild<QPushButton *>("MenuBearbeitenEditStart"));
    QCOMPARE(j.states(), QString("0111"));
    j.click(j.window().ElementPanel()->findChild<QPushButton *>("MenuBearbeitenEditCancel"));
    QCOMPARE(j.states(), QString("1001"));

    // A stored change, set back in the history: the page shows the old name again.
    j.key(Qt::Key_F2);
    auto *name = j.find<QLineEdit>("ProjektEditName");
    name->selectAll();
    j.type("Halle Ost");
    j.key(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(j.find<QLabel>("ProjektDisplayName")->text(), QString("Halle Ost"));
    bool reset = false;
    notes.answer(fv::mbYes);
    onModal<TFEntityBeanHistory>(
        [](TFEntityBeanHistory &d) {
          QTableWidget *grid = d.Grid();
          for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->item(r, 2)->text() == "Name") {
              QCOMPARE(grid->item(r, 4)->text(), QString("Halle Ost"));
              grid->item(r, 5)->setCheckState(Qt::Checked);
              break;
            }
          QTest::mouseClick(d.findChild<QPushButton *>("bReset"), Qt::LeftButton);
        },
        &reset);
    j.click(j.find<QLabel>("eInfoCreatedModified"));
    QVERIFY(reset);
    QCOMPARE(notes.texts(), QStringList({"Sollen die markierten Daten auf die alten Werte zurückgesetzt werden?"}));
    notes.clear();
    QCOMPARE(j.find<QLabel>("ProjektDisplayName")->text(), QString("Neubau Halle"));
    QCOMPARE(scalar(h, "SELECT COUNT(*) FROM Projekt WHERE ID=:p1 AND VersionHistoryActive=1 AND Name='Neubau Halle'",
                    {projekt}),
             1);
    QCOMPARE(j.states(), QString("1001"));

    // Delete through the tool bar, after a Yes.
    notes.answer(fv::mbYes);
    j.toolBar("MenuBearbeitenEditLoeschen");
    QCOMPARE(notes.texts(), QStringList({"Soll \"Neubau Halle\" endgültig gelöscht werden?"}));
    QCOMPARE(scalar(h, "SELECT COUNT(*) FROM Projekt WHERE ID=:p1", {projekt}), 0);
    QCOMPARE(j.states(), QString("0000"));
    QVERIFY(j.find<QTextBrowser>("WebBrowser1")->isVisible());

    // Delete through the panel's own button: tool bar and menu follow.
    j.clickTree("Kunden", "Hansen Bau GmbH");
    QCOMPARE(j.states(), QString("1001"));
    notes.clear();
    notes.answer(fv::mbYes);
    j.click(j.window().ElementPanel()->findChild<QPushButton *>("MenuBearbeitenEditLoeschen"));
    QCOMPARE(notes.texts(), QStringList({"Soll \"Hansen Bau GmbH\" endgültig gelöscht werden?"}));
    QCOMPARE(scalar(h, "SELECT COUNT(*) FROM Kunde WHERE ID=:p1", {kunde}), 0);
    QCOMPARE(j.states(), QString("0000"));
  }

  // Another connection stores a newer version: "Aktualisieren" and showing
  // the element again draw it; without a change nothing is drawn anew.
  void freshView() {
    Journey j(QStringLiteral("journey_fresh"));
    QVERIFY2(j.failure().isEmpty(), qPrintable(j.failure()));
    fv::RecordingNotifier notes;
    j.clickTree("Kunden");
    j.toolBar("MenuBearbeitenNeu");
    j.click(j.find("KontakteEditFirma"));
    j.type("Alt GmbH");
    j.key(Qt::Key_S, Qt::ControlModifier);
    TEntityBean *shown = j.panel().SelectedElement();
    QVERIFY(shown);
    auto firma = [&j] { return j.find<QLabel>("KontakteDisplayFirma")->text(); };
    QVERIFY(!j.panel().RefreshIfStale());

    // The other workstation: its own connection and element object.
    auto other = TQVDatabaseFactory("TQVSQLiteDataBaseHandler", "TQVSQLiteDatabase")
                     .CreateDatabaseHandler(j.db().SingleUserDatabaseFolder(), TdbAccess::SingleUserDatabaseFile(),
                                            QString(), QString(), false, QString(), 10);
    other->UserID = j.handler()->UserID;
    auto store = [&](const QString &name) {
      std::unique_ptr<TEntityBean> bean(
          TEBClasses::Instance().Find("TEBKunde")->Create(shown->GetID(), other.get(), false));
      bean->Load();
      bean->SetValue("Firma", name);
      bean->Store();
    };
    store("Neu GmbH");
    QCOMPARE(firma(), QString("Alt GmbH"));
    j.toolBar("MenuBearbeitenAktualisieren");
    QCOMPARE(firma(), QString("Neu GmbH"));
    store("Neuer GmbH");
    j.toolBar("MenuBearbeitenHome");
    j.clickTree("Kunden", "Alt GmbH");  // the other workstation changed the company only, not the name
    QCOMPARE(firma(), QString("Neuer GmbH"));
    // A click on the row already shown.
    store("Neueste GmbH");
    j.clickTree("Kunden", "Alt GmbH");
    QCOMPARE(firma(), QString("Neueste GmbH"));
    // F2 with the focus in the tree edits the element, not the tree row.
    QCOMPARE(QApplication::focusWidget(), j.find("Tree"));
    j.key(Qt::Key_F2);
    QVERIFY(j.panel().EditMode());
    QCOMPARE(j.find<QLineEdit>("KontakteEditFirma")->text(), QString("Neueste GmbH"));
    j.key(Qt::Key_Escape);
    QVERIFY(!j.panel().EditMode());
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));
  }

  // A menu entry, chosen in its opened menu with the keys.
  static void clickMenu(Journey &j, const QString &menuTitle, const char *actionName) {
    QMenu *menu = nullptr;
    for (QAction *a : j.window().menuBar()->actions())
      if (a->menu() && a->text() == menuTitle) menu = a->menu();
    QVERIFY2(menu, qPrintable(menuTitle));
    menu->popup(j.window().mapToGlobal(QPoint(20, 20)));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QAction *action = j.action(actionName);
    QVERIFY2(action && menu->actions().contains(action), actionName);
    QVERIFY(action->isEnabled());
    menu->setActiveAction(action);
    QTest::keyClick(menu, Qt::Key_Return);
  }

  // The invoice number range from "Einstellungen", payments for the shown
  // invoice from "Bearbeiten" (the page shows the paid invoice afterwards),
  // and the header and footer of all documents from "Einstellungen".
  void numberRangeAndPayments_data() { fv::test::addEngines(); }
  void numberRangeAndPayments() {
    QFETCH(QString, engine);
    Journey::Options o(QStringLiteral("journey_docs_") + engine);
    std::unique_ptr<fv::test::JourneyServerDatabase> server;
    if (engine == QLatin1String("postgres")) {
      FV_REQUIRE_PG(pg);
      server = std::make_unique<fv::test::JourneyServerDatabase>(pg, QStringLiteral("JD"));
      o.server = pg;
      o.suffix = server->suffix;
    }
    Journey j(o);
    QVERIFY2(j.failure().isEmpty(), qPrintable(j.failure()));
    fv::RecordingNotifier notes;

    bool seen = false;
    onModal<fv::TFRechnungsnummer>(
        [](fv::TFRechnungsnummer &d) {
          d.findChild<QCheckBox *>("cbAktiv")->setChecked(true);
          QTest::keyClicks(d.findChild<QLineEdit *>("ePrefix"), "R");
          d.findChild<QComboBox *>("cbStellen")->setCurrentText("3-stellig");
          d.findChild<QSpinBox *>("seLftNr")->setValue(7);
          QCOMPARE(d.findChild<QLabel *>("lBeispiel")->text(), QString("R007\nR012\nR123"));
          QTest::mouseClick(d.findChild<QPushButton *>("bOK"), Qt::LeftButton);
        },
        &seen);
    clickMenu(j, "Einstellungen", fv::cmd::Rechnungsnummer);
    QVERIFY(seen);
    QCOMPARE(TConfigNummernkreis::Rechnung(*j.db().Config())->MakeNummer(), QString("R007"));

    // Without an invoice shown the command says what it needs.
    QVERIFY(!j.action(fv::cmd::Zahlungseingang)->isEnabled());
    TEBAngebotRechnung *doc = fv::test::newInvoice(j.handler(), "R001");
    // Invoices are not in the navigation tree; they are shown from their
    // addressee's tab, the search and the history, all through ShowElement.
    QVERIFY(j.window().ShowElementByID(doc->GetID(), "TEBAngebotRechnung", emShow, true));
    QVERIFY(j.action(fv::cmd::Zahlungseingang)->isEnabled());
    onModal<fv::TFRechnungZahlung>(
        [](fv::TFRechnungZahlung &d) {
          QCOMPARE(d.findChild<QLabel *>("lRechnungsbetrag")->text(), QString("119,00"));
          d.findChild<fv::OptionalDateEdit *>("eDatum")->setSerial(fv::dateToSerial(QDate(2024, 3, 5)));
          QTest::keyClicks(d.findChild<QLineEdit *>("eBetrag"), "119");
          QTest::mouseClick(d.findChild<QPushButton *>("bUebernehmen"), Qt::LeftButton);
          QCOMPARE(d.findChild<QTreeWidget *>("lvZahlungen")->topLevelItemCount(), 1);
          QTest::mouseClick(d.findChild<QPushButton *>("bSchliessen"), Qt::LeftButton);
        },
        &seen);
    clickMenu(j, "Bearbeiten", fv::cmd::Zahlungseingang);
    QVERIFY(seen);
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));
    QCOMPARE(scalar(j.handler(), "SELECT COUNT(*) FROM RechnungsZahlung"), 1);
    QCOMPARE(scalar(j.handler(), "SELECT RechnungStatus FROM AngebotRechnung WHERE ID=:p1 AND VersionHistoryActive=1",
                    {doc->GetID()}),
             int(fv::RechnungStatus::ARBezahlt));
    // The lock is given back when the dialog closes; the shown element is still the invoice.
    QCOMPARE(scalar(j.handler(), "SELECT COUNT(*) FROM AngebotRechnung WHERE ID=:p1 AND Locked>0", {doc->GetID()}), 0);
    QCOMPARE(j.panel().SelectedElement(), static_cast<TEntityBean *>(doc));

    // Sender, header and footer of all documents: "Abbrechen" leaves them, "OK" stores them.
    TConfig &config = *j.db().Config();
    const QString headerBefore = config.getValueSLong(fv::TFHeaderFooterRTF::kKopfzeile);
    for (bool ok : {false, true}) {
      onModal<fv::TFHeaderFooterRTF>(
          [ok](fv::TFHeaderFooterRTF &d) {
            QTest::keyClicks(d.findChild<QLineEdit *>("eAbsender"), "Hansen Bau, Hafenstraße 1, 20457 Hamburg");
            auto *header = d.findChild<fv::TFrameRichEdit *>("FrameKopfzeile");
            header->editor()->setFocus();
            QTest::keyClicks(header->editor(), "Rechnung");
            header->toolBar()->findChild<QAction *>("fett")->trigger();
            QTest::mouseClick(d.findChild<QPushButton *>(ok ? "bOK" : "bAbbrechen"), Qt::LeftButton);
          },
          &seen);
      clickMenu(j, "Einstellungen", fv::cmd::KopfFusszeile);
      QVERIFY(seen);
      if (!ok) QCOMPARE(config.getValueSLong(fv::TFHeaderFooterRTF::kKopfzeile), headerBefore);
    }
    QCOMPARE(config.getValueSLong(fv::TFHeaderFooterRTF::kAbsender), QString("Hansen Bau, Hafenstraße 1, 20457 Hamburg"));
    QTextDocument header;
    QVERIFY(fv::readRtf(config.getValueSLong(fv::TFHeaderFooterRTF::kKopfzeile).toLatin1(), &header));
    QCOMPARE(header.toPlainText(), QString("Rechnung"));
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));
  }

  // Two workstations on the server, two processes: B is refused while A
  // edits; after A saved, B shows A's value through "Aktualisieren" (and A's
  // next value when it shows the element again).
  void twoWorkstations() {
    FV_REQUIRE_PG(pg);
    const fv::test::JourneyServerDatabase database(pg, QStringLiteral("JW"));
    const QString suffix = database.suffix;

    Journey::Options oa;
    oa.name = QStringLiteral("journey_a");
    oa.server = pg;
    oa.suffix = suffix;
    int kunde = 0;
    const QString rootB = fv::test::freshTempDir(QStringLiteral("journey_b"));
    std::unique_ptr<QProcess> b;
    {
      Journey a(oa);
      QVERIFY2(a.failure().isEmpty(), qPrintable(a.failure()));
      fv::RecordingNotifier notes;
      TQVDatabaseHandler *h = a.handler();
      a.clickTree("Kunden");
      a.toolBar("MenuBearbeitenNeu");
      a.click(a.find("KontakteEditFirma"));
      a.type("Alt GmbH");
      a.key(Qt::Key_S, Qt::ControlModifier);
      QCOMPARE(a.states(), QString("1001"));
      kunde = scalar(h, "SELECT ID FROM Kunde WHERE Firma='Alt GmbH' AND VersionHistoryActive=1");
      QVERIFY(kunde > 0);
      QCOMPARE(h->TransactionDepth(), 0);

      b.reset(fv::test::startChild(QStringLiteral("workstationB"), {rootB, suffix, QString::number(kunde), pg.host,
                                                                         QString::number(pg.port), pg.user, pg.password}));
      auto answer = [&b]() -> QString {
        while (!b->canReadLine())
          if (!b->waitForReadyRead(60000)) return QStringLiteral("KEINE ANTWORT ") + b->readAllStandardError();
        return QString::fromUtf8(b->readLine()).trimmed();
      };
      auto ask = [&](const char *command) {
        b->write(QByteArray(command) + '\n');
        return answer();
      };
      QCOMPARE(answer(), QString("BEREIT Alt GmbH"));

      // A edits: B is refused with the lock message and stays in display mode.
      a.key(Qt::Key_F2);
      QVERIFY(a.panel().EditMode());
      const QString refused = ask("BEARBEITEN");
      QVERIFY2(refused.startsWith("ZUSTAND 1001 Dieses Element wird gerade von einem anderen Nutzer bearbeitet und "
                                  "ist gesperrt."),
               qPrintable(refused));

      // A saves: B's "Aktualisieren" shows the new value.
      auto *firma = a.find<QLineEdit>("KontakteEditFirma");
      firma->selectAll();
      a.click(firma);
      firma->selectAll();
      a.type("Neu GmbH");
      a.key(Qt::Key_S, Qt::ControlModifier);
      QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));
      QCOMPARE(scalar(h, "SELECT COUNT(*) FROM Kunde WHERE ID=:p1 AND VersionHistoryActive=1 AND Firma='Neu GmbH'",
                      {kunde}),
               1);
      QCOMPARE(ask("AKTUALISIEREN"), QString("ANGEZEIGT Neu GmbH"));

      // Once more, and B shows the element again through the tree.
      a.key(Qt::Key_F2);
      firma = a.find<QLineEdit>("KontakteEditFirma");
      a.click(firma);
      firma->selectAll();
      a.type("Neuer GmbH");
      a.key(Qt::Key_S, Qt::ControlModifier);
      QCOMPARE(a.states(), QString("1001"));
      QCOMPARE(scalar(h, "SELECT COUNT(*) FROM Kunde WHERE ID=:p1 AND VersionHistoryActive=1 AND Firma='Neuer GmbH'",
                      {kunde}),
               1);
      QCOMPARE(ask("WIEDER"), QString("ANGEZEIGT Neuer GmbH"));
      b->write("ENDE\n");
      QVERIFY(b->waitForFinished(60000));
      QCOMPARE(b->exitCode(), 0);
    }
  }

  // 1366×768: the edit page with its tabs and the status bar in view; the
  // page scrolls inside the panel.
  void smallScreen() {
    Journey j(QStringLiteral("journey_screen"));
    QVERIFY2(j.failure().isEmpty(), qPrintable(j.failure()));
    fv::RecordingNotifier notes;
    TFMain &w = j.window();
    QVERIFY2(w.minimumSizeHint().width() <= 1366 && w.minimumSizeHint().height() <= 768,
             qPrintable(QString("%1x%2").arg(w.minimumSizeHint().width()).arg(w.minimumSizeHint().height())));
    j.clickTree("Mitarbeiter");
    j.toolBar("MenuBearbeitenNeu");
    QCoreApplication::processEvents();
    QCOMPARE(w.size(), QSize(1366, 768));
    const QRect inside = w.rect();
    auto onScreen = [&](QWidget *c) {
      return c && c->isVisible() && inside.contains(QRect(c->mapTo(&w, QPoint(0, 0)), c->size()));
    };
    QVERIFY(onScreen(j.find("cxPageControl1")));
    QVERIFY(onScreen(w.statusBar()));
    QVERIFY(onScreen(j.find("eBemerkungen")));
    QVERIFY(onScreen(j.find("eInfoCreatedModified")));
    auto *scroll = j.find<QScrollArea>("ScrollElement");
    QVERIFY(onScreen(scroll));

    // The search results below the element: both in view together.
    j.toolBar("MenuBearbeitenSuche");
    QCoreApplication::processEvents();
    QVERIFY(onScreen(j.find("GridSuche")));
    QVERIFY(onScreen(scroll));
    QVERIFY2(scroll->height() > 100, qPrintable(QString::number(scroll->height())));
    QVERIFY(onScreen(j.find("cxPageControl1")));
    j.toolBar("MenuBearbeitenSuche");
    QCoreApplication::processEvents();

    const QString file = QStringLiteral(FV_SOURCE_DIR "/docs/screenshots/edit-page-1366x768.png");
    if (qEnvironmentVariableIntValue("FELVARO_SCREENSHOTS") == 1 || !QFile::exists(file)) {
      QTest::qWait(50);
      QVERIFY(w.grab().save(file));
    }
    QVERIFY(scroll->verticalScrollBar()->isVisible());
    // A small page sets the size by itself: nothing to scroll.
    j.toolBar("MenuBearbeitenEditCancel");
    j.clickTree("Ressourcen");
    j.toolBar("MenuBearbeitenNeu");
    QCoreApplication::processEvents();
    QCOMPARE(j.panel().SelectedElementTypInfo()->FCaptionSingular, QString("Ressource"));
    QVERIFY(!scroll->verticalScrollBar()->isVisible());
    j.key(Qt::Key_Escape);
    QVERIFY(!j.panel().EditMode());
  }
};

FV_TEST_MAIN(JourneyTest)
#include "tst_journey.moc"
