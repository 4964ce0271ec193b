// The ini codec follows the Windows rules, not QSettings'.
#include "platform/IniFile.h"
#include "platform/GermanNumber.h"
#include "testsupport/TestSupport.h"
#include <QFile>

using fv::IniFile;

// Checks IniFile on text built in memory with fromText and on real files. It covers the lookup
// rules, typed reads, how writes keep the layout, section and key listings, encodings, and the
// German number format of floatToStr and tryStrToFloat.
class IniFileTest : public QObject {
  Q_OBJECT
private slots:
  void readRules_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");
    // A row that expects def found no value, while an empty string means a value was found and is
    // empty.
    const QString def = "<def>";
    QTest::newRow("case-insensitive section and key") << "[Module]\nCaption=Büro" << "MODULE" << "caption" << "Büro";
    QTest::newRow("blanks around key and value") << "[ S ]\n  Key  =  a b  \n" << "s" << "KEY" << "a b";
    // Values come back raw: quotes, backslash escapes and a ';' after the value all stay part of
    // it.
    QTest::newRow("raw value keeps quotes and commas") << "[S]\nK=\"a,b\"\\n;x" << "S" << "K" << "\"a,b\"\\n;x";
    QTest::newRow("first key wins") << "[S]\nK=1\nk=2" << "S" << "K" << "1";
    // Only the first [S] is searched, even though the later [s] matches case-insensitively.
    QTest::newRow("first section wins") << "[S]\nA=1\n[s]\nK=2" << "S" << "K" << def;
    QTest::newRow("comment line is no key") << "[S]\n;K=1\nK=2" << "S" << "K" << "2";
    QTest::newRow("empty value is not the default") << "[S]\nK=" << "S" << "K" << "";
    QTest::newRow("key outside a section is invisible") << "K=1\n[S]" << "S" << "K" << def;
    // Only the first '=' splits key from value.
    QTest::newRow("equals sign inside the value") << "[S]\nURL=http://x/?a=b" << "S" << "URL" << "http://x/?a=b";
    // The CR of CR LF lines must not end up in the value.
    QTest::newRow("CR LF lines") << "[S]\r\nK=v\r\nL=w\r\n" << "S" << "L" << "w";
    QTest::newRow("missing section") << "[S]\nK=v" << "T" << "K" << def;
  }
  void readRules() {
    QFETCH(QString, text);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QCOMPARE(IniFile::fromText(text).readString(section, key, "<def>"), expected);
  }

  // Each value is read three ways. A value that does not parse yields the default, so 99, true or
  // -1 in a row means the reader rejected it.
  void typedReads_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("asInt");
    QTest::addColumn<bool>("asBool");
    QTest::addColumn<double>("asFloat");
    // defaults: int 99, bool true, float -1
    QTest::newRow("integer") << "12" << 12 << true << 12.0;
    // 0 is the only row read as false; the other rows give true, either as a nonzero number or by
    // the default.
    QTest::newRow("zero") << "0" << 0 << false << 0.0;
    QTest::newRow("negative") << " -3 " << -3 << true << -3.0;
    // '$' marks hex for integers only; the float reader rejects it.
    QTest::newRow("hex") << "$1F" << 31 << true << -1.0;
    QTest::newRow("decimal comma") << "1,5" << 99 << true << 1.5;
    QTest::newRow("decimal point is not German") << "1.5" << 99 << true << -1.0;
    QTest::newRow("word is no boolean") << "true" << 99 << true << -1.0;
    QTest::newRow("empty") << "" << 99 << true << -1.0;
  }
  void typedReads() {
    QFETCH(QString, value);
    QFETCH(int, asInt);
    QFETCH(bool, asBool);
    QFETCH(double, asFloat);
    const IniFile ini = IniFile::fromText("[S]\nK=" + value);
    QCOMPARE(ini.readInteger("S", "K", 99), asInt);
    QCOMPARE(ini.readBool("S", "K", true), asBool);
    QCOMPARE(ini.readFloat("S", "K", -1), asFloat);
  }

  // Writes change a line in place or insert one. The text comes out with CR LF throughout, a new
  // section follows a blank line, floats use a decimal comma and true is written as 1.
  void writeKeepsCommentsAndOrder() {
    IniFile ini = IniFile::fromText("; Kopf\n[Module]\nID=abc\n\n[Other]\nX=1\n");
    ini.writeString("module", "id", "xyz");      // existing key keeps its spelling and place
    ini.writeString("MODULE", "Caption", "Neu"); // new key after the section's last key
    ini.writeInteger("Neu", "Zahl", 5);          // new section at the end
    ini.writeFloat("Neu", "Wert", 2.25);
    ini.writeBool("Neu", "An", true);
    QCOMPARE(ini.text(), QString("; Kopf\r\n[Module]\r\nID=xyz\r\nCaption=Neu\r\n\r\n[Other]\r\nX=1\r\n\r\n"
                                 "[Neu]\r\nZahl=5\r\nWert=2,25\r\nAn=1\r\n"));
  }

  void sectionsAndKeys() {
    // Repeated sections and keys are shadowed by their first spelling. X=3 repeats x and the later
    // [a] repeats [A], so neither shows in the listings.
    IniFile ini = IniFile::fromText("[A]\nx=1\ny=2\nX=3\n[b]\nz=\n[a]\nw=4\n");
    QCOMPARE(ini.readSections(), (QStringList{"A", "b"}));
    QCOMPARE(ini.readSection("a"), (QStringList{"x", "y"}));
    QCOMPARE(ini.readSectionValues("A"), (QStringList{"x=1", "y=2"}));
    QVERIFY(ini.sectionExists("B"));
    QVERIFY(ini.valueExists("B", "Z"));
    QVERIFY(!ini.valueExists("B", "w"));
    ini.deleteKey("a", "Y");
    QCOMPARE(ini.readSection("A"), (QStringList{"x"}));
    ini.eraseSection("a"); // both sections of that name
    QCOMPARE(ini.readSections(), (QStringList{"b"}));
    QCOMPARE(ini.text(), QString("[b]\r\nz=\r\n"));
  }

  // The same text in three encodings: UTF-8, UTF-8 with a BOM, and Windows-1252 with CR LF lines.
  // Each must read as the same string.
  void encodings_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("utf-8") << QByteArray("[S]\nK=Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC");
    QTest::newRow("utf-8 with BOM") << QByteArray("\xEF\xBB\xBF[S]\nK=Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC");
    QTest::newRow("windows-1252") << QByteArray("[S]\r\nK=Gr\xFC\xDF\x65 \x80");
  }
  void encodings() {
    QFETCH(QByteArray, bytes);
    const QString dir = fv::test::freshTempDir("enc");
    QFile f(dir + "/x.ini");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    IniFile ini(dir + "/x.ini");
    QCOMPARE(ini.readString("s", "k"), QString::fromUtf8("Grüße €"));
    ini.writeString("S", "L", "ä");
    QVERIFY(ini.updateFile());
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray written = f.readAll();
    // Writing back keeps the BOM exactly when the source had one. In every row, including the
    // Windows-1252 one, the existing line and the new one end up as UTF-8 bytes.
    QCOMPARE(written.startsWith("\xEF\xBB\xBF"), bytes.startsWith("\xEF\xBB\xBF"));
    QVERIFY(written.endsWith("K=Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC\r\nL=\xC3\xA4\r\n"));
    QCOMPARE(IniFile(dir + "/x.ini").readString("S", "L"), QString::fromUtf8("ä"));
  }

  void missingFileIsEmptyAndCreatedOnUpdate() {
    const QString dir = fv::test::freshTempDir("missing");
    // The sub folder does not exist either, so updateFile has to create it.
    IniFile ini(dir + "/sub/neu.ini");
    QVERIFY(ini.readSections().isEmpty());
    ini.writeString("S", "K", "v");
    QVERIFY(ini.updateFile());
    QCOMPARE(IniFile(dir + "/sub/neu.ini").readString("S", "K"), QString("v"));
  }

  void germanNumbers_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("integral") << 1234.0 << "1234";
    QTest::newRow("fraction") << 0.5 << "0,5";
    QTest::newRow("negative") << -1234.25 << "-1234,25";
    QTest::newRow("15 digits") << 1.0 / 3 << "0,333333333333333";
    // Outside the plain range the text uses an exponent with a capital E and no plus sign or
    // padding.
    QTest::newRow("large") << 1e20 << "1E20";
    QTest::newRow("small") << 1e-5 << "1E-5";
    QTest::newRow("date serial") << 41275.5 << "41275,5";
  }
  // Each value must format to exactly the given text and parse back to the same double.
  void germanNumbers() {
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(fv::floatToStr(value), text);
    double back = 0;
    QVERIFY(fv::tryStrToFloat(text, &back));
    // QCOMPARE compares doubles fuzzily, so the 15 digits written for 1/3 count as equal on the
    // way back.
    QCOMPARE(back, value);
  }
  // Rejected forms include a point as decimal mark, a thousands separator, a second comma, a bare
  // exponent, trailing letters and an inner blank.
  void germanNumberRejects_data() {
    QTest::addColumn<QString>("text");
    for (const char *t : {"", "1.5", "1.234,5", "1,2,3", "abc", "1E", ",", "12a", "1 000"})
      QTest::newRow(t) << QString(t);
  }
  void germanNumberRejects() {
    QFETCH(QString, text);
    // The output pointer may be null when only validity is asked for.
    QVERIFY(!fv::tryStrToFloat(text, nullptr));
  }
};

FV_TEST_MAIN(IniFileTest)
#include "tst_inifile.moc"
