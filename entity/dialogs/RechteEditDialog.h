#pragma once
// "Mitarbeiterrechte bearbeiten": a thin form over fv::RechteEditLogic.
#include "entity/RechteEdit.h"

#include <QDialog>
#include <memory>

class QCheckBox;
class QGroupBox;
class QListWidget;
class QPushButton;
class QTableWidget;

class TFRechte_Edit : public QDialog {
  Q_OBJECT
public:
  explicit TFRechte_Edit(fv::RechteEditLogic::Context context, QWidget *parent = nullptr);
  ~TFRechte_Edit() override;

  // Shows the dialog modally when the user holds "Rechteverwaltung".
  // Opens the dialog when the user may (right 10006), with the employee of
  // `employeeID` chosen when one is given.
  static void Execute(const fv::RechteEditLogic::Context &context, QWidget *parent = nullptr, int employeeID = -1);

  fv::RechteEditLogic &Logic() { return *m_logic; }
  QTableWidget *Grid() const { return gRechte; }
  QListWidget *SonstigeRechte() const { return lbRechte; }
  QListWidget *Mitarbeiter() const { return lbMitarbeiter; }
  QCheckBox *LoginDialog() const { return cbLoginDialog; }
  QPushButton *Uebernehmen() const { return bUebernehmen; }
  QPushButton *Schliessen() const { return bSchliessen; }
  QGroupBox *RechteGruppe() const { return gbRechte; }

  // "Abbrechen" and the window's close button: asks about pending changes.
  void reject() override;

private:
  void employeeChosen(int row);
  void showChecks();
  void updateState();

  std::unique_ptr<fv::RechteEditLogic> m_logic;
  QGroupBox *gbRechte;
  QTableWidget *gRechte;
  QListWidget *lbRechte;
  QListWidget *lbMitarbeiter;
  QCheckBox *cbLoginDialog;
  QPushButton *bUebernehmen, *bSchliessen, *bAbbrechen, *bHilfe;
  bool m_filling = false;
};
