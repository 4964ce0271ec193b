// The secret store: values read back, any change to a stored value is
// noticed, a workstation without the key gets no key of its own while the
// database holds encrypted values, and the key file is private.
#include "core/Exception.h"
#include "db/SecretStore.h"
#include "db/tests/DbTestUtil.h"
#include <QFile>
#include <QFileInfo>
#include <QtTest>
#include <sys/stat.h>

using fv::SecretStore;

class SecretStoreTest : public QObject {
  Q_OBJECT
private slots:
  void roundTripAndTampering() {
    const QString dir = fv::test::freshTempDir(QStringLiteral("secret-roundtrip"));
    SecretStore store(SecretStore::keyFileBeside(dir + QStringLiteral("/configdb.ini")));
    QVERIFY(!store.hasKey());
    const QString stored = store.encrypt(QStringLiteral("Geheim-Ä€"), QStringLiteral("Proxy/10014"));
    QVERIFY(store.hasKey());
    QVERIFY(SecretStore::isEncrypted(stored));
    QVERIFY(!stored.contains(QStringLiteral("Geheim")));
    // Nothing for the group or others outside a folder prepared for the group.
    QCOMPARE(int(QFileInfo(store.keyFile()).permissions() & 0x0FFF), int(QFileDevice::ReadUser | QFileDevice::WriteUser));
    QCOMPARE(QFileInfo(store.keyFile()).size(), 32);

    auto opened = store.decrypt(stored, QStringLiteral("Proxy/10014"));
    QCOMPARE(opened.state, SecretStore::State::Opened);
    QCOMPARE(opened.text, QStringLiteral("Geheim-Ä€"));
    // The same text twice gives two different values (fresh nonce).
    QVERIFY(store.encrypt(QStringLiteral("Geheim-Ä€"), QStringLiteral("Proxy/10014")) != stored);
    // Another field's value does not open here.
    QCOMPARE(store.decrypt(stored, QStringLiteral("EmailAccount/7/SmtpPassword")).state, SecretStore::State::Damaged);
    // One changed character of the ciphertext.
    QString changed = stored;
    const int at = changed.size() - 10;
    changed[at] = changed[at] == u'A' ? u'B' : u'A';
    QCOMPARE(store.decrypt(changed, QStringLiteral("Proxy/10014")).state, SecretStore::State::Damaged);
    QVERIFY(!store.problemText(SecretStore::State::Damaged).isEmpty());
    // Older clear values are read as they are; empty stays empty.
    QCOMPARE(store.decrypt(QStringLiteral("alt"), {}).state, SecretStore::State::Plain);
    QCOMPARE(store.decrypt(QStringLiteral("alt"), {}).text, QStringLiteral("alt"));
    QCOMPARE(store.decrypt({}, {}).state, SecretStore::State::Empty);
    QCOMPARE(store.encrypt({}, {}), QString());
    // A second store on the same file keeps the key.
    SecretStore again(store.keyFile());
    QCOMPARE(again.decrypt(stored, QStringLiteral("Proxy/10014")).text, QStringLiteral("Geheim-Ä€"));
  }

  // In a folder prepared for the installation's group (set-group-ID), its members read the key; others never.
  void groupFolder() {
    const QString dir = fv::test::freshTempDir(QStringLiteral("secret-group"));
    QVERIFY(::chmod(QFile::encodeName(dir).constData(), 02770) == 0);
    SecretStore store(dir + QStringLiteral("/secrets.key"));
    store.encrypt(QStringLiteral("pw"), QStringLiteral("x"));
    QCOMPARE(int(QFileInfo(store.keyFile()).permissions() & 0x0FFF),
             int(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ReadGroup));
  }

  void otherWorkstation() {
    const QString a = fv::test::freshTempDir(QStringLiteral("secret-a")),
                  b = fv::test::freshTempDir(QStringLiteral("secret-b"));
    SecretStore first(a + QStringLiteral("/secrets.key"));
    const QString stored = first.encrypt(QStringLiteral("pw"), QStringLiteral("x"));
    // Without a key file: the value does not open, and no key is made while
    // the database holds encrypted values.
    SecretStore keyless(b + QStringLiteral("/secrets.key"), [] { return true; });
    QCOMPARE(keyless.decrypt(stored, QStringLiteral("x")).state, SecretStore::State::NoKey);
    QVERIFY(keyless.problemText(SecretStore::State::NoKey).contains(keyless.keyFile()));
    QVERIFY_THROWS_EXCEPTION(fv::Exception, keyless.encrypt(QStringLiteral("neu"), QStringLiteral("x")));
    QVERIFY(!QFileInfo::exists(keyless.keyFile()));
    // A key of its own (no encrypted values yet) does not open the first one's values.
    SecretStore own(b + QStringLiteral("/secrets.key"), [] { return false; });
    own.encrypt(QStringLiteral("neu"), QStringLiteral("x"));
    QCOMPARE(own.decrypt(stored, QStringLiteral("x")).state, SecretStore::State::WrongKey);
    // A damaged key file is never replaced.
    QFile f(own.keyFile());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write("kurz");
    f.close();
    QVERIFY_THROWS_EXCEPTION(fv::Exception, own.encrypt(QStringLiteral("neu"), QStringLiteral("x")));
    QCOMPARE(QFileInfo(own.keyFile()).size(), 4);
  }

  // "Schlüssel exportieren…"/"…importieren…": the copy is private, takes the
  // other workstation's values open, and never replaces a key of its own.
  void exportImport() {
    const QString a = fv::test::freshTempDir(QStringLiteral("secret-exp-a")),
                  b = fv::test::freshTempDir(QStringLiteral("secret-exp-b")),
                  c = fv::test::freshTempDir(QStringLiteral("secret-exp-c"));
    SecretStore first(a + QStringLiteral("/secrets.key"));
    QVERIFY_THROWS_EXCEPTION(fv::Exception, first.exportKey(a + QStringLiteral("/vorher.key")));
    const QString stored = first.encrypt(QStringLiteral("pw"), QStringLiteral("x"));
    const QString copy = a + QStringLiteral("/export.key");
    first.exportKey(copy);
    QCOMPARE(QFileInfo(copy).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
    SecretStore second(b + QStringLiteral("/secrets.key"), [] { return true; });
    second.importKey(copy);
    QCOMPARE(second.decrypt(stored, QStringLiteral("x")).text, QStringLiteral("pw"));
    second.importKey(copy);  // the same key again: nothing to do
    // Not a key file; another key over one of its own.
    QFile junk(c + QStringLiteral("/junk.key"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("kein Schlüssel");
    junk.close();
    SecretStore third(c + QStringLiteral("/secrets.key"), [] { return false; });
    QVERIFY_THROWS_EXCEPTION(fv::Exception, third.importKey(junk.fileName()));
    QVERIFY(!third.hasKey());
    third.encrypt(QStringLiteral("eigen"), QStringLiteral("x"));
    QVERIFY_THROWS_EXCEPTION(fv::Exception, third.importKey(copy));
    QCOMPARE(third.decrypt(stored, QStringLiteral("x")).state, SecretStore::State::WrongKey);
  }

  void databaseHoldsSecrets_data() { fv::test::addEngines(); }
  void databaseHoldsSecrets() {
    FV_TEST_DATABASE(db);
    auto h = db.handler();
    QVERIFY(!SecretStore::databaseHoldsSecrets(h.get()));
    h->createTable(QStringLiteral("ConfigParams"), {TParamInfo(QStringLiteral("paramname"), ftString, 250),
                                                    TParamInfo(QStringLiteral("paramvalue"), ftString, 250)});
    h->ExecSQL(QStringLiteral("INSERT INTO [ConfigParams] ([paramname],[paramvalue]) VALUES ('a','fvsec1x')"));
    QVERIFY(!SecretStore::databaseHoldsSecrets(h.get()));
    h->ExecSQL(QStringLiteral("INSERT INTO [ConfigParams] ([paramname],[paramvalue]) VALUES ('b','FVSEC1:ab:cd')"));
    QVERIFY(SecretStore::databaseHoldsSecrets(h.get()));
  }
};

QTEST_GUILESS_MAIN(SecretStoreTest)
#include "tst_secretstore.moc"
