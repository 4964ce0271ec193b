// The options' rules on both engines: the lock "Optionen", page filling and
// switching, the checks and saves per page in one transaction, the proxy
// password in the secret store.
#include "core/Config.h"
#include "db/DataServices.h"
#include "db/SecretStore.h"
#include "db/UserRights.h"
#include "entity/ElementTypInfo.h"
#include "platform/Notifier.h"
#include "ui/main/tests/ElementTestCase.h"
#include "ui/main/tests/PresentationTestEnv.h"
#include "ui/options/OptionenModel.h"
#include <QFile>

using fv::OptionenModel;

namespace {

// One workstation: its own connection, settings, lock table and rights.
struct Station {
  // Each station gets its own temp folders, so its settings and its secrets key file are never
  // shared with another station on the same database. The lambda lets the secret store ask this
  // connection whether the database already holds secrets. Without a schema, the station reuses
  // the database's handler instead of opening the schema again.
  Station(const fv::test::TestDatabase &db, const QString &dir, bool withSchema = true)
      : handler(withSchema ? fv::test::openSchema(db) : db.handler()), session(handler.get()), backend(session),
        config(QStringList{}, fv::test::freshTempDir(dir), fv::ProductValues{}, false), locks(session),
        typSettings(backend.store), types(&typSettings),
        rights(std::make_unique<TUserRights>(handler.get(), QStringLiteral("anna"), QStringLiteral("Anna"), 1)),
        secrets(fv::test::freshTempDir(dir + QStringLiteral("-key")) + QStringLiteral("/secrets.key"),
                [h = handler.get()] { return fv::SecretStore::databaseHoldsSecrets(h); }) {
    config.SetBackend(&backend);
    handler->SetSessionActive(true);
    // User 1 gets the right rOptionen; rightNeeded removes it again to show that Initialize then
    // fails.
    rights->AddRecht(1, rOptionen);
    rights->Reload();
  }
  // The lambdas capture this, so the Station must outlive every model built from the returned
  // context and must not be copied or moved while one exists.
  fv::OptionenContext context(bool clientServer = false) {
    fv::OptionenContext c;
    c.config = &config;
    c.handler = [this] { return handler.get(); };
    c.lock = [this](const QString &id) { return locks.Lock(id); };
    c.unlock = [this](const QString &id) { locks.UnLock(id); };
    c.rights = rights.get();
    c.types = &types;
    c.secrets = &secrets;
    c.clientServer = clientServer;
    c.serverName = QStringLiteral("dbserver");
    return c;
  }
  // Counts the database rows for one setting. A result of 0 shows that nothing reached the table,
  // whatever the in-memory config says.
  int rowsOf(int setting) {
    return handler->CalcSQL_Int(0, QStringLiteral("SELECT count(*) FROM [ConfigParams] WHERE [paramname]=:p1"),
                                TVariantArray{QStringLiteral("Config_%1_AllUsers").arg(setting)});
  }
  std::unique_ptr<TQVDatabaseHandler> handler;
  fv::test::TestSession session;
  fv::test::ParamBackend backend;
  TConfig config;
  fv::LockTable locks;
  fv::ConfigParamTypSettings typSettings;
  TElementTypInfos types;
  std::unique_ptr<TUserRights> rights;
  fv::SecretStore secrets;
};

} // namespace

// Tests marked with a _data method that calls addEngines run once per database engine, each
// against a fresh FV_TEST_DATABASE.
class OptionenModelTest : public fv::test::ElementTestCase {
  Q_OBJECT
private slots:
  void lockAndCancel_data() { fv::test::addEngines(); }
  void lockAndCancel() {
    FV_TEST_DATABASE(db);
    Station a(db, QStringLiteral("opt-lock-a")), b(db, QStringLiteral("opt-lock-b"));
    // Seeds setting 10170 with 1, so a cancelled edit of updatePeriod can be seen not to change
    // it.
    a.config.setValueI(10170, 1);
    {
      // Station b takes the lock first, so station a's model must open read-only and show only
      // kLockedText.
      QVERIFY(b.locks.Lock(OptionenModel::kLockName));
      fv::RecordingNotifier n;
      OptionenModel m(a.context());
      QVERIFY(m.Initialize());
      m.open(6, true);
      QCOMPARE(n.texts(), QStringList{OptionenModel::kLockedText});
      QVERIFY(m.readOnly());
      m.updatePeriod = 3;
      // A read-only model refuses OK even after a field has been changed.
      QVERIFY(!m.ok());
      b.locks.UnLock(OptionenModel::kLockName);
    }
    {
      fv::RecordingNotifier n;
      // The model is held in a unique_ptr so that reset() can destroy it mid-block, the way
      // closing the window with Cancel does.
      auto m = std::make_unique<OptionenModel>(a.context());
      m->open(6, true);
      QVERIFY(n.texts().isEmpty());
      QVERIFY(!m->readOnly());
      QVERIFY(!b.locks.Lock(OptionenModel::kLockName));  // held while the window is open
      m->updatePeriod = 3;
      m.reset();  // "Abbrechen"
      // Destroying the model without ok() leaves the saved value at 1, and the destructor releases
      // the lock for b.
      QCOMPARE(a.config.getValueI(10170), 1);
      QVERIFY(b.locks.Lock(OptionenModel::kLockName));  // free after closing
    }
  }

  void pageList() {
    // pageOrder is the tree order, not the numeric order. onlyFilledPagesAndTree relies on its
    // first entry, 3, being where open(0, …) lands.
    QCOMPARE(OptionenModel::pageOrder(), (QList<int>{3, 5, 2, 4, 1, 6, 7, 8}));
    QCOMPARE(OptionenModel::pageCaption(5), QStringLiteral("Stammnummernvergabe"));
  }

  void numberRanges_data() {
    // The flat list holds triples, so row i reads on, from and to at indexes 3*i, 3*i+1 and 3*i+2.
    QTest::addColumn<QList<int>>("ranges");  // on, from, to for Alle, Kunden, Lieferanten, Mandanten, Kontakte
    QTest::addColumn<QString>("message");
    const QString p = QStringLiteral("Stammnummern für ");
    // Kunden is on with from 0, so the start check fails before any size check.
    QTest::newRow("start 0") << QList<int>{0, 0, 0, 1, 0, 39999, 0, 0, 0, 0, 0, 0, 0, 0, 0}
                             << p + QStringLiteral("Kunden: Der Nummernbereich darf nicht bei 0 oder negativen Werten beginnen.");
    QTest::newRow("from >= to") << QList<int>{1, 20000, 20000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}
                                << p + QStringLiteral("Alle: Der Nummernbereich ist ungültig.");
    // 30000 to 39000 holds 9001 numbers, one short of the 10000 minimum in the message.
    QTest::newRow("too small") << QList<int>{0, 0, 0, 1, 30000, 39000, 0, 0, 0, 0, 0, 0, 0, 0, 0}
                               << p + QStringLiteral("Kunden: Der Nummernbereich ist zu klein. Es sollen mindestens "
                                                     "10000 Nummern in dem Bereich liegen.");
    // 30000 to 39999 holds exactly 10000 numbers, so the size check passes.
    QTest::newRow("just large enough") << QList<int>{0, 0, 0, 1, 30000, 39999, 0, 0, 0, 0, 0, 0, 0, 0, 0} << QString();
    // Kunden ends at 59999 and Lieferanten starts at 59999. A single shared number already counts
    // as an overlap, and the later row is the one reported.
    QTest::newRow("overlap") << QList<int>{0, 0, 0, 1, 30000, 59999, 1, 59999, 79999, 0, 0, 0, 0, 0, 0}
                             << p + QStringLiteral("Lieferanten: Der Nummernbereich überschneidet sich mit dem "
                                                   "Nummernbereich der Kunden.");
    // These are the same ranges as in "overlap", but Lieferanten is off, so its range is not
    // compared at all.
    QTest::newRow("unchecked rows are not checked") << QList<int>{0, 0, 0, 1, 30000, 59999, 0, 59999, 79999, 0, 0, 0, 0, 0, 0}
                                                    << QString();
    QTest::newRow("Mandanten") << QList<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 1, -5, 20000, 0, 0, 0}
                               << p + QStringLiteral("Mandanten: Der Nummernbereich darf nicht bei 0 oder negativen Werten beginnen.");
    // Lieferanten 10000 to 29999 and Mandanten 20000 to 39999 share 20000 to 29999. The message
    // names Mandanten because it comes after Lieferanten.
    QTest::newRow("Mandanten overlap") << QList<int>{0, 0, 0, 0, 0, 0, 1, 10000, 29999, 1, 20000, 39999, 0, 0, 0}
                                       << p + QStringLiteral("Mandanten: Der Nummernbereich überschneidet sich mit dem "
                                                             "Nummernbereich der Lieferanten.");
    // Lieferanten (on, 0 to 0) would also fail, but only the Kunden failure, which comes first, is
    // returned.
    QTest::newRow("first failure only") << QList<int>{0, 0, 0, 1, 1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0}
                                        << p + QStringLiteral("Kunden: Der Nummernbereich ist zu klein. Es sollen "
                                                              "mindestens 10000 Nummern in dem Bereich liegen.");
  }
  void numberRanges() {
    QFETCH(QList<int>, ranges);
    QFETCH(QString, message);
    // An empty context is enough here, because numbersProblem and setNumberOn work only on the
    // numbers list.
    OptionenModel m(fv::OptionenContext{});
    const QStringList names{QStringLiteral("Alle"), QStringLiteral("Kunden"), QStringLiteral("Lieferanten"),
                            QStringLiteral("Mandanten"), QStringLiteral("Kontakte")};
    for (int i = 0; i < 5; ++i)
      m.numbers << OptionenModel::NumberRow{i, names[i], names[i], ranges[3 * i] != 0, ranges[3 * i + 1], ranges[3 * i + 2]};
    QCOMPARE(m.numbersProblem(), message);
    // "Alle" and the type rows exclude each other.
    m.setNumberOn(0, true);
    for (int i = 1; i < 5; ++i) QVERIFY(!m.numbers[i].on);
    m.setNumberOn(1, true);
    QVERIFY(!m.numbers[0].on);
    // Two type rows may be on together; only Alle excludes the others.
    m.setNumberOn(2, true);
    QVERIFY(m.numbers[1].on && m.numbers[2].on);
  }

  void numberDefaults_data() { fv::test::addEngines(); }
  void numberDefaults() {
    FV_TEST_DATABASE(db);
    Station a(db, QStringLiteral("opt-numbers"));
    // Before the page is opened, the Alle on flag is already set, so the test can show that
    // opening keeps the on flags as they are.
    a.config.setValueB(10040 + OptionenModel::kAlle, true);
    const int kunde = a.types.FindItemForEBClassName(QStringLiteral("TEBKunde"))->FID;
    {
      OptionenModel m(a.context());
      // Opening page 5 writes the default ranges at once. The block then ends without ok(), yet
      // the checks below still find them.
      m.open(5, false);
      QCOMPARE(m.numbers.size(), 5);
      QCOMPARE(m.numbers[3].caption, QStringLiteral("Mandanten"));
    }  // cancelled
    // The defaults checked here are 10000 to 99999 at offset 29 and 30000 to 59999 for the
    // TEBKunde type id.
    QCOMPARE(a.config.getValueI(10070 + 29), 10000);
    QCOMPARE(a.config.getValueI(10100 + 29), 99999);
    QCOMPARE(a.config.getValueI(10070 + kunde), 30000);
    QCOMPARE(a.config.getValueI(10100 + kunde), 59999);
    QVERIFY(a.config.getValueB(10160));
    QVERIFY(a.config.getValueB(10040 + 29));  // the on flags keep their values
    // Written once: later changes stay.
    a.config.setValueI(10070 + kunde, 40000);
    fv::RecordingNotifier n;
    OptionenModel m(a.context());
    m.open(5, false);
    QCOMPARE(m.numbers[1].from, 40000);
    // Checking Kunden unchecks Alle; the ranges are then saved.
    m.setNumberOn(1, true);
    m.numbers[1].to = 49999;
    // ok() saves the on flags of every row together with the edited upper bound of 49999.
    QVERIFY(m.ok());
    QVERIFY(!a.config.getValueB(10040 + 29));
    QVERIFY(a.config.getValueB(10040 + kunde));
    QCOMPARE(a.config.getValueI(10100 + kunde), 49999);
    // Without switching, another page is refused with its text.
    QVERIFY(!m.selectPage(2));
    QCOMPARE(n.texts().last(), OptionenModel::kNotSelectableText);
    QCOMPARE(m.currentPage(), 5);
  }

  void backup_data() { fv::test::addEngines(); }
  void backup() {
    FV_TEST_DATABASE(db);
    Station a(db, QStringLiteral("opt-backup"));
    // Only 501 is active and has a login. 502 has an empty login and 503 has VersionHistoryActive
    // 0, so neither shows up in the entries.
    a.handler->ExecSQL(QStringLiteral("INSERT INTO [Mitarbeiter] ([ID],[Name],[Login],[VersionHistoryActive]) VALUES "
                                      "(501,'Müller','mmueller',1),(502,'Berger','',1),(503,'Alt','alt',0)"));
    const QString root = fv::test::freshTempDir(QStringLiteral("opt-backup-folders"));
    QFile f(root + QStringLiteral("/datei"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The two files hold 600 and 400 bytes, which gives the "1000 Byte in 2 Dateien" text below.
    f.write(QByteArray(600, 'x'));
    f.close();
    QFile g(root + QStringLiteral("/zweite"));
    QVERIFY(g.open(QIODevice::WriteOnly));
    g.write(QByteArray(400, 'x'));
    g.close();
    fv::RecordingNotifier n;
    OptionenModel m(a.context());
    m.open(2, true);
    // The count starts at 30 and is written to 10021 at once, while opening and without ok().
    QCOMPARE(m.backup.count, 30);
    QCOMPARE(a.config.getValueI(10021), 30);  // stored at once
    QCOMPARE(m.backup.entries, (QStringList{QStringLiteral("Alle Mitarbeiter"), QStringLiteral("mmueller")}));
    QCOMPARE(OptionenModel::folderInfo(root), QStringLiteral("Der Ordner enthält 1000 Byte in 2 Dateien."));

    m.backup.count = 1;
    // The model is on page 6 when ok() runs, but the failed check sends it back to page 2.
    m.showPage(6);
    QVERIFY(!m.ok());
    QCOMPARE(m.currentPage(), 2);  // the page that refused
    QVERIFY(n.texts().last().startsWith(QStringLiteral("Die Anzahl der Datensicherungen muss mindestens 2 sein")));
    m.backup.count = 5;
    // A folder below a regular file can never be created. So after the "does not exist" question
    // is answered with yes, the creation failure is the last text.
    m.backup.folder = root + QStringLiteral("/datei/unter");  // below a regular file: never creatable
    n.answer(fv::mbYes);
    QVERIFY(!m.ok());
    QCOMPARE(n.texts().last(), QStringLiteral("Der Ordner konnte nicht angelegt werden."));
    QVERIFY(n.texts()[n.texts().size() - 2].startsWith(QStringLiteral("Der Ordner für die Datensicherung existiert nicht.")));
    // The failed OK wrote nothing to the database, not even the folder setting.
    QCOMPARE(a.rowsOf(10020), 0);

    // Surrounding spaces are trimmed and a trailing slash is appended before the folder is stored.
    m.backup.folder = QStringLiteral("  ") + root + QStringLiteral("  ");
    m.backup.checked = {true, true};
    m.backup.period = 2;
    QVERIFY(m.ok());
    QCOMPARE(a.config.getValueS(10020), root + u'/');
    QCOMPARE(a.config.getValueI(10021), 5);
    QCOMPARE(a.config.getValueI(10022), 2);
    // The checked entries are joined with ";" and the string is framed by ";" at both ends.
    QCOMPARE(a.config.getValueS(10025), QStringLiteral(";Alle Mitarbeiter;mmueller;"));
    m.backup.folder.clear();
    QVERIFY(m.ok());
    // An empty folder passes the checks and is saved as an empty string.
    QCOMPARE(a.config.getValueS(10020), QString());
  }

  void folderInfoSizes_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("bytes") << qint64(1023) << QStringLiteral("1023 Byte");
    // 1536 / 1024 = 1.5, shown with a comma as the decimal separator.
    QTest::newRow("1,5 KB") << qint64(1536) << QStringLiteral("1,5 KB");
    // Trailing zeros are dropped, so an exact 1024 gives "1 KB" and not "1,00 KB".
    QTest::newRow("1 KB") << qint64(1024) << QStringLiteral("1 KB");
    // 1100 / 1024 is about 1.074, which is rounded to two decimals.
    QTest::newRow("two decimals") << qint64(1100) << QStringLiteral("1,07 KB");
    // 3 * 1048576 + 262144 bytes = 3.25 * 1048576, so the text switches to MB.
    QTest::newRow("MB") << qint64(3 * 1048576 + 262144) << QStringLiteral("3,25 MB");
  }
  void folderInfoSizes() {
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(OptionenModel::sizeText(bytes), text);
  }

  void folderInfoCountsSubfolders() {
    const QString root = fv::test::freshTempDir(QStringLiteral("opt-subfolders"));
    QDir(root).mkpath(QStringLiteral("unter/tiefer"));
    QFile f(root + QStringLiteral("/unter/tiefer/gross"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(5000, 'x'));
    f.close();
    // The 5000-byte file lies two levels down. The expected text counts one entry at the top level
    // and adds no bytes from below it.
    QCOMPARE(OptionenModel::folderInfo(root), QStringLiteral("Der Ordner enthält 0 Byte in 1 Dateien."));
    // A missing folder gives an empty info text and no folder to open.
    QCOMPARE(OptionenModel::folderInfo(root + QStringLiteral("/fehlt")), QString());
    QCOMPARE(OptionenModel::folderToOpen(root + QStringLiteral("/fehlt")), QString());
    QCOMPARE(OptionenModel::folderToOpen(root), root + u'/');
  }

  void proxy_data() { fv::test::addEngines(); }
  void proxy() {
    FV_TEST_DATABASE(db);
    Station a(db, QStringLiteral("opt-proxy"));
    const QString secret = QStringLiteral("Pr0xy-Geheim");
    // An older clear value is read and encrypted at the next save.
    a.config.setValueS(10014, secret);
    {
      OptionenModel m(a.context());
      m.open(1, true);
      QCOMPARE(m.internet.password, secret);
      m.internet.proxy = true;
      m.internet.host = QStringLiteral("proxy.example.com");
      m.internet.port = 3128;
      m.internet.user = QStringLiteral("anna");
      QVERIFY(m.ok());
    }
    const QString stored = a.config.getValueS(10014);
    // The secret text must not appear in any value column, short or long, after the save.
    QVERIFY(fv::SecretStore::isEncrypted(stored));
    QCOMPARE(a.handler->CalcSQL_Int(0, QStringLiteral("SELECT count(*) FROM [ConfigParams] WHERE [paramvalue] LIKE "
                                                      ":p1 OR [paramvaluelong] LIKE :p1"),
                                    TVariantArray{QStringLiteral("%Geheim%")}),
             0);
    {
      OptionenModel m(a.context());
      m.open(1, true);
      // Reopening decrypts the stored value with station a's key file.
      QCOMPARE(m.internet.password, secret);
      QCOMPARE(m.internet.host, QStringLiteral("proxy.example.com"));
      QCOMPARE(m.internet.port, 3128);
    }
    // Another workstation without the key: the field stays empty and the value is kept.
    Station b(db, QStringLiteral("opt-proxy-b"), false);
    {
      OptionenModel m(b.context());
      m.open(1, true);
      QVERIFY(m.internet.passwordUnreadable);
      QVERIFY(m.internet.password.isEmpty());
      QVERIFY(m.internet.passwordProblem.contains(b.secrets.keyFile()));
      m.internet.port = 8080;
      // An OK that leaves the password untouched still saves the port and keeps the encrypted
      // value unchanged. It does not create a key for b.
      QVERIFY(m.ok());
      QVERIFY(!b.secrets.hasKey());
    }
    QCOMPARE(a.config.getValueS(10014), stored);
    QCOMPARE(a.config.getValueI(10012), 8080);
    {
      // A new password typed there cannot be stored under a key of its own:
      // the whole OK is refused and nothing is written.
      fv::RecordingNotifier n;
      OptionenModel m(b.context());
      m.open(1, true);
      // Changes on page 6 are included, so the checks below also show that the update period was
      // not written.
      m.showPage(6);
      m.updatePeriod = 2;
      m.internet.password = QStringLiteral("neu");
      // Storing a new password would need a key on station b, so the whole OK fails in one
      // transaction and no setting on any page is saved.
      QVERIFY(!m.ok());
      QVERIFY(n.texts().last().contains(b.secrets.keyFile()));
      QCOMPARE(a.rowsOf(10170), 0);
      QCOMPARE(a.config.getValueS(10014), stored);
    }
    // Off: the fields are emptied.
    {
      OptionenModel m(a.context());
      m.open(1, true);
      // When the proxy is off, ok() empties host, user and password and saves the port as 0.
      m.internet.proxy = false;
      QVERIFY(m.ok());
    }
    QVERIFY(!a.config.getValueB(10010));
    QCOMPARE(a.config.getValueS(10011), QString());
    QCOMPARE(a.config.getValueS(10013), QString());
    QCOMPARE(a.config.getValueS(10014), QString());
    QCOMPARE(a.config.getValueI(10012), 0);
  }

  void onlyFilledPagesAndTree_data() { fv::test::addEngines(); }
  void onlyFilledPagesAndTree() {
    FV_TEST_DATABASE(db);
    Station a(db, QStringLiteral("opt-filled"));
    OptionenModel m(a.context());
    // Page 0 is not in pageOrder. The model opens on page 3, the first entry, and still allows
    // switching.
    m.open(0, false);  // the tree page, switching allowed
    QCOMPARE(m.currentPage(), 3);
    QVERIFY(m.allowSelect());
    QCOMPARE(m.tree.size(), a.types.Count());
    const bool before = m.tree[1].show;
    m.tree[1].show = !before;
    QVERIFY(m.selectPage(6));
    m.updatePeriod = 2;
    // Only the pages that were shown count as filled: 3 from the start and 6 after selectPage.
    QCOMPARE(m.filledPages(), (QList<int>{3, 6}));
    QVERIFY(m.ok());
    QCOMPARE(a.config.getValueI(10170), 2);
    // Settings of pages that were never filled get no rows, not even defaults.
    for (int setting : {10010, 10020, 10021, 10160, 10176}) QCOMPARE(a.rowsOf(setting), 0);
    // A fresh type-settings object on the same store proves that the tree flag was saved, not only
    // kept in memory.
    fv::ConfigParamTypSettings fresh(a.backend.store);
    TElementTypInfos again(&fresh);
    QCOMPARE(again.getItem(1)->GetShowInTree(), !before);
  }

  void emailRule_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("emailFirst");
    for (const char *engine : fv::test::kEngines) {
      // Both orders are run, so the email rule must hold whichever of pages 7 and 8 was filled
      // first.
      fv::test::engineRow(engine, "page 7 first") << true;
      fv::test::engineRow(engine, "page 8 first") << false;
    }
  }
  void emailRule() {
    FV_TEST_DATABASE(db);
    QFETCH(bool, emailFirst);
    Station a(db, QStringLiteral("opt-email"));
    a.config.setValueI(10176, 1);
    OptionenModel m(a.context());
    m.open(emailFirst ? 7 : 8, true);
    m.selectPage(emailFirst ? 8 : 7);
    QVERIFY(m.accountControlsEnabled());
    QVERIFY(m.accounts().isEmpty());
    m.email.program = 2;
    // With program 2, the account controls are disabled.
    QVERIFY(!m.accountControlsEnabled());
    m.email.noExternalPictures = true;
    m.email.htmlAsText = true;
    m.infoEmails = 1;
    m.infoAtStart = true;
    QVERIFY(m.ok());
    QCOMPARE(a.config.getValueI(10176), 2);
    QCOMPARE(a.config.getValueI(182), 2);
    QVERIFY(a.config.getValueB(183));
    QVERIFY(a.config.getValueB(174));
    QVERIFY(!a.config.getValueB(175));
  }

  void serverTexts_data() { fv::test::addEngines(); }
  void serverTexts() {
    FV_TEST_DATABASE(db);
    Station a(db, QStringLiteral("opt-server"));
    int changes = 0, quits = 0;
    // Only the Postgres engine runs as client/server; the other engine takes the single-user
    // branch below.
    fv::OptionenContext c = a.context(db.isPostgres());
    // The callback returns false on the first call and true on the second, which simulates a
    // cancelled change followed by a successful one.
    c.changeServer = [&] { return ++changes == 2; };
    c.quit = [&] { ++quits; };
    fv::RecordingNotifier n;
    OptionenModel m(c);
    m.open(4, true);
    const OptionenModel::Server &s = m.server;
    QCOMPARE(s.databaseName, db.config().DatabaseName);
    // The size is shown in MB with a decimal comma, and the hint repeats it with the current
    // buffer appended.
    QVERIFY2(s.databaseSize.endsWith(QStringLiteral(" MB")) && s.databaseSize.contains(u','), qPrintable(s.databaseSize));
    QVERIFY(s.databaseHint.startsWith(s.databaseSize + QStringLiteral(" [aktueller Puffer ")));
    QVERIFY(s.databaseHint.endsWith(QStringLiteral(" MB]")));
    if (!db.isPostgres()) {
      QCOMPARE(s.serverLabel, QStringLiteral("Datenbank:"));
      QCOMPARE(s.serverText, QStringLiteral("Einzelplatz (lokal)"));
      QVERIFY(!s.changeVisible && !s.detailsVisible);
      return;
    }
    QCOMPARE(s.serverLabel, QStringLiteral("Server:"));
    QCOMPARE(s.serverText, QStringLiteral("dbserver"));
    QVERIFY(s.changeVisible && s.detailsVisible);
    QVERIFY(!s.language.isEmpty() && s.language != QStringLiteral("-"));
    QVERIFY2(s.version.startsWith(QStringLiteral("PostgreSQL")), qPrintable(s.version));
    // A cancelled change shows no message and does not quit.
    m.changeServer();  // cancelled: no message, no end
    QCOMPARE(quits, 0);
    QVERIFY(n.texts().isEmpty());
    m.changeServer();
    // A successful change shows kRestartText once and then calls quit exactly once.
    QCOMPARE(n.texts(), QStringList{OptionenModel::kRestartText});
    QCOMPARE(quits, 1);
  }

  void rightNeeded_data() { fv::test::addEngines(); }
  void rightNeeded() {
    FV_TEST_DATABASE(db);
    Station a(db, QStringLiteral("opt-right"));
    // Without the right, Initialize fails and shows exactly one message.
    a.rights->ClearRechte(1);
    a.rights->Reload();
    fv::RecordingNotifier n;
    OptionenModel m(a.context());
    QVERIFY(!m.Initialize());
    QCOMPARE(n.texts().size(), 1);
  }
};

QTEST_MAIN(OptionenModelTest)
#include "tst_optionenmodel.moc"
