// Journeys through the extra-data, reference and category editors of the
// composed main window, on SQLite and on the PostgreSQL fixture: opened from
// the settings menus and the element page as a user opens them, with what
// the window shows afterwards.
#include "app/tests/JourneyFixture.h"
#include "entity/ElementTypInfo.h"
#include "ui/main/EditElementDetails.h"
#include "ui/main/EditElementMerkmale.h"
#include <QTreeWidget>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>

using fv::test::Journey;
using fv::test::onModal;

namespace {

// A journey on the engine of the current data row; the server database goes with it.
struct EngineJourney {
  std::optional<fv::test::PgServer> pg;
  QString db;
  std::unique_ptr<Journey> j;
  ~EngineJourney() {
    j.reset();
    if (pg) fv::test::dropPgDatabase(*pg, db);
  }
};

// The item of a settings submenu, triggered as a click on it does.
QAction *menuItem(Journey &j, const char *menu, const QString &text) {
  auto *m = j.find<QMenu>(QString::fromLatin1(menu));
  if (!m) return nullptr;
  for (QAction *a : m->actions())
    if (a->text() == text) return a;
  return nullptr;
}

} // namespace

class JourneyDetailsTest : public QObject {
  Q_OBJECT

  static int scalar(TQVDatabaseHandler *h, const QString &sql, const TVariantArray &p = {}) {
    return h->CalcSQL_Int(-1, sql, p);
  }

  void start(EngineJourney &e, const QString &name) {
    QFETCH(bool, postgres);
    Journey::Options o(name);
    if (postgres) {
      const auto server = fv::test::pgServer();
      if (!server) {
        if (fv::test::inCi()) QFAIL("PostgreSQL nicht erreichbar");
        QSKIP("PostgreSQL nicht erreichbar");
      }
      o.server = *server;
      o.suffix = QStringLiteral("D") + QString::number(QCoreApplication::applicationPid());
      e.pg = *server;
      e.db = (QStringLiteral("qvfv2013_") + o.suffix).toLower();
      fv::test::dropPgDatabase(*server, e.db);
    }
    e.j = std::make_unique<Journey>(o);
    QVERIFY2(e.j->failure().isEmpty(), qPrintable(e.j->failure()));
  }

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
    QStringList typeNames, messages;
    QString title, groupBox;
    int listed = -1;
    onModal<TFEditElementDetails>(
        [&](TFEditElementDetails &d) {
          title = d.windowTitle();
          for (int i = 0; i < d.Datentyp()->count(); ++i) typeNames << d.Datentyp()->itemText(i);
          QTest::mouseClick(d.findChild<QPushButton *>("bNeu"), Qt::LeftButton);
          groupBox = d.findChild<QGroupBox *>("GroupBoxDetail")->title();
          QTest::keyClicks(d.Name(), "Hobby");
          d.Datentyp()->setCurrentIndex(0);
          QTest::mouseClick(d.Uebernehmen(), Qt::LeftButton);
          // The same name again, then under its own name.
          QTest::mouseClick(d.findChild<QPushButton *>("bNeu"), Qt::LeftButton);
          QTest::keyClicks(d.Name(), "Hobby");
          d.Datentyp()->setCurrentIndex(0);
          QTest::mouseClick(d.Uebernehmen(), Qt::LeftButton);
          d.Name()->setText("Sport");
          d.Gruppen()->setPlainText("Adresse;Bank");
          QTest::mouseClick(d.Uebernehmen(), Qt::LeftButton);
          messages = notes.texts();
          d.Liste()->setCurrentRow(0);
          QTest::mouseClick(d.Uebernehmen(), Qt::LeftButton);
          listed = d.Liste()->count();
          const QString file = QStringLiteral(FV_SOURCE_DIR "/docs/screenshots/definition-dialog.png");
          if (qEnvironmentVariableIntValue("FELVARO_SCREENSHOTS") == 1 || !QFile::exists(file)) {
            QTest::qWait(50);
            d.grab().save(file);
          }
          QTest::mouseClick(d.findChild<QPushButton *>("bSchliessen"), Qt::LeftButton);
        },
        &seen);
    details->trigger();
    QVERIFY(seen);
    QCOMPARE(title, QString("Zusatzdaten für Kunden"));
    QCOMPARE(groupBox, QString("Neues Zusatzdatenfeld anlegen"));
    QCOMPARE(typeNames.size(), 16);
    QCOMPARE(typeNames.value(14), QString("Bild (importiert)"));
    QCOMPARE(messages.value(0),
             QString("Es existiert bereits eine Verknüpfung oder ein Zusatzdatenfeld mit dem Namen \"Hobby\"."));
    QVERIFY2(messages.value(1).startsWith("Ihre selbstgewählten Zusatzdatengruppen enthalten unerlaubte Zeichen."),
             qPrintable(messages.join('|')));
    QCOMPARE(messages.size(), 2);
    QCOMPARE(listed, 1);
    QCOMPARE(scalar(h, "SELECT COUNT(*) FROM KundeDetail WHERE Name='Hobby' AND VersionHistoryActive=1"), 1);
    notes.clear();

    // A reference through the wizard.
    QAction *refs = menuItem(j, "MenuEinstellungenVerknuepfungen", "Verknüpfungen für Kunden");
    QVERIFY(refs);
    bool wizardSeen = false;
    QStringList refTypes;
    listed = -1;
    onModal<TFEditElementDetails>(
        [&](TFEditElementDetails &d) {
          for (int i = 0; i < d.Datentyp()->count(); ++i) refTypes << d.Datentyp()->itemText(i);
          onModal<TFEditElementDetailsWizard>(
              [&](TFEditElementDetailsWizard &w) {
                QVERIFY(w.findChild<QRadioButton *>("rArt15")->isChecked());
                w.next();
                w.findChild<QLineEdit *>("eName")->setText("Ansprechpartner");
                w.next();
                auto *ziel = w.findChild<QComboBox *>("cZiel");
                ziel->setCurrentIndex(ziel->findText("Verknüpfung mit Kontakte"));
                w.button(QWizard::FinishButton)->click();
              },
              &wizardSeen);
          QTest::mouseClick(d.findChild<QPushButton *>("bWizard"), Qt::LeftButton);
          listed = d.Liste()->count();
          QTest::mouseClick(d.findChild<QPushButton *>("bSchliessen"), Qt::LeftButton);
        },
        &seen);
    refs->trigger();
    QVERIFY(seen);
    QVERIFY(wizardSeen);
    QCOMPARE(refTypes, QStringList{"Verknüpfung mit Element"});
    QCOMPARE(listed, 1);
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));
    const int ansprech = scalar(h, "SELECT ID FROM KundeDetail WHERE Name='Ansprechpartner' AND VersionHistoryActive=1");
    QVERIFY(ansprech > 0);
    QCOMPARE(scalar(h, "SELECT ReferenzDetailID FROM KontaktDetail WHERE Name='Kunden' AND VersionHistoryActive=1"),
             ansprech);

    // The contacts' reference dialog shows the counterpart with its target and name.
    QString counterpart, target, back;
    onModal<TFEditElementDetails>(
        [&](TFEditElementDetails &d) {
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
    auto add = [](TFEditElementMerkmale &d, const QString &name, const QString &parent) {
      QTest::mouseClick(d.findChild<QPushButton *>("bNeu"), Qt::LeftButton);
      d.Name()->setText(name);
      d.Parent()->setCurrentIndex(d.Parent()->findText(parent));
      QTest::mouseClick(d.findChild<QPushButton *>("bUebernehmen"), Qt::LeftButton);
    };
    bool seen = false;
    int levels = 0, afterDelete = -1;
    QStringList messages;
    onModal<TFEditElementMerkmale>(
        [&](TFEditElementMerkmale &d) {
          add(d, "Region", "- nicht unterordnen -");
          add(d, "Nord", "Region");
          add(d, "Hamburg", "Nord");
          for (QTreeWidgetItemIterator it(d.Tree()); *it; ++it) {
            int depth = 0;
            for (QTreeWidgetItem *p = (*it)->parent(); p; p = p->parent()) ++depth;
            levels = std::max(levels, depth + 1);
          }
          d.selectCategory(d.Tree()->topLevelItem(0)->data(0, Qt::UserRole).toInt());
          d.Parent()->setCurrentIndex(d.Parent()->findText("Hamburg"));
          QTest::mouseClick(d.findChild<QPushButton *>("bUebernehmen"), Qt::LeftButton);
          messages = notes.texts();
          notes.clear();
          notes.answer(fv::mbYes);
          QTest::mouseClick(d.findChild<QPushButton *>("bLoeschen"), Qt::LeftButton);
          afterDelete = d.Tree()->topLevelItemCount();
          messages << notes.texts();
          QTest::mouseClick(d.findChild<QPushButton *>("bSchliessen"), Qt::LeftButton);
        },
        &seen);
    menuItem(j, "MenuEinstellungenMerkmale", "Kategorien/Merkmale für Kunden")->trigger();
    QVERIFY(seen);
    QCOMPARE(levels, 3);
    QCOMPARE(messages, QStringList({"Sie können die Kategorie bzw. das Merkmal nicht sich selbst unterordnen.\r\n"
                                    "Lassen Sie ggfs. den Punkt \"unterordnen unter\" frei.",
                                    "Soll die Kategorie/das Merkmal \"Region\" endgültig gelöscht werden ?"}));
    QCOMPARE(afterDelete, 0);
    QCOMPARE(scalar(h, "SELECT COUNT(*) FROM KundeMerkmal"), 0);

    // From a customer's edit page.
    notes.clear();
    j.window().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&j.window()));
    j.clickTree("Kunden");
    j.toolBar("MenuBearbeitenNeu");
    j.click(j.find("KontakteEditFirma"));
    j.type("Nordlicht GmbH");
    auto *button = j.find<QPushButton>("MerkmaleEditButton");
    QVERIFY(button->isVisible());
    onModal<TFEditElementMerkmale>([&](TFEditElementMerkmale &d) {
      add(d, "Stammkunde", "- nicht unterordnen -");
      QTest::mouseClick(d.findChild<QPushButton *>("bSchliessen"), Qt::LeftButton);
    }, &seen);
    j.click(button);
    QVERIFY(seen);
    auto *tree = j.find<QTreeWidget>("TreeMerkmale");
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(tree->topLevelItem(0)->text(1), QString("Stammkunde"));
    tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
    j.key(Qt::Key_S, Qt::ControlModifier);
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));
    QCOMPARE(j.states(), QString("1001"));
    QCOMPARE(scalar(h, "SELECT COUNT(*) FROM Merkmal_Kunde"), 1);
  }
};

FV_TEST_MAIN(JourneyDetailsTest)
#include "tst_journey_details.moc"
