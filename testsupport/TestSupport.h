#pragma once
// Shared test rig: the PostgreSQL fixture, fresh temporary folders and child
// processes of the running test executable.
#include <QString>
#include <QStringList>
#include <QProcessEnvironment>
#include <QtTest>
#include <optional>
#include <functional>

namespace fv::test {

// Connection data of the throwaway cluster that ctest's "pg" fixture started
// (or that this process started itself when run outside ctest).
struct PgServer {
  QString host;
  int port = 0;
  QString user;
  QString password;
  QString socketDir;
};

// The running server, or nullopt with a reason in *why.
std::optional<PgServer> pgServer(QString *why = nullptr);

// A PostgreSQL cluster of this process alone, for tests that stop and start
// the server under a running program; removed when the object goes.
class OwnPgServer {
public:
  OwnPgServer();
  ~OwnPgServer();
  OwnPgServer(const OwnPgServer &) = delete;
  OwnPgServer &operator=(const OwnPgServer &) = delete;
  // The running server, or nullopt with the reason in why().
  const std::optional<PgServer> &server() const { return m_server; }
  QString why() const { return m_why; }
  bool halt();   // stops the server, keeps its data
  bool resume(); // starts it again on the same port

private:
  bool run(const QString &command);
  QString m_info;
  std::optional<PgServer> m_server;
  QString m_why;
};

// The SMTP sink of ctest's "smtp" fixture (smtpfixture.sh): loopback ports
// with STARTTLS, with TLS from the start and without either; a login; the
// self-signed certificate; the folder with what it received.
struct SmtpSink {
  QString host;
  int starttlsPort = 0, sslPort = 0, plainPort = 0;
  QString user, password, certFile, mailDir;
};
struct ReceivedMail {
  QString from;
  QStringList recipients;
  QByteArray bytes;
};
// The running sink, or nullopt with a reason in *why.
std::optional<SmtpSink> smtpSink(QString *why = nullptr);
// Everything the sink received so far, oldest first.
QList<ReceivedMail> receivedMails(const SmtpSink &sink);

// True in CI (CI=true): a test that cannot reach its server must fail there.
bool inCi();

// Creates a fresh, empty database on the fixture server and returns its name
// (lower case, unique per call).
QString createPgDatabase(const PgServer &server, const QString &prefix);
void dropPgDatabase(const PgServer &server, const QString &name);

// A fresh empty folder below the build tree's test folder.
QString freshTempDir(const QString &name);

// Runs this test executable again as a child that calls the function
// registered under `role` (see registerChild) instead of the tests.
struct ChildResult {
  int exitCode = -1;
  bool crashed = false;
  QByteArray out;
  QByteArray err;
};
ChildResult runChild(const QString &role, const QStringList &args = {},
                     const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
                     int timeoutMs = 120000);
// Starts the child without waiting; the caller owns the process.
QProcess *startChild(const QString &role, const QStringList &args = {},
                     const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment());

// Reads the child's output until it holds `marker` or the child ended;
// true when the marker came while the child still runs.
bool waitForOutput(QProcess &child, const QByteArray &marker, int timeoutMs = 60000);

using ChildMain = std::function<int(const QStringList &args)>;
void registerChild(const QString &role, ChildMain fn);
// Called by FV_TEST_MAIN: runs a child role when argv asks for one.
std::optional<int> dispatchChild(int argc, char **argv);

// Path of a program built by this project (bin folder of the build tree).
QString builtProgram(const QString &name);

} // namespace fv::test

// The PostgreSQL server for this test, or QFAIL in CI / QSKIP elsewhere.
#define FV_REQUIRE_PG(var)                                                              \
  QString fvPgWhy_;                                                                     \
  const auto fvPgOpt_ = fv::test::pgServer(&fvPgWhy_);                                  \
  if (!fvPgOpt_) {                                                                      \
    if (fv::test::inCi()) QFAIL(qPrintable("PostgreSQL nicht erreichbar: " + fvPgWhy_)); \
    QSKIP(qPrintable("PostgreSQL nicht erreichbar: " + fvPgWhy_));                      \
  }                                                                                     \
  const fv::test::PgServer var = *fvPgOpt_

// Like QTEST_MAIN (widgets application, offscreen) with child roles.
#define FV_TEST_MAIN(TestClass)                                        \
  int main(int argc, char **argv) {                                    \
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                \
      qputenv("QT_QPA_PLATFORM", "offscreen");                         \
    QApplication app(argc, argv);                                      \
    if (auto rc = fv::test::dispatchChild(argc, argv)) return *rc;     \
    TestClass tc;                                                      \
    QTEST_SET_MAIN_SOURCE_PATH                                         \
    return QTest::qExec(&tc, argc, argv);                              \
  }
