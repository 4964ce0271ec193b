// The reminder list on both engines: reminders of the element lists,
// appointments with their repetitions, open tasks per day, the group of each
// entry and the texts the grids show, all against a fixed today (Monday
// 16.03.2026).
#include "ui/main/tests/ElementTestCase.h"
#include "core/DateSerial.h"
#include "db/DatabaseHandler.h"
#include "entity/ClassRegistry.h"
#include "ui/main/TerminErinnerungList.h"

#include <QtTest>

namespace {

const QDate kToday(2026, 3, 16);

double at(int day, int month, int hour = -1, int minute = 0) {
  const QDate d(2026, month, day);
  return hour < 0 ? fv::dateToSerial(d) : fv::dateTimeToSerial(QDateTime(d, QTime(hour, minute)));
}

TEntityBean *element(TQVDatabaseHandler *h, const char *cls, const QVariantMap &values) {
  TEntityBean *e = TEBClasses::Instance().Create(QString::fromLatin1(cls), -1, h, true);
  for (auto it = values.begin(); it != values.end(); ++it) e->SetValue(it.key(), it.value());
  e->Store();
  return e;
}

QVariantMap termin(const QString &name, double beginn, double ende, int base = 0, int factor = 0, double end = 0) {
  return {{"Name", name},         {"Beginn", beginn},           {"Ende", ende},
          {"WiederholungBase", base}, {"WiederholungFaktor", factor}, {"WiederholungEnde", end}};
}

// "group|day|text" per entry in list order, as the main window's grid shows it.
QStringList rows(const TTerminErinnerungList &list) {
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
  void init() { fv::setReminderClock([] { return kToday; }); }
  void cleanupTestCase() { fv::setReminderClock({}); }
  void listing_data();
  void listing();
  void timeSpan_data();
  void timeSpan();
  void longRepetitionStartsInWindow_data() { fv::test::addEngines(); }
  void longRepetitionStartsInWindow();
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
    fv::test::engineRow(engine, "factor-below-1") << "factor0" << 7 << 7
        << QStringList{"Morgen (17.03.2026)|17.03|08:00: Import"};
    fv::test::engineRow(engine, "task-over-six-days") << "task" << 7 << 7
        << QStringList{"Vergangen|13.03|13.03.2026-18.03.2026: Umzug", "Vergangen|14.03|13.03.2026-18.03.2026: Umzug",
                       "Vergangen|15.03|13.03.2026-18.03.2026: Umzug", "Vergangen|16.03|13.03.2026-18.03.2026: Umzug",
                       "Vergangen|17.03|13.03.2026-18.03.2026: Umzug", "Vergangen|18.03|13.03.2026-18.03.2026: Umzug"};
    fv::test::engineRow(engine, "task-status-and-no-date") << "taskStatus" << 7 << 7
        << QStringList{"Ohne Datum|-|Irgendwann", "Ohne Datum|-|Per SQL"};
    fv::test::engineRow(engine, "any-past-reminder") << "lookBackAll" << -1 << 7
        << QStringList{"Erinnerungen|01.01|Kunde Alt"};
    fv::test::engineRow(engine, "look-back-7") << "lookBackAll" << 7 << 7 << QStringList{};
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
  list.LoadTermine(hh, {lookBack, days});
  QStringList got = rows(list);
  // Reminders come first in list order (customers before actions); compare as sets there.
  if (scenario == "aktion") got.sort();
  QCOMPARE(got, expected);
}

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

  fv::setReminderClock([] { return kToday.addDays(1); });
  TTerminErinnerungList next;
  next.LoadTermine(h.get(), {7, 7});
  QVERIFY(rows(next).contains("HEUTE (17.03.2026)|17.03|07:00: Täglich"));
}

QTEST_GUILESS_MAIN(RemindersTest)
#include "tst_reminders.moc"
