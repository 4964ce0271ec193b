#pragma once
// Per-language texts in the database table LanguageTableV2, on the main
// handler that the getter hands out at each call (a reconnect replaces it).
#include "core/LanguageMaster.h"

#include <functional>

class TQVDatabaseHandler;

namespace fv {

class HandlerLanguageTable : public LanguageTableStore {
public:
  explicit HandlerLanguageTable(std::function<TQVDatabaseHandler *()> handler);

  void checkTableExists() override;
  // Deletes and inserts in one transaction, so one row remains per language,
  // section and key even when the insert fails.
  void write(int languageId, const QString &section, const QString &ident, const QString &value,
             bool memo) override;
  std::optional<QString> read(int languageId, const QString &section, const QString &ident, bool memo) override;

private:
  TQVDatabaseHandler *db() const;
  std::function<TQVDatabaseHandler *()> m_handler;
};

} // namespace fv
