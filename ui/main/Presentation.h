#pragma once
// TPresentation: the program-wide presentation services the main window
// creates once: master numbers from the automatic number ranges, the name of
// address and employee elements, choice lists under a lock, the initial
// element data of a new database, and the form binding wizard.
#include "ui/main/PresentationValues.h"
#include <QStringList>
#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class TConfig;
class TEntityBean;
class TEntityBeanList;
class TElementTypInfos;
class TEntityBeanPresentationWizard;
namespace fv {
class DbSession;
}

class TPresentation {
public:
  // Index of the shared range of customers, clients, suppliers and contacts.
  static constexpr int kSharedRange = 29;

  TPresentation(TConfig &config, fv::DbSession &session);
  ~TPresentation();
  TPresentation(const TPresentation &) = delete;
  TPresentation &operator=(const TPresentation &) = delete;

  TEntityBeanPresentationWizard *EntityBeanPresentationWizard();

  // The next free master number of a type (element type ID or 29), or 0 when
  // numbering is off or the range is used up. Drawing is atomic across
  // workstations: under the named lock "Stammnummer_<range>" the number is
  // recorded as handed out, so two sessions never get the same number even
  // before either element is stored.
  int GetNewStammnummer(int stammnummernIndex, bool ignoreActivated);

  // Recomputes `Name` of address elements ("Firma, Nachname, Vorname") and
  // employees ("Nachname, Vorname"), and gives an address without a master
  // number one when automatic numbering is on for its type or the shared range.
  void RecalcEBCaption(fv::PresentationValues &eb);

  // Edits configuration list `listId` under the named lock "List_<listId>";
  // `editor` shows the choice list editor and returns true on OK, after which
  // `items` is reloaded. Returns whether the editor ran.
  using ListEditor = std::function<bool(int listId, bool canSetDefaultValue)>;
  bool EditVorgabenListe(int listId, QStringList &items, bool canSetDefaultValue, const ListEditor &editor);

  // Seeds the categories and extra-data definitions of a new database from
  // "ElementData_" + module ID + version + ".ini" in `initDataFolder` while
  // setting 10004 is below 1. Under the named lock "InitElementData" the
  // setting is read again, so two workstations starting on a new database
  // together seed it once. A missing file is logged and tried again at the
  // next start.
  void InitDefaultMerkmaleAndDetails(TElementTypInfos &types, const QString &initDataFolder,
                                     const QString &moduleId);
  // The version of the initial element data this program brings.
  static constexpr int kInitialDataVersion = 1;

  // Assignment combo boxes: fill `comboBox` with the root tasks, projects or
  // objects (sub-elements indented below them). Unticked `checkBoxAll` loads
  // only open ones, ticked or none all of them; the list is loaded again only
  // when that mode differs from `loadedType` (0 at first). `checkMustHave`
  // (the assigned element, say) is always offered; the selection survives.
  void LoadAufgaben(QComboBox *comboBox, QCheckBox *checkBoxAll, TEntityBeanList &list, bool insertEmptyRow,
                    quint8 &loadedType, TEntityBean *checkMustHave);
  void LoadProjekte(QComboBox *comboBox, QCheckBox *checkBoxAll, TEntityBeanList &list, bool insertEmptyRow,
                    quint8 &loadedType, TEntityBean *checkMustHave);
  void LoadObjekte(QComboBox *comboBox, QCheckBox *checkBoxAll, TEntityBeanList &list, bool insertEmptyRow,
                   quint8 &loadedType, TEntityBean *checkMustHave);

  static QString getImportExportAutomatisch(int automatischAsInt);
  static QString getVisibleAttributName(const QString &realAttributName, const QString &elementClass = {});
  // Element type ID of an element class name for the address and employee
  // classes (0 customer, 1 client, 2 supplier, 3 contact, 4 employee), else -1.
  static int addressTypeId(const QString &ebClassName);

private:
  void loadAssignment(QComboBox *comboBox, QCheckBox *checkBoxAll, TEntityBeanList &list, bool insertEmptyRow,
                      quint8 &loadedType, TEntityBean *checkMustHave, const QString &openCondition);
  int drawLocked(int index, int start, int end);

  TConfig &FConfig;
  fv::DbSession &FSession;
  std::unique_ptr<TEntityBeanPresentationWizard> FEntityBeanPresentationWizard;
};
