#pragma once
// A query result that takes all parameter values of one execution in a single
// call. QSqlResult keeps a name, an index list and a type per bound value;
// results that bind straight to their engine statement skip that bookkeeping.
#include <QSqlQuery>
#include <QSqlResult>
#include <QVariantList>

namespace fv {

class DirectBinding {
public:
  virtual ~DirectBinding() = default;
  // Executes the prepared statement with these values, as bindValue(i, values[i])
  // for each value followed by QSqlQuery::exec() would.
  virtual bool execWithValues(const QVariantList &values) = 0;

  // The query's result when it binds directly, else nullptr.
  static DirectBinding *of(const QSqlQuery &q) {
    return dynamic_cast<DirectBinding *>(const_cast<QSqlResult *>(q.result()));
  }
};

} // namespace fv
