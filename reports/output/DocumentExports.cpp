/*
 * Writes a prepared report as a document or table file. writeDocumentExport picks the writer for
 * the target; every file that goes through saveBytes reaches its path by QSaveFile, so an existing
 * file is only replaced by a complete new one. Writers that build bytes in memory go straight to
 * saveBytes, the XLSX writer, which needs a file name, writes into a temporary folder whose result
 * is then copied over, and the ODT and ODS writers take the path themselves.
 */
#include "reports/output/DocumentExports.h"
#include "reports/output/ExportWriters.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

namespace fv::reports {
namespace {

bool saveBytes(const QByteArray &bytes, const QString &path, QString *error) {
  QSaveFile file(path);
  // commit moves the finished temporary file over the target; when any step fails the target stays
  // untouched and the message carries QSaveFile's error text.
  if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit()) return true;
  *error = QStringLiteral("Die Datei \"%1\" konnte nicht geschrieben werden (%2).").arg(path, file.errorString());
  return false;
}

// The spreadsheet library writes its file by name: into a private folder
// first, from where the finished file replaces the target like every other.
bool writeStaged(const QString &path, QString *error,
                 bool (*write)(const PreparedReport &, const QString &, QString *), const PreparedReport &report) {
  // The folder and the staged file are deleted when staging goes out of scope, after the copy has
  // been saved.
  QTemporaryDir staging;
  if (!staging.isValid()) {
    *error = QStringLiteral("Die Datei \"%1\" konnte nicht angelegt werden (%2).").arg(path, staging.errorString());
    return false;
  }
  // Keeps the target's file name inside the staging folder.
  const QString staged = staging.filePath(QFileInfo(path).fileName());
  if (!write(report, staged, error)) {
    // The writer's message names the staged path; replacing it shows the target path instead.
    error->replace(staged, path);  // the user knows the target, not the staging folder
    return false;
  }
  QFile file(staged);
  if (!file.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("Die Datei \"%1\" konnte nicht gelesen werden (%2).").arg(staged, file.errorString());
    return false;
  }
  return saveBytes(file.readAll(), path, error);
}

}  // namespace

bool writeDocumentExport(const PreparedReport &report, ExportTarget target, const QString &path, QString *error) {
  QString ignored;
  // Callers may pass null; messages then go to a local string, so the code below can always write
  // through error.
  if (!error) error = &ignored;
  using namespace output;
  switch (target) {
  case ExportTarget::Rtf: return saveBytes(rtfExport(report), path, error);
  case ExportTarget::Xlsx: return writeStaged(path, error, writeXlsx, report);
  case ExportTarget::Csv: return saveBytes(csvExport(report), path, error);
  case ExportTarget::Txt: return saveBytes(textExport(report, false), path, error);
  case ExportTarget::Prn: return saveBytes(textExport(report, true), path, error);
  case ExportTarget::Html: return saveBytes(htmlExport(report), path, error);
  case ExportTarget::Xml: return saveBytes(xmlExport(report), path, error);
  case ExportTarget::Odt: return writeOdt(report, path, error);
  case ExportTarget::Ods: return writeOds(report, path, error);
  default: break;
  }
  *error = QStringLiteral("Das Ausgabeziel \"%1\" ist kein Dateiexport.").arg(exportTargetInfo(target).buttonText);
  return false;
}

}  // namespace fv::reports
