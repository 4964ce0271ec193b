#pragma once
// TFFastReportVorlagenVerwaltung ("Berichte"): the template manager's window.
// It wires TemplateManager; the list, buttons, target menu and preview pane
// show what the manager says.
#include "reports/manager/TemplateManager.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QVBoxLayout;

namespace fv::reports {

// The name dialog of new, rename, copy and import.
class TFVorlageName : public QDialog {
  Q_OBJECT
public:
  TFVorlageName(const NameRequest &request, QWidget *parent = nullptr);
  void take(NameRequest &request) const;
  QLineEdit *eName, *eKategorie1, *eKategorie2;
};

class TFFastReportVorlagenVerwaltung : public QDialog {
  Q_OBJECT
public:
  // The manager is set up (Initialize...) by the caller.
  TFFastReportVorlagenVerwaltung(TemplateManager &manager, const ReportBackend *backend, QWidget *parent = nullptr);
  ~TFFastReportVorlagenVerwaltung() override;

  TemplateManager &manager() { return m_m; }

  QTreeWidget *GridVorlagen = nullptr;
  QPushButton *bNeu = nullptr, *bBearbeiten = nullptr, *bUmbenennen = nullptr, *bDuplizieren = nullptr,
              *bLoeschen = nullptr, *bVorschau = nullptr, *bImport = nullptr, *bExport = nullptr,
              *bBerichtErstellen = nullptr, *bSchliessen = nullptr, *bDatensaetze = nullptr;
  QCheckBox *cbVorschau = nullptr;
  QPlainTextEdit *MemoFehler = nullptr, *MemoInfo = nullptr;
  QProgressBar *ProgressBar = nullptr;

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void showEvent(QShowEvent *event) override;

private:
  void fill();
  void refreshButtons();
  void focusChanged();
  void showPrepared(int id, const PrepareResult &result);
  void clearPane();

  TemplateManager &m_m;
  const ReportBackend *m_backend;
  QWidget *m_paneHost = nullptr;
  QVBoxLayout *m_paneLayout = nullptr;
  QWidget *m_pane = nullptr;
  bool m_filling = false;
};

} // namespace fv::reports
