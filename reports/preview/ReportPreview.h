#pragma once

#include "reports/ExportTargets.h"
#include "reports/PreparedReport.h"

#include <QMainWindow>
#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class QPrinter;
class QPrintPreviewWidget;
class QStackedWidget;

// Shows a laid-out report: the window with zoom, pages, printing and export,
// and the pane the template manager embeds.

namespace fv::reports {

// Writes a target this library has no writer for (RTF, XLSX, CSV, …).
using ExportHook = std::function<bool(ExportTarget target, const QString& path, QString* error)>;

class ReportPreviewWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit ReportPreviewWindow(QWidget* parent = nullptr);
  ~ReportPreviewWindow() override;

  void setReport(const PreparedReport& report);
  const PreparedReport& report() const { return report_; }

  // Targets other than PDF and the page images; their menu entries stay
  // disabled while no hook is set.
  void setExportHook(ExportHook hook);
  // Asks for the file of an export; the default opens a save dialog. An
  // empty answer cancels.
  void setFileChooser(std::function<QString(ExportTarget, const QString& suggested)> chooser);

  // What the export entries run: PDF and images here, the rest through the hook.
  bool exportTo(ExportTarget target, const QString& path, QString* error);
  QAction* exportAction(ExportTarget target) const;

  int currentPage() const;
  int pageCount() const;
  double zoomFactor() const;
  void setCurrentPage(int page);
  void zoomIn();
  void zoomOut();
  void fitToWidth();
  void fitInView();
  // The print dialog, then the printer.
  void print();

 private:
  void paint(QPrinter* printer);
  void updateState();
  void chooseAndExport(ExportTarget target);

  PreparedReport report_;
  ExportHook hook_;
  std::function<QString(ExportTarget, const QString&)> chooser_;
  std::unique_ptr<QPrinter> printer_;
  QPrintPreviewWidget* preview_ = nullptr;
  QLabel* pageLabel_ = nullptr;
  QAction *first_ = nullptr, *previous_ = nullptr, *next_ = nullptr, *last_ = nullptr;
  QMenu* exportMenu_ = nullptr;
  QList<std::pair<ExportTarget, QAction*>> exports_;
};

// The manager's pane: one report at the whole page width, or nothing.
class ReportPreviewPane : public QWidget {
  Q_OBJECT
 public:
  explicit ReportPreviewPane(QWidget* parent = nullptr);
  ~ReportPreviewPane() override;
  void setReport(const PreparedReport& report);
  void clear();
  bool isEmpty() const { return report_.pages.isEmpty(); }
  int pageCount() const;

 private:
  PreparedReport report_;
  std::unique_ptr<QPrinter> printer_;
  QStackedWidget* stack_ = nullptr;
  QPrintPreviewWidget* preview_ = nullptr;
};

}  // namespace fv::reports
