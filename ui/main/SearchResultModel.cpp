/*
 * Builds the result grid's table model and the field captions it shares with the form binding.
 * Fill takes the beans, records each one's type index and collects the value columns: the display
 * fields of every type present, merged when their captions match regardless of case. Cells are
 * computed on each data call by finding the row's own field with the column's caption, so the same
 * column can read differently named fields for different types.
 */
#include "ui/main/SearchResultModel.h"
#include "entity/ElementTypInfo.h"
#include "entity/Value.h"
#include <QHash>

// The key is lower-cased; the fixed table comes first, then the TEBAktion extras, then the field
// name as written. Either way the first letter is raised: "modifiedtime" gives "Geändert am",
// "ort" gives "Ort".
QString GetFieldCaption(const QString &fieldName, const QString &ebClassName) {
  static const QHash<QString, QString> captions{
      {QStringLiteral("caption"), QStringLiteral("Bezeichnung")},
      {QStringLiteral("createdtime"), QStringLiteral("angelegt am")},
      {QStringLiteral("createduser"), QStringLiteral("angelegt von")},
      {QStringLiteral("modifiedtime"), QStringLiteral("geändert am")},
      {QStringLiteral("modifieduser"), QStringLiteral("geändert von")},
      {QStringLiteral("owneruser"), QStringLiteral("Besitzer")},
  };
  const QString key = fieldName.toLower();
  QString caption = captions.value(key);
  if (caption.isEmpty() && ebClassName.compare(QLatin1String("TEBAktion"), Qt::CaseInsensitive) == 0) {
    if (key == QLatin1String("namezusatz1")) caption = QStringLiteral("Zusatz 1");
    else if (key == QLatin1String("namezusatz2")) caption = QStringLiteral("Zusatz 2");
  }
  if (caption.isEmpty()) caption = fieldName;
  if (!caption.isEmpty()) caption[0] = caption[0].toUpper();
  return caption;
}

namespace {
// Display values of a type, without "caption", in their order.
QStringList displayFields(TElementTypInfo *t) {
  QStringList out;
  // Display values are a comma-separated string; empty parts are skipped and each part is trimmed.
  // "caption" is dropped because the Name column shows it.
  for (const QString &part : t->GetDisplayValues().split(u',', Qt::SkipEmptyParts)) {
    const QString f = part.trimmed();
    if (f.compare(QLatin1String("caption"), Qt::CaseInsensitive) != 0) out << f;
  }
  return out;
}
} // namespace

TFastSearchPresenter::TFastSearchPresenter(const TElementTypInfos &types, QObject *parent)
    : QAbstractTableModel(parent), m_types(types) {}

void TFastSearchPresenter::Fill(const std::vector<TEntityBean *> &results) {
  // A full reset because the column count changes along with the rows.
  beginResetModel();
  m_rows.clear();
  m_valueFields.clear();
  m_valueCaptions.clear();
  QList<int> seenTypes;
  for (TEntityBean *b : results) {
    // Null beans get no row, so every stored row has a bean.
    if (!b) continue;
    const int typeIndex = m_types.getIndexOf(b->EntityBeanClass());
    m_rows.push_back({b, typeIndex});
    // A bean of an unknown type still gets a row but adds no columns; each type adds its columns
    // once.
    if (typeIndex < 0 || seenTypes.contains(typeIndex)) continue;
    seenTypes << typeIndex;
    TElementTypInfo *t = m_types.getItem(typeIndex);
    for (const QString &f : displayFields(t)) {
      const QString caption = GetFieldCaption(f, t->FEBClassName);
      // Example: type A shows "ort" and type B shows "Ort". Both give the caption "Ort", so only
      // one column is made, and m_valueFields keeps A's "ort".
      if (m_valueCaptions.contains(caption, Qt::CaseInsensitive)) continue;
      m_valueCaptions << caption;
      m_valueFields << f;
    }
  }
  endResetModel();
}

int TFastSearchPresenter::ElementID(int row) const {
  // An out-of-range row throws from at().
  const TEntityBean *b = m_rows.at(size_t(row)).Bean;
  return b ? b->GetID() : -1;
}

int TFastSearchPresenter::ColumnWidth(int column) const {
  switch (column) {
  case colTypIndex: return 20;
  case colTyp: return 100;
  case colID: return 200;
  case colName: return 200;
  default: return 90;
  }
}

int TFastSearchPresenter::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : int(m_rows.size());
}

int TFastSearchPresenter::columnCount(const QModelIndex &parent) const {
  // Four fixed columns, then one per collected caption.
  return parent.isValid() ? 0 : colFirstValue + int(m_valueFields.size());
}

QString TFastSearchPresenter::cellText(const Row &row, int column) const {
  TEntityBean *b = row.Bean;
  switch (column) {
  case colTypIndex: return QString::number(row.TypeIndex);
  case colTyp: return row.TypeIndex >= 0 ? m_types.getItem(row.TypeIndex)->FCaptionSingular : QString();
  case colID: return QString::number(b->GetID());
  case colName:
    // A bean without a caption is loaded on first display, even though data is const.
    if (b->GetCaption().isEmpty() && !b->IsLoaded()) b->Load(-1, true);
    return b->GetCaption();
  default: break;
  }
  // Rows of an unknown type show only the fixed columns.
  if (row.TypeIndex < 0) return {};
  // The row's own field under this column's caption (types may name it differently).
  TElementTypInfo *t = m_types.getItem(row.TypeIndex);
  const QString &caption = m_valueCaptions.at(column - colFirstValue);
  // A type without a field of this caption leaves the cell empty.
  for (const QString &f : displayFields(t)) {
    if (GetFieldCaption(f, t->FEBClassName).compare(caption, Qt::CaseInsensitive) != 0) continue;
    try {
      return fv::valueText(b->GetValue(f));
    } catch (const std::exception &) {
      return {};  // a value that cannot be read leaves the cell empty
    }
  }
  return {};
}

QVariant TFastSearchPresenter::data(const QModelIndex &index, int role) const {
  // Rows past the end give an empty value instead of an exception.
  if (!index.isValid() || index.row() >= int(m_rows.size())) return {};
  const Row &row = m_rows[size_t(index.row())];
  if (role == TypeIndexRole) return row.TypeIndex;
  if (role == ImageIndexRole)
    return row.TypeIndex >= 0 ? QVariant(m_types.getItem(row.TypeIndex)->FImageIndex) : QVariant();
  if (role == Qt::TextAlignmentRole && index.column() >= colFirstValue) return int(Qt::AlignLeft | Qt::AlignVCenter);
  if (role != Qt::DisplayRole) return {};
  return cellText(row, index.column());
}

QVariant TFastSearchPresenter::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::TextAlignmentRole && section >= colFirstValue) return int(Qt::AlignCenter);
  if (role != Qt::DisplayRole) return {};
  switch (section) {
  case colTypIndex: return QStringLiteral("TypIndex");
  case colTyp: return QStringLiteral("Typ");
  case colID: return QStringLiteral("ID");
  case colName: return QStringLiteral("Name");
  // value() gives an empty caption for a section beyond the collected ones.
  default: return m_valueCaptions.value(section - colFirstValue);
  }
}
