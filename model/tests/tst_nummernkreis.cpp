// Number ranges on the settings store: composing numbers, defaults, advancing,
// and the two ranges counting apart.
#include "core/Config.h"
#include "db/DataServices.h"
#include "db/tests/DbTestUtil.h"
#include "model/ConfigNummernkreis.h"
#include "testsupport/TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <set>

#include <QMap>
#include <QtTest>

namespace {

// Settings kept in memory, keyed by parameter name as the database stores it.
class MemoryBackend : public fv::ConfigBackend {
public:
  // Both accessors upper-case the name, so "Config_10207_AllUsers" and "CONFIG_10207_ALLUSERS" hit
  // one entry; the tests read the upper-case keys.
  QMap<QString, QString> params;
  QString getConfigParam(const QString &name, const QString &def, bool) override
  {
    return params.value(name.toUpper(), def);
  }
  void setConfigParam(const QString &name, const QString &value, bool) override { params[name.toUpper()] = value; }
  bool currentUserId(int *id) const override
  {
    *id = 1;
    return true;
  }
  // No SQL reaches this backend: row selects are empty and statements are dropped.
  QVariantList selectFirstRow(const QString &, const QVariantList &) override { return {}; }
  void execSql(const QString &, const QVariantList &) override {}
};

// One workstation on a real database: settings in ConfigParams, named locks
// in LockTable.
class Workstation : public fv::DbSession, public fv::ConfigBackend {
public:
  // h is declared before params and locks, so it is set before they are built around *this and
  // CheckTable runs against the handler.
  explicit Workstation(std::unique_ptr<TQVDatabaseHandler> handler, bool clientServer)
      : h(std::move(handler)), server(clientServer), params(*this), locks(*this)
  {
    params.CheckTable();
  }
  TQVDatabaseHandler *mainHandler() override { return h.get(); }
  bool clientServer() const override { return server; }
  int currentUserId() const override { return 1; }
  QString currentComputer() const override { return "test"; }
  bool isSingleRunningClient(bool) override { return false; }
  const TPaths *paths() const override { return nullptr; }

  QString getConfigParam(const QString &name, const QString &def, bool isLong) override
  {
    // The third flag is always passed as false.
    return params.getConfigParam(name, def, false, isLong);
  }
  void setConfigParam(const QString &name, const QString &value, bool isLong) override
  {
    params.setConfigParam(name, value, false, false, isLong);
  }
  bool currentUserId(int *id) const override
  {
    *id = 1;
    return true;
  }
  QVariantList selectFirstRow(const QString &, const QVariantList &) override { return {}; }
  void execSql(const QString &, const QVariantList &) override {}
  // Drawing a parameter value is delegated entirely to the table-backed store, which is what the
  // cross-process draws exercise.
  int drawConfigParam(const QString &name, int def) override { return params.drawConfigParam(name, def); }

  std::unique_ptr<TQVDatabaseHandler> h;
  bool server;
  fv::ConfigParamStore params;
  fv::LockTable locks;
};

// Child process: draws args[5] invoice numbers and prints them.
int drawNumbers(const QStringList &args)
{
  // Each child gets a config directory named after its pid, so concurrent children never share
  // config files. The environment is set before TConfig is built.
  const QString root = fv::test::freshTempDir("nk_child_" + QString::number(QCoreApplication::applicationPid()));
  qputenv("FELVARO_CONFIG_DIR", (root + "/user").toUtf8());
  qputenv("FELVARO_SYSTEM_CONFIG_DIR", (root + "/system").toUtf8());
  // args[0] naming PostgreSQL selects client-server mode; args[5] is the draw count.
  Workstation ws(fv::test::TestDatabase::handlerFromArgs(args), args.value(0).contains("PostgreSQL"));
  TConfigNummernkreis::RegisterWithConfig();
  TConfig config(QStringList{}, root, fv::ProductValues{}, false);
  config.SetBackend(&ws);
  QTextStream out(stdout);
  for (int i = 0, n = args.value(5).toInt(); i < n; ++i)
    out << TConfigNummernkreis::Rechnung(config)->DrawNummer() << '\n';
  return 0;
}

// Child process: stands in the middle of a draw - the range's step begun,
// the running number written, not committed - prints "holding" and waits to
// be killed.
int holdDraw(const QStringList &args)
{
  Workstation ws(fv::test::TestDatabase::handlerFromArgs(args), args.value(0).contains("PostgreSQL"));
  TQVDatabaseHandler *h = ws.h.get();
  // The lock key is the hash of the upper-case name, matching how names are stored. The write of
  // 999 is never committed because the process is killed during the sleep.
  h->RunInTransaction([&] {
    h->LockForWrite("ConfigParams", TQVDatabaseHandler::StableHash("CONFIG_10207_ALLUSERS"));
    ws.params.setConfigParam("Config_10207_AllUsers", "999");
    QTextStream(stdout) << "holding" << Qt::endl;
    QThread::sleep(120);
  });
  return 0;
}

// The comma expression registers both child entry points during static initialisation, before the
// test main decides whether it runs as a child.
const bool childRegistered = (fv::test::registerChild("draw", drawNumbers), fv::test::registerChild("holddraw", holdDraw), true);

} // namespace

class NummernkreisTest : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  void makeNummer_data();
  void makeNummer();
  void advancing();
  void drawingAcrossWorkstations_data() { fv::test::addEngines(); }
  void drawingAcrossWorkstations();
  void holderKilledMidDraw_data() { fv::test::addEngines(); }
  void holderKilledMidDraw();

private:
  std::unique_ptr<TConfig> newConfig(MemoryBackend &backend);
};

void NummernkreisTest::initTestCase()
{
  const QString root = fv::test::freshTempDir("nk");
  qputenv("FELVARO_CONFIG_DIR", (root + "/user").toUtf8());
  qputenv("FELVARO_SYSTEM_CONFIG_DIR", (root + "/system").toUtf8());
  TConfigNummernkreis::RegisterWithConfig();
}

std::unique_ptr<TConfig> NummernkreisTest::newConfig(MemoryBackend &backend)
{
  // A fresh app directory per call keeps configs independent. The caller's backend is declared
  // before the returned config, so it outlives it.
  auto config = std::make_unique<TConfig>(QStringList{}, fv::test::freshTempDir("nk_app"), fv::ProductValues{}, false);
  config->SetBackend(&backend);
  return config;
}

void NummernkreisTest::makeNummer_data()
{
  QTest::addColumn<bool>("active");
  QTest::addColumn<QString>("prefix");
  QTest::addColumn<QString>("suffix");
  QTest::addColumn<int>("diggets");
  QTest::addColumn<int>("lftNr");
  QTest::addColumn<QString>("expected");

  QTest::newRow("invoice format") << true << "RE-" << "/2013" << 4 << 12 << "RE-0012/2013";
  QTest::newRow("one digit") << true << "A" << "B" << 1 << 7 << "A7B";
  // Diggets is a minimum width with zero padding, never a truncation.
  QTest::newRow("longer than digits not cut") << true << "" << "" << 3 << 1234 << "1234";
  QTest::newRow("blanks kept") << true << " R " << " " << 2 << 5 << " R 05 ";
  QTest::newRow("inactive") << false << "RE-" << "" << 4 << 12 << "";
}

void NummernkreisTest::makeNummer()
{
  QFETCH(bool, active);
  QFETCH(QString, prefix);
  QFETCH(QString, suffix);
  QFETCH(int, diggets);
  QFETCH(int, lftNr);
  QFETCH(QString, expected);

  MemoryBackend backend;
  auto config = newConfig(backend);
  TConfigNummernkreis *range = TConfigNummernkreis::Rechnung(*config);
  QVERIFY(range);
  range->SetActive(active);
  range->SetPrefix(prefix);
  range->SetSuffix(suffix);
  range->SetDiggets(diggets);
  range->SetLftNr(lftNr);
  QCOMPARE(range->MakeNummer(), expected);
  QCOMPARE(range->DrawNummer(), expected);
  // MakeNummer only composes the number; DrawNummer returns the same text and advances the running
  // number only when the range is active.
  QCOMPARE(range->LftNr(), active ? lftNr + 1 : lftNr);
  // Key 10207 holds the invoice running number and key 10203 the active flag, written as "1" or
  // "0".
  QCOMPARE(backend.params.value("CONFIG_10207_ALLUSERS"), QString::number(active ? lftNr + 1 : lftNr));
  QCOMPARE(backend.params.value("CONFIG_10203_ALLUSERS"), active ? QString("1") : QString("0"));
}

void NummernkreisTest::advancing()
{
  MemoryBackend backend;
  auto config = newConfig(backend);
  TConfigNummernkreis *angebot = TConfigNummernkreis::Angebot(*config);
  TConfigNummernkreis *rechnung = TConfigNummernkreis::Rechnung(*config);

  // Never configured: inactive, one digit, running number 1.
  QVERIFY(!angebot->Active());
  QCOMPARE(angebot->Diggets(), 1);
  QCOMPARE(angebot->LftNr(), 1);
  QCOMPARE(angebot->MakeNummer(), QString());

  // On the inactive range IncLftNr(true) leaves 1, while false advances to 2; on the active
  // invoice range, true advances.
  angebot->IncLftNr(true);
  QCOMPARE(angebot->LftNr(), 1);
  angebot->IncLftNr(false);
  QCOMPARE(angebot->LftNr(), 2);
  QCOMPARE(backend.params.value("CONFIG_10202_ALLUSERS"), QString("2"));

  rechnung->SetActive(true);
  rechnung->IncLftNr(true);
  QCOMPARE(rechnung->LftNr(), 2);
  QCOMPARE(rechnung->DrawNummer(), QString("2"));
  QCOMPARE(rechnung->LftNr(), 3);
  // The invoice draw leaves the offer range untouched; its running number is kept under key 10202.
  QCOMPARE(angebot->LftNr(), 2);
}

void NummernkreisTest::drawingAcrossWorkstations()
{
  FV_TEST_DATABASE(db);
  Workstation ws(db.handler(), db.isPostgres());
  auto config = std::make_unique<TConfig>(QStringList{}, fv::test::freshTempDir("nk_draw"), fv::ProductValues{}, false);
  config->SetBackend(&ws);
  TConfigNummernkreis *range = TConfigNummernkreis::Rechnung(*config);
  range->SetActive(true);
  range->SetPrefix("RE-");
  range->SetSuffix("/2013");
  range->SetDiggets(4);
  range->SetLftNr(12);
  QCOMPARE(range->MakeNummer(), QString("RE-0012/2013"));

  // Nothing set up for the draws: the range keeps them apart by itself.
  QStringList args = db.childArgs();
  // Four children at 150 draws each must produce 600 numbers.
  args << "150";
  std::vector<std::unique_ptr<QProcess>> children;
  for (int i = 0; i < 4; ++i)
    children.emplace_back(fv::test::startChild("draw", args));
  QByteArray out;
  for (auto &c : children) {
    QVERIFY(c->waitForFinished(120000));
    QVERIFY2(c->exitCode() == 0, c->readAllStandardError().constData());
    out += c->readAllStandardOutput();
  }

  QStringList drawn = QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
  QCOMPARE(drawn.size(), 600);
  std::set<QString> distinct(drawn.begin(), drawn.end());
  QCOMPARE(int(distinct.size()), 600);
  // No gap: exactly the numbers 12 to 611.
  for (int nr = 12; nr < 612; ++nr)
    QVERIFY2(distinct.count(fv::composeNummer("RE-", "/2013", 4, nr)), qPrintable(QString::number(nr)));
  // The parent's range reads the running number left in the database by the children: 12 + 600.
  QCOMPARE(range->LftNr(), 612);
}

// A workstation killed in the middle of a draw holds up nobody: its step is
// undone and the next draw elsewhere is served at once.
void NummernkreisTest::holderKilledMidDraw()
{
  FV_TEST_DATABASE(db);
  Workstation ws(db.handler(), db.isPostgres());
  auto config = std::make_unique<TConfig>(QStringList{}, fv::test::freshTempDir("nk_kill"), fv::ProductValues{}, false);
  config->SetBackend(&ws);
  TConfigNummernkreis *range = TConfigNummernkreis::Rechnung(*config);
  range->SetActive(true);
  range->SetLftNr(5);

  const QStringList args = db.childArgs(); // puts the password into the environment first
  std::unique_ptr<QProcess> holder(fv::test::startChild("holddraw", args));
  QVERIFY2(fv::test::waitForOutput(*holder, "holding"), holder->readAllStandardError().constData());
  // Killing the holder drops its connection, so its uncommitted 999 and its lock go away with it.
  holder->kill();
  QVERIFY(holder->waitForFinished(10000));

  QElapsedTimer timer;
  timer.start();
  // The draw returns 5, not 999, and under a second shows it did not wait on the dead holder's
  // lock.
  QCOMPARE(range->DrawNummer(), QString("5"));
  QVERIFY2(timer.elapsed() < 1000, qPrintable(QString::number(timer.elapsed())));
  QCOMPARE(range->LftNr(), 6);
}

FV_TEST_MAIN(NummernkreisTest)
#include "tst_nummernkreis.moc"
