/*
 * Produces a report from a stored template without widgets. CreateReport finds the template,
 * checks that the target can be written, parses and prepares it through the backend, then writes
 * into a temporary staging folder. It moves the results under a name that no file in the folder
 * and no stored document uses. It then shows, opens or announces the output by target, and stores
 * the produced files when the target asks for it. Every failure goes through fail(), which keeps
 * the message for lastError() and shows it. Every context callback is checked before use.
 */
#include "reports/production/ReportProducer.h"

#include "entity/EntityBeanList.h"
#include "model/EBFastReportVorlage.h"
#include "platform/Notifier.h"
#include "reports/manager/TemplateStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinter>
#include <QTemporaryDir>
#include <QWidget>

namespace fv::reports {

const char *const ReportProducer::kNotFound = "Die Berichtsvorlage konnte nicht geöffnet werden.";
const char *const ReportProducer::kPrepareFailed = "Beim Vorbereiten der Berichtsvorlage trat ein Fehler auf.";

ReportProducer::ReportProducer(ProducerContext context, ReportDataProvider &data)
    : m_ctx(std::move(context)), m_data(data) {}

// Replaces only the last suffix: Umsatz.pdf becomes Umsatz.rtf for a target with extension rtf,
// and a name without suffix is kept whole. A folder is kept only when the name contains '/', so
// /tmp/a.b/Liste.xyz keeps /tmp/a.b/. Backslashes are not treated as separators here.
QString ReportProducer::MakeFileNameWithExtension(ExportTarget Ziel, const QString &FileName) {
  const QFileInfo fi(FileName);
  const QString ext = exportTargetInfo(Ziel).extension;
  const QString stem = fi.suffix().isEmpty() ? fi.fileName() : fi.completeBaseName();
  const QString dir = FileName.contains(u'/') ? fi.path() + u'/' : QString();
  return dir + stem + u'.' + ext;
}

// Backslashes become slashes first, so Windows paths lose their folder as well. C:\Berichte\Umsatz
// gives Umsatz, ../../etc/passwd gives passwd, and .. loses both dots and falls back to Bericht.
QString ReportProducer::baseFileName(const QString &name) {
  QString base = name;
  base.replace(u'\\', u'/');
  base = base.section(u'/', -1);
  // Control characters and leading dots would make hidden or odd files.
  for (QChar &c : base)
    if (c.unicode() < 32) c = u'_';
  while (base.startsWith(u'.')) base.remove(0, 1);
  base = base.trimmed();
  return base.isEmpty() ? QStringLiteral("Bericht") : base;
}

QString ReportProducer::uniquePath(const QString &folder, const QString &fileName) const {
  const QFileInfo fi(fileName);
  const QString stem = fi.completeBaseName();
  const QString ext = fi.suffix().isEmpty() ? QString() : u'.' + fi.suffix();
  QString candidate = fileName;
  for (int n = 2;; ++n) {
    const bool stored = m_ctx.storedFileExists && m_ctx.storedFileExists(candidate);
    if (!stored && !QFileInfo::exists(QDir(folder).filePath(candidate))) return QDir(folder).filePath(candidate);
    candidate = stem + QString::number(n) + ext;
  }
}

// Returns false so callers can end with return fail(...).
bool ReportProducer::fail(const QString &message) {
  m_error = message;
  showError(message);
  return false;
}

// A null backend, or one that cannot produce, refuses every target. Standard needs the PDF writer
// plus some way to show a preview. Other targets need the writer matching their kind: page images
// or document export.
bool ReportProducer::canWrite(ExportTarget Ziel) const {
  const ReportBackend *b = m_ctx.backend;
  if (!b || !b->canProduce()) return false;
  const ExportTargetInfo &info = exportTargetInfo(Ziel);
  switch (Ziel) {
  case ExportTarget::Standard: return bool(b->writePdf) && (bool(m_ctx.showPreview) || bool(b->createPreviewWindow));
  case ExportTarget::Pdf: return bool(b->writePdf);
  case ExportTarget::Email: return false;  // the composer of e-mails is not part of this program yet
  case ExportTarget::Old: return true;
  default: return info.imagePerPage ? bool(b->writePageImages) : bool(b->writeDocumentExport);
  }
}

// Standard and PDF both write a PDF, and each single-file writer leaves exactly the staged path in
// files. The page-image writer fills files itself. A failing writer without a message gets the
// generic text.
bool ReportProducer::write(const PreparedReport &prepared, ExportTarget Ziel, const QString &staged,
                           QStringList *files) {
  const ReportBackend &b = *m_ctx.backend;
  QString error;
  bool ok = false;
  if (Ziel == ExportTarget::Standard || Ziel == ExportTarget::Pdf) {
    ok = b.writePdf(prepared, staged, &error);
    *files = {staged};
  } else if (exportTargetInfo(Ziel).imagePerPage) {
    ok = b.writePageImages(prepared, Ziel, staged, files, &error);
  } else {
    ok = b.writeDocumentExport(prepared, Ziel, staged, &error);
    *files = {staged};
  }
  if (!ok) return fail(error.isEmpty() ? QStringLiteral("Der Bericht konnte nicht geschrieben werden.") : error);
  return true;
}

// Runs in a fixed order: lookup, canWrite, parse, output path, recordUse, prepare, write and move,
// show, store. recordUse comes before preparing, so a use is recorded even when preparing fails.
bool ReportProducer::CreateReport(int VorlageID, ExportTarget Ziel, QString &result, const QString &ForceFilename,
                                  bool DeleteFileAfterShow, bool ShowAfterExport) {
  result.clear();
  m_error.clear();
  TEBFastReportVorlage *vorlage = nullptr;
  // There is no break, so with duplicate IDs the last matching template wins.
  if (m_ctx.templates)
    for (int i = 0; i < m_ctx.templates->Count(); ++i)
      if (m_ctx.templates->getItem(i)->GetID() == VorlageID)
        vorlage = static_cast<TEBFastReportVorlage *>(m_ctx.templates->getItem(i));
  if (!vorlage) return fail(QString::fromUtf8(kNotFound));
  if (!canWrite(Ziel))
    return fail("Das Ausgabeziel \"" + exportTargetInfo(Ziel).buttonText + "\" steht in diesem Programm nicht zur Verfügung.");

  // A parse error from the backend is appended on its own line after the generic text.
  const TemplateParse parsed = m_ctx.backend->parseTemplate(TemplateStore::bytes(vorlage));
  if (!parsed.report)
    return fail(QString::fromUtf8(kPrepareFailed) + (parsed.error.isEmpty() ? QString() : "\r\n" + parsed.error));

  // Output path: the forced name, else the template's name, in either case
  // under a name no earlier output has.
  QString folder, fileName;
  if (!ForceFilename.isEmpty()) {
    const QString forced = MakeFileNameWithExtension(Ziel, ForceFilename);
    const QFileInfo fi(forced);
    // A forced name with a folder is written there; otherwise output goes to the documents folder,
    // or the system temp folder when no callback is set. Both branches keep only the sanitised
    // file name.
    folder = forced.contains(u'/') ? fi.path() : (m_ctx.documentsFolder ? m_ctx.documentsFolder() : QDir::tempPath());
    fileName = baseFileName(fi.fileName());
  } else {
    folder = m_ctx.documentsFolder ? m_ctx.documentsFolder() : QDir::tempPath();
    fileName = MakeFileNameWithExtension(Ziel, baseFileName(vorlage->GetVorlageName()));
  }
  // mkpath also succeeds when the folder already exists.
  if (!QDir().mkpath(folder)) return fail("Der Ordner \"" + folder + "\" konnte nicht angelegt werden.");
  QString path = uniquePath(folder, fileName);

  if (m_ctx.recordUse) m_ctx.recordUse(VorlageID);

  // The provider is told a new document begins before the backend prepares. Without a callback,
  // progress always answers continue.
  m_data.beginDocument();
  const auto progress = m_ctx.progress ? m_ctx.progress : [](int) { return true; };
  PrepareResult prepared = m_ctx.backend->prepareReport(*parsed.report, m_data, progress);
  if (!prepared.ok)
    return fail(prepared.error.isEmpty() ? QString::fromUtf8(kPrepareFailed) : prepared.error);
  if (prepared.prepared.title.isEmpty()) prepared.prepared.title = vorlage->GetVorlageName();

  const ExportTargetInfo &info = exportTargetInfo(Ziel);
  QStringList produced;
  // Old writes nothing. Standard with DeleteFileAfterShow is only shown from the prepared pages,
  // so neither touches the disk.
  const bool writes = Ziel != ExportTarget::Old && !(Ziel == ExportTarget::Standard && DeleteFileAfterShow);
  if (writes) {
    // The staging folder is deleted when this block ends, together with any staged file that was
    // not moved.
    QTemporaryDir staging;
    if (!staging.isValid()) return fail(QString::fromUtf8(kPrepareFailed));
    const QString stagedStem = QStringLiteral("bericht");
    const QString staged = staging.filePath(stagedStem + u'.' + info.extension);
    QStringList files;
    if (!write(prepared.prepared, Ziel, staged, &files)) return false;
    // Move into place; the image files keep their page suffix behind a stem
    // that none of the folder's files has yet.
    QString stem = QFileInfo(path).completeBaseName();
    // Replaces the staged stem bericht with s: bericht.pdf with stem Umsatz becomes
    // folder/Umsatz.pdf, and bericht.1.jpg becomes folder/Umsatz.1.jpg.
    auto target = [&](const QString &file, const QString &s) {
      return QDir(folder).filePath(s + QFileInfo(file).fileName().mid(stagedStem.size()));
    };
    // Only for page images: while any page file under the stem exists, it tries the file name's
    // stem plus 2, 3 and so on. If Umsatz.1.bmp exists, the pages go to Umsatz2.1.bmp. A single
    // file needs no loop because uniquePath already chose a free name.
    for (int n = 2; info.imagePerPage; ++n) {
      bool free = true;
      for (const QString &f : files) free = free && !QFileInfo::exists(target(f, stem));
      if (free) break;
      stem = QFileInfo(fileName).completeBaseName() + QString::number(n);
    }
    for (const QString &f : files) {
      if (!QFileInfo::exists(f)) continue;
      const QString dest = target(f, stem);
      // Rename first, and copy when the rename fails.
      if (!QFile::rename(f, dest) && !(QFile::copy(f, dest)))
        return fail("Die Datei \"" + dest + "\" konnte nicht geschrieben werden.");
      produced << dest;
    }
    if (produced.isEmpty()) return fail("Der Bericht hat keine Datei ergeben.");
    // For page images, path names no real file but the pattern folder/stem.ext, from which the
    // message builds stem.*.ext.
    path = info.imagePerPage ? QDir(folder).filePath(stem + u'.' + info.extension) : produced.first();
  }

  // Page images announce where they went and open the folder. Standard shows the pages through the
  // context, or else a backend window. Other written targets open the file when their info asks
  // for it, and warn when no program opened it.
  if (info.imagePerPage) {
    showInfo("Die " + info.buttonText + "-Bilder wurden erstellt (1 Bild pro Seite) und unter " + QFileInfo(path).completeBaseName() +
             ".*." + info.extension + " gespeichert." + "\r\n" + "Der Ordner wird jetzt angezeigt.");
    if (ShowAfterExport && m_ctx.openFolder) m_ctx.openFolder(folder);
  } else if (Ziel == ExportTarget::Standard) {
    if (ShowAfterExport) {
      if (m_ctx.showPreview)
        m_ctx.showPreview(prepared.prepared);
      else if (QWidget *w = m_ctx.backend->createPreviewWindow(prepared.prepared, nullptr))
        w->show();
    }
  } else if (writes && info.openedAfterExport && ShowAfterExport && m_ctx.openFile && !m_ctx.openFile(path)) {
    showInfo("Es ist eventuell kein Programm mit der Dateiendung *." + info.extension + " verknüpft." + "\r\n" +
             "Bitte stellen Sie zuerst eine Verknüpfung für diesen Dateityp her.");
  }

  // Stores only files that exist, only for targets kept in the document store, and nothing on a
  // shown-only run.
  if (!DeleteFileAfterShow && info.storedInDocuments && m_ctx.storeFile)
    for (const QString &f : produced)
      if (QFileInfo::exists(f)) m_ctx.storeFile(f);
  // The result is empty when nothing was written (Old or shown only).
  result = produced.isEmpty() ? QString() : path;
  return true;
}

} // namespace fv::reports
