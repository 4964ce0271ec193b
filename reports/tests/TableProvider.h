#pragma once
// A report data provider over tables in memory, for tests and benchmarks.
// Detail sets name their master and the fields that link them: a detail row
// belongs to the outer cursor's row when its link field equals the master's
// key field (as the calculator's position levels follow their parent).

#include "core/Amounts.h"
#include "reports/ReportData.h"

#include <QHash>
#include <QList>
#include <QVariant>

#include <functional>
#include <memory>

namespace fv::reports::test {

struct Table {
  DataSetInfo info;
  QList<QVariantList> rows;  // in the order of info.fields
  QString linkField;         // detail: this set's field holding the master's key
  QString masterKeyField;    // detail: the outer row's field it must equal
};

class TableProvider : public ReportDataProvider {
 public:
  Table& add(const QString& caption, const QStringList& fields, QList<QVariantList> rows = {}) {
    Table t;
    t.info.id = int(tables_.size()) + 1;
    t.info.caption = caption;
    t.info.fields = fields;
    t.rows = std::move(rows);
    tables_.append(t);
    return tables_.last();
  }
  Table* table(const QString& caption) {
    for (Table& t : tables_)
      if (t.info.caption.compare(caption, Qt::CaseInsensitive) == 0) return &t;
    return nullptr;
  }
  int opened = 0;           // cursors handed out
  int documentsBegun = 0;   // beginDocument calls

  QList<DataSetInfo> dataSets() const override {
    QList<DataSetInfo> out;
    for (const Table& t : tables_) out.append(t.info);
    return out;
  }

  std::unique_ptr<DataCursor> open(const QString& caption, DataCursor* outer) override {
    Table* t = table(caption);
    if (!t) return nullptr;
    ++opened;
    QList<int> rows;
    QVariant key;
    const bool linked = !t->linkField.isEmpty() && outer;
    if (linked) key = outer->value(t->masterKeyField);
    const int link = int(t->info.fields.indexOf(t->linkField));
    for (int i = 0; i < t->rows.size(); ++i)
      if (!linked || t->rows[i].value(link) == key) rows.append(i);
    return std::make_unique<Cursor>(t, std::move(rows));
  }

  void beginDocument() override { ++documentsBegun; }

  QList<FunctionInfo> functions() const override {
    return {{QStringLiteral("function CurrencyToString(Value:real;CurrencySymbol:boolean=true;ExplicitPlus:boolean=false):String;"),
             QStringLiteral("Felvaro"), QString()},
            {QStringLiteral("function CR():String;"), QStringLiteral("Felvaro"), QString()}};
  }

  bool callFunction(const QString& name, const QVariantList& args, QVariant* result, QString* error) override {
    if (name.compare(QLatin1String("CurrencyToString"), Qt::CaseInsensitive) == 0) {
      if (args.isEmpty() || args.size() > 3) {
        *error = QStringLiteral("CurrencyToString erwartet 1 bis 3 Werte.");
        return true;
      }
      const bool symbol = args.size() > 1 ? args[1].toBool() : true;
      const bool plus = args.size() > 2 ? args[2].toBool() : false;
      *result = FormatAmount(2, plus, args[0].toDouble()) + (symbol ? QStringLiteral(" €") : QString());
      return true;
    }
    if (name.compare(QLatin1String("CR"), Qt::CaseInsensitive) == 0) {
      *result = QStringLiteral("\r\n");
      return true;
    }
    return false;
  }

 private:
  class Cursor : public DataCursor {
   public:
    Cursor(const Table* t, QList<int> rows) : t_(t), rows_(std::move(rows)) {}
    void first() override { pos_ = 0; }
    void next() override {
      if (!t_->info.endless) ++pos_;
    }
    bool eof() const override { return !t_->info.endless && pos_ >= rows_.size(); }
    QVariant value(const QString& field) override {
      for (int i = 0; i < t_->info.fields.size(); ++i) {
        if (t_->info.fields[i].compare(field, Qt::CaseInsensitive) != 0) continue;
        if (pos_ >= rows_.size()) return QVariant(QMetaType(QMetaType::QString));
        return t_->rows[rows_[pos_]].value(i);
      }
      return {};
    }

   private:
    const Table* t_;
    QList<int> rows_;
    int pos_ = 0;
  };

  QList<Table> tables_;
};

}  // namespace fv::reports::test
