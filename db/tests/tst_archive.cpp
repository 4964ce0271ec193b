/*
 * Tests backup, restore, reorganisation and the backup-information checks, mostly on both engines.
 * Each case wraps a TestDatabase in a Rig, which supplies an ArchiveEnvironment. Its settings
 * callbacks work on an in-memory hash, and its disconnect drops the handler, so reopen() must run
 * before the database is read after a restore. fill() creates rows with awkward text, NULL, empty
 * and binary values, and dump() flattens them to one string, so each outcome is checked by
 * comparing dumps. Two child-process entry points, registered by name during static
 * initialisation, act as another workstation that holds a lock or keeps writing.
 */
#include "core/DateSerial.h"
#include "core/LogFile.h"
#include "db/ArchiveService.h"
#include "db/DataServices.h"
#include "db/Reorganisation.h"
#include "db/TableScripts.h"
#include "db/tests/DbTestUtil.h"
#include "db/dialogs/ArchiveDialogs.h"
#include "platform/Notifier.h"
#include "platform/ZipArchive.h"
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

using fv::test::TestDatabase;

namespace {

// Minimal DbSession for the lock table: a fixed user, a computer name that children change to look
// like another workstation, and the handler fetched through a callback so the Rig can reset and
// recreate it underneath.
class Session : public fv::DbSession {
public:
  explicit Session(std::function<TQVDatabaseHandler *()> h) : handler(std::move(h)) {}
  TQVDatabaseHandler *mainHandler() override { return handler(); }
  bool clientServer() const override { return false; }
  int currentUserId() const override { return 1; }
  QString currentComputer() const override { return computer; }
  bool isSingleRunningClient(bool) override { return true; }
  const TPaths *paths() const override { return nullptr; }
  std::function<TQVDatabaseHandler *()> handler;
  QString computer = QStringLiteral("PC1");
};

// Child process: takes the named lock "Archiv", prints "holding" and waits to be killed.
int holdLock(const QStringList &args) {
  // The child is a separate process, so the factory classes must be registered there too before
  // handlerFromArgs can build a handler.
  TQVDatabaseFactory::registerStandardClasses();
  auto h = TestDatabase::handlerFromArgs(args);
  Session s([&h] { return h.get(); });
  // A computer name different from the Rig's "PC1" makes the lock belong to another workstation.
  s.computer = QStringLiteral("PC9");
  fv::LockTable locks(s);
  // Exit code 2 marks a lock that was already taken; the parent itself only waits for the
  // "holding" line.
  if (!locks.Lock(QStringLiteral("Archiv"))) return 2;
  QTextStream(stdout) << "holding" << Qt::endl;
  // Sleeping keeps the connection, and with it the lock, alive until the test kills the process.
  QThread::sleep(120);
  return 0;
}
// The comma expression runs registerChild during static initialisation of this file and keeps a
// bool so the call has somewhere to live.
const bool childRegistered = (fv::test::registerChild(QStringLiteral("holdlock"), holdLock), true);

// Child process: stores pairs of rows in two tables, each pair in one
// transaction, until killed.
int writePairs(const QStringList &args) {
  TQVDatabaseFactory::registerStandardClasses();
  auto h = TestDatabase::handlerFromArgs(args);
  // Both inserts share one ID inside one RunInTransaction, so any consistent snapshot holds as
  // many [Leer] rows as "paar" rows in [Kunde].
  for (int i = 0;; ++i) {
    h->RunInTransaction([&] {
      h->ExecSQL(QStringLiteral("INSERT INTO [Kunde] ([ID],[Name],[VersionHistoryActive]) values (:p1,:p2,1)"),
                 TVariantArray{1000000 + i, QStringLiteral("paar")});
      h->ExecSQL(QStringLiteral("INSERT INTO [Leer] ([ID],[Text]) values (:p1,:p2)"),
                 TVariantArray{1000000 + i, QStringLiteral("paar")});
    });
    // Printed once, after the pair with i == 20 is committed, so the parent knows at least 21
    // pairs exist before it starts the backup.
    if (i == 20) QTextStream(stdout) << "writing" << Qt::endl;
    // SQLite has one writer at a time: a busy workstation there, not a tight loop.
    if (h->dialect().engine() == fv::SqlEngine::SQLite) QThread::msleep(2);
  }
}
const bool writerRegistered = (fv::test::registerChild(QStringLiteral("writepairs"), writePairs), true);

// The explicit length keeps the embedded zero bytes, which construction from a plain C string
// would cut off at the first one.
const QByteArray kBlob("\x00\x01\xff;:\r\n\x00end", 12);

// An element table with the columns the archive cares about.
void createKunde(TQVDatabaseHandler *h) {
  // The columns cover integer, string, memo, blob, float and date-time, so a backup has to carry
  // every field type the archive handles.
  h->createTable(QStringLiteral("Kunde"),
                 {{"ID", ftInteger}, {"Locked", ftInteger}, {"VersionHistoryActive", ftInteger},
                  {"Name", ftString, 255}, {"Bemerkungen", ftMemo}, {"Bild", ftBlob}, {"Betrag", ftFloat},
                  {"Datum", ftDateTime}});
}

int addKunde(TQVDatabaseHandler *h, const QVariant &name, const QVariant &memo, const QVariant &blob, int locked = 0,
             int active = 1) {
  // IDs come from the handler's generator rather than fixed numbers, so roundTrip can check that
  // the generator's position is restored with the data.
  const int id = h->getUniqueID();
  // Betrag is 1234.5678 plus the ID, so each row gets a distinct float with fractional digits that
  // must come back exactly.
  h->ExecSQL(QStringLiteral("INSERT INTO [Kunde] ([ID],[Locked],[VersionHistoryActive],[Name],[Bemerkungen],[Bild],"
                            "[Betrag],[Datum]) values (:p1,:p2,:p3,:p4,:p5,:p6,:p7,:p8)"),
             TParamInfoArray{{"", ftInteger, -1, id}, {"", ftInteger, -1, locked}, {"", ftInteger, -1, active},
                             {"", ftString, 255, name}, {"", ftMemo, -1, memo}, {"", ftBlob, -1, blob},
                             {"", ftFloat, -1, 1234.5678 + id}, {"", ftDateTime, -1, 45456.25}});
  return id;
}

void fill(TQVDatabaseHandler *h) {
  createKunde(h);
  // The first row holds separators, mixed line breaks, the binary blob and Locked 77. The other
  // two set empty string and NULL the opposite way round, so a dump shows whether empty and NULL
  // are kept apart.
  addKunde(h, QStringLiteral("Müller; AG: Nord\r\nzwei\nund\r"), QStringLiteral("Zeile\r\neins: ;"), kBlob, 77);
  addKunde(h, QString(QLatin1String("")), QVariant(), QVariant());
  addKunde(h, QVariant(), QString(QLatin1String("")), QByteArray(""));
  // [Leer] starts empty; its row count closes every dump, and writePairs fills it in step with
  // [Kunde].
  h->createTable(QStringLiteral("Leer"), {{"ID", ftInteger}, {"Text", ftString, 40}});
}

QString dump(TQVDatabaseHandler *h) {
  QStringList out;
  // Ordering by ID makes two dumps comparable line by line, whatever order the engine returns rows
  // in.
  TQVDataSet *ds = h->OpenSQL(QStringLiteral("SELECT [ID],[Name],[Bemerkungen],[Bild],[Betrag],[Datum] FROM [Kunde] ORDER BY [ID]"));
  fv::DataSetCloser closer(ds);
  for (; !ds->Eof(); ds->Next()) {
    QStringList row;
    for (int i = 0; i < 6; ++i) {
      const TQVField f = ds->Fields(i);
      // NULL prints as "<null>" and the blob (column 3) as hex, so NULL, empty strings and binary
      // differences all change the string.
      row << (f.IsNull() ? QStringLiteral("<null>") : i == 3 ? QString::fromLatin1(f.AsBytes().toHex()) : f.AsString());
    }
    out << row.join(u'|');
  }
  out << QString::number(h->CalcSQL_Int(-1, QStringLiteral("SELECT COUNT(*) FROM [Leer]")));
  return out.join(u'\n');
}

QByteArray readFile(const QString &path) {
  QFile f(path);
  // A missing or unreadable file yields an empty array rather than an error.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The entries of a backup, changed by `edit`, written as a new backup.
void rewriteBackup(const QString &from, const QString &to, const std::function<void(QMap<QString, QByteArray> &)> &edit,
                   bool innerZip) {
  // The outer zip must hold dbMain.db and _info_.ini. With innerZip, edit works on the entries of
  // the zip stored as dbMain.db; otherwise it works on the two outer entries themselves.
  fv::ZipReader outer;
  QVERIFY(outer.open(from));
  QByteArray db, info;
  QVERIFY(outer.read("dbMain.db", &db));
  QVERIFY(outer.read("_info_.ini", &info));
  QMap<QString, QByteArray> entries;
  // The inner zip is staged as a file beside the target because ZipReader and ZipWriter open
  // paths; it is removed before the outer zip is written.
  const QString tmp = QFileInfo(to).absolutePath() + "/inner.zip";
  if (innerZip) {
    QFile f(tmp);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(db);
    f.close();
    fv::ZipReader inner;
    QVERIFY(inner.open(tmp));
    // Every inner entry is read first, so edit sees the whole set and can add, replace or drop
    // names.
    for (const auto &e : inner.entries()) QVERIFY(inner.read(e.name, &entries[e.name]));
    edit(entries);
    fv::ZipWriter w;
    QVERIFY(w.open(tmp));
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) QVERIFY(w.addData(it.key(), it.value()));
    QVERIFY(w.close());
    db = readFile(tmp);
    QFile::remove(tmp);
    // Only the rebuilt inner zip and the unchanged info go into the outer zip; names added inside
    // never appear at the outer level.
    entries.clear();
    entries["dbMain.db"] = db;
    entries["_info_.ini"] = info;
  } else {
    entries["dbMain.db"] = db;
    entries["_info_.ini"] = info;
    edit(entries);
  }
  fv::ZipWriter w;
  QVERIFY(w.open(to));
  for (auto it = entries.cbegin(); it != entries.cend(); ++it) QVERIFY(w.addData(it.key(), it.value()));
  QVERIFY(w.close());
}

// One database with the archive's environment around it.
struct Rig {
  // Members are initialised in declaration order: h before session, whose callback reads h, and
  // session before locks, which is built on it.
  explicit Rig(TestDatabase &db) : db(db), h(db.handler()), session([this] { return h.get(); }), locks(session) {
    root = fv::test::freshTempDir("archive");
    // For SQLite, the file path is joined from the config, where HostName is the folder and
    // DatabaseName the file.
    env.clientServer = db.isPostgres();
    env.sqliteFile = db.config().HostName + u'/' + db.config().DatabaseName;
    env.tempFolder = root + "/Temp/";
    env.defaultBackupFolder = root + "/Sicherung/";
    env.programTitle = "Felvaro";
    env.programFile = "/opt/felvaro/felvaro";
    env.version = "1.0.9.5";
    env.databaseName = "QVFV2013";
    env.serverName = "server";
    env.userName = "Anna Admin";
    env.userLogin = "anna";
    env.computer = "PC1";
    env.locks = &locks;
    // disconnect drops the Rig's handler; the session callback then yields null until reopen()
    // makes a new one.
    env.disconnect = [this] { h.reset(); };
    // Settings are keyed by number in the hash. settingI returns def for a number never set, and
    // setSettingD stores 17 significant digits so a double reads back unchanged.
    env.settingS = [this](int n) { return settings.value(n); };
    env.settingI = [this](int n, int def) { return settings.contains(n) ? settings.value(n).toInt() : def; };
    env.settingD = [this](int n) { return settings.value(n).toDouble(); };
    env.setSettingD = [this](int n, double v) { settings[n] = QString::number(v, 'g', 17); };
  }
  fv::ArchiveService service() {
    // Each service gets a copy of env carrying the current handler pointer, so after reopen() a
    // new service must be made rather than an old one kept.
    fv::ArchiveEnvironment e = env;
    e.handler = h.get();
    return fv::ArchiveService(e);
  }
  // A backup through the user's path; returns its file.
  QString backup(const QString &name = "b.bms") {
    const QString file = root + "/Sicherung/" + name;
    // The notifier exists before the backup runs so it records the message shown. Success needs a
    // true result and exactly the completion text; otherwise the texts are logged and an empty
    // path comes back.
    fv::RecordingNotifier notes;
    auto s = service();
    // The callback answers the save dialog with the chosen file every time.
    const bool ok = s.doArchiv(true, [&](const QString &) { return file; });
    if (ok && notes.texts() == QStringList{"Die Datensicherung ist abgeschlossen."}) return file;
    qWarning("%s", qPrintable(notes.texts().join('|')));
    return {};
  }
  void reopen() {
    // A new handler is made only when disconnect reset the old one, so an open handler is kept.
    if (!h) h = db.handler();
  }
  // Files outside the private working folders of the run.
  QStringList filesBelowRoot() const {
    QStringList out;
    // Paths are relative to root, include hidden and system files and are sorted, so two listings
    // match only if no file below root was added or removed.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) out << it.next().mid(root.size());
    out.sort();
    return out;
  }

  TestDatabase &db;
  std::unique_ptr<TQVDatabaseHandler> h;
  Session session;
  fv::LockTable locks;
  QString root;
  QHash<int, QString> settings;
  fv::ArchiveEnvironment env;
};

} // namespace

class TestArchive : public QObject {
  Q_OBJECT
private slots:
  // Runs once before any TestDatabase builds a handler through the factory classes.
  void initTestCase() { TQVDatabaseFactory::registerStandardClasses(); }

  void roundTrip_data() { fv::test::addEngines(); }
  void roundTrip();
  void cancelLeavesNothing_data() { fv::test::addEngines(); }
  void cancelLeavesNothing();
  void failedRestoreKeepsDatabase_data();
  void failedRestoreKeepsDatabase();
  void zipSlipRefused_data();
  void zipSlipRefused();
  void scriptsAcrossEngines();
  void textColumnsStayInline();
  void backupWhileAnotherWrites_data() { fv::test::addEngines(); }
  void backupWhileAnotherWrites();
  void lockHeldElsewhere_data() { fv::test::addEngines(); }
  void lockHeldElsewhere();
  void pruning();
  void unwritableFolder_data();
  void unwritableFolder();
  void otherConnectionsOnServer();
  void reorganisation_data() { fv::test::addEngines(); }
  void reorganisation();
  void dueDays_data();
  void dueDays();
  void infoWindowChecks();
  void informationWindow();
};

void TestArchive::roundTrip() {
  FV_TEST_DATABASE(db);
  Rig r(db);
  fill(r.h.get());
  // The lock is taken before the backup so the restored lock table can be shown to hold no rows
  // from the backup's session.
  QVERIFY(r.locks.Lock("Optionen"));
  const QString before = dump(r.h.get());
  // floor drops the time of day, because the test expects setting 10024 to hold only the date and
  // 10023 a fraction between 0 and 1.
  const double today = std::floor(fv::nowSerial());
  const QString file = r.backup();
  QVERIFY(!file.isEmpty());
  QCOMPARE(r.settings.value(10024).toDouble(), today);
  QVERIFY(r.settings.value(10023).toDouble() > 0 && r.settings.value(10023).toDouble() < 1);
  // The backup file must be readable by neither group nor others.
  QCOMPARE(QFile::permissions(file) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
  // No .tmp file may be left beside the finished backup.
  QVERIFY(!QFileInfo::exists(file + ".tmp"));

  // Changes after the backup.
  r.h->ExecSQL("UPDATE [Kunde] SET [Name]='geändert'");
  const int added = addKunde(r.h.get(), "neu", "neu", QByteArray("x"));
  QVERIFY(dump(r.h.get()) != before);

  auto s = r.service();
  auto unpacked = s.unpack(file);
  // The archive type depends on the engine: scripts are expected for PostgreSQL and atMDB for
  // SQLite.
  QCOMPARE(unpacked->info.ArchivType, db.isPostgres() ? int(fv::atScripts) : int(fv::atMDB));
  QCOMPARE(unpacked->info.DBName, QString("QVFV2013"));
  const QString work = unpacked->folder.path();
  QCOMPARE(QFileInfo(work).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions());
  // restore leaves the unpacked folder in place; only resetting unpacked removes it, which the
  // next check confirms.
  s.restore(*unpacked);
  unpacked.reset();
  QVERIFY(!QFileInfo::exists(work));
  r.reopen();
  QCOMPARE(dump(r.h.get()), before);
  // No session state of the backup's time; new IDs collide with none.
  QCOMPARE(r.h->CalcSQL_Int(-1, "SELECT COUNT(*) FROM [LockTable]"), 0);
  QCOMPARE(r.h->CalcSQL_Int(-1, "SELECT COUNT(*) FROM [Kunde] WHERE [Locked] IS NOT NULL"), 0);
  // The next ID must be above every restored ID but no higher than the ID handed out after the
  // backup, so the generator went back to its state at backup time.
  const int next = r.h->getUniqueID();
  QVERIFY(next > r.h->CalcSQL_Int(0, "SELECT MAX([ID]) FROM [Kunde]"));
  QVERIFY(next <= added);
  if (!db.isPostgres()) {
    // The old database stays beside it under a dated name.
    const QStringList old = QDir(db.config().HostName).entryList({"db vor Wiederherstellung *.sqlite"});
    QCOMPARE(old.size(), 1);
  }
}

// A cancelled backup leaves no file and no changed setting; a cancelled
// restore leaves the database as it was.
void TestArchive::cancelLeavesNothing() {
  FV_TEST_DATABASE(db);
  Rig r(db);
  fill(r.h.get());
  fv::RecordingNotifier notes;
  // cancelAt(at) returns a progress callback that answers true below at percent and false from
  // there on, which the test expects the service to treat as a cancel.
  const auto cancelAt = [](int at) { return [at](int percent, const QString &) { return percent < at; }; };
  // The empty file callback is fine here because the cancel at 50 percent is expected before any
  // file is written.
  QVERIFY(!r.service().doArchiv(true, {}, cancelAt(50)));
  QCOMPARE(notes.texts(), QStringList());
  QCOMPARE(QDir(r.env.defaultBackupFolder).entryList(QDir::Files | QDir::Hidden), QStringList());
  QVERIFY(!r.settings.contains(10024) && !r.settings.contains(10023));
  QCOMPARE(QDir(r.env.tempFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
  // After the cancel, the Archiv lock row must read SessionID -1, i.e. released.
  QCOMPARE(r.h->CalcSQL_Int(0, "SELECT SessionID FROM LockTable WHERE ID='Archiv'"), -1);

  const QString file = r.backup();
  QVERIFY(!file.isEmpty());
  addKunde(r.h.get(), "neu", "neu", QByteArray("x"));
  const QString current = dump(r.h.get());
  // One cancel early and one late in the restore. Each round unpacks anew and must leave the dump
  // that includes the row added after the backup.
  for (int at : {5, 45}) {
    auto s = r.service();
    auto unpacked = s.unpack(file);
    bool cancelled = false;
    try {
      s.restore(*unpacked, cancelAt(at));
    } catch (const fv::ArchiveCancelled &) {
      cancelled = true;
    }
    QVERIFY(cancelled);
    r.reopen();
    QCOMPARE(dump(r.h.get()), current);
  }
  // Neither a leftover .restore file nor a renamed pre-restore copy may remain in the SQLite
  // folder.
  QCOMPARE(QDir(db.config().HostName).entryList({"*.restore", "*vor Wiederherstellung*"}), QStringList());
}

void TestArchive::failedRestoreKeepsDatabase_data() {
  QTest::addColumn<QString>("engine");
  QTest::addColumn<QString>("damage");
  // crc and nodb damage the file for both engines; row and value alter the script text, which only
  // PostgreSQL backups contain.
  for (const char *e : {"sqlite", "postgres"}) {
    QTest::addRow("%s-crc", e) << e << "crc";
    QTest::addRow("%s-nodb", e) << e << "nodb";
  }
  QTest::addRow("postgres-row") << "postgres" << "row";
  QTest::addRow("postgres-value") << "postgres" << "value";
}

void TestArchive::failedRestoreKeepsDatabase() {
  QFETCH(QString, damage);
  FV_TEST_DATABASE(db);
  Rig r(db);
  fill(r.h.get());
  const QString good = r.backup();
  QVERIFY(!good.isEmpty());
  r.h->ExecSQL("UPDATE [Kunde] SET [Name]='nach der Sicherung'");
  addKunde(r.h.get(), "neu", "neu", QByteArray("x"));
  const QString current = dump(r.h.get());
  const QString bad = r.root + "/Sicherung/bad.bms";
  if (damage == "crc") {
    QByteArray bytes = readFile(good);
    // XORs every 97th byte from offset 200 up to 400 bytes before the end, so the file size and
    // its start and end stay as they were while the data inside is corrupted.
    for (int i = 200; i < bytes.size() - 400; i += 97) bytes[i] = char(bytes[i] ^ 0x5a);
    QFile f(bad);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  } else if (damage == "nodb") {
    // dbMain.db becomes 6400 bytes of plain text (16 bytes repeated 400 times) instead of a
    // database.
    rewriteBackup(good, bad, [](QMap<QString, QByteArray> &e) { e["dbMain.db"] = QByteArray("Keine Datenbank\n").repeated(400); }, false);
  } else {
    // The last table's rows come last: everything before was already loaded.
    rewriteBackup(good, bad, [&](QMap<QString, QByteArray> &e) {
      const QString last = e.lastKey().endsWith(".txt") ? e.lastKey() : QString();
      // The table file is matched case-insensitively; kunde.txt is used if no entry matches.
      QString table = "kunde.txt";
      for (auto it = e.begin(); it != e.end(); ++it)
        if (it.key().compare("kunde.txt", Qt::CaseInsensitive) == 0) table = it.key();
      // row appends a DATA line with too few fields; value prefixes every DATA line's first field
      // with text that an integer ID cannot take.
      e[table] += damage == "row" ? QByteArray("DATA:1;2;\r\n") : QByteArray();
      if (damage == "value") e[table].replace("DATA:", "DATA:zwei");
      Q_UNUSED(last);
    }, true);
  }
  fv::RecordingNotifier notes;
  auto s = r.service();
  // Both unpack and restore are inside the try since either may refuse the file; the message must
  // start with the service's bad-archive text.
  bool refused = false;
  try {
    auto unpacked = s.unpack(bad);
    s.restore(*unpacked);
  } catch (const fv::Exception &e) {
    refused = true;
    QVERIFY2(fv::errorMessage(e).startsWith(fv::ArchiveService::badArchiveText()), qPrintable(fv::errorMessage(e)));
  }
  QVERIFY(refused);
  r.reopen();
  QCOMPARE(dump(r.h.get()), current);
  // Neither the temp folder nor, for SQLite, a renamed pre-restore copy may keep anything.
  QCOMPARE(QDir(r.env.tempFolder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
  if (!db.isPostgres()) QCOMPARE(QDir(db.config().HostName).entryList({"*vor Wiederherstellung*"}), QStringList());
}

void TestArchive::zipSlipRefused_data() {
  QTest::addColumn<QString>("engine");
  QTest::addColumn<QString>("entry");
  QTest::addColumn<bool>("inner");
  for (const char *e : {"sqlite", "postgres"}) {
    // Each engine gets a parent-relative name, an absolute path and a harmless extra name in the
    // outer zip; all three must be refused.
    QTest::addRow("%s-parent", e) << e << "../x" << false;
    QTest::addRow("%s-absolute", e) << e << "ABS" << false;
    QTest::addRow("%s-extra", e) << e << "extra.txt" << false;
  }
  // The inner cases edit the script zip, which only PostgreSQL backups hold.
  QTest::addRow("inner-parent") << "postgres" << "../x.txt" << true;
  QTest::addRow("inner-folder") << "postgres" << "sub/kunde.txt" << true;
  QTest::addRow("inner-name") << "postgres" << "evil-name.dat" << true;
}

// Names that would leave the working folder, and extra entries, refuse the
// backup; nothing is written outside the private folder.
void TestArchive::zipSlipRefused() {
  QFETCH(QString, entry);
  QFETCH(bool, inner);
  FV_TEST_DATABASE(db);
  Rig r(db);
  fill(r.h.get());
  const QString good = r.backup();
  QVERIFY(!good.isEmpty());
  // ABS becomes an absolute path below root, so its absence can be checked after the refusal.
  if (entry == "ABS") entry = r.root + "/abs";
  const QString bad = r.root + "/Sicherung/bad.bms";
  rewriteBackup(good, bad, [&](QMap<QString, QByteArray> &e) { e[entry] = "DATA:x;\r\n"; }, inner);
  // The listing is taken after bad.bms exists, so any file the refused restore writes below root
  // shows up in the comparison.
  const QStringList filesBefore = r.filesBelowRoot();
  const QString current = dump(r.h.get());
  auto s = r.service();
  bool refused = false;
  try {
    auto unpacked = s.unpack(bad);
    s.restore(*unpacked);
  } catch (const fv::Exception &e) {
    // Any other exception message leaves refused false, so a refusal for the wrong reason fails
    // the case.
    refused = fv::errorMessage(e).startsWith(fv::ArchiveService::badArchiveText());
  }
  QVERIFY(refused);
  QCOMPARE(r.filesBelowRoot(), filesBefore);
  QVERIFY(!QFileInfo::exists(r.root + "/abs"));
  QVERIFY(!QFileInfo::exists(r.env.tempFolder + "../x"));
  r.reopen();
  QCOMPARE(dump(r.h.get()), current);
}

// Table scripts written from SQLite restore into PostgreSQL, and back.
void TestArchive::scriptsAcrossEngines() {
  // All three databases are made before any work, so a missing PostgreSQL skips or fails the case
  // up front.
  std::unique_ptr<TestDatabase> lite, pg, lite2;
  try {
    lite = std::make_unique<TestDatabase>("sqlite");
    pg = std::make_unique<TestDatabase>("postgres");
    lite2 = std::make_unique<TestDatabase>("sqlite", "zwei");
  } catch (const QString &why) {
    if (fv::test::inCi()) QFAIL(qPrintable(why));
    QSKIP(qPrintable(why));
  }
  const QString root = fv::test::freshTempDir("archive-cross");
  auto a = lite->handler();
  fill(a.get());
  const QString expected = dump(a.get());
  // Each writeScripts call gets its own working folder and target zip.
  fv::ArchiveService::writeScripts(a.get(), root + "/w1", root + "/a.zip");
  auto b = pg->handler();
  b->createTable("Alt", {{"ID", ftInteger}});  // replaced by the archive's tables
  fv::ArchiveService::restoreScripts(b.get(), root + "/a.zip");
  // Equal dumps across engines show that types, NULL, empty strings and the blob survive the step
  // from SQLite to PostgreSQL, and the step back below.
  QCOMPARE(dump(b.get()), expected);
  QVERIFY(!b->TableExists("Alt"));
  fv::ArchiveService::writeScripts(b.get(), root + "/w2", root + "/b.zip");
  auto c = lite2->handler();
  fv::ArchiveService::restoreScripts(c.get(), root + "/b.zip");
  QCOMPARE(dump(c.get()), expected);
}

// On PostgreSQL every text reads back as memo; the schema description keeps
// the short texts in the script lines, the memos and blobs go to files.
void TestArchive::textColumnsStayInline() {
  std::unique_ptr<TestDatabase> pg;
  try {
    pg = std::make_unique<TestDatabase>("postgres");
  } catch (const QString &why) {
    if (fv::test::inCi()) QFAIL(qPrintable(why));
    QSKIP(qPrintable(why));
  }
  const QString root = fv::test::freshTempDir("archive-text");
  auto h = pg->handler();
  fill(h.get());
  const QString expected = dump(h.get());
  // The predicate receives lower-case table and column names; only kunde.name counts as text. It
  // is cleared right after writing so later cases see the default.
  fv::ArchiveService::SetTextColumns([](const QString &t, const QString &c) { return t == "kunde" && c == "name"; });
  fv::ArchiveService::writeScripts(h.get(), root + "/w", root + "/a.zip");
  fv::ArchiveService::SetTextColumns({});
  fv::ZipReader zip;
  QVERIFY(zip.open(root + "/a.zip"));
  QStringList dat;
  for (const auto &e : zip.entries())
    if (e.name.endsWith(".dat")) dat << e.name;
  QCOMPARE(dat.size(), 3);  // two memos and one blob that are not empty
  QByteArray text;
  QVERIFY(zip.read("kunde.txt", &text));
  // The short text stays inline in kunde.txt, with semicolon, colon and CR/LF written as escape
  // words instead of the raw characters.
  QVERIFY(text.contains("Müller[ASCII59Semikolon] AG[ASCII58Doppelpunkt] NordASCII13ASCII10Zeilenumbruchzwei"));
  fv::ArchiveService::restoreScripts(h.get(), root + "/a.zip");
  QCOMPARE(dump(h.get()), expected);
}

// Another workstation (a running process) stores pairs of rows in two tables
// while the backup is made: the backup holds whole pairs only, every table
// from the same moment.
void TestArchive::backupWhileAnotherWrites() {
  FV_TEST_DATABASE(db);
  Rig r(db);
  fill(r.h.get());
  const QStringList args = db.childArgs();  // puts the password into the environment first
  std::unique_ptr<QProcess> writer(fv::test::startChild("writepairs", args));
  // Waits until the child has committed at least 21 pairs; on failure its stderr becomes the
  // message.
  QVERIFY2(fv::test::waitForOutput(*writer, "writing"), writer->readAllStandardError().constData());
  const QString file = r.backup();
  // Counted right after the backup while the writer still runs, so it bounds from above what the
  // backup can contain.
  const int during = r.h->CalcSQL_Int(-1, "SELECT COUNT(*) FROM [Kunde] WHERE [Name]='paar'");
  writer->kill();
  QVERIFY(writer->waitForFinished(10000));
  QVERIFY(!file.isEmpty());
  auto unpacked = r.service().unpack(file);
  // The backup is checked in a separate SQLite database: script backups are loaded with
  // restoreScripts, a SQLite backup replaces the file directly.
  TestDatabase check("sqlite", "check");
  std::unique_ptr<TQVDatabaseHandler> h;
  if (db.isPostgres()) {
    h = check.handler();
    fv::ArchiveService::restoreScripts(h.get(), unpacked->dbFile);
  } else {
    // Any existing file is removed first, because QFile::copy does not overwrite.
    QFile::remove(check.config().HostName + "/" + check.config().DatabaseName);
    QVERIFY(QFile::copy(unpacked->dbFile, check.config().HostName + "/" + check.config().DatabaseName));
    h = check.handler();
  }
  const int pairs = h->CalcSQL_Int(-1, "SELECT COUNT(*) FROM [Kunde] WHERE [Name]='paar'");
  // At least the 21 pairs committed before the backup, and at most the count seen right after it.
  QVERIFY2(pairs >= 21 && pairs <= during, qPrintable(QString::number(pairs)));
  // Equal counts in both tables mean no pair was split by the snapshot.
  QCOMPARE(h->CalcSQL_Int(-1, "SELECT COUNT(*) FROM [Leer]"), pairs);
  // Besides the pairs, only fill()'s three rows remain; IS NULL catches the row whose name is
  // NULL, which <> alone would skip.
  QCOMPARE(h->CalcSQL_Int(-1, "SELECT COUNT(*) FROM [Kunde] WHERE [Name]<>'paar' OR [Name] IS NULL"), 3);
}

// Lock "Archiv" held by another workstation (a running child process).
void TestArchive::lockHeldElsewhere() {
  FV_TEST_DATABASE(db);
  Rig r(db);
  fill(r.h.get());
  r.locks.CheckLockTable();
  const QStringList args = db.childArgs();
  std::unique_ptr<QProcess> holder(fv::test::startChild("holdlock", args));
  QVERIFY2(fv::test::waitForOutput(*holder, "holding"), holder->readAllStandardError().constData());
  const QString file = r.root + "/Sicherung/x.bms";
  {
    fv::RecordingNotifier notes;
    // The interactive backup reports the held lock and writes no file.
    QVERIFY(!r.service().doArchiv(true, [&](const QString &) { return file; }));
    QCOMPARE(notes.texts(), QStringList{"Die Datensicherung wird gerade von jemand anderem ausgeführt."});
    QVERIFY(!r.service().doArchiv(false));
    QCOMPARE(notes.texts().size(), 1);  // the automatic backup stays silent
  }
  QVERIFY(!QFileInfo::exists(file));
  QCOMPARE(QDir(r.root + "/Sicherung").entryList(QDir::Files), QStringList());
  holder->kill();
  QVERIFY(holder->waitForFinished(10000));
  // The server notices the ended connection a moment later.
  QTRY_VERIFY_WITH_TIMEOUT(r.locks.Lock("Archiv"), 5000);
  // Released again so the dialog case below starts with a free lock.
  r.locks.UnLock("Archiv");

  // Cancelling the save dialog leaves the lock free for the next workstation.
  fv::RecordingNotifier notes;
  // An empty path from the save callback counts as the user cancelling.
  QVERIFY(!r.service().doArchiv(true, [](const QString &) { return QString(); }));
  QCOMPARE(notes.texts(), QStringList());
  QCOMPARE(r.h->CalcSQL_Int(0, "SELECT SessionID FROM LockTable WHERE ID='Archiv'"), -1);
  // A fresh holder must get the lock, which shows the cancelled dialog released it.
  std::unique_ptr<QProcess> next(fv::test::startChild("holdlock", args));
  QVERIFY2(fv::test::waitForOutput(*next, "holding"), next->readAllStandardError().constData());
  next->kill();
  QVERIFY(next->waitForFinished(10000));
}

// Setting 10021 keeps the newest default-named backups; other files stay.
void TestArchive::pruning() {
  TestDatabase db("sqlite");
  Rig r(db);
  fill(r.h.get());
  const QString folder = r.root + "/Sicherung/";
  // 10020 receives the folder path and 10021 the keep count 2.
  r.settings[10020] = folder;
  r.settings[10021] = "2";
  QDir().mkpath(folder);
  // Only files named with this database name plus date and time are pruned. With the new backup
  // and a keep count of 2, the 2020 file is the one removed, while the other database name and the
  // custom name stay.
  for (const QString n : {"Sicherung QVFV2013 2020_01_01-10_00_00.bms", "Sicherung QVFV2013 2021_01_01-10_00_00.bms",
                          "Sicherung QVFV2013_X 2019_01_01-10_00_00.bms", "eigene.bms"}) {
    QFile f(folder + n);
    QVERIFY(f.open(QIODevice::WriteOnly));
  }
  fv::RecordingNotifier notes;
  QVERIFY(r.service().doArchiv(false));
  QStringList files = QDir(folder).entryList(QDir::Files, QDir::Name);
  QCOMPARE(files.size(), 4);
  QVERIFY(files.contains("eigene.bms"));
  QVERIFY(files.contains("Sicherung QVFV2013_X 2019_01_01-10_00_00.bms"));
  QVERIFY(files.contains("Sicherung QVFV2013 2021_01_01-10_00_00.bms"));
  QVERIFY(!files.contains("Sicherung QVFV2013 2020_01_01-10_00_00.bms"));
}

void TestArchive::unwritableFolder_data() {
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QString>("message");
  QTest::newRow("file-in-the-way") << "file" << "Der Pfad für die Datensicherung \"%1\" kann nicht angelegt werden.\r\n";
  QTest::newRow("not-writable") << "blocked" << "Bei der Datensicherung trat ein Fehler auf.\r\n";
}

// A folder that cannot be made or written: the message, no file, no setting.
void TestArchive::unwritableFolder() {
  QFETCH(QString, kind);
  QFETCH(QString, message);
  TestDatabase db("sqlite");
  Rig r(db);
  fill(r.h.get());
  const QString folder = r.root + "/ziel";
  if (kind == "file") {
    // A plain file where the folder should be, so the folder cannot be created.
    QFile f(folder);
    QVERIFY(f.open(QIODevice::WriteOnly));
  } else {
    // A folder where the file is written first: not even root writes there.
    QVERIFY(QDir().mkpath(folder + "/b.bms.tmp"));
  }
  r.settings[10020] = folder + "/";
  fv::RecordingNotifier notes;
  // Exactly one message, no date settings written, and the Archiv lock left free.
  QVERIFY(!r.service().doArchiv(true, [&](const QString &) { return folder + "/b.bms"; }));
  QCOMPARE(notes.texts().size(), 1);
  QVERIFY2(notes.texts()[0].startsWith(message.contains("%1") ? message.arg(folder) : message),
           qPrintable(notes.texts()[0]));
  QVERIFY(!r.settings.contains(10024) && !r.settings.contains(10023));
  // In the blocked case, no file at all may be left in the target folder.
  if (kind == "blocked") QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList());
  QCOMPARE(r.h->CalcSQL_Int(0, "SELECT SessionID FROM LockTable WHERE ID='Archiv'"), -1);
}

// A second connection to the server database refuses restore and reorganisation.
void TestArchive::otherConnectionsOnServer() {
  std::unique_ptr<TestDatabase> pg;
  try {
    pg = std::make_unique<TestDatabase>("postgres");
  } catch (const QString &why) {
    if (fv::test::inCi()) QFAIL(qPrintable(why));
    QSKIP(qPrintable(why));
  }
  Rig r(*pg);
  // Only the Rig's own connection exists, so none is reported.
  QCOMPARE(r.service().otherConnections(), QStringList());
  {
    auto second = pg->handler();
    // A query on the second handler makes its connection active before the count.
    second->CalcSQL_Int(0, "SELECT 1");
    QCOMPARE(r.service().otherConnections().size(), 1);
  }
  // QTRY allows the server a delay before it stops listing the closed connection.
  QTRY_COMPARE(r.service().otherConnections(), QStringList());
}

void TestArchive::reorganisation() {
  FV_TEST_DATABASE(db);
  auto h = db.handler();
  createKunde(h.get());
  h->createTable("ZeiteintragIst", {{"ID", ftInteger}, {"Locked", ftInteger}, {"VersionHistoryActive", ftInteger}});
  // Locks hold session IDs; own + 1000 is a session other than this handler's.
  const int own = h->GetSessionID();
  const int foreign = addKunde(h.get(), "fremd", {}, {}, own + 1000);
  addKunde(h.get(), "null", {}, {}, 0);
  addKunde(h.get(), "null2", {}, {}, 0);
  addKunde(h.get(), "alt", {}, {}, own + 1000, 0);  // inactive row: cleared, not counted
  const int mine = addKunde(h.get(), "eigen", {}, {}, own);
  QStringList lines;
  // Collects log lines so the entry for the foreign lock can be found; it is removed right after
  // run() because it points at a local list.
  struct Listener : fv::LogListener {
    QStringList *lines;
    void logText(const QString &t, TLogLevelType) override { *lines << t; }
  } listener;
  listener.lines = &lines;
  LogFile()->AddLogListener(&listener);
  fv::Reorganisation reorg(h.get());
  QVERIFY(reorg.lockTables().contains("ZeiteintragIst", Qt::CaseInsensitive));
  // Only the active row locked by another session counts. The own lock is kept, the Locked 0 rows
  // end up NULL without counting, and the inactive row is cleared uncounted.
  const int count = reorg.run();
  LogFile()->RemoveLogListener(&listener);
  QCOMPARE(count, 1);
  // One entry gets the singular sentence, followed by the quoted log path.
  QCOMPARE(fv::Reorganisation::resultText(count, "/x/Log.txt"),
           QString("Es wurde 1 ungültiger Eintrag gefunden und korrigiert.\r\nFür weitere Informationen siehe "
                   "Log-Datei (\"/x/Log.txt\")"));
  QVERIFY2(lines.filter(QStringLiteral(": ID=%1 gesperrt von SessionID=%2").arg(foreign).arg(own + 1000)).size() == 1,
           qPrintable(lines.join('\n')));
  QCOMPARE(h->CalcSQL_Int(0, "SELECT [Locked] FROM [Kunde] WHERE [ID]=:p1", TVariantArray{mine}), own);
  QCOMPARE(h->CalcSQL_Int(-1, "SELECT COUNT(*) FROM [Kunde] WHERE [Locked] IS NOT NULL"), 1);
  // Zero gives a different sentence without log path; more than one uses the plural.
  QCOMPARE(fv::Reorganisation::resultText(0, ""), QString("Es wurden keine ungültigen Einträge gefunden."));
  QVERIFY(fv::Reorganisation::resultText(3, "L").startsWith("Es wurden 3 ungültige Einträge gefunden und korrigiert."));
}

void TestArchive::dueDays_data() {
  QTest::addColumn<int>("period");
  QTest::addColumn<QDate>("today");
  QTest::addColumn<double>("due");
  // Period 2 puts Friday and Sunday on the same due day and Thursday seven days earlier; period 3
  // gives May 30th and 31st due days 31 apart; periods 0 and 7 give 0.
  QTest::newRow("none") << 0 << QDate(2024, 6, 13) << 0.0;
  QTest::newRow("thursday") << 2 << QDate(2024, 6, 13) << 45450.0;
  QTest::newRow("friday") << 2 << QDate(2024, 6, 14) << 45457.0;
  QTest::newRow("sunday") << 2 << QDate(2024, 6, 16) << 45457.0;
  QTest::newRow("month-30th") << 3 << QDate(2024, 5, 30) << 45412.0;
  QTest::newRow("month-end") << 3 << QDate(2024, 5, 31) << 45443.0;
  QTest::newRow("other") << 7 << QDate(2024, 5, 31) << 0.0;
}

void TestArchive::dueDays() {
  QFETCH(int, period);
  QFETCH(QDate, today);
  QFETCH(double, due);
  // Adding 0.7 gives the day a time part, so the result must depend on the date alone.
  QCOMPARE(fv::autoBackupDueDay(period, fv::dateToSerial(today) + 0.7), due);
}

void TestArchive::infoWindowChecks() {
  const QString root = fv::test::freshTempDir("archive-info");
  fv::TArchivInfo info;
  info.Datum = "13.06.2024";
  info.Uhrzeit = "10:11:12";
  info.ProgrammTitel = "Felvaro";
  info.ProgrammDatei = "C:\\Programme\\Felvaro\\FELVARO";
  info.ProgrammVersion = "1.0";
  info.ClientServer = "0";
  info.DBName = "QVFV2013ABC";
  info.DBServer = "srv";
  info.UserName = "Anna";
  info.UserLogin = "anna";
  info.UserComputer = "PC1";
  // Saved in the atMDB form, then read back through the path overload of checkArchiveInfo.
  QVERIFY(info.SaveToFile(root + "/_info_.ini", fv::atMDB));
  // The target's program path differs from the info's in folder, separators and case, yet the
  // check below reports no error.
  const fv::ArchiveInfoTarget target{"/opt/felvaro/felvaro", false, "QVFV2013ABC", "1.0.0.0"};
  fv::ArchiveInfoCheck c = fv::checkArchiveInfo(root + "/_info_.ini", target);
  QCOMPARE(c.lines, QStringList({"Erstellt am:     13.06.2024 10:11:12", "  Nutzer:        Anna (anna)",
                                 "  PC:            PC1", "  Servername:    srv", "Programm:        Felvaro",
                                 "  Version:       1.0", "Netzwerkversion: nein"}));
  QCOMPARE(c.error, QString());
  QVERIFY(c.restorable);  // "1.0" equals "1.0.0.0"

  fv::ArchiveInfoTarget cs = target;
  cs.clientServer = true;
  // Same file against a client-server target: a single-user backup is refused.
  c = fv::checkArchiveInfo(root + "/_info_.ini", cs);
  QCOMPARE(c.error, QString("Diese Sicherung wurde in der Einzelplatzversion erstellt und kann nicht in der "
                            "Netzwerkversion wiederhergestellt werden."));
  QVERIFY(!c.restorable);

  fv::TArchivInfo older = info;
  older.DBName = "QVFV2012ABC";
  // older is passed directly as TArchivInfo rather than read from a file, so Valid is set by hand.
  older.Valid = true;
  fv::ArchiveInfoTarget newer = target;
  newer.databaseName = "QVFV2013ABC";
  {
    fv::RecordingNotifier notes;
    // With Yes queued the question about the older version is accepted; with Cancel below it is
    // declined without an error text.
    notes.answer(fv::mbYes);
    older.ArchivType = fv::atMDB;
    c = fv::checkArchiveInfo(older, newer);
    QCOMPARE(notes.texts(), QStringList{"Die Sicherung stammt aus einer älteren Programmversion (Felvaro 2012).\r\n"
                                        "Wollen Sie fortfahren und die Daten in die neue Version übernehmen?"});
    QVERIFY(c.restorable);
    notes.clear();
    notes.answer(fv::mbCancel);
    c = fv::checkArchiveInfo(older, newer);
    QCOMPARE(notes.texts().size(), 1);
    QVERIFY(!c.restorable);
    QCOMPARE(c.error, QString());
  }
  fv::TArchivInfo future = info;
  future.Valid = true;
  future.ArchivType = fv::atMDB;
  future.ProgrammVersion = "1.0.10.0";
  fv::ArchiveInfoTarget running = target;
  running.version = "1.0.9.5";
  // A backup from a newer version than the running one is refused with an error.
  c = fv::checkArchiveInfo(future, running);
  QCOMPARE(c.error, QString("Die Sicherung stammt aus einer neueren Programmversion (1.0.10.0). Sicherungen sind zwar "
                            "abwärtskompatibel, d.h. sie können in neuere Programmversionen eingelesen werden, aber "
                            "nicht in ältere."));
  fv::TArchivInfo other = future;
  other.ProgrammDatei = "/usr/bin/anderes";
  // A different program file is refused with its own message.
  QVERIFY(fv::checkArchiveInfo(other, running).error.startsWith("Die Sicherung wurde von einem anderen Programm erstellt"));
  fv::TArchivInfo dump = future;
  dump.ArchivType = fv::atDump;
  QCOMPARE(fv::checkArchiveInfo(dump, running).error,
           QString("Diese Sicherung wurde in einem anderen Modus erstellt. Wenden Sie sich bitte an unsere Hotline."));
  // A missing info file gives the bad-archive text.
  QCOMPARE(fv::checkArchiveInfo(root + "/fehlt.ini", target).error, fv::ArchiveService::badArchiveText());
  // The user list is delimited by semicolons; it applies when the login is listed or the list
  // holds the all-staff entry.
  QVERIFY(!fv::autoBackupAppliesTo(";bernd;", "anna"));
  QVERIFY(fv::autoBackupAppliesTo(";bernd;anna;", "anna"));
  QVERIFY(fv::autoBackupAppliesTo(";Alle Mitarbeiter;", "anna"));
}

// The window shows the seven lines and the refusal in its error box;
// "Wiederherstellen" stays disabled and the list hands its focus on.
void TestArchive::informationWindow() {
  const QString root = fv::test::freshTempDir("archive-window");
  fv::TArchivInfo info;
  info.ProgrammTitel = "Felvaro";
  info.ProgrammDatei = "/opt/felvaro/felvaro";
  info.ProgrammVersion = "1.0.10.0";
  info.ClientServer = "0";
  info.DBName = "QVFV2013";
  QVERIFY(info.SaveToFile(root + "/_info_.ini", fv::atMDB));
  fv::ArchiveEnvironment env;
  env.programFile = "/usr/lib/felvaro/felvaro";
  env.version = "1.0.9.5";
  fv::ArchiveService service(env);
  fv::TFArchivInformationen w(service);
  w.Initialize(root + "/_info_.ini", "QVFV2013");
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  // Widgets are looked up by object name, so renaming them in the window breaks this test.
  auto *list = w.findChild<QListWidget *>("lInfo");
  QCOMPARE(list->count(), 7);
  auto *error = w.findChild<QLabel *>("lError");
  QVERIFY(error->isVisible());
  QVERIFY(error->text().startsWith("Die Sicherung stammt aus einer neueren Programmversion (1.0.10.0)."));
  QVERIFY(!w.findChild<QPushButton *>("bWiederherstellen")->isEnabled());
  // Focus set on the list must end up on the cancel button; QTRY waits for the handover.
  list->setFocus();
  QTRY_COMPARE(QApplication::focusWidget(), w.findChild<QPushButton *>("bAbbrechen"));
}

FV_TEST_MAIN(TestArchive)
#include "tst_archive.moc"
