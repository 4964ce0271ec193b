// The working-time window offscreen against a real database: type and
// activity, computed durations, the layout the toggles give and keep, the
// messages of "Eintragen" and "Löschen", and the picture for the README.
#include "platform/Notifier.h"
#include "timerec/FZeiterfassung.h"
#include "timerec/tests/TimerecTestEnv.h"
#include "model/EBProjekt.h"
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

using namespace fv::timerec;
using fv::test::day;
using fv::test::hm;
using fv::test::TimerecEnv;

namespace {

// One TFZeiterfassung built on the fixture's handler, settings, rights and user, plus lookups of
// its child widgets by object name.
struct Window {
  explicit Window(TimerecEnv &env)
      : w(env.handler.get(), env.shared.config, *env.rights, env.user, env.shared.presentation) {}
  template <class T = QWidget> T *get(const char *name) {
    T *c = w.findChild<T *>(QString::fromLatin1(name));
    // Only warns and returns null, so a renamed widget shows up in the log under its name.
    if (!c) qWarning("missing %s", name);
    return c;
  }
  QAction *toggle(const char *name) { return get<QAction>(name); }
  // Types as a user would: selects all, deletes with Backspace, types the text, then invokes
  // editingFinished so that slots bound to it run without a focus change.
  void setText(const char *name, const QString &text) {
    auto *e = get<QLineEdit>(name);
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Backspace);
    QTest::keyClicks(e, text);
    QMetaObject::invokeMethod(e, "editingFinished");
  }
  void click(const char *name) { QTest::mouseClick(get<QPushButton>(name), Qt::LeftButton); }
  // Header captions of the day grid gTage, left to right.
  QStringList columns() {
    auto *g = get<QTableWidget>("gTage");
    QStringList r;
    for (int c = 0; c < g->columnCount(); ++c) r << g->horizontalHeaderItem(c)->text();
    return r;
  }
  // Finds the column by its caption and returns "<keine>" for a row or column that does not exist,
  // so a failing compare names the missing cell.
  QString cell(int row, const QString &column) {
    auto *g = get<QTableWidget>("gTage");
    const int c = int(columns().indexOf(column));
    return row < g->rowCount() && c >= 0 ? g->item(row, c)->text() : QStringLiteral("<keine>");
  }
  // The row labels shown, from the top.
  QStringList shownRows() {
    // Walks the first QFormLayout in the window and keeps only the visible rows' labels, so the
    // list follows the rows that layoutFor gives.
    auto *form = w.findChild<QFormLayout *>();
    QStringList r;
    for (int i = 0; i < form->rowCount(); ++i)
      if (form->isRowVisible(i))
        if (auto *l = form->itemAt(i, QFormLayout::LabelRole)) r << static_cast<QLabel *>(l->widget())->text();
    return r;
  }
  TFZeiterfassung w;
};

} // namespace

class FZeiterfassungTest : public QObject {
  Q_OBJECT
private slots:
  // Empties the global entity cache after each test, so objects loaded from one database are not
  // reused in the next.
  void cleanup() { TEntityBeanGlobalList::Instance().Clear(); }
  // Both configuration directories point into a fresh temporary folder, so stored toggles start
  // empty and leave no trace between runs.
  void initTestCase() {
    TQVDatabaseFactory::registerStandardClasses();
    fv::model::RegisterModelClasses();
    const QString root = fv::test::freshTempDir("timerec_window");
    qputenv("FELVARO_CONFIG_DIR", (root + "/user").toUtf8());
    qputenv("FELVARO_SYSTEM_CONFIG_DIR", (root + "/system").toUtf8());
  }

  // One data row per database engine, so each test below runs once for each engine.
  void withoutRightNoWindow_data() { fv::test::addEngines(); }
  void withoutRightNoWindow() {
    FV_TEST_DATABASE(db);
    TimerecEnv env(db);
    env.grant({});
    fv::RecordingNotifier n;
    Window w(env);
    // Without right 10011, Initialize refuses and shows exactly one message.
    QVERIFY(!w.w.Initialize());
    QCOMPARE(n.texts(), QStringList{"Sie haben nicht das Recht eigene Zeiteinträge zu erfassen.\r\n"
                                    "Die Rechte können Sie bei den Mitarbeiterdaten festlegen."});
    // A colleague's entry needs 10012 or 10013 to be opened.
    n.clear();
    // Written directly for the colleague, so no check of the user's rights is involved.
    const int theirs = env.stored(env.colleague, day(2024, 6, 14), hm(8, 0), hm(9, 0));
    env.grant({kRechtEigene});
    Window mine(env);
    // Initialize with an entry ID applies the rule of CanOpenEntry: right 10011 alone does not
    // open another employee's entry.
    QVERIFY(!mine.w.Initialize(theirs));
    QCOMPARE(n.texts(), QStringList{"Sie verfügen nicht über das notwendige Recht (Zeiterfassung: alle einsehen)"});
    env.grant({kRechtEigene, kRechtAlleEinsehen});
    Window seeing(env);
    QVERIFY(seeing.w.Initialize(theirs));
    // With 10012 the window opens on that entry and shows its employee and date.
    QCOMPARE(seeing.w.SelectedEntryId(), theirs);
    QCOMPARE(seeing.get<QComboBox>("cbMitarbeiter")->currentText(), "Albrecht, Paul");
    QCOMPARE(seeing.get<QLineEdit>("eDatum")->text(), "14.06.2024");
  }

  void typeSetsActivity_data() { fv::test::addEngines(); }
  void typeSetsActivity() {
    FV_TEST_DATABASE(db);
    TimerecEnv env(db);
    env.grant({kRechtEigene});
    Window w(env);
    QVERIFY(w.w.Initialize());
    auto *typ = w.get<QComboBox>("cbTyp");
    auto *act = w.get<QLineEdit>("eTaetigkeit");
    // Index 0 is work, with an empty text; index 5 is the last type in typTexts.
    QCOMPARE(typ->itemText(0), "");
    QCOMPARE(typ->itemText(5), "Krankheit");
    // A non-work type writes its own text into the activity and locks the field; going back to
    // index 0 clears and unlocks it.
    typ->setCurrentIndex(typ->findText("Urlaub"));
    QCOMPARE(act->text(), "Urlaub");
    QVERIFY(!act->isEnabled());
    typ->setCurrentIndex(0);
    QCOMPARE(act->text(), "");
    QVERIFY(act->isEnabled());
  }

  // Entered through the window with begin and end, then whole-day; the day
  // list shows what was stored, and the toggles come back on the next open.
  void enterDay_data() { fv::test::addEngines(); }
  void enterDay() {
    FV_TEST_DATABASE(db);
    TimerecEnv env(db);
    env.grant({kRechtEigene});
    fv::RecordingNotifier n;
    {
      Window w(env);
      QVERIFY(w.w.Initialize());
      // With no toggles on, only four rows show; the Typ row carries the label "Tätigkeit:".
      QCOMPARE(w.shownRows(), (QStringList{"Datum:", "Mitarbeiter:", "Tätigkeit:", "Dauer:"}));
      QCOMPARE(w.get<QComboBox>("cbMitarbeiter")->currentText(), "Berger, Anna");
      // Begin/end puts its three rows after the activity, and remarks adds its row at the bottom.
      w.toggle("aBeginnEnde")->trigger();
      w.toggle("aBemerkungen")->trigger();
      QCOMPARE(w.shownRows(),
               (QStringList{"Datum:", "Mitarbeiter:", "Tätigkeit:", "Beginn:", "Ende:", "Pause:", "Dauer:", "Bemerkungen:"}));
      QCOMPARE(w.columns(), (QStringList{"Tätigkeit", "Beginn", "Ende", "Pause", "Dauer", "Bemerkungen"}));
      w.setText("eDatum", "14.06.2024");
      w.setText("eTaetigkeit", "Montage");
      w.setText("eBeginn", "8:00");
      w.setText("eEnde", "12:30");
      w.setText("ePause", "0:30");
      // 12:30 − 8:00 − 0:30 = 4:00, recomputed when each field finishes editing.
      QCOMPARE(w.get<QLineEdit>("eDauerBE")->text(), "4:00");
      w.setText("eBeginn", "9:00");
      w.setText("eEnde", "17:30");
      w.setText("ePause", "0:45");
      // 17:30 − 9:00 − 0:45 = 7:45; the new times replace the old ones before anything is saved.
      QCOMPARE(w.get<QLineEdit>("eDauerBE")->text(), "7:45");
      w.get<QPlainTextEdit>("eBemerkungen")->setPlainText("Halle 2");
      w.click("bEintragen");
      // No message means that Save accepted the entry; it is row 0 while it is the day's only
      // entry.
      QCOMPARE(n.texts(), QStringList{});
      QCOMPARE(w.cell(0, "Dauer"), "7:45");
      QCOMPARE(w.cell(0, "Beginn"), "9:00");
      QCOMPARE(w.cell(0, "Bemerkungen"), "Halle 2");

      w.click("bNeu");
      QCOMPARE(w.get<QLineEdit>("eTaetigkeit")->text(), "");
      w.setText("eDatum", "14.06.2024");
      // Index 5 is "Krankheit", which also fills and locks the activity.
      w.get<QComboBox>("cbTyp")->setCurrentIndex(5);
      // Whole day disables the begin and end fields, and Dauer yields 0 for a whole-day entry,
      // shown as 0:00.
      w.get<QCheckBox>("cbGanztaegigBE")->setChecked(true);
      QVERIFY(!w.get<QLineEdit>("eBeginn")->isEnabled());
      QCOMPARE(w.get<QLineEdit>("eDauerBE")->text(), "0:00");
      w.click("bEintragen");
      // The whole-day entry sorts before the 9:00 one, since its begin is the bare date.
      QCOMPARE(w.get<QTableWidget>("gTage")->rowCount(), 2);
      QCOMPARE(w.cell(0, "Tätigkeit"), "Krankheit");
      QCOMPARE(w.cell(0, "Dauer"), "ganztägig");
    }
    // A fresh window reads back the toggles that the successful Save stored in the settings.
    Window again(env);
    QVERIFY(again.w.Initialize());
    QVERIFY(again.toggle("aBeginnEnde")->isChecked());
    QVERIFY(again.toggle("aBemerkungen")->isChecked());
    QVERIFY(!again.toggle("aAufgabe")->isChecked());
    QCOMPARE(again.shownRows(),
             (QStringList{"Datum:", "Mitarbeiter:", "Tätigkeit:", "Beginn:", "Ende:", "Pause:", "Dauer:", "Bemerkungen:"}));
  }

  // Selecting a row fills the form and switches on the toggles it needs; the
  // project combo offers the entry's project.
  void selectRowAndDelete_data() { fv::test::addEngines(); }
  void selectRowAndDelete() {
    FV_TEST_DATABASE(db);
    TimerecEnv env(db);
    env.grant({kRechtEigene});
    fv::RecordingNotifier n;
    TEBProjekt *p = TEBProjekt::Create(-1, env.handler.get());
    p->SetName("Umbau Nord");
    p->Store();
    const int projektId = p->GetID();
    const double d = fv::todaySerial();
    // Stored on today's date, which is the day the window lists after Initialize, as the row count
    // of 1 confirms.
    const int id = env.stored(env.user, std::floor(d), hm(7, 0), hm(8, 0));
    {
      // The cache is emptied so that the entry is loaded again from the database before its
      // project is set; stored() links no project.
      TEntityBeanGlobalList::Instance().Clear();
      TEBZeiteintragIstList l(env.handler.get());
      l.Load(QStringLiteral("ID=:p1"), QString(), {QVariant(id)}, true);
      l.getItem(0)->ProjektList()->SetItem(projektId);
      l.getItem(0)->Store();
    }
    Window w(env);
    QVERIFY(w.w.Initialize());
    auto *grid = w.get<QTableWidget>("gTage");
    QCOMPARE(grid->rowCount(), 1);
    // Selecting the row fills the form; the project toggle comes on because the entry has a
    // project, and begin/end because it has times.
    grid->selectRow(0);
    QCOMPARE(w.w.SelectedEntryId(), id);
    QVERIFY(w.toggle("aProjekt")->isChecked());
    QVERIFY(w.toggle("aBeginnEnde")->isChecked());
    QCOMPARE(w.get<QComboBox>("cbProjekt")->currentText(), "Umbau Nord");
    QCOMPARE(w.get<QLineEdit>("eBeginn")->text(), "7:00");
    QCOMPARE(w.cell(0, "Projekt"), "Umbau Nord");

    // With Cancel the question is shown but the row stays; with Yes the row goes and the selection
    // falls back to 0.
    n.answer(fv::mbCancel);
    w.click("bLoeschen");
    QCOMPARE(n.texts(), QStringList{"Soll der Zeiteintrag gelöscht werden?"});
    QCOMPARE(grid->rowCount(), 1);
    n.clear();
    n.answer(fv::mbYes);
    w.click("bLoeschen");
    QCOMPARE(grid->rowCount(), 0);
    QCOMPARE(w.w.SelectedEntryId(), 0);
  }

  void messages_data() { fv::test::addEngines(); }
  void messages() {
    FV_TEST_DATABASE(db);
    TimerecEnv env(db);
    env.grant({kRechtEigene, kRechtAlleEinsehen});
    fv::RecordingNotifier n;
    Window w(env);
    QVERIFY(w.w.Initialize());
    // An empty date gives the first message; the second Eintragen then has a date.
    w.setText("eDatum", "");
    w.click("bEintragen");
    w.setText("eDatum", "14.06.2024");
    auto *ma = w.get<QComboBox>("cbMitarbeiter");
    // Right 10012 lists the colleague but does not let the user write for him, so the second
    // message follows.
    ma->setCurrentIndex(ma->findText("Albrecht, Paul"));
    w.click("bEintragen");
    QCOMPARE(n.texts(), (QStringList{"Bitte wählen Sie ein Datum für den Zeiteintrag aus.",
                                      "Sie dürfen keine fremden Zeiteinträge vornehmen oder ändern.\r\n"
                                      "Die Rechte können Sie bei den Mitarbeiterdaten einstellen."}));
    // Archived and former employees only with the option.
    QCOMPARE(ma->count(), 2);
    // 2 are the colleague and the user, both employed on the form's date; the option adds the
    // archived and the former employee, and the selection stays on Albrecht.
    w.get<QCheckBox>("cbEhemalige")->setChecked(true);
    QCOMPARE(ma->count(), 4);
    QCOMPARE(ma->currentText(), "Albrecht, Paul");
  }

  // The picture in docs/screenshots: a filled day.
  void screenshot_data() { QTest::addColumn<QString>("engine"); QTest::newRow("sqlite") << "sqlite"; }
  void screenshot() {
    const QString file = QStringLiteral(FV_SOURCE_DIR "/docs/screenshots/zeiterfassung.png");
    // Runs only when the picture is missing or when FELVARO_SCREENSHOTS is 1.
    if (qEnvironmentVariableIntValue("FELVARO_SCREENSHOTS") != 1 && QFile::exists(file))
      QSKIP("Bildschirmfoto vorhanden (FELVARO_SCREENSHOTS=1 erneuert es)");
    FV_TEST_DATABASE(db);
    TimerecEnv env(db);
    env.grant({kRechtEigene, kRechtAlleEinsehen});
    TEBProjekt *p = TEBProjekt::Create(-1, env.handler.get());
    p->SetName("Umbau Nord");
    p->Store();
    const double d = std::floor(fv::todaySerial());
    env.stored(env.user, d, hm(7, 30), hm(12, 0), 0, "Aufmaß");
    env.stored(env.user, d, hm(12, 45), hm(16, 15), hm(0, 15), "Montage");
    // Offsets follow the order task, project, object, begin/end, remarks: +1 project, +3
    // begin/end, +4 remarks.
    env.shared.config.setValueB(kToggleSettings + 1, true);
    env.shared.config.setValueB(kToggleSettings + 3, true);
    env.shared.config.setValueB(kToggleSettings + 4, true);
    fv::RecordingNotifier n;
    Window w(env);
    QVERIFY(w.w.Initialize());
    // Row 1 is the 12:45 "Montage" entry, because the day list is ordered by begin.
    w.get<QTableWidget>("gTage")->selectRow(1);
    w.w.resize(760, 680);
    w.w.show();
    // A short wait lets the shown window lay itself out before it is grabbed.
    QTest::qWait(50);
    const QPixmap shot = w.w.grab();
    QDir().mkpath(QFileInfo(file).absolutePath());
    QVERIFY(shot.save(file));
  }
};

Q_DECLARE_METATYPE(Toggles)
FV_TEST_MAIN(FZeiterfassungTest)
#include "tst_fzeiterfassung.moc"
