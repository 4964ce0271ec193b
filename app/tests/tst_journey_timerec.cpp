// Time recording reached from the main window: Extras → "Zeiterfassung" opens
// the window, an entry is made and listed, and the main window is unchanged
// after closing it.
#include "app/tests/JourneyFixture.h"
#include "db/tests/DbTestUtil.h"
#include "timerec/FZeiterfassung.h"
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTableWidget>

using fv::test::Journey;

class JourneyTimerecTest : public QObject {
  Q_OBJECT
private slots:
  // addEngines supplies one data row per database engine. The test function runs once for each
  // row, reading the "engine" column.
  void zeiterfassung_data() { fv::test::addEngines(); }
  void zeiterfassung() {
    QFETCH(QString, engine);
    // The engine name goes into the journey's name, so each run works on its own database.
    Journey::Options o(QStringLiteral("journey_zeit_") + engine);
    // The server database is declared before the Journey, so it is destroyed only after the
    // Journey, in reverse declaration order.
    std::unique_ptr<fv::test::JourneyServerDatabase> server;
    if (engine == QLatin1String("postgres")) {
      FV_REQUIRE_PG(pg);
      // For PostgreSQL the journey is pointed at a server database and uses that database's
      // suffix.
      server = std::make_unique<fv::test::JourneyServerDatabase>(pg, QStringLiteral("JZ"));
      o.server = pg;
      o.suffix = server->suffix;
    }
    Journey j(o);
    QVERIFY2(j.failure().isEmpty(), qPrintable(j.failure()));
    fv::RecordingNotifier notes;
    // states() is read at the start and again after closing; both readings must be "0000".
    QCOMPARE(j.states(), QString("0000"));

    // The menu "Extras", then its item "Zeiterfassung", clicked.
    QAction *zeit = j.action("MenuExtrasZeiterfassung");
    QVERIFY(zeit);
    QCOMPARE(zeit->text(), QString("Zeiterfassung"));
    QMenu *extras = nullptr;
    // The "Extras" menu is found by its text. Checking that it holds the action makes the click go
    // through the real menu.
    for (QAction *a : j.window().menuBar()->actions())
      if (a->text() == QLatin1String("Extras")) extras = a->menu();
    QVERIFY(extras && extras->actions().contains(zeit));
    extras->popup(j.window().mapToGlobal(QPoint(40, 20)));
    QVERIFY(QTest::qWaitForWindowExposed(extras));
    // The click lands at the centre of the action's rectangle inside the popped-up menu.
    QTest::mouseClick(extras, Qt::LeftButton, {}, extras->actionGeometry(zeit).center());
    auto *w = j.window().findChild<TFZeiterfassung *>();
    QVERIFY(w);
    // Showing the window may happen after the click returns, so visibility is retried.
    QTRY_VERIFY(w->isVisible());
    QCOMPARE(w->windowTitle(), QString("Zeiterfassung"));
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));

    // The logged-in employee is chosen; a duration for today goes into the day list.
    auto *ma = w->findChild<QComboBox *>("cbMitarbeiter");
    QVERIFY(ma->currentIndex() >= 0);
    // The employee combo stores user ids as item data, and the logged-in user is preselected.
    QCOMPARE(ma->currentData().toInt(), j.db().currentUserId());
    // Each field is clicked and its text selected before typing, so the typed text replaces
    // whatever the field held.
    auto typeInto = [&](const char *name, const QString &text) {
      auto *e = w->findChild<QLineEdit *>(name);
      QVERIFY(e);
      QTest::mouseClick(e, Qt::LeftButton);
      e->selectAll();
      QTest::keyClicks(e, text);
    };
    typeInto("eTaetigkeit", "Angebot schreiben");
    // The duration is entered as hours and minutes.
    typeInto("eDauer", "2:30");
    QTest::mouseClick(w->findChild<QPushButton *>("bEintragen"), Qt::LeftButton);
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));
    auto *grid = w->findChild<QTableWidget *>("gTage");
    // After "Eintragen" the day list has one row, whose first column is the activity typed in.
    QCOMPARE(grid->rowCount(), 1);
    QCOMPARE(grid->item(0, 0)->text(), QString("Angebot schreiben"));
    // Exactly one row in ZeiteintragIst belongs to the current user; the id is bound to :p1.
    QCOMPARE(j.handler()->CalcSQL_Int(-1, "SELECT COUNT(*) FROM ZeiteintragIst WHERE Mitarbeiter_ID=:p1",
                                      TVariantArray{QVariant(j.db().currentUserId())}),
             1);

    // Closed with its own button: the main window is as it was.
    QPointer<TFZeiterfassung> gone(w);
    QTest::mouseClick(w->findChild<QPushButton *>("bSchliessen"), Qt::LeftButton);
    QTRY_VERIFY(gone.isNull());
    QCOMPARE(j.states(), QString("0000"));
    QVERIFY(zeit->isEnabled());
    // F5 is pressed on the main window after closing, and still no message may appear.
    j.key(Qt::Key_F5);
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));
  }
};

FV_TEST_MAIN(JourneyTimerecTest)
#include "tst_journey_timerec.moc"
