#include "reports/output/DocumentExports.h"
#include "reports/output/ExportWriters.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cstdio>

namespace fv::reports {
namespace {

bool saveBytes(const QByteArray &bytes, const QString &path, QString *error) {
  QSaveFile file(path);
  if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit()) return true;
  *error = QStringLiteral("Die Datei \"%1\" konnte nicht geschrieben werden (%2).").arg(path, file.errorString());
  return false;
}

// The spreadsheet library writes its file by name: it writes a private file
// beside the target, which replaces the target only when it is complete.
bool writeStaged(const QString &path, QString *error,
                 bool (*write)(const PreparedReport &, const QString &, QString *), const PreparedReport &report) {
  QTemporaryFile staged(QFileInfo(path).absolutePath() + QStringLiteral("/.") + QFileInfo(path).fileName()
                        + QStringLiteral(".XXXXXX"));
  if (!staged.open()) {
    *error = QStringLiteral("Die Datei \"%1\" konnte nicht angelegt werden (%2).").arg(path, staged.errorString());
    return false;
  }
  staged.close();
  if (!write(report, staged.fileName(), error)) return false;
  if (std::rename(QFile::encodeName(staged.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
    *error = QStringLiteral("Die Datei \"%1\" konnte nicht geschrieben werden (%2).").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
  }
  staged.setAutoRemove(false);  // it is the target now
  return true;
}

}  // namespace

bool writeDocumentExport(const PreparedReport &report, ExportTarget target, const QString &path, QString *error) {
  QString ignored;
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
