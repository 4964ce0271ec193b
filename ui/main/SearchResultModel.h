#pragma once
// TFastSearchPresenter: the table model behind the result grids (main window
// and picker). Columns "TypIndex" (hidden), "Typ", "ID" (hidden), "Name", then
// one column per display value of the types shown, shared by types whose
// values have the same caption. Cells are read when shown.
#include <QAbstractTableModel>
#include <QStringList>
#include <vector>

class TEntityBean;
class TElementTypInfos;

// The field caption table of the result grids and the form binding.
QString GetFieldCaption(const QString &fieldName, const QString &ebClassName = {});

class TFastSearchPresenter : public QAbstractTableModel {
  Q_OBJECT
public:
  enum Column { colTypIndex = 0, colTyp = 1, colID = 2, colName = 3, colFirstValue = 4 };
  static constexpr int TypeIndexRole = Qt::UserRole + 1;  // the Typ column's value
  static constexpr int ImageIndexRole = Qt::UserRole + 2;

  explicit TFastSearchPresenter(const TElementTypInfos &types, QObject *parent = nullptr);

  // Fills the model from a result list (a word search or a filter run).
  void Fill(const std::vector<TEntityBean *> &results);
  void Clear() { Fill({}); }

  TEntityBean *Element(int row) const { return m_rows.at(size_t(row)).Bean; }
  int TypeIndex(int row) const { return m_rows.at(size_t(row)).TypeIndex; }
  int ElementID(int row) const;
  // Hidden columns and widths as the grids show them.
  static bool ColumnHidden(int column) { return column == colTypIndex || column == colID; }
  int ColumnWidth(int column) const;
  QStringList ValueFields() const { return m_valueFields; }

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
  struct Row {
    TEntityBean *Bean = nullptr;
    int TypeIndex = -1;
  };
  QString cellText(const Row &row, int column) const;

  const TElementTypInfos &m_types;
  std::vector<Row> m_rows;
  QStringList m_valueFields;    // one per value column, as first named
  QStringList m_valueCaptions;  // their column captions
};
