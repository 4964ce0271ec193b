#pragma once
// The program writes one SQL for both engines: identifiers in [brackets],
// parameters as ":p1" / ":pName". The dialect turns that text into what each
// engine accepts and decides how columns are stored and compared.
//
// Text comparison ignores case (umlauts included) on both engines:
//  - PostgreSQL: text columns are citext, LIKE becomes ILIKE;
//  - SQLite: text columns use COLLATE NOCASE, and the connection replaces
//    NOCASE, like(), upper() and lower() by Unicode-aware functions.
#include "db/DatabaseTypes.h"
#include <QList>
#include <QStringList>

namespace fv {

enum class SqlEngine { SQLite, PostgreSQL };

struct Placeholder {
  int position = 0;  // index of the ':'
  int length = 0;    // including the ':'
  QString name;      // without the ':'
};

struct TranslatedSql {
  QString text;              // engine SQL, one '?' per placeholder occurrence
  QStringList occurrences;   // placeholder name of each '?', in order
  QStringList names;         // distinct names (case-insensitive) in order of first appearance

  // Index of a name in `names` ("pName" or ":pName", ignoring case), or -1.
  int indexOf(const QString &name) const;
};

class SqlDialect {
public:
  explicit SqlDialect(SqlEngine engine) : m_engine(engine) {}
  SqlEngine engine() const { return m_engine; }

  // Placeholders of a program SQL text, skipping string literals, quoted and
  // [bracketed] names, comments and PostgreSQL "::" casts.
  static QList<Placeholder> scanPlaceholders(const QString &sql);

  TranslatedSql translate(const QString &sql) const;

  // How the engine spells a table or column name that the program writes as [Name].
  QString quoteIdentifier(const QString &name) const;
  // The name as the engine stores it (lower case on PostgreSQL).
  QString storedName(const QString &name) const;

  // Column type for a field definition; empty when the type cannot be stored.
  QString columnType(TFieldType type, int length) const;
  // "[name] <type>" in program SQL form; throws "<handlerClass>\nUnbekannter Feldtyp ...".
  QString columnDefinition(const TParamInfo &field, const QString &handlerClass) const;

  // A statement that fails inside a transaction undoes only its own changes
  // and the transaction goes on (SQLite); PostgreSQL aborts the whole
  // transaction, so only a savepoint keeps it usable.
  bool failedStatementKeepsTransaction() const { return m_engine == SqlEngine::SQLite; }
  // SQLite runs INSERT ... SELECT from the table being filled through a
  // temporary table; reading the row first and inserting VALUES avoids that.
  bool insertSelectFromSameTableIsBuffered() const { return m_engine == SqlEngine::SQLite; }

  // Engine functions the program needs, written once for both engines.
  static QString concat(const QStringList &parts);   // a || b
  static QString limitClause(int n);                  // " LIMIT n"

private:
  SqlEngine m_engine;
};

// Upper/lower case character by character ("ß" stays "ß"), the way both
// engines' upper() and lower() work, so a parameter upper-cased in the program
// meets a column upper-cased by the engine.
QString upperSimple(const QString &s);
QString lowerSimple(const QString &s);

// Unicode case-insensitive LIKE match ('%', '_', optional escape character).
bool likeMatch(const QString &pattern, const QString &text, QChar escape = QChar());

} // namespace fv
