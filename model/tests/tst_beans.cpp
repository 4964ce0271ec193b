// Elements against real databases: every case runs on a SQLite file and on
// the PostgreSQL fixture.
#include "db/DataServices.h"
#include "db/DatabaseFactory.h"
#include "db/tests/DbTestUtil.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBeanAssociation.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "model/EBKunde.h"
#include "model/EBKundeMerkmal.h"
#include "model/EBMitarbeiter.h"
#include "model/EBTermin.h"
#include "model/ModelClasses.h"
#include "testsupport/TestSupport.h"
#include "core/DateSerial.h"
#include <QtTest>
#include <cmath>
#include <limits>

using fv::test::TestDatabase;

namespace {

// Shortcut to the global bean registry, which cleanup() clears after every test.
TEntityBeanGlobalList &global() { return TEntityBeanGlobalList::Instance(); }

// Returns a handler on the test database with every element table of the schema created.
std::unique_ptr<TQVDatabaseHandler> openSchema(const TestDatabase &db) {
  auto h = db.handler();
  fv::model::ElementSchema().EnsureTables(h.get());
  return h;
}

// Scalar integer query, with -1 passed to CalcSQL_Int as its default value.
int count(TQVDatabaseHandler *h, const QString &sql, const TVariantArray &params = {}) {
  return h->CalcSQL_Int(-1, sql, params);
}

// Statements a handler sends while it lives.
class SqlLog {
public:
  // Turns on SQL logging and keeps only event texts containing SQL, so a test can assert that a
  // store sent no statements.
  explicit SqlLog(TQVDatabaseHandler *h) : m_h(h) {
    h->setLogLevel(llSQL);
    h->setOnLogEvent([this](TQVDatabaseHandler *, bool, bool, bool, const QString &text, const std::exception *) {
      if (text.contains(QLatin1String("SQL"))) lines << text;
    });
  }
  // The callback captures this, so it is removed before the log object goes away.
  ~SqlLog() {
    m_h->setOnLogEvent({});
    m_h->setLogLevel(llNone);
  }
  QStringList lines;

private:
  TQVDatabaseHandler *m_h;
};

// Returns the message of an EntityError thrown by f; other exceptions pass through, and no
// exception gives the marker text.
QString errorText(const std::function<void()> &f) {
  try {
    f();
  } catch (const fv::EntityError &e) {
    return e.message();
  }
  return QStringLiteral("<kein Fehler>");
}

// Minimal DbSession for the configuration store: user 1, computer test, always a single client and
// no paths.
class Session : public fv::DbSession {
public:
  explicit Session(TQVDatabaseHandler *h) : m_h(h) {}
  TQVDatabaseHandler *mainHandler() override { return m_h; }
  bool clientServer() const override { return m_h->ClientServer(); }
  int currentUserId() const override { return 1; }
  QString currentComputer() const override { return QStringLiteral("test"); }
  bool isSingleRunningClient(bool) override { return true; }
  const TPaths *paths() const override { return nullptr; }

private:
  TQVDatabaseHandler *m_h;
};

// A child process that stores elements until it is killed.
int storeLoop(const QStringList &args) {
  TQVDatabaseFactory::registerStandardClasses();
  auto h = TestDatabase::handlerFromArgs(args);
  fv::model::RegisterModelClasses();
  QTextStream out(stdout);
  // Never ends: each customer gets one store and three more changing Ort, and ready is printed
  // after the third customer so the parent kills it only once stores are under way.
  for (int i = 0;; ++i) {
    TEBKunde *k = TEBKunde::Create(-1, h.get());
    k->SetName(QStringLiteral("Kunde %1").arg(i));
    k->Store();
    for (int v = 0; v < 3; ++v) {
      k->SetOrt(QStringLiteral("Ort %1").arg(v));
      k->Store();
    }
    if (i == 2) {
      out << "ready" << Qt::endl;
    }
  }
  return 0;
}

// The static initialiser registers the child entry point under storeloop before main runs, so the
// binary started as a child finds it.
const bool registered = [] {
  fv::test::registerChild(QStringLiteral("storeloop"), storeLoop);
  return true;
}();

} // namespace

class TestBeans : public QObject {
  Q_OBJECT

private slots:
  // Database and element classes are registered once for all tests.
  void initTestCase() {
    TQVDatabaseFactory::registerStandardClasses();
    fv::model::RegisterModelClasses();
  }
  // Clears registered beans and restores the history settings (keep 10, on) that single tests
  // change.
  void cleanup() {
    global().Clear();
    global().FEntityBeanVersionHistoryMax = 10;
    global().FEntityBeanVersionHistoryOnOff = true;
  }

  // Each _data function adds one row per engine, so the test runs on SQLite and PostgreSQL.
  void freshDatabase_data() { fv::test::addEngines(); }
  // Every table gets exactly the columns of the description, in order; a
  // second run creates nothing; the indexes exist.
  void freshDatabase() {
    FV_TEST_DATABASE(db);
    auto h = db.handler();
    const TEntitySchema &schema = fv::model::ElementSchema();
    const auto tables = schema.Tables();
    // On an empty database every table of the schema is created, so one name comes back per table.
    QCOMPARE(schema.EnsureTables(h.get()).size(), qsizetype(tables.size()));
    for (const auto &t : tables) {
      QStringList expected, actual;
      // The lists compare position by position, so the column order must match the description.
      for (const TParamInfo &c : t.Columns) expected << c.Name.toLower();
      for (const auto &c : h->columns(t.Name)) actual << c.name.toLower();
      QCOMPARE(actual, expected);
    }
    // The second run finds everything present and returns nothing.
    QVERIFY(schema.EnsureTables(h.get()).isEmpty());
    // Each engine keeps index names in its own catalogue.
    const QString indexSql = db.isPostgres() ? QStringLiteral("SELECT COUNT(*) FROM pg_indexes WHERE indexname=:p1")
                                             : QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE lower(name)=:p1");
    for (const char *name : {"idx_kunde_id", "idx_kunde_parent_id", "idx_merkmal_kunde_merkmal_id"})
      QCOMPARE(count(h.get(), indexSql, {QString::fromLatin1(name)}), 1);
  }

  void newElement_data() { fv::test::addEngines(); }
  void newElement() {
    FV_TEST_DATABASE(db);
    auto h = openSchema(db);
    h->UserID = 7;
    TEBKunde *k = TEBKunde::Create(-1, h.get());
    // The new ID is the LastID just drawn from IDTABLE.
    QVERIFY(k->GetID() > 0);
    QCOMPARE(k->GetID(), count(h.get(), QStringLiteral("SELECT [LastID] FROM [IDTABLE]")));
    QVERIFY(k->IsNew() && k->IsLoaded());
    QCOMPARE(k->MerkmalList()->Count(), 0); // new: loaded and empty, no query
    k->SetName(QStringLiteral("Müller GmbH"));
    // Binary value holding a NUL and a 0xFF byte, to show both survive the round trip.
    k->SetPassbild(QByteArray("\x00\x01\xff", 3));
    // Erinnerung is a date serial, here with a half-day fraction.
    k->SetErinnerung(45000.5);
    k->Store();
    QVERIFY(!k->IsNew() && !k->Modified());
    // The first store must write version 1 as the active row, with all three user columns set to
    // the handler's UserID 7.
    TQVDataSet *ds = h->OpenSQL(
        QStringLiteral("SELECT [VersionHistory],[VersionHistoryActive],[CreatedUser],[ModifiedUser],[OwnerUser],"
                       "[CreatedTime],[ModifiedTime] FROM [Kunde] WHERE [ID]=:p1"),
        TVariantArray{k->GetID()});
    {
      fv::DataSetCloser closer(ds);
      QVERIFY(!ds->Eof());
      QCOMPARE(ds->Fields(0).AsInteger(), 1);
      QCOMPARE(ds->Fields(1).AsInteger(), 1);
      QCOMPARE(ds->Fields(2).AsInteger(), 7);
      QCOMPARE(ds->Fields(3).AsInteger(), 7);
      QCOMPARE(ds->Fields(4).AsInteger(), 7);
      // Checks only that a real date serial was written as the creation time.
      QVERIFY(ds->Fields(5).AsFloat() > 40000);
      // The stored modification time must equal the bean's own value exactly.
      QCOMPARE(ds->Fields(6).AsFloat(), k->GetModifiedTime());
      ds->Next();
      QVERIFY(ds->Eof());
    }
    {
      // A second store of an unchanged element must send no SQL at all.
      SqlLog log(h.get());
      k->Store();
      QVERIFY2(log.lines.isEmpty(), qPrintable(log.lines.join(u'\n')));
    }
    // Another workstation reads the same values and times.
    auto h2 = db.handler();
    // An unregistered copy on a second handler reads the stored row itself rather than the bean of
    // the first handler.
    auto copy = TEBKunde::CreateUnregistered(k->GetID(), h2.get());
    QCOMPARE(copy->GetName(), QStringLiteral("Müller GmbH"));
    QCOMPARE(copy->GetPassbild(), QByteArray("\x00\x01\xff", 3));
    QCOMPARE(copy->GetErinnerung(), 45000.5);
    QCOMPARE(copy->GetModifiedTime(), k->GetModifiedTime());
    QCOMPARE(copy->GetCreatedUser(), 7);
    QVERIFY(!copy->Modified());
  }

  // Rows per engine: keep at most 10 history rows, or -1 to keep them all.
  void versionHistory_data() {
    fv::test::addEngineColumn();
    QTest::addColumn<int>("max");
    for (const char *engine : {"sqlite", "postgres"}) {
      QTest::addRow("%s keep 10", engine) << QString::fromLatin1(engine) << 10;
      QTest::addRow("%s keep all", engine) << QString::fromLatin1(engine) << -1;
    }
  }
  void versionHistory() {
    FV_TEST_DATABASE(db);
    QFETCH(int, max);
    auto h = openSchema(db);
    global().FEntityBeanVersionHistoryMax = max;
    TEBKunde *parent = TEBKunde::Create(-1, h.get());
    parent->SetName(QStringLiteral("Zentrale"));
    parent->Store();
    TEBKunde *k = TEBKunde::Create(-1, h.get());
    k->SetName(QStringLiteral("v1"));
    k->SetParent(parent);
    k->Store();
    // Each changed store adds one version, so versions 1 to 11 exist after the loop.
    for (int v = 2; v <= 11; ++v) {
      k->SetName(QStringLiteral("v%1").arg(v));
      k->Store();
      QCOMPARE(k->GetVersionHistory(), v);
    }
    TQVDataSet *ds = h->OpenSQL(QStringLiteral("SELECT [VersionHistory],[VersionHistoryActive],[Parent_ID],[Name] "
                                               "FROM [Kunde] WHERE [ID]=:p1 ORDER BY [VersionHistory]"),
                                TVariantArray{k->GetID()});
    fv::DataSetCloser closer(ds);
    // With a limit of 10, version 1 is pruned and 2 to 11 remain; with -1, all of 1 to 11 remain.
    const int first = max == 10 ? 2 : 1;
    for (int v = first; v <= 11; ++v, ds->Next()) {
      QVERIFY(!ds->Eof());
      QCOMPARE(ds->Fields(0).AsInteger(), v);
      // Only the newest row is active, and every history row keeps the parent link.
      QCOMPARE(ds->Fields(1).AsInteger(), v == 11 ? 1 : 0);
      QCOMPARE(ds->Fields(2).AsInteger(), parent->GetID());
      QCOMPARE(ds->Fields(3).AsString(), QStringLiteral("v%1").arg(v));
    }
    QVERIFY(ds->Eof());
  }

  void editLock_data() { fv::test::addEngines(); }
  void editLock() {
    FV_TEST_DATABASE(db);
    auto h1 = openSchema(db);
    auto h2 = db.handler();
    // The two handlers must be separate sessions, because locks are held per session.
    QVERIFY(h1->GetSessionID() != h2->GetSessionID());
    TEBKunde *k1 = TEBKunde::Create(-1, h1.get());
    k1->SetName(QStringLiteral("A"));
    k1->Store();
    // Create on another handler gives a separate bean, not the one registered for h1.
    TEBKunde *k2 = TEBKunde::Create(k1->GetID(), h2.get());
    QVERIFY(k2 != k1);
    QCOMPARE(k2->GetName(), QStringLiteral("A"));

    QVERIFY(k1->Lock());
    QVERIFY(k1->Lock()); // again by the holder
    k1->SetName(QStringLiteral("B"));
    k1->Store();
    // k2's session is refused while k1 holds the lock.
    QVERIFY(!k2->Lock());
    QVERIFY(!k2->IsLocked());
    QCOMPARE(k2->GetName(), QStringLiteral("A")); // refused without reload
    k2->UnLock(); // frees nothing of another session
    QVERIFY(!k2->Lock());
    k1->UnLock();
    // Once the lock is freed, k2's lock succeeds and brings the stored name B with it.
    QVERIFY(k2->Lock());
    QCOMPARE(k2->GetName(), QStringLiteral("B"));
    // Now k1's session is the one refused.
    QVERIFY(!k1->Lock());
    k2->UnLock();
    // After the last unlock, no row of the element keeps a Locked value.
    QCOMPARE(count(h1.get(), QStringLiteral("SELECT COUNT(*) FROM [Kunde] WHERE [ID]=:p1 AND [Locked] IS NOT NULL"),
                   {k1->GetID()}),
             0);
  }

  void associations_data() { fv::test::addEngines(); }
  void associations() {
    FV_TEST_DATABASE(db);
    auto h = openSchema(db);
    TEBKunde *k = TEBKunde::Create(-1, h.get());
    k->SetName(QStringLiteral("Kunde"));
    k->Store();
    TEBKundeMerkmal *vip = TEBKundeMerkmal::Create(-1, h.get());
    vip->SetName(QStringLiteral("VIP"));
    vip->Store();

    k->AddMerkmal(vip);
    k->AddMerkmal(vip); // no duplicate
    QCOMPARE(k->MerkmalList()->Count(), 1);
    // Adding on one side also fills the partner's inverse list.
    QCOMPARE(vip->KundeList()->Count(), 1);
    QCOMPARE(vip->GetKunde(0), k);
    k->Store();
    const QString links = QStringLiteral("SELECT COUNT(*) FROM [Merkmal_Kunde] WHERE [Kunde_ID]=:p1 AND [Merkmal_ID]=:p2");
    // Exactly one active link row is stored for the pair.
    QCOMPARE(count(h.get(), links + QStringLiteral(" AND [VersionHistoryActive]=1"), {k->GetID(), vip->GetID()}), 1);
    QCOMPARE(count(h.get(), QStringLiteral("SELECT COUNT(*) FROM [Merkmal_Kunde]")), 1);
    {
      // Unchanged associations send nothing; a changed name sends no link SQL.
      SqlLog log(h.get());
      k->Store();
      QVERIFY2(log.lines.isEmpty(), qPrintable(log.lines.join(u'\n')));
      k->SetName(QStringLiteral("Kunde 2"));
      k->Store();
      QVERIFY(!log.lines.isEmpty());
      QVERIFY2(!log.lines.join(u'\n').contains(QLatin1String("Merkmal_Kunde")), qPrintable(log.lines.join(u'\n')));
    }
    // Read back on another workstation, with the preloaded caption.
    auto h2 = db.handler();
    // A fresh bean on a second handler loads the link with the partner's caption but leaves the
    // partner itself unloaded.
    TEBKunde *other = TEBKunde::Create(k->GetID(), h2.get());
    QCOMPARE(other->MerkmalList()->Count(), 1);
    QCOMPARE(other->MerkmalList()->getItem(0)->GetCaption(), QStringLiteral("VIP"));
    QVERIFY(!other->MerkmalList()->getItemEntityBean(0)->IsLoaded());

    // Parents: moving an element between children lists.
    TEBKunde *p1 = TEBKunde::Create(-1, h.get());
    p1->SetName(QStringLiteral("P1"));
    p1->Store();
    TEBKunde *p2 = TEBKunde::Create(-1, h.get());
    p2->SetName(QStringLiteral("P2"));
    p2->SetParent(p1);
    p2->Store();
    k->SetParent(p1);
    // Setting a parent adds k to p1's children at once, before any store.
    QCOMPARE(p1->ChildList()->Count(), 2);
    k->Store();
    k->SetParent(p2);
    // Moving k to p2 takes it out of p1's list and puts it into p2's.
    QCOMPARE(p1->ChildList()->Count(), 1);
    QCOMPARE(p2->ChildList()->Count(), 1);
    QCOMPARE(p2->GetChild(0), k);
    QCOMPARE(k->GetParent(), p2);
    k->Store();
    // Both counts agree only if every stored row of k, active or history, carries Parent_ID p2.
    QCOMPARE(count(h.get(), QStringLiteral("SELECT COUNT(*) FROM [Kunde] WHERE [ID]=:p1 AND [Parent_ID]=:p2"),
                   {k->GetID(), p2->GetID()}),
             count(h.get(), QStringLiteral("SELECT COUNT(*) FROM [Kunde] WHERE [ID]=:p1"), {k->GetID()}));
    // Dotted paths walk associations, so Parent.Parent reaches p1 from k.
    QCOMPARE(k->GetValue(QStringLiteral("Parent.Name")).toString(), QStringLiteral("P2"));
    QCOMPARE(k->GetValue(QStringLiteral("Parent.Parent.Name")).toString(), QStringLiteral("P1"));
    // At level 2 the indent is eight spaces.
    QCOMPARE(k->GetValue(QStringLiteral("LEVELINDENT")).toString(), QString(8, u' '));
    QCOMPARE(k->GetValue(QStringLiteral("LEVEL")).toInt(), 2);

    // Path errors with their texts.
    QCOMPARE(errorText([&] { p1->GetValue(QStringLiteral("Parent.Name")); }),
             QStringLiteral("AssociationEntityBean \"parent\" in EntityBean \"TEBKunde\" nicht vorhanden"));
    // A to-many association needs an index even when it holds a single child.
    QCOMPARE(errorText([&] { p1->GetValue(QStringLiteral("Child.Name")); }),
             QStringLiteral("TEntityBeanAssociationList.findEntityBean \"child\" - Kardinalität ist größer als 1"));
    // Index 3 on a list with one child fails with a range message.
    QCOMPARE(errorText([&] { p1->GetValue(QStringLiteral("Child[3].Name")); }),
             QStringLiteral("TEntityBeanAssociationList.findEntityBean \"child[3]\" - Listenindex (3) überschreitet "
                            "das Maximum (1)"));
    QCOMPARE(p1->GetValue(QStringLiteral("Child[0].Name")).toString(), QStringLiteral("P2"));

    // Employees and appointments through their link table.
    TEBMitarbeiter *m = TEBMitarbeiter::Create(-1, h.get());
    m->SetName(QStringLiteral("Ma"));
    TEBTermin *t = TEBTermin::Create(-1, h.get());
    t->SetName(QStringLiteral("Termin"));
    t->Store();
    // m is still unsaved here, and storing it writes both the element and the link row.
    m->AddTermin(t);
    m->Store();
    QCOMPARE(count(h.get(), QStringLiteral("SELECT COUNT(*) FROM [Mitarbeiter_Termin] WHERE [Mitarbeiter_ID]=:p1"),
                   {m->GetID()}),
             1);
    QCOMPARE(t->GetMitarbeiter(0), m);

    // Remove deletes the element and its links at once.
    k->Remove();
    QCOMPARE(count(h.get(), QStringLiteral("SELECT COUNT(*) FROM [Kunde] WHERE [ID]=:p1"), {k->GetID()}), 0);
    QCOMPARE(count(h.get(), QStringLiteral("SELECT COUNT(*) FROM [Merkmal_Kunde]")), 0);
    // The partners' in-memory lists drop k as well.
    QCOMPARE(vip->KundeList()->Count(), 0);
    QCOMPARE(p2->ChildList()->Count(), 0);
  }

  void twoWorkstations_data() { fv::test::addEngines(); }
  // Stale copies never undo what another workstation stored meanwhile.
  void twoWorkstations() {
    FV_TEST_DATABASE(db);
    auto h1 = openSchema(db);
    auto h2 = db.handler();
    TEBKunde *k1 = TEBKunde::Create(-1, h1.get());
    k1->SetName(QStringLiteral("Alt"));
    k1->Store();
    TEBKundeMerkmal *m1 = TEBKundeMerkmal::Create(-1, h1.get());
    m1->Store();
    TEBKundeMerkmal *m2 = TEBKundeMerkmal::Create(-1, h1.get());
    m2->Store();
    TEBKunde *x = TEBKunde::Create(-1, h1.get());
    x->Store();

    // k2 is read on the second workstation before h1 adds a feature and a child.
    TEBKunde *k2 = TEBKunde::Create(k1->GetID(), h2.get());
    QCOMPARE(k2->GetName(), QStringLiteral("Alt"));
    QCOMPARE(k2->MerkmalList()->Count(), 0);
    QCOMPARE(k2->ChildList()->Count(), 0);

    k1->AddMerkmal(m1);
    k1->Store();
    x->SetParent(k1);
    x->Store();

    // k2 stores with its stale lists, and the links h1 added must survive.
    k2->SetName(QStringLiteral("Neu"));
    k2->Store();
    k2->AddMerkmal(TEBKundeMerkmal::Create(m2->GetID(), h2.get()));
    TEBKunde *y = TEBKunde::Create(-1, h2.get());
    y->Store();
    k2->AddChild(y);
    k2->Store();

    // Both features are linked: m1 from h1 and m2 from h2.
    QCOMPARE(count(h1.get(), QStringLiteral("SELECT COUNT(*) FROM [Merkmal_Kunde] WHERE [Kunde_ID]=:p1"), {k1->GetID()}),
             2);
    // Both children are active: x from h1 and y from h2.
    QCOMPARE(count(h1.get(), QStringLiteral("SELECT COUNT(*) FROM [Kunde] WHERE [Parent_ID]=:p1 AND "
                                            "[VersionHistoryActive]=1"),
                   {k1->GetID()}),
             2);
    // The name is the last one stored, which is h2's.
    QCOMPARE(h1->CalcSQL_String(QString(), QStringLiteral("SELECT [Name] FROM [Kunde] WHERE [ID]=:p1 AND "
                                                         "[VersionHistoryActive]=1"),
                                TVariantArray{k1->GetID()}),
             QStringLiteral("Neu"));
    QCOMPARE(count(h1.get(), QStringLiteral("SELECT COUNT(*) FROM [Kunde] WHERE [ID]=:p1 AND [VersionHistoryActive]=1"),
                   {k1->GetID()}),
             1);
    // A reload reads the links again.
    k1->Load();
    QCOMPARE(k1->MerkmalList()->Count(), 2);
    QCOMPARE(k1->GetName(), QStringLiteral("Neu"));
  }

  // Columns: the other workstation's action, the row count and version expected after the final
  // store, and whether that store runs inside the caller's transaction.
  void storeAfterOtherWorkstation_data() {
    fv::test::addEngineColumn();
    QTest::addColumn<bool>("history");
    QTest::addColumn<QString>("other");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("inTransaction");
    for (const char *engine : {"sqlite", "postgres"}) {
      const QString e = QString::fromLatin1(engine);
      for (const char *other : {"nothing", "stored", "removed", "column elsewhere"}) {
        // With history, A and A2 make 2 rows and B adds one, giving 3; another workstation's store
        // adds one more, giving 4; after a removal, B comes back as one row at version 2.
        const int rows = QByteArray(other) == "stored" ? 4 : QByteArray(other) == "removed" ? 1 : 3;
        const int version = QByteArray(other) == "removed" ? 2 : rows;
        QTest::addRow("%s history %s, inside the caller's transaction", engine, other)
            << e << true << QString::fromLatin1(other) << rows << version << true;
      }
      QTest::addRow("%s history nothing", engine) << e << true << "nothing" << 3 << 3 << false;
      QTest::addRow("%s history stored", engine) << e << true << "stored" << 4 << 4 << false;
      QTest::addRow("%s history removed", engine) << e << true << "removed" << 1 << 2 << false;
      QTest::addRow("%s history column", engine) << e << true << "column" << 3 << 3 << false;
      QTest::addRow("%s history column elsewhere", engine) << e << true << "column elsewhere" << 3 << 3 << false;
      // Without history each store overwrites the single row, so every case ends with one row at
      // version 1.
      QTest::addRow("%s single row nothing", engine) << e << false << "nothing" << 1 << 1 << false;
      QTest::addRow("%s single row stored", engine) << e << false << "stored" << 1 << 1 << false;
      QTest::addRow("%s single row removed", engine) << e << false << "removed" << 1 << 1 << false;
      QTest::addRow("%s single row column", engine) << e << false << "column" << 1 << 1 << false;
      QTest::addRow("%s single row column elsewhere", engine) << e << false << "column elsewhere" << 1 << 1 << false;
    }
  }
  // An element stored again after another workstation stored or removed it,
  // or after a column was added to its table outside the element layer (then
  // reloaded), ends with one active row holding this store's values and every
  // column no value declares.
  void storeAfterOtherWorkstation() {
    FV_TEST_DATABASE(db);
    QFETCH(bool, history);
    QFETCH(QString, other);
    QFETCH(int, rows);
    QFETCH(int, version);
    QFETCH(bool, inTransaction);
    // History is switched per row, and cleanup() switches it back on.
    global().FEntityBeanVersionHistoryOnOff = history;
    auto h1 = openSchema(db);
    auto h2 = db.handler();
    TEBKunde *parent = TEBKunde::Create(-1, h1.get());
    parent->Store();
    TEBKunde *k = TEBKunde::Create(-1, h1.get());
    k->SetName(QStringLiteral("A"));
    k->SetParent(parent);
    k->Store();
    k->SetName(QStringLiteral("A2"));
    k->Store();

    auto copy = TEBKunde::CreateUnregistered(k->GetID(), h2.get());
    QCOMPARE(copy->GetName(), QStringLiteral("A2"));
    // The other workstation stores Ort Bonn first, and k's later store must replace it.
    if (other == QLatin1String("stored")) {
      copy->SetOrt(QStringLiteral("Bonn"));
      copy->Store();
    } else if (other == QLatin1String("removed")) {
      copy->Remove();
    } else if (other.startsWith(QLatin1String("column"))) {
      // Through the element's own handler, whose cached statements learn of
      // the change, or through another connection behind their back.
      TQVDatabaseHandler *alter = other == QLatin1String("column") ? h1.get() : h2.get();
      alter->addField(QStringLiteral("Kunde"), QStringLiteral("Zusatzspalte"), ftInteger, 0);
      alter->ExecSQL(QStringLiteral("UPDATE [Kunde] SET [Zusatzspalte]=:p1 WHERE [ID]=:p2"),
                     TVariantArray{5, k->GetID()});
      // k reloads after the column change, so it stores with the new table layout.
      k->Load();
    }
    k->SetName(QStringLiteral("B"));
    // Optionally nests the store in a transaction opened by the caller.
    if (inTransaction) h1->BeginTrans();
    k->Store();
    if (inTransaction) h1->CommitTrans();

    QCOMPARE(k->GetVersionHistory(), version);
    // The count covers active and history rows alike.
    QCOMPARE(count(h1.get(), QStringLiteral("SELECT COUNT(*) FROM [Kunde] WHERE [ID]=:p1"), {k->GetID()}), rows);
    TQVDataSet *ds = h1->OpenSQL(QStringLiteral("SELECT * FROM [Kunde] WHERE [ID]=:p1 AND [VersionHistoryActive]=1"),
                                 TVariantArray{k->GetID()});
    fv::DataSetCloser closer(ds);
    QVERIFY(!ds->Eof());
    QCOMPARE(ds->FieldByName(QStringLiteral("Name")).AsString(), QStringLiteral("B"));
    QCOMPARE(ds->FieldByName(QStringLiteral("Ort")).AsString(), QString()); // the last store wins
    QCOMPARE(ds->FieldByName(QStringLiteral("VersionHistory")).AsInteger(), version);
    // A removed element comes back with its values; its link was removed with it.
    QCOMPARE(ds->FieldByName(QStringLiteral("Parent_ID")).AsInteger(),
             other == QLatin1String("removed") ? 0 : parent->GetID());
    // The column no value declares keeps the 5 written outside the element layer.
    if (other.startsWith(QLatin1String("column")))
      QCOMPARE(ds->FieldByName(QStringLiteral("Zusatzspalte")).AsInteger(), 5);
    ds->Next();
    QVERIFY(ds->Eof());
  }

  void lists_data() { fv::test::addEngines(); }
  void lists() {
    FV_TEST_DATABASE(db);
    auto h = openSchema(db);
    QList<int> ids;
    // Names are out of insert order, so an order by caption differs from ID order.
    const char *names[] = {"B", "A", "C", "D"};
    for (int i = 0; i < 4; ++i) {
      TEBKunde *k = TEBKunde::Create(-1, h.get());
      k->SetName(QString::fromLatin1(names[i]));
      k->SetStammnummer(10 + i);
      k->SetArchiv(i == 3 ? 1 : 0);
      k->Store();
      ids << k->GetID();
    }
    // The registry is cleared so the lists below must create their beans afresh.
    global().Clear();

    TEBKundeList captions(h.get());
    // Without an order the three unarchived customers come sorted by caption: A, B, C.
    captions.Load(QStringLiteral("[Archiv]=:p1"), QString(), {0}, false);
    QCOMPARE(captions.Count(), 3);
    QCOMPARE(captions.getItem(0)->GetCaption(), QStringLiteral("A"));
    // A caption-only load creates beans that are not loaded.
    QVERIFY(!captions.getItem(0)->IsLoaded());
    QVERIFY(!captions.getItem(0)->Modified());
    QCOMPARE(captions.GetIDsAsString(QStringLiteral("("), QStringLiteral(","), QStringLiteral(")")),
             QStringLiteral("(%1,%2,%3)").arg(ids[1]).arg(ids[0]).arg(ids[2]));
    TEBKundeList empty(h.get());
    // An empty list gives an empty string, without the brackets.
    QCOMPARE(empty.GetIDsAsString(QStringLiteral("("), QStringLiteral(","), QStringLiteral(")")), QString());

    TEBKundeList full(h.get());
    full.Load(QStringLiteral("[Archiv]=:p1"), QStringLiteral("[Stammnummer] DESC"), {0}, true);
    QCOMPARE(full.Count(), 3);
    QCOMPARE(full.getItem(0)->GetStammnummer(), 12);
    QVERIFY(full.getItem(0)->IsLoaded());
    // The full load reuses the beans the caption load registered.
    for (int i = 0; i < full.Count(); ++i) QVERIFY(captions.FindEntityBean(full.getItem(i)->GetID()) == full.getItem(i));

    // A caption load neither marks loaded elements modified nor overwrites an edit.
    TEntityBean *edited = full.getItem(0);
    edited->SetValue(QStringLiteral("Name"), QStringLiteral("Bearbeitet"));
    captions.Load(QStringLiteral("[Archiv]=:p1"), QString(), {0}, false);
    // The caption follows the unsaved edit.
    QCOMPARE(edited->GetCaption(), QStringLiteral("Bearbeitet"));
    QCOMPARE(edited->GetValue(QStringLiteral("Name")).toString(), QStringLiteral("Bearbeitet"));
    QVERIFY(!full.getItem(1)->Modified());
    QVERIFY(!full.getItem(2)->Modified());

    // Stable sort by value: equal names keep their order.
    TEBKundeList sorted(h.get());
    // Loaded by Stammnummer as B, A, D; renaming the last one to B creates a tie for the stable
    // sort.
    sorted.Load(QStringLiteral("[ID] IN (:p1,:p2,:p3)"), QStringLiteral("[Stammnummer]"), {ids[0], ids[1], ids[3]}, true);
    sorted.getItem(2)->SetValue(QStringLiteral("Name"), QStringLiteral("B"));
    sorted.SortByValue(QStringLiteral("Name"), false);
    QCOMPARE(sorted.getItem(0)->GetID(), ids[1]);
    QCOMPARE(sorted.getItem(1)->GetID(), ids[0]);
    QCOMPARE(sorted.getItem(2)->GetID(), ids[3]);

    // COUNT without the archive filter covers all four customers.
    QCOMPARE(full.LoadCalculateExpressionInt(QStringLiteral("COUNT(*)"), QString(), {}, -1), 4);
    QCOMPARE(full.LoadCalculateExpressionInt(QStringLiteral("MAX([Stammnummer])"), QStringLiteral("[Archiv]=:p1"),
                                             {0}, -1),
             12);
    // No matching row gives the default -1.
    QCOMPARE(full.LoadCalculateExpressionInt(QStringLiteral("MAX(Stammnummer)"), QStringLiteral("[ID]=:p1"), {-5}, -1),
             -1);
    // Two expressions through the single-value call raise this error.
    QCOMPARE(errorText([&] {
               QVariant v;
               full.LoadCalculateExpression(QStringLiteral("MIN(ID),MAX(ID)"), QString(), {}, v);
             }),
             QStringLiteral("TEntityBeanList.LoadCalculateExpression liefert 2 statt 1 Wert zurück. Siehe "
                            "LoadCalculateExpressionS für mehrere Werte"));
    // Field lists from settings or callers never carry foreign SQL.
    for (const char *bad : {"Name;DELETE FROM Kunde", "Name,(SELECT Passwort FROM Mitarbeiter)", "Name'--", "Unbekannt"})
      QVERIFY_THROWS_EXCEPTION(fv::EntityError, full.Load(QString(), QString::fromLatin1(bad), {}, false));
    // After the refused loads the list is empty.
    QCOMPARE(full.Count(), 0);
    TVariantArray sums;
    // Two expressions give two values in the array.
    full.LoadCalculateExpressions(QStringLiteral("_SUMDATETIME(Erinnerung),COUNT(ID)"), QString(), {}, sums);
    QCOMPARE(int(sums.size()), 2);
    // Grouped and ordered by Archiv, the first group is Archiv 0 with three customers.
    TQVDataSet *grouped = full.LoadDataSet(QStringLiteral("Archiv,COUNT(*) AS Anzahl"), QString(),
                                           QStringLiteral("Archiv"), {}, false, QStringLiteral("Archiv"));
    fv::DataSetCloser closer(grouped);
    QCOMPARE(grouped->Fields(1).AsInteger(), 3);
  }

  void values_data() { fv::test::addEngines(); }
  // Loaded values take their declared types; a NULL read stores back as NULL;
  // an element that was never loaded loads before a value is set.
  void values() {
    FV_TEST_DATABASE(db);
    auto h = openSchema(db);
    TEBMitarbeiter *m = TEBMitarbeiter::Create(-1, h.get());
    m->SetName(QStringLiteral("Admin"));
    m->SetIsAdmin(true);
    m->SetGeburtsdatum(30000);
    m->SetStammnummer(5);
    m->Store();
    // NULLs are written outside the element layer.
    h->ExecSQL(QStringLiteral("UPDATE [Mitarbeiter] SET [Stammnummer]=NULL, [Vorname]=NULL WHERE [ID]=:p1"),
               TVariantArray{m->GetID()});
    auto h2 = db.handler();
    TEBMitarbeiter *copy = TEBMitarbeiter::Create(m->GetID(), h2.get());
    // The loaded values are typed Bool and Double on both engines.
    QCOMPARE(copy->GetValue(QStringLiteral("IsAdmin")).typeId(), QMetaType::Bool);
    QCOMPARE(copy->GetValue(QStringLiteral("Geburtsdatum")).typeId(), QMetaType::Double);
    QVERIFY(fv::isNullValue(copy->GetValue(QStringLiteral("Stammnummer"))));
    QVERIFY(fv::isNullValue(copy->GetValue(QStringLiteral("Vorname"))));
    // Storing another value must not turn the NULLs into empty text or zero.
    copy->SetLogin(QStringLiteral("admin"));
    copy->Store();
    QCOMPARE(count(h2.get(), QStringLiteral("SELECT COUNT(*) FROM [Mitarbeiter] WHERE [ID]=:p1 AND "
                                            "[VersionHistoryActive]=1 AND [Stammnummer] IS NULL AND [Vorname] IS NULL"),
                   {m->GetID()}),
             1);

    // Set on an element that was never read: loaded first, nothing lost.
    const int id = m->GetID();
    // The registry is cleared so the next Create gives an unloaded bean.
    global().Clear();
    TEBMitarbeiter *lazy = TEBMitarbeiter::Create(id, h.get());
    QVERIFY(!lazy->IsLoaded());
    // Setting a value loads the bean first, so Name and Login keep their stored values.
    lazy->SetVorname(QStringLiteral("Anna"));
    QVERIFY(lazy->IsLoaded());
    QCOMPARE(lazy->GetName(), QStringLiteral("Admin"));
    lazy->Store();
    QCOMPARE(h->CalcSQL_String(QString(), QStringLiteral("SELECT [Name] FROM [Mitarbeiter] WHERE [ID]=:p1 AND "
                                                        "[VersionHistoryActive]=1"),
                               TVariantArray{id}),
             QStringLiteral("Admin"));
    QCOMPARE(lazy->GetLogin(), QStringLiteral("admin"));
  }

  void badValues_data() { fv::test::addEngines(); }
  // Values no column of their type can hold are refused before any SQL, with
  // the same German message on both engines naming the field; nothing is stored.
  void badValues() {
    FV_TEST_DATABASE(db);
    // Expected problem texts, which the message template below completes.
    const QString range = QStringLiteral("die Zahl liegt nicht zwischen -2147483648 und 2147483647");
    const QString dates = QStringLiteral("das Datum liegt nicht zwischen dem 01.01.0100 und dem 31.12.9999");
    const QString nan = QStringLiteral("keine gültige Zahl");
    const QString nul = QStringLiteral("der Text enthält ein Nullzeichen");
    // An empty problem means the value must store.
    const struct {
      const char *name, *field;
      QVariant value;
      QString problem; // empty: stored
    } cases[] = {
        {"double beyond every integer", "Stammnummer", 1e20, range},
        {"integer beyond the column", "Stammnummer", QVariant(qlonglong(3000000000)), range},
        {"negative double beyond the column", "Stammnummer", -3e9, range},
        {"integer NaN", "Stammnummer", std::nan(""), nan},
        {"largest integer", "Stammnummer", QVariant(qlonglong(2147483647)), QString()},
        {"NUL in a text", "Name", QString::fromUtf8("a\0b", 3), nul},
        {"NUL in a memo", "Bemerkungen", QString::fromUtf8("x\0", 2), nul},
        {"text beyond its length", "Name", QString(100000, u'x'),
         QStringLiteral("der Text ist mit 100000 Zeichen länger als die erlaubten 255")},
        {"text of its length", "Name", QString(255, u'y'), QString()},
        {"date NaN", "Erinnerung", std::nan(""), nan},
        {"date infinite", "Erinnerung", std::numeric_limits<double>::infinity(), nan},
        {"date after 9999", "Erinnerung", fv::dateToSerial(QDate(10000, 1, 1)), dates},
        {"date before 0100", "Erinnerung", fv::dateToSerial(QDate(99, 12, 31)), dates},
        {"last date", "Erinnerung", fv::dateToSerial(QDate(9999, 12, 31)) + 0.5, QString()},
        {"first date", "Erinnerung", fv::dateToSerial(QDate(100, 1, 1)), QString()},
    };
    auto h = openSchema(db);
    for (const auto &c : cases) {
      const QString field = QString::fromLatin1(c.field);
      TEBKunde *k = TEBKunde::Create(-1, h.get());
      k->SetName(QStringLiteral("Gut"));
      k->Store();
      // Each case starts from a stored good element, so a refused store leaves exactly one row.
      k->SetValue(field, c.value);
      const QString message = errorText([&] { k->Store(); });
      const int rows = count(h.get(), QStringLiteral("SELECT COUNT(*) FROM [Kunde] WHERE [ID]=:p1"), {k->GetID()});
      if (c.problem.isEmpty()) {
        // A stored value adds a second version row.
        QVERIFY2(message == QLatin1String("<kein Fehler>") && rows == 2, c.name);
        continue;
      }
      QCOMPARE(message,
               QStringLiteral("Der Wert im Feld \"%1\" kann nicht gespeichert werden: %2.").arg(field, c.problem));
      QVERIFY2(rows == 1, c.name);
      QCOMPARE(h->CalcSQL_String(QString(), QStringLiteral("SELECT [Name] FROM [Kunde] WHERE [ID]=:p1"),
                                 TVariantArray{k->GetID()}),
               QStringLiteral("Gut"));
      QVERIFY(k->Modified()); // the typed value is kept for the user to correct
    }
  }

  void failedStore_data() { fv::test::addEngines(); }
  // A store that fails half way leaves database and element as they were.
  void failedStore() {
    FV_TEST_DATABASE(db);
    auto h = openSchema(db);
    TEBKunde *k = TEBKunde::Create(-1, h.get());
    k->SetName(QStringLiteral("vorher"));
    k->Store();
    TEBKundeMerkmal *m = TEBKundeMerkmal::Create(-1, h.get());
    m->Store();
    // Dropping a column the element still writes makes its next store fail in the database.
    h->deleteField(QStringLiteral("Kunde"), QStringLiteral("Fax"));
    k->SetName(QStringLiteral("nachher"));
    k->AddMerkmal(m);
    QVERIFY_THROWS_EXCEPTION(std::exception, k->Store());
    // No transaction is left open after the failure.
    QCOMPARE(h->TransactionDepth(), 0);
    // Element and list stay modified, and the version stays at 1.
    QVERIFY(k->Modified(false));
    QVERIFY(k->MerkmalList()->IsModified());
    QCOMPARE(k->GetVersionHistory(), 1);
    QCOMPARE(count(h.get(), QStringLiteral("SELECT COUNT(*) FROM [Kunde] WHERE [ID]=:p1"), {k->GetID()}), 1);
    QCOMPARE(count(h.get(), QStringLiteral("SELECT COUNT(*) FROM [Merkmal_Kunde]")), 0);
    // Recreating the column lets the same pending changes store as version 2, link included.
    fv::model::ElementSchema().EnsureTables(h.get());
    k->Store();
    QCOMPARE(k->GetVersionHistory(), 2);
    QCOMPARE(count(h.get(), QStringLiteral("SELECT COUNT(*) FROM [Merkmal_Kunde]")), 1);
  }

  void reconnect_data() { fv::test::addEngines(); }
  // After a reconnect the beans use the new handler and keep their locks.
  void reconnect() {
    FV_TEST_DATABASE(db);
    auto h = openSchema(db);
    TEBKunde *k = TEBKunde::Create(-1, h.get());
    k->Store();
    QVERIFY(k->Lock());
    auto again = db.handler();
    // Registered beans move from h to the new handler before h is destroyed.
    global().ReplaceHandler(h.get(), again.get());
    h.reset();
    QCOMPARE(k->GetDBHandler(), again.get());
    // The Locked column holds the new handler's session ID, so the lock moved with the handler.
    QCOMPARE(count(again.get(), QStringLiteral("SELECT MAX([Locked]) FROM [Kunde] WHERE [ID]=:p1"), {k->GetID()}),
             again->GetSessionID());
    auto other = db.handler();
    // Another session is still refused.
    QVERIFY(!TEBKunde::CreateUnregistered(k->GetID(), other.get())->Lock());
    k->SetName(QStringLiteral("neu"));
    k->Store();
    k->UnLock();
    QVERIFY(TEBKunde::CreateUnregistered(k->GetID(), other.get())->Lock());
  }

  void elementTypeSettings_data() { fv::test::addEngines(); }
  // The per-type settings live in the configuration parameters.
  void elementTypeSettings() {
    FV_TEST_DATABASE(db);
    auto h = db.handler();
    Session session(h.get());
    fv::ConfigParamStore store(session);
    store.CheckTable();
    fv::ConfigParamTypSettings settings(store);
    {
      // The changes made in this scope are read back from the store after it ends.
      TElementTypInfos infos(&settings);
      // By default type 0 shows in the tree and type 13 does not.
      QVERIFY(infos.getItem(0)->GetShowInTree());
      QVERIFY(!infos.getItem(13)->GetShowInTree());
      infos.getItem(0)->SetShowInTree(false);
      infos.getItem(9)->SetDisplayValues(QStringLiteral("Name,Ende"));
    }
    // The default 7 would mean a missing key, while 0 is the stored false.
    QCOMPARE(store.getConfigParam(QStringLiteral("ShowElementTypInTree_0"), 7), 0);
    // Display values are stored under showelementtypvalues_ followed by the type index.
    QCOMPARE(store.getConfigParam(QStringLiteral("showelementtypvalues_9"), QString()), QStringLiteral("Name,Ende"));
    TElementTypInfos again(&settings);
    QVERIFY(!again.getItem(0)->GetShowInTree());
    QCOMPARE(again.getItem(9)->GetDisplayValues(), QStringLiteral("Name,Ende"));
    // Type 10 keeps its default field list.
    QCOMPARE(again.getItem(10)->GetDisplayValues(), QStringLiteral("Name,Nummer,Version,Kategorie1,Kategorie2"));
  }

  void crashSafety_data() { fv::test::addEngines(); }
  // A workstation killed while storing leaves exactly one active row per element.
  void crashSafety() {
    FV_TEST_DATABASE(db);
    auto h = openSchema(db);
    const QStringList args = db.childArgs(); // puts the password into the environment first
    std::unique_ptr<QProcess> child(fv::test::startChild(QStringLiteral("storeloop"), args));
    QVERIFY(child->waitForStarted());
    QByteArray out;
    // Waits up to 60 s for ready, or for the child to end early, in which case its error output is
    // shown.
    QTRY_VERIFY_WITH_TIMEOUT((out += child->readAllStandardOutput()).contains("ready") ||
                                 child->state() != QProcess::Running,
                             60000);
    QVERIFY2(child->state() == QProcess::Running, child->readAllStandardError().constData());
    // Lets the child keep storing for a moment so the kill falls among running stores.
    QTest::qWait(300);
    child->kill(); // SIGKILL: no clean-up in the child
    QVERIFY(child->waitForFinished(10000));
    // The handler is closed before a fresh one reads what the killed process left.
    h.reset();
    auto after = db.handler();
    const int elements = count(after.get(), QStringLiteral("SELECT COUNT(DISTINCT [ID]) FROM [Kunde]"));
    // At least the three customers announced by ready exist.
    QVERIFY(elements >= 3);
    // One active row per ID means no store was left half done.
    QCOMPARE(count(after.get(), QStringLiteral("SELECT COUNT(*) FROM [Kunde] WHERE [VersionHistoryActive]=1")),
             elements);
    // The SQLite file must also pass its own integrity check.
    if (!db.isPostgres())
      QCOMPARE(after->CalcSQL_String(QString(), QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
  }
};

FV_TEST_MAIN(TestBeans)
#include "tst_beans.moc"
