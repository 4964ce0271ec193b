#pragma once
// Producing a report from a stored template to one of the output targets,
// without widgets: the template is parsed in memory, prepared with the
// calculator, written into a private staging folder and moved to its place
// under a name that replaces no earlier output; only files that exist are
// stored in the document store or handed back.
#include "reports/ExportTargets.h"
#include "reports/ReportBackend.h"

#include <QString>
#include <functional>

class TEBFastReportVorlage;
class TEntityBeanList;

namespace fv::reports {

struct ProducerContext {
  const ReportBackend *backend = nullptr;
  TEntityBeanList *templates = nullptr;  // the program's template list
  // The documents folder of the paths (created when missing).
  std::function<QString()> documentsFolder;
  // A file name (without folder) already in the document store.
  std::function<bool(const QString &fileName)> storedFileExists;
  // Stores a produced file in the document store (file type 1002, all users).
  std::function<bool(const QString &path)> storeFile;
  // Records the use of a template for the current user ("FRVorlage").
  std::function<void(int vorlageID)> recordUse;
  // Target 0 with ShowAfterExport: the preview window over the pages.
  std::function<void(const PreparedReport &report)> showPreview;
  // Opens a produced file with the desktop's program; false when none.
  std::function<bool(const QString &path)> openFile;
  std::function<void(const QString &folder)> openFolder;
  std::function<bool(int percent)> progress;
};

class ReportProducer {
public:
  static const char *const kNotFound;   // "Die Berichtsvorlage konnte nicht geöffnet werden."
  static const char *const kPrepareFailed;

  ReportProducer(ProducerContext context, ReportDataProvider &data);

  // The file name with its extension replaced by the target's.
  static QString MakeFileNameWithExtension(ExportTarget Ziel, const QString &FileName);
  // A name from the database as a plain file name: no folder, no "..".
  static QString baseFileName(const QString &name);

  // False (after its message) when nothing was produced; result is the
  // produced file's path, empty when the target writes none ("alt").
  bool CreateReport(int VorlageID, ExportTarget Ziel, QString &result, const QString &ForceFilename = {},
                    bool DeleteFileAfterShow = false, bool ShowAfterExport = true);
  // Whether this program can write the target at all.
  bool canWrite(ExportTarget Ziel) const;
  // The message of the last failure.
  QString lastError() const { return m_error; }

  // The first name "stem.ext", "stem2.ext", ... that is neither in the folder nor stored.
  QString uniquePath(const QString &folder, const QString &fileName) const;

private:
  bool fail(const QString &message);
  bool write(const PreparedReport &prepared, ExportTarget Ziel, const QString &staged, QStringList *files);

  ProducerContext m_ctx;
  ReportDataProvider &m_data;
  QString m_error;
};

} // namespace fv::reports
