// The word index on its own: normalisation, the FastSearch table and the
// AND-of-substrings search on both engines.
#include "db/DatabaseHandler.h"
#include "db/tests/DbTestUtil.h"
#include "ui/main/FastSearchIndex.h"

#include <QtTest>

using fv::FastSearchIndex;

// Tests the index class and the normalising functions without any element classes.
class SearchIndexTest : public QObject {
  Q_OBJECT
private slots:
  void normalize_data();
  void normalize();
  void normalizeFollowsRules_data();
  void normalizeFollowsRules();
  void normalizeUtf8Bytes_data();
  void normalizeUtf8Bytes();
  void terms_data();
  void terms();

  void writeReplaceRemove_data() { fv::test::addEngines(); }
  void writeReplaceRemove();
  void find_data();
  void find();
  void noTermRunsNoSql_data() { fv::test::addEngines(); }
  void noTermRunsNoSql();
  void oldTableGetsMemoColumn_data() { fv::test::addEngines(); }
  void oldTableGetsMemoColumn();

private:
  // Keeps the hits' order, so each comparison also checks the order Find returns.
  static QStringList ids(const std::vector<fv::FastSearchHit> &hits) {
    QStringList out;
    for (const auto &h : hits) out << QString::number(h.ID);
    return out;
  }
};

void SearchIndexTest::normalize_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("expected");
  // Umlauts become two letters, ß becomes SS, and the rest is upper-cased.
  QTest::newRow("umlauts") << "Müller Öl Ärger übel" << "MUELLEROELAERGERUEBEL";
  QTest::newRow("sharp s") << "Straße" << "STRASSE";
  // Only the listed characters are dropped: blank, quote, percent, apostrophe, comma, dot,
  // question mark, underscore and both accents.
  QTest::newRow("removed") << "a b\"c%d'e,f.g?h_i`j´k" << "ABCDEFGHIJK";
  // Hyphen, slash, at sign, plus, semicolon and backslash are kept; only the dot in "w.de" goes.
  QTest::newRow("kept") << "x-y/z@w.de+1;\\" << "X-Y/Z@WDE+1;\\";
  QTest::newRow("apostrophe") << "O'Neil" << "ONEIL";
  QTest::newRow("only removed") << " ..,?" << "";
  // Letters without a rule keep their accents and are only upper-cased.
  QTest::newRow("other letters upper") << "éçñ" << "ÉÇÑ";
}

void SearchIndexTest::normalize() {
  QFETCH(QString, text);
  QFETCH(QString, expected);
  QCOMPARE(fv::normalizeSearchText(text), expected);
}

namespace {
// The rules, written plainly, to check the fast normaliser against.
QString normalizedByRules(const QString &text) {
  // Handles one UTF-16 unit at a time, so a surrogate pair is passed on unit by unit, just as the
  // fast normaliser must do.
  QString out;
  for (const QChar c : text) {
    switch (c.unicode()) {
    case u'ä': case u'Ä': out += QLatin1String("AE"); break;
    case u'ö': case u'Ö': out += QLatin1String("OE"); break;
    case u'ü': case u'Ü': out += QLatin1String("UE"); break;
    case u'ß': out += QLatin1String("SS"); break;
    case u' ': case u'"': case u'%': case u'\'': case u',': case u'.': case u'?': case u'_': case u'`': case u'´':
      break;
    default: out += c.toUpper(); break;
    }
  }
  return out;
}
} // namespace

// Each row is checked against the plain rules, from plain text, split text and UTF-8 bytes.
void SearchIndexTest::normalizeFollowsRules_data() {
  QTest::addColumn<QString>("text");
  QTest::newRow("empty") << QString();
  QTest::newRow("mixed case") << "aBcXyZ mIxEd 09 @[]{}~";
  QTest::newRow("umlauts both cases") << "äÄöÖüÜ ÄÖÜäöü";
  QTest::newRow("sharp s and capital sharp s") << QString::fromUtf8("ßẞ Fuß");
  QTest::newRow("every removed character") << "a b\"c%d'e,f.g?h_i`j´k";
  QTest::newRow("non-Latin letters") << QString::fromUtf8("αβγ ΣΩ привет ıiİ ÿµ ǆ ﬀ");
  // The explicit length of 8 keeps the embedded NUL and the characters after it.
  QTest::newRow("control characters") << QString::fromUtf16(u"a\0b\tc\x7f\x80\x9f", 8);
  QTest::newRow("surrogate pairs") << QString::fromUtf8("x😀𝔞y");
  QTest::newRow("byte order mark inside") << QString(u'Ä') + QChar(0xFEFF) + u'ö';
  QTest::newRow("byte order mark first") << QChar(0xFEFF) + QStringLiteral("ab");
  QString all;
  // Covers the whole range including lone surrogates, so the fast path must agree with the rules
  // for every single unit.
  for (int u = 0; u <= 0xFFFF; ++u) all += QChar(char16_t(u));
  QTest::newRow("every UTF-16 unit") << all;
}

void SearchIndexTest::normalizeFollowsRules() {
  QFETCH(QString, text);
  const QString expected = normalizedByRules(text);
  QCOMPARE(fv::normalizeSearchText(text), expected);
  // Normalised parts joined give the normalised whole, whatever the split.
  for (const qsizetype split : {qsizetype(0), text.size() / 3, text.size()}) {
    QString joined = QStringLiteral("X");
    fv::appendNormalizedSearchText(joined, QStringView(text).left(split));
    fv::appendNormalizedSearchText(joined, QStringView(text).mid(split));
    QCOMPARE(joined, u'X' + expected);
  }
  // From UTF-8 as QString::fromUtf8 reads it (a lone surrogate has no UTF-8 form).
  const QByteArray utf8 = text.toUtf8();
  QString fromUtf8 = QStringLiteral("X");
  fv::appendNormalizedSearchUtf8(fromUtf8, utf8);
  QCOMPARE(fromUtf8, u'X' + normalizedByRules(QString::fromUtf8(utf8)));
}

void SearchIndexTest::normalizeUtf8Bytes_data() {
  // Malformed byte sequences must give whatever QString::fromUtf8 decodes them to, normalised by
  // the rules.
  QTest::addColumn<QByteArray>("utf8");
  QTest::newRow("empty") << QByteArray();
  QTest::newRow("two-byte letters") << QByteArray("M\xC3\xBC" "ller Stra\xC3\x9F" "e \xC3\xA9\xC2\xB4" "x");
  QTest::newRow("truncated at the end") << QByteArray("ab\xC3");
  QTest::newRow("overlong") << QByteArray("a\xC0\x80" "b\xC1\xBF");
  QTest::newRow("Latin-1 byte") << QByteArray("K\xF6ln");
  QTest::newRow("lone continuation") << QByteArray("a\x80\xBF" "b");
  QTest::newRow("two-byte lead without continuation") << QByteArray("\xC3x\xC3\xA4");
  QTest::newRow("three-byte then two-byte") << QByteArray("\xE2\x82\xAC \xC3\xA4");
  QTest::newRow("byte order mark first") << QByteArray("\xEF\xBB\xBF" "ab\xC3\xA4");
  QTest::newRow("byte order mark inside") << QByteArray("\xC3\xA4\xEF\xBB\xBF\xC3\xB6");
}

void SearchIndexTest::normalizeUtf8Bytes() {
  QFETCH(QByteArray, utf8);
  QString out = QStringLiteral("X");
  fv::appendNormalizedSearchUtf8(out, utf8);
  QCOMPARE(out, u'X' + normalizedByRules(QString::fromUtf8(utf8)));
}

void SearchIndexTest::terms_data() {
  QTest::addColumn<QString>("keywords");
  QTest::addColumn<QStringList>("expected");
  // Commas and blanks both separate terms.
  QTest::newRow("comma and blank") << "Müller, Straße" << QStringList{"MUELLER", "STRASSE"};
  QTest::newRow("comma without blank") << "a,b" << QStringList{"A", "B"};
  QTest::newRow("dots only") << "..." << QStringList{};
  QTest::newRow("blank") << "   " << QStringList{};
  // A star stays part of the term; Find treats a lone star as matching every row.
  QTest::newRow("star") << "*" << QStringList{"*"};
  QTest::newRow("star in a word") << "ab*" << QStringList{"AB*"};
  // The apostrophe alone normalises to nothing, so that word is dropped rather than searched as an
  // empty term.
  QTest::newRow("empty words dropped") << "a ' b" << QStringList{"A", "B"};
}

void SearchIndexTest::terms() {
  QFETCH(QString, keywords);
  QFETCH(QStringList, expected);
  QCOMPARE(fv::searchTerms(keywords), expected);
}

void SearchIndexTest::writeReplaceRemove() {
  FV_TEST_DATABASE(db);
  auto h = db.handler();
  FastSearchIndex index(h.get());
  // The second Write for ID 7 replaces the first text.
  index.Write(7, "TEBKunde", "Müller");
  index.Write(7, "TEBKunde", "Meier GmbH");
  index.Write(8, "TEBKunde", " . ");  // normalises to nothing: no row
  TQVDataSet *ds = h->OpenSQL("SELECT ID,ClassNameUpper,SearchUpperMemo FROM FastSearch");
  fv::DataSetCloser closer(ds);
  QCOMPARE(ds->RecordCount(), 1);
  QCOMPARE(ds->Fields(0).AsInteger(), 7);
  QCOMPARE(ds->Fields(1).AsString(), QString("TEBKUNDE"));
  QCOMPARE(ds->Fields(2).AsString(), QString("MEIERGMBH"));
  ds->Close();

  // After removing 7 only 8 is left for the star, and Clear empties the table.
  index.Write(8, "TEBKunde", "x");
  index.Remove(7);
  QCOMPARE(ids(index.Find("*")), QStringList{"8"});
  index.Clear();
  QVERIFY(index.Find("*").empty());
}

void SearchIndexTest::find_data() {
  // The engine column is added by hand because every case is listed once per engine below.
  fv::test::addEngineColumn();
  QTest::addColumn<QString>("keywords");
  QTest::addColumn<QStringList>("classes");
  QTest::addColumn<QStringList>("expected");
  struct Case {
    const char *name, *keywords;
    QStringList classes, expected;
  };
  // IDs are listed in the order Find returns them, which here follows the class name, then the ID:
  // TEBAktion 4 before TEBKunde 1 and 2. "müller" finds row 4's "Mueller" because both normalise
  // to MUELLER; "%" and "_" are dropped before searching, "tebkunde" matches whatever its case,
  // and the quote of "x') OR (1=1" is dropped, leaving a term that matches nothing.
  const Case cases[] = {
      {"two terms are AND", "Müller, Straße", {}, {"1"}},
      {"one term", "müller", {}, {"4", "1", "2"}},
      {"substring", "elle", {}, {"4", "1", "2"}},
      {"star finds all", "*", {}, {"4", "1", "2", "3", "5"}},
      {"apostrophe on both sides", "O'Neil", {}, {"3"}},
      {"apostrophe in index only", "ONeil", {}, {"3"}},
      {"percent is no wildcard", "M%R", {}, {}},
      {"underscore dropped", "M_UELLER", {}, {"4", "1", "2"}},
      {"backslash is literal", "c:\\daten", {}, {"5"}},
      {"backslash does not escape", "c:\\d", {}, {"5"}},
      {"class restriction", "müller", {"TEBKunde"}, {"1", "2"}},
      {"two classes", "*", {"tebkunde", "TEBLieferant"}, {"1", "2", "3"}},
      {"quote cannot break out", "x') OR (1=1", {}, {}},
      {"nothing found", "Schulze", {}, {}},
  };
  for (const char *engine : {"sqlite", "postgres"})
    for (const Case &c : cases)
      QTest::addRow("%s: %s", engine, c.name) << QString(engine) << QString(c.keywords) << c.classes
                                              << c.expected;
}

void SearchIndexTest::find() {
  FV_TEST_DATABASE(db);
  QFETCH(QString, keywords);
  QFETCH(QStringList, classes);
  QFETCH(QStringList, expected);
  auto h = db.handler();
  FastSearchIndex index(h.get());
  index.Write(1, "TEBKunde", "Hans Müller Hauptstraße 5");
  index.Write(2, "TEBKunde", "Müller & Söhne");
  index.Write(3, "TEBLieferant", "Pat O'Neil");
  index.Write(4, "TEBAktion", "Anruf bei Mueller");
  index.Write(5, "TEBProjekt", "Ablage C:\\Daten\\Projekt");
  // Every keyword here yields a term, so a query runs even when nothing is found.
  bool ran = false;
  QCOMPARE(ids(index.Find(keywords, classes, &ran)), expected);
  QVERIFY(ran);
}

void SearchIndexTest::noTermRunsNoSql() {
  FV_TEST_DATABASE(db);
  auto h = db.handler();
  FastSearchIndex index(h.get());
  index.Write(1, "TEBKunde", "Müller");
  // Counts the statements the handler logs at SQL level.
  int statements = 0;
  h->setLogLevel(llSQL);
  h->setOnLogEvent([&](TQVDatabaseHandler *, bool, bool, bool, const QString &text, const std::exception *) {
    if (text.contains("SQL") || text.contains("OpenSQL")) ++statements;
  });
  // These inputs yield no term, so Find must return nothing, report that no query ran and log no
  // statement.
  for (const QString &input : {QString("..."), QString(""), QString(" , ' ")}) {
    bool ran = true;
    QVERIFY(index.Find(input, {}, &ran).empty());
    QVERIFY(!ran);
  }
  QCOMPARE(statements, 0);
  // One real term does log, which shows the counter would have caught a query above.
  QCOMPARE(index.Find("m").size(), size_t(1));
  QVERIFY(statements > 0);
}

void SearchIndexTest::oldTableGetsMemoColumn() {
  FV_TEST_DATABASE(db);
  auto h = db.handler();
  // Builds a table that has only the 255-character SearchUpper column and one row in it.
  h->createTable("FastSearch", {TParamInfo("ID", ftInteger), TParamInfo("ClassNameUpper", ftString, 255),
                                TParamInfo("SearchUpper", ftString, 255)});
  h->ExecSQL("INSERT INTO FastSearch (ID,ClassNameUpper,SearchUpper) values (:p1,:p2,:p3)",
             TVariantArray{3, "TEBKUNDE", "ALTERTEXT"});
  // Opening the index adds the SearchUpperMemo column, and the old row is still found by a
  // substring of its text.
  FastSearchIndex index(h.get());
  QCOMPARE(ids(index.Find("altert")), QStringList{"3"});
  QVERIFY(h->FieldExists("FastSearch", "SearchUpperMemo"));
}

FV_TEST_MAIN(SearchIndexTest)
#include "tst_search_index.moc"
