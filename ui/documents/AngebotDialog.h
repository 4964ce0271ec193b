#pragma once
// TFAngebot ("Angebot erstellen"/"Rechnung erstellen"): the offer/invoice
// editor. It wires DocumentEditorController; positions open
// TFAngebotsPosition, the texts TFAngebotRTFTexte. The document's edit lock
// is held while the dialog is open.
#include "ui/documents/DocumentEditor.h"
#include <QDialog>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class TConfig;
class TEntityBeanList;
class TPresentation;
class TUserRights;

namespace fv {

class AssignmentChoice;
class DocumentEditLock;
class OptionalDateEdit;
class PositionSettings;

struct DocumentEditorContext {
  TQVDatabaseHandler *handler = nullptr;
  TConfig *config = nullptr;  // number ranges, header and footer
  TUserRights *rights = nullptr;  // none: no check
  PositionSettings *positionSettings = nullptr;
  TPresentation *presentation = nullptr;  // the project and object lists; none: disabled
  TEntityBeanList *templates = nullptr;
  // The element picker for the addressee; true when the user chose (adressat
  // set, none to remove it).
  std::function<bool(TEntityBean *&adressat)> pickAdressat;
  // The report engine: "Dokument erstellen" writes the document into the
  // folder with the extension through render; "Vorlagen bearbeiten" opens
  // the template manager and gives the template to choose afterwards (-1:
  // keep). Unset: both buttons are disabled and say why.
  QString documentsFolder;
  std::function<QString()> documentExtension;  // with its dot; the target is read anew per document
  DocumentEditorController::Renderer render;
  std::function<int(TEBAngebotRechnung *doc, int preSelectID, QWidget *parent)> editTemplates;
  // The system's opener for what the document viewer hands on (RTF); none: not opened.
  std::function<bool(const QString &path)> openFile;
};

class TFAngebot : public QDialog {
  Q_OBJECT
public:
  explicit TFAngebot(DocumentEditorContext context, QWidget *parent = nullptr);
  ~TFAngebot() override;

  bool InitializeAngebotNew(TEntityBean *preSelectAdressat);
  bool InitializeRechnungNew(TEBAngebotRechnung *preSelectAngebot, TEntityBean *preSelectAdressat);
  bool InitializeEdit(TEBAngebotRechnung *angebotRechnung);
  // An invoice only: edits a new copy of it.
  bool InitializeDuplicate(TEBAngebotRechnung *angebotRechnung);

  DocumentEditorController &controller() { return m_c; }
  TEBAngebotRechnung *document() const { return m_c.document(); }

private:
  bool mayOpen(TEBAngebotRechnung *doc);
  void prepare();
  void showNumber();
  void takeHeading();
  void saveAndLock();
  void drawTree();
  TEBAngebotRechnungPosition *focusedPosition() const;
  void editPosition(TEBAngebotRechnungPosition *parent, TEBAngebotRechnungPosition *position);
  void neuePosition();
  void untergliedern();
  void bearbeiten();
  void loeschen();
  void chooseAdressat();
  void numberRange();
  void texte();
  void dokumentErstellen();
  void vorlagenBearbeiten();
  void loadAssignments();
  void dokumentAnzeigen();
  void accept() override;

  DocumentEditorContext m_ctx;
  DocumentEditorController m_c;
  std::unique_ptr<DocumentEditLock> m_lock;
  QGroupBox *m_daten, *m_positionen;
  QLineEdit *m_ueberschrift, *m_nummer, *m_leistungszeitraum, *m_adressat;
  OptionalDateEdit *m_datum, *m_bindefrist, *m_faelligkeit;
  QLabel *m_nummerLabel, *m_datumLabel, *m_bindefristLabel, *m_faelligkeitLabel, *m_leistungLabel,
      *m_angebotStatusLabel, *m_rechnungStatusLabel;
  QComboBox *m_angebotStatus, *m_rechnungStatus, *m_vorlage;
  AssignmentChoice *m_projekt, *m_objekt;
  QPlainTextEdit *m_bemerkungen;
  QTreeWidget *m_tree;
  QLabel *m_netto, *m_mwst, *m_brutto;
  QPushButton *m_anzeigen;
};

} // namespace fv
