#pragma once
// The rules of the template manager ("Berichte") without widgets: the list
// of one kind's templates with its grouping, the buttons' states, the name
// checks, new/edit/rename/copy/delete/import/export with their questions,
// the rights, the output target (setting 161) and the preview pane's
// preparation order. TFFastReportVorlagenVerwaltung only wires it; the
// report menu and the offer/invoice editor use it without a window.
#include "reports/ReportBackend.h"
#include "reports/data/ReportCalculator.h"
#include "reports/production/ReportProducer.h"

#include <QString>
#include <functional>
#include <memory>

class TEBAngebotRechnung;
class TEBFastReportVorlage;
class TEntityBeanList;
class TQVDatabaseHandler;

namespace fv::reports {

inline constexpr int kRightShowReports = 10008;
inline constexpr int kRightEditReports = 10009;
inline constexpr int kSettingReportTarget = 161;
inline constexpr int kSettingDocumentTarget = 196;

struct NameRequest {
  QString caption, prompt;
  QString name, kategorie1, kategorie2;
};

struct ManagerContext {
  std::function<TQVDatabaseHandler *()> handler;
  TEntityBeanList *templates = nullptr;  // the program's list, changed in place
  const ReportBackend *backend = nullptr;
  CalculatorServices calculator;
  const TFastReportCalculator *global = nullptr;  // the program-wide calculator copied from
  ProducerContext producer;                        // backend and templates are set from above
  std::function<bool(int right)> hasRight;
  std::function<int(int setting)> readSetting;
  std::function<void(int setting, int value)> writeSetting;
  // The name dialog: false on cancel; it is shown again after a refused input.
  std::function<bool(NameRequest &request)> askName;
  std::function<QString(const QString &proposedName)> askSaveFile;  // empty: cancelled
  std::function<QString()> askOpenFile;                             // empty: cancelled
  // The designer over the bytes; unset: design is not offered.
  std::function<bool(QByteArray &bytes, ReportDataProvider &data)> design;
  // The preview window over a prepared report.
  std::function<void(const PreparedReport &report)> showPreviewWindow;
  // The memo beside the list: created/modified information.
  std::function<QString(TEBFastReportVorlage *t)> infoText;
};

class TemplateManager {
public:
  static const char *const kNoValidId;
  static const char *const kNoRights;
  static const char *const kOnlyShow;
  static const char *const kKeineAuswahl;

  explicit TemplateManager(ManagerContext context);
  ~TemplateManager();

  bool InitializeBericht(int PreSelectID, bool OnlyShowBericht);
  bool InitializeAngebotRechnung(TEBAngebotRechnung *AngebotRechnung, int PreSelectID, bool OnlyShowBericht);
  int GetSelectedID() const { return m_focused; }
  void setFocused(int id);

  int art() const { return m_art; }
  bool readOnly() const { return m_readOnly; }
  QString caption() const;
  QString detailText() const;
  bool targetButtonVisible() const { return m_art != kArtRechnungConst; }
  QString targetButtonText() const;
  int target() const;
  void setTarget(int value);

  struct Row {
    int id = 0;
    QString guid, kategorie1, kategorie2, name;
    bool standard = false;
    bool usable = true;  // the engine reads its bytes
  };
  QList<Row> rows() const;
  bool groupByKategorie1() const;
  bool groupByKategorie2() const;
  QString infoText() const;

  struct Buttons {
    bool vorschau = false, exportieren = false, erstellen = false, bearbeiten = false, duplizieren = false,
         umbenennen = false, loeschen = false, neu = false, importieren = false;
  };
  Buttons buttons() const;

  // The name dialog's checks: empty when the name may be used.
  QString nameError(const QString &name, int ownId) const;

  bool neu();
  bool bearbeiten();
  bool umbenennen();
  bool duplizieren();
  bool loeschen();
  bool importieren();
  bool exportieren();
  QString exportFileName(TEBFastReportVorlage *t) const;
  // "Bericht erstellen (...)" clicked: true when the dialog may close with OK.
  bool acceptTarget() const;

  // Production with the design calculator; ShowVorlagenPreview for "Vorschau".
  bool CreateReport(int VorlageID, ExportTarget Ziel, QString &result, const QString &ForceFilename = {},
                    bool DeleteFileAfterShow = false, bool ShowAfterExport = true);
  void ShowVorlagenPreview();

  // The preview pane: while ticked, every focus change prepares the template,
  // or, while a preparation runs, makes it the one prepared next.
  bool previewTicked() const { return m_previewTicked; }
  void setPreviewTicked(bool ticked);
  bool previewRunning() const { return m_previewRunning; }
  // The pane's view: prepared pages or an error text; called after each preparation.
  std::function<void(int id, const PrepareResult &result)> onPreviewPrepared;
  std::function<void()> onPreviewCleared;
  // Progress during a preparation (0..100); the dialog processes events there,
  // so focus changes arrive meanwhile. False stops the preparation.
  std::function<bool(int percent)> onPreviewProgress;

  TEBFastReportVorlage *focusedTemplate() const;
  // The user-defined data sets: only with right 10009, only for reports.
  bool mayEditDataSets() const { return !m_readOnly && m_art != kArtRechnungConst && bool(m_ctx.handler); }
  TQVDatabaseHandler *handler() const { return m_ctx.handler ? m_ctx.handler() : nullptr; }
  // After the data sets changed: the calculators see them anew.
  void refreshCalculators();
  TFastReportCalculator *calculator1() const { return m_calc1.get(); }
  TFastReportCalculator *calculator2() const { return m_calc2.get(); }
  // Refreshes the list owner after a change (the dialog redraws).
  std::function<void()> onListChanged;

private:
  static constexpr int kArtRechnungConst = 4;
  bool init(int art, TEBAngebotRechnung *doc, int preSelectID, bool onlyShow);
  bool askValidName(NameRequest &request, int ownId);
  TEBFastReportVorlage *byId(int id) const;
  TEBFastReportVorlage *addTemplate(const QString &name, const QString &k1, const QString &k2, const QByteArray &bytes);
  void preparePreview(int id);
  bool store(TEBFastReportVorlage *t);

  ManagerContext m_ctx;
  int m_art = 3;
  TEBAngebotRechnung *m_doc = nullptr;
  bool m_readOnly = true;
  int m_focused = -1;
  std::unique_ptr<TFastReportCalculator> m_calc1, m_calc2;
  bool m_previewTicked = true;
  bool m_previewRunning = false;
  int m_previewWaiting = -1;
};

} // namespace fv::reports
