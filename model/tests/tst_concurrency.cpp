// Several workstations on one database at the same time, as real processes on
// both engines: the same element stored by all without the edit lock, two
// positions of one invoice edited at once, and workstations killed while they
// store. What the database must hold afterwards: one active row per element,
// no version twice, every reported store in the history, totals that match.
#include "db/DatabaseFactory.h"
#include "db/tests/DbTestUtil.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "model/EBAngebotRechnung.h"
#include "model/EBAngebotRechnungPosition.h"
#include "model/EBKunde.h"
#include "model/ModelClasses.h"
#include "testsupport/TestSupport.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QtTest>
#include <cmath>
#include <memory>

using fv::test::TestDatabase;
using Pos = TEBAngebotRechnungPosition;

namespace {

TEntityBeanGlobalList &global()
{
  return TEntityBeanGlobalList::Instance();
}

int count(TQVDatabaseHandler *h, const QString &sql, const TVariantArray &params = {})
{
  return h->CalcSQL_Int(-1, sql, params);
}

// Every ID of the table has exactly one active row and no version twice;
// returns a description of the first fault, empty when none.
QString versionFaults(TQVDatabaseHandler *h, const QString &table)
{
  TQVDataSet *ds = h->OpenSQL(QStringLiteral("SELECT [ID],SUM(CASE WHEN [VersionHistoryActive]=1 THEN 1 ELSE 0 END),"
                                             "COUNT(*),COUNT(DISTINCT [VersionHistory]) FROM [") +
                              table + QStringLiteral("] GROUP BY [ID]"));
  fv::DataSetCloser closer(ds);
  for (; !ds->Eof(); ds->Next()) {
    const int id = ds->Fields(0).AsInteger();
    if (ds->Fields(1).AsInteger() != 1)
      return QStringLiteral("%1 %2: %3 aktive Zeilen").arg(table).arg(id).arg(ds->Fields(1).AsInteger());
    if (ds->Fields(2).AsInteger() != ds->Fields(3).AsInteger())
      return QStringLiteral("%1 %2: Version doppelt").arg(table).arg(id);
  }
  return {};
}

std::unique_ptr<TQVDatabaseHandler> childHandler(const QStringList &args)
{
  TQVDatabaseFactory::registerStandardClasses();
  fv::model::RegisterModelClasses();
  return TestDatabase::handlerFromArgs(args);
}

// Stores one customer (ID args[5]) again and again for args[6] ms without
// the edit lock, each time with a name of its own, every other time after a
// reload; prints each name whose store was reported as done.
int storeSame(const QStringList &args)
{
  auto h = childHandler(args);
  global().FEntityBeanVersionHistoryMax = 0; // keep every version
  const int id = args.value(5).toInt();
  const QString me = args.value(7);
  QTextStream out(stdout);
  QElapsedTimer timer;
  timer.start();
  auto k = TEBKunde::CreateUnregistered(id, h.get());
  for (int i = 0; timer.elapsed() < args.value(6).toInt(); ++i) {
    if (i % 2) k->Load();
    const QString name = QStringLiteral("%1-%2").arg(me).arg(i);
    k->SetName(name);
    try {
      k->Store();
    } catch (const std::exception &e) {
      QTextStream(stderr) << "Fehler: " << fv::errorMessage(e) << Qt::endl;
      return 1;
    }
    out << name << Qt::endl;
  }
  return 0;
}

// Edits one position (ID args[6]) of an invoice (ID args[5]) args[7] times:
// a new amount, the position and its ancestors recalculated and stored, the
// invoice recalculated and stored, all in one transaction. Prints "ready"
// after the first edit; with args[8] = "forever" it goes on until killed.
int editPosition(const QStringList &args)
{
  auto h = childHandler(args);
  const bool endless = args.value(8) == QLatin1String("forever");
  auto *doc = TEBAngebotRechnung::Create(args.value(5).toInt(), h.get());
  auto *pos = Pos::Create(args.value(6).toInt(), h.get());
  QTextStream out(stdout);
  for (int i = 0; endless || i < args.value(7).toInt(); ++i) {
    pos->Load();
    pos->SetBetrag(double(QRandomGenerator::global()->bounded(1, 100000)) / 100);
    try {
      h->RunInTransaction([&] {
        pos->RecalcAndStore(true);
        QString message;
        doc->RecalcAndStore(message);
      });
    } catch (const std::exception &e) {
      QTextStream(stderr) << "Fehler: " << fv::errorMessage(e) << Qt::endl;
      return 1;
    }
    if (i == 0) out << "ready" << Qt::endl;
  }
  return 0;
}

const bool registered = [] {
  fv::test::registerChild(QStringLiteral("storesame"), storeSame);
  fv::test::registerChild(QStringLiteral("editposition"), editPosition);
  return true;
}();

struct Invoice {
  int doc = -1, parent = -1;
  QList<int> leaves;
};

// An invoice with one group position holding `leaves` positions, stored.
Invoice makeInvoice(TQVDatabaseHandler *h, int leaves)
{
  Invoice inv;
  auto *doc = TEBAngebotRechnung::Create(-1, h);
  doc->SetArt(1);
  doc->Store();
  Pos *parent = doc->NewPosition(nullptr);
  parent->SetName(QStringLiteral("Gruppe"));
  parent->SetTyp(int(fv::PositionTyp::ATParent));
  parent->Store();
  for (int i = 0; i < leaves; ++i) {
    Pos *p = doc->NewPosition(parent);
    p->SetName(QStringLiteral("Position %1").arg(i));
    p->SetTyp(int(fv::PositionTyp::ATPauschal));
    p->SetMwStSatz(0.19);
    p->SetBetrag(10);
    p->RecalcAndStore(true);
    inv.leaves << p->GetID();
  }
  QString message;
  doc->RecalcAndStore(message);
  inv.doc = doc->GetID();
  inv.parent = parent->GetID();
  global().Clear();
  return inv;
}

double activeValue(TQVDatabaseHandler *h, const QString &table, const QString &column, int id)
{
  return h->CalcSQL_Real(-1, QStringLiteral("SELECT [") + column + QStringLiteral("] FROM [") + table +
                                 QStringLiteral("] WHERE [ID]=:p1 AND [VersionHistoryActive]=1"),
                         TVariantArray{id});
}

// The parent is the sum of its positions and the invoice that of its leaves.
QString invoiceFaults(TQVDatabaseHandler *h, const Invoice &inv)
{
  double betrag = 0, netto = 0, brutto = 0;
  for (int id : inv.leaves) {
    betrag += activeValue(h, QStringLiteral("AngebotRechnungPosition"), QStringLiteral("Betrag"), id);
    netto += activeValue(h, QStringLiteral("AngebotRechnungPosition"), QStringLiteral("BetragNetto"), id);
    brutto += activeValue(h, QStringLiteral("AngebotRechnungPosition"), QStringLiteral("BetragBrutto"), id);
  }
  const double parent = activeValue(h, QStringLiteral("AngebotRechnungPosition"), QStringLiteral("Betrag"), inv.parent);
  if (std::abs(parent - betrag) > 0.005) return QStringLiteral("Gruppe %1, Positionen %2").arg(parent).arg(betrag);
  const double docNetto = activeValue(h, QStringLiteral("AngebotRechnung"), QStringLiteral("BetragNetto"), inv.doc);
  const double docBrutto = activeValue(h, QStringLiteral("AngebotRechnung"), QStringLiteral("BetragBrutto"), inv.doc);
  if (std::abs(docNetto - netto) > 0.005 || std::abs(docBrutto - brutto) > 0.005)
    return QStringLiteral("Rechnung %1/%2, Positionen %3/%4").arg(docNetto).arg(docBrutto).arg(netto).arg(brutto);
  return {};
}

} // namespace

class ConcurrencyTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase()
  {
    TQVDatabaseFactory::registerStandardClasses();
    fv::model::RegisterModelClasses();
  }
  void cleanup()
  {
    global().Clear();
    global().FEntityBeanVersionHistoryMax = 10;
  }

  void sameElementAtOnce_data()
  {
    fv::test::addEngineColumn();
    QTest::addColumn<int>("processes");
    for (const char *engine : {"sqlite", "postgres"})
      for (int n : {2, 4})
        QTest::addRow("%s, %d processes", engine, n) << QString::fromLatin1(engine) << n;
  }
  // Processes storing one element without the edit lock: every store they
  // report is in the history, one row is active, no version twice.
  void sameElementAtOnce()
  {
    FV_TEST_DATABASE(db);
    QFETCH(int, processes);
    auto h = db.handler();
    fv::model::ElementSchema().EnsureTables(h.get());
    auto *k = TEBKunde::Create(-1, h.get());
    k->SetName(QStringLiteral("Start"));
    k->Store();
    const int id = k->GetID();
    const QStringList args = db.childArgs();
    std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 0; i < processes; ++i)
      children.emplace_back(fv::test::startChild(QStringLiteral("storesame"),
                                                 args + QStringList{QString::number(id), QStringLiteral("3000"),
                                                                    QStringLiteral("w%1").arg(i)}));
    QStringList reported;
    for (auto &c : children) {
      QVERIFY(c->waitForFinished(120000));
      const QByteArray err = c->readAllStandardError();
      QVERIFY2(c->exitCode() == 0 && !err.contains("Fehler"), err.constData());
      reported += QString::fromUtf8(c->readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    }
    QVERIFY(reported.size() >= processes);
    QCOMPARE(versionFaults(h.get(), QStringLiteral("Kunde")), QString());
    QSet<QString> history;
    TQVDataSet *ds = h->OpenSQL(QStringLiteral("SELECT [Name] FROM [Kunde] WHERE [ID]=:p1"), TVariantArray{id});
    for (; !ds->Eof(); ds->Next()) history.insert(ds->Fields(0).AsString());
    ds->Close();
    for (const QString &name : reported) QVERIFY2(history.contains(name), qPrintable(name));
    QCOMPARE(count(h.get(), QStringLiteral("SELECT COUNT(*) FROM [Kunde] WHERE [ID]=:p1"), {id}), reported.size() + 1);
  }

  void twoPositionsOfOneInvoice_data() { fv::test::addEngines(); }
  // Two workstations each edit their own position of one invoice; the group
  // position and the invoice above them are stored by both.
  void twoPositionsOfOneInvoice()
  {
    FV_TEST_DATABASE(db);
    auto h = db.handler();
    fv::model::ElementSchema().EnsureTables(h.get());
    const Invoice inv = makeInvoice(h.get(), 2);
    const QStringList args = db.childArgs();
    std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 0; i < 2; ++i)
      children.emplace_back(fv::test::startChild(
          QStringLiteral("editposition"),
          args + QStringList{QString::number(inv.doc), QString::number(inv.leaves[i]), QStringLiteral("40")}));
    for (auto &c : children) {
      QVERIFY(c->waitForFinished(120000));
      QVERIFY2(c->exitCode() == 0, c->readAllStandardError().constData());
    }
    QCOMPARE(versionFaults(h.get(), QStringLiteral("AngebotRechnung")), QString());
    QCOMPARE(versionFaults(h.get(), QStringLiteral("AngebotRechnungPosition")), QString());
    QCOMPARE(invoiceFaults(h.get(), inv), QString());
  }

  void killedWhileStoring_data() { fv::test::addEngines(); }
  // A workstation killed (SIGKILL) in the middle of its edits, a few times:
  // after each kill the invoice equals its positions and every element has
  // one active row. scripts/killloop.sh runs the same for longer.
  void killedWhileStoring()
  {
    FV_TEST_DATABASE(db);
    auto h = db.handler();
    fv::model::ElementSchema().EnsureTables(h.get());
    const Invoice inv = makeInvoice(h.get(), 3);
    const QStringList args = db.childArgs();
    const int kills = qEnvironmentVariableIntValue("FV_KILL_ROUNDS") > 0 ? qEnvironmentVariableIntValue("FV_KILL_ROUNDS") : 4;
    for (int round = 0; round < kills; ++round) {
      std::unique_ptr<QProcess> child(fv::test::startChild(
          QStringLiteral("editposition"),
          args + QStringList{QString::number(inv.doc), QString::number(inv.leaves[round % 3]), QStringLiteral("0"),
                             QStringLiteral("forever")}));
      QVERIFY2(fv::test::waitForOutput(*child, "ready"), child->readAllStandardError().constData());
      QTest::qWait(50 + QRandomGenerator::global()->bounded(200));
      child->kill();
      QVERIFY(child->waitForFinished(10000));
      auto after = db.handler();
      QCOMPARE(versionFaults(after.get(), QStringLiteral("AngebotRechnung")), QString());
      QCOMPARE(versionFaults(after.get(), QStringLiteral("AngebotRechnungPosition")), QString());
      QCOMPARE(invoiceFaults(after.get(), inv), QString());
    }
  }

  void databaseRefusesSecondVersion_data()
  {
    fv::test::addEngineColumn();
    QTest::addColumn<QString>("sql");
    for (const char *engine : {"sqlite", "postgres"}) {
      QTest::addRow("%s second active row", engine)
          << QString::fromLatin1(engine)
          << "INSERT INTO [Kunde] ([ID],[VersionHistory],[VersionHistoryActive]) values (:p1,2,1)";
      QTest::addRow("%s version twice", engine)
          << QString::fromLatin1(engine)
          << "INSERT INTO [Kunde] ([ID],[VersionHistory],[VersionHistoryActive]) values (:p1,1,0)";
      QTest::addRow("%s active again", engine)
          << QString::fromLatin1(engine) << "UPDATE [Kunde] SET [VersionHistoryActive]=1 WHERE [ID]=:p1";
    }
  }
  // Whatever the code does, the database admits one active row per element
  // and each version once.
  void databaseRefusesSecondVersion()
  {
    FV_TEST_DATABASE(db);
    QFETCH(QString, sql);
    auto h = db.handler();
    fv::model::ElementSchema().EnsureTables(h.get());
    auto *k = TEBKunde::Create(-1, h.get());
    k->SetName(QStringLiteral("A"));
    k->Store();
    k->SetName(QStringLiteral("B"));
    k->Store(); // versions 1 (inactive) and 2 (active)
    QVERIFY_THROWS_EXCEPTION(fv::DatabaseError, h->ExecSQL(sql, TVariantArray{k->GetID()}));
    QCOMPARE(versionFaults(h.get(), QStringLiteral("Kunde")), QString());
  }

  void updateRepairsOldDatabase_data() { fv::test::addEngines(); }
  // A database written before the unique indexes, with an element stored
  // twice at once (two active rows, a version twice), gets the indexes by
  // the update; no row is lost and the newest version stays active.
  void updateRepairsOldDatabase()
  {
    FV_TEST_DATABASE(db);
    auto h = db.handler();
    fv::model::ElementSchema().EnsureTables(h.get());
    for (const QString &name : {QStringLiteral("uidx_Kunde_version"), QStringLiteral("uidx_Kunde_active")})
      h->ExecSQL(QStringLiteral("DROP INDEX [") + name + u']');
    const QString insert =
        QStringLiteral("INSERT INTO [Kunde] ([ID],[VersionHistory],[VersionHistoryActive],[Name]) values (:p1,:p2,:p3,:p4)");
    h->ExecSQL(insert, TVariantArray{100, 1, 0, QStringLiteral("v1")});
    h->ExecSQL(insert, TVariantArray{100, 2, 1, QStringLiteral("v2a")});
    h->ExecSQL(insert, TVariantArray{100, 2, 1, QStringLiteral("v2b")});
    h->ExecSQL(insert, TVariantArray{100, 3, 1, QStringLiteral("v3")});
    h->ExecSQL(insert, TVariantArray{101, 1, 1, QStringLiteral("x")});
    fv::model::ElementSchema().EnsureTables(h.get());
    QCOMPARE(versionFaults(h.get(), QStringLiteral("Kunde")), QString());
    QCOMPARE(count(h.get(), QStringLiteral("SELECT COUNT(*) FROM [Kunde] WHERE [ID]=100")), 4);
    QCOMPARE(h->CalcSQL_String(QString(), QStringLiteral("SELECT [Name] FROM [Kunde] WHERE [ID]=100 AND "
                                                        "[VersionHistoryActive]=1")),
             QStringLiteral("v3"));
    QVERIFY_THROWS_EXCEPTION(fv::DatabaseError, h->ExecSQL(insert, TVariantArray{101, 2, 1, QStringLiteral("y")}));
  }
};

FV_TEST_MAIN(ConcurrencyTest)
#include "tst_concurrency.moc"
