// Translation master: language catalogue and text files through the ini codec,
// placeholder filling, month and weekday names, writing texts.
#include "core/LanguageMaster.h"
#include "core/LogFile.h"
#include "platform/IniFile.h"
#include "platform/Notifier.h"
#include "testsupport/TestSupport.h"

#include <QFile>
#include <QtTest>

namespace {

// On failure, QVERIFY returns from this void helper. The failure is recorded, but the calling test
// keeps running.
void writeFile(const QString &name, const QByteArray &content)
{
  QFile f(name);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(content);
}

// A language folder with German (1031) and English (1033) available.
QString languageFolder(const QString &name)
{
  // The catalogue also lists 9999, which the tests expect to be reported as unavailable. No text
  // file is written here.
  const QString dir = fv::test::freshTempDir(name);
  writeFile(dir + "/Languages.ini", "[1031]\r\nName=Deutsch\r\nCountry=Deutschland\r\n"
                                    "[1033]\r\nName=English\r\nCountry=USA\r\n[9999]\r\nName=Leer\r\n");
  return dir;
}

// An empty QObject type passed to GetValue. textFilesAndOtherLanguages writes a [TFProbe] section
// for it.
class TFProbe : public QObject {
  Q_OBJECT
};

} // namespace

class LanguageMasterTest : public QObject {
  Q_OBJECT
private slots:
  void placeholders_data();
  void placeholders();
  void namesWithoutTextFile();
  void textFilesAndOtherLanguages();
  void unavailableLanguage();
  void addValueWritesTextFile();
};

void LanguageMasterTest::placeholders_data()
{
  QTest::addColumn<QString>("text");
  QTest::addColumn<QVariantList>("values");
  QTest::addColumn<QString>("expected");

  // Each :p takes the next value in turn. Spare values are dropped, and spare placeholders stay in
  // the text.
  QTest::newRow("in order") << "Datei :p von :p" << QVariantList{"a.txt", 3} << "Datei a.txt von 3";
  QTest::newRow("surplus values ignored") << "Nur :p" << QVariantList{1, 2} << "Nur 1";
  QTest::newRow("surplus placeholder kept") << ":p und :p" << QVariantList{"x"} << "x und :p";
  // Inserted text is searched again, so a :p inside a value is filled by the following value:
  // "[:p]" with "a:pb" and then "Z" becomes "[aZb]".
  QTest::newRow("value with placeholder filled by next") << "[:p]" << QVariantList{"a:pb", "Z"} << "[aZb]";
  QTest::newRow("digit after placeholder stays") << "Wert :p1" << QVariantList{"A"} << "Wert A1";
  QTest::newRow("null and empty") << "<:p|:p>" << QVariantList{QVariant(), QString()} << "<|>";
  // Plain numbers get a decimal comma but no thousands dots. A currency value gets both, plus two
  // decimals.
  QTest::newRow("float") << ":p" << QVariantList{1234.5} << "1234,5";
  QTest::newRow("integer") << ":p" << QVariantList{qint64(-1234567)} << "-1234567";
  QTest::newRow("boolean") << ":p/:p" << QVariantList{true, false} << "wahr/falsch";
  QTest::newRow("currency") << ":p €"
                            << QVariantList{QVariant::fromValue(fv::CurrencyValue{1234.5L})} << "1.234,50 €";
  QTest::newRow("date") << ":p" << QVariantList{QDate(2013, 3, 5)} << "05.03.2013";
  // A date-time at midnight prints only the date, and one on 30.12.1899 (day zero) prints only the
  // time.
  QTest::newRow("date-time midnight") << ":p" << QVariantList{QDateTime(QDate(2013, 3, 5), QTime(0, 0))}
                                      << "05.03.2013";
  QTest::newRow("date-time") << ":p" << QVariantList{QDateTime(QDate(2013, 3, 5), QTime(14, 30, 15))}
                             << "05.03.2013 14:30:15";
  QTest::newRow("time of day only") << ":p" << QVariantList{QDateTime(QDate(1899, 12, 30), QTime(8, 5, 9))}
                                    << "08:05:09";
  QTest::newRow("time") << ":p" << QVariantList{QTime(8, 5, 9)} << "08:05:09";
}

void LanguageMasterTest::placeholders()
{
  QFETCH(QString, text);
  QFETCH(QVariantList, values);
  QFETCH(QString, expected);
  QCOMPARE(TLanguageMaster::FillPlaceholders(text, values), expected);
}

void LanguageMasterTest::namesWithoutTextFile()
{
  // No 1031.ini exists here, so names come from the built-in German lists and GetLanguageIDs holds
  // only 1031.
  TLanguageMaster lm(languageFolder("lm_names"), 1031);
  QCOMPARE(lm.CurrentLanguageID(), 1031);
  QCOMPARE(lm.CurrentLanguageName(), QString("Deutsch"));
  // Short month names here are "Mär", unlike the "Mrz" of fv::shortMonthName. Weekday index 0 is
  // Monday and 6 is Sunday.
  QCOMPARE(lm.GetMonthName(3, true), QString("Mär"));
  QCOMPARE(lm.GetMonthName(3, false), QString("März"));
  QCOMPARE(lm.GetMonthName(12, false), QString("Dezember"));
  QCOMPARE(lm.GetWeekDayName(0, true), QString("Mo"));
  QCOMPARE(lm.GetWeekDayName(6, false), QString("Sonntag"));
  QCOMPARE(lm.GetMonthName(13, false), QString());
  QCOMPARE(lm.GetLanguageIDs(), QList<int>{1031});
  // A key that is missing from every source returns the given default.
  QCOMPARE(lm.GetValue("Listen", "Kunde_17", "<fehlender Name>"), QString("<fehlender Name>"));
}

void LanguageMasterTest::textFilesAndOtherLanguages()
{
  const QString dir = languageFolder("lm_files");
  writeFile(dir + "/1031.ini", "[Listen]\r\nMonatsnamen_3=Maerz\r\n[TFProbe]\r\nmsg_KeineAuswahl=Keine :p\r\n");
  writeFile(dir + "/1033.ini", "[Listen]\r\nMonatsnamen_3=March\r\n");
  TLanguageMaster lm(dir, 1031);
  // The short name is cut from the long name in the file, so "Maerz" gives "Mae".
  QCOMPARE(lm.GetMonthName(3, true), QString("Mae"));
  // Section and key match regardless of case. The language argument reads 1033 without changing
  // the current language.
  QCOMPARE(lm.GetValue("listen", "MONATSNAMEN_3", "x", 1033), QString("March"));
  QCOMPARE(lm.CurrentLanguageID(), 1031);
  QCOMPARE(lm.GetMonthName(3, false), QString("Maerz"));
  QCOMPARE(lm.GetValue("Listen", "Monatsnamen_4", "April", 1033), QString("April"));

  TFProbe probe;
  // Here the file text "Keine :p" filled with "Auswahl" and the default text give the same result.
  QCOMPARE(lm.GetValue(&probe, "msg_KeineAuswahl", "Keine Auswahl", {"Auswahl"}), QString("Keine Auswahl"));
  QCOMPARE(lm.GetValue(&probe, "msg_Fehlt", "Standard"), QString("Standard"));

  QVERIFY(lm.SetCurrentLanguage(1033));
  QCOMPARE(lm.GetMonthName(3, false), QString("March"));
  QCOMPARE(lm.CurrentLanguageCountry(), QString("USA"));
}

void LanguageMasterTest::unavailableLanguage()
{
  const QString dir = languageFolder("lm_unavailable");
  const QString logName = fv::test::freshTempDir("lm_unavailable_log") + "/Log.txt";
  // The process log is set first because the notice about the failed start names its path.
  SetProcessLogFile(std::make_unique<TLogFile>(QString(), logName, true));
  fv::RecordingNotifier notes;

  TLanguageMaster lm(dir, 9999);
  // With 9999 there is no current language (-1) and one notice is raised. Names fall back to the
  // built-in German lists, and AddValue fails.
  QCOMPARE(lm.CurrentLanguageID(), -1);
  QCOMPARE(notes.texts(),
           QStringList{"Die Sprache 9999 konnte nicht initialisiert werden. Es wird mit der Standardsprache "
                       "fortgefahren.\r\nSiehe Logfile für weitere Informationen\r\n" + logName});
  QCOMPARE(lm.GetWeekDayName(1, false), QString("Dienstag"));
  QVERIFY(!lm.AddValue("Listen", "X", "Y"));

  // 1031 is accepted even without its text file, which is only logged. 4711 is not in the
  // catalogue, so it fails and leaves 1031 current.
  QVERIFY(lm.SetCurrentLanguage(1031));
  QVERIFY(!lm.SetCurrentLanguage(4711));
  QCOMPARE(lm.CurrentLanguageID(), 1031);

  QStringList texts;
  const TLogEntryList *entries = LogFile()->LogEntryList();
  for (int i = 0; i < entries->Count(); ++i)
    texts << entries->GetItem(i).FText;
  QVERIFY2(texts.contains("Sprache 9999 ist nicht verfügbar"), qPrintable(texts.join('\n')));
  QVERIFY(texts.contains("Die Sprache (9999) konnte nicht initialisiert werden."));
  QVERIFY(texts.contains("Sprache 4711 ist nicht verfügbar"));
  // LanguagePath() ends with a separator, since the file name is appended directly to it.
  QVERIFY(texts.contains("Sprachdatei \"" + lm.LanguagePath() + "1031.ini\" nicht vorhanden"));
  // Detaches the process log so that later code does not write into this temporary folder.
  SetProcessLogFile(nullptr);

  // Without a catalogue no language is available at all.
  fv::RecordingNotifier quiet;
  // A fresh folder holds no Languages.ini, so no language is available, but names still come from
  // the built-in lists.
  TLanguageMaster none(fv::test::freshTempDir("lm_nocatalogue"), 1031);
  QCOMPARE(none.CurrentLanguageID(), -1);
  QCOMPARE(none.GetMonthName(5, false), QString("Mai"));
}

void LanguageMasterTest::addValueWritesTextFile()
{
  const QString dir = languageFolder("lm_add");
  {
    // lm is destroyed before the file is read back, so the check holds whether AddValue writes at
    // once or on destruction.
    TLanguageMaster lm(dir, 1031);
    QVERIFY(lm.AddValue("Listen", "Monatsnamen_1", "Jänner"));
    // The language argument writes to 1033.ini and leaves the German text just added as the
    // current value.
    QVERIFY(lm.AddValue("Listen", "Monatsnamen_1", "January", 1033));
    QCOMPARE(lm.GetMonthName(1, false), QString("Jänner"));
  }
  fv::IniFile german(dir + "/1031.ini");
  QCOMPARE(german.readString("Listen", "Monatsnamen_1"), QString("Jänner"));
  TLanguageMaster again(dir, 1033);
  QCOMPARE(again.GetMonthName(1, false), QString("January"));
  // The new master reads English as the current language and German through the language argument.
  QCOMPARE(again.GetValue("Listen", "Monatsnamen_1", "", 1031), QString("Jänner"));
}

QTEST_GUILESS_MAIN(LanguageMasterTest)
#include "tst_languagemaster.moc"
