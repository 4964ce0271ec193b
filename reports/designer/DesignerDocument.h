#pragma once

#include "reports/ReportData.h"
#include "reports/engine/ReportTemplate.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QUndoStack>

#include <functional>

// The template a designer edits, without a window: bands addressed by their
// path through the nesting, objects by band path and index, the selection, and
// every change as a command on an undo stack.

namespace fv::reports {

using BandPath = QList<int>;  // indices from the top-level list down

struct ObjectRef {
  BandPath band;
  int index = -1;
  bool operator==(const ObjectRef&) const = default;
};

enum class AlignEdge { Left, Right, Top, Bottom };

// What "Neue Vorlage" starts from: an A4 page with a page header, one data
// band without a set, and a page footer with the page number.
ReportTemplate newTemplate(const QString& name);

class DesignerDocument : public QObject {
  Q_OBJECT
 public:
  explicit DesignerDocument(ReportTemplate report, QObject* parent = nullptr);
  ~DesignerDocument() override;

  const ReportTemplate& report() const { return report_; }
  QUndoStack* undoStack() { return &undo_; }
  bool isModified() const { return !undo_.isClean(); }
  // The template in the file format; the document counts as saved from here.
  QByteArray save();

  const ReportBand* band(const BandPath& path) const;
  const ReportObject* object(const ObjectRef& ref) const;
  // Every band, depth first: the order the canvas stacks them in.
  QList<BandPath> bandsInOrder() const;
  QString bandCaption(const BandPath& path) const;

  const QList<ObjectRef>& selection() const { return selection_; }
  void setSelection(const QList<ObjectRef>& refs);
  void toggleSelected(const ObjectRef& ref);
  const BandPath& currentBand() const { return currentBand_; }
  void setCurrentBand(const BandPath& path);  // empty: the page itself

  // Commands. Each one is a single undo step.
  ObjectRef addObject(const BandPath& band, ReportObject object);
  // merge: joins the previous move of the same selection into one step (arrow keys).
  void moveSelection(double dxMm, double dyMm, bool merge = false);
  void setGeometry(const ObjectRef& ref, const QRectF& geometryMm);
  // Every selected object grows (or shrinks, never below 0) by the same amount.
  void resizeSelection(double dwMm, double dhMm, bool merge = false);
  void deleteSelection();
  // Copy keeps the selected objects inside the document; paste adds them to
  // the current band, 2 mm further down and right, under names of their own.
  void copySelection();
  bool canPaste() const { return !copied_.isEmpty() && band(currentBand_); }
  void paste();
  BandPath addBand(const BandPath& parent, ReportBand band);  // parent empty: top level
  void deleteBand(const BandPath& path);
  void changeObject(const ObjectRef& ref, const QString& what, const std::function<void(ReportObject&)>& change);
  void changeBand(const BandPath& path, const QString& what, const std::function<void(ReportBand&)>& change);
  // False, changing nothing, when the margins would leave no room for content.
  bool setPage(const TemplatePage& page);
  void align(AlignEdge edge);  // the selection to its first object's edge
  void sameWidth();
  void sameHeight();
  // A text object showing the field, placed at the drop point.
  ObjectRef dropField(const BandPath& band, const QPointF& posMm, const QString& dataSet, const QString& field);
  ObjectRef dropFunction(const BandPath& band, const QPointF& posMm, const FunctionInfo& function);

  // "Kunden [alle]", "Name" -> ["Kunden [alle]"."Name"]; quotes in names doubled.
  static QString fieldExpression(const QString& dataSet, const QString& field);
  // "function CurrencyToString(Value:real;...):String;" -> "CurrencyToString()"
  static QString functionCall(const FunctionInfo& function);
  static QString bandKindName(ReportBand::Kind kind);
  // A picture as templates may hold it: PNG or JPEG, read with an allocation
  // limit; a null image and a German message otherwise.
  static QImage readPicture(const QByteArray& bytes, QString* error);
  // The picture file's bytes, or empty with a German message.
  static QByteArray loadPictureFile(const QString& path, QString* error);

 signals:
  void changed();
  void selectionChanged();

 private:
  friend class TemplateCommand;
  ReportBand* bandAt(ReportTemplate& t, const BandPath& path) const;
  void apply(const QString& text, const std::function<void(ReportTemplate&)>& change,
             const QList<ObjectRef>& selectionAfter, int mergeId = -1);
  void restore(const ReportTemplate& report, const QList<ObjectRef>& selection);
  QString uniqueObjectName(const QString& base) const;
  void sameSize(bool width);

  ReportTemplate report_;
  QUndoStack undo_;
  QList<ObjectRef> selection_;
  BandPath currentBand_;
  QList<ReportObject> copied_;
};

}  // namespace fv::reports
