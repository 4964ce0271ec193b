#pragma once

#include "reports/ReportData.h"
#include "reports/designer/DesignerDocument.h"

#include <QByteArray>
#include <QDialog>
#include <QHash>
#include <QImage>
#include <QTreeWidget>
#include <QWidget>

class QAction;
class QLabel;
class QMimeData;
class QTabWidget;

// The report designer: a modal window over one template and the data a report
// would read. The template manager opens it for "Neue Vorlage" and
// "Bearbeiten".

namespace fv::reports {

// True when the user saved ("Speichern") at least once; templateBytes then
// hold the last saved template. A template the reader refuses opens nothing
// and shows the reader's message.
bool designReport(QByteArray& templateBytes, ReportDataProvider& data, QWidget* parent);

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

class PropertyEditor;

class ReportDesignerWindow : public QDialog {
  Q_OBJECT
 public:
  ReportDesignerWindow(const ReportTemplate& report, ReportDataProvider& data, QWidget* parent = nullptr);
  ~ReportDesignerWindow() override;

  DesignerDocument* document() { return doc_; }
  DesignerCanvas* canvas() { return canvas_; }
  bool saved() const { return saved_; }
  QByteArray savedBytes() const { return savedBytes_; }
  void save();
  void saveAs();
  void refreshPreview();

  void done(int result) override;  // asks before closing with unsaved changes

 private:
  void rebuildTree();
  void syncTreeSelection();
  void updateActions();
  void addBand(ReportBand::Kind kind);
  void addObject(ReportObject::Kind kind);

  ReportDataProvider& data_;
  DesignerDocument* doc_ = nullptr;
  DesignerCanvas* canvas_ = nullptr;
  QTreeWidget* tree_ = nullptr;
  PropertyEditor* properties_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  class ReportPreviewPane* preview_ = nullptr;
  QLabel* previewError_ = nullptr;
  QAction *save_ = nullptr, *undo_ = nullptr, *redo_ = nullptr, *deleteObjects_ = nullptr, *deleteBand_ = nullptr;
  QList<QAction*> alignActions_;
  bool saved_ = false;
  bool syncing_ = false;
  QByteArray savedBytes_;
};

}  // namespace fv::reports
