#pragma once
// TFZeiterfassung: the working-time window. Date and employee on top, the
// optional task, project and object rows, type and activity, times or a
// duration, remarks, and the employee's entries of the day below. The rules
// live in TZeiterfassung; this window only wires its widgets to them.
#include "timerec/Zeiterfassung.h"
#include <QDialog>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class TPresentation;
class TEntityBeanList;
namespace fv {
class OptionalDateEdit;
class OptionalTimeEdit;
}

class TFZeiterfassung : public QDialog {
  Q_OBJECT
public:
  TFZeiterfassung(TQVDatabaseHandler *handler, TConfig &config, const TUserRights &rights, int currentUserId,
                  TPresentation &presentation, QWidget *parent = nullptr);
  ~TFZeiterfassung() override;

  // Prepares the window for a new entry (0) or the given one. False, with the
  // message, when the user may not record time or not see that entry; the
  // window is then not to be shown.
  bool Initialize(int entryId = 0);

  fv::timerec::TZeiterfassung &Logic() { return FLogic; }
  int SelectedEntryId() const { return FEntryId; }

private:
  void buildUi();
  fv::timerec::Toggles toggles() const;
  void setToggles(const fv::timerec::Toggles &t);
  void applyLayout();
  void loadEmployees(int mustHaveId);
  void loadAssignments(const fv::timerec::Entry *entry);
  void reloadDayList();
  void typeChanged();
  void recalcDauer();
  void ganztaegigChanged();
  void fillForm(const fv::timerec::Entry &e);
  fv::timerec::Entry formEntry() const;
  void showEntry(int entryId);
  void resetForm();
  void save();
  void remove();
  int currentId(QComboBox *combo) const;
  void selectId(QComboBox *combo, int id);

  fv::timerec::TZeiterfassung FLogic;
  TPresentation &FPresentation;
  int FEntryId = 0;
  bool FFilling = false;

  QFormLayout *FForm = nullptr;
  QAction *aAufgabe = nullptr, *aProjekt = nullptr, *aObjekt = nullptr, *aBeginnEnde = nullptr,
          *aBemerkungen = nullptr;
  fv::OptionalDateEdit *eDatum = nullptr;
  QComboBox *cbMitarbeiter = nullptr, *cbAufgabe = nullptr, *cbProjekt = nullptr, *cbObjekt = nullptr,
            *cbTyp = nullptr;
  QCheckBox *cbEhemalige = nullptr, *cbAufgabenAlle = nullptr, *cbProjekteAlle = nullptr,
            *cbObjekteAlle = nullptr, *cbGanztaegigBE = nullptr, *cbGanztaegig = nullptr;
  QLineEdit *eTaetigkeit = nullptr;
  fv::OptionalTimeEdit *eBeginn = nullptr, *eEnde = nullptr, *ePause = nullptr, *eDauerBE = nullptr,
                       *eDauer = nullptr;
  QPlainTextEdit *eBemerkungen = nullptr;
  QTableWidget *gTage = nullptr;
  QPushButton *bEintragen = nullptr, *bNeu = nullptr, *bLoeschen = nullptr;
  QList<QWidget *> FRowFields;  // the field widget of each row (index of fv::timerec::Row)
  QWidget *FDauerBERow = nullptr;
  std::unique_ptr<TEntityBeanList> FAufgaben, FProjekte, FObjekte;
  quint8 FAufgabenLoaded = 0, FProjekteLoaded = 0, FObjekteLoaded = 0;
};
