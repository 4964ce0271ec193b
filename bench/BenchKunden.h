/*
 * Inserts n customers into the Kunde table, building the INSERT once and running it for every row.
 * The columns are the nine bookkeeping columns followed by each value column of the customer
 * structure, and every row's parameters are appended in that same order. The element tables are
 * ensured before the transaction begins.
 */
#pragma once
// Customers written straight into their table through the handler, one
// transaction: the data the element benches read, back up and restore.
#include "db/DatabaseHandler.h"
#include "entity/EntitySchema.h"
#include "model/EBKunde.h"
#include "model/ModelClasses.h"
#include <functional>

namespace fv::bench {

// n customers with `versions` rows each (the last one active); memo(i) gives
// customer i's memo texts.
inline void fillKunden(TQVDatabaseHandler *h, int n, int versions, const std::function<QVariant(int)> &memo) {
  fv::model::ElementSchema().EnsureTables(h);
  h->BeginTrans();
  QStringList cols{"[ID]", "[CreatedTime]", "[CreatedUser]", "[ModifiedTime]", "[ModifiedUser]", "[OwnerUser]",
                   "[VersionDB]", "[VersionHistory]", "[VersionHistoryActive]"};
  const auto &values = TEBKunde::StaticClass().Structure().Values;
  for (const auto &v : values) cols << u'[' + v.Column + u']';
  QStringList marks;
  // One placeholder per column, :p1 to :pN, so the parameter count always matches the column list.
  for (int i = 1; i <= int(cols.size()); ++i) marks << QStringLiteral(":p%1").arg(i);
  const QString sql = QStringLiteral("INSERT INTO [Kunde] (") + cols.join(u',') + QStringLiteral(") values (") +
                      marks.join(u',') + u')';
  for (int i = 0; i < n; ++i) {
    for (int version = 1; version <= versions; ++version) {
      TParamInfoArray p;
      // All versions of customer i share the id 1000000 + i and differ in VersionDB and
      // VersionHistory. Only the last version is active. Double values are bound as ftFloat and
      // the rest as ftInteger.
      for (const QVariant &x : {QVariant(1000000 + i), QVariant(45000.25), QVariant(1), QVariant(45000.5), QVariant(1),
                                QVariant(1), QVariant(version), QVariant(version), QVariant(version == versions ? 1 : 0)})
        p.emplace_back(QString(), x.typeId() == QMetaType::Double ? ftFloat : ftInteger, -1, x);
      for (const auto &v : values) {
        switch (v.DataType) {
        // Value columns are filled by type: integers get i % 1000, dates 45000 + i % 365, blobs a
        // null byte array and memos the callback's value. Any other type gets the column name and
        // i, e.g. "Name 7".
        case dtInteger: p.emplace_back(QString(), ftInteger, -1, QVariant(i % 1000)); break;
        case dtDateTime: p.emplace_back(QString(), ftFloat, -1, QVariant(45000.0 + i % 365)); break;
        case dtBlob: p.emplace_back(QString(), ftBlob, -1, QVariant(QMetaType::fromType<QByteArray>())); break;
        case dtMemo: p.emplace_back(QString(), ftMemo, -1, memo(i)); break;
        default:
          p.emplace_back(QString(), ftString, -1, QStringLiteral("%1 %2").arg(v.NameCaseSensitive).arg(i));
          break;
        }
      }
      h->ExecSQL(sql, p);
    }
  }
  h->CommitTrans();
}

} // namespace fv::bench
