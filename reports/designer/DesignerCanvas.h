#pragma once

#include "reports/ReportData.h"
#include "reports/designer/DesignerDocument.h"

#include <QHash>
#include <QImage>
#include <QTreeWidget>
#include <QWidget>

class QMimeData;

// The designer's canvas and the data pane it takes drops from.

namespace fv::reports {

// What the data pane drags: a field ("set\nfield") or a function declaration.
inline constexpr char kFieldMime[] = "application/x-felvaro-report-field";
inline constexpr char kFunctionMime[] = "application/x-felvaro-report-function";

// The bands stacked as strips, their objects in mm at a zoom.
class DesignerCanvas : public QWidget {
  Q_OBJECT
 public:
  explicit DesignerCanvas(DesignerDocument* doc, QWidget* parent = nullptr);
  double zoom() const { return zoom_; }
  void setZoom(double zoom);
  // Where things are on the widget, for the mouse and for tests.
  QRect objectRect(const ObjectRef& ref) const;
  QRect bandRect(const BandPath& path) const;  // the band's area below its caption
  // The band and the point in mm inside it under pos; false outside every band.
  bool hit(const QPoint& pos, BandPath* band, QPointF* mm) const;
  // What a drop of a field or function at pos does.
  bool dropMime(const QMimeData* mime, const QPoint& pos);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void dragEnterEvent(QDragEnterEvent*) override;
  void dragMoveEvent(QDragMoveEvent*) override;
  void dropEvent(QDropEvent*) override;

 private:
  double pxPerMm() const;
  int pageWidthPx() const;
  void relayout();
  ObjectRef objectAt(const QPoint& pos) const;
  QImage picture(const QByteArray& bytes) const;  // decoded once, bounded as the engine reads it

  DesignerDocument* doc_;
  double zoom_ = 1.0;
  QList<std::pair<BandPath, QRect>> bands_;  // the band areas, in stacking order
  enum class Drag { None, Move, Resize, BandHeight } drag_ = Drag::None;
  QPoint dragStart_, dragNow_;
  ObjectRef resized_;
  BandPath heightBand_;
  mutable QHash<QByteArray, QImage> pictures_;
};

// Data sets with their fields, and the program's functions, to drag.
class DataPane : public QTreeWidget {
  Q_OBJECT
 public:
  explicit DataPane(ReportDataProvider& data, QWidget* parent = nullptr);
  QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override;
  QStringList mimeTypes() const override;

 private:
  QList<FunctionInfo> functions_;
};

}  // namespace fv::reports
