// Backup, restore and reorganisation reached from the main window: Extras →
// "Datensicherung" with its save and open dialogs and the backup information,
// Extras → "Datenbankreorganisation", and the automatic backup at close.
#include "app/tests/JourneyFixture.h"
#include "core/DateSerial.h"
#include "db/dialogs/ArchiveDialogs.h"
#include "db/tests/DbTestUtil.h"
#include "ui/options/FOptionen.h"
#include "ui/main/CommandIds.h"
#include "ui/main/FastSearchIndex.h"
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QStackedWidget>

using fv::test::Journey;
using fv::test::onModal;

namespace {

// Opens the menu "Extras" and clicks the item of `actionName`.
void clickExtras(Journey &j, const char *actionName) {
  // A null action fails the test with the action's name as the message. QVERIFY2 returns only from
  // this helper, so the calling test goes on and fails at its later checks instead.
  QAction *a = j.action(actionName);
  QVERIFY2(a, actionName);
  j.viaMenu(QStringLiteral("Extras"), a);
}

// The next file dialog gets `file` typed in and is confirmed.
void chooseInFileDialog(const QString &file, bool *seen) {
  *seen = false;
  // The file dialog does not exist yet when this runs: the caller then clicks a button whose
  // handler opens the dialog modally and blocks in it. A 10 ms timer without a parent therefore
  // polls, from inside that dialog's event loop, for the active modal widget.
  auto *poll = new QTimer;
  poll->setInterval(10);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, file, seen] {
    // Any modal widget that is not a QFileDialog, such as a message box or the archive window
    // itself, casts to null and is skipped until a file dialog is on top.
    auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
    if (!d) return;
    // The timer is stopped before the dialog is touched, so closing it cannot lead to a second
    // pass. deleteLater frees the timer once control is back in the event loop.
    poll->stop();
    poll->deleteLater();
    *seen = true;
    // Typed into the name field, as a user does.
    auto *name = d->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QVERIFY(name);
    name->setText(file);
    // accept() is virtual, so the file dialog's own accept still runs through the QDialog pointer
    // and takes the typed name as the chosen file.
    static_cast<QDialog *>(d)->accept();
  });
  poll->start();
}

// Leaves the main window showing a newly saved customer with the given company: New under the
// Kunden node, the company typed into its field, stored with Ctrl+S.
void newCustomer(Journey &j, const QString &firma) {
  // A closed dialog hands the activation back asynchronously.
  j.window().activateWindow();
  // Clicks and keys that follow are meant for the main window, so the test waits until it really
  // is the active window again.
  QVERIFY(QTest::qWaitForWindowActive(&j.window()));
  j.clickTree("Kunden");
  j.toolBar("MenuBearbeitenNeu");
  j.click(j.find("KontakteEditFirma"));
  j.type(firma);
  j.key(Qt::Key_S, Qt::ControlModifier);
  // Edit mode having ended shows that Ctrl+S went through and stored the customer.
  QVERIFY(!j.panel().EditMode());
}

// Only rows with VersionHistoryActive=1 count, so a row kept under any other value of that column
// is not seen.
int count(TQVDatabaseHandler *h, const QString &firma) {
  return h->CalcSQL_Int(-1, "SELECT COUNT(*) FROM Kunde WHERE Firma=:p1 AND VersionHistoryActive=1", TVariantArray{firma});
}

// The journey is declared after its server database, so C++ destroys it first, while the database
// still exists. server stays null on SQLite.
struct JourneyOn {
  std::unique_ptr<fv::test::JourneyServerDatabase> server;
  std::unique_ptr<Journey> j;
};

} // namespace

// The data-driven tests take their engine from fv::test::addEngines. start() reads that column
// with QFETCH, so only tests with such a data function can use it; refusedWhileOthersConnected
// builds its journey by hand.
class JourneyArchiveTest : public QObject {
  Q_OBJECT

  void start(JourneyOn &on, const QString &name, const QString &tag) {
    // QFETCH reads the engine of the current data row, for example "postgres".
    QFETCH(QString, engine);
    Journey::Options o(name + engine);
    // On PostgreSQL a server database is made under the tag, and the journey is pointed at it with
    // its suffix. On any other engine only the name is set and no server is kept.
    if (engine == QLatin1String("postgres")) {
      FV_REQUIRE_PG(pg);
      on.server = std::make_unique<fv::test::JourneyServerDatabase>(pg, tag);
      o.server = pg;
      o.suffix = on.server->suffix;
    }
    // The journey's name is the given prefix followed by the engine, so each row works in a place
    // of its own.
    on.j = std::make_unique<Journey>(o);
    // failure() is empty when the journey came up; otherwise its text becomes the message of the
    // failed check.
    QVERIFY2(on.j->failure().isEmpty(), qPrintable(on.j->failure()));
  }

private slots:
  void backupReorganiseRestore_data() { fv::test::addEngines(); }
  void backupReorganiseRestore() {
    JourneyOn on;
    start(on, "journey_archiv_", "JA");
    // on.j is still null when start() left before creating the journey, as at the PostgreSQL
    // requirement.
    if (!on.j) return;
    Journey &j = *on.j;
    int ended = 0;
    // Each call of the terminate hook is counted here. The restore is expected to call it exactly
    // once, and the test keeps running afterwards.
    fv::TFArchiv::SetTerminateHook([&ended] { ++ended; });
    // notes collects the texts of the messages shown while it lives, and hands the answer set with
    // answer() to the questions that are asked.
    fv::RecordingNotifier notes;
    // The trailing slash lets a file name be appended directly, as with Montag.bms below.
    const QString folder = j.root() + "/Sicherung/";
    j.db().Config()->setValueS(10020, folder);
    newCustomer(j, "Hansen Bau GmbH");
    // Creating the customer must show no message. If one appears, the joined texts become the
    // failure message.
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));

    // Refused while an element is edited.
    j.toolBar("MenuBearbeitenNeu");
    clickExtras(j, fv::cmd::Datensicherung);
    // Only the message; the window would have waited for the user.
    QCOMPARE(notes.texts(), QStringList{"Sie bearbeiten gerade ein Element. Bitte beenden Sie das Bearbeiten zuerst."});
    // Escape drops the unsaved new element, and the state string goes back to 0000, the same as
    // with nothing shown.
    j.key(Qt::Key_Escape);
    QCOMPARE(j.states(), QString("0000"));
    notes.clear();

    // Reorganisation: another session's lock on the customer is cleared.
    TQVDatabaseHandler *h = j.handler();
    // Every customer row is marked as locked by a session ID 500 above this one, so the lock
    // belongs to some session other than the test's own. The reorganisation is expected to count
    // it as one invalid entry.
    h->ExecSQL("UPDATE Kunde SET Locked=:p1", TVariantArray{h->GetSessionID() + 500});
    bool reorgSeen = false;
    // onModal sets the handler for the next modal dialog of this type and sets reorgSeen once the
    // handler has run. The click that opens the dialog comes afterwards, because that click
    // blocks.
    onModal<fv::TFDatenbankreorganisieren>(
        [&](fv::TFDatenbankreorganisieren &d) {
          QCOMPARE(d.windowTitle(), QString("Datenbank reorganisieren"));
          // Yes is prepared before Start because the reorganisation first asks a yes/no question.
          // That question becomes text 0, and the result becomes text 1.
          notes.answer(fv::mbYes);
          QTest::mouseClick(d.findChild<QPushButton *>("bStart"), Qt::LeftButton);
          // Once the run succeeds, the dialog closes itself with the result Accepted.
          QVERIFY(!d.isVisible());
          QCOMPARE(d.result(), int(QDialog::Accepted));
        },
        &reorgSeen);
    clickExtras(j, fv::cmd::Datenbankreorganisation);
    QVERIFY(reorgSeen);
    // Only the first line of the result is compared: one entry, for the single customer row locked
    // by the other session.
    QCOMPARE(notes.texts().value(1).section("\r\n", 0, 0), QString("Es wurde 1 ungültiger Eintrag gefunden und korrigiert."));
    // No customer row keeps a Locked value after the reorganisation.
    QCOMPARE(h->CalcSQL_Int(-1, "SELECT COUNT(*) FROM Kunde WHERE Locked IS NOT NULL"), 0);
    // The customer can be edited again.
    j.clickTree("Kunden", "Hansen Bau GmbH");
    // With the foreign lock gone, selecting the customer gives the same state string that a saved
    // customer shows in the other journeys.
    QCOMPARE(j.states(), QString("1001"));
    notes.clear();

    // Backup through the window and its save dialog; "Datensicherungsoptionen"
    // opens the options at their backup page without page switching.
    QString optionsPage;
    bool optionsSeen = false;
    // The backup file lies in the configured folder, so the existence check below looks at the
    // folder that was configured.
    const QString file = folder + "Montag.bms";
    bool archivSeen = false, saveSeen = false;
    // The handlers nest because every click blocks until its dialog closes. Inside the archive
    // window, the options handler is set before bOptionen is clicked, and the file dialog poll is
    // started before bArchiv.
    onModal<fv::TFArchiv>(
        [&](fv::TFArchiv &d) {
          QCOMPARE(d.windowTitle(), QString("Datensicherung"));
          onModal<fv::TFOptionen>(
              [&](fv::TFOptionen &o) {
                // The page shown on opening is read first. Choosing row 0 of the navigation list
                // afterwards must leave that same page in view.
                optionsPage = o.findChild<QStackedWidget *>("PageControl")->currentWidget()->objectName();
                // Another page cannot be chosen from here.
                auto *list = o.findChild<QListWidget *>("lbNavigation");
                list->setCurrentRow(0);
                QCOMPARE(o.findChild<QStackedWidget *>("PageControl")->currentWidget()->objectName(),
                         optionsPage);
              },
              &optionsSeen);
          // optionsSeen is set only by onModal once the options handler has run during this click.
          QTest::mouseClick(d.findChild<QPushButton *>("bOptionen"), Qt::LeftButton);
          QVERIFY(optionsSeen);
          QCOMPARE(optionsPage, QString("Panel2"));
          chooseInFileDialog(file, &saveSeen);
          // bArchiv opens the save dialog, and the poll types the path into it. The completion
          // message follows once the backup is written.
          QTest::mouseClick(d.findChild<QPushButton *>("bArchiv"), Qt::LeftButton);
        },
        &archivSeen);
    clickExtras(j, fv::cmd::Datensicherung);
    QVERIFY(archivSeen);
    QVERIFY(saveSeen);
    // The completion message is the only text, so no question was asked during the backup.
    QCOMPARE(notes.texts(), QStringList{"Die Datensicherung ist abgeschlossen."});
    // If the file is not there, the failure message lists both the backup folder and the journey
    // root, to show where files went.
    QVERIFY2(QFileInfo::exists(file), qPrintable(QDir(folder).entryList().join('|') + " / " + QDir(j.root()).entryList().join('|')));
    // After the backup, configuration value 10024 must equal the whole-day part of
    // fv::nowSerial(); floor removes the time of day.
    QCOMPARE(j.db().Config()->getValueD(10024), std::floor(fv::nowSerial()));
    // The main window still shows the customer, ready to be edited.
    QCOMPARE(j.states(), QString("1001"));
    // Once the archive window has closed, the display label still holds the customer's company.
    QCOMPARE(j.find<QLabel>("KontakteDisplayFirma")->text(), QString("Hansen Bau GmbH"));
    notes.clear();

    // A change after the backup, then the restore through the open dialog
    // and the backup information.
    newCustomer(j, "Nach der Sicherung GmbH");
    // The second customer exists before the restore, so its absence afterwards shows that the data
    // were replaced.
    QCOMPARE(count(h, "Nach der Sicherung GmbH"), 1);
    // Before the restore, the word index finds the second customer by a word of its company. After
    // the restore, the same search must find nothing.
    QCOMPARE(fv::FastSearchIndex(h).Find("sicherung").size(), size_t(1));
    bool openSeen = false, infoSeen = false;
    onModal<fv::TFArchiv>(
        [&](fv::TFArchiv &d) {
          // The poll is started before bDearchiv so that it catches the open dialog. Once that
          // dialog is accepted, the information dialog follows, and its handler is set next.
          chooseInFileDialog(file, &openSeen);
          onModal<fv::TFArchivInformationen>(
              [&](fv::TFArchivInformationen &info) {
                QCOMPARE(info.windowTitle(), QString("Sicherungsinformationen"));
                auto *list = info.findChild<QListWidget *>("lInfo");
                // Seven lines of information are expected, the fifth of them starting with the
                // program line.
                QCOMPARE(list->count(), 7);
                QVERIFY(list->item(4)->text().startsWith("Programm:        Felvaro"));
                // isVisibleTo checks the label relative to the dialog alone, whether or not the
                // dialog is on screen at that moment.
                QVERIFY(!info.findChild<QLabel *>("lError")->isVisibleTo(&info));
                auto *restore = info.findChild<QPushButton *>("bWiederherstellen");
                QVERIFY(restore->isEnabled());
                // Yes answers the confirmation that the restore button asks for before restoring.
                notes.answer(fv::mbYes);
                QTest::mouseClick(restore, Qt::LeftButton);
              },
              &infoSeen);
          QTest::mouseClick(d.findChild<QPushButton *>("bDearchiv"), Qt::LeftButton);
        },
        &archivSeen);
    clickExtras(j, fv::cmd::Datensicherung);
    QVERIFY(openSeen);
    QVERIFY(infoSeen);
    // The restart message is the last text, and the terminate hook has run exactly once.
    QCOMPARE(notes.texts().last(), QString("Die Datenbank wurde wiederhergestellt. Das Programm muss neu gestartet "
                                           "werden und wird jetzt beendet."));
    QCOMPARE(ended, 1);
    // The hook captures the local ended by reference, so it is emptied before this function
    // returns.
    fv::TFArchiv::SetTerminateHook({});

    // The restored data: the later customer is gone, the first one is there.
    std::unique_ptr<TQVDatabaseHandler> fresh;
    // On SQLite a new handler opens the single-user database file, so the checks read what the
    // restore left there. On the server the existing handler is used again.
    if (!j.db().ClientServer()) {
      TQVDatabaseFactory f("TQVSQLiteDataBaseHandler", "TQVSQLiteDatabase");
      fresh = f.CreateDatabaseHandler(j.db().SingleUserDatabaseFolder(), TdbAccess::SingleUserDatabaseFile(), "", "",
                                      false, QString(), 10);
      h = fresh.get();
    }
    QCOMPARE(count(h, "Hansen Bau GmbH"), 1);
    QCOMPARE(count(h, "Nach der Sicherung GmbH"), 0);
    // No entry in LockTable with a positive session ID is left after the restore.
    QCOMPARE(h->CalcSQL_Int(-1, "SELECT COUNT(*) FROM LockTable WHERE SessionID>0"), 0);
    // The word index is that of the backup's time.
    fv::FastSearchIndex index(h);
    // The restored index matches the backup: the first customer is found once, under its current
    // ID, and the later customer's word is gone.
    const auto hits = index.Find("hansen");
    QCOMPARE(hits.size(), size_t(1));
    QCOMPARE(hits[0].ID, h->CalcSQL_Int(-1, "SELECT ID FROM Kunde WHERE Firma='Hansen Bau GmbH'"));
    QCOMPARE(index.Find("sicherung").size(), size_t(0));
  }

  // Another connection to the server database, even from this computer,
  // refuses the reorganisation and the restore; the windows stay open.
  void refusedWhileOthersConnected() {
    // This test has no data function and works only on the PostgreSQL fixture, with a server
    // database of its own under tag JR.
    FV_REQUIRE_PG(pg);
    fv::test::JourneyServerDatabase server(pg, QStringLiteral("JR"));
    Journey::Options o(QStringLiteral("journey_archiv_others"));
    o.server = pg;
    o.suffix = server.suffix;
    Journey j(o);
    QVERIFY2(j.failure().isEmpty(), qPrintable(j.failure()));
    fv::RecordingNotifier notes;
    // A backup is made first, so there is a file for the refused restore later.
    const QString file = j.root() + "/Sicherung/b.bms";
    bool seen = false, saveSeen = false;
    onModal<fv::TFArchiv>(
        [&](fv::TFArchiv &d) {
          chooseInFileDialog(file, &saveSeen);
          QTest::mouseClick(d.findChild<QPushButton *>("bArchiv"), Qt::LeftButton);
        },
        &seen);
    clickExtras(j, fv::cmd::Datensicherung);
    QVERIFY(QFileInfo::exists(file));
    notes.clear();

    // A second handler on the journey's own connection info counts as another connection, even
    // though it comes from the same computer.
    TQVDatabaseFactory f("TQVPostgreSQLDataBaseHandler", "TQVPostgreSQLDatabase");
    auto second = f.CreateDatabaseHandler(j.handler()->database()->connectionInfo(), QString(), 10);
    // The query puts the second connection to use before the reorganisation looks for other
    // connections.
    second->CalcSQL_Int(0, "SELECT 1");

    bool reorgSeen = false;
    onModal<fv::TFDatenbankreorganisieren>(
        [&](fv::TFDatenbankreorganisieren &d) {
          notes.answer(fv::mbYes);
          QTest::mouseClick(d.findChild<QPushButton *>("bStart"), Qt::LeftButton);
          // After the refusal the reorganisation window stays open.
          QVERIFY(d.isVisible());
        },
        &reorgSeen);
    clickExtras(j, fv::cmd::Datenbankreorganisation);
    QVERIFY(reorgSeen);
    // Text 1 lists the other connections between a fixed first line and a fixed closing sentence.
    // Only the two ends are compared, because the listing in between depends on the connection.
    QVERIFY(notes.texts().value(1).startsWith("Zur Zeit sind noch andere Computer mit der Datenbank verbunden:\r\n"));
    QVERIFY(notes.texts().value(1).endsWith("Für die Reorganisation darf kein anderer Computer auf die Datenbank zugreifen."));
    notes.clear();

    bool openSeen = false, infoSeen = false;
    onModal<fv::TFArchiv>(
        [&](fv::TFArchiv &d) {
          chooseInFileDialog(file, &openSeen);
          onModal<fv::TFArchivInformationen>(
              [&](fv::TFArchivInformationen &info) {
                notes.answer(fv::mbYes);
                QTest::mouseClick(info.findChild<QPushButton *>("bWiederherstellen"), Qt::LeftButton);
                // The information window also stays open after the refused restore.
                QVERIFY(info.isVisible());
              },
              &infoSeen);
          QTest::mouseClick(d.findChild<QPushButton *>("bDearchiv"), Qt::LeftButton);
        },
        &seen);
    clickExtras(j, fv::cmd::Datensicherung);
    QVERIFY(infoSeen);
    QVERIFY(notes.texts().value(1).endsWith("Für die Wiederherstellung darf kein anderer Computer auf die Datenbank zugreifen."));
    // The confirmation and the refusal are the only two texts; a restore would have added the
    // restart message.
    QCOMPARE(notes.texts().size(), 2);  // no restore
  }

  // The automatic backup when the main window closes (period 1 asks first).
  void backupAtClose_data() { fv::test::addEngines(); }
  // On SQLite and on PostgreSQL, closing the main window must offer the automatic backup and write
  // it into the Auto folder.
  void backupAtClose() {
    JourneyOn on;
    start(on, "journey_archiv_close_", "JB");
    if (!on.j) return;
    Journey &j = *on.j;
    const QString folder = j.root() + "/Auto/";
    TConfig &c = *j.db().Config();
    c.setValueS(10020, folder);
    // 10022 is set to 1, which the comment above this test ties to asking first, and 10025 holds
    // the current login between semicolons.
    c.setValueI(10022, 1);
    c.setValueS(10025, ";" + j.db().CurrentUser()->Login + ";");
    fv::RecordingNotifier notes;
    // Yes is prepared before close(), because the question comes during the close.
    notes.answer(fv::mbYes);
    // close() must return true: after the backup the window really closes.
    QVERIFY(j.window().close());
    // Only the first line of the question is compared; the second text is the completion message.
    QCOMPARE(notes.texts().value(0).section("\r\n", 0, 0),
             QString("Soll jetzt eine automatische Datensicherung durchgeführt werden?"));
    QCOMPARE(notes.texts().value(1), QString("Die Datensicherung ist abgeschlossen."));
    // Exactly one file matching "Sicherung *.bms" is written, and its name starts with
    // "Sicherung", a space, the main database name and another space.
    const QStringList files = QDir(folder).entryList({"Sicherung *.bms"}, QDir::Files);
    QCOMPARE(files.size(), 1);
    QVERIFY(files[0].startsWith("Sicherung " + j.db().MainDatabaseName() + " "));
  }
};

FV_TEST_MAIN(JourneyArchiveTest)
#include "tst_journey_archive.moc"
