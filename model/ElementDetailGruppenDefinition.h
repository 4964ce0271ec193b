#pragma once
// The extra-data and reference definitions of one element type as the
// definition dialog and its wizard edit them: the save checks in the order
// the user meets them, the counterpart definition a reference needs on its
// target type, and deletion together with every value (and, for a
// reference, the counterpart with its values). Each write runs in one
// transaction.
#include <QList>
#include <QString>
#include <memory>

class TEntityBean;
class TEntityBeanList;
class TElementTypInfo;
class TElementTypInfos;
class TQVDatabaseHandler;

namespace fv {

// What the dialog's controls hold for one definition.
struct DetailDefinitionForm {
  QString name;
  int datentyp = -1;
  QString gruppen;
  QString sortIndex;
  bool listTyp = false;
  QString dateitypen;
  QString auswahlWerte;
  QString format;
  int alignment = 0;
  bool standardfeld = true;
  bool pflichtfeld = false;
  bool showInTree = false;
  QString bemerkungen;
  // References: the target class ("TEBKontakt"), the shown value names
  // ("Datum,Art,Caption"), the counterpart's name and list flag.
  QString referenzTyp;
  QString referenzShowValues;
  QString counterpartName;
  bool counterpartListTyp = true;
  // Bound categories of the type.
  QList<int> categories;
};

// What the wizard collects.
struct DetailWizardInput {
  QString name;
  int datentyp = -1;
  bool listTyp = false;
  QString gruppen;
  QString sortIndex;
  QString referenzTyp;
};

class ElementDetailDefinitions {
public:
  ElementDetailDefinitions(TQVDatabaseHandler *handler, const TElementTypInfos &types, const TElementTypInfo &type,
                           bool references);
  ~ElementDetailDefinitions();

  bool References() const { return FReferences; }
  const TElementTypInfo &Type() const { return FType; }
  // The definitions of this mode (references or the others), by "SortIndex,Name".
  void Reload();
  int Count() const;
  TEntityBean *Item(int index) const;
  int IndexOf(int id) const;

  // The data types offered: 0-13, 21, 22 for extra data, 15 for references.
  static QList<int> DatentypChoices(bool references);
  // The types a reference may point at (those with extra data).
  QList<const TElementTypInfo *> TargetTypes() const;
  // "Datum,Art,Caption" for actions, "Caption" for anything else.
  static QString DefaultShowValues(const QString &targetClass);

  DetailDefinitionForm Load(TEntityBean *definition);
  // A definition with stored values keeps its data type and target.
  bool HasValues(TEntityBean *definition) const;
  // The counterpart definition of a reference, none without one.
  TEntityBean *Counterpart(TEntityBean *definition) const;

  // The first refusal for saving `form` into `current` (none: a new
  // definition); empty when it may be saved.
  QString CheckSave(const DetailDefinitionForm &form, TEntityBean *current) const;
  // Writes the form (after CheckSave) with its counterpart and categories; returns the definition.
  TEntityBean *Save(const DetailDefinitionForm &form, TEntityBean *current);
  // Deletes the definition with its values and, for a reference, the counterpart with its values.
  void Remove(TEntityBean *definition);

  // The wizard's name page; empty when the name may be used.
  QString CheckWizardName(const QString &name) const;
  TEntityBean *CreateFromWizard(const DetailWizardInput &input);

  // Whether a definition of `type` other than `exceptID` has this name (case-insensitive).
  bool NameUsed(const TElementTypInfo &type, const QString &name, int exceptID) const;
  // A name for a new counterpart on `target`: `proposed`, else `proposed (name)`, then numbered.
  QString UniqueCounterpartName(const TElementTypInfo &target, const QString &proposed, const QString &name) const;

  // Texts of the dialog.
  QString SingularWithArticle() const;  // "das Zusatzdatenfeld" / "die Verknüpfung"
  static QString InvalidGroupsText();
  // Group names users type: letters, umlauts, digits, blanks, commas, line breaks.
  static bool GroupsValid(const QString &gruppen);

private:
  TEntityBean *createDefinition(const TElementTypInfo &type) const;
  void deleteValuesOf(const TElementTypInfo &type, int detailID);
  void writeCategories(TEntityBean *definition, const QList<int> &categories);
  const TElementTypInfo *targetType(const QString &className) const;

  TQVDatabaseHandler *FHandler;
  const TElementTypInfos &FTypes;
  const TElementTypInfo &FType;
  bool FReferences;
  std::unique_ptr<TEntityBeanList> FList;
};

} // namespace fv
