#pragma once
// The cell editors of the two detail grids (TElementDetailEditoren): one
// delegate whose editor follows the value's detail data type from one type
// table, with the helpers the file and colour editors need.
#include "entity/EBDataType.h"
#include <QByteArray>
#include <QColor>
#include <QList>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

class TElementDetailGruppenWert;

namespace fv {

// What edits a detail data type in a grid cell.
enum class DetailEditorKind { None, Text, Memo, Integer, Float, Currency, Check, Date, Time, DateTime, Url, Email,
                              FileLoadExport, FileChoose, PictureLoadExport, PictureChoose, Reference, Color, Font,
                              Choice, RichText };
DetailEditorKind detailEditorKind(int datentyp);
// What shows and edits a shown field of a linked list by the field's value
// type. Other types: None (read-only).
DetailEditorKind shownFieldEditorKind(TEBDataType type);

// One colour of "Farben.txt": the number (Windows order blue-green-red, decimal or "$" hex) and its name.
struct FarbenEntry {
  int number = 0;
  QString name;
  QColor color() const { return QColor(number & 0xFF, (number >> 8) & 0xFF, (number >> 16) & 0xFF); }
};
// One colour per line: the number in the first ten characters, the name from
// the twelfth on. A missing or unreadable file gives an empty list.
QList<FarbenEntry> readFarben(const QString &path);
// A colour as its Windows number.
int farbenNumber(const QColor &c);

// An imported file as the value stores it, and back; false with a German message on failure.
bool loadFileValue(const QString &path, QByteArray *bytes, QString *error);
bool exportFileValue(const QByteArray &bytes, const QString &path, QString *error);
// The save dialog's filter for a stored file name: "PDF-Dateien (*.pdf)" ("-Bilder" for pictures).
QString exportFilter(const QString &fileName, bool picture);
// The open dialog's filters from a definition's "Dateitypen" (one filter a
// line or separated by ";;"); all files when empty.
QString openFilter(const QString &dateitypen, bool picture);

inline constexpr const char *kNoValueToExport = "Es ist kein Wert eingetragen, der exportiert werden könnte.";

} // namespace fv

class TElementDetailEditoren : public QStyledItemDelegate {
  Q_OBJECT
public:
  // Roles of the value cells: the stored value, and the entry's position in its group.
  static constexpr int ValueRole = Qt::UserRole + 1;
  static constexpr int IndexRole = Qt::UserRole + 2;
  // A shown field of a linked list: its value type (TEBDataType); the editor follows it.
  static constexpr int ShownTypeRole = Qt::UserRole + 3;

  struct Services {
    // The entry of a cell (none: no editor).
    std::function<TElementDetailGruppenWert *(const QModelIndex &)> entry;
    // An edited value (with its additional text) goes into the working set.
    std::function<void(const QModelIndex &, const QVariant &value, const QString &zusatz)> commit;
    // The element picker for a reference value: the chosen ID, -1 to dissolve, 0 cancelled.
    std::function<int(TElementDetailGruppenWert *, int currentID)> pickElement;
    // "Farben.txt".
    std::function<QList<fv::FarbenEntry>()> colors;
    // The document viewer, editing a stored file: its new contents, none when unchanged.
    std::function<std::optional<QByteArray>(TElementDetailGruppenWert *)> editDocument;
  };

  explicit TElementDetailEditoren(Services services, QObject *parent = nullptr);

  QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
  void setEditorData(QWidget *editor, const QModelIndex &index) const override;
  void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
  void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

  // The button actions of the file and reference editors, usable without a grid.
  // Each returns true when the value changed.
  bool Laden(TElementDetailGruppenWert *e, const QModelIndex &index, QWidget *parent) const;
  void Export(TElementDetailGruppenWert *e, QWidget *parent) const;
  bool ChooseFile(TElementDetailGruppenWert *e, const QModelIndex &index, QWidget *parent) const;
  bool PickReference(TElementDetailGruppenWert *e, const QModelIndex &index) const;
  bool DissolveReference(TElementDetailGruppenWert *e, const QModelIndex &index) const;
  bool Anzeigen(TElementDetailGruppenWert *e, const QModelIndex &index) const;

private:
  Services m_services;
};
