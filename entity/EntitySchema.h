#pragma once
// Tables of a set of element classes, derived from their declarations: the
// ten standard columns, then one column per declared value (brackets removed),
// then the link columns the associations store in the table; link tables;
// indexes. Creates what is missing on either engine through the handler.
#include "entity/EntityBean.h"
#include "db/DatabaseTypes.h"
#include <QStringList>
#include <vector>

class TQVDatabaseHandler;

class TEntitySchema {
public:
  // Tables may hold fewer columns than this.
  static constexpr int MaxColumns = 250;

  struct Table {
    QString Name;
    const TEntityBeanClass *Class = nullptr; // none for a link table
    TParamInfoArray Columns;                 // in creation order
    QStringList LinkColumns;                 // element tables: the association columns
  };
  struct Index {
    QString Name;   // "idx_<table>_<columns>", unique ones "uidx_<table>_<what>"
    QString Table;
    QStringList Columns;
    bool Unique = false;
    QString Where;  // a partial index: the rows it covers
  };

  void AddClass(const TEntityBeanClass &cls);
  // Fixes the column order of a link table (otherwise the first declaring
  // association decides).
  void AddLinkTable(const QString &table, const QString &column1, const QString &column2);

  const QList<const TEntityBeanClass *> &Classes() const { return m_classes; }
  // All tables: element tables in class order, then link tables.
  std::vector<Table> Tables() const;
  std::vector<Index> Indexes() const;
  const Table *FindTable(const std::vector<Table> &tables, const QString &name) const;

  // Creates missing tables, adds missing columns and creates missing indexes,
  // each table in its own transaction. Returns the names of created tables.
  // A table that would have MaxColumns or more columns raises EntityError.
  // Element tables get two unique indexes - (ID, VersionHistory), and ID over
  // the active rows - so the database itself admits one active version per
  // element; an older database whose rows break them is repaired first.
  QStringList EnsureTables(TQVDatabaseHandler *handler) const;

  // The statement that creates an index (IF NOT EXISTS).
  static QString CreateIndexSql(const Index &index);
  // Makes an element table's rows fit its unique indexes: of rows sharing an
  // ID and version all but one move to new version numbers (inactive), and of
  // several active rows of an ID only the newest stays active. Nothing is
  // deleted. Returns the number of rows changed.
  static int RepairVersionRows(TQVDatabaseHandler *handler, const QString &table);

  // The ten standard columns in creation order.
  static TParamInfoArray StandardColumns();
  // Column type of a value type (ftUnknown above 20).
  static TFieldType GetValueTypeAsFieldType(int dataType);

private:
  QList<const TEntityBeanClass *> m_classes;
  struct LinkDecl {
    QString Table, Column1, Column2;
  };
  std::vector<LinkDecl> m_links;
};
