// Texts and decisions of the main window, without a window.
#include "ui/main/MainWindowLogic.h"
#include "testsupport/TestSupport.h"
#include <QtTest>

// Each test pairs a _data table with a slot that fetches one row per run, so each row is its own
// case against the fv text and decision functions.
class MainWindowLogicTest : public QObject {
  Q_OBJECT
private slots:
  // The gender index 0, 1 or 2 picks the adjective ending "Neuer", "Neue" or "Neues" before the
  // singular, and the child caption inflects "untergeordnet" the same way: 2 with "Objekt" gives
  // "Neues untergeordnetes Objekt".
  void newCaptions_data() {
    QTest::addColumn<int>("gender");
    QTest::addColumn<QString>("singular");
    QTest::addColumn<QString>("neu");
    QTest::addColumn<QString>("child");
    QTest::newRow("der") << 0 << "Kunde" << "Neuer Kunde" << "Neuer untergeordneter Kunde";
    QTest::newRow("die") << 1 << "Aktion" << "Neue Aktion" << "Neue untergeordnete Aktion";
    QTest::newRow("das") << 2 << "Objekt" << "Neues Objekt" << "Neues untergeordnetes Objekt";
  }
  void newCaptions() {
    QFETCH(int, gender);
    QFETCH(QString, singular);
    QFETCH(QString, neu);
    QFETCH(QString, child);
    QCOMPARE(fv::newElementCaption(gender, singular), neu);
    QCOMPARE(fv::newChildElementCaption(gender, singular), child);
  }

  // The row at exactly 100 pins the limit. Up to 100 only the found count appears, while 150 adds
  // ",100 angezeigt" right after the comma with no space.
  void treeSearchRoot_data() {
    QTest::addColumn<int>("found");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << 0 << "Suchergebnisse (0 gefunden)";
    QTest::newRow("exactly 100") << 100 << "Suchergebnisse (100 gefunden)";
    QTest::newRow("150") << 150 << "Suchergebnisse (150 gefunden,100 angezeigt)";
  }
  void treeSearchRoot() {
    QFETCH(int, found);
    QFETCH(QString, text);
    QCOMPARE(fv::treeSearchRootText(found), text);
  }

  void statusTexts() {
    const QDate d(2024, 1, 1); // a Monday in ISO week 1
    QCOMPARE(fv::statusDateText("Montag", d), QString("Montag, 01.01.2024"));
    // statusWeekText writes the ISO week number followed by ". KW", so a date in the first ISO
    // week yields "1. KW".
    QCOMPARE(fv::statusWeekText(d), QString("1. KW"));
    QCOMPARE(fv::statusWeekText(QDate(2021, 1, 3)), QString("53. KW")); // belongs to 2020
    // The user text is the passed name when the first argument is true, and the fixed "Kein Login"
    // otherwise, whatever the name holds.
    QCOMPARE(fv::statusUserText(true, "Meier, Anna"), QString("Meier, Anna"));
    QCOMPARE(fv::statusUserText(false, "Meier, Anna"), QString("Kein Login"));
  }

  // accessTimeDays is a span in days, so the rows divide milliseconds by 86400000 or seconds by
  // 86400. 12.5 ms shows as "12,500 ms". 0.0012345 s is 1.2345 ms, rounded to three decimals with
  // a comma as "1,235 ms". A zero time shows no bracket at all.
  void connectionText_data() {
    QTest::addColumn<bool>("cs");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<double>("days");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("text");
    QTest::newRow("local") << false << "" << 0.0 << true << "Lokale Datenbank";
    QTest::newRow("local measured") << false << "" << 12.5 / 86400000.0 << true << "Lokale Datenbank (12,500 ms)";
    QTest::newRow("server") << true << "" << 0.0 << true << "Verbunden mit srv01";
    // In server mode the suffix goes after databaseNamePrefix inside square brackets; with an
    // empty suffix no bracket appears.
    QTest::newRow("server suffix") << true << "Test" << 0.0 << true << "Verbunden mit srv01 [FelvaroTest]";
    QTest::newRow("server measured") << true << "" << 0.0012345 / 86400.0 << true
                                     << "Verbunden mit srv01 (1,235 ms)";
    // A lost connection replaces the whole text, so neither the suffix nor the measured time
    // shows.
    QTest::newRow("server lost") << true << "Test" << 0.0012345 / 86400.0 << false << "Keine Verbindung zu srv01";
  }
  void connectionText() {
    QFETCH(bool, cs);
    QFETCH(QString, suffix);
    QFETCH(double, days);
    QFETCH(bool, connected);
    QFETCH(QString, text);
    // Only serverName and databaseNamePrefix are the same for each row; the other fields come from
    // the table.
    fv::ConnectionStatus s;
    s.clientServer = cs;
    s.serverName = "srv01";
    s.databaseNamePrefix = "Felvaro";
    s.databaseSuffix = suffix;
    s.accessTimeDays = days;
    s.connected = connected;
    QCOMPARE(fv::statusConnectionText(s), text);
  }

  // last and today are serial day numbers, and the row names give the intervals. 0 is never due. 1
  // is due after more than seven days (8 due, 7 not), 2 after more than 30, and other values such
  // as 3 or 7 after more than 90.
  void updateReminder_data() {
    QTest::addColumn<int>("interval");
    QTest::addColumn<double>("last");
    QTest::addColumn<bool>("due");
    const double today = 45000;
    QTest::newRow("never") << 0 << 0.0 << false;
    QTest::newRow("weekly, 8 days ago") << 1 << today - 8 << true;
    QTest::newRow("weekly, 7 days ago") << 1 << today - 7 << false;
    QTest::newRow("30 days, 29 ago") << 2 << today - 29 << false;
    QTest::newRow("30 days, 31 ago") << 2 << today - 31 << true;
    // A last value of 0 counts as never reminded, so a 30-day interval is due at once, while
    // interval 0 with the same value is not.
    QTest::newRow("30 days, never stored") << 2 << 0.0 << true;
    QTest::newRow("other value, 89 ago") << 7 << today - 89 << false;
    QTest::newRow("other value, 91 ago") << 3 << today - 91 << true;
    // A reminder stored for today is not due again.
    QTest::newRow("reminded today") << 1 << today << false;
  }
  void updateReminder() {
    QFETCH(int, interval);
    QFETCH(double, last);
    QFETCH(bool, due);
    QCOMPARE(fv::updateReminderDue(interval, last, 45000), due);
  }

  // The whole question must match: the name at the start, the "\r\n" line breaks and the literal
  // backslashes of the menu path.
  void updateReminderText() {
    QCOMPARE(fv::updateReminderQuestion("Felvaro Büro"),
             QString("Für Felvaro Büro werden regelmäßig Programm-Aktualisierungen bereitgestellt. Diese sind für Sie "
                     "kostenlos.\r\nMöchten Sie jetzt prüfen, ob eine Software-Aktualisierung zur Verfügung steht "
                     "(empfohlen)?\r\nDie automatische Software-Aktualisierung können Sie im Menü "
                     "\"Einstellungen\\Optionen\\Software aktualisieren\" einstellen."));
  }

  // recentReportOrder returns indexes into times, latest first, and leaves out entries with time
  // 0, so {5,0,9,7} gives 2,3,0. Equal times keep the lower index first. At most ten indexes come
  // back, so twelve rising times give 11 down to 2.
  void recentReports_data() {
    QTest::addColumn<QList<double>>("times");
    QTest::addColumn<QList<int>>("order");
    QTest::newRow("none used") << QList<double>{0, 0} << QList<int>{};
    QTest::newRow("latest first, unused skipped") << QList<double>{5, 0, 9, 7} << QList<int>{2, 3, 0};
    QTest::newRow("tie to the earlier") << QList<double>{3, 4, 4} << QList<int>{1, 2, 0};
    QList<double> many;
    for (int i = 0; i < 12; ++i) many << 100 + i;
    QTest::newRow("ten at most") << many << QList<int>{11, 10, 9, 8, 7, 6, 5, 4, 3, 2};
  }
  void recentReports() {
    QFETCH(QList<double>, times);
    QFETCH(QList<int>, order);
    QCOMPARE(fv::recentReportOrder(times), order);
  }

  void helpPages() {
    const QString home = "https://www.example.de/felvaro/";
    const QString root = "https://www.example.de/";
    // Web returns the home address unchanged. Faq appends a query to home, with the module name
    // after a fixed prefix. Demovideo builds its query on the root address instead of home.
    QCOMPARE(fv::helpWebAddress(fv::HelpWebPage::Web, home, root, "Modul_Buero"), home);
    QCOMPARE(fv::helpWebAddress(fv::HelpWebPage::Faq, home, root, "Modul_Buero"),
             home + "?s=support-faq&software=qvfv2013Modul_Buero");
    QCOMPARE(fv::helpWebAddress(fv::HelpWebPage::Demovideo, home, root, "M"),
             root + "?s=produkte-software-felvarovideos&software=qvfv2013M");
  }
};

FV_TEST_MAIN(MainWindowLogicTest)
#include "tst_mainwindowlogic.moc"
