#pragma once
// Small helpers for the SQL of the element layer (internal to fv_entity).
#include "entity/EntityBean.h"
#include "db/DatabaseHandler.h"

namespace fv::entity {

inline QString br(const QString &name) { return u'[' + name + u']'; }

// A parameter of a value with its declared column type, so that a null binds
// as a typed SQL NULL and bytes as a blob.
TParamInfo valueParam(const QVariant &value, TEBDataType type);
inline TParamInfo intParam(qlonglong v) { return TParamInfo(QString(), ftInteger, -1, QVariant(v)); }
inline TParamInfo floatParam(double v) { return TParamInfo(QString(), ftFloat, -1, QVariant(v)); }

// Runs a transaction: commits explicitly, rolls back when left by an error.
class Transaction {
public:
  explicit Transaction(TQVDatabaseHandler *h) : m_h(h) { m_h->BeginTrans(); }
  ~Transaction();
  void commit();
  Transaction(const Transaction &) = delete;
  Transaction &operator=(const Transaction &) = delete;

private:
  TQVDatabaseHandler *m_h;
  bool m_done = false;
};

// Column positions of a result set for one class, found once per result set.
struct RowMap {
  std::vector<int> valueColumn; // per declared value, -1 when absent
  int id = -1, createdTime = -1, createdUser = -1, modifiedTime = -1, modifiedUser = -1,
      ownerUser = -1, versionHistory = -1, versionDB = -1;
  RowMap(const fv::EntityStructure &s, const TQVDataSet *ds);
};

// The field list in SQL form: each name of "a,b" bracketed.
QString bracketedList(const QString &fields);

// The store path keeps each table's column layout per connection; the element
// layer calls this after it created or widened a table.
void forgetTableLayouts();

} // namespace fv::entity
