/*
 * Builds a ReportBackend whose function members forward to the report engine's template parsing,
 * report preparation, PDF and image export, printing, preview and designer functions. Most lambdas
 * pass their arguments straight on. Two differ: the preview window is wired to export through
 * writeDocumentExport, and the designer is given a new template when its input is empty.
 */
#include "reports/EngineBackend.h"

#include "reports/designer/DesignerDocument.h"
#include "reports/designer/ReportDesigner.h"
#include "reports/engine/PagePainter.h"
#include "reports/output/DocumentExports.h"
#include "reports/preview/ReportPreview.h"

namespace fv::reports {

ReportBackend engineBackend() {
  ReportBackend b;
  b.parseTemplate = [](const QByteArray &bytes) { return parseTemplate(bytes); };
  b.prepareReport = [](const ReportTemplate &report, ReportDataProvider &data,
                       const std::function<bool(int)> &progress) { return prepareReport(report, data, progress); };
  b.writePdf = [](const PreparedReport &r, const QString &path, QString *error) { return writePdf(r, path, error); };
  b.writePageImages = [](const PreparedReport &r, ExportTarget t, const QString &path, QStringList *files,
                         QString *error) { return writePageImages(r, t, path, files, error); };
  b.printReport = [](const PreparedReport &r, QPrinter &printer) { printReport(r, printer); };
  b.writeDocumentExport = [](const PreparedReport &r, ExportTarget t, const QString &path, QString *error) {
    return writeDocumentExport(r, t, path, error);
  };
  // The window deletes itself when closed, so the caller does not delete it; its export hook
  // fetches w->report() at each call, so it exports whatever report the window holds at that
  // moment.
  b.createPreviewWindow = [](const PreparedReport &r, QWidget *parent) -> QWidget * {
    auto *w = new ReportPreviewWindow(parent);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setReport(r);
    w->setExportHook([w](ExportTarget t, const QString &path, QString *error) {
      return writeDocumentExport(w->report(), t, path, error);
    });
    return w;
  };
  b.createPreviewPane = [](const PreparedReport &r, QWidget *parent) -> QWidget * {
    // Unlike the window, the pane has no delete-on-close and is left to its parent.
    auto *pane = new ReportPreviewPane(parent);
    pane->setReport(r);
    return pane;
  };
  // bytes is taken by reference, so an empty buffer is filled with the new template's serialized
  // form before designReport receives it.
  b.design = [](QByteArray &bytes, ReportDataProvider &data, QWidget *parent) {
    // A new template starts from an empty page with its usual bands.
    if (bytes.isEmpty()) bytes = writeTemplate(newTemplate(QString()));
    return designReport(bytes, data, parent);
  };
  return b;
}

} // namespace fv::reports
