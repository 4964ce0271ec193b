// Day serials and the German date and number texts.
#include "core/DateSerial.h"
#include "core/GermanFormat.h"
#include "testsupport/TestSupport.h"
#include <ctime>
#include <thread>

class FormatsTest : public QObject {
  Q_OBJECT
private slots:
  // The integer part counts days from 30.12.1899 and the fraction is the share of a day, so 2.0 is
  // 1.1.1900 and 41275.5 is noon on 1.1.2013. Each row must convert in both directions.
  void serials_data() {
    QTest::addColumn<double>("serial");
    QTest::addColumn<QDateTime>("dateTime");
    QTest::newRow("epoch") << 0.0 << QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    QTest::newRow("1.1.1900") << 2.0 << QDateTime(QDate(1900, 1, 1), QTime(0, 0));
    QTest::newRow("noon") << 41275.5 << QDateTime(QDate(2013, 1, 1), QTime(12, 0));
    QTest::newRow("limit of empty") << 10000.0 << QDateTime(QDate(1927, 5, 18), QTime(0, 0));
    // 1 h 2 min 3.004 s is 3723004 ms, which is divided by the 86400000 ms in a day.
    QTest::newRow("milliseconds") << 41275.0 + (3723004.0 / 86400000.0) << QDateTime(QDate(2013, 1, 1), QTime(1, 2, 3, 4));
    // Whole days step back from the epoch while the fraction counts forward, so -1.25 is
    // 29.12.1899 at 06:00 and not 28.12. at 18:00.
    QTest::newRow("before the epoch") << -1.25 << QDateTime(QDate(1899, 12, 29), QTime(6, 0));
    QTest::newRow("summer time") << 45123.75 << QDateTime(QDate(2023, 7, 16), QTime(18, 0));
  }
  void serials() {
    QFETCH(double, serial);
    QFETCH(QDateTime, dateTime);
    QCOMPARE(fv::serialToDateTime(serial), dateTime);
    // The conversion back allows 1e-9 days, which is under 0.1 ms, because the fraction of a day
    // is rarely exact in binary.
    QVERIFY(qAbs(fv::dateTimeToSerial(dateTime) - serial) < 1e-9);
  }

  void emptyDatesAndRounding() {
    // Serials 0 and 10000 count as empty dates, but 10000.5 does not. The null-returning
    // conversion is invalid for 9999 and gives a real date from 10001 on.
    QVERIFY(fv::isEmptyDate(0));
    QVERIFY(fv::isEmptyDate(10000));
    QVERIFY(!fv::isEmptyDate(10000.5));
    QVERIFY(!fv::serialToDateTimeOrNull(9999).isValid());
    QCOMPARE(fv::serialToDateTimeOrNull(10001).date(), QDate(1927, 5, 19));
    QCOMPARE(fv::dateTimeToSerial(QDateTime()), 0.0);
    // A hair below midnight rounds into the next day, never to 24:00.
    QCOMPARE(fv::serialToDateTime(41275.9999999999), QDateTime(QDate(2013, 1, 2), QTime(0, 0)));
    QCOMPARE(fv::serialToTime(0.5), QTime(12, 0));
    QCOMPARE(fv::serialToDate(41275.5), QDate(2013, 1, 1));
  }

  void nowInLocalTime_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::newRow("Berlin") << QByteArray("Europe/Berlin");
    QTest::newRow("UTC") << QByteArray("UTC");
    QTest::newRow("New York") << QByteArray("America/New_York");
  }
  void nowInLocalTime() {
    QFETCH(QByteArray, zone);
    // The old TZ is kept so it can be restored before the checks run. tzset makes the C runtime
    // read the changed variable.
    const QByteArray old = qgetenv("TZ");
    qputenv("TZ", zone);
    tzset();
    // A new thread, so that no offset is left over from another zone.
    double before = 0, now = 0, after = 0;
    std::thread([&] {
      before = fv::dateTimeToSerial(QDateTime::currentDateTime());
      now = fv::nowSerial();
      after = fv::dateTimeToSerial(QDateTime::currentDateTime());
    }).join();
    qputenv("TZ", old);
    tzset();
    // nowSerial must fall between two readings taken less than one second (1/86400 day) apart, so
    // any offset between its clock and local time fails the test.
    QVERIFY2(before <= now && now <= after, qPrintable(QString::number(now - before, 'g', 12)));
    QVERIFY(after - before < 1.0 / 86400);
  }

  void dateTimePatterns_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("expected");
    // Sunday, 3 March 2013, 14:05:09.045
    QTest::newRow("log line time") << "hh:nn:ss,zzz" << "14:05:09,045";
    QTest::newRow("banner start time") << "dd.mm.yyyy hh:nn:ss,zzz" << "03.03.2013 14:05:09,045";
    QTest::newRow("long date") << "dddd, d. mmmm yyyy" << "Sonntag, 3. März 2013";
    QTest::newRow("short names") << "ddd d. mmm yy" << "So 3. Mrz 13";
    // "nn" is minutes. "mm" or "m" right after an hour field is also read as minutes, and anywhere
    // else it is the month.
    QTest::newRow("minutes after hours") << "hh:mm" << "14:05";
    QTest::newRow("month and minutes") << "d.m. h:m" << "3.3. 14:5";
    QTest::newRow("backup file stamp") << "yyyy_mm_dd-hh_nn_ss" << "2013_03_03-14_05_09";
    QTest::newRow("appointment end") << "dd.mm. hh:nn" << "03.03. 14:05";
    QTest::newRow("trace stamp") << "dd.m.yyyy hh:nn:ss" << "03.3.2013 14:05:09";
    // Case is ignored, "/" prints as the date separator ".", and quoted text is copied as it
    // stands.
    QTest::newRow("capital letters") << "DD.MM.YYYY HH:NN" << "03.03.2013 14:05";
    QTest::newRow("separators") << "dd/mm/yyyy hh:nn" << "03.03.2013 14:05";
    QTest::newRow("quoted text") << "\"Tag\" d 'um' h" << "Tag 3 um 14";
    // "ddddd" and "dddddd" give the short and long date, "t" and "tt" the short and long time,
    // "am/pm" a twelve-hour clock so 14 prints as 2, and "c" gives date and time together.
    QTest::newRow("short and long date") << "ddddd|dddddd" << "03.03.2013|Sonntag, 3. März 2013";
    QTest::newRow("times") << "t|tt" << "14:05|14:05:09";
    QTest::newRow("twelve hours") << "h:nn am/pm" << "2:05 pm";
    QTest::newRow("combined") << "c" << "03.03.2013 14:05:09";
  }
  void dateTimePatterns() {
    QFETCH(QString, pattern);
    QFETCH(QString, expected);
    QCOMPARE(fv::formatDateTime(pattern, QDateTime(QDate(2013, 3, 3), QTime(14, 5, 9, 45))), expected);
  }

  // Day index 1 is Sunday here, so 7 is Samstag. With "c", a serial whose time is midnight prints
  // only the date.
  void namesAreOurOwn() {
    QStringList months, days;
    for (int m = 1; m <= 12; ++m) months << fv::shortMonthName(m);
    for (int d = 1; d <= 7; ++d) days << fv::shortDayName(d);
    QCOMPARE(months.join(' '), QString("Jan Feb Mrz Apr Mai Jun Jul Aug Sep Okt Nov Dez"));
    QCOMPARE(days.join(' '), QString("So Mo Di Mi Do Fr Sa"));
    QCOMPARE(fv::longDayName(7), QString("Samstag"));
    QCOMPARE(fv::longMonthName(12), QString("Dezember"));
    QCOMPARE(fv::formatDateTime("c", 41275.0), QString("01.01.2013"));
  }

  // The grids' patterns, written straight, print as the general formatter does.
  void gridPatternsAsGeneral() {
    // The serials include whole minutes and seconds and a value about one second short of
    // midnight, so the rounding of the time part must agree on both routes.
    const double serials[] = {0.0, 1.5, 41000.25, 41001.0 + 59.0 / 1440 + 59.0 / 86400, 45291.999988, 2958465.5};
    for (const char *pattern : {"dd.mm.yyyy", "dd.mm.yyyy hh:nn", "dd.mm.yyyy hh:nn:ss"})
      for (double serial : serials)
        QCOMPARE(fv::formatDateTime(pattern, serial),
                 fv::formatDateTime(pattern, QDateTime(fv::serialToDate(serial), fv::serialToTime(serial))));
    // 41000.5 lies 275 days before 1.1.2013 (serial 41275), which lands on 1.4.2012 at noon.
    QCOMPARE(fv::formatDateTime("dd.mm.yyyy hh:nn:ss", 41000.5), QString("01.04.2012 12:00:00"));
  }

  void numberPatterns_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("amount") << "0.00" << 1234567.5 << "1234567,50";
    QTest::newRow("amount with thousands") << "#,##0.00" << 1234567.5 << "1.234.567,50";
    QTest::newRow("negative with thousands") << "#,##0.00" << -1234.0 << "-1.234,00";
    QTest::newRow("no minus under thousand") << "#,##0.00" << -123.0 << "-123,00";
    // 1.005 is stored slightly below 1.005 in binary, yet it must still give "1,01". Halves round
    // away from zero, so -0.125 gives "-0,13".
    QTest::newRow("half rounds up") << "0.00" << 1.005 << "1,01";
    QTest::newRow("negative half rounds away") << "0.00" << -0.125 << "-0,13";
    QTest::newRow("carry") << "0.00" << 9.999 << "10,00";
    QTest::newRow("optional decimals") << "0.##" << 2.5 << "2,5";
    QTest::newRow("optional integer") << "#.00" << 0.25 << ",25";
    QTest::newRow("padding") << "000" << 7.0 << "007";
    QTest::newRow("integer") << "#,##0" << 1234567.0 << "1.234.567";
    QTest::newRow("literal text") << "0.00 \"€\"" << 3.0 << "3,00 €";
    QTest::newRow("negative section") << "0.00;(0.00)" << -4.5 << "(4,50)";
    // The third section is used for values that round to zero, so 0.001 prints "null". With a
    // single section, a value that rounds to zero loses its minus sign.
    QTest::newRow("zero section") << "0.00;-0.00;\"null\"" << 0.001 << "null";
    QTest::newRow("rounded zero has no minus") << "0.00" << -0.001 << "0,00";
    QTest::newRow("scientific") << "0.00E+00" << 12345.0 << "1,23E+04";
    // "%" is printed as a literal, and the value is not multiplied by 100.
    QTest::newRow("percent literal") << "0.0%" << 19.0 << "19,0%";
  }
  void numberPatterns() {
    QFETCH(QString, pattern);
    QFETCH(double, value);
    QFETCH(QString, expected);
    QCOMPARE(fv::formatFloat(pattern, value), expected);
  }

  // The third argument switches the thousands separators off. With 0 decimals, 1234567.5 rounds up
  // to 1.234.568.
  void formatNumberShortForm() {
    QCOMPARE(fv::formatNumber(1234567.5, 2), QString("1.234.567,50"));
    QCOMPARE(fv::formatNumber(1234567.5, 2, false), QString("1234567,50"));
    QCOMPARE(fv::formatNumber(1234567.5, 0), QString("1.234.568"));
    QCOMPARE(fv::formatNumber(0, 2), QString("0,00"));
  }
};

FV_TEST_MAIN(FormatsTest)
#include "tst_formats.moc"
