/*
 * Turns the program's single SQL form into engine SQL through one tokenizer, walk, which splits
 * the text into plain pieces, bracketed names, ":name" parameters and bare words and hands each to
 * its own callback. scanPlaceholders keeps only the parameters, while translate rebuilds the whole
 * text, swapping each parameter for '?' and, on PostgreSQL, brackets for double quotes and LIKE
 * for ILIKE. The other methods map field types to column types and spell names per engine, and the
 * free functions give character-wise case mapping and case-folded LIKE matching.
 */
#include "db/SqlDialect.h"
#include "db/LikeMatch.h"

namespace fv {
namespace {

// QChar::isLetter accepts non-ASCII letters too, so an umlaut can start a word or a parameter
// name.
bool isNameStart(QChar c) { return c.isLetter() || c == u'_'; }
bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// Lower-cases ASCII only: PostgreSQL folds unquoted names the same way, so a
// bracketed name and the same name written bare meet the same object.
QString asciiLower(const QString &s) {
  QString out = s;
  for (QChar &c : out)
    if (c.unicode() < 128) c = c.toLower();
  return out;
}

// End (exclusive) of a quoted region starting at i with the quote q; a doubled
// closing quote stays inside the region.
qsizetype skipQuoted(const QString &sql, qsizetype i, QChar close) {
  const qsizetype n = sql.size();
  ++i;
  while (i < n) {
    if (sql[i] == close) {
      // For 'a''b' starting at 0, the doubled quote at 2 and 3 is stepped over and the result is
      // 6, one past the closing quote.
      if (i + 1 < n && sql[i + 1] == close) { i += 2; continue; }
      return i + 1;
    }
    ++i;
  }
  // An unterminated region runs to the end of the text.
  return n;
}

// Walks a program SQL text; calls the callbacks for each piece.
template <typename Plain, typename Bracket, typename Param, typename Word>
void walk(const QString &sql, Plain plain, Bracket bracket, Param param, Word word) {
  const qsizetype n = sql.size();
  qsizetype i = 0;
  while (i < n) {
    const QChar c = sql[i];
    // Literals and double-quoted names pass through whole as plain text, so a colon or bracket
    // inside them never becomes a parameter or a bracketed name.
    if (c == u'\'' || c == u'"') {
      const qsizetype end = skipQuoted(sql, i, c);
      plain(QStringView(sql).mid(i, end - i));
      i = end;
    } else if (c == u'[') {
      const qsizetype end = skipQuoted(sql, i, u']');
      // For an unterminated bracket the last character need not be ']', so the inner name then
      // runs to the end; a lone "[" at the end gives an empty name.
      const qsizetype innerEnd = (end > i + 1 && sql[end - 1] == u']') ? end - 1 : end;
      QString inner = sql.mid(i + 1, innerEnd - i - 1);
      inner.replace(QLatin1String("]]"), QLatin1String("]"));
      bracket(inner, QStringView(sql).mid(i, end - i));
      i = end;
    } else if (c == u'-' && i + 1 < n && sql[i + 1] == u'-') {
      // The newline is not part of the comment; the next pass emits it as plain text.
      qsizetype end = sql.indexOf(u'\n', i);
      if (end < 0) end = n;
      plain(QStringView(sql).mid(i, end - i));
      i = end;
    } else if (c == u'/' && i + 1 < n && sql[i + 1] == u'*') {
      qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
      end = end < 0 ? n : end + 2;
      plain(QStringView(sql).mid(i, end - i));
      i = end;
    } else if (c == u':') {
      // A PostgreSQL cast such as "x::int" is kept as two characters, so "int" is not read as a
      // parameter.
      if (i + 1 < n && sql[i + 1] == u':') {
        plain(QStringView(sql).mid(i, 2));
        i += 2;
      } else if (i + 1 < n && isNameStart(sql[i + 1])) {
        // For ":p12 " at position 5 this gives position 5, length 4 and name "p12".
        qsizetype end = i + 2;
        while (end < n && isNameChar(sql[end])) ++end;
        param(int(i), int(end - i), sql.mid(i + 1, end - i - 1));
        i = end;
      } else {
        // A colon before a digit, a space or the end of the text stays plain.
        plain(QStringView(sql).mid(i, 1));
        ++i;
      }
    } else if (isNameStart(c)) {
      // Bare names go out as whole words, so LIKE is recognised only as a word of its own and
      // never inside a longer name.
      qsizetype end = i + 1;
      while (end < n && isNameChar(sql[end])) ++end;
      word(QStringView(sql).mid(i, end - i));
      i = end;
    } else {
      // The plain run stops at any character that could start another piece; a single '-' or '/'
      // then lands here again and goes out as plain text.
      qsizetype end = i + 1;
      while (end < n) {
        const QChar d = sql[end];
        if (d == u'\'' || d == u'"' || d == u'[' || d == u':' || d == u'-' || d == u'/' || isNameStart(d)) break;
        ++end;
      }
      plain(QStringView(sql).mid(i, end - i));
      i = end;
    }
  }
}

} // namespace

int TranslatedSql::indexOf(const QString &name) const {
  const QStringView bare = name.startsWith(u':') ? QStringView(name).mid(1) : QStringView(name);
  // Names differ ignoring case, so an exact match is the only match; callers
  // mostly spell the name as the SQL does, and that test is much cheaper.
  for (int i = 0; i < names.size(); ++i)
    if (names[i] == bare) return i;
  // Reached only when no exact match exists.
  for (int i = 0; i < names.size(); ++i)
    if (QStringView(names[i]).compare(bare, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

QList<Placeholder> SqlDialect::scanPlaceholders(const QString &sql) {
  QList<Placeholder> out;
  // Only the parameter callback records anything; the other pieces are dropped.
  walk(
      sql, [](QStringView) {}, [](const QString &, QStringView) {},
      [&](int pos, int len, const QString &name) { out.append({pos, len, name}); }, [](QStringView) {});
  return out;
}

TranslatedSql SqlDialect::translate(const QString &sql) const {
  TranslatedSql t;
  t.text.reserve(sql.size() + 16);
  const bool pg = m_engine == SqlEngine::PostgreSQL;
  walk(
      sql, [&](QStringView s) { t.text += s; },
      [&](const QString &inner, QStringView raw) {
        // SQLite keeps the bracket text verbatim; PostgreSQL gets the inner name, with "]]"
        // already undone, requoted in lower case.
        if (pg)
          t.text += quoteIdentifier(inner);
        else
          t.text += raw;
      },
      [&](int, int, const QString &name) {
        // For ":a ... :A ... :b" the text gets three '?', occurrences holds a, A, b and names
        // holds a, b.
        t.text += u'?';
        t.occurrences.append(name);
        if (t.indexOf(name) < 0) t.names.append(name);
      },
      [&](QStringView w) {
        if (pg && w.compare(QLatin1String("LIKE"), Qt::CaseInsensitive) == 0)
          t.text += QLatin1String("ILIKE");
        else
          t.text += w;
      });
  return t;
}

QString SqlDialect::storedName(const QString &name) const {
  return m_engine == SqlEngine::PostgreSQL ? asciiLower(name) : name;
}

// On PostgreSQL, Name"x becomes "name""x"; on SQLite, a]b becomes [a]]b].
QString SqlDialect::quoteIdentifier(const QString &name) const {
  if (m_engine == SqlEngine::PostgreSQL) {
    QString n = asciiLower(name);
    n.replace(u'"', QLatin1String("\"\""));
    return u'"' + n + u'"';
  }
  QString n = name;
  n.replace(u']', QLatin1String("]]"));
  return u'[' + n + u']';
}

QString SqlDialect::columnType(TFieldType type, int length) const {
  const bool pg = m_engine == SqlEngine::PostgreSQL;
  switch (type) {
  case ftString:
  case ftWideString:
    if (pg) return QStringLiteral("citext");
    // A length of zero or less falls back to 255 on SQLite; citext on PostgreSQL ignores the
    // length.
    return QStringLiteral("VARCHAR(%1) COLLATE NOCASE").arg(length > 0 ? length : 255);
  case ftMemo:
  case ftWideMemo:
    return pg ? QStringLiteral("citext") : QStringLiteral("TEXT COLLATE NOCASE");
  case ftSmallint:
  case ftBoolean:
    return pg ? QStringLiteral("smallint") : QStringLiteral("INTEGER");
  case ftInteger:
  case ftWord:
    return pg ? QStringLiteral("integer") : QStringLiteral("INTEGER");
  case ftLargeint:
    return pg ? QStringLiteral("bigint") : QStringLiteral("INTEGER");
  case ftFloat:
  case ftCurrency:
  case ftBCD:
  case ftDate:
  case ftTime:
  case ftDateTime:
    // Dates and times are stored as floating-point numbers on both engines.
    return pg ? QStringLiteral("double precision") : QStringLiteral("REAL");
  case ftAutoInc:
    return pg ? QStringLiteral("integer GENERATED BY DEFAULT AS IDENTITY NOT NULL")
              : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
  case ftBlob:
  case ftBytes:
  case ftVarBytes:
    return pg ? QStringLiteral("bytea") : QStringLiteral("BLOB");
  case ftUnknown:
    break;
  }
  // ftUnknown and any value the switch does not list end up empty, which columnDefinition reports.
  return {};
}

QString SqlDialect::columnDefinition(const TParamInfo &field, const QString &handlerClass) const {
  const QString type = columnType(field.Datatype, field.Length);
  if (type.isEmpty())
    throw DatabaseError(handlerClass + QStringLiteral("\nUnbekannter Feldtyp für \"%1\" Datatype=%2")
                                           .arg(field.Name)
                                           .arg(int(field.Datatype)));
  // The definition stays in bracket form, so translate still has to run over it.
  QString n = field.Name;
  n.replace(u']', QLatin1String("]]"));
  return u'[' + n + QLatin1String("] ") + type;
}

QString SqlDialect::concat(const QStringList &parts) { return parts.join(QLatin1String(" || ")); }

QString SqlDialect::limitClause(int n) { return QStringLiteral(" LIMIT %1").arg(n); }

QString upperSimple(const QString &s) {
  QString out = s;
  for (QChar &c : out) c = c.toUpper();
  return out;
}

QString lowerSimple(const QString &s) {
  QString out = s;
  for (QChar &c : out) c = c.toLower();
  return out;
}

// Pattern, text and escape character are all case folded, so the escape still matches its folded
// copy inside the pattern; a null escape means no escape at all.
bool likeMatch(const QString &pattern, const QString &text, QChar escape) {
  const QString p = pattern.toCaseFolded();
  const QString s = text.toCaseFolded();
  const QChar esc = escape.isNull() ? QChar() : QString(escape).toCaseFolded().at(0);
  return detail::likeMatchFolded<char16_t>(reinterpret_cast<const char16_t *>(p.utf16()), p.size(),
                                           reinterpret_cast<const char16_t *>(s.utf16()), s.size(), !esc.isNull(),
                                           esc.unicode());
}

} // namespace fv
