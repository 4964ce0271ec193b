// Reminders reached from the main window: the grid below the tree groups the
// day's appointments and reminders, a row opens its element, its button
// changes the reminder date (after the panel's save question while the element
// is edited), and "Info-Center" shows the three grids with the e-mail hint.
#include "app/tests/JourneyFixture.h"
#include "core/Config.h"
#include "core/DateSerial.h"
#include "db/tests/DbTestUtil.h"
#include "entity/ClassRegistry.h"
#include "entity/VersionHistory.h"
#include "ui/main/Erinnerungsdatum.h"
#include "ui/main/InfoCenter.h"
#include "ui/main/ReminderGrid.h"
#include "ui/options/FOptionen.h"
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>

using fv::test::Journey;

namespace {

const QDate kToday(2026, 3, 16);

// Another workstation: edits the customer given as the last argument until
// the test writes a line.
int holdElement(const QStringList &args) {
  // The child runs in a process of its own, so it registers the entity classes itself before it
  // creates a bean.
  TQVDatabaseFactory::registerStandardClasses();
  fv::model::RegisterModelClasses();
  // All arguments but the last describe the connection, in the order lockedElsewhere passes them
  // (handler class, database class, host, database name, user); the last one is the customer ID.
  auto h = fv::test::TestDatabase::handlerFromArgs(args.mid(0, args.size() - 1));
  h->SetSessionActive(true);
  TEntityBean *e = TEBClasses::Instance().Create(QStringLiteral("TEBKunde"), args.last().toInt(), h.get(), false);
  // Exit code 2 means the lock failed; the parent then never reads "LOCKED" and its wait fails
  // with the child's stderr.
  if (!e->Lock()) return 2;
  // The parent waits for this exact line before it clicks, so the lock is certainly held; Qt::endl
  // also flushes it.
  QTextStream(stdout) << "LOCKED" << Qt::endl;
  QTextStream in(stdin);
  // Blocks until the parent writes a line, so the lock lasts for as long as the test needs it.
  in.readLine();
  e->UnLock();
  delete e;
  return 0;
}
// The comma expression registers holdElement under the name "holdElement" during static
// initialisation and still gives a value for the const bool; lockedElsewhere starts the child by
// that name.
const bool registered = (fv::test::registerChild(QStringLiteral("holdElement"), holdElement), true);

// Flattens two levels of a grid model into text: each top-level group, then its children indented
// by two spaces; only column 0 is read and deeper levels are ignored.
QStringList tree(const QStandardItemModel &m) {
  QStringList out;
  for (int r = 0; r < m.rowCount(); ++r) {
    QStandardItem *g = m.item(r, 0);
    out << g->text();
    for (int c = 0; c < g->rowCount(); ++c) out << "  " + g->child(c, 0)->text();
  }
  return out;
}

// Searches only the children of top-level groups and returns an invalid index when none matches,
// which the tests use to assert that a row is gone.
QModelIndex rowWithText(QStandardItemModel &m, const QString &text) {
  for (int r = 0; r < m.rowCount(); ++r)
    for (int c = 0; c < m.item(r, 0)->rowCount(); ++c)
      if (m.item(r, 0)->child(c, 0)->text() == text) return m.item(r, 0)->child(c, 0)->index();
  return {};
}

// scrollTo comes first because visualRect is empty for a row outside the viewport; the click lands
// in the centre of the row in viewport coordinates.
void clickRow(QTreeView *view, const QModelIndex &index) {
  view->scrollTo(index);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

// One of the two buttons of a row: "bErinnerungsdatum" or the hidden "bElementAnzeigen".
QToolButton *rowButton(fv::ReminderGridView *grid, const QModelIndex &entry, const char *name) {
  // Both buttons sit in the index widget of the column that reminderButtonColumn gives for the
  // grid's kind; the result is null when that cell has no widget or holds no button of that name.
  QWidget *cell = grid->indexWidget(entry.siblingAtColumn(fv::reminderButtonColumn(grid->kind())));
  return cell ? cell->findChild<QToolButton *>(QString::fromLatin1(name)) : nullptr;
}

QToolButton *dateButton(fv::ReminderGridView *grid, const QModelIndex &entry) {
  return rowButton(grid, entry, "bErinnerungsdatum");
}

} // namespace

class JourneyRemindersTest : public QObject {
  Q_OBJECT
private slots:
  // Clears the clock that a test pinned, so a fixed date does not carry over into the next test
  // function.
  void cleanup() { fv::setReminderClock({}); }
  void screenshots();
  void lockedElsewhere_data() {
    QTest::addColumn<bool>("postgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgres") << true;
  }
  void lockedElsewhere();
  void startWithInfoCenter();
  void reminders_data() { fv::test::addEngines(); }
  void reminders() {
    QFETCH(QString, engine);
    // Pinning the clock to kToday makes the Vergangen, HEUTE and Zukünftig grouping the same on
    // every run.
    fv::setReminderClock([] { return kToday; });
    Journey::Options o(QStringLiteral("journey_erinnerung_") + engine);
    std::unique_ptr<fv::test::JourneyServerDatabase> server;
    // Only for postgres: a server database with the suffix "JE" is set up and its connection and
    // suffix go into the Journey options.
    if (engine == QLatin1String("postgres")) {
      FV_REQUIRE_PG(pg);
      server = std::make_unique<fv::test::JourneyServerDatabase>(pg, QStringLiteral("JE"));
      o.server = pg;
      o.suffix = server->suffix;
    }
    Journey j(o);
    QVERIFY2(j.failure().isEmpty(), qPrintable(j.failure()));
    fv::RecordingNotifier notes;

    TQVDatabaseHandler *h = j.handler();
    // Weekly series from 2 March 10:00–11:00; with kToday on 16 March the test expects one
    // occurrence each on 9, 16 and 23 March.
    TEntityBean *termin = TEBClasses::Instance().Create("TEBTermin", -1, h, true);
    termin->SetValue("Name", "Jour fixe");
    termin->SetValue("Beginn", fv::dateTimeToSerial(QDateTime(QDate(2026, 3, 2), QTime(10, 0))));
    termin->SetValue("Ende", fv::dateTimeToSerial(QDateTime(QDate(2026, 3, 2), QTime(11, 0))));
    termin->SetValue("WiederholungBase", 1);
    termin->SetValue("WiederholungFaktor", 7);
    termin->Store();
    TEntityBean *kunde = TEBClasses::Instance().Create("TEBKunde", -1, h, true);
    kunde->SetValue("Name", "Müller GmbH");
    // Reminder due today, so the customer is listed in the "Erinnerungen" group.
    kunde->SetValue("Erinnerung", fv::dateToSerial(kToday));
    kunde->Store();
    const int kundeId = kunde->GetID();

    // "Aktualisieren" rebuilds the tree and the grid below it.
    j.key(Qt::Key_F5);
    auto *grid = j.find<fv::ReminderGridView>("GridErinnerung");
    QVERIFY(grid && grid->isVisible());
    // The reminder group comes before the appointment groups; today's occurrence shows only the
    // time, while past and future ones carry the date as well.
    QCOMPARE(tree(grid->reminderModel()),
             (QStringList{"Erinnerungen", "  Müller GmbH", "Vergangen", "  09.03.2026 10:00-11:00: Jour fixe",
                          "HEUTE (16.03.2026)", "  10:00-11:00: Jour fixe", "Zukünftig",
                          "  23.03.2026 10:00-11:00: Jour fixe"}));

    // The row's hidden second button shows the customer; so does a click on the row.
    QModelIndex mueller = rowWithText(grid->reminderModel(), "Müller GmbH");
    QToolButton *open = rowButton(grid, mueller, "bElementAnzeigen");
    QVERIFY(open && open->isHidden() && dateButton(grid, mueller)->isVisible());
    // click() is used because a hidden button cannot receive a mouse click at a position.
    open->click();
    QTRY_VERIFY(j.panel().SelectedElement() && j.panel().SelectedElement()->GetID() == kundeId);
    // Clearing the panel first proves that the following row click selects the customer by itself.
    j.window().ElementPanel()->ShowElement(nullptr, nullptr, -1, emShow, false);
    QVERIFY(!j.panel().SelectedElement());
    clickRow(grid, mueller);
    QTRY_VERIFY(j.panel().SelectedElement() && j.panel().SelectedElement()->GetID() == kundeId);

    // While the customer is edited, the date button asks the panel's question first; Cancel stops.
    j.key(Qt::Key_F2);
    QTRY_COMPARE(j.states().left(1), QString("0"));
    // The Cancel answer is preset, so the panel's save question returns at once without a dialog.
    notes.answer(fv::mbCancel);
    bool unexpected = false;
    QTimer guard;  // closes a dialog that should not have come
    guard.setInterval(10);
    // Polls every 10 ms while the click runs; a date dialog would open a modal loop inside
    // mouseClick, so it is recorded and rejected instead of hanging the test.
    connect(&guard, &QTimer::timeout, &guard, [&unexpected] {
      if (auto *d = qobject_cast<TFErinnerungsdatum *>(QApplication::activeModalWidget())) {
        unexpected = true;
        d->reject();
      }
    });
    guard.start();
    QTest::mouseClick(dateButton(grid, mueller), Qt::LeftButton);
    guard.stop();
    QCOMPARE(notes.texts(), QStringList{"Sollen die Änderungen gespeichert werden?"});
    QVERIFY(!unexpected);
    // After Cancel the customer is still being edited; Escape then leaves edit mode before the
    // dialog is tried.
    QVERIFY(j.panel().EditMode());
    notes.clear();
    j.key(Qt::Key_Escape);
    QTRY_VERIFY(!j.panel().EditMode());

    bool seen = false;
    // The button opens the dialog; emptied and OK, the reminder is gone.
    mueller = rowWithText(grid->reminderModel(), "Müller GmbH");
    fv::test::onModal<TFErinnerungsdatum>(
        [](TFErinnerungsdatum &d) {
          QCOMPARE(d.findChild<QLabel *>("lName")->text(), QString("Müller GmbH"));
          QVERIFY(d.Erinnerung() > 10000);
          QTest::mouseClick(d.findChild<QToolButton *>("bErinnerungLoeschen"), Qt::LeftButton);
          QTest::mouseClick(d.findChild<QPushButton *>("bOK"), Qt::LeftButton);
        },
        &seen);
    QTest::mouseClick(dateButton(grid, mueller), Qt::LeftButton);
    QVERIFY(seen);
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));
    // Reads the active version of the row directly; the emptied reminder is stored as 0.
    QCOMPARE(h->CalcSQL_Real(-1, "SELECT [Erinnerung] FROM [Kunde] WHERE [ID]=:p1 AND [VersionHistoryActive]=1",
                             TVariantArray{kundeId}),
             0.0);
    QVERIFY(!rowWithText(grid->reminderModel(), "Müller GmbH").isValid());
    // Without the customer the "Erinnerungen" group disappears, so "Vergangen" becomes the first
    // row.
    QCOMPARE(grid->reminderModel().item(0, 0)->text(), QString("Vergangen"));

    // "Info-Center" beside the grid embeds the info centre.
    auto *button = j.find<QPushButton>("bInfoCenter");
    QVERIFY(button && button->isVisible());
    j.click(button);
    auto *info = qobject_cast<TFInfoCenter *>(j.window().SelectedOverviewForm());
    QVERIFY(info);
    QVERIFY(info->GetPanel()->isVisible());
    // The info centre's appointment grid has the same groups but rows without the appointment
    // name.
    QCOMPARE(tree(info->Termine()->reminderModel()),
             (QStringList{"Vergangen", "  09.03.2026 10:00-11:00", "HEUTE (16.03.2026)", "  10:00-11:00", "Zukünftig",
                          "  23.03.2026 10:00-11:00"}));
    // The reminder grid is empty because the only reminder was cleared above.
    QCOMPARE(info->Erinnerungen()->reminderModel().rowCount(), 0);
    auto *caption = info->GetPanel()->findChild<QLabel *>("lPanelListsBottomCaption");
    QVERIFY(caption && caption->isVisible());
    QCOMPARE(caption->text(), QString(" Emails: Wählen Sie in den Optionen, ob Emails hier angezeigt werden sollen."));

    // An appointment row opens the appointment.
    QModelIndex today = info->Termine()->reminderModel().item(1, 0)->child(0, 0)->index();
    clickRow(info->Termine(), today);
    QTRY_VERIFY(j.panel().SelectedElement() && j.panel().SelectedElement()->GetID() == termin->GetID());

    // A reminder for the info centre's own grid.
    TEntityBean *schmidt = TEBClasses::Instance().Create("TEBKunde", -1, h, true);
    schmidt->SetValue("Name", "Schmidt KG");
    schmidt->SetValue("Erinnerung", fv::dateToSerial(kToday));
    schmidt->Store();

    // The next day, Extras → "Info-Center" shows it again with today's groups.
    fv::setReminderClock([] { return kToday.addDays(1); });
    QAction *menu = j.action("MenuExtrasInfoCenter");
    QVERIFY(menu && menu->isEnabled());
    QMenu *extras = nullptr;
    // The menu is found by its text and then popped up and clicked at the action's rectangle, so
    // the real menu path is exercised rather than a call to trigger().
    for (QAction *a : j.window().menuBar()->actions())
      if (a->text() == QLatin1String("Extras")) extras = a->menu();
    QVERIFY(extras && extras->actions().contains(menu));
    extras->popup(j.window().mapToGlobal(QPoint(40, 20)));
    QVERIFY(QTest::qWaitForWindowExposed(extras));
    QTest::mouseClick(extras, Qt::LeftButton, {}, extras->actionGeometry(menu).center());
    QTRY_COMPARE(qobject_cast<TFInfoCenter *>(j.window().SelectedOverviewForm()), info);
    // A day later, the 16 March occurrence counts as past and the old HEUTE label must be gone,
    // while 23 March stays under Zukünftig.
    QCOMPARE(info->Termine()->reminderModel().item(0, 0)->text(), QString("Vergangen"));
    QVERIFY(tree(info->Termine()->reminderModel()).contains("Zukünftig"));
    QVERIFY(!tree(info->Termine()->reminderModel()).contains("HEUTE (16.03.2026)"));
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));
    // The reminder row's hidden second button shows its element, as in the main window's grid.
    QStandardItemModel &reminders = info->Erinnerungen()->reminderModel();
    QModelIndex schmidtRow;
    // This grid is flat, with the name in column 1, so rowWithText, which looks only at children,
    // cannot be used here.
    for (int r = 0; r < reminders.rowCount(); ++r)
      if (reminders.item(r, 1)->text() == "Schmidt KG") schmidtRow = reminders.index(r, 0);
    QVERIFY(schmidtRow.isValid());
    QToolButton *openSchmidt = rowButton(info->Erinnerungen(), schmidtRow, "bElementAnzeigen");
    QVERIFY(openSchmidt && openSchmidt->isHidden() && dateButton(info->Erinnerungen(), schmidtRow)->isVisible());
    openSchmidt->click();
    QTRY_VERIFY(j.panel().SelectedElement() && j.panel().SelectedElement()->GetID() == schmidt->GetID());
    // Returns to the info centre, whose panel owns the caption that the option checks below look
    // at.
    j.click(j.find<QPushButton>("bInfoCenter"));
    QTRY_COMPARE(qobject_cast<TFInfoCenter *>(j.window().SelectedOverviewForm()), info);

    // Einstellungen → "Optionen", page "Info-Center": the e-mail area follows the choice after OK.
    auto chooseEmails = [&](int choice) {
      bool shown = false;
      fv::test::onModal<fv::TFOptionen>(
          [choice](fv::TFOptionen &d) {
            auto *nav = d.findChild<QListWidget *>("lbNavigation");
            const auto items = nav->findItems(QStringLiteral("Info-Center"), Qt::MatchExactly);
            QCOMPARE(items.size(), 1);
            QTest::mouseClick(nav->viewport(), Qt::LeftButton, {}, nav->visualItemRect(items[0]).center());
            auto *combo = d.findChild<QComboBox *>("cbInfoEmails");
            QVERIFY(combo && combo->isVisible());
            combo->setCurrentIndex(choice);
            QTest::mouseClick(d.findChild<QPushButton *>("bOK"), Qt::LeftButton);
          },
          &shown);
      j.action("MenuEinstellungenOptionen")->trigger();
      QVERIFY(shown);
    };
    chooseEmails(1);
    // After OK, the chosen combo index is stored in the configuration under key 182.
    QCOMPARE(j.db().Config()->getValueI(182), 1);
    QVERIFY(caption->isVisible());
    QCOMPARE(caption->text(), QString(" Emails: Wählen Sie in den Optionen das Email-Programm aus."));
    // Index 2 hides the caption and the whole bottom panel that holds it.
    chooseEmails(2);
    QVERIFY(!caption->isVisible());
    QVERIFY(!info->GetPanel()->findChild<QWidget *>("PanelListsBottom")->isVisible());
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));
  }
};

// Pictures of the main window's reminder grid and of the info centre on a
// seeded database, written when asked for or missing.
void JourneyRemindersTest::screenshots() {
  const QString mainFile = QStringLiteral(FV_SOURCE_DIR "/docs/screenshots/erinnerungen.png");
  const QString infoFile = QStringLiteral(FV_SOURCE_DIR "/docs/screenshots/info-center.png");
  // Runs only when FELVARO_SCREENSHOTS is 1 or one of the two pictures is missing.
  if (qEnvironmentVariableIntValue("FELVARO_SCREENSHOTS") != 1 && QFile::exists(mainFile) && QFile::exists(infoFile))
    QSKIP("Bildschirmfoto vorhanden (FELVARO_SCREENSHOTS=1 erneuert es)");
  fv::setReminderClock([] { return kToday; });
  Journey j(QStringLiteral("journey_erinnerung_bilder"));
  QVERIFY2(j.failure().isEmpty(), qPrintable(j.failure()));
  fv::RecordingNotifier notes;
  TQVDatabaseHandler *h = j.handler();
  // Creates a bean of the given class, sets each map entry as a value and stores it.
  auto make = [h](const char *cls, const QVariantMap &values) {
    TEntityBean *e = TEBClasses::Instance().Create(QString::fromLatin1(cls), -1, h, true);
    for (auto it = values.begin(); it != values.end(); ++it) e->SetValue(it.key(), it.value());
    e->Store();
  };
  // Date-time serial for a day in March 2026; day() below gives the date-only serial.
  auto at = [](int day, int hour, int minute = 0) {
    return fv::dateTimeToSerial(QDateTime(QDate(2026, 3, day), QTime(hour, minute)));
  };
  auto day = [](int d) { return fv::dateToSerial(QDate(2026, 3, d)); };
  make("TEBTermin", {{"Name", "Jour fixe"}, {"Beginn", at(2, 10)}, {"Ende", at(2, 11)}, {"WiederholungBase", 1},
                     {"WiederholungFaktor", 7}});
  make("TEBTermin", {{"Name", "Besuch Bäckerei Schmidt"}, {"Beginn", at(18, 10)}, {"Ende", at(18, 11, 30)}});
  make("TEBTermin", {{"Name", "Messe Hannover"}, {"Beginn", at(20, 9)}, {"Ende", at(22, 17)}});
  make("TEBAufgabe", {{"Name", "Umzug Lager"}, {"Beginn", day(13)}, {"Ende", day(17)}});
  make("TEBAufgabe", {{"Name", "Preisliste überarbeiten"}});
  make("TEBKunde", {{"Name", "Müller GmbH"}, {"Erinnerung", day(16)}});
  make("TEBAktion", {{"Name", "Rückruf Angebot"}, {"Datum", day(5)}, {"Erinnerung", day(15)}});
  // A fixed window size keeps the pictures the same from run to run.
  j.window().resize(1280, 800);
  j.key(Qt::Key_F5);
  // Creates the target directory so that save() does not fail on a fresh checkout.
  QDir().mkpath(QFileInfo(mainFile).absolutePath());
  QVERIFY(j.window().grab().save(mainFile));
  j.click(j.find<QPushButton>("bInfoCenter"));
  QVERIFY(qobject_cast<TFInfoCenter *>(j.window().SelectedOverviewForm()));
  QVERIFY(j.window().grab().save(infoFile));
  QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));
}

// A customer edited on another workstation (a process of its own): the date
// button gives the lock message and changes nothing.
void JourneyRemindersTest::lockedElsewhere() {
  fv::setReminderClock([] { return kToday; });
  fv::test::EngineJourney e;
  fv::test::startEngineJourney(e, QStringLiteral("journey_erinnerung_lock"), QStringLiteral("JEL"));
  // When startEngineJourney leaves no journey, the test ends here without further checks.
  if (!e.j) return;
  Journey &j = *e.j;
  TEntityBean *kunde = TEBClasses::Instance().Create("TEBKunde", -1, j.handler(), true);
  kunde->SetValue("Name", "Müller GmbH");
  kunde->SetValue("Erinnerung", fv::dateToSerial(kToday));
  kunde->Store();
  const int id = kunde->GetID();
  j.key(Qt::Key_F5);
  auto *grid = j.find<fv::ReminderGridView>("GridErinnerung");
  const QModelIndex row = rowWithText(grid->reminderModel(), "Müller GmbH");
  QVERIFY(row.isValid());

  const TQVDatabaseConfig &c = j.handler()->database()->connectionInfo();
  // The password goes to the child through the environment; the argument list carries none.
  qputenv("FV_TEST_DB_PASSWORD", c.Password.toUtf8());
  std::unique_ptr<QProcess> other(fv::test::startChild(
      QStringLiteral("holdElement"), {j.handler()->className(), j.handler()->database()->className(), c.HostName,
                                      c.DatabaseName, c.Username, QString::number(id)}));
  // If "LOCKED" never arrives, the child's stderr becomes the failure message.
  QVERIFY2(fv::test::waitForOutput(*other, "LOCKED"), other->readAllStandardError().constData());
  fv::RecordingNotifier notes;
  bool unexpected = false;
  QTimer guard;
  guard.setInterval(10);
  connect(&guard, &QTimer::timeout, &guard, [&unexpected] {
    if (auto *d = qobject_cast<TFErinnerungsdatum *>(QApplication::activeModalWidget())) {
      unexpected = true;
      d->reject();
    }
  });
  guard.start();
  // With the lock held by the child, the click must give the lock message and open no date dialog.
  QTest::mouseClick(dateButton(grid, row), Qt::LeftButton);
  guard.stop();
  QVERIFY(!unexpected);
  QCOMPARE(notes.texts(), QStringList{QString::fromUtf8(fv::kElementGesperrt)});
  // The stored reminder is still today's serial, so nothing was written.
  QCOMPARE(j.handler()->CalcSQL_Real(-1, "SELECT [Erinnerung] FROM [Kunde] WHERE [ID]=:p1 AND [VersionHistoryActive]=1",
                                     TVariantArray{id}),
           fv::dateToSerial(kToday));
  QVERIFY(rowWithText(grid->reminderModel(), "Müller GmbH").isValid());
  // The newline lets the child unlock and exit; exit code 0 shows that it got past the unlock.
  other->write("\n");
  QVERIFY(other->waitForFinished(30000));
  QCOMPARE(other->exitCode(), 0);
}

// "Info-Center beim Start anzeigen": the next start opens on the info centre.
void JourneyRemindersTest::startWithInfoCenter() {
  QString root;
  {
    Journey first(QStringLiteral("journey_erinnerung_start"));
    QVERIFY2(first.failure().isEmpty(), qPrintable(first.failure()));
    QVERIFY(!first.window().SelectedOverviewForm());
    // Key 183 is set in the first run; the second run reads it at start-up.
    first.db().Config()->setValueB(183, true);
    root = first.root();
  }
  // The same name and the root of the first run bring back its stored configuration.
  Journey::Options o(QStringLiteral("journey_erinnerung_start"));
  o.root = root;
  Journey again(o);
  QVERIFY2(again.failure().isEmpty(), qPrintable(again.failure()));
  auto *info = qobject_cast<TFInfoCenter *>(again.window().SelectedOverviewForm());
  QVERIFY(info);
  QVERIFY(info->GetPanel()->isVisible());
  QCOMPARE(info->OverviewCaption(), QString("Info-Center"));
}

FV_TEST_MAIN(JourneyRemindersTest)
#include "tst_journey_reminders.moc"
