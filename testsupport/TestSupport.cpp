/*
 * Implements the shared test rig. Small key=value info files, written by the fixture scripts, give
 * connection data for PostgreSQL and the SMTP sink; pgserver falls back to starting its own
 * cluster, stopped at exit, when ctest's fixture is absent. Each database access uses a uniquely
 * named connection that is removed after its scope ends. Child roles live in a static map filled
 * by registerChild and read by dispatchChild, which FV_TEST_MAIN calls before the tests run, so
 * registration has to happen before main gets there.
 */
#include "testsupport/TestSupport.h"
#include <QDeadlineTimer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <map>

namespace fv::test {
namespace {

std::map<QString, ChildMain> &children() {
  // The map is built on first use, so registerChild works even when called from another file's
  // static initializer.
  static std::map<QString, ChildMain> m;
  return m;
}

// Minimal reader for the fixture's own info file (key=value lines).
std::map<QString, QString> readInfo(const QString &path) {
  std::map<QString, QString> out;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return out;
  for (const QByteArray &raw : f.readAll().split('\n')) {
    const QString line = QString::fromUtf8(raw).trimmed();
    const int eq = line.indexOf('=');
    if (eq > 0) out[line.left(eq)] = line.mid(eq + 1);
  }
  return out;
}

QString scriptPath() { return QStringLiteral(FELVARO_SOURCE_DIR "/testsupport/pgfixture.sh"); }

// Outside ctest there is no fixture: start one for this process, stop it at exit.
QString ownCluster(QString *why) {
  // The start is tried once per process. After a failure, later calls return empty without
  // retrying and leave why untouched.
  static QString info;
  static bool tried = false;
  if (tried) return info;
  tried = true;
  const QString path = QDir::tempPath() + "/felvaro-pg-own-" + QString::number(QCoreApplication::applicationPid()) + ".ini";
  QProcess p;
  p.start("bash", {scriptPath(), "start", path});
  // Waits up to two minutes for the script. A timeout or a non-zero exit means no cluster.
  if (!p.waitForFinished(120000) || p.exitCode() != 0) {
    if (why) *why = QString::fromLocal8Bit(p.readAllStandardError());
    return {};
  }
  info = path;
  // Stops the cluster when the process exits, using the same info file.
  std::atexit([] { QProcess::execute("bash", {scriptPath(), "stop", info}); });
  return info;
}

} // namespace

OwnPgServer::OwnPgServer() {
  // The pid plus eight random hex characters keep several instances, in one process or in several,
  // apart.
  m_info = QDir::tempPath() + "/felvaro-pg-private-" + QString::number(QCoreApplication::applicationPid()) + "-" +
           QUuid::createUuid().toString(QUuid::Id128).left(8) + ".ini";
  // When start fails, m_server stays empty and m_why holds the script's error output.
  if (!run("start")) return;
  auto kv = readInfo(m_info);
  m_server = PgServer{kv["host"], kv["port"].toInt(), kv["user"], kv["password"], kv["socket"]};
}

// The destructor runs stop even when start failed.
OwnPgServer::~OwnPgServer() { run("stop"); }

bool OwnPgServer::halt() { return run("halt"); }
bool OwnPgServer::resume() { return run("resume"); }

bool OwnPgServer::run(const QString &command) {
  QProcess p;
  p.start("bash", {scriptPath(), command, m_info});
  if (!p.waitForFinished(120000) || p.exitCode() != 0) {
    m_why = QString::fromLocal8Bit(p.readAllStandardError());
    return false;
  }
  return true;
}

// Compared in lower case, so "TRUE" counts too.
bool inCi() { return qgetenv("CI").toLower() == "true"; }

std::optional<PgServer> pgServer(QString *why) {
  QString path = qEnvironmentVariable("FELVARO_PG_INFO");
  // Without a usable ctest info file, this process starts its own cluster.
  if (path.isEmpty() || !QFile::exists(path)) path = ownCluster(why);
  if (path.isEmpty()) return std::nullopt;
  auto kv = readInfo(path);
  PgServer s{kv["host"], kv["port"].toInt(), kv["user"], kv["password"], kv["socket"]};
  // toInt gives 0 for a missing or unreadable port, so that case is rejected here.
  if (s.port <= 0) {
    if (why) *why = "Fixture-Datei ohne Port: " + path;
    return std::nullopt;
  }
  const QString cname = "fvtest-probe-" + QUuid::createUuid().toString();
  bool ok = false;
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", cname);
    db.setHostName(s.host);
    db.setPort(s.port);
    db.setUserName(s.user);
    db.setPassword(s.password);
    db.setDatabaseName("postgres");
    ok = db.open();
    if (!ok && why) *why = db.lastError().text();
    db.close();
  }
  QSqlDatabase::removeDatabase(cname);
  if (!ok) return std::nullopt;
  return s;
}

std::optional<SmtpSink> smtpSink(QString *why) {
  const QString path = qEnvironmentVariable("FELVARO_SMTP_INFO");
  if (path.isEmpty() || !QFile::exists(path)) {
    if (why) *why = "Kein SMTP-Sink (nur unter ctest mit der Fixture \"smtp\")";
    return std::nullopt;
  }
  auto kv = readInfo(path);
  SmtpSink s{kv["host"], kv["starttls"].toInt(), kv["ssl"].toInt(), kv["plain"].toInt(),
             kv["user"], kv["password"], kv["cert"], kv["mail"]};
  if (s.starttlsPort <= 0) {
    if (why) *why = "Fixture-Datei ohne Port: " + path;
    return std::nullopt;
  }
  return s;
}

QList<ReceivedMail> receivedMails(const SmtpSink &sink) {
  QList<ReceivedMail> mails;
  const QDir dir(sink.mailDir);
  // Sorted by file name. Each .eml needs a matching .env ("a.eml" → "a.env"), whose first line is
  // the sender and the remaining lines the recipients. Pairs that cannot be opened are skipped.
  for (const QString &name : dir.entryList({"*.eml"}, QDir::Files, QDir::Name)) {
    QFile eml(dir.filePath(name)), env(dir.filePath(name.chopped(4) + ".env"));
    if (!eml.open(QIODevice::ReadOnly) || !env.open(QIODevice::ReadOnly)) continue;
    QStringList lines = QString::fromUtf8(env.readAll()).split('\n', Qt::SkipEmptyParts);
    ReceivedMail m;
    m.from = lines.value(0);
    m.recipients = lines.mid(1);
    m.bytes = eml.readAll();
    mails << m;
  }
  return mails;
}

static void adminExec(const PgServer &server, const QString &sql) {
  const QString cname = "fvtest-admin-" + QUuid::createUuid().toString();
  {
    QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", cname);
    db.setHostName(server.host);
    db.setPort(server.port);
    db.setUserName(server.user);
    db.setPassword(server.password);
    db.setDatabaseName("postgres");
    // A server that cannot be reached aborts the test run, while a failing statement only warns.
    if (!db.open()) qFatal("PostgreSQL: %s", qPrintable(db.lastError().text()));
    QSqlQuery q(db);
    if (!q.exec(sql)) qWarning("PostgreSQL: %s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    db.close();
  }
  QSqlDatabase::removeDatabase(cname);
}

QString createPgDatabase(const PgServer &server, const QString &prefix) {
  // Example: prefix "My-Test" gives "my_test_<pid>_<random below 2^30>". Any character outside
  // a–z, 0–9 and _ then becomes '_'.
  QString name = prefix.toLower() + "_" + QString::number(QCoreApplication::applicationPid()) + "_" +
                 QString::number(QRandomGenerator::global()->bounded(1u << 30));
  name.replace(QRegularExpression("[^a-z0-9_]"), "_");
  adminExec(server, "CREATE DATABASE \"" + name + "\"");
  return name;
}

void dropPgDatabase(const PgServer &server, const QString &name) {
  // FORCE drops the database even while connections to it are still open.
  adminExec(server, "DROP DATABASE IF EXISTS \"" + name + "\" WITH (FORCE)");
}

QString freshTempDir(const QString &name) {
  QString base = qEnvironmentVariable("FELVARO_TEST_TMP");
  if (base.isEmpty()) base = QDir::tempPath() + "/felvaro-test";
  const QString dir = base + "/" + QCoreApplication::applicationName() + "/" + name;
  // Removes what an earlier run left, so the folder starts empty.
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
  return dir;
}

void registerChild(const QString &role, ChildMain fn) { children()[role] = std::move(fn); }

std::optional<int> dispatchChild(int argc, char **argv) {
  // Expects the form: program --fv-child role args… Anything else returns nullopt and the tests
  // run.
  if (argc < 3 || QByteArray(argv[1]) != "--fv-child") return std::nullopt;
  const QString role = QString::fromLocal8Bit(argv[2]);
  QStringList args;
  for (int i = 3; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  auto it = children().find(role);
  if (it == children().end()) {
    fprintf(stderr, "unknown child role %s\n", qPrintable(role));
    // An unregistered role ends the child with 99.
    return 99;
  }
  return it->second(args);
}

bool waitForOutput(QProcess &child, const QByteArray &marker, int timeoutMs) {
  QByteArray out;
  QDeadlineTimer deadline(timeoutMs);
  while (!deadline.hasExpired()) {
    // Output is accumulated because the marker may arrive split across reads.
    out += child.readAllStandardOutput();
    // Seeing the marker counts only while the child is still running.
    if (out.contains(marker)) return child.state() == QProcess::Running;
    if (child.state() != QProcess::Running) return false;
    child.waitForReadyRead(100);
  }
  return false;
}

QProcess *startChild(const QString &role, const QStringList &args, const QProcessEnvironment &env) {
  auto *p = new QProcess;
  p->setProcessEnvironment(env);
  p->start(QCoreApplication::applicationFilePath(), QStringList{"--fv-child", role} + args);
  // Start errors are not reported here; the caller sees them through the process state.
  p->waitForStarted();
  return p;
}

ChildResult runChild(const QString &role, const QStringList &args, const QProcessEnvironment &env, int timeoutMs) {
  std::unique_ptr<QProcess> p(startChild(role, args, env));
  ChildResult r;
  // On timeout, the child is killed and then reaped before its status and output are read.
  if (!p->waitForFinished(timeoutMs)) p->kill(), p->waitForFinished();
  r.crashed = p->exitStatus() == QProcess::CrashExit;
  r.exitCode = p->exitCode();
  r.out = p->readAllStandardOutput();
  r.err = p->readAllStandardError();
  return r;
}

QString builtProgram(const QString &name) { return QStringLiteral(FELVARO_BINARY_DIR "/bin/") + name; }

} // namespace fv::test
