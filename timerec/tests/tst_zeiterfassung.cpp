// The time-recording rules on a real database: durations, layouts, the
// employee list, the day list, who may write whose entries, saving and deleting.
#include "model/EBAngebotRechnungPosition.h"
#include "platform/Notifier.h"
#include "timerec/tests/TimerecTestEnv.h"
#include "ui/main/widgets/OptionalEdits.h"
#include <QProcess>
#include <QSet>

using namespace fv::timerec;
using fv::test::day;
using fv::test::hm;
using fv::test::TimerecEnv;

namespace {
// The refusal text for writing another employee's entries, expected several times in rights.
const QString kFremde = QStringLiteral("Sie dürfen keine fremden Zeiteinträge vornehmen oder ändern.\r\n"
                                       "Die Rechte können Sie bei den Mitarbeiterdaten einstellen.");
// IDs in list order, so a comparison checks the order as well as the members.
QList<int> ids(const QList<EmployeeItem> &items) {
  QList<int> r;
  for (const auto &i : items) r << i.id;
  return r;
}
QList<int> ids(const QList<DayRow> &rows) {
  QList<int> r;
  for (const auto &i : rows) r << i.id;
  return r;
}
// Begin 8:00, end 12:30 and pause 0:30, i.e. 4:00; the times are bare fractions, and the date is
// in datum.
Entry workEntry(int mitarbeiter, double datum) {
  Entry e;
  e.datum = datum;
  e.mitarbeiterId = mitarbeiter;
  e.taetigkeit = QStringLiteral("Montage");
  e.beginnEnde = true;
  e.beginn = hm(8, 0);
  e.ende = hm(12, 30);
  e.pause = hm(0, 30);
  return e;
}
Toggles beToggles() {
  Toggles t;
  t.beginnEnde = true;
  return t;
}
// A second workstation: saves entries of one employee and day, prints their IDs.
int saveEntries(const QStringList &args) {
  // Runs in its own process, so it registers the classes again and opens the same test database
  // from the arguments.
  TQVDatabaseFactory::registerStandardClasses();
  fv::model::RegisterModelClasses();
  auto handler = fv::test::TestDatabase::handlerFromArgs(args);
  fv::test::PresentationEnv shared(handler.get(), QStringLiteral("timerec_child"));
  // The arguments end with the user's ID, at size − 2, and the number of entries, last.
  const int user = args.value(args.size() - 2).toInt();
  TUserRights rights(handler.get(), QStringLiteral("anna"), QStringLiteral("Anna"), user);
  TZeiterfassung logic(handler.get(), shared.config, rights, user);
  fv::RecordingNotifier quiet;
  QTextStream out(stdout);
  // Begin 8:00, 8:01, … makes each entry distinct; each output line is the ID that Save returned,
  // 0 when refused.
  for (int i = 0, n = args.last().toInt(); i < n; ++i) {
    Entry e = workEntry(user, day(2024, 6, 14));
    e.beginn = hm(8, i);
    out << logic.Save(e, 0, beToggles()) << Qt::endl;
  }
  // A last line with any messages joined by '|'; an empty one reads as 0, and the parent skips it.
  out << quiet.texts().join(u'|') << Qt::endl;
  return 0;
}
// Registration runs during static initialisation; the bool lets twoWorkstations assert that it
// happened.
const bool registered = (fv::test::registerChild(QStringLiteral("saveEntries"), saveEntries), true);

} // namespace

class ZeiterfassungTest : public QObject {
  Q_OBJECT
private slots:
  void cleanup() { TEntityBeanGlobalList::Instance().Clear(); }
  void initTestCase() {
    TQVDatabaseFactory::registerStandardClasses();
    fv::model::RegisterModelClasses();
    const QString root = fv::test::freshTempDir("timerec_logic");
    qputenv("FELVARO_CONFIG_DIR", (root + "/user").toUtf8());
    qputenv("FELVARO_SYSTEM_CONFIG_DIR", (root + "/system").toUtf8());
  }

  // Minutes are rounded from the day fraction, never truncated.
  void durationTexts_data() {
    QTest::addColumn<double>("fraction");
    QTest::addColumn<QString>("text");
    const double d = day(2024, 6, 14);
    QTest::newRow("4:00") << (hm(12, 30) - hm(8, 0) - hm(0, 30)) << "4:00";
    // Differences of stored serials carry floating-point error, yet rounding to minutes still
    // gives 7:45.
    QTest::newRow("stored serials 7:45") << ((d + hm(17, 30)) - (d + hm(9, 0)) - hm(0, 45)) << "7:45";
    QTest::newRow("zero") << 0.0 << "0:00";
    // 1505 minutes gives "25:05": hours are not wrapped at 24.
    QTest::newRow("over a day") << (25 * 60 + 5) / 1440.0 << "25:05";
    // A negative duration keeps its sign in front of the hours.
    QTest::newRow("negative") << -hm(1, 15) << "-1:15";
  }
  void durationTexts() {
    QFETCH(double, fraction);
    QFETCH(QString, text);
    QCOMPARE(TEBZeiteintragIst::DauerText(fraction), text);
    // The entity's text and the edit field's format must agree for every row.
    QCOMPARE(fv::OptionalTimeEdit::format(fraction), text);
  }

  void timeTexts_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("fraction");  // -1: cannot be read
    // An empty field reads as 0, not as unreadable.
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("h:mm") << "8:05" << hm(8, 5);
    QTest::newRow("hh:mm") << "17:30" << hm(17, 30);
    QTest::newRow("hours only") << "9" << hm(9, 0);
    // Minutes above 59, letters and a minus sign are all unreadable and give NaN.
    QTest::newRow("bad minutes") << "8:75" << -1.0;
    QTest::newRow("letters") << "acht" << -1.0;
    QTest::newRow("negative") << "-1:00" << -1.0;
  }
  void timeTexts() {
    QFETCH(QString, text);
    QFETCH(double, fraction);
    const double v = fv::OptionalTimeEdit::parse(text);
    // Compared in whole minutes, so parse's floating-point result need not match the fraction bit
    // for bit.
    if (fraction < 0) QVERIFY(std::isnan(v));
    else QCOMPARE(TEBZeiteintragIst::Minutes(v), TEBZeiteintragIst::Minutes(fraction));
  }

  void layouts_data() {
    QTest::addColumn<Toggles>("toggles");
    QTest::addColumn<QList<Row>>("rows");
    QTest::addColumn<QStringList>("columns");
    // The Typ and Dauer rows are always present; the grid always keeps Tätigkeit, Dauer and
    // Bemerkungen, even with remarks off.
    QTest::newRow("none") << Toggles{} << QList<Row>{Row::Datum, Row::Mitarbeiter, Row::Typ, Row::Dauer}
                          << QStringList{"Tätigkeit", "Dauer", "Bemerkungen"};
    // Toggles in field order: task, project, object, begin/end, remarks.
    QTest::newRow("all") << Toggles{true, true, true, true, true}
                         << QList<Row>{Row::Datum, Row::Mitarbeiter, Row::Aufgabe, Row::Projekt, Row::Objekt, Row::Typ,
                                       Row::Beginn, Row::Ende, Row::Pause, Row::Dauer, Row::Bemerkungen}
                         << QStringList{"Aufgabe", "Projekt", "Objekt", "Tätigkeit", "Beginn", "Ende", "Pause",
                                        "Dauer", "Bemerkungen"};
    // The Bemerkungen row appears only through its toggle, while the Bemerkungen column is always
    // present.
    QTest::newRow("project and remarks")
        << Toggles{false, true, false, false, true}
        << QList<Row>{Row::Datum, Row::Mitarbeiter, Row::Projekt, Row::Typ, Row::Dauer, Row::Bemerkungen}
        << QStringList{"Projekt", "Tätigkeit", "Dauer", "Bemerkungen"};
  }
  void layouts() {
    QFETCH(Toggles, toggles);
    QFETCH(QList<Row>, rows);
    QFETCH(QStringList, columns);
    const Layout l = layoutFor(toggles);
    QCOMPARE(l.rows, rows);
    QCOMPARE(l.columns, columns);
  }

  void typeTexts() {
    // The index is the type value: 0 work, 2 Urlaub, 5 Krankheit.
    QCOMPARE(typTexts(), (QStringList{"", "Feiertag", "Urlaub", "Fortbildung", "Betriebsfrei", "Krankheit"}));
  }

  void durationsStored_data() { fv::test::addEngines(); }
  void durationsStored() {
    FV_TEST_DATABASE(db);
    TimerecEnv env(db);
    env.grant({kRechtEigene});
    fv::RecordingNotifier n;
    auto logic = env.logic();
    const double d = day(2024, 6, 14);
    Entry a = workEntry(env.user, d);
    Entry b = workEntry(env.user, d);
    b.beginn = hm(9, 0);
    b.ende = hm(17, 30);
    b.pause = hm(0, 45);
    Entry whole;
    whole.datum = d;
    whole.mitarbeiterId = env.user;
    // Type 2 is "Urlaub", which becomes the activity.
    whole.typ = 2;
    // A duration is given, yet with ganztaegig set the entry shows "ganztägig" and EntryForm gives
    // back 0.
    whole.dauer = hm(3, 0);
    whole.ganztaegig = true;
    QVERIFY(logic.Save(a, 0, beToggles()) > 0);
    QVERIFY(logic.Save(b, 0, beToggles()) > 0);
    QVERIFY(logic.Save(whole, 0, Toggles{}) > 0);
    QCOMPARE(n.texts(), QStringList{});
    const QList<DayRow> rows = logic.DayEntries(d, env.user);
    QCOMPARE(rows.size(), 3);
    // The whole-day entry has no times and sorts first (begin = the bare date).
    QCOMPARE(rows[0].dauer, "ganztägig");
    QCOMPARE(rows[0].taetigkeit, "Urlaub");
    QCOMPARE(rows[0].beginn, "");
    QCOMPARE(rows[1].beginn, "8:00");
    QCOMPARE(rows[1].ende, "12:30");
    QCOMPARE(rows[1].pause, "0:30");
    QCOMPARE(rows[1].dauer, "4:00");
    QCOMPARE(rows[2].dauer, "7:45");
    TEntityBeanGlobalList::Instance().Clear();
    Toggles t;
    // The cache is emptied, so EntryForm reads the stored row rather than a cached object.
    const Entry back = logic.EntryForm(rows[0].id, t);
    QVERIFY(back.ganztaegig);
    QCOMPARE(back.dauer, 0.0);
    // A whole-day entry without times does not switch on begin/end.
    QVERIFY(!t.beginnEnde);
  }

  void negativeDurationRefused_data() { fv::test::addEngines(); }
  void negativeDurationRefused() {
    FV_TEST_DATABASE(db);
    TimerecEnv env(db);
    env.grant({kRechtEigene});
    fv::RecordingNotifier n;
    auto logic = env.logic();
    Entry e = workEntry(env.user, day(2024, 6, 14));
    e.pause = hm(5, 0);  // longer than the span
    // 12:30 − 8:00 − 5:00 is negative, so the entry is refused and nothing is stored.
    QCOMPARE(logic.Save(e, 0, beToggles()), 0);
    e = workEntry(env.user, day(2024, 6, 14));
    e.ende = hm(7, 0);  // end before begin
    QCOMPARE(logic.Save(e, 0, beToggles()), 0);
    // Both refusals show the same message, once each.
    QCOMPARE(n.texts(), QStringList(2, "Die Dauer des Zeiteintrags darf nicht negativ sein."));
    QCOMPARE(logic.DayEntries(e.datum, env.user).size(), 0);
  }

  void missingDateOrEmployee_data() { fv::test::addEngines(); }
  void missingDateOrEmployee() {
    FV_TEST_DATABASE(db);
    TimerecEnv env(db);
    env.grant({kRechtEigene});
    fv::RecordingNotifier n;
    auto logic = env.logic();
    // Date 0 counts as no date, employee 0 as no employee, and a NaN time as unreadable; each
    // gives its own message in this order.
    Entry e = workEntry(env.user, 0);
    QCOMPARE(logic.Save(e, 0, beToggles()), 0);
    e = workEntry(0, day(2024, 6, 14));
    QCOMPARE(logic.Save(e, 0, beToggles()), 0);
    e = workEntry(env.user, day(2024, 6, 14));
    e.beginn = std::numeric_limits<double>::quiet_NaN();
    QCOMPARE(logic.Save(e, 0, beToggles()), 0);
    QCOMPARE(n.texts(), (QStringList{"Bitte wählen Sie ein Datum für den Zeiteintrag aus.",
                                      "Bitte wählen Sie einen Mitarbeiter für den Zeiteintrag aus.",
                                      "Bitte geben Sie die Zeiten im Format h:mm ein."}));
    // None of the three refused entries reached the database.
    QCOMPARE(logic.DayEntries(day(2024, 6, 14), env.user).size(), 0);
  }

  void withoutTimesStoresTheDate_data() { fv::test::addEngines(); }
  void withoutTimesStoresTheDate() {
    FV_TEST_DATABASE(db);
    TimerecEnv env(db);
    env.grant({kRechtEigene});
    fv::RecordingNotifier n;
    auto logic = env.logic();
    const double d = day(2024, 6, 14);
    Entry e = workEntry(env.user, d + hm(13, 0));  // a date with a time part stores the bare day
    // workEntry sets beginnEnde, but the toggles t leave begin/end off, so the duration field's
    // 2:15 (135 minutes) is stored without times.
    e.dauer = hm(2, 15);
    const Toggles t{true, false, true, false, true};
    const int id = logic.Save(e, 0, t);
    QVERIFY(id > 0);
    TEntityBeanGlobalList::Instance().Clear();
    TEBZeiteintragIstList list(env.handler.get());
    list.Load(QStringLiteral("ID=:p1"), QString(), {QVariant(id)}, true);
    QCOMPARE(list.Count(), 1);
    TEBZeiteintragIst *s = list.getItem(0);
    // Begin and end both hold the bare day d, with the 13:00 of datum dropped.
    QCOMPARE(s->GetBeginn(), d);
    QCOMPARE(s->GetEnde(), d);
    QCOMPARE(s->GetPause(), 0.0);
    QCOMPARE(TEBZeiteintragIst::Minutes(s->GetDauer()), 135);
    QVERIFY(!s->HasBeginnEnde());
    QCOMPARE(logic.DayEntries(d, env.user)[0].dauer, "2:15");
    QCOMPARE(logic.DayEntries(d, env.user)[0].beginn, "");
    // The toggles went to 10187..10191 and a new logic reads them back.
    QCOMPARE(env.logic().LoadToggles(), t);
    // 10189 is the object toggle (kToggleSettings + 2), on in t; 10190 is begin/end, off.
    QCOMPARE(env.shared.config.getValueB(10189), true);
    QCOMPARE(env.shared.config.getValueB(10190), false);
  }

  void hasBeginnEnde_data() {
    QTest::addColumn<double>("beginn");
    QTest::addColumn<double>("ende");
    QTest::addColumn<double>("pause");
    QTest::addColumn<bool>("times");
    const double d = day(2024, 6, 14);
    // A time part in begin or end, or any pause, counts as times; bare dates with no pause do not.
    QTest::newRow("bare dates") << d << d << 0.0 << false;
    QTest::newRow("begin time") << d + hm(8, 0) << d << 0.0 << true;
    QTest::newRow("end time") << d << d + hm(17, 0) << 0.0 << true;
    QTest::newRow("pause only") << d << d << hm(0, 30) << true;
    // 0.000005 of a day (about 0.43 seconds) is below the threshold, so it still counts as no
    // time.
    QTest::newRow("below threshold") << d + 0.000005 << d << 0.0 << false;
  }
  void hasBeginnEnde() {
    QFETCH(double, beginn);
    QFETCH(double, ende);
    QFETCH(double, pause);
    QFETCH(bool, times);
    // Not registered and without a database handler; only the in-memory setters and HasBeginnEnde
    // are used.
    auto e = TEBZeiteintragIst::CreateUnregistered(-1, nullptr);
    e->SetBeginn(beginn);
    e->SetEnde(ende);
    e->SetPause(pause);
    QCOMPARE(e->HasBeginnEnde(), times);
  }

  void dayList_data() { fv::test::addEngines(); }
  void dayList() {
    FV_TEST_DATABASE(db);
    TimerecEnv env(db);
    env.grant({kRechtEigene});
    const double d = day(2024, 6, 14);
    // Stored out of begin order, so the expected order comes from the day list's sort.
    const int late = env.stored(env.user, d, hm(13, 0), hm(15, 0));
    const int early = env.stored(env.user, d, hm(7, 0), hm(9, 0));
    const int midnight = env.stored(env.user, d, 0, hm(1, 0));
    // 23:00 the day before, 0:00 the day after and the colleague's entry are all outside the list
    // for d and the user.
    env.stored(env.user, d - 1, hm(23, 0), hm(23, 30));
    env.stored(env.user, d + 1, 0, hm(2, 0));
    env.stored(env.colleague, d, hm(10, 0), hm(11, 0));
    auto logic = env.logic();
    QCOMPARE(ids(logic.DayEntries(d, env.user)), (QList<int>{midnight, early, late}));
    // Any time within the day selects the same day.
    QCOMPARE(logic.DayEntries(d + hm(15, 0), env.user).size(), 3);  // any time of the day
    // Serial 9999 is below day 10000, so nothing is listed even if entries existed.
    QCOMPARE(logic.DayEntries(9999, env.user).size(), 0);
    QCOMPARE(logic.DayEntries(d, 0).size(), 0);
  }

  void employeeList_data() { fv::test::addEngines(); }
  void employeeList() {
    FV_TEST_DATABASE(db);
    TimerecEnv env(db);
    const double d = day(2024, 6, 14);
    env.grant({kRechtEigene});
    // With 10011 alone, only the user is listed, even with former employees shown.
    QCOMPARE(ids(env.logic().Employees(d, true)), QList<int>{env.user});
    // An opened entry's employee is always offered.
    QCOMPARE(ids(env.logic().Employees(d, false, env.colleague)), (QList<int>{env.user, env.colleague}));
    for (int right : {kRechtAlleEinsehen, kRechtAlleEintragen}) {
      env.grant({kRechtEigene, right});
      // Ordered by name: Albrecht, Berger; with the option, Christ and Dorn follow in the same
      // order.
      QCOMPARE(ids(env.logic().Employees(d, false)), (QList<int>{env.colleague, env.user}));
      QCOMPARE(ids(env.logic().Employees(d, true)), (QList<int>{env.colleague, env.user, env.archived, env.former}));
      // Within the former employee's employment he is listed.
      QCOMPARE(ids(env.logic().Employees(day(2023, 12, 31), false)),
               (QList<int>{env.colleague, env.user, env.former}));
      // A day before the start of his employment leaves him out.
      QCOMPARE(ids(env.logic().Employees(day(2019, 12, 31), false)), (QList<int>{env.colleague, env.user}));
    }
  }

  void rights_data() { fv::test::addEngines(); }
  void rights() {
    FV_TEST_DATABASE(db);
    TimerecEnv env(db);
    fv::RecordingNotifier n;
    const double d = day(2024, 6, 14);
    const int theirs = env.stored(env.colleague, d, hm(8, 0), hm(9, 0), 0, QStringLiteral("Fremd"));

    env.grant({});
    QVERIFY(!env.logic().CanOpen());
    QCOMPARE(n.texts(), QStringList{"Sie haben nicht das Recht eigene Zeiteinträge zu erfassen.\r\n"
                                    "Die Rechte können Sie bei den Mitarbeiterdaten festlegen."});
    n.clear();

    env.grant({kRechtEigene});
    auto logic = env.logic();
    QVERIFY(logic.CanOpen());
    QVERIFY(!logic.CanOpenEntry(theirs));
    // CanOpenEntry has already shown a message, so the refusal to save is the second text.
    QCOMPARE(logic.Save(workEntry(env.colleague, d), 0, beToggles()), 0);
    QCOMPARE(n.texts().value(1), kFremde);
    n.clear();

    // The existing logic sees the new rights, because it refers to the same rights object that
    // grant reloads.
    env.grant({kRechtEigene, kRechtAlleEinsehen});
    QVERIFY(logic.CanOpenEntry(theirs));
    QCOMPARE(ids(logic.DayEntries(d, env.colleague)), QList<int>{theirs});
    // 10012 lets the user see the entry but not change it, move it to himself or delete it; each
    // refusal shows kFremde, and Delete asks nothing first.
    QCOMPARE(logic.Save(workEntry(env.colleague, d), theirs, beToggles()), 0);  // change
    QCOMPARE(logic.Save(workEntry(env.user, d), theirs, beToggles()), 0);       // take over
    QVERIFY(!logic.Delete(theirs));
    QCOMPARE(n.texts(), QStringList(3, kFremde));
    TEntityBeanGlobalList::Instance().Clear();
    Toggles t;
    // EntryForm still fills the form from the colleague's entry under right 10012.
    QCOMPARE(logic.EntryForm(theirs, t).mitarbeiterId, env.colleague);
    QCOMPARE(logic.EntryForm(theirs, t).taetigkeit, "Fremd");
    n.clear();

    env.grant({kRechtEigene, kRechtAlleEintragen});
    // With 10013 the change is stored under the same ID.
    QCOMPARE(logic.Save(workEntry(env.colleague, d), theirs, beToggles()), theirs);
    QCOMPARE(logic.DayEntries(d, env.colleague)[0].taetigkeit, "Montage");
    // No answer was set on the notifier here, and Delete asked its question and still deleted the
    // entry.
    QVERIFY(logic.Delete(theirs));
    QCOMPARE(n.texts(), QStringList{"Soll der Zeiteintrag gelöscht werden?"});
    QCOMPARE(logic.DayEntries(d, env.colleague).size(), 0);
  }

  // Two workstations enter time for the same employee and day at once:
  // every entry is stored once with an ID of its own, and the day list has them all.
  void twoWorkstations_data() { fv::test::addEngines(); }
  void twoWorkstations() {
    QVERIFY(registered);
    FV_TEST_DATABASE(db);
    TimerecEnv env(db);
    env.grant({kRechtEigene});
    env.handler->GetSessionID();
    QStringList args = db.childArgs();
    // The user's ID and the count of 15 per process, in the order in which saveEntries reads them.
    args << QString::number(env.user) << "15";
    std::unique_ptr<QProcess> a(fv::test::startChild("saveEntries", args));
    std::unique_ptr<QProcess> b(fv::test::startChild("saveEntries", args));
    // Up to three minutes each, since both processes write to the same database at once.
    QVERIFY(a->waitForFinished(180000));
    QVERIFY(b->waitForFinished(180000));
    QCOMPARE(a->exitCode(), 0);
    QCOMPARE(b->exitCode(), 0);
    QSet<int> saved;
    for (QProcess *p : {a.get(), b.get()})
      for (const QByteArray &line : p->readAllStandardOutput().trimmed().split('\n'))
        if (line.trimmed().toInt() > 0) saved.insert(line.trimmed().toInt());
    // 30 distinct IDs means that no entry was refused and no ID was handed out twice.
    QCOMPARE(saved.size(), 30);
    const QList<DayRow> rows = env.logic().DayEntries(day(2024, 6, 14), env.user);
    QCOMPARE(rows.size(), 30);
    const QList<int> rowIds = ids(rows);
    QCOMPARE(QSet<int>(rowIds.cbegin(), rowIds.cend()), saved);
  }

  void deleting_data() { fv::test::addEngines(); }

  void deleting() {
    FV_TEST_DATABASE(db);
    TimerecEnv env(db);
    env.grant({kRechtEigene});
    fv::RecordingNotifier n;
    const double d = day(2024, 6, 14);
    const int id = env.stored(env.user, d, hm(8, 0), hm(9, 0));
    auto logic = env.logic();
    // Cancel leaves the entry in the day list.
    n.answer(fv::mbCancel);
    QVERIFY(!logic.Delete(id));
    QCOMPARE(ids(logic.DayEntries(d, env.user)), QList<int>{id});

    // A billed entry: its invoice position keeps its amount, the link rows go.
    auto *pos = TEBAngebotRechnungPosition::Create(-1, env.handler.get());
    pos->SetBetrag(120);
    pos->Store();
    const int posId = pos->GetID();
    TEntityBeanGlobalList::Instance().Clear();
    Toggles t;
    logic.EntryForm(id, t);
    TEBZeiteintragIstList list(env.handler.get());
    list.Load(QStringLiteral("ID=:p1"), QString(), {QVariant(id)}, true);
    // Links the entry to the invoice position, which writes one row to the link table.
    list.getItem(0)->AngebotRechnungPositionList()->Add(posId);
    list.getItem(0)->Store();
    const QString links = QStringLiteral("SELECT COUNT(*) FROM [ZeiteintragIst_AngebotRechnungPosition]");
    QCOMPARE(env.handler->CalcSQL_Int(-1, links), 1);
    n.answer(fv::mbYes);
    QVERIFY(logic.Delete(id));
    // Deleting removes the link row, while the position stays active with its amount of 120.
    QCOMPARE(env.handler->CalcSQL_Int(-1, links), 0);
    QCOMPARE(logic.DayEntries(d, env.user).size(), 0);
    QCOMPARE(env.handler->CalcSQL_Int(-1, QStringLiteral("SELECT COUNT(*) FROM [AngebotRechnungPosition] WHERE "
                                                         "[ID]=:p1 AND [VersionHistoryActive]=1"),
                                      TVariantArray{QVariant(posId)}),
             1);
    QCOMPARE(env.handler->CalcSQL_Int(-1, QStringLiteral("SELECT [Betrag] FROM [AngebotRechnungPosition] WHERE "
                                                         "[ID]=:p1 AND [VersionHistoryActive]=1"),
                                      TVariantArray{QVariant(posId)}),
             120);
  }
};

// Lets QTest carry Toggles and QList<Row> as data columns in layouts.
Q_DECLARE_METATYPE(Toggles)
Q_DECLARE_METATYPE(QList<Row>)
FV_TEST_MAIN(ZeiterfassungTest)
#include "tst_zeiterfassung.moc"
