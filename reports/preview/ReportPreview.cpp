/*
 * Shows a prepared report in two widgets built on QPrintPreviewWidget: a main window with a
 * toolbar for printing, export, page navigation and zoom, and a pane that shows the pages at page
 * width or an empty page. Both keep their own copy of the report and draw it through printReport
 * whenever the preview widget asks to paint. setReport must therefore store the report before
 * calling updatePreview. The window writes PDF and page images itself and passes any other target
 * to an optional export hook.
 */
#include "reports/preview/ReportPreview.h"

#include "platform/Notifier.h"
#include "reports/engine/PagePainter.h"

#include <QAction>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QStackedWidget>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace fv::reports {

namespace {

// True for the targets the window writes without a hook: PDF and any target whose info asks for
// one image per page. Entries for these stay enabled while no hook is set.
bool ownTarget(ExportTarget t) {
  return t == ExportTarget::Pdf || exportTargetInfo(t).imagePerPage;
}

// The file targets the window offers: everything but the preview itself and
// the two that write no file.
QList<ExportTarget> offeredTargets() {
  // Keeps the order of exportTargets(), which becomes the order of the export menu entries.
  QList<ExportTarget> out;
  for (const ExportTargetInfo& info : exportTargets()) {
    if (info.target == ExportTarget::Standard || info.target == ExportTarget::Old || info.target == ExportTarget::Email)
      continue;
    out.append(info.target);
  }
  return out;
}

// Falls back to the button text when a target defines no separate menu entry. Also used for the
// save dialog's filter and for the no-writer error.
QString entryText(const ExportTargetInfo& info) {
  return info.menuEntry.isEmpty() ? info.buttonText : info.menuEntry;
}

}  // namespace

// preview_ works on the window's own high-resolution printer, held in printer_. It asks paint()
// for the pages and reports each change to updateState(), which keeps the page label and the
// navigation actions in step.
ReportPreviewWindow::ReportPreviewWindow(QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("ReportPreviewWindow"));
  setWindowTitle(QStringLiteral("Vorschau"));
  resize(900, 1000);
  printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  preview_ = new QPrintPreviewWidget(printer_.get(), this);
  preview_->setObjectName(QStringLiteral("Vorschau"));
  setCentralWidget(preview_);
  connect(preview_, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* p) { paint(p); });
  connect(preview_, &QPrintPreviewWidget::previewChanged, this, [this] { updateState(); });

  QToolBar* bar = addToolBar(QStringLiteral("Vorschau"));
  bar->setObjectName(QStringLiteral("VorschauWerkzeuge"));
  bar->setMovable(false);
  // Adds a toolbar action with an object name and, when key is not empty, a shortcut. slot can be
  // any callable that QToolBar::addAction accepts.
  auto add = [&](const QString& name, const QString& text, const QKeySequence& key, auto slot) {
    QAction* a = bar->addAction(text, this, slot);
    a->setObjectName(name);
    if (!key.isEmpty()) a->setShortcut(key);
    return a;
  };
  QAction* print = add(QStringLiteral("actDrucken"), QStringLiteral("Drucken…"), QKeySequence::Print, [this] { this->print(); });
  (void)print;
  exportMenu_ = new QMenu(QStringLiteral("Exportieren"), this);
  exportMenu_->setObjectName(QStringLiteral("menuExportieren"));
  // One menu entry per offered target. exports_ keeps the target/action pairs so setExportHook and
  // exportAction can find an entry by target. The object name is actExport followed by the
  // target's integer value.
  for (ExportTarget t : offeredTargets()) {
    QAction* a = exportMenu_->addAction(entryText(exportTargetInfo(t)) + QStringLiteral("…"));
    a->setObjectName(QStringLiteral("actExport%1").arg(int(t)));
    connect(a, &QAction::triggered, this, [this, t] { chooseAndExport(t); });
    exports_.append({t, a});
  }
  auto* exportButton = new QToolButton(bar);
  exportButton->setObjectName(QStringLiteral("btnExportieren"));
  exportButton->setText(QStringLiteral("Exportieren"));
  exportButton->setMenu(exportMenu_);
  // InstantPopup makes a click on the button open the menu directly.
  exportButton->setPopupMode(QToolButton::InstantPopup);
  bar->addWidget(exportButton);
  bar->addSeparator();
  // Page navigation shows icons; the texts stay as tool tips.
  first_ = add(QStringLiteral("actErsteSeite"), QStringLiteral("Erste Seite"), QKeySequence(Qt::Key_Home), [this] { setCurrentPage(1); });
  // Previous and next step from currentPage(). Because setCurrentPage clamps, pressing them at
  // either end stays on the first or last page.
  previous_ = add(QStringLiteral("actVorherigeSeite"), QStringLiteral("Vorherige Seite"), QKeySequence(Qt::Key_PageUp),
                  [this] { setCurrentPage(currentPage() - 1); });
  pageLabel_ = new QLabel(bar);
  pageLabel_->setObjectName(QStringLiteral("lblSeite"));
  pageLabel_->setContentsMargins(6, 0, 6, 0);
  bar->addWidget(pageLabel_);
  next_ = add(QStringLiteral("actNaechsteSeite"), QStringLiteral("Nächste Seite"), QKeySequence(Qt::Key_PageDown),
              [this] { setCurrentPage(currentPage() + 1); });
  last_ = add(QStringLiteral("actLetzteSeite"), QStringLiteral("Letzte Seite"), QKeySequence(Qt::Key_End), [this] { setCurrentPage(pageCount()); });
  first_->setIcon(style()->standardIcon(QStyle::SP_MediaSkipBackward));
  previous_->setIcon(style()->standardIcon(QStyle::SP_MediaSeekBackward));
  next_->setIcon(style()->standardIcon(QStyle::SP_MediaSeekForward));
  last_->setIcon(style()->standardIcon(QStyle::SP_MediaSkipForward));
  bar->addSeparator();
  add(QStringLiteral("actVergroessern"), QStringLiteral("Vergrößern"), QKeySequence::ZoomIn, [this] { zoomIn(); });
  add(QStringLiteral("actVerkleinern"), QStringLiteral("Verkleinern"), QKeySequence::ZoomOut, [this] { zoomOut(); });
  add(QStringLiteral("actSeitenbreite"), QStringLiteral("Seitenbreite"), QKeySequence(), [this] { fitToWidth(); });
  add(QStringLiteral("actGanzeSeite"), QStringLiteral("Ganze Seite"), QKeySequence(), [this] { fitInView(); });
  bar->addSeparator();
  // Escape closes the window.
  add(QStringLiteral("actSchliessen"), QStringLiteral("Schließen"), QKeySequence(Qt::Key_Escape), [this] { close(); });
  // Applies the enable rule with no hook, so only the PDF and page-image entries start enabled.
  // updateState then shows the empty state.
  setExportHook({});
  updateState();
}

ReportPreviewWindow::~ReportPreviewWindow() = default;

// Copies the report; updatePreview then makes the widget request a repaint that draws this copy.
// The title keeps its default when the report has none. The view moves to page 1 before the label
// is refreshed.
void ReportPreviewWindow::setReport(const PreparedReport& report) {
  report_ = report;
  if (!report_.title.isEmpty()) setWindowTitle(QStringLiteral("Vorschau - %1").arg(report_.title));
  preview_->updatePreview();
  preview_->setCurrentPage(1);
  updateState();
}

// An empty hook leaves only the window's own targets enabled; any set hook enables every entry.
void ReportPreviewWindow::setExportHook(ExportHook hook) {
  hook_ = std::move(hook);
  for (const auto& [t, a] : exports_) a->setEnabled(ownTarget(t) || bool(hook_));
}

void ReportPreviewWindow::setFileChooser(std::function<QString(ExportTarget, const QString&)> chooser) {
  chooser_ = std::move(chooser);
}

// Returns nullptr for targets without a menu entry, such as those offeredTargets leaves out.
QAction* ReportPreviewWindow::exportAction(ExportTarget target) const {
  for (const auto& [t, a] : exports_)
    if (t == target) return a;
  return nullptr;
}

// PDF and page images always go to the library's writers, whether or not a hook is set. Any other
// target fails when no hook is set, with a message naming its entry. That message is written only
// when error is not null.
bool ReportPreviewWindow::exportTo(ExportTarget target, const QString& path, QString* error) {
  if (target == ExportTarget::Pdf) return writePdf(report_, path, error);
  if (exportTargetInfo(target).imagePerPage) return writePageImages(report_, target, path, nullptr, error);
  if (!hook_) {
    if (error) *error = QStringLiteral("Für \"%1\" gibt es hier keine Ausgabe.").arg(entryText(exportTargetInfo(target)));
    return false;
  }
  return hook_(target, path, error);
}

// Suggests the title plus the target's extension: title Umsatz with extension pdf gives
// Umsatz.pdf, and an untitled report gives Bericht.pdf. An empty path from the chooser or the
// dialog cancels silently. A failed export shows its error, and only page-image targets report
// success.
void ReportPreviewWindow::chooseAndExport(ExportTarget target) {
  const ExportTargetInfo& info = exportTargetInfo(target);
  const QString base = report_.title.isEmpty() ? QStringLiteral("Bericht") : report_.title;
  const QString suggested = base + u'.' + info.extension;
  QString path;
  if (chooser_) {
    path = chooser_(target, suggested);
  } else {
    path = QFileDialog::getSaveFileName(this, QStringLiteral("Exportieren"), suggested,
                                        QStringLiteral("%1 (*.%2)").arg(entryText(info), info.extension));
  }
  if (path.isEmpty()) return;
  QString error;
  if (!exportTo(target, path, &error)) {
    showError(error);
    return;
  }
  if (info.imagePerPage) showInfo(pageImagesMessage(target, path));
}

int ReportPreviewWindow::currentPage() const { return preview_->currentPage(); }
int ReportPreviewWindow::pageCount() const { return preview_->pageCount(); }
double ReportPreviewWindow::zoomFactor() const { return preview_->zoomFactor(); }

// Clamps to 1..pageCount, with the upper bound raised to 1 when there are no pages. With 5 pages,
// page 7 becomes 5 and page 0 becomes 1.
void ReportPreviewWindow::setCurrentPage(int page) {
  preview_->setCurrentPage(std::clamp(page, 1, std::max(1, pageCount())));
  updateState();
}

void ReportPreviewWindow::zoomIn() { preview_->zoomIn(); }
void ReportPreviewWindow::zoomOut() { preview_->zoomOut(); }
void ReportPreviewWindow::fitToWidth() { preview_->fitToWidth(); }
void ReportPreviewWindow::fitInView() { preview_->fitInView(); }

// Prints on a fresh high-resolution printer rather than the preview's. The dialog offers pages 1
// to the number of pages in report_. A cancelled dialog prints nothing.
void ReportPreviewWindow::print() {
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(report_.title);
  printer.setFromTo(1, int(report_.pages.size()));
  QPrintDialog dialog(&printer, this);
  dialog.setObjectName(QStringLiteral("Druckdialog"));
  dialog.setMinMax(1, int(report_.pages.size()));
  if (dialog.exec() != QDialog::Accepted) return;
  printReport(report_, printer);
}

// Called on paintRequested; draws the current report_ onto the printer the preview hands in.
void ReportPreviewWindow::paint(QPrinter* printer) { printReport(report_, *printer); }

// With no pages the preview's own count is ignored, so the label reads Seite 0 von 0 and all four
// navigation actions are disabled. On page 1 of 3 only next and last are enabled.
void ReportPreviewWindow::updateState() {
  const int count = report_.pages.isEmpty() ? 0 : pageCount();
  const int page = count ? currentPage() : 0;
  pageLabel_->setText(QStringLiteral("Seite %1 von %2").arg(page).arg(count));
  first_->setEnabled(page > 1);
  previous_->setEnabled(page > 1);
  next_->setEnabled(page < count);
  last_->setEnabled(page < count);
}

// Index 0 of the stack is the empty widget and index 1 the preview; clear() relies on that order.
// The preview paints report_ through printReport, as the window does.
ReportPreviewPane::ReportPreviewPane(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ReportPreviewPane"));
  printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  stack_ = new QStackedWidget(this);
  auto* empty = new QWidget(stack_);
  empty->setObjectName(QStringLiteral("keineVorschau"));
  preview_ = new QPrintPreviewWidget(printer_.get(), stack_);
  preview_->setObjectName(QStringLiteral("Vorschau"));
  preview_->setZoomMode(QPrintPreviewWidget::FitToWidth);
  stack_->addWidget(empty);
  stack_->addWidget(preview_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(stack_);
  connect(preview_, &QPrintPreviewWidget::paintRequested, this, [this](QPrinter* p) { printReport(report_, *p); });
}

ReportPreviewPane::~ReportPreviewPane() = default;

// A report without pages is handled like clear(). Otherwise the preview is shown and repainted,
// and fit-to-width is set again after the repaint.
void ReportPreviewPane::setReport(const PreparedReport& report) {
  report_ = report;
  if (report_.pages.isEmpty()) {
    clear();
    return;
  }
  stack_->setCurrentWidget(preview_);
  preview_->updatePreview();
  preview_->setZoomMode(QPrintPreviewWidget::FitToWidth);
}

// Resets to an empty report, switches to index 0, and repaints the preview from the empty report.
void ReportPreviewPane::clear() {
  report_ = PreparedReport();
  stack_->setCurrentIndex(0);
  preview_->updatePreview();
}

// Returns 0 whenever the report has no pages, whatever the hidden preview still counts.
int ReportPreviewPane::pageCount() const { return report_.pages.isEmpty() ? 0 : preview_->pageCount(); }

}  // namespace fv::reports
