/*
 * Tests password scrambling and the database config ini file. Scramble output must be accepted by
 * IsScrambled, must not show the plain text, must come back through Unscramble and must stay
 * usable as an ini value. Unscramble returns text that does not look scrambled unchanged, and
 * reports failure on scrambled text it cannot read. configFile saves and loads a TQVDatabaseConfig
 * through TQVDatabaseFactory. It checks the file permissions, that the password is not stored in
 * readable form, and that section names match regardless of case. invalidKey writes raw ini
 * entries and expects LoadDatabaseConfig to throw a DatabaseError that names the Password entry.
 */
#include "db/DatabaseFactory.h"
#include "db/Scrambler.h"
#include "platform/IniFile.h"
#include "testsupport/TestSupport.h"
#include <QtTest>

class TestDbConfig : public QObject {
  Q_OBJECT
private slots:
  void scrambleRoundTrip_data();
  void scrambleRoundTrip();
  void unscrambleForeignText();
  void configFile();
  void invalidKey_data();
  void invalidKey();
};

void TestDbConfig::scrambleRoundTrip_data() {
  QTest::addColumn<QString>("plain");
  // An empty value must still scramble to text that IsScrambled accepts, and it must come back
  // empty.
  QTest::newRow("empty") << QString();
  QTest::newRow("ascii") << "sa";
  QTest::newRow("umlauts and symbols") << "pÄß€ ;=\"\\\r\n";
  QTest::newRow("long") << QString(500, 'x');
}

void TestDbConfig::scrambleRoundTrip() {
  QFETCH(QString, plain);
  const QString s = fv::Scramble(plain);
  QVERIFY(fv::IsScrambled(s));
  // Values shorter than two characters are exempt, because an empty or one-letter string can
  // appear in any output by chance.
  QVERIFY(plain.size() < 2 || !s.contains(plain));
  bool ok = false;
  QCOMPARE(fv::Unscramble(s, &ok), plain);
  QVERIFY(ok);
  QVERIFY(!s.contains('\n') && !s.contains(';') && !s.contains('='));  // safe as an ini value
}

void TestDbConfig::unscrambleForeignText() {
  bool ok = false;
  // Text that is not in scrambled form comes back unchanged, with ok set to true.
  QCOMPARE(fv::Unscramble("klartext", &ok), QString("klartext"));
  QVERIFY(ok);
  // Text that starts like a scrambled value but cannot be read gives an empty string, with ok set
  // to false.
  QCOMPARE(fv::Unscramble("~Q!!!", &ok), QString());
  QVERIFY(!ok);
}

void TestDbConfig::configFile() {
  const QString file = fv::test::freshTempDir("dbconfig") + "/configdb.ini";
  TQVDatabaseConfig c;
  c.DatabaseType = dbtMSSQL;
  c.HostName = "server:5432";
  c.Username = "felvaro";
  c.Password = "geheim;=Ü";
  c.DatabaseName = "QVFV2013";
  c.OSAuthentication = false;

  TQVDatabaseConfig unchanged = c;
  // Loading from a file that does not exist yet returns false and leaves every field of the passed
  // config as it was.
  QVERIFY(!TQVDatabaseFactory::LoadDatabaseConfig(file, "QVFV2013", unchanged));
  QCOMPARE(unchanged, c);

  QVERIFY(TQVDatabaseFactory::SaveDatabaseConfig(file, "QVFV2013", c));
  const auto perms = QFile::permissions(file);
  QVERIFY(perms.testFlag(QFileDevice::ReadOwner) && perms.testFlag(QFileDevice::WriteOwner));
  QCOMPARE(int(perms & 0x0077), 0);  // nothing for group and others
  QFile f(file);
  QVERIFY(f.open(QIODevice::ReadOnly));
  const QByteArray raw = f.readAll();
  // The password must not appear in readable form in the raw bytes. Host and type are written as
  // plain text, and dbtMSSQL is stored as the number 1.
  QVERIFY(!raw.contains("geheim"));
  QVERIFY(raw.contains("Hostname=server:5432"));
  QVERIFY(raw.contains("DatabaseType=1"));

  TQVDatabaseConfig read;
  // The section is asked for in lower case and is still found, so section lookup ignores case.
  QVERIFY(TQVDatabaseFactory::LoadDatabaseConfig(file, "qvfv2013", read));
  QCOMPARE(read, c);
  // Other sections keep their own values.
  TQVDatabaseConfig common;
  common.HostName = "keep";
  // A section that was never written makes the load return false and keeps the fields that were
  // set before.
  QVERIFY(!TQVDatabaseFactory::LoadDatabaseConfig(file, "QVCommon", common));
  QCOMPARE(common.HostName, QString("keep"));
}

void TestDbConfig::invalidKey_data() {
  QTest::addColumn<QString>("value");
  // Three rejected Password values: a well-formed scramble whose content the loader refuses, a
  // malformed scramble, and plain text.
  QTest::newRow("wrong letter") << fv::Scramble("ufelvaro");
  QTest::newRow("broken scramble") << "~Q%%%";
  QTest::newRow("plain text without letter") << "geheim";
}

void TestDbConfig::invalidKey() {
  QFETCH(QString, value);
  const QString file = fv::test::freshTempDir("dbconfig-invalid") + "/configdb.ini";
  fv::IniFile ini(file);
  ini.setFileName(file);
  ini.writeInteger("QVFV2013", "DatabaseType", 0);
  ini.writeString("QVFV2013", "Password", value);
  QVERIFY(ini.updateFile());
  TQVDatabaseConfig c;
  try {
    // Every row must throw. Returning normally reaches QFAIL.
    TQVDatabaseFactory::LoadDatabaseConfig(file, "QVFV2013", c);
    QFAIL("accepted");
  } catch (const fv::DatabaseError &e) {
    QCOMPARE(e.message(), QString("Der Eintrag \"Password\" im Abschnitt \"QVFV2013\" ist ungültig."));
  }
}

QTEST_GUILESS_MAIN(TestDbConfig)
#include "tst_dbconfig.moc"
