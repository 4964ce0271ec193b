// The reminder list on both engines: reminders of the element lists,
// appointments with their repetitions, open tasks per day, the group of each
// entry and the texts the grids show, all against a fixed today (Monday
// 16.03.2026).
#include "ui/main/tests/ElementTestCase.h"
#include "core/DateSerial.h"
#include "db/DatabaseHandler.h"
#include "entity/ClassRegistry.h"
#include "entity/VersionHistory.h"
#include "platform/Notifier.h"
#include "ui/main/InfoCenter.h"
#include "ui/main/ReminderGrid.h"
#include "ui/main/TerminErinnerungList.h"

#include <QtTest>

namespace {

// A Monday. init installs it as the reminder clock before each test.
const QDate kToday(2026, 3, 16);

// A negative hour gives a date-only serial; otherwise the serial includes the time. The year is
// always 2026.
double at(int day, int month, int hour = -1, int minute = 0) {
  const QDate d(2026, month, day);
  return hour < 0 ? fv::dateToSerial(d) : fv::dateTimeToSerial(QDateTime(d, QTime(hour, minute)));
}

// Creates a new element of the named class through the class registry, sets the given values,
// stores it and returns it.
TEntityBean *element(TQVDatabaseHandler *h, const char *cls, const QVariantMap &values) {
  TEntityBean *e = TEBClasses::Instance().Create(QString::fromLatin1(cls), -1, h, true);
  for (auto it = values.begin(); it != values.end(); ++it) e->SetValue(it.key(), it.value());
  e->Store();
  return e;
}

// Base and factor set the repetition. In listing, base 1 with factor 7 repeats weekly and base 2
// with factor 1 repeats monthly. An end of 0 sets no end date.
QVariantMap termin(const QString &name, double beginn, double ende, int base = 0, int factor = 0, double end = 0) {
  return {{"Name", name},         {"Beginn", beginn},           {"Ende", ende},
          {"WiederholungBase", base}, {"WiederholungFaktor", factor}, {"WiederholungEnde", end}};
}

// "group|day|text" per entry in list order, as the main window's grid shows it.
QStringList rows(const TTerminErinnerungList &list) {
  // Groups are captioned relative to the reminder clock's today. A DatumShow of 0 is shown as "-".
  const int today = fv::reminderToday();
  QStringList out;
  for (int i = 0; i < list.Count(); ++i) {
    const TTerminErinnerungListItem *item = list.getItem(i);
    const TReminderRow row = fv::reminderRow(*item, today);
    const QString day = item->DatumShow ? fv::serialToDate(item->DatumShow).toString("dd.MM") : QString("-");
    out << fv::reminderCategoryCaption(row.Kategorie, today) + '|' + day + '|' + row.Text;
  }
  return out;
}

} // namespace

class RemindersTest : public fv::test::ElementTestCase {
  Q_OBJECT
private slots:
  // Runs before every test function, so a test that moves the clock does not carry that over.
  // cleanupTestCase hands an empty function back at the end.
  void init() { fv::setReminderClock([] { return kToday; }); }
  void cleanupTestCase() { fv::setReminderClock({}); }
  void listing_data();
  void listing();
  void timeSpan_data();
  void timeSpan();
  void longRepetitionStartsInWindow_data() { fv::test::addEngines(); }
  void longRepetitionStartsInWindow();
  void gridModels();
  void typesNotShownAreLeftOut_data() { fv::test::addEngines(); }
  void typesNotShownAreLeftOut();
  void emailArea_data();
  void emailArea();
  void dateChange_data();
  void dateChange();
};

void RemindersTest::listing_data() {
  QTest::addColumn<QString>("engine");
  QTest::addColumn<QString>("scenario");
  QTest::addColumn<int>("lookBack");
  QTest::addColumn<int>("days");
  QTest::addColumn<QStringList>("expected");
  for (const char *engine : fv::test::kEngines) {
    fv::test::engineRow(engine, "weekly") << "weekly" << 7 << 7
        << QStringList{"Vergangen|09.03|09.03.2026 10:00-11:00: Jour fixe",
                       "HEUTE (16.03.2026)|16.03|10:00-11:00: Jour fixe",
                       "Zukünftig|23.03|23.03.2026 10:00-11:00: Jour fixe"};
    fv::test::engineRow(engine, "weekly-until-20.03") << "weeklyEnd" << 7 << 7
        << QStringList{"Vergangen|09.03|09.03.2026 10:00-11:00: Jour fixe",
                       "HEUTE (16.03.2026)|16.03|10:00-11:00: Jour fixe"};
    fv::test::engineRow(engine, "day-after-tomorrow") << "uebermorgen" << 7 << 7
        << QStringList{"Übermorgen (18.03.2026)|18.03|10:00-11:30: Besuch"};
    fv::test::engineRow(engine, "over-three-days") << "multiday" << 7 << 7
        << QStringList{"Zukünftig|20.03|20.03.2026 09:00-22.03. 17:00: Messe"};
    fv::test::engineRow(engine, "monthly-from-31st") << "monthly" << 7 << 20
        << QStringList{"Vergangen|28.02|28.02.2026: Miete", "Zukünftig|31.03|31.03.2026: Miete"};
    // Factor 0 shows only the appointment's own date. "Import alt" on 01.03 lies before the window
    // and is left out.
    fv::test::engineRow(engine, "factor-below-1") << "factor0" << 7 << 7
        << QStringList{"Morgen (17.03.2026)|17.03|08:00: Import"};
    // A task from 13.03 to 18.03 gives one row per day of its span.
    fv::test::engineRow(engine, "task-over-six-days") << "task" << 7 << 7
        << QStringList{"Vergangen|13.03|13.03.2026-18.03.2026: Umzug", "Vergangen|14.03|13.03.2026-18.03.2026: Umzug",
                       "Vergangen|15.03|13.03.2026-18.03.2026: Umzug", "Vergangen|16.03|13.03.2026-18.03.2026: Umzug",
                       "Vergangen|17.03|13.03.2026-18.03.2026: Umzug", "Vergangen|18.03|13.03.2026-18.03.2026: Umzug"};
    // Tasks with status 4 or 5 are left out. Tasks without a date go under "Ohne Datum", including
    // one whose columns are NULL in the database.
    fv::test::engineRow(engine, "task-status-and-no-date") << "taskStatus" << 7 << 7
        << QStringList{"Ohne Datum|-|Irgendwann", "Ohne Datum|-|Per SQL"};
    // A look-back of -1 reaches a reminder from 2000. In neither lookBackAll row does the reminder
    // due on 17.03 appear, so reminders are listed only up to today.
    fv::test::engineRow(engine, "any-past-reminder") << "lookBackAll" << -1 << 7
        << QStringList{"Erinnerungen|01.01|Kunde Alt"};
    fv::test::engineRow(engine, "look-back-7") << "lookBackAll" << 7 << 7 << QStringList{};
    // The action reminder's text carries the action's own date, 05.03, while the row sits under
    // the reminder day.
    fv::test::engineRow(engine, "action-reminder") << "aktion" << 7 << 7
        << QStringList{"Erinnerungen|16.03|05.03.2026: Anruf", "Erinnerungen|16.03|Kunde Neu"};
  }
}

void RemindersTest::listing() {
  QFETCH(QString, scenario);
  QFETCH(int, lookBack);
  QFETCH(int, days);
  QFETCH(QStringList, expected);
  FV_TEST_DATABASE(db);
  auto h = fv::test::openSchema(db);
  TQVDatabaseHandler *hh = h.get();
  if (scenario == "weekly") {
    element(hh, "TEBTermin", termin("Jour fixe", at(2, 3, 10), at(2, 3, 11), 1, 7));
  } else if (scenario == "weeklyEnd") {
    element(hh, "TEBTermin", termin("Jour fixe", at(2, 3, 10), at(2, 3, 11), 1, 7, at(20, 3)));
  } else if (scenario == "uebermorgen") {
    element(hh, "TEBTermin", termin("Besuch", at(18, 3, 10), at(18, 3, 11, 30)));
  } else if (scenario == "multiday") {
    element(hh, "TEBTermin", termin("Messe", at(20, 3, 9), at(22, 3, 17)));
  } else if (scenario == "monthly") {
    element(hh, "TEBTermin", termin("Miete", at(31, 1), 0, 2, 1));
  } else if (scenario == "factor0") {
    element(hh, "TEBTermin", termin("Import", at(17, 3, 8), 0, 1, 0));
    element(hh, "TEBTermin", termin("Import alt", at(1, 3, 8), 0, 1, 0));
  } else if (scenario == "task") {
    element(hh, "TEBAufgabe", {{"Name", "Umzug"}, {"Beginn", at(13, 3)}, {"Ende", at(18, 3)}});
  } else if (scenario == "taskStatus") {
    element(hh, "TEBAufgabe", {{"Name", "Erledigt"}, {"Beginn", at(16, 3)}, {"Status", 4}});
    element(hh, "TEBAufgabe", {{"Name", "Abgebrochen"}, {"Beginn", at(16, 3)}, {"Status", 5}});
    element(hh, "TEBAufgabe", {{"Name", "Irgendwann"}});
    TEntityBean *raw = element(hh, "TEBAufgabe", {{"Name", "Per SQL"}});
    // Writes the NULLs with SQL, past the element's own setters. The global list is then cleared,
    // so loading does not use the bean still held in memory.
    hh->ExecSQL("UPDATE [Aufgabe] SET [Status]=NULL, [Beginn]=NULL, [Ende]=NULL WHERE [ID]=:p1",
                TVariantArray{raw->GetID()});
    TEntityBeanGlobalList::Instance().Clear();
  } else if (scenario == "lookBackAll") {
    element(hh, "TEBKunde", {{"Name", "Kunde Alt"}, {"Erinnerung", fv::dateToSerial(QDate(2000, 1, 1))}});
    element(hh, "TEBKunde", {{"Name", "Kunde Morgen"}, {"Erinnerung", at(17, 3)}});
  } else if (scenario == "aktion") {
    element(hh, "TEBAktion", {{"Name", "Anruf"}, {"Datum", at(5, 3)}, {"Erinnerung", at(16, 3)}});
    element(hh, "TEBKunde", {{"Name", "Kunde Neu"}, {"Erinnerung", at(16, 3, 9)}});
  }
  TTerminErinnerungList list;
  // Passes the look-back days and the days ahead, in that order.
  list.LoadTermine(hh, {lookBack, days});
  QStringList got = rows(list);
  // Reminders come first in list order (customers before actions); compare as sets there.
  if (scenario == "aktion") got.sort();
  QCOMPARE(got, expected);
}

// hide drops the start date and keeps only the times. An end on another day is shown with a short
// date, as in "09:00-07.03. 17:00". An end on the same day without a time adds nothing, and a
// missing start gives an empty text.
void RemindersTest::timeSpan_data() {
  QTest::addColumn<double>("beginn");
  QTest::addColumn<double>("ende");
  QTest::addColumn<bool>("hide");
  QTest::addColumn<QString>("expected");
  QTest::newRow("no-start") << 0.0 << at(1, 3, 10) << false << "";
  QTest::newRow("date-only") << at(5, 3) << 0.0 << false << "05.03.2026";
  QTest::newRow("date-only-hidden") << at(5, 3) << 0.0 << true << "";
  QTest::newRow("same-day-times") << at(5, 3, 10) << at(5, 3, 11, 30) << false << "05.03.2026 10:00-11:30";
  QTest::newRow("same-day-hidden") << at(5, 3, 10) << at(5, 3, 11, 30) << true << "10:00-11:30";
  QTest::newRow("end-other-day-no-time") << at(5, 3) << at(7, 3) << false << "05.03.2026-07.03.2026";
  QTest::newRow("end-other-day-time") << at(5, 3, 9) << at(7, 3, 17) << true << "09:00-07.03. 17:00";
  QTest::newRow("same-day-end-without-time") << at(5, 3, 9) << at(5, 3) << false << "05.03.2026 09:00";
}

void RemindersTest::timeSpan() {
  QFETCH(double, beginn);
  QFETCH(double, ende);
  QFETCH(bool, hide);
  QFETCH(QString, expected);
  TTerminErinnerungListItem item;
  item.Art = eaTermin;
  item.Beginn = beginn;
  item.Ende = ende;
  QCOMPARE(item.GetTimeSpan(hide, 0), expected);
}

// A daily appointment begun ten years ago lists only the days of the window,
// and a refresh after midnight groups under the new day.
void RemindersTest::longRepetitionStartsInWindow() {
  // The window 09.03 to 23.03 holds 15 days, so a daily repetition gives 15 entries. Each entry
  // keeps the 07:00 start, even though the series began ten years earlier.
  FV_TEST_DATABASE(db);
  auto h = fv::test::openSchema(db);
  element(h.get(), "TEBTermin",
          termin("Täglich", fv::dateTimeToSerial(QDateTime(QDate(2016, 3, 1), QTime(7, 0))), 0, 1, 1));
  TTerminErinnerungList list;
  list.LoadTermine(h.get(), {7, 7});
  QCOMPARE(list.Count(), 15);
  QCOMPARE(fv::serialToDate(list.getItem(0)->DatumShow), QDate(2026, 3, 9));
  QCOMPARE(fv::serialToDate(list.getItem(14)->DatumShow), QDate(2026, 3, 23));
  QCOMPARE(fv::serialToTime(list.getItem(14)->Beginn), QTime(7, 0));

  // Moves today to 17.03. A fresh list now groups 17.03 as today.
  fv::setReminderClock([] { return kToday.addDays(1); });
  TTerminErinnerungList next;
  next.LoadTermine(h.get(), {7, 7});
  QVERIFY(rows(next).contains("HEUTE (17.03.2026)|17.03|07:00: Täglich"));
}

// Types the user may not show give no entries, in any part of the list.
void RemindersTest::typesNotShownAreLeftOut() {
  FV_TEST_DATABASE(db);
  auto h = fv::test::openSchema(db);
  element(h.get(), "TEBKunde", {{"Name", "Geheim"}, {"Erinnerung", at(16, 3)}});
  element(h.get(), "TEBTermin", termin("Geheimtermin", at(16, 3, 9), 0, 0, 0, at(16, 3)));
  element(h.get(), "TEBNotiz", {{"Name", "Sichtbar"}, {"Erinnerung", at(16, 3)}});
  TTerminErinnerungList list;
  // Only TEBNotiz may be shown, so the customer reminder and the appointment both drop out.
  list.canShow = [](const TEntityBeanClass &cls) { return cls.ClassName() == "TEBNotiz"; };
  list.LoadTermine(h.get(), {7, 7});
  QCOMPARE(rows(list), QStringList{"Erinnerungen|16.03|Sichtbar"});
}

namespace {
// Returns the caption of each top-level group row in order.
QStringList groupCaptions(const QStandardItemModel &m) {
  QStringList out;
  for (int r = 0; r < m.rowCount(); ++r) out << m.item(r, 0)->text();
  return out;
}
// Returns the texts in one column of a group's child rows.
QStringList childTexts(const QStandardItemModel &m, int group, int column) {
  QStringList out;
  QStandardItem *g = m.item(group, 0);
  for (int r = 0; r < g->rowCount(); ++r) out << g->child(r, column)->text();
  return out;
}
} // namespace

// Groups in category order with their dated captions, rows sorted within,
// and each grid takes only its kind.
void RemindersTest::gridModels() {
  // The list is built by hand, with the fourth argument as the day each row shows under. Kunde A
  // (13.03) and Kunde B (15.03) check the sorting by day.
  const int today = fv::reminderToday();
  TTerminErinnerungList list;
  list.Add(eaErinnerung, 1, nullptr, today - 1, 0, 0, "Kunde B");
  list.Add(eaErinnerung, 2, nullptr, today - 3, 0, 0, "Kunde A");
  list.Add(eaTermin, 3, nullptr, today + 1, at(17, 3, 14), 0, "Spät");
  list.Add(eaTermin, 4, nullptr, today + 1, at(17, 3, 9), 0, "Früh");
  list.Add(eaTermin, 5, nullptr, today - 2, at(14, 3, 9), 0, "Gestern");
  list.Add(eaAufgabe, 6, nullptr, 0, 0, 0, "Ohne");
  list.Add(eaAufgabe, 7, nullptr, today, at(16, 3), at(17, 3), "Heute");

  QStandardItemModel main;
  fv::fillReminderModel(main, fv::ReminderGridKind::Main, list, today, nullptr);
  // Reminders come first, then past, today, tomorrow and undated entries. Within the reminders,
  // 13.03 sorts before 15.03.
  QCOMPARE(groupCaptions(main), (QStringList{"Erinnerungen", "Vergangen", "HEUTE (16.03.2026)", "Morgen (17.03.2026)",
                                             "Ohne Datum"}));
  QCOMPARE(childTexts(main, 0, 0), (QStringList{"Kunde A", "Kunde B"}));
  // The dated groups hide the start day; a task without times keeps only its end.
  QCOMPARE(childTexts(main, 2, 0), (QStringList{"-17.03.2026: Heute"}));
  // The main grid sorts by day only: same day keeps the list's order.
  QCOMPARE(childTexts(main, 3, 0), (QStringList{"14:00: Spät", "09:00: Früh"}));
  // Each child row carries its element id under ReminderIDRole. Here that is task 6 in "Ohne
  // Datum".
  QCOMPARE(main.item(4, 0)->child(0, 0)->data(fv::ReminderIDRole).toInt(), 6);

  // Only appointments appear in this grid. Within a day they are sorted by time, with the time in
  // column 0 and the name in column 1.
  QStandardItemModel termine;
  fv::fillReminderModel(termine, fv::ReminderGridKind::Termine, list, today, nullptr);
  QCOMPARE(groupCaptions(termine), (QStringList{"Vergangen", "Morgen (17.03.2026)"}));
  QCOMPARE(childTexts(termine, 1, 0), (QStringList{"09:00", "14:00"}));
  QCOMPARE(childTexts(termine, 1, 1), (QStringList{"Früh", "Spät"}));

  // The reminder grid is flat, with two rows and the oldest first: the date is in column 0 and the
  // name in column 1.
  QStandardItemModel erinnerungen;
  fv::fillReminderModel(erinnerungen, fv::ReminderGridKind::Erinnerungen, list, today, nullptr);
  QCOMPARE(erinnerungen.rowCount(), 2);
  QCOMPARE(erinnerungen.item(0, 0)->text(), QString("13.03.2026"));
  QCOMPARE(erinnerungen.item(0, 1)->text(), QString("Kunde A"));

  // Only tasks appear: today's task and the undated one.
  QStandardItemModel aufgaben;
  fv::fillReminderModel(aufgaben, fv::ReminderGridKind::Aufgaben, list, today, nullptr);
  QCOMPARE(groupCaptions(aufgaben), (QStringList{"HEUTE (16.03.2026)", "Ohne Datum"}));
}

// As these rows use them, show 2 hides the area, 0 asks the user to choose, and a program of 0
// asks for a mail program. Captions start with a space.
void RemindersTest::emailArea_data() {
  QTest::addColumn<int>("show");
  QTest::addColumn<int>("program");
  QTest::addColumn<bool>("center");
  QTest::addColumn<bool>("visible");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<bool>("embed");
  const QString choose = " Emails: Wählen Sie in den Optionen, ob Emails hier angezeigt werden sollen.";
  const QString program = " Emails: Wählen Sie in den Optionen das Email-Programm aus.";
  QTest::newRow("not-shown") << 2 << 1 << true << false << "" << false;
  QTest::newRow("not-chosen") << 0 << 1 << true << true << choose << false;
  QTest::newRow("no-program") << 1 << 0 << true << true << program << false;
  QTest::newRow("shown") << 1 << 1 << true << true << " Emails" << true;
  // Without an e-mail centre to embed, the area stays hidden.
  QTest::newRow("no-center") << 1 << 1 << false << false << "" << false;
}

void RemindersTest::emailArea() {
  QFETCH(int, show);
  QFETCH(int, program);
  QFETCH(bool, center);
  QFETCH(bool, visible);
  QFETCH(QString, caption);
  QFETCH(bool, embed);
  const fv::InfoCenterEmailArea area = fv::infoCenterEmailArea(show, program, center);
  QCOMPARE(area.visible, visible);
  QCOMPARE(area.caption, caption);
  QCOMPARE(area.embedCenter, embed);
}

// Five steps per engine: clearing, cancelling the dialog, a lock held by another session, a
// missing right, and a refusal from the panel.
void RemindersTest::dateChange_data() {
  QTest::addColumn<QString>("engine");
  QTest::addColumn<QString>("step");
  for (const char *engine : fv::test::kEngines) {
    fv::test::engineRow(engine, "clear") << "clear";
    fv::test::engineRow(engine, "cancel") << "cancel";
    fv::test::engineRow(engine, "locked-elsewhere") << "locked";
    fv::test::engineRow(engine, "no-right") << "noRight";
    fv::test::engineRow(engine, "panel-cancels") << "panelCancel";
  }
}

// The steps in their order (right, the panel's question, lock, dialog) and
// what each refusal leaves stored.
void RemindersTest::dateChange() {
  QFETCH(QString, step);
  FV_TEST_DATABASE(db);
  auto h = fv::test::openSchema(db);
  fv::RecordingNotifier notes;
  TEntityBean *kunde = element(h.get(), "TEBKunde", {{"Name", "Kunde Erinnerung"}, {"Erinnerung", at(16, 3)}});
  const int id = kunde->GetID();
  const TEntityBeanClass &cls = kunde->EntityBeanClass();
  auto other = db.handler();
  TEntityBean *elsewhere = nullptr;
  // A second handler's session locks the element before the change starts.
  if (step == "locked") {
    elsewhere = cls.Create(id, other.get(), false);
    QVERIFY(elsewhere->Lock());
  }
  QStringList calls;
  fv::ReminderDateChange change;
  // Every hook records its call, so the order can be checked and each refusal can be shown to stop
  // the later steps.
  change.mayEdit = [&](const TEntityBeanClass &) {
    calls << "right";
    return step != "noRight";
  };
  change.endPanelEdit = [&](int, const TEntityBeanClass &) {
    calls << "panel";
    return step != "panelCancel";
  };
  // Returning nullopt cancels the change; returning 0.0 clears the reminder. While the dialog is
  // open, this session's id must be in the Locked column.
  change.askDate = [&](TEntityBean &e, const QString &datumText) -> std::optional<double> {
    calls << "dialog " + e.GetCaption() + " " + datumText;
    // The element is locked by this session while the dialog is open.
    const int locked = h->CalcSQL_Int(-1, "SELECT [Locked] FROM [Kunde] WHERE [ID]=:p1 AND [VersionHistoryActive]=1", TVariantArray{id});
    if (locked != h->GetSessionID()) calls << "not locked";
    if (step == "cancel") return std::nullopt;
    return 0.0;
  };
  // run returns whether a new date was stored.
  const bool stored = change.run(h.get(), id, cls, "16.03.2026");
  const double inDb = h->CalcSQL_Real(-1, "SELECT [Erinnerung] FROM [Kunde] WHERE [ID]=:p1 AND [VersionHistoryActive]=1",
                                       TVariantArray{id});
  const QString lockedText = QString::fromUtf8(fv::kElementGesperrt);
  if (step == "clear") {
    QVERIFY(stored);
    QCOMPARE(calls, (QStringList{"right", "panel", "dialog Kunde Erinnerung 16.03.2026"}));
    QCOMPARE(inDb, 0.0);
    TTerminErinnerungList list;
    list.LoadTermine(h.get(), {7, 7});
    // Once cleared, the reminder no longer appears in the list.
    QCOMPARE(list.Count(), 0);
  } else {
    QVERIFY(!stored);
    QCOMPARE(inDb, at(16, 3));
    if (step == "cancel") QCOMPARE(calls, (QStringList{"right", "panel", "dialog Kunde Erinnerung 16.03.2026"}));
    // With the lock held elsewhere, the change stops after the panel step and shows the locked
    // message. The dialog never opens, and the other session keeps its lock.
    if (step == "locked") {
      QCOMPARE(calls, (QStringList{"right", "panel"}));
      QCOMPARE(notes.texts(), QStringList{lockedText});
      // The other session still holds its lock.
      QCOMPARE(h->CalcSQL_Int(-1, "SELECT [Locked] FROM [Kunde] WHERE [ID]=:p1 AND [VersionHistoryActive]=1", TVariantArray{id}),
               other->GetSessionID());
    }
    if (step == "noRight") QCOMPARE(calls, QStringList{"right"});
    if (step == "panelCancel") QCOMPARE(calls, (QStringList{"right", "panel"}));
  }
  if (step != "locked") {
    // No lock is left behind.
    QCOMPARE(h->CalcSQL_Int(-1, "SELECT count(*) FROM [Kunde] WHERE [ID]=:p1 AND [Locked]>0", TVariantArray{id}), 0);
  }
  // Releases the other session's lock and deletes the bean this test created for it.
  if (elsewhere) {
    elsewhere->UnLock();
    delete elsewhere;
  }
}

QTEST_MAIN(RemindersTest)
#include "tst_reminders.moc"
