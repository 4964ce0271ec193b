#pragma once
// Shortcuts around QSqlResult for results that work on their engine statement
// directly. Callers find them with of() and fall back to QSqlQuery otherwise.
#include <QByteArrayView>
#include <QSqlQuery>
#include <QSqlResult>

namespace fv {

// Reads a value of the current row as stored, without a QVariant: for loops
// over many rows that only need texts and integers.
class DirectRow {
public:
  enum class Stored {
    Null,     // value() would give a null variant
    Text,     // `utf8` holds the text value() would give, until the cursor moves
    Integer,  // `number` holds the integer value() would give
    Other     // anything else: read it with value()
  };
  virtual ~DirectRow() = default;
  virtual Stored stored(int column, QByteArrayView *utf8, qint64 *number) = 0;

  static DirectRow *of(const QSqlQuery &q) { return dynamic_cast<DirectRow *>(const_cast<QSqlResult *>(q.result())); }
};

// Takes the positional values of the next exec() as one list: binding them
// one by one through QSqlQuery copies every value twice.
class DirectParams {
public:
  virtual ~DirectParams() = default;
  virtual void setPositionalValues(const QList<QVariant> &values) = 0;

  static DirectParams *of(const QSqlQuery &q) {
    return dynamic_cast<DirectParams *>(const_cast<QSqlResult *>(q.result()));
  }
};

} // namespace fv
