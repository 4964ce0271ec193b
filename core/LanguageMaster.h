#pragma once
// Look-up of user-visible texts by section and key in the per-language text
// file "<language number>.ini", with the caller's German text as default; the
// language catalogue "Languages.ini"; German month and weekday names; and
// per-language captions of list entries in the table LanguageTableV2.
#include "platform/IniFile.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

class QObject;

namespace fv {

// The rows of LanguageTableV2. The data module provides the implementation on
// its current main handler; this layer only knows the operations.
class LanguageTableStore {
public:
  virtual ~LanguageTableStore() = default;
  // Creates the table when the handler does not report it.
  virtual void checkTableExists() = 0;
  // Replaces the one row of language, section and key; memo selects ValueMemo
  // instead of ValueString. Database errors propagate.
  virtual void write(int languageId, const QString &section, const QString &ident, const QString &value,
                     bool memo) = 0;
  // The first row's value, nullopt without a row.
  virtual std::optional<QString> read(int languageId, const QString &section, const QString &ident,
                                      bool memo) = 0;
};

// A currency amount inside a QVariant: placeholder filling formats it as an
// amount ("1.234,50").
struct CurrencyValue {
  long double value = 0;
};

} // namespace fv

Q_DECLARE_METATYPE(fv::CurrencyValue)

class TLanguageMaster {
public:
  static constexpr int GermanLanguageID = 1031;

  // Logs, creates the folder, sets the language (telling the user when that
  // fails) and checks the table when a store is given.
  TLanguageMaster(const QString &LanguagePath, int CurrentLanguageID, fv::LanguageTableStore *store = nullptr);
  ~TLanguageMaster();
  TLanguageMaster(const TLanguageMaster &) = delete;
  TLanguageMaster &operator=(const TLanguageMaster &) = delete;

  // The process-wide translation master, or nullptr before start-up made one.
  static TLanguageMaster *Instance();

  void SetTableStore(fv::LanguageTableStore *store) { m_store = store; }
  fv::LanguageTableStore *TableStore() const { return m_store; }
  void CheckTableExists(fv::LanguageTableStore *store = nullptr);

  bool SetCurrentLanguage(int LanguageID);
  int CurrentLanguageID() const { return FCurrentLanguageID; }
  QString CurrentLanguageName() const { return FCurrentLanguageName; }
  QString CurrentLanguageCountry() const { return FCurrentLanguageCountry; }
  QString LanguagePath() const { return FLanguagePath; }

  QString GetLanguageName(int LanguageID) const;
  QString GetLanguageCountry(int LanguageID) const;
  QList<int> GetLanguageIDs() const;

  QString GetValue(const QString &Section, const QString &Ident, const QString &DefaultValue, int LanguageID) const;
  QString GetValue(const QString &Section, const QString &Ident, const QString &DefaultValue) const;
  QString GetValue(const QString &Section, const QString &Ident, const QString &DefaultValue,
                   const QVariantList &Values) const;
  // module is a form or control; its class name is the section.
  QString GetValue(const QObject *module, const QString &Ident, const QString &DefaultValue) const;
  QString GetValue(const QObject *module, const QString &Ident, const QString &DefaultValue,
                   const QVariantList &Values) const;

  // Month 1..12; Day 0..6 with 0 = Monday. Out of range gives empty text.
  QString GetMonthName(int Month, bool OnlyThreeChars) const;
  QString GetWeekDayName(int Day, bool OnlyTwoChars) const;

  bool AddValue(const QString &Section, const QString &Ident, const QString &Value, int LanguageID);
  bool AddValue(const QString &Section, const QString &Ident, const QString &Value);

  // Without a store argument the installed one is used. Database errors
  // propagate; without any store the result is false.
  bool AddValueDB(const QString &Section, const QString &Ident, const QString &Value, bool Memo, int LanguageConst,
                  fv::LanguageTableStore *store = nullptr);
  bool AddValueDB(const QString &Section, const QString &Ident, const QString &Value, bool Memo);
  QString GetValueDB(const QString &Section, const QString &Ident, const QString &DefaultValue, bool Memo,
                     int LanguageConst) const;
  QString GetValueDB(const QString &Section, const QString &Ident, const QString &DefaultValue, bool Memo) const;

  // Replaces the first ":p" of the text by each value's display text in turn;
  // values beyond the last ":p" are ignored.
  static QString FillPlaceholders(QString text, const QVariantList &values);
  // Display text of one placeholder value.
  static QString ValueText(const QVariant &value);

private:
  QString languageFileName(int LanguageID) const;
  QString GetLanguageProperty(int LanguageID, const QString &Key) const;

  QString FLanguagePath;
  std::unique_ptr<fv::IniFile> FIniFile;
  int FCurrentLanguageID = -1;
  QString FCurrentLanguageName;
  QString FCurrentLanguageCountry;
  fv::LanguageTableStore *m_store = nullptr;
};
