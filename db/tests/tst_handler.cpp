/*
 * Tests TQVDatabaseHandler against SQLite and PostgreSQL. Most tests run once per engine through
 * addEngines and FV_TEST_DATABASE. They cover value round trips, case-insensitive matching, the
 * cache of reusable result sets, parameter binding and its error texts, unique IDs drawn by two
 * processes at once, table and field changes, nested transactions, sessions and reconnects.
 * Several checks run the same dialect-translated SQL through a plain QSqlQuery on the handler's
 * own connection and require equal values and QVariant types. The "drawIds" child mode is
 * registered while statics are set up, so the test binary can start itself as a second process.
 */
#include "db/DatabaseFactory.h"
#include "db/PostgreSQLHandler.h"
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include "db/tests/DbTestUtil.h"
#include <QtTest>
#include <cmath>
#include <limits>
#include <set>

using fv::DatabaseError;
using fv::test::TestDatabase;

namespace {

// Runs f and returns the DatabaseError message, or an empty string when nothing throws. Any other
// exception type passes through.
QString errorOf(const std::function<void()> &f) {
  try {
    f();
  } catch (const DatabaseError &e) {
    return e.message();
  }
  return {};
}

// Eight columns covering the field types used by the round-trip tests. Name is limited to 50
// characters.
TParamInfoArray allTypesColumns() {
  return {TParamInfo("ID", ftInteger),      TParamInfo("Name", ftString, 50), TParamInfo("Notiz", ftMemo),
          TParamInfo("Bild", ftBlob),       TParamInfo("Datum", ftDateTime),  TParamInfo("Betrag", ftFloat),
          TParamInfo("Aktiv", ftBoolean),   TParamInfo("Anzahl", ftInteger)};
}

// Entry point for the child process. It builds a handler from the arguments and prints args[5]
// unique IDs, one per line. If that argument is missing, value(5) converts to 0 and nothing is
// printed.
int drawIds(const QStringList &args) {
  auto h = TestDatabase::handlerFromArgs(args);
  const int n = args.value(5).toInt();
  QTextStream out(stdout);
  for (int i = 0; i < n; ++i) out << h->getUniqueID() << '\n';
  return 0;
}

// The comma expression registers the child at static initialization and leaves true, which
// initTestCase checks.
const bool registered = (fv::test::registerChild("drawIds", drawIds), true);

// The field type a result set reports for a column the QtSql driver describes.
TFieldType driverFieldType(const QSqlField &f) {
  // Maps the driver's QMetaType to the field type the handler must report. For example, LongLong
  // maps to ftLargeint, and every date or time type maps to ftDateTime.
  switch (f.metaType().id()) {
  case QMetaType::QString: return ftString;
  case QMetaType::Int: case QMetaType::UInt: case QMetaType::Short: case QMetaType::UShort: return ftInteger;
  case QMetaType::LongLong: case QMetaType::ULongLong: return ftLargeint;
  case QMetaType::Double: return ftFloat;
  case QMetaType::Bool: return ftBoolean;
  case QMetaType::QByteArray: return ftBlob;
  case QMetaType::QDateTime: case QMetaType::QDate: case QMetaType::QTime: return ftDateTime;
  default: return ftUnknown;
  }
}

// A query of the QtSql driver itself on the handler's connection.
std::unique_ptr<QSqlQuery> driverQuery(TQVDatabaseHandler *h) {
  // The static_cast relies on the handler's database being a fv::QtSqlDatabase.
  return std::make_unique<QSqlQuery>(static_cast<fv::QtSqlDatabase *>(h->database())->connection());
}

// Runs `sql` through the handler and through a plain QtSql query on the same
// connection and compares the column layout and every value with its type.
void compareWithDriver(TQVDatabaseHandler *h, const QString &sql, const QVariantList &params = {}) {
  TParamInfoArray p;
  // Each parameter is passed untyped (ftUnknown, size -1), the same way bindValue receives it
  // below.
  for (const QVariant &v : params) p.emplace_back(QString(), ftUnknown, -1, v);
  TQVDataSet *ds = h->OpenSQL(sql, p);
  fv::DataSetCloser closer(ds);
  std::unique_ptr<QSqlQuery> q = driverQuery(h);
  q->setForwardOnly(true);
  // The driver gets the dialect's translation, because the test SQL uses bracketed names.
  QVERIFY(q->prepare(h->dialect().translate(sql).text));
  for (int i = 0; i < params.size(); ++i) q->bindValue(i, params[i]);
  QVERIFY2(q->exec(), qPrintable(q->lastError().text()));
  int rows = 0;
  // Both cursors advance together. rows counts the driver's rows, and the handler's set must not
  // reach Eof before the driver runs out.
  for (; q->next(); ds->Next(), ++rows) {
    QVERIFY2(!ds->Eof(), qPrintable(sql));
    const QSqlRecord rec = q->record();
    QCOMPARE(ds->FieldCount(), rec.count());
    for (int c = 0; c < rec.count(); ++c) {
      const QString where = QStringLiteral("%1, Zeile %2, Spalte %3").arg(sql).arg(rows).arg(c);
      QCOMPARE(ds->FieldNames().at(c), rec.fieldName(c));
      // Field types are compared on the first row only.
      if (rows == 0) QVERIFY2(ds->Fields(c).DataType() == driverFieldType(rec.field(c)), qPrintable(where));
      const QVariant mine = ds->valueAt(c), theirs = q->value(c);
      QVERIFY2(mine.isNull() == theirs.isNull(), qPrintable(where));
      // The QVariant type must match as well as the value. A handler that returns Int where the
      // driver gives LongLong fails here even though the numbers are equal.
      QVERIFY2(mine.typeId() == theirs.typeId(), qPrintable(where + " " + mine.typeName() + " " + theirs.typeName()));
      QVERIFY2(mine == theirs, qPrintable(where + " " + mine.toString() + " / " + theirs.toString()));
    }
  }
  // When the driver has no more rows, the handler's set must also be at Eof, and the query must
  // have produced at least one row.
  QVERIFY2(ds->Eof(), qPrintable(sql));
  QVERIFY(rows > 0);
}


} // namespace

class TestHandler : public QObject {
  Q_OBJECT
private slots:
  void initTestCase() { QVERIFY(registered); }

  void roundTrip_data() { fv::test::addEngines(); }
  void roundTrip();
  void caseInsensitive_data();
  void caseInsensitive();
  void resultSetCache_data() { fv::test::addEngines(); }
  void resultSetCache();
  void nestedOpenQueries_data() { fv::test::addEngines(); }
  void nestedOpenQueries();
  void parameterErrors_data();
  void parameterErrors();
  void unstorableParameters_data() { fv::test::addEngines(); }
  void unstorableParameters();
  void namedAndRepeatedParameters_data() { fv::test::addEngines(); }
  void namedAndRepeatedParameters();
  void uniqueIds_data() { fv::test::addEngines(); }
  void uniqueIds();
  void uniqueIdsTwoProcesses_data() { fv::test::addEngines(); }
  void uniqueIdsTwoProcesses();
  void tableOperations_data() { fv::test::addEngines(); }
  void tableOperations();
  void transactions_data() { fv::test::addEngines(); }
  void transactions();
  void sessions_data() { fv::test::addEngines(); }
  void sessions();
  void calcAndCopy_data() { fv::test::addEngines(); }
  void calcAndCopy();
  void valuesAsTheDriverGives_data() { fv::test::addEngines(); }
  void valuesAsTheDriverGives();
  void bindingAsTheDriverDoes_data() { fv::test::addEngines(); }
  void bindingAsTheDriverDoes();
  void readersAndReconnect_data() { fv::test::addEngines(); }
  void readersAndReconnect();
  void connectionErrors();
  void factoryErrors();
};

void TestHandler::roundTrip() {
  FV_TEST_DATABASE(db);
  auto h = db.handler();
  h->createTable("Werte", allTypesColumns());
  // A 70000-byte blob with the pattern (i*7)%256, so it contains zero bytes and is larger than
  // 65535.
  QByteArray blob(70000, '\0');
  for (int i = 0; i < blob.size(); ++i) blob[i] = char((i * 7) % 256);
  // The memo starts with "007", and row 2 stores "007" alone. Reading them back as strings checks
  // that the leading zeros survive.
  const QString memo = QString("007 ") + QString(300, QChar(u'ä'));
  // Datum is given as the day serial 45000.5 and is read back through AsFloat.
  h->ExecSQL("INSERT INTO [Werte] ([ID],[Name],[Notiz],[Bild],[Datum],[Betrag],[Aktiv],[Anzahl]) "
             "values (:p1,:p2,:p3,:p4,:p5,:p6,:p7,:p8)",
             TVariantArray{1, QString("Müller & Söhne"), memo, blob, 45000.5, 0.1, true, -42});
  // Row 2 sets only ID and Notiz, so every other column is NULL.
  h->ExecSQL("INSERT INTO [Werte] ([ID],[Notiz]) values (:p1,:p2)", TVariantArray{2, QString("007")});
  // The backslash and both kinds of quote are bound as a parameter and must come back unchanged.
  h->ExecSQL("INSERT INTO [Werte] ([ID],[Name]) values (:p1,:p2)", TVariantArray{3, QString("a\\b'c\"")});

  TQVDataSet *ds = h->OpenSQL("SELECT * FROM [Werte] ORDER BY [ID]");
  fv::DataSetCloser closer(ds);
  QVERIFY(!ds->Eof());
  // Field names are looked up without regard to case.
  QCOMPARE(ds->FieldByName("name").AsString(), QString("Müller & Söhne"));
  QCOMPARE(ds->FieldByName("NOTIZ").AsString(), memo);
  QCOMPARE(ds->FieldByName("Bild").AsBytes(), blob);
  QCOMPARE(ds->FieldByName("Datum").AsFloat(), 45000.5);
  QCOMPARE(ds->FieldByName("Betrag").AsFloat(), 0.1);
  QCOMPARE(ds->FieldByName("Aktiv").AsBoolean(), true);
  // The stored boolean reads as 1 through AsInteger.
  QCOMPARE(ds->FieldByName("Aktiv").AsInteger(), 1);
  QCOMPARE(ds->FieldByName("Anzahl").AsInteger(), -42);
  ds->Next();
  QCOMPARE(ds->FieldByName("Notiz").AsString(), QString("007"));
  // A NULL Name reads as an empty string, and a NULL Betrag reads as 0.0.
  QVERIFY(ds->FieldByName("Name").IsNull());
  QCOMPARE(ds->FieldByName("Name").AsString(), QString());
  QCOMPARE(ds->FieldByName("Betrag").AsFloat(), 0.0);
  ds->Next();
  QCOMPARE(ds->FieldByName("Name").AsString(), QString("a\\b'c\""));
  ds->Next();
  QVERIFY(ds->Eof());
  // Day serials compare and sum as numbers.
  QCOMPARE(h->CalcSQL_Int(0, "SELECT count(*) FROM [Werte] WHERE [Datum]>10000"), 1);
  // Rows 2 and 3 have a NULL Datum, which sum skips, so only 45000.5 remains.
  QCOMPARE(h->CalcSQL_Real(0, "SELECT sum([Datum]) FROM [Werte]"), 45000.5);
}

void TestHandler::caseInsensitive_data() {
  fv::test::addEngineColumn();
  QTest::addColumn<QString>("where");
  QTest::addColumn<QString>("value");
  QTest::addColumn<int>("count");
  const struct {
    const char *name, *where, *value;
    int count;
  } cases[] = {
      {"equal umlaut", "[Name]=:p1", "müller", 1},
      {"equal upper", "Name=:p1", "MÜLLER", 1},
      {"equal other", "[Name]=:p1", "Mueller", 0},
      {"like prefix", "[Name] LIKE :p1", "mü%", 1},
      {"like inner", "[Name] like :p1", "%ÖSE%", 1},
      {"like memo", "[Notiz] LIKE :p1", "%STRASSE%", 0},
      {"like memo umlaut", "[Notiz] LIKE :p1", "%STRAẞE%", 1},
      {"upper column", "Upper([Name])=:p1", "MÜLLER", 1},
      {"login", "(Login=:p1)", "admin", 1},
  };
  // Each case is added once per engine, and the engine name fills the first column.
  for (const char *engine : {"sqlite", "postgres"})
    for (const auto &c : cases)
      QTest::addRow("%s/%s", engine, c.name) << QString(engine) << QString(c.where) << QString::fromUtf8(c.value)
                                             << c.count;
}

void TestHandler::caseInsensitive() {
  FV_TEST_DATABASE(db);
  QFETCH(QString, where);
  QFETCH(QString, value);
  QFETCH(int, count);
  auto h = db.handler();
  h->createTable("Mitarbeiter", {TParamInfo("Name", ftString, 100), TParamInfo("Login", ftString, 50),
                                 TParamInfo("Notiz", ftMemo)});
  h->ExecSQL("INSERT INTO Mitarbeiter (Name,Login,Notiz) values (:p1,:p2,:p3)",
             TVariantArray{QString("Müller"), QString("Admin"), QString("Hauptstraße 1")});
  h->ExecSQL("INSERT INTO Mitarbeiter (Name,Login,Notiz) values (:p1,:p2,:p3)",
             TVariantArray{QString("Rösel"), QString("roe"), QString("Weg 2")});
  // Counts matches among the two rows inserted above. "%STRASSE%" must not match the memo that is
  // spelled with ß, while "%STRAẞE%" with capital ß does match, so case is ignored character by
  // character and ß is not expanded to SS.
  QCOMPARE(h->CalcSQL_Int(-1, "SELECT count(*) FROM [Mitarbeiter] WHERE " + where, TVariantArray{value}), count);
}

void TestHandler::resultSetCache() {
  FV_TEST_DATABASE(db);
  auto h = db.handler(10);
  h->createTable("T", {TParamInfo("A", ftInteger)});
  h->ExecSQL("INSERT INTO [T] ([A]) values (1)");
  TQVDataSetList *list = h->getDatasetList();
  // Number of sets in the list before this test, checked again at the end.
  const int base = list->Count();
  const QString sql = "SELECT [A] FROM [T]";
  TQVDataSet *first = h->OpenSQL(sql);
  TQVDataSet *second = h->OpenSQL(sql);
  QVERIFY(first != second);  // an open set is never handed out again
  // Both sets are open at the same time and counted as open.
  QCOMPARE(list->GetOpenedDataSets(), 2);
  first->Next();  // scrolling counts as access
  second->Close();
  first->Close();
  // Both closed: the one accessed least recently comes back.
  QCOMPARE(h->OpenSQL(sql), second);
  second->Close();

  // Capacity 10: ten closed sets with other texts, then a new text reuses the oldest.
  auto h2 = db.handler(10);
  std::vector<TQVDataSet *> sets;
  for (int i = 0; i < 10; ++i) {
    TQVDataSet *ds = h2->OpenSQL(QString("SELECT [A]+%1 FROM [T]").arg(i));
    sets.push_back(ds);
    ds->Close();
  }
  QCOMPARE(h2->getDatasetList()->Count(), 10);
  // After the loop, sets[0..9] are all closed. Running text 0 again makes sets[0] the most recent,
  // which leaves sets[1] as the oldest.
  h2->OpenSQL("SELECT [A]+0 FROM [T]")->Close();  // touches the oldest again
  // No closed set has this text and the list is full, so sets[1] is taken over and run with the
  // new SQL. A is 1, so A*2 returns 2.
  TQVDataSet *reused = h2->OpenSQL("SELECT [A]*2 FROM [T]");
  QCOMPARE(h2->getDatasetList()->Count(), 10);
  QCOMPARE(reused, sets[1]);
  QCOMPARE(reused->Fields(0).AsInteger(), 2);
  QCOMPARE(reused->getCommandText(), QString("SELECT [A]*2 FROM [T]"));
  reused->Close();

  // Capacity -1 reuses a closed set before creating one.
  auto h3 = db.handler(-1);
  h3->OpenSQL("SELECT 1")->Close();
  h3->OpenSQL("SELECT 2")->Close();
  // The second text reuses the set closed after "SELECT 1", so the count stays at 1.
  QCOMPARE(h3->getDatasetList()->Count(), 1);
  // CloseAllDataSets is expected to return 0, because every set opened here was closed.
  QVERIFY(list->Count() >= base);
  QCOMPARE(list->CloseAllDataSets(), 0);
}

void TestHandler::nestedOpenQueries() {
  FV_TEST_DATABASE(db);
  auto h = db.handler();
  h->createTable("T", {TParamInfo("A", ftInteger)});
  for (int i = 1; i <= 5; ++i) h->ExecSQL("INSERT INTO [T] ([A]) values (:p1)", TVariantArray{i});
  TQVDataSet *outer = h->OpenSQL("SELECT [A] FROM [T] ORDER BY [A]");
  fv::DataSetCloser c1(outer);
  int pairs = 0, sum = 0;
  for (; !outer->Eof(); outer->Next()) {
    // The inner set is opened while the outer one is still open. For the outer value v, it lists
    // the values greater than v.
    TQVDataSet *inner = h->OpenSQL("SELECT [A] FROM [T] WHERE [A]>:p1 ORDER BY [A]",
                                   TVariantArray{outer->Fields(0).AsInteger()});
    fv::DataSetCloser c2(inner);
    for (; !inner->Eof(); inner->Next()) {
      ++pairs;
      sum += inner->Fields(0).AsInteger();
    }
    // A statement while both sets are open.
    h->ExecSQL("UPDATE [T] SET [A]=[A] WHERE [A]=:p1", TVariantArray{outer->Fields(0).AsInteger()});
  }
  // The pairs are 4+3+2+1+0 = 10. Each value k is counted k-1 times, which gives the sum 40.
  QCOMPARE(pairs, 10);
  QCOMPARE(sum, 2 + 3 * 2 + 4 * 3 + 5 * 4);
  // First rewinds the outer set after the full pass, and RecordCount still reports 5.
  outer->First();
  QCOMPARE(outer->Fields(0).AsInteger(), 1);
  QCOMPARE(outer->RecordCount(), 5);
}

// Values the engines would take differently (wrap, store as NULL, refuse
// with their own text) are refused before the statement, alike on both.
void TestHandler::unstorableParameters() {
  FV_TEST_DATABASE(db);
  auto h = db.handler();
  h->createTable("T", {TParamInfo("A", ftInteger), TParamInfo("B", ftFloat), TParamInfo("C", ftString, 255)});
  const struct {
    const char *column;
    TFieldType type;
    QVariant value;
    const char *problem;
  } cases[] = {
      {"A", ftInteger, 1e20, "die Zahl liegt außerhalb der Ganzzahlen"},
      {"A", ftInteger, std::nan(""), "keine gültige Zahl"},
      {"B", ftFloat, std::nan(""), "keine gültige Zahl"},
      {"B", ftFloat, -std::numeric_limits<double>::infinity(), "keine gültige Zahl"},
      {"C", ftString, QString::fromUtf8("a\0b", 3), "der Text enthält ein Nullzeichen"},
  };
  for (const auto &c : cases) {
    const QString sql = QStringLiteral("INSERT INTO [T] ([%1]) values (:p1)").arg(c.column);
    const QString got = errorOf([&] { h->ExecSQL(sql, TParamInfoArray{TParamInfo(QString(), c.type, -1, c.value)}); });
    // The message numbers the parameter from 1, gives the problem and then the SQL text.
    QCOMPARE(got, QStringLiteral("Parameter 1 kann nicht gespeichert werden: %1.\nSQL: %2").arg(QString::fromUtf8(c.problem), sql));
  }
  // None of the refused statements stored a row.
  QCOMPARE(h->CalcSQL_Int(-1, "SELECT COUNT(*) FROM [T]"), 0);
  // 2000000000 is below 2147483647, so it is accepted as an integer.
  h->ExecSQL("INSERT INTO [T] ([A],[B],[C]) values (:p1,:p2,:p3)", TVariantArray{2000000000, 1.5, QString("ok")});
  QCOMPARE(h->CalcSQL_Int(-1, "SELECT COUNT(*) FROM [T]"), 1);
}

void TestHandler::parameterErrors_data() {
  fv::test::addEngineColumn();
  QTest::addColumn<int>("kind");
  QTest::addColumn<QString>("message");
  const struct {
    const char *name;
    int kind;
    const char *message;
  } cases[] = {
      {"null second", 0, "Parameter (index=1) in Parameterliste darf nicht Null sein\nSELECT [A] FROM [T] WHERE [A]=:p1 OR [A]=:p2"},
      {"one too few", 1, "Falsche Parameteranzahl 1 , erwartet 2 für \nUPDATE [T] SET [A]=:p1 WHERE [A]=:p2\nSQL: UPDATE [T] SET [A]=:p1 WHERE [A]=:p2"},
      {"missing name", 2, "Fehlender Parameter \"pX\" für\nUPDATE [T] SET [A]=:pA\nSQL: UPDATE [T] SET [A]=:pA"},
      {"wrong type", 3, "Falscher Varianttyp in Parameterliste (%1)"},
      {"server error", 4, "\nSQL: SELECT [Nichtda] FROM [T]"},
  };
  for (const char *engine : {"sqlite", "postgres"})
    for (const auto &c : cases)
      QTest::addRow("%s/%s", engine, c.name) << QString(engine) << c.kind << QString::fromUtf8(c.message);
}

void TestHandler::parameterErrors() {
  FV_TEST_DATABASE(db);
  QFETCH(int, kind);
  QFETCH(QString, message);
  auto h = db.handler();
  h->createTable("T", {TParamInfo("A", ftInteger)});
  QString got;
  switch (kind) {
  case 0:
    // A default QVariant in a TVariantArray counts as null and is refused, reported at the
    // zero-based index 1.
    got = errorOf([&] { h->OpenSQL("SELECT [A] FROM [T] WHERE [A]=:p1 OR [A]=:p2", TVariantArray{1, QVariant()}); });
    QCOMPARE(got, message);
    break;
  case 1:
    // One value for two placeholders is refused with both counts in the message.
    got = errorOf([&] { h->ExecSQL("UPDATE [T] SET [A]=:p1 WHERE [A]=:p2", TVariantArray{1}); });
    QCOMPARE(got, message);
    break;
  case 2:
    got = errorOf([&] {
      // The named entry "pX" matches no placeholder in the statement.
      h->ExecSQL("UPDATE [T] SET [A]=:pA", TParamInfoArray{TParamInfo("pX", ftInteger, -1, 1)});
    });
    QCOMPARE(got, message);
    break;
  case 3:
    got = errorOf([&] { h->ExecSQL("UPDATE [T] SET [A]=:p1", TVariantArray{QVariant(QPoint(1, 2))}); });
    QCOMPARE(got, message.arg(int(QMetaType::QPoint)));
    break;
  case 4:
    got = errorOf([&] { h->OpenSQL("SELECT [Nichtda] FROM [T]"); });
    // The engine's own text must come before the fixed ending.
    QVERIFY2(got.endsWith(message) && got.size() > message.size(), qPrintable(got));
    break;
  }
  // The handler stays usable after every error.
  QCOMPARE(h->CalcSQL_Int(-1, "SELECT count(*) FROM [T]"), 0);
}

void TestHandler::namedAndRepeatedParameters() {
  FV_TEST_DATABASE(db);
  auto h = db.handler();
  h->createTable("T", {TParamInfo("A", ftInteger), TParamInfo("B", ftString, 20)});
  // Named entries in any order; positional entries follow the first appearance of each name.
  h->ExecSQL("INSERT INTO [T] ([A],[B]) values (:pA,:pB)",
             TParamInfoArray{TParamInfo("pB", ftString, 20, "x"), TParamInfo(":pa", ftInteger, -1, 7)});
  // Positional values follow the order of the names: 8 goes to :pA and "y" to :pB.
  h->ExecSQL("INSERT INTO [T] ([A],[B]) values (:pA,:pB)", TVariantArray{8, QString("y")});
  // :pA appears twice but takes one value, 8. The rows are (7,x) and (8,y): A=8 matches one, A+1=8
  // matches the other, so the count is 2.
  QCOMPARE(h->CalcSQL_Int(0, "SELECT count(*) FROM [T] WHERE [A]=:pA OR [A]+1=:pA OR [B]=:pB",
                          TVariantArray{8, QString("none")}),
           2);
  QCOMPARE(h->CalcSQL_String("", "SELECT [B] FROM [T] WHERE [A]=:p1", TVariantArray{7}), QString("x"));
  // A typed NULL parameter is stored as NULL.
  h->ExecSQL("UPDATE [T] SET [B]=:p1 WHERE [A]=7", TParamInfoArray{TParamInfo("", ftString, 20, QVariant())});
  QCOMPARE(h->CalcSQL_Int(0, "SELECT count(*) FROM [T] WHERE [B] IS NULL"), 1);
}

void TestHandler::uniqueIds() {
  FV_TEST_DATABASE(db);
  auto h = db.handler();
  // IDTABLE does not exist yet. The first draw creates it and returns 2.
  QVERIFY(!h->TableExists("IDTABLE"));
  QCOMPARE(h->getUniqueID(), 2);
  QCOMPARE(h->getUniqueID(), 3);
  auto other = db.handler();
  // A second handler draws from the same counter and continues at 4.
  QCOMPARE(other->getUniqueID(), 4);
  // The session ID takes the next value, 5, once and then keeps it.
  QCOMPARE(h->GetSessionID(), 5);
  QCOMPARE(h->GetSessionID(), 5);
  // A different key has its own counter, which also starts at 2.
  QCOMPARE(h->getUniqueID("FastReportIDKurz"), 2);
  // Drawn inside a transaction the ID stays unique after a rollback too.
  h->BeginTrans();
  const int inTrans = h->getUniqueID();
  h->CommitTrans();
  QCOMPARE(inTrans, 6);
  // IDTABLE holds a single row even after two keys have been drawn.
  QCOMPARE(h->CalcSQL_Int(0, "SELECT count(*) FROM [IDTABLE]"), 1);
}

void TestHandler::uniqueIdsTwoProcesses() {
  FV_TEST_DATABASE(db);
  db.handler()->getUniqueID();  // the table exists before the race
  QStringList args = db.childArgs();
  // The number of IDs each child draws and prints.
  args << "500";
  std::unique_ptr<QProcess> a(fv::test::startChild("drawIds", args));
  std::unique_ptr<QProcess> b(fv::test::startChild("drawIds", args));
  // Each child gets up to 180 seconds.
  QVERIFY(a->waitForFinished(180000));
  QVERIFY(b->waitForFinished(180000));
  QCOMPARE(a->exitCode(), 0);
  QCOMPARE(b->exitCode(), 0);
  std::set<int> ids;
  int count = 0;
  for (QProcess *p : {a.get(), b.get()})
    for (const QByteArray &line : p->readAllStandardOutput().split('\n'))
      if (!line.trimmed().isEmpty()) {
        ids.insert(line.trimmed().toInt());
        ++count;
      }
  // 1000 lines and 1000 distinct values, so no ID was handed to both processes.
  QCOMPARE(count, 1000);
  QCOMPARE(int(ids.size()), 1000);
}

void TestHandler::tableOperations() {
  FV_TEST_DATABASE(db);
  auto h = db.handler();
  // An empty column list creates no table and returns 0.
  QCOMPARE(h->createTable("Leer", {}), 0);
  QVERIFY(!h->TableExists("Leer"));
  h->createTable("Kunde", {TParamInfo("ID", ftInteger), TParamInfo("Name", ftString, 50)});
  // Table names match without regard to case.
  QVERIFY(h->TableExists("KUNDE"));
  QVERIFY(h->TableExists("kunde"));
  QVERIFY(h->getTableNames().split('\n').contains("kunde", Qt::CaseInsensitive));
  h->ExecSQL("INSERT INTO [Kunde] ([ID],[Name]) values (1,'a')");

  QVERIFY(h->FieldExists("Kunde", "name"));
  QVERIFY(h->FieldExists("Kunde", "Name", ftString));
  // With a type given, the field must also have that type.
  QVERIFY(!h->FieldExists("Kunde", "Name", ftInteger));
  QVERIFY(!h->FieldExists("Kunde", "Fehlt"));
  QVERIFY(!h->FieldExists("Fehlt", "Name"));

  h->addField("Kunde", "Umsatz", ftFloat, 0, 12.5);
  h->addField("Kunde", "Bemerkung", ftMemo, 0, QVariant());
  h->addField("Kunde", "Umsatz", ftFloat, 0, 99.0);  // already there: nothing changes
  // The new column gets its default value, 12.5, in the existing row.
  QCOMPARE(h->CalcSQL_Real(0, "SELECT [Umsatz] FROM [Kunde]"), 12.5);
  QVERIFY(h->FieldExists("Kunde", "Bemerkung"));
  // A memo added with a null default leaves the existing row NULL.
  QCOMPARE(h->CalcSQL_Int(0, "SELECT count(*) FROM [Kunde] WHERE [Bemerkung] IS NULL"), 1);
  h->deleteField("Kunde", "Bemerkung");
  QVERIFY(!h->FieldExists("Kunde", "Bemerkung"));

  h->RenameTable("Kunde", " KUNDE ");  // same name ignoring case: nothing happens
  h->createTable("Ziel", {TParamInfo("ID", ftInteger)});
  // Renaming onto an existing table throws, and the message starts with the handler's class name.
  QCOMPARE(errorOf([&] { h->RenameTable("Kunde", "Ziel"); }),
           h->className() + ".RenameTable: Zieltabelle \"Ziel\" ist bereits vorhanden.");
  h->RenameTable("Kunde", "Kunde2");
  QVERIFY(!h->TableExists("Kunde"));
  QCOMPARE(h->CalcSQL_String("", "SELECT [Name] FROM [Kunde2]"), QString("a"));
  h->deleteTable("Kunde2");
  QVERIFY(!h->TableExists("Kunde2"));
  QVERIFY(h->getDatabaseSize() > 0);
  QVERIFY(h->getDatabaseSizeUnused() >= 0);
  // The server's time must be within two minutes of the local clock.
  QVERIFY(qAbs(h->getSystemTime().secsTo(QDateTime::currentDateTime())) < 120);
}

void TestHandler::transactions() {
  FV_TEST_DATABASE(db);
  auto h = db.handler();
  h->createTable("T", {TParamInfo("A", ftInteger)});
  h->BeginTrans();
  h->ExecSQL("INSERT INTO [T] ([A]) values (1)");
  // The nested BeginTrans raises the depth to 2.
  h->BeginTrans();
  h->ExecSQL("INSERT INTO [T] ([A]) values (2)");
  h->RollbackTrans();  // undoes the inner part only
  QCOMPARE(h->TransactionDepth(), 1);
  // A failed probe inside the transaction does not break it.
  QVERIFY(!h->FieldExists("T", "Fehlt"));
  QVERIFY(!h->FieldExists("Fehlt", "A"));
  h->BeginTrans();
  h->ExecSQL("INSERT INTO [T] ([A]) values (3)");
  h->CommitTrans();
  h->CommitTrans();
  QCOMPARE(h->TransactionDepth(), 0);
  // Rows 1 and 3 remain, and their sum is 4.
  QCOMPARE(h->CalcSQL_Int(0, "SELECT sum([A]) FROM [T]"), 4);

  // A commit with no open transaction throws.
  QVERIFY(!errorOf([&] { h->CommitTrans(); }).isEmpty());

  // A handler freed with an open transaction rolls it back.
  {
    auto h2 = db.handler();
    h2->BeginTrans();
    h2->ExecSQL("INSERT INTO [T] ([A]) values (100)");
  }
  // The value 100 inserted by the freed handler is gone, so the sum is still 4.
  QCOMPARE(h->CalcSQL_Int(0, "SELECT sum([A]) FROM [T]"), 4);

  // Setting the level the first time is accepted. Any later change is refused.
  QVERIFY(errorOf([&] { h->SetTransactionIsolationLevel(tilReadCommitted); }).isEmpty());
  QCOMPARE(errorOf([&] { h->SetTransactionIsolationLevel(tilRepeatableRead); }),
           QString("TransactionIsolationLevel wurde bereits gesetzt und darf nicht geändert werden."));
}

void TestHandler::sessions() {
  FV_TEST_DATABASE(db);
  auto a = db.handler();
  auto b = db.handler();
  // a's UserID is set before activation, and b reads it back as 7.
  a->UserID = 7;
  a->SetSessionActive(true);
  b->SetSessionActive(true);
  const TSessionInfo info = b->GetSessionInfo(a->GetSessionID());
  QVERIFY(info.Valid);
  QCOMPARE(info.UserID, 7);
  QCOMPARE(info.LoginComputer, TQVDatabaseHandler::computerName());
  QVERIFY(info.LoginTime > 40000);
  // Both active sessions are listed as strings, a's first.
  QCOMPARE(a->GetActiveSessionIDs(),
           QStringList({QString::number(a->GetSessionID()), QString::number(b->GetSessionID())}));
  // a ends b's session, after which b's info is no longer valid.
  a->SessionForceClose(b->GetSessionID());
  QVERIFY(!a->GetSessionInfo(b->GetSessionID()).Valid);
  a->SetSessionActive(false);
  // Once a also leaves, no active session remains.
  QVERIFY(a->GetActiveSessionIDs().isEmpty());
}

void TestHandler::calcAndCopy() {
  FV_TEST_DATABASE(db);
  auto h = db.handler();
  // The query returns no row, so the default -5 is returned.
  QCOMPARE(h->CalcSQL_Int(-5, "SELECT 1 WHERE 1=0"), -5);
  QCOMPARE(h->CalcSQL_String("x", "SELECT 'abc'"), QString("abc"));
  h->createTable("Quelle", {TParamInfo("ID", ftInteger), TParamInfo("Name", ftString, 40), TParamInfo("Bild", ftBlob)});
  const QByteArray bytes("\0\1\2zz", 5);
  h->ExecSQL("INSERT INTO [Quelle] ([ID],[Name],[Bild]) values (:p1,:p2,:p3)", TVariantArray{3, QString("Ä"), bytes});
  h->ExecSQL("INSERT INTO [Quelle] ([ID],[Name]) values (:p1,:p2)", TVariantArray{9, QString("b")});
  // Copies both rows into Kopie, including the blob with zero bytes and the non-ASCII name.
  QCOMPARE(h->copyTableValues("Quelle", "Kopie", {"ID"}), 9);
  QCOMPARE(h->CalcSQL_Int(0, "SELECT count(*) FROM [Kopie]"), 2);
  TQVDataSet *ds = h->OpenSQL("SELECT [Name],[Bild] FROM [Kopie] WHERE [ID]=3");
  fv::DataSetCloser closer(ds);
  QCOMPARE(ds->Fields(0).AsString(), QString("Ä"));
  QCOMPARE(ds->Fields(1).AsBytes(), bytes);
}

void TestHandler::valuesAsTheDriverGives() {
  FV_TEST_DATABASE(db);
  auto h = db.handler();
  TParamInfoArray columns = allTypesColumns();
  // Gross is added as a large-integer column. Row 1 stores 1<<40 there, which does not fit in 32
  // bits.
  columns.emplace_back("Gross", ftLargeint);
  h->createTable("Werte", columns);
  QByteArray blob(300, '\0');
  for (int i = 0; i < blob.size(); ++i) blob[i] = char(i % 256);
  const QString insert = "INSERT INTO [Werte] ([ID],[Name],[Notiz],[Bild],[Datum],[Betrag],[Aktiv],[Anzahl],[Gross]) "
                         "values (:p1,:p2,:p3,:p4,:p5,:p6,:p7,:p8,:p9)";
  // The memo includes a character outside the BMP, and the blob goes in through blobParam.
  h->ExecSQL(insert, TParamInfoArray{{"", ftInteger, -1, 1}, {"", ftString, 50, QString("Müller ß Ærø")},
                                     {"", ftMemo, -1, QString("Zeile 1\nZeile 2 \U0001F600 \u20AC")},
                                     fv::blobParam(blob), {"", ftDateTime, -1, 45000.75}, {"", ftFloat, -1, 0.1},
                                     {"", ftBoolean, -1, true}, {"", ftInteger, -1, -42},
                                     {"", ftLargeint, -1, qlonglong(1) << 40}});
  // Every column NULL but the ID, then empty values.
  h->ExecSQL("INSERT INTO [Werte] ([ID]) values (2)");
  // Row 3 holds empty strings, an empty blob, day serial 0, -1e300, false, 0 and -7.
  h->ExecSQL(insert, TParamInfoArray{{"", ftInteger, -1, 3}, {"", ftString, 50, QString("")},
                                     {"", ftMemo, -1, QString("")}, fv::blobParam(QByteArray("", 0)),
                                     {"", ftDateTime, -1, 0.0}, {"", ftFloat, -1, -1e300}, {"", ftBoolean, -1, false},
                                     {"", ftInteger, -1, 0}, {"", ftLargeint, -1, -7}});
  compareWithDriver(h.get(), "SELECT * FROM [Werte] ORDER BY [ID]");
  // Computed columns, a literal NULL and an aggregate, whose types the driver decides.
  compareWithDriver(h.get(), "SELECT [ID],[Name] || 'x',[Anzahl]*2,[Betrag]/2,NULL,count(*) FROM [Werte] "
                             "GROUP BY [ID],[Name],[Anzahl],[Betrag] ORDER BY [ID] DESC");
  // The name is given in different case. The ID parameter is a qlonglong, so the driver binds the
  // same type.
  compareWithDriver(h.get(), "SELECT [Name],[Bild] FROM [Werte] WHERE [ID]=:p1 OR [Name]=:p2 ORDER BY [ID]",
                    {qlonglong(3), QString("MÜLLER ß ÆRØ")});
  // A query without rows still reports its columns.
  TQVDataSet *empty = h->OpenSQL("SELECT [ID],[Name] FROM [Werte] WHERE 1=0");
  fv::DataSetCloser closer(empty);
  QVERIFY(empty->Eof() && empty->IsEmpty());
  QCOMPARE(empty->FieldNames().join(',').toLower(), QString("id,name"));
  // A field of an empty set returns an invalid QVariant.
  QVERIFY(!empty->Fields(1).AsVariant().isValid());
}

void TestHandler::bindingAsTheDriverDoes() {
  // The same values bound through the handler and through a plain QtSql query
  // must be stored alike (value and storage class).
  FV_TEST_DATABASE(db);
  auto h = db.handler();
  h->createTable("B", {TParamInfo("ID", ftInteger), TParamInfo("I", ftLargeint), TParamInfo("F", ftFloat),
                       TParamInfo("S", ftString, 40), TParamInfo("M", ftMemo), TParamInfo("X", ftBlob)});
  // Large, empty, quoted and null values. The last case binds typed null QVariants.
  const QVariantList cases[] = {
      {qlonglong(1) << 40, 2.5, QString("Öl"), QString("\U0001F600"), QByteArray("\0a\0", 3)},
      {int(-3), 0.0, QString(""), QString(), QByteArray("", 0)},
      {int(7), -0.125, QString("a'b\"c"), QString("x"), QByteArray()},
      {QVariant(QMetaType::fromType<qlonglong>()), QVariant(QMetaType::fromType<double>()),
       QVariant(QMetaType::fromType<QString>()), QString("ä"), QVariant(QMetaType::fromType<QByteArray>())},
  };
  const QString insert = "INSERT INTO [B] ([ID],[I],[F],[S],[M],[X]) values (:p1,:p2,:p3,:p4,:p5,:p6)";
  int id = 0;
  for (const QVariantList &values : cases) {
    // Rows written through the handler get IDs 1 to 4, and the matching driver rows get 100 + id.
    TParamInfoArray viaHandler{{"", ftUnknown, -1, ++id}};
    for (const QVariant &v : values) viaHandler.emplace_back(QString(), ftUnknown, -1, v);
    h->ExecSQL(insert, viaHandler);
    std::unique_ptr<QSqlQuery> q = driverQuery(h.get());
    QVERIFY(q->prepare(h->dialect().translate(insert).text));
    q->bindValue(0, 100 + id);
    for (int i = 0; i < values.size(); ++i) q->bindValue(i + 1, values[i]);
    QVERIFY2(q->exec(), qPrintable(q->lastError().text()));
  }
  // Each column is selected next to the engine's name for its storage type, so the storage class
  // is compared as well.
  const QString kind = db.isPostgres() ? "pg_typeof(%1)::text" : "typeof(%1)";
  QStringList columns;
  for (const char *c : {"I", "F", "S", "M", "X"}) columns << QString("[%1]").arg(c) << kind.arg(QString("[%1]").arg(c));
  for (int i = 1; i <= id; ++i) {
    TQVDataSet *a = h->OpenSQL("SELECT " + columns.join(',') + " FROM [B] WHERE [ID]=:p1", TVariantArray{i});
    fv::DataSetCloser ca(a);
    std::unique_ptr<QSqlQuery> q = driverQuery(h.get());
    q->setForwardOnly(true);
    QVERIFY(q->exec(h->dialect().translate("SELECT " + columns.join(',') + " FROM [B] WHERE [ID]=" +
                                           QString::number(100 + i)).text));
    QVERIFY(q->next() && !a->Eof());
    for (int c = 0; c < a->FieldCount(); ++c) {
      const QString where = QStringLiteral("Fall %1, Spalte %2").arg(i).arg(c);
      // Null-ness and value must match column by column, including the type-name columns.
      QVERIFY2(a->valueAt(c).isNull() == q->value(c).isNull(), qPrintable(where));
      QVERIFY2(a->valueAt(c) == q->value(c), qPrintable(where + " " + a->valueAt(c).toString() + " / " +
                                                          q->value(c).toString()));
    }
  }
}

void TestHandler::readersAndReconnect() {
  FV_TEST_DATABASE(db);
  auto writer = db.handler();
  auto reader = db.handler();
  writer->createTable("T", {TParamInfo("A", ftInteger), TParamInfo("S", ftString, 20)});
  writer->ExecSQL("INSERT INTO [T] ([A],[S]) values (1,'eins')");
  const QString sql = "SELECT [A],[S] FROM [T] WHERE [A]>=:p1 ORDER BY [A]";

  // A closed reader does not hold up the writer's commit; the next read sees it.
  writer->BeginTrans();
  writer->ExecSQL("INSERT INTO [T] ([A],[S]) values (:p1,:p2)", TVariantArray{2, QString("zwei")});
  // The reader does not see the writer's uncommitted row.
  QCOMPARE(reader->CalcSQL_Int(-1, "SELECT count(*) FROM [T]"), 1);
  TQVDataSet *ds = reader->OpenSQL(sql, TVariantArray{0});
  QCOMPARE(ds->Fields(1).AsString(), QString("eins"));
  // The reader's set is closed before the commit, so it does not hold up the commit.
  ds->Close();
  writer->CommitTrans();
  QCOMPARE(reader->CalcSQL_Int(-1, "SELECT count(*) FROM [T]"), 2);

  // The same set runs again with new values, and First() runs it from the start.
  TQVDataSet *again = reader->OpenSQL(sql, TVariantArray{2});
  // The same SQL text returns the same cached set, run again with the new parameter.
  QCOMPARE(again, ds);
  QCOMPARE(again->Fields(1).AsString(), QString("zwei"));
  again->Close();
  again = reader->OpenSQL(sql, TVariantArray{1});
  // With a parameter of 1, the rows are 1 and 2, and a third Next reaches Eof.
  again->Next();
  QCOMPARE(again->Fields(0).AsInteger(), 2);
  again->Next();
  QVERIFY(again->Eof());
  // First runs the query again from the start, and RecordCount then reports 2.
  again->First();
  QCOMPARE(again->Fields(1).AsString(), QString("eins"));
  QCOMPARE(again->RecordCount(), 2);
  again->Close();

  // The connection closes under a set (open or cached) and opens again: the
  // sets run on the new connection.
  TQVDataSet *open = reader->OpenSQL(sql, TVariantArray{1});
  // Dropping the connection leaves the open set inactive.
  reader->database()->SetConnected(false);
  QVERIFY(!reader->GetConnected());
  QVERIFY(!open->Active());
  // The next OpenSQL connects again by itself.
  TQVDataSet *after = reader->OpenSQL(sql, TVariantArray{2});
  QVERIFY(reader->GetConnected());
  QCOMPARE(after->Fields(1).AsString(), QString("zwei"));
  after->Close();
  writer->ExecSQL("DELETE FROM [T] WHERE [A]=:p1", TVariantArray{1});
  QCOMPARE(reader->CalcSQL_Int(-1, "SELECT count(*) FROM [T]"), 1);

  // Engine errors carry the engine's message, as the plain driver reports it
  // (PostgreSQL's names the driver's own statement, so only the end is compared).
  const QString bad = "SELECT [Fehlt] FROM [T] WHERE [A]=:p1";
  // The plain driver runs the same faulty query to obtain the engine's own error.
  std::unique_ptr<QSqlQuery> q = driverQuery(reader.get());
  bool ok = q->prepare(reader->dialect().translate(bad).text);
  if (ok) {
    q->bindValue(0, 1);
    ok = q->exec();
  }
  QVERIFY(!ok);
  const QString got = errorOf([&] { reader->OpenSQL(bad, TVariantArray{1}); });
  // On PostgreSQL only the SQL ending and a non-empty prefix are checked. SQLite must match
  // errorText of the driver's error exactly.
  if (db.isPostgres())
    QVERIFY2(got.endsWith("\nSQL: " + bad) && got.size() > bad.size() + 6, qPrintable(got));
  else
    QCOMPARE(got, fv::QtSqlDatabaseHandler::errorText(q->lastError()) + "\nSQL: " + bad);
  // The reader stays usable after the error.
  QCOMPARE(reader->CalcSQL_Int(-1, "SELECT count(*) FROM [T] WHERE [A]>=:p1", TVariantArray{0}), 1);
}

void TestHandler::connectionErrors() {
  FV_REQUIRE_PG(pg);
  TQVDatabaseFactory f("TQVPostgreSQLDataBaseHandler", "TQVPostgreSQLDatabase");
  const QString host = pg.host + ':' + QString::number(pg.port);
  const QString dbName = fv::test::createPgDatabase(pg, "fverr");
  // Connects with the given host, database and password, and classifies any DatabaseError through
  // getConnectionError.
  auto classify = [&](const QString &h, const QString &d, const QString &pw) {
    auto handler = f.CreateDatabaseHandler(h, d, pg.user, pw, false, "", -1);
    try {
      handler->SetConnected(true);
      return tceOK;
    } catch (const DatabaseError &e) {
      if (e.message().contains(pw)) return tceUnknown;  // a password never shows in a message
      return handler->getConnectionError(e.message());
    }
  };
  QCOMPARE(classify(host, dbName, pg.password), tceOK);
  QCOMPARE(classify(host, dbName, "falsch"), tceLoginError);
  QCOMPARE(classify(host, "gibtesnicht", pg.password), tceDatabaseError);
  // Takes a free local port and closes it so that nothing listens there, which must be reported as
  // a host error.
  QTcpServer probe;
  QVERIFY(probe.listen(QHostAddress::LocalHost));
  const quint16 closed = probe.serverPort();
  probe.close();
  QCOMPARE(classify(pg.host + ':' + QString::number(closed), dbName, pg.password), tceHostError);
  fv::test::dropPgDatabase(pg, dbName);

  // Leading backslashes are stripped and the number after the colon becomes the port.
  auto hp = TQVPostgreSQLDatabase::parseHost("\\\\server:5433");
  QCOMPARE(hp.host, QString("server"));
  QCOMPARE(hp.port, 5433);
  // The part after the slash is dropped, and the port is -1 when none is given.
  hp = TQVPostgreSQLDatabase::parseHost("srv/SQLEXPRESS");
  QCOMPARE(hp.host, QString("srv"));
  QCOMPARE(hp.port, -1);
}

void TestHandler::factoryErrors() {
  // An unknown class name throws, and the message names which class was not assigned.
  QCOMPARE(errorOf([] { TQVDatabaseFactory f("TQVSQLiteDataBaseHandler", "Nix"); }),
           QString("TQVDatabaseClass nicht zugewiesen (Nix)"));
  QCOMPARE(errorOf([] { TQVDatabaseFactory f("Nix", "TQVSQLiteDatabase"); }),
           QString("TQVDatabaseHandlerClass nicht zugewiesen (Nix)"));
  QCOMPARE(errorOf([] {
             // The PostgreSQL handler with the SQLite database class name in lower case fails with
             // the wrong-type message.
             TQVDatabaseFactory f("TQVPostgreSQLDataBaseHandler", "tqvsqlitedatabase");
             f.CreateDatabaseHandler("", "x", "", "", false, "", 10);
           }),
           QString("Falscher Datenbanktyp für PostgreSQL"));
}

FV_TEST_MAIN(TestHandler)
#include "tst_handler.moc"
