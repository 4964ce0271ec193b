/*
 * Checks the SQL dialect helpers: placeholder scanning, translation of bracketed names and :name
 * parameters for SQLite and PostgreSQL, the case-insensitive LIKE matcher, and column definitions.
 * Each data function builds a table of named rows, and its paired slot fetches one row per run
 * through QFETCH, so a failing case is reported by its row name. The slots call only static or
 * const members and share no state between rows.
 */
#include "db/SqlDialect.h"
#include <QtTest>

using fv::SqlDialect;
using fv::SqlEngine;

class TestSqlDialect : public QObject {
  Q_OBJECT
private slots:
  void placeholders_data();
  void placeholders();
  void translate_data();
  void translate();
  void like_data();
  void like();
  void columnDefinitions();
};

void TestSqlDialect::placeholders_data() {
  QTest::addColumn<QString>("sql");
  QTest::addColumn<QStringList>("names");
  // These rows require that placeholders are found only outside string literals, bracketed or
  // double-quoted names, and comments, and only after a single colon. The :: cast and '12:30'
  // yield none, and a repeated name is reported once for each occurrence.
  QTest::newRow("positional") << "UPDATE [IDTABLE] SET [LastID]=[LastID]+1,[Locked]=:p1" << QStringList{"p1"};
  QTest::newRow("named") << "INSERT INTO [DBActiveSession] ([SessionID],[UserID]) values (:pSessionID,:pUserID)"
                         << QStringList{"pSessionID", "pUserID"};
  QTest::newRow("string literal") << "SELECT ':p9' FROM x WHERE a=:p1 AND b='it''s :p2'" << QStringList{"p1"};
  QTest::newRow("bracketed name") << "SELECT [a:b] FROM [x] WHERE [c]=:pC" << QStringList{"pC"};
  QTest::newRow("quoted name") << "SELECT \"a:b\" FROM x WHERE c=:p1" << QStringList{"p1"};
  QTest::newRow("cast") << "SELECT a::text FROM x WHERE b=:p1" << QStringList{"p1"};
  QTest::newRow("comments") << "SELECT a -- :p7\nFROM x /* :p8 */ WHERE b=:p1" << QStringList{"p1"};
  QTest::newRow("no space") << "(ID=:pID)and(SessionID=:pSes)" << QStringList{"pID", "pSes"};
  QTest::newRow("repeated") << "WHERE a=:pName OR b=:pName" << QStringList{"pName", "pName"};
  QTest::newRow("time in string") << "SELECT '12:30' FROM x" << QStringList{};
}

void TestSqlDialect::placeholders() {
  QFETCH(QString, sql);
  QFETCH(QStringList, names);
  QStringList got;
  for (const auto &p : SqlDialect::scanPlaceholders(sql)) {
    // Each reported span must cover exactly the colon and the name in the source. For "(ID=:pID)",
    // the span starts at position 4, has length 4 and reads ":pID".
    QCOMPARE(sql.mid(p.position, p.length), ':' + p.name);
    got << p.name;
  }
  // The names are compared in the order the scanner yields them, so the order matters as well as
  // the content.
  QCOMPARE(got, names);
}

void TestSqlDialect::translate_data() {
  QTest::addColumn<int>("engine");
  QTest::addColumn<QString>("sql");
  QTest::addColumn<QString>("expected");
  QTest::addColumn<QStringList>("distinct");
  // The engine is stored as an int so that it can be a data column; translate() converts it back
  // to SqlEngine.
  const int lite = int(SqlEngine::SQLite), pg = int(SqlEngine::PostgreSQL);
  const QString upd = "UPDATE [IDTABLE] SET [LastID]=[LastID]+1,[Locked]=:p1";
  QTest::newRow("sqlite keeps brackets") << lite << upd << "UPDATE [IDTABLE] SET [LastID]=[LastID]+1,[Locked]=?"
                                         << QStringList{"p1"};
  // PostgreSQL rows expect bracketed names to become lower-case double-quoted identifiers and LIKE
  // to become ILIKE. Bare names, words that merely contain "like", and string literals stay as
  // written.
  QTest::newRow("pg lower-case quoted") << pg << upd << "UPDATE \"idtable\" SET \"lastid\"=\"lastid\"+1,\"locked\"=?"
                                        << QStringList{"p1"};
  QTest::newRow("pg LIKE ignores case") << pg << "SELECT * FROM [Kunde] WHERE Name like :p1 AND x NOT LIKE 'a'"
                                        << "SELECT * FROM \"kunde\" WHERE Name ILIKE ? AND x NOT ILIKE 'a'"
                                        << QStringList{"p1"};
  QTest::newRow("pg words containing like") << pg << "SELECT Likelihood, [Unlike] FROM t"
                                            << "SELECT Likelihood, \"unlike\" FROM t" << QStringList{};
  QTest::newRow("pg string untouched") << pg << "SELECT '[Name] like :p1' FROM [T]"
                                       << "SELECT '[Name] like :p1' FROM \"t\"" << QStringList{};
  // A double quote inside a bracket is doubled in the quoted name. Only ASCII letters are lowered:
  // "Größe" gives "größe", and "ÄTab" gives "Ätab" with its capital Ä kept.
  QTest::newRow("pg quote in bracket") << pg << "SELECT [a\"b] FROM t" << "SELECT \"a\"\"b\" FROM t" << QStringList{};
  QTest::newRow("pg umlaut names keep case") << pg << "SELECT [Größe] FROM [ÄTab]" << "SELECT \"größe\" FROM \"Ätab\""
                                             << QStringList{};
  // Parameter names are matched case-insensitively, so :pName and :pNAME give one distinct name,
  // kept in its first spelling. Every occurrence still becomes a ?.
  QTest::newRow("repeated name once") << lite << "WHERE a=:pName OR b=:pNAME AND c=:p2" << "WHERE a=? OR b=? AND c=?"
                                      << QStringList{"pName", "p2"};
}

void TestSqlDialect::translate() {
  QFETCH(int, engine);
  QFETCH(QString, sql);
  QFETCH(QString, expected);
  QFETCH(QStringList, distinct);
  const auto t = SqlDialect(SqlEngine(engine)).translate(sql);
  QCOMPARE(t.text, expected);
  QCOMPARE(t.names, distinct);
  // One occurrence is expected for each ? in the output, so the repeated-name row needs three
  // occurrences although names holds only two.
  QCOMPARE(t.occurrences.size(), int(t.text.count('?')));
}

void TestSqlDialect::like_data() {
  QTest::addColumn<QString>("pattern");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("escape");
  QTest::addColumn<bool>("match");
  // Case folding covers non-ASCII letters too, _ stands for exactly one character such as ü, and %
  // may need backtracking, as in the "%a%b%c" row.
  QTest::newRow("umlaut case") << "mü%" << "Müller" << "" << true;
  QTest::newRow("upper pattern") << "%ÖÜ%" << "Ä ö ü x" << "" << false;
  QTest::newRow("inner umlauts") << "%öü%" << "ÄÖÜ straße" << "" << true;
  QTest::newRow("underscore") << "M_ller" << "Müller" << "" << true;
  QTest::newRow("no match") << "Maier%" << "Meier" << "" << false;
  QTest::newRow("backtracking") << "%a%b%c" << "xaxbxbxc" << "" << true;
  QTest::newRow("trailing percents") << "abc%%" << "ABC" << "" << true;
  QTest::newRow("escaped percent") << "100!%" << "100%" << "!" << true;
  QTest::newRow("escaped percent literal") << "100!%" << "1000" << "!" << false;
  QTest::newRow("empty") << "" << "" << "" << true;
}

void TestSqlDialect::like() {
  QFETCH(QString, pattern);
  QFETCH(QString, text);
  QFETCH(QString, escape);
  QFETCH(bool, match);
  // An empty escape column becomes a null QChar, which means no escape character.
  QCOMPARE(fv::likeMatch(pattern, text, escape.isEmpty() ? QChar() : escape.at(0)), match);
}

void TestSqlDialect::columnDefinitions() {
  const SqlDialect lite(SqlEngine::SQLite), pg(SqlEngine::PostgreSQL);
  // SQLite text and memo columns get COLLATE NOCASE, and a PostgreSQL blob becomes bytea. The
  // second argument shows up in the error message, as the last case shows.
  QCOMPARE(lite.columnDefinition(TParamInfo("Name", ftString, 50), "H"), QString("[Name] VARCHAR(50) COLLATE NOCASE"));
  QCOMPARE(pg.columnDefinition(TParamInfo("Bild", ftBlob), "H"), QString("[Bild] bytea"));
  QCOMPARE(lite.columnDefinition(TParamInfo("Memo", ftMemo), "H"), QString("[Memo] TEXT COLLATE NOCASE"));
  try {
    // An unknown field type must throw DatabaseError. Its message is the second argument, then a
    // line naming the field and its numeric type.
    lite.columnDefinition(TParamInfo("X", ftUnknown), "TQVSQLiteDatabaseHandler");
    QFAIL("unknown type accepted");
  } catch (const fv::DatabaseError &e) {
    QCOMPARE(e.message(), QString("TQVSQLiteDatabaseHandler\nUnbekannter Feldtyp für \"X\" Datatype=0"));
  }
}

QTEST_GUILESS_MAIN(TestSqlDialect)
#include "tst_sqldialect.moc"
