// A shared installation: setrights prepares the data folder for the
// installation's group, then two members of the group work in it, each with
// the program and storing an element. Needs root (to act as other users);
// numeric user and group ids stand for real accounts.
#include "core/ProductValues.h"
#include "core/ProgramModule.h"
#include "db/DatabaseFactory.h"
#include "db/DatabaseUpdate.h"
#include "db/DbAccess.h"
#include "entity/EntitySchema.h"
#include "model/EBKunde.h"
#include "model/ModelClasses.h"
#include "platform/Notifier.h"
#include "testsupport/TestSupport.h"
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kGroup = 24680;
constexpr int kUserA = 24681;
constexpr int kUserB = 24682;

// Parent folders are created first. If the file cannot be opened, nothing is written and nothing
// is reported.
void writeFile(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

// An unreadable file gives an empty array.
QByteArray readFile(const QString &path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// getfacl's -p keeps the leading "/" of absolute paths. The returned text is the tool's standard
// output, empty if nothing was printed.
QString acl(const QString &path) {
  QProcess p;
  p.start("getfacl", {"-p", path});
  p.waitForFinished();
  return QString::fromLocal8Bit(p.readAllStandardOutput());
}

// Child: connects and logs in as the program does, then stores a customer.
int storeCustomer(const QStringList &args) {
  // The notifier gathers the messages that Connect or Login would show. They go to stderr only on
  // failure, with exit code 2.
  fv::RecordingNotifier quiet;
  TQVDatabaseFactory::registerStandardClasses();
  fv::model::RegisterModelClasses();
  fv::DatabaseUpdate::SetEntityTableCheck([](TQVDatabaseHandler *h) { fv::model::ElementSchema().EnsureTables(h); });
  // The product values come from the module found in the program folder given as the first
  // argument.
  fv::SetProduct(fv::computeProductValues(fv::ReadProgramModule(args.value(0), {}, false)));
  fv::DataModuleCore::Options o;
  o.programFile = args.value(0) + "/felvaro";
  TdbAccess dm(QStringList{}, o);
  if (!dm.Connect() || !dm.Login()) {
    fprintf(stderr, "%s\n", qPrintable(quiet.texts().join('\n')));
    return 2;
  }
  // The customer is stored through the main database's handler, using the name given as the second
  // argument.
  TEBKunde *k = TEBKunde::Create(-1, dm.GetByIndex(dbMain));
  k->SetName(args.value(1));
  k->Store();
  // While the connection is open: the rights of the database's journal files.
  const QString db = dm.Config()->Path.DB + "Database.db";
  // The ACLs of Database.db-wal and Database.db-shm are printed while the connection still holds
  // them. The parent reads this output as the journal text.
  for (const char *suffix : {"-wal", "-shm"}) printf("%s\n", qPrintable(acl(db + suffix)));
  dm.Logout();
  return 0;
}

// Registration runs during static initialization, under the name "store" that the parent passes
// after --fv-child.
const bool registered = (fv::test::registerChild("store", storeCustomer), true);

} // namespace

class SharedInstallTest : public QObject {
  Q_OBJECT
  QString root, prog, data;

  // Each user gets a HOME and config folder of its own under root. All users share root/sys as the
  // system config folder, and XDG_RUNTIME_DIR is dropped from the inherited environment.
  QProcessEnvironment env(int user) const {
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    const QString home = root + "/home" + QString::number(user);
    e.insert("HOME", home);
    e.insert("FELVARO_CONFIG_DIR", home + "/cfg");
    e.insert("FELVARO_SYSTEM_CONFIG_DIR", root + "/sys");
    e.insert("FELVARO_UNATTENDED", "1");
    e.insert("QT_QPA_PLATFORM", "offscreen");
    e.remove("XDG_RUNTIME_DIR");
    return e;
  }

  // Runs program as user (0: the installing root itself) and returns its exit code.
  int runAs(int user, const QString &program, const QStringList &args, QString *err = nullptr, QString *out = nullptr) {
    QProcess p;
    p.setProcessEnvironment(env(user));
    // User 0 starts the program directly, without setpriv.
    if (user == 0) {
      p.start(program, args);
    } else {
      // setpriv sets the real and effective uid and gid to the same number, with kGroup as the
      // only extra group. For kUserA that is uid 24681, gid 24681, groups 24680.
      p.start("setpriv", QStringList{"--reuid=" + QString::number(user), "--regid=" + QString::number(user),
                                     "--groups=" + QString::number(kGroup), "--", program} + args);
    }
    p.waitForFinished(120000);
    if (err) *err = QString::fromUtf8(p.readAllStandardError());
    if (out) *out = QString::fromUtf8(p.readAllStandardOutput());
    // A process that did not exit normally, such as a crash or a kill after the 120-second wait,
    // gives -1 instead of an exit code.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  }

  // The home and its cfg folder are given to the user, owner and group both set to the user's own
  // number, so the program can write its configuration there.
  void prepareHome(int user) {
    const QString home = root + "/home" + QString::number(user);
    QDir().mkpath(home + "/cfg");
    QVERIFY(::chown(QFile::encodeName(home).constData(), user, user) == 0);
    QVERIFY(::chown(QFile::encodeName(home + "/cfg").constData(), user, user) == 0);
  }

private slots:
  void twoMembersOfTheGroupWorkInTheSharedFolder() {
    // Acting as other users through setpriv and chown needs an effective uid of 0.
    if (::geteuid() != 0) QSKIP("Nur als root: die Prüfung handelt als andere Benutzer (CI läuft als root).");
    root = fv::test::freshTempDir("shared");
    prog = root + "/prog";
    data = root + "/data";
    QDir().mkpath(prog + "/Language");
    // The built programs and their Language and Init files are copied into the program folder of
    // the temporary installation.
    for (const QString &p : {QString("felvaro"), QString("setrights")})
      QVERIFY(QFile::copy(fv::test::builtProgram(p), prog + "/" + p));
    for (const QString &f : QDir(fv::test::builtProgram("Language")).entryList(QDir::Files))
      QVERIFY(QFile::copy(fv::test::builtProgram("Language") + "/" + f, prog + "/Language/" + f));
    QDir().mkpath(prog + "/Init");
    for (const QString &f : QDir(fv::test::builtProgram("Init")).entryList(QDir::Files))
      QVERIFY(QFile::copy(fv::test::builtProgram("Init") + "/" + f, prog + "/Init/" + f));
    // RegistryValueName FVT is the key that the system felvaro.ini maps to the data folder. The
    // same ini's Rechte section names kGroup.
    writeFile(prog + "/Modul_T.ini", "[Module]\r\nCaption=Felvaro\r\nRegistryValueName=FVT\r\nID=\r\n");
    writeFile(root + "/sys/felvaro.ini", ("[SOFTWARE\\ZA-Varuzire\\InstallPath]\r\nFVT=" + data +
                                          "\r\n[SOFTWARE\\ZA-Varuzire\\Rechte]\r\nGruppe=" + QByteArray::number(kGroup) +
                                          "\r\n").toUtf8());
    writeFile(data + "/noVSCheck.txt", "");
    prepareHome(kUserA);
    prepareHome(kUserB);

    // Links planted by a member under the names the programs write.
    const QStringList planted{"Rechte.log", "stest.txt", "Log/Log.txt", "Pfade.ini", "configdb.ini", "dbdefs2.ini"};
    // Each planted name becomes a symlink inside the data folder, pointing at a file outside it
    // that contains "unberührt". At the end every target must be unchanged and no name may still
    // be a link.
    for (const QString &name : planted) {
      const QString target = root + "/ziel-" + QFileInfo(name).fileName();
      writeFile(target, "unberührt");
      QDir().mkpath(QFileInfo(data + "/" + name).absolutePath());
      QVERIFY(QFile::link(target, data + "/" + name));
    }

    // setrights runs as root and must exit with 0. Afterwards Rechte.log is a regular file that
    // ends with the end marker.
    QCOMPARE(runAs(0, prog + "/setrights", {}), 0);
    QVERIFY(!QFileInfo(data + "/Rechte.log").isSymLink());
    QVERIFY(readFile(data + "/Rechte.log").contains("========= Ende =========="));

    QString err;
    // A's first program start must print no line containing "Meldung [".
    QCOMPARE(runAs(kUserA, prog + "/felvaro", {}, &err), 0);
    QVERIFY2(!err.contains("Meldung ["), qPrintable(err));
    {
      // With a write-ahead log the engine makes two more files beside the database.
      QSqlDatabase sql = QSqlDatabase::addDatabase("QSQLITE", "wal");
      sql.setDatabaseName(data + "/Database/Database.db");
      QVERIFY(sql.open());
      QSqlQuery q(sql);
      QVERIFY(q.exec("PRAGMA journal_mode=WAL") && q.next());
      QCOMPARE(q.value(0).toString(), QString("wal"));
      q.finish();
      sql.close();
    }
    QSqlDatabase::removeDatabase("wal");
    QString journal;
    // The test binary runs itself as A with the child arguments. Its standard output, the two ACL
    // listings, goes into journal.
    QVERIFY2(runAs(kUserA, QCoreApplication::applicationFilePath(), {"--fv-child", "store", prog, "Kunde von A"}, &err,
                   &journal) == 0,
             qPrintable(err));
    // The pattern matches a getfacl line granting the group read and write, such as
    // "group:24680:rw-" or "group:24680:rwx\t#effective:rw-".
    const QRegularExpression groupRw("\ngroup:" + QString::number(kGroup) + ":rw[x-](\t#effective:rw-)?\n");
    QCOMPARE(journal.count(groupRw), 2); // -wal and -shm of A's connection
    // B starts the program and stores through the same shared files. B's own journal files must
    // grant the group access as well.
    QCOMPARE(runAs(kUserB, prog + "/felvaro", {}, &err), 0);
    QVERIFY2(!err.contains("Meldung ["), qPrintable(err));
    QVERIFY2(runAs(kUserB, QCoreApplication::applicationFilePath(), {"--fv-child", "store", prog, "Kunde von B"}, &err,
                   &journal) == 0,
             qPrintable(err));
    QCOMPARE(journal.count(groupRw), 2);

    // The program log must have no " FEHLER " entry. On failure only those lines are shown, split
    // at CRLF.
    const QString log = QString::fromUtf8(readFile(data + "/Log/Log.txt"));
    QVERIFY2(!log.contains(" FEHLER "), qPrintable(log.split("\r\n").filter(" FEHLER ").join('\n')));
    // Both stored, and what they made stays usable by the group, closed to others.
    const QString db = data + "/Database/Database.db";
    {
      QSqlDatabase sql = QSqlDatabase::addDatabase("QSQLITE", "pruefung");
      sql.setDatabaseName(db);
      QVERIFY(sql.open());
      QSqlQuery q(sql);
      QVERIFY(q.exec("SELECT Name FROM Kunde WHERE VersionHistoryActive=1 ORDER BY Name"));
      QStringList names;
      while (q.next()) names << q.value(0).toString();
      // Both customers are stored, as active rows, ordered by name.
      QCOMPARE(names, (QStringList{"Kunde von A", "Kunde von B"}));
    }
    QSqlDatabase::removeDatabase("pruefung");
    // The database, the log, Pfade.ini and a language file must each give the group read and
    // write, and give all others nothing.
    for (const QString &f : {db, data + "/Log/Log.txt", data + "/Pfade.ini", data + "/Language/1031.ini"}) {
      QVERIFY2(acl(f).contains(QRegularExpression("\ngroup:" + QString::number(kGroup) + ":rw[x-](\t#effective:rw-)?\n")),
               qPrintable(f + "\n" + acl(f)));
      QVERIFY2(acl(f).contains("\nother::---\n"), qPrintable(f + "\n" + acl(f)));
    }
    const QString ini = data + "/configdb.ini";
    // configdb.ini grants the group reading only, shown either by the mask or by the group entry.
    QVERIFY2(acl(ini).contains(QRegularExpression("\n(mask::r--|group::r--)\n")), qPrintable(acl(ini)));
    QVERIFY2(acl(ini).contains("\nother::---\n"), qPrintable(acl(ini)));
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(data + "/Database").constData(), &st), 0);
    // The Database folder carries the set-group-id bit and belongs to kGroup, so files created in
    // it take that group.
    QVERIFY(st.st_mode & S_ISGID);
    QCOMPARE(int(st.st_gid), kGroup);

    for (const QString &name : planted) {
      QCOMPARE(readFile(root + "/ziel-" + QFileInfo(name).fileName()), QByteArray("unberührt"));
      QVERIFY2(!QFileInfo(data + "/" + name).isSymLink(), qPrintable(name));
    }
  }
};

FV_TEST_MAIN(SharedInstallTest)
#include "tst_sharedinstall.moc"
