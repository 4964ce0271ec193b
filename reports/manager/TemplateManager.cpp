/*
 * Manages the template list for one art, kArtBericht or kArtRechnung, held in m_art. init checks
 * rights and picks a focus. rows and buttons describe the list for a UI. The action methods ask
 * the user through callbacks in m_ctx, store through TemplateStore and announce changes through
 * onListChanged. m_focused holds the selected ID, or -1, and every action reaches it through
 * focusedTemplate(). Each init builds two calculators: m_calc1 serves designing, the full preview
 * and CreateReport, and m_calc2 serves the preview pane, which preparePreview fills one template
 * at a time.
 */
#include "reports/manager/TemplateManager.h"

#include "entity/EntityBeanList.h"
#include "model/EBAngebotRechnung.h"
#include "model/EBFastReportVorlage.h"
#include "platform/Notifier.h"
#include "reports/manager/TemplateStore.h"

#include <QFile>
#include <QFileInfo>

namespace fv::reports {

const char *const TemplateManager::kNoValidId =
    "Es muss eine gültige Bericht-ID übergeben werden, wenn nur der Bericht ohne die Verwaltung angezeigt werden soll.";
const char *const TemplateManager::kNoRights = "Sie haben nicht das Recht, um Berichte anzuzeigen oder zu bearbeiten.";
const char *const TemplateManager::kOnlyShow =
    "Sie können sich Berichte anzeigen lassen. Sie sind aber nicht berechtigt Berichtvorlagen zu erstellen oder zu "
    "bearbeiten.";
const char *const TemplateManager::kKeineAuswahl =
    "Bitte wählen Sie zuerst die Berichtvorlage aus, mit der der Bericht erstellt werden soll.";

namespace {
// Shown by bearbeiten after storing a template whose stored data exceeds 450000; %1 receives the
// figure computed there.
const char *const kLargeTemplate =
    "Ihre Vorlage nimmt sehr viel Speicherplatz in Anspruch (%1 KB).\r\nVermutlich haben Sie ein sehr großes Bild als "
    "BMP oder TIF eingefügt. Durch Konvertieren des Bildes in das JPG- oder PNG-Format und eine vorherige Anpassung "
    "der Höhe/Breite können Sie den Speicherbedarf deutlich reduzieren.\r\nDie Bilddatei sollte 250 KB nicht "
    "überschreiten.\r\n\r\nAnsonsten wird mit jeder Dokumenterstellung sehr viel Speicherplatz belegt und die "
    "Datenbank wächst schnell.";

// Allows ASCII letters and digits plus the listed extras: "Rechnung (2)" passes, "A/B" fails on
// the slash.
bool allowedNameChar(QChar c) {
  static const QString extra = QStringLiteral(" ()-_§ÄÖÜßäöü");
  const ushort u = c.unicode();
  return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || extra.contains(c);
}
} // namespace

// The producer context gets the manager's backend and template list, so CreateReport sees the list
// this manager edits.
TemplateManager::TemplateManager(ManagerContext context) : m_ctx(std::move(context)) {
  m_ctx.producer.backend = m_ctx.backend;
  m_ctx.producer.templates = m_ctx.templates;
}

TemplateManager::~TemplateManager() = default;

bool TemplateManager::InitializeBericht(int PreSelectID, bool OnlyShowBericht) {
  return init(kArtBericht, nullptr, PreSelectID, OnlyShowBericht);
}

bool TemplateManager::InitializeAngebotRechnung(TEBAngebotRechnung *AngebotRechnung, int PreSelectID,
                                                bool OnlyShowBericht) {
  return init(kArtRechnung, AngebotRechnung, PreSelectID, OnlyShowBericht);
}

// The preselection check runs before the rights check, and a missing hasRight callback counts as
// no right. Without the edit right the manager is read-only and says so, unless only one report is
// shown. When preSelectID names no template, for example 0 or a deleted ID, the focus falls back
// to the first row of this art.
bool TemplateManager::init(int art, TEBAngebotRechnung *doc, int preSelectID, bool onlyShow) {
  if (onlyShow && preSelectID <= 0) {
    showWarning(QString::fromUtf8(kNoValidId));
    return false;
  }
  const bool show = m_ctx.hasRight && m_ctx.hasRight(kRightShowReports);
  const bool edit = m_ctx.hasRight && m_ctx.hasRight(kRightEditReports);
  if (!show && !edit) {
    showWarning(QString::fromUtf8(kNoRights));
    return false;
  }
  m_readOnly = !edit;
  if (m_readOnly && !onlyShow) showInfo(QString::fromUtf8(kOnlyShow));
  m_art = art;
  m_doc = doc;
  refreshCalculators();
  m_focused = byId(preSelectID) ? preSelectID : -1;
  if (m_focused < 0) {
    const QList<Row> list = rows();
    if (!list.isEmpty()) m_focused = list.first().id;
  }
  return true;
}

// Rebuilt on each init because m_art and m_doc may change. m_calc2 is built from m_calc1.get(), so
// m_calc1 must be assigned first.
void TemplateManager::refreshCalculators() {
  if (m_art == kArtRechnung) {
    m_calc1 = TFastReportCalculator::CreateAngebotRechnung(m_ctx.calculator, m_doc, "FR_Verwaltung1", m_ctx.global);
    m_calc2 = TFastReportCalculator::CreateAngebotRechnung(m_ctx.calculator, m_doc, "FR_Verwaltung2", m_calc1.get());
  } else {
    m_calc1 = TFastReportCalculator::CreateBericht(m_ctx.calculator, "FR_Verwaltung1", false, false, m_ctx.global);
    // The pane's calculator shares the catalogue; it never asks filter questions.
    m_calc2 = TFastReportCalculator::CreateBericht(m_ctx.calculator, "FR_Verwaltung2", true, false, m_calc1.get());
  }
}

QString TemplateManager::caption() const {
  return m_art == kArtRechnung ? QStringLiteral("Vorlagen für Angebote und Rechnungen") : QStringLiteral("Berichte");
}

QString TemplateManager::detailText() const {
  return m_art == kArtRechnung
             ? QStringLiteral("Hier können Sie Vorlagen für Angebote und Rechnungen erstellen und bearbeiten.")
             : QStringLiteral("Hier können Sie Berichte erstellen, bearbeiten und anzeigen.");
}

// Without a readSetting callback the target is 0.
int TemplateManager::target() const {
  return m_ctx.readSetting ? m_ctx.readSetting(kSettingReportTarget) : 0;
}

void TemplateManager::setTarget(int value) {
  if (m_ctx.writeSetting) m_ctx.writeSetting(kSettingReportTarget, value);
}

QString TemplateManager::targetButtonText() const {
  return "Bericht erstellen (" + exportTargetInfo(target()).buttonText + ")";
}

// Linear search over the whole list that ignores art. IDs of zero or below never match, so -1 in
// m_focused means no focus.
TEBFastReportVorlage *TemplateManager::byId(int id) const {
  if (!m_ctx.templates || id <= 0) return nullptr;
  for (int i = 0; i < m_ctx.templates->Count(); ++i)
    if (TEntityBean *b = m_ctx.templates->getItem(i); b && b->GetID() == id) return static_cast<TEBFastReportVorlage *>(b);
  return nullptr;
}

TEBFastReportVorlage *TemplateManager::focusedTemplate() const { return byId(m_focused); }

// Lists only templates of the current art. usable comes from parsing each template's stored bytes,
// so every call parses every template; without a parser, usable keeps Row's default.
QList<TemplateManager::Row> TemplateManager::rows() const {
  QList<Row> out;
  if (!m_ctx.templates) return out;
  for (int i = 0; i < m_ctx.templates->Count(); ++i) {
    auto *t = static_cast<TEBFastReportVorlage *>(m_ctx.templates->getItem(i));
    if (!t || t->GetArt() != m_art) continue;
    Row r;
    r.id = t->GetID();
    r.guid = t->GetGuidNr();
    r.kategorie1 = t->GetKategorie1();
    r.kategorie2 = t->GetKategorie2();
    r.name = t->GetVorlageName();
    r.standard = t->GetStandard();
    if (m_ctx.backend && m_ctx.backend->parseTemplate)
      r.usable = bool(m_ctx.backend->parseTemplate(TemplateStore::bytes(t)).report);
    out << r;
  }
  return out;
}

// Each call rebuilds rows(), so all templates are parsed again.
bool TemplateManager::groupByKategorie1() const {
  for (const Row &r : rows())
    if (!r.kategorie1.trimmed().isEmpty()) return true;
  return false;
}

bool TemplateManager::groupByKategorie2() const {
  for (const Row &r : rows())
    if (!r.kategorie2.trimmed().isEmpty()) return true;
  return false;
}

QString TemplateManager::infoText() const {
  TEBFastReportVorlage *t = focusedTemplate();
  return t && m_ctx.infoText ? m_ctx.infoText(t) : QString();
}

// Standard templates can be previewed, exported and duplicated, but not renamed or deleted,
// because loeschen copies umbenennen. Exporting needs only a focused template, even when
// read-only.
TemplateManager::Buttons TemplateManager::buttons() const {
  TEBFastReportVorlage *t = focusedTemplate();
  const bool designer = bool(m_ctx.design);
  const bool produce = m_ctx.backend && m_ctx.backend->canProduce();
  Buttons b;
  b.vorschau = t && produce;
  b.exportieren = t;
  b.erstellen = t && produce;
  b.bearbeiten = t && !m_readOnly && designer;
  b.duplizieren = t && !m_readOnly;
  b.umbenennen = t && !t->GetStandard() && !m_readOnly;
  b.loeschen = b.umbenennen;
  b.neu = !m_readOnly && designer;
  b.importieren = !m_readOnly;
  return b;
}

// An unknown ID clears the focus to -1. With the preview ticked, a valid new focus starts
// preparePreview at once.
void TemplateManager::setFocused(int id) {
  if (id == m_focused) return;
  m_focused = byId(id) ? id : -1;
  if (m_previewTicked && m_focused > 0) preparePreview(m_focused);
}

// Names are compared trimmed and case-insensitively against the whole list, every art included.
// ownId exempts the template being renamed; new templates pass -1.
QString TemplateManager::nameError(const QString &name, int ownId) const {
  const QString n = name.trimmed();
  if (n.isEmpty()) return QStringLiteral("Der Name darf nicht leer sein.");
  for (QChar c : n)
    if (!allowedNameChar(c)) return QStringLiteral("Der Name enthält nicht erlaubte Sonderzeichen.");
  if (m_ctx.templates)
    for (int i = 0; i < m_ctx.templates->Count(); ++i) {
      auto *t = static_cast<TEBFastReportVorlage *>(m_ctx.templates->getItem(i));
      if (t && t->GetID() != ownId && t->GetVorlageName().trimmed().compare(n, Qt::CaseInsensitive) == 0)
        return QStringLiteral("Eine Vorlage mit demselben Namen existiert bereits.");
    }
  return {};
}

// Repeats the dialog until the name passes nameError or the user cancels. The trimmed name is
// written back into request, so callers store the trimmed form.
bool TemplateManager::askValidName(NameRequest &request, int ownId) {
  if (!m_ctx.askName) return false;
  for (;;) {
    if (!m_ctx.askName(request)) return false;
    request.name = request.name.trimmed();
    const QString error = nameError(request.name, ownId);
    if (error.isEmpty()) return true;
    showWarning(error);
  }
}

bool TemplateManager::store(TEBFastReportVorlage *t) {
  QString error;
  if (TemplateStore::store(t, &error)) return true;
  showWarning(error);
  return false;
}

// The store comes before the list insert, so a failed store leaves the list unchanged and returns
// null. m_focused is reset first so that setFocused always sees a change and can start the
// preview.
TEBFastReportVorlage *TemplateManager::addTemplate(const QString &name, const QString &k1, const QString &k2,
                                                   const QByteArray &bytes) {
  auto *t = TEBFastReportVorlage::Create(-1, m_ctx.handler());
  t->SetVorlageName(name);
  t->SetBeschreibung(QString());
  t->SetKategorie1(k1);
  t->SetKategorie2(k2);
  t->SetArt(m_art);
  TemplateStore::setBytes(t, bytes);
  t->SetStandard(false);
  t->SetGuidNr(TemplateStore::newGuid());
  if (!store(t)) return nullptr;
  m_ctx.templates->Add(t);
  m_focused = -1;
  setFocused(t->GetID());
  if (onListChanged) onListChanged();
  return t;
}

// The focused template only supplies default categories. The designer must return true with
// non-empty bytes, otherwise nothing is stored.
bool TemplateManager::neu() {
  if (m_readOnly || !m_ctx.design) return false;
  TEBFastReportVorlage *f = focusedTemplate();
  NameRequest r{QStringLiteral("Neue Vorlage"), QStringLiteral("Bitte geben Sie einen eindeutigen Namen ein:"),
                QStringLiteral("Neue Vorlage"), f ? f->GetKategorie1() : QString(), f ? f->GetKategorie2() : QString()};
  if (!askValidName(r, -1)) return false;
  QByteArray bytes;
  m_calc1->beginDocument();
  if (!m_ctx.design(bytes, *m_calc1) || bytes.isEmpty()) return false;
  return addTemplate(r.name, r.kategorie1, r.kategorie2, bytes) != nullptr;
}

// For a standard template, the user is offered a duplicate, which asks for its own name. The size
// check uses the stored data after setBytes: 500000 gives 2 * 500000 / 1000 = 1000 in the message.
bool TemplateManager::bearbeiten() {
  TEBFastReportVorlage *t = focusedTemplate();
  if (!t) {
    showInfo(QStringLiteral("Bitte wählen Sie zuerst die Vorlage aus, die Sie bearbeiten möchten."));
    return false;
  }
  if (t->GetStandard()) {
    if (ask(QStringLiteral("Das ist eine Standardvorlage, die Sie nicht verändern können.\r\nMöchten Sie ein Kopie "
                           "erstellen (Duplizieren) und diese bearbeiten?"),
            mbYes | mbCancel, mbYes) == mbYes)
      return duplizieren();
    return false;
  }
  if (m_readOnly || !m_ctx.design) return false;
  QByteArray bytes = TemplateStore::bytes(t);
  m_calc1->beginDocument();
  if (!m_ctx.design(bytes, *m_calc1)) return false;
  TemplateStore::setBytes(t, bytes);
  if (!store(t)) return false;
  const qsizetype length = t->GetVorlageData().size();
  if (length > 450000) showInfo(QString::fromUtf8(kLargeTemplate).arg(2 * length / 1000));
  if (onListChanged) onListChanged();
  if (m_previewTicked) preparePreview(t->GetID());
  return true;
}

// Only name and categories change. Passing the template's own ID lets it keep its current name.
bool TemplateManager::umbenennen() {
  TEBFastReportVorlage *t = focusedTemplate();
  if (!t) {
    showInfo(QStringLiteral("Bitte wählen Sie zuerst die Vorlage aus, die Sie umbenennen möchten."));
    return false;
  }
  if (t->GetStandard()) {
    showInfo(QStringLiteral("Das ist eine Standardvorlage, die Sie nicht verändern können.\r\nSie können sich ein "
                            "Kopie erstellen (Duplizieren) und diese bearbeiten."));
    return false;
  }
  if (m_readOnly) return false;
  NameRequest r{QStringLiteral("Vorlage umbenennen"), QStringLiteral("Bitte geben Sie den neuen Namen ein:"),
                t->GetVorlageName(), t->GetKategorie1(), t->GetKategorie2()};
  if (!askValidName(r, t->GetID())) return false;
  t->SetVorlageName(r.name);
  t->SetKategorie1(r.kategorie1);
  t->SetKategorie2(r.kategorie2);
  if (!store(t)) return false;
  if (onListChanged) onListChanged();
  return true;
}

// Copies the stored bytes of the focused template. Standard templates may be copied; addTemplate
// stores the copy with standard set to false.
bool TemplateManager::duplizieren() {
  TEBFastReportVorlage *t = focusedTemplate();
  if (!t) {
    showInfo(QStringLiteral("Bitte wählen Sie zuerst die Vorlage aus, die Sie duplizieren möchten."));
    return false;
  }
  if (m_readOnly) return false;
  NameRequest r{QStringLiteral("Vorlage duplizieren"), QStringLiteral("Bitte geben Sie den Namen der Kopie ein:"),
                "Kopie von " + t->GetVorlageName(), t->GetKategorie1(), t->GetKategorie2()};
  if (!askValidName(r, -1)) return false;
  return addTemplate(r.name, r.kategorie1, r.kategorie2, TemplateStore::bytes(t)) != nullptr;
}

// TemplateStore::remove runs before the list removal, so a refused removal keeps the entry.
// Afterwards the focus moves to the first remaining row of this art, or -1 when none is left.
bool TemplateManager::loeschen() {
  TEBFastReportVorlage *t = focusedTemplate();
  if (!t) {
    showInfo(QStringLiteral("Bitte wählen Sie zuerst die Vorlage aus, die Sie löschen möchten."));
    return false;
  }
  if (t->GetStandard()) {
    showInfo(QString::fromUtf8(TemplateStore::kStandardRefused));
    return false;
  }
  if (m_readOnly) return false;
  if (ask("Soll die Vorlage \"" + t->GetVorlageName() + "\" gelöscht werden?", mbYes | mbCancel, mbCancel) != mbYes)
    return false;
  QString error;
  if (!TemplateStore::remove(t, &error)) {
    showWarning(error);
    return false;
  }
  m_ctx.templates->Delete(t);
  m_focused = -1;
  const QList<Row> list = rows();
  if (!list.isEmpty()) m_focused = list.first().id;
  if (onListChanged) onListChanged();
  return true;
}

// The file is parsed before the name dialog; without a parser callback its bytes are accepted
// unchecked. The suggested name drops the last four characters of the file name, so "Liste.fvr"
// becomes "Liste".
bool TemplateManager::importieren() {
  if (m_readOnly || !m_ctx.askOpenFile) return false;
  const QString path = m_ctx.askOpenFile();
  if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    showWarning("Die Datei \"" + path + "\" konnte nicht gelesen werden.");
    return false;
  }
  const QByteArray bytes = f.readAll();
  // A file the engine cannot read is never stored.
  if (m_ctx.backend && m_ctx.backend->parseTemplate) {
    const TemplateParse parsed = m_ctx.backend->parseTemplate(bytes);
    if (!parsed.report) {
      showWarning("Die Datei \"" + QFileInfo(path).fileName() + "\" ist keine Berichtsvorlage dieses Programms." +
                  (parsed.error.isEmpty() ? QString() : "\r\n" + parsed.error));
      return false;
    }
  }
  const QString fileName = QFileInfo(path).fileName();
  NameRequest r{QStringLiteral("Vorlage importieren"), QStringLiteral("Bitte geben Sie einen Namen für die Vorlage ein:"),
                fileName.left(fileName.size() - 4), QString(), QString()};
  if (!askValidName(r, -1)) return false;
  return addTemplate(r.name, r.kategorie1, r.kategorie2, bytes) != nullptr;
}

// Builds art.name.guid.fvr: art 1, name "Liste" and GUID g give "1.Liste.g.fvr".
QString TemplateManager::exportFileName(TEBFastReportVorlage *t) const {
  return QString::number(t->GetArt()) + "." + t->GetVorlageName() + "." + t->GetGuidNr() + ".fvr";
}

// Writes the stored bytes unchanged and treats a short write like a failed open.
bool TemplateManager::exportieren() {
  TEBFastReportVorlage *t = focusedTemplate();
  if (!t) {
    showInfo(QStringLiteral("Bitte wählen Sie zuerst die Vorlage aus, die Sie bearbeiten möchten."));
    return false;
  }
  if (!m_ctx.askSaveFile) return false;
  const QString path = m_ctx.askSaveFile(exportFileName(t));
  if (path.isEmpty()) return false;
  if (QFileInfo::exists(path) &&
      ask("Die Datei \"" + QFileInfo(path).fileName() + "\" existiert bereits. Soll sie überschrieben werden?",
          mbYes | mbCancel, mbCancel) != mbYes)
    return false;
  QFile f(path);
  const QByteArray bytes = TemplateStore::bytes(t);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
    showError("Beim Speichern des Vorlageninhalts unter \"" + path + "\" trat ein Fehler auf.");
    return false;
  }
  f.close();
  showInfo(QStringLiteral("Der Vorlageninhalt wurde exportiert."));
  return true;
}

bool TemplateManager::acceptTarget() const {
  if (focusedTemplate()) return true;
  showInfo(QString::fromUtf8(kKeineAuswahl));
  return false;
}

// Returns false with an empty result when no init has built the calculators. The producer works on
// a copy of the stored context, whose unset showPreview is filled from the manager's preview
// window, and runs on m_calc1.
bool TemplateManager::CreateReport(int VorlageID, ExportTarget Ziel, QString &result, const QString &ForceFilename,
                                   bool DeleteFileAfterShow, bool ShowAfterExport) {
  if (!m_calc1) {
    result.clear();
    return false;
  }
  ProducerContext ctx = m_ctx.producer;
  if (!ctx.showPreview && m_ctx.showPreviewWindow) ctx.showPreview = m_ctx.showPreviewWindow;
  ReportProducer producer(ctx, *m_calc1);
  return producer.CreateReport(VorlageID, Ziel, result, ForceFilename, DeleteFileAfterShow, ShowAfterExport);
}

// Opens a full preview in its own window using m_calc1. beginDocument is called before preparing,
// and the progress callback always lets preparation continue.
void TemplateManager::ShowVorlagenPreview() {
  TEBFastReportVorlage *t = focusedTemplate();
  if (!t) {
    showInfo(QStringLiteral("Bitte wählen Sie zuerst die Vorlage aus, die Sie ansehen möchten."));
    return;
  }
  if (!m_ctx.backend || !m_ctx.backend->canProduce() || !m_ctx.showPreviewWindow) return;
  const TemplateParse parsed = m_ctx.backend->parseTemplate(TemplateStore::bytes(t));
  if (!parsed.report) {
    showError(QString::fromUtf8(ReportProducer::kPrepareFailed) + "\r\n" + parsed.error);
    return;
  }
  m_calc1->beginDocument();
  const PrepareResult r = m_ctx.backend->prepareReport(*parsed.report, *m_calc1, [](int) { return true; });
  if (!r.ok) {
    showError(r.error);
    return;
  }
  m_ctx.showPreviewWindow(r.prepared);
}

// Unticking clears the pane only while no preparation runs; ticking prepares the current focus.
void TemplateManager::setPreviewTicked(bool ticked) {
  m_previewTicked = ticked;
  if (ticked) {
    if (m_focused > 0) preparePreview(m_focused);
  } else if (!m_previewRunning && onPreviewCleared) {
    onPreviewCleared();
  }
}

// Re-entrant calls, for example from the progress callback or onPreviewPrepared, only record the
// ID. The loop picks it up after the current round, so at most one request waits and the latest
// one wins. Exceptions from prepareReport become an error result, so m_previewRunning is reset
// afterwards.
void TemplateManager::preparePreview(int id) {
  if (m_previewRunning) {
    m_previewWaiting = id;  // replaces an earlier waiting one
    return;
  }
  for (int next = id; next > 0;) {
    m_previewRunning = true;
    PrepareResult result;
    TEBFastReportVorlage *t = byId(next);
    if (!t || !m_ctx.backend || !m_ctx.backend->canProduce()) {
      result.error = QStringLiteral("Die Vorschau steht in diesem Programm nicht zur Verfügung.");
    } else {
      const TemplateParse parsed = m_ctx.backend->parseTemplate(TemplateStore::bytes(t));
      if (!parsed.report) {
        result.error = parsed.error;
      } else {
        m_calc2->beginDocument();
        // Without a progress callback, preparation always continues.
        const auto progress = onPreviewProgress ? onPreviewProgress : [](int) { return true; };
        try {
          result = m_ctx.backend->prepareReport(*parsed.report, *m_calc2, progress);
        } catch (const std::exception &e) {
          result = PrepareResult{};
          result.error = QString::fromUtf8(e.what());
        }
      }
    }
    m_previewRunning = false;
    if (onPreviewPrepared) onPreviewPrepared(next, result);
    // Resetting m_previewWaiting to -1 after each round means an empty queue ends the loop.
    next = m_previewWaiting;
    m_previewWaiting = -1;
  }
}

} // namespace fv::reports
