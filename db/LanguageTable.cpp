/*
 * Reads and writes per-language texts in LanguageTableV2 through the handler the getter returns at
 * each call, and creates the table when it is missing. A row is keyed by language, section and
 * key. The value goes into either the string column or the memo column, chosen by the memo flag on
 * both write and read. read returns the first matching row's text, or nothing when no row matches.
 */
#include "db/LanguageTable.h"

#include "db/DatabaseHandler.h"

namespace fv {

HandlerLanguageTable::HandlerLanguageTable(std::function<TQVDatabaseHandler *()> handler)
    : m_handler(std::move(handler))
{
}

TQVDatabaseHandler *HandlerLanguageTable::db() const
{
  // An empty getter and a getter that returns null both end in the DatabaseError, so no caller
  // gets a null handler.
  TQVDatabaseHandler *h = m_handler ? m_handler() : nullptr;
  if (!h)
    throw DatabaseError(QStringLiteral("LanguageTableV2: keine Datenbankverbindung"));
  return h;
}

void HandlerLanguageTable::checkTableExists()
{
  TQVDatabaseHandler *h = db();
  if (h->TableExists(QStringLiteral("LanguageTableV2")))
    return;
  h->createTable(QStringLiteral("LanguageTableV2"),
                 {TParamInfo(QStringLiteral("LanguageID"), ftInteger),
                  TParamInfo(QStringLiteral("ValueSection"), ftString, 255),
                  TParamInfo(QStringLiteral("ValueID"), ftString, 255),
                  TParamInfo(QStringLiteral("ValueString"), ftString, 255),
                  TParamInfo(QStringLiteral("ValueMemo"), ftMemo)});
}

void HandlerLanguageTable::write(int languageId, const QString &section, const QString &ident, const QString &value,
                                 bool memo)
{
  TQVDatabaseHandler *h = db();
  // Only the chosen column is named in the INSERT; the other column is left out of the new row.
  const QString column = memo ? QStringLiteral("ValueMemo") : QStringLiteral("ValueString");
  h->BeginTrans();
  try {
    h->ExecSQL(QStringLiteral("DELETE FROM LanguageTableV2 WHERE (LanguageID=:p1) AND (ValueSection=:p2) AND "
                              "(ValueID=:p3)"),
               TVariantArray{languageId, section, ident});
    h->ExecSQL(QStringLiteral("INSERT INTO LanguageTableV2 (LanguageID,ValueSection,ValueID,") + column
                   + QStringLiteral(") values (:pLanguageID,:pValueSection,:pValueID,:pvalue)"),
               TVariantArray{languageId, section, ident, value});
    h->CommitTrans();
  } catch (...) {
    // Any exception, including one from the commit, undoes the DELETE as well and is rethrown
    // unchanged.
    h->RollbackTrans();
    throw;
  }
}

std::optional<QString> HandlerLanguageTable::read(int languageId, const QString &section, const QString &ident,
                                                  bool memo)
{
  TQVDatabaseHandler *h = db();
  const QString column = memo ? QStringLiteral("ValueMemo") : QStringLiteral("ValueString");
  TQVDataSet *ds = h->OpenSQL(QStringLiteral("SELECT ") + column
                                  + QStringLiteral(" FROM LanguageTableV2 WHERE (LanguageID=:p1) AND "
                                                   "(ValueSection=:p2) AND (ValueID=:p3)"),
                              TVariantArray{languageId, section, ident});
  DataSetCloser closer(ds);
  // No matching row gives nullopt, which callers can tell apart from a stored empty text.
  if (ds->Eof())
    return std::nullopt;
  return ds->Fields(0).AsString();
}

} // namespace fv
