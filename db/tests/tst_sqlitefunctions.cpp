// The case-insensitive LIKE, NOCASE, upper() and lower() installed on SQLite
// connections. ASCII input takes a bytewise path; every case here is checked
// against its expected result and against the Unicode functions the engine
// must agree with, with the pattern both bound once and varying row by row.
#include "db/SQLiteHandler.h"
#include "db/SqlDialect.h"
#include <QtTest>
#include <sqlite3.h>

namespace {

// Owns one in-memory database per test, with the custom text functions installed right after
// opening, so every statement here runs against them. The destructor closes the database.
class Connection {
public:
  Connection() {
    sqlite3_open(":memory:", &m_db);
    // Installation comes before any statement is prepared on this connection, so every statement
    // prepared here can use the installed functions.
    fv::installSqliteTextFunctions(m_db);
  }
  ~Connection() { sqlite3_close(m_db); }
  sqlite3 *db() const { return m_db; }

  // Runs a one-row query with text arguments (a null QString binds NULL);
  // returns the first column as text ("NULL" for SQL NULL) or the error message.
  QString value(const char *sql, const QStringList &args) const {
    sqlite3_stmt *st = nullptr;
    // If prepare fails, the error text is returned in place of a value, so callers compare it like
    // any result.
    if (sqlite3_prepare_v2(m_db, sql, -1, &st, nullptr) != SQLITE_OK) return QString::fromUtf8(sqlite3_errmsg(m_db));
    for (int i = 0; i < args.size(); ++i) {
      // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because a is destroyed at
      // the end of each iteration.
      const QByteArray a = args[i].toUtf8();
      // A null QString binds SQL NULL, while an empty one binds empty text; likeNullsAndErrors
      // relies on this difference.
      if (args[i].isNull())
        sqlite3_bind_null(st, i + 1);
      else
        sqlite3_bind_text(st, i + 1, a.constData(), int(a.size()), SQLITE_TRANSIENT);
    }
    QString out;
    // Only the first row is read. A step that yields no row, or that fails, returns the
    // connection's error message; this is how an error raised while evaluating ESCAPE reaches the
    // test.
    if (sqlite3_step(st) == SQLITE_ROW)
      out = sqlite3_column_type(st, 0) == SQLITE_NULL
                ? QStringLiteral("NULL")
                : QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 0)));
    else
      out = QString::fromUtf8(sqlite3_errmsg(m_db));
    sqlite3_finalize(st);
    return out;
  }

  // On failure, QCOMPARE returns only from this helper; the calling test goes on but is recorded
  // as failed.
  void exec(const char *sql) const { QCOMPARE(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr), SQLITE_OK); }

private:
  sqlite3 *m_db = nullptr;
};

// One LIKE case shared by the data-driven test and the row-by-row test. An escape of "" means no
// ESCAPE clause, and all strings are UTF-8.
struct LikeCase {
  const char *name, *pattern, *text, *escape;
  bool match;
};

// Texts as UTF-8; "\u212A" is the Kelvin sign, which folds to "k".
const LikeCase kLikeCases[] = {
    {"ascii inner", "%MUELLER%", "SCHMIDTMUELLERGMBH", "", true},
    {"ascii case", "%mueller%", "SchmidtMUELLER", "", true},
    {"ascii missing", "%MUELLER%", "MUELLE", "", false},
    {"ascii prefix", "mue%", "MUELLER", "", true},
    {"ascii suffix miss", "%mue", "MUELLER", "", false},
    {"umlaut is not its spelling", "%KOELN%", "KÖLN", "", false},
    {"umlaut both", "%köln%", "KÖLN", "", true},
    {"ascii pattern, folding text", "%K%", "x\u212Ay", "", true},
    {"long s folds", "%s%", "ſ", "", true},
    {"underscore one character", "M_LLER", "MÜLLER", "", true},
    {"underscore ascii", "M_LLER", "MULLER", "", true},
    {"underscore needs one", "M_LLER", "MLLER", "", false},
    {"escaped percent", "100!%", "100%", "!", true},
    {"escaped percent literal", "100!%", "1000", "!", false},
    {"escaped underscore", "%A!_B%", "XA_BX", "!", true},
    {"escaped underscore literal", "%A!_B%", "XACBX", "!", false},
    {"escape letter", "%xa%", "BAB", "x", true},
    {"escape letter folds", "%xa%", "BAB", "X", true},
    {"escape at end stands for itself", "ab!", "AB!", "!", true},
    {"escaped last percent", "%ab!%", "xab%", "!", true},
    {"escaped last percent literal", "%ab!%", "xab", "!", false},
    {"escaped backslash", "%a\\\\b%", "xA\\By", "\\", true},
    {"percent as escape", "%abc%", "abc", "%", false},
    {"percent as escape, star inside", "%abc%", "abc%", "%", true},
    {"non-ascii escape", "aä%", "A%", "ä", true},
    {"empty both", "", "", "", true},
    {"empty pattern", "", "A", "", false},
    {"star empty text", "%", "", "", true},
    {"double star", "%%", "abc", "", true},
    {"backtracking", "%a%b%c", "xaxbxbxc", "", true},
};

// Decodes the UTF-8 literals of the case table into QString.
QString u8(const char *s) { return QString::fromUtf8(s); }

} // namespace

class TestSqliteFunctions : public QObject {
  Q_OBJECT
private slots:
  void like_data();
  void like();
  void likeRowByRow();
  void likeNullsAndErrors();
  void nocase_data();
  void nocase();
  void upperLower_data();
  void upperLower();
};

void TestSqliteFunctions::like_data() {
  QTest::addColumn<QString>("pattern");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("escape");
  QTest::addColumn<bool>("match");
  // Each table entry becomes one data row, named after its case.
  for (const LikeCase &c : kLikeCases)
    QTest::newRow(c.name) << u8(c.pattern) << u8(c.text) << u8(c.escape) << c.match;
}

void TestSqliteFunctions::like() {
  QFETCH(QString, pattern);
  QFETCH(QString, text);
  QFETCH(QString, escape);
  QFETCH(bool, match);
  // The Qt-side matcher is checked first, then SQL LIKE on a fresh connection; both must give the
  // expected result.
  QCOMPARE(fv::likeMatch(pattern, text, escape.isEmpty() ? QChar() : escape.at(0)), match);
  Connection c;
  const QString expected = match ? QStringLiteral("1") : QStringLiteral("0");
  // The pattern is bound as ?1 and the text as ?2, so the SQL reads as text LIKE pattern.
  if (escape.isEmpty())
    QCOMPARE(c.value("SELECT ?2 LIKE ?1", {pattern, text}), expected);
  else
    QCOMPARE(c.value("SELECT ?2 LIKE ?1 ESCAPE ?3", {pattern, text, escape}), expected);

  // The same pattern kept over several rows of one statement.
  c.exec("CREATE TABLE t (n INTEGER, s TEXT)");
  // t must outlive every step, because SQLITE_STATIC makes SQLite use the buffer without copying
  // it.
  const QByteArray t = text.toUtf8();
  // Rows 0 and 2 get the case text and row 1 gets "other". A match therefore shows as "0,2", and
  // no match shows as NULL, which is what group_concat returns over no rows.
  for (int i = 0; i < 3; ++i) {
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(c.db(), "INSERT INTO t VALUES (?1, ?2)", -1, &st, nullptr);
    sqlite3_bind_int(st, 1, i);
    if (i == 1)
      sqlite3_bind_text(st, 2, "other", -1, SQLITE_STATIC);
    else
      sqlite3_bind_text(st, 2, t.constData(), int(t.size()), SQLITE_STATIC);
    QCOMPARE(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
  }
  // One statement applies the same bound pattern to all three rows, which checks that a pattern
  // kept between rows is not confused with the text of another row.
  const char *sql = escape.isEmpty() ? "SELECT group_concat(n) FROM (SELECT n FROM t WHERE s LIKE ?1 ORDER BY n)"
                                     : "SELECT group_concat(n) FROM (SELECT n FROM t WHERE s LIKE ?1 ESCAPE ?2 ORDER BY n)";
  QString want = match ? QStringLiteral("0,2") : QStringLiteral("NULL");
  // Patterns that also match "other", such as "%" or "%%", put row 1 into the expected list as
  // well, giving "0,1,2".
  if (fv::likeMatch(pattern, QStringLiteral("other"), escape.isEmpty() ? QChar() : escape.at(0)))
    want = QStringLiteral("0,1,2");
  // Here the escape is bound as ?2, because the text comes from the table and not from a
  // parameter.
  QCOMPARE(c.value(sql, escape.isEmpty() ? QStringList{pattern} : QStringList{pattern, escape}), want);
}

void TestSqliteFunctions::likeRowByRow() {
  // Pattern, text and escape change with every row: no row may see another row's pattern.
  Connection c;
  // Each case becomes one row with its own pattern, text and escape; the column n keeps the table
  // order.
  c.exec("CREATE TABLE cases (n INTEGER, p TEXT, s TEXT, e TEXT)");
  int n = 0;
  QString expected;
  for (const LikeCase &lc : kLikeCases) {
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(c.db(), "INSERT INTO cases VALUES (?1, ?2, ?3, ?4)", -1, &st, nullptr);
    sqlite3_bind_int(st, 1, n);
    sqlite3_bind_text(st, 2, lc.pattern, -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 3, lc.text, -1, SQLITE_STATIC);
    // Rows without an escape use one that none of their patterns contains.
    sqlite3_bind_text(st, 4, *lc.escape ? lc.escape : "#", -1, SQLITE_STATIC);
    QCOMPARE(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    // The expected string has one digit per case, in table order. The first three cases (true,
    // true, false) give "110".
    expected += lc.match ? u'1' : u'0';
    ++n;
  }
  // group_concat with an empty separator joins the 0/1 results, and ORDER BY n in the subquery
  // keeps them in table order.
  QCOMPARE(c.value("SELECT group_concat(m, '') FROM (SELECT s LIKE p ESCAPE e AS m FROM cases ORDER BY n)", {}),
           expected);
}

void TestSqliteFunctions::likeNullsAndErrors() {
  Connection c;
  // A NULL pattern, a NULL text or a NULL escape each give NULL, not 0.
  QCOMPARE(c.value("SELECT ?2 LIKE ?1", {QString(), u8("a")}), QStringLiteral("NULL"));
  QCOMPARE(c.value("SELECT ?2 LIKE ?1", {u8("a"), QString()}), QStringLiteral("NULL"));
  QCOMPARE(c.value("SELECT ?2 LIKE ?1 ESCAPE ?3", {u8("a"), u8("a"), QString()}), QStringLiteral("NULL"));
  // Integer operands are matched through their text form, so 12345 contains both "234" and "2_4".
  QCOMPARE(c.value("SELECT 12345 LIKE '%234%'", {}), QStringLiteral("1"));
  QCOMPARE(c.value("SELECT 12345 LIKE '%2_4%'", {}), QStringLiteral("1"));
  // An escape of two characters, or of none, is an error raised during evaluation; value() returns
  // the message, which must read exactly this text.
  for (const char *bad : {"ab", ""})
    QCOMPARE(c.value("SELECT 'a' LIKE 'a' ESCAPE ?1", {u8(bad)}),
             QStringLiteral("ESCAPE expression must be a single character"));
}

void TestSqliteFunctions::nocase_data() {
  QTest::addColumn<QString>("a");
  QTest::addColumn<QString>("b");
  QTest::addColumn<int>("order");
  // order is the expected sign of comparing a with b. The slot checks it against both
  // QString::compare and the NOCASE collation, and also checks the reverse direction.
  QTest::newRow("ascii equal") << "abc" << "ABC" << 0;
  QTest::newRow("ascii less") << "abc" << "ABD" << -1;
  QTest::newRow("prefix") << "abc" << "abcd" << -1;
  QTest::newRow("empty") << "" << "a" << -1;
  QTest::newRow("umlaut equal") << "Müller" << "MÜLLER" << 0;
  // After the common "M", ü compares above u, so the sign is 1.
  QTest::newRow("umlaut after e") << "Müller" << "Mueller" << 1;
  QTest::newRow("ascii before umlaut") << "ab" << "aä" << -1;
  QTest::newRow("kelvin sign") << "a\u212A" << "AK" << 0;
  QTest::newRow("umlaut prefix") << "Mü" << "MÜLLER" << -1;
}

void TestSqliteFunctions::nocase() {
  QFETCH(QString, a);
  QFETCH(QString, b);
  QFETCH(int, order);
  const int qt = QString::compare(a, b, Qt::CaseInsensitive);
  // Qt's result is reduced to its sign, because compare only promises a negative, zero or positive
  // value.
  QCOMPARE(qt < 0 ? -1 : (qt > 0 ? 1 : 0), order);
  Connection c;
  // The CASE turns the collation into -1, 0 or 1. The query runs a second time with the arguments
  // swapped, and must then give the opposite sign.
  const QString sql = QStringLiteral("SELECT CASE WHEN ?1 = ?2 COLLATE NOCASE THEN 0 WHEN ?1 < ?2 COLLATE NOCASE "
                                     "THEN -1 ELSE 1 END");
  QCOMPARE(c.value(sql.toUtf8().constData(), {a, b}), QString::number(order));
  QCOMPARE(c.value(sql.toUtf8().constData(), {b, a}), QString::number(-order));
}

void TestSqliteFunctions::upperLower_data() {
  QTest::addColumn<QString>("in");
  QTest::addColumn<QString>("upper");
  QTest::addColumn<QString>("lower");
  QTest::newRow("ascii") << "abcXYZ 09_%" << "ABCXYZ 09_%" << "abcxyz 09_%";
  QTest::newRow("umlauts") << "Müller Ärger" << "MÜLLER ÄRGER" << "müller ärger";
  // upper leaves ß unchanged, so each character maps to exactly one character and the length is
  // kept.
  QTest::newRow("sharp s stays") << "Straße" << "STRAßE" << "straße";
  QTest::newRow("empty") << "" << "" << "";
}

void TestSqliteFunctions::upperLower() {
  QFETCH(QString, in);
  QFETCH(QString, upper);
  QFETCH(QString, lower);
  QCOMPARE(fv::upperSimple(in), upper);
  QCOMPARE(fv::lowerSimple(in), lower);
  Connection c;
  QCOMPARE(c.value("SELECT upper(?1)", {in}), upper);
  QCOMPARE(c.value("SELECT lower(?1)", {in}), lower);
  // NULL stays NULL, and a number is lowered as its text "12".
  QCOMPARE(c.value("SELECT upper(?1)", {QString()}), QStringLiteral("NULL"));
  QCOMPARE(c.value("SELECT lower(12)", {}), QStringLiteral("12"));
}

QTEST_GUILESS_MAIN(TestSqliteFunctions)
#include "tst_sqlitefunctions.moc"
