#pragma once

#include "reports/ReportData.h"
#include "reports/designer/DesignerCanvas.h"
#include "reports/designer/DesignerDocument.h"

#include <QByteArray>
#include <QDialog>
#include <QTreeWidget>

class QAction;
class QLabel;
class QTabWidget;

// The report designer: a modal window over one template and the data a report
// would read. The template manager opens it for "Neue Vorlage" and
// "Bearbeiten".

namespace fv::reports {

// True when the user saved ("Speichern") at least once; templateBytes then
// hold the last saved template. A template the reader refuses opens nothing
// and shows the reader's message.
bool designReport(QByteArray& templateBytes, ReportDataProvider& data, QWidget* parent);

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
  QWidget* properties_ = nullptr;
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
