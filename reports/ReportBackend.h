#pragma once
// What production and the template manager need from the report engine, the
// file writers, the preview and the designer, as one set of functions. The
// composition in app/ fills it; an unset function disables the commands that
// need it (they say so), it never fails silently.
#include "reports/ExportTargets.h"
#include "reports/PreparedReport.h"
#include "reports/ReportData.h"
#include "reports/engine/ReportEngine.h"
#include "reports/engine/TemplateFormat.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QPrinter;
class QWidget;

namespace fv::reports {

struct ReportBackend {
  std::function<TemplateParse(const QByteArray &bytes)> parseTemplate;
  // progress(percent) returns false to stop.
  std::function<PrepareResult(const ReportTemplate &report, ReportDataProvider &data,
                              const std::function<bool(int percent)> &progress)>
      prepareReport;
  std::function<bool(const PreparedReport &report, const QString &path, QString *error)> writePdf;
  // One file per page beside path (name.1.ext, ...); files receives them.
  std::function<bool(const PreparedReport &report, ExportTarget target, const QString &path, QStringList *files,
                     QString *error)>
      writePageImages;
  std::function<void(const PreparedReport &report, QPrinter &printer)> printReport;
  // RTF, XLSX, CSV, text, PRN, HTML, XML, ODT, ODS.
  std::function<bool(const PreparedReport &report, ExportTarget target, const QString &path, QString *error)>
      writeDocumentExport;
  // The preview window over a prepared report (shown by the caller, deleted on close).
  std::function<QWidget *(const PreparedReport &report, QWidget *parent)> createPreviewWindow;
  // The manager's embedded pane over a prepared report (whole page width);
  // the manager replaces it with each newly prepared template.
  std::function<QWidget *(const PreparedReport &report, QWidget *parent)> createPreviewPane;
  // The designer: edits the bytes; true when the user saved.
  std::function<bool(QByteArray &templateBytes, ReportDataProvider &data, QWidget *parent)> design;

  bool canProduce() const { return bool(parseTemplate) && bool(prepareReport); }
  bool canDesign() const { return bool(design); }
  bool canPreviewPane() const { return canProduce() && bool(createPreviewPane); }
};

} // namespace fv::reports
