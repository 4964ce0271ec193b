/*
 * Edits one element type's detail definitions, in either reference mode or extra-data mode, as
 * rows of FList loaded by Reload. Load turns a definition into a DetailDefinitionForm. CheckSave
 * returns the first refusal, and Save writes the form and its categories. For a reference, Save
 * also writes a counterpart definition on the target type, and the two point at each other through
 * ReferenzDetailID. Remove and a change of target delete value rows by SQL before the definitions
 * themselves go. After a change that is committed, Save, CreateFromWizard and Remove bring FList
 * up to date.
 */
#include "model/ElementDetailGruppenDefinition.h"

#include "core/Exception.h"
#include "db/DatabaseHandler.h"
#include "entity/ClassRegistry.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBeanAssociation.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySql.h"
#include "model/ElementDetailGruppen.h"
#include "model/EntityPartners.h"

namespace fv {

namespace {

// Field names used in several places below, built once.
const QString kDatentyp = QStringLiteral("Datentyp");
const QString kName = QStringLiteral("Name");
const QString kReferenzTyp = QStringLiteral("Referenztyp");
const QString kReferenzDetailID = QStringLiteral("ReferenzDetailID");

// The group a list definition gets in place of user groups, e.g. "Verknüpfungen: Projekte" for a
// reference list named "Projekte". The colon would fail GroupsValid, which is why CheckSave skips
// that check for lists.
QString listGroup(bool references, const QString &name)
{
  return (references ? QStringLiteral("Verknüpfungen: ") : QStringLiteral("Liste: ")) + name;
}

// Gives nullptr for a null bean; otherwise whatever FindAssociation returns, which callers test
// before use.
TEntityBeanAssociation *association(TEntityBean *bean, const QString &name)
{
  return bean ? bean->Associations()->FindAssociation(name) : nullptr;
}

} // namespace

// Throws for a type without a detail list or detail class. FList is created here, and Reload is
// what clears and fills it.
ElementDetailDefinitions::ElementDetailDefinitions(TQVDatabaseHandler *handler, const TElementTypInfos &types,
                                                   const TElementTypInfo &type, bool references)
    : FHandler(handler), FTypes(types), FType(type), FReferences(references)
{
  if (!FType.DetailListClass() || !FType.DetailClass())
    throw Exception(FType.FCaptionPlural + QStringLiteral(" besitzen keine Zusatzdaten."));
  FList = FType.DetailListClass()->Create(FHandler);
}

ElementDetailDefinitions::~ElementDetailDefinitions() = default;

void ElementDetailDefinitions::Reload()
{
  // Cleared first so the list holds only this load's rows. The filter, equal to ddReference in
  // reference mode and unequal otherwise, splits a type's definitions between the two modes.
  FList->Clear();
  FList->Load(FReferences ? QStringLiteral("Datentyp=:p1") : QStringLiteral("Datentyp<>:p1"),
              QStringLiteral("SortIndex,Name"), TVariantArray{int(ddReference)}, true);
}

int ElementDetailDefinitions::Count() const { return FList->Count(); }
TEntityBean *ElementDetailDefinitions::Item(int index) const { return FList->getItem(index); }

// Linear search of the loaded rows; -1 when no row has this ID.
int ElementDetailDefinitions::IndexOf(int id) const
{
  for (int i = 0; i < FList->Count(); ++i)
    if (FList->getItem(i)->GetID() == id)
      return i;
  return -1;
}

QList<int> ElementDetailDefinitions::DatentypChoices(bool references)
{
  if (references)
    return {ddReference};
  // Codes 14 to 20 are never offered for extra data; CheckSave still lets a stored definition keep
  // one of them.
  return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, ddBildBlob, ddBildFileName};
}

// Keeps only types that have extra data and a detail class, in the order of FTypes.
QList<const TElementTypInfo *> ElementDetailDefinitions::TargetTypes() const
{
  QList<const TElementTypInfo *> out;
  for (int i = 0; i < FTypes.Count(); ++i)
    if (FTypes.getItem(i)->FHasDetail && FTypes.getItem(i)->DetailClass())
      out << FTypes.getItem(i);
  return out;
}

// The class name is compared case-insensitively, so "tebaktion" also gets the action fields.
QString ElementDetailDefinitions::DefaultShowValues(const QString &targetClass)
{
  if (targetClass.compare(QLatin1String("TEBAktion"), Qt::CaseInsensitive) == 0)
    return QStringLiteral("Datum,Art,Caption");
  return QStringLiteral("Caption");
}

// Gives nullptr for an empty name, an unknown class, or a type without extra data. Reference
// targets are thereby limited to what TargetTypes offers.
const TElementTypInfo *ElementDetailDefinitions::targetType(const QString &className) const
{
  if (className.isEmpty())
    return nullptr;
  const TElementTypInfo *t = FTypes.FindItemForEBClassName(className);
  return t && t->FHasDetail && t->DetailClass() ? t : nullptr;
}

// Only a reference with a known target and a positive ReferenzDetailID has a counterpart. It is
// fetched through the global bean list, loaded on demand, and dropped (nullptr) when it is still
// not loaded afterwards.
TEntityBean *ElementDetailDefinitions::Counterpart(TEntityBean *definition) const
{
  if (!definition || definition->GetValue(kDatentyp).toInt() != ddReference)
    return nullptr;
  const TElementTypInfo *target = targetType(definition->GetValue(kReferenzTyp).toString());
  const int id = definition->GetValue(kReferenzDetailID).toInt();
  if (!target || id <= 0)
    return nullptr;
  TEntityBean *other = TEntityBeanGlobalList::Instance().FindOrCreate(id, *target->DetailClass(), FHandler);
  if (!other->IsLoaded())
    other->Load();
  return other->IsLoaded() ? other : nullptr;
}

DetailDefinitionForm ElementDetailDefinitions::Load(TEntityBean *d)
{
  DetailDefinitionForm f;
  // A null definition yields the form for a new one. Reference mode presets type 15 as a list;
  // extra-data mode uses -1, so CheckSave asks for a type.
  if (!d) {
    f.datentyp = FReferences ? int(ddReference) : -1;
    f.listTyp = FReferences;
    return f;
  }
  f.name = d->GetValue(kName).toString();
  f.datentyp = d->GetValue(kDatentyp).toInt();
  f.gruppen = d->GetValue(QStringLiteral("Gruppen")).toString();
  f.sortIndex = d->GetValue(QStringLiteral("SortIndex")).toString();
  f.listTyp = d->GetValue(QStringLiteral("ListTyp")).toBool();
  f.dateitypen = d->GetValue(QStringLiteral("Dateitypen")).toString();
  f.auswahlWerte = d->GetValue(QStringLiteral("AuswahlWerte")).toString();
  f.format = d->GetValue(QStringLiteral("Format")).toString();
  f.alignment = d->GetValue(QStringLiteral("Alignment")).toInt();
  f.standardfeld = d->GetValue(QStringLiteral("Standardfeld")).toBool();
  f.pflichtfeld = d->GetValue(QStringLiteral("Pflichtfeld")).toBool();
  f.showInTree = d->GetValue(QStringLiteral("ShowInTree")).toBool();
  f.bemerkungen = d->GetValue(QStringLiteral("Bemerkungen")).toString();
  f.referenzTyp = d->GetValue(kReferenzTyp).toString();
  f.referenzShowValues = d->GetValue(QStringLiteral("ReferenzShowValues")).toString();
  // Without a counterpart, counterpartName stays empty and counterpartListTyp keeps its default
  // true.
  if (TEntityBean *other = Counterpart(d)) {
    f.counterpartName = other->GetValue(kName).toString();
    f.counterpartListTyp = other->GetValue(QStringLiteral("ListTyp")).toBool();
  }
  if (TEntityBeanAssociation *m = association(d, QStringLiteral("Merkmal")))
    for (int i = 0; i < m->Count(); ++i)
      f.categories << m->getItem(i)->GetID();
  return f;
}

// False for null, unsaved (ID <= 0), or a type without a value class. Otherwise one count(*) over
// the value rows whose Detail_ID is this definition.
bool ElementDetailDefinitions::HasValues(TEntityBean *d) const
{
  if (!d || d->GetID() <= 0 || !FType.DetailWertListClass())
    return false;
  auto values = FType.DetailWertListClass()->Create(FHandler);
  return values->LoadCalculateExpressionInt(QStringLiteral("count(*)"), QStringLiteral("Detail_ID=:p1"),
                                            TVariantArray{d->GetID()}, 0)
      > 0;
}

// Reads ID and Name of the type's definitions and compares trimmed names case-insensitively.
// exceptID skips the definition being edited, and -1 skips none. The closer releases the dataset
// on both returns.
bool ElementDetailDefinitions::NameUsed(const TElementTypInfo &type, const QString &name, int exceptID) const
{
  auto list = type.DetailListClass()->Create(FHandler);
  TQVDataSet *ds = list->LoadDataSet(QStringLiteral("ID,Name"), QString(), QString(), {}, false);
  DataSetCloser closer(ds);
  for (; !ds->Eof(); ds->Next())
    if (ds->Fields(0).AsInteger() != exceptID
        && ds->Fields(1).AsString().trimmed().compare(name.trimmed(), Qt::CaseInsensitive) == 0)
      return true;
  return false;
}

QString ElementDetailDefinitions::UniqueCounterpartName(const TElementTypInfo &target, const QString &proposed,
                                                        const QString &name) const
{
  // A reference to its own type needs a counterpart distinct from itself too.
  auto taken = [&](const QString &candidate) {
    return NameUsed(target, candidate, -1) || (&target == &FType && candidate.compare(name, Qt::CaseInsensitive) == 0);
  };
  // Example: proposed "Kontakte" with name "Projekt" tries "Kontakte", then "Kontakte (Projekt)",
  // then "Kontakte (Projekt) 2", "3", and so on until one is free.
  if (!taken(proposed))
    return proposed;
  const QString withName = proposed + QStringLiteral(" (") + name + QLatin1Char(')');
  QString candidate = withName;
  for (int n = 2; taken(candidate); ++n)
    candidate = withName + QLatin1Char(' ') + QString::number(n);
  return candidate;
}

QString ElementDetailDefinitions::SingularWithArticle() const
{
  return FReferences ? QStringLiteral("die Verknüpfung") : QStringLiteral("das Zusatzdatenfeld");
}

QString ElementDetailDefinitions::InvalidGroupsText()
{
  return QStringLiteral("Ihre selbstgewählten Zusatzdatengruppen enthalten unerlaubte Zeichen.\r\n"
                        "Folgende Zeichen sind zulässig:\r\n - Buchstaben und Umlaute\r\n - Zahlen\r\n - Leerzeichen\r\n"
                        "Sie können mehrere Gruppen durch Komma getrennt angeben.\r\n"
                        "Der Doppelpunkt ist nur in Listen erlaubt und wird automatisch vergeben.");
}

// Accepts only ASCII letters and digits, the umlauts, ß, blank, comma, CR and LF; any other
// character, ":" and "(" included, fails. An empty string passes.
bool ElementDetailDefinitions::GroupsValid(const QString &gruppen)
{
  static const QString extra = QStringLiteral("ÄÖÜäöüß ,\r\n");
  for (QChar c : gruppen) {
    const bool ascii = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
    if (!ascii && !extra.contains(c))
      return false;
  }
  return true;
}

// Checks run in this order: name present, name free on the own type, data type, reference target,
// counterpart name, counterpart name free, groups. Only the first failure is returned.
QString ElementDetailDefinitions::CheckSave(const DetailDefinitionForm &form, TEntityBean *current) const
{
  const QString name = form.name.trimmed();
  if (name.isEmpty())
    return QStringLiteral("Bitte tragen Sie einen Namen für ") + SingularWithArticle() + QStringLiteral(" ein.");
  if (NameUsed(FType, name, current ? current->GetID() : -1))
    return QStringLiteral("Es existiert bereits eine Verknüpfung oder ein Zusatzdatenfeld mit dem Namen \"") + name
        + QStringLiteral("\".");
  // Example: a stored definition of type 14 passes with 14 even though 14 is not offered; a new
  // definition with 14 is refused.
  if (form.datentyp < 0 || !DatentypChoices(FReferences).contains(form.datentyp)) {
    // A stored definition keeps a type the dialog no longer offers.
    if (!(current && current->GetValue(kDatentyp).toInt() == form.datentyp))
      return QStringLiteral("Bitte wählen Sie den Datentyp aus.");
  }
  if (form.datentyp == ddReference) {
    const TElementTypInfo *target = targetType(form.referenzTyp);
    if (!target)
      return QStringLiteral("Bitte wählen Sie aus, zu welchem Elementtyp die Verknüpfungen erfolgen sollen.");
    const QString other = form.counterpartName.trimmed();
    if (other.isEmpty())
      return QStringLiteral("Bitte tragen Sie einen Namen für die umgekehrte Verknüpfung ein.");
    // With an unchanged target, the existing counterpart's own name does not count against the
    // form. On a new target, every name there counts. For a self-reference (target is FType), the
    // counterpart may not share the definition's name.
    TEntityBean *counterpart = current ? Counterpart(current) : nullptr;
    const bool sameTarget = current && current->GetValue(kReferenzTyp).toString() == form.referenzTyp;
    const int exceptID = counterpart && sameTarget ? counterpart->GetID() : -1;
    if (NameUsed(*target, other, exceptID) || (target == &FType && other.compare(name, Qt::CaseInsensitive) == 0))
      return QStringLiteral("Es existiert bereits eine Verknüpfung oder ein Zusatzdatenfeld mit dem Namen \"") + other
          + QStringLiteral("\" für ") + target->FCaptionPlural + QStringLiteral(".");
  }
  // Lists are exempt because Save replaces their groups with listGroup.
  if (!form.listTyp && !GroupsValid(form.gruppen))
    return InvalidGroupsText();
  return {};
}

TEntityBean *ElementDetailDefinitions::createDefinition(const TElementTypInfo &type) const
{
  return type.DetailClass()->Create(-1, FHandler, true);
}

void ElementDetailDefinitions::writeCategories(TEntityBean *definition, const QList<int> &categories)
{
  TEntityBeanAssociation *m = association(definition, QStringLiteral("Merkmal"));
  if (!m)
    return;
  QList<int> present;
  for (int i = 0; i < m->Count(); ++i)
    present << m->getItem(i)->GetID();
  for (int id : present)
    if (!categories.contains(id))
      m->Delete(id);
  for (int id : categories)
    if (!present.contains(id))
      m->Add(id);
}

TEntityBean *ElementDetailDefinitions::Save(const DetailDefinitionForm &form, TEntityBean *current)
{
  const QString check = CheckSave(form, current);
  if (!check.isEmpty())
    throw Exception(check);
  const QString name = form.name.trimmed();
  // Once values are stored, the form's data type and target are ignored and the stored ones kept.
  // Values stay in the column their type selects.
  const bool keepKind = HasValues(current);
  const int datentyp = keepKind ? current->GetValue(kDatentyp).toInt() : form.datentyp;
  const QString referenzTyp = keepKind ? current->GetValue(kReferenzTyp).toString() : form.referenzTyp;
  const bool reference = datentyp == ddReference;

  // Every write below belongs to tx until commit; an exception in between leaves it uncommitted.
  entity::Transaction tx(FHandler);
  TEntityBean *d = current ? current : createDefinition(FType);
  TEntityBean *counterpart = current ? Counterpart(current) : nullptr;
  // A new target leaves the old counterpart behind with nothing to pair.
  if (counterpart && current->GetValue(kReferenzTyp).toString() != referenzTyp) {
    deleteValuesOf(*FTypes.FindItemForEBClassName(current->GetValue(kReferenzTyp).toString()), counterpart->GetID());
    counterpart->Remove();
    counterpart = nullptr;
  }
  d->SetValue(kName, name);
  // A list's group follows its name, so a rename keeps it in step.
  d->SetValue(QStringLiteral("Gruppen"), form.listTyp ? listGroup(FReferences || reference, name) : form.gruppen);
  d->SetValue(QStringLiteral("SortIndex"), form.sortIndex);
  d->SetValue(QStringLiteral("ListTyp"), form.listTyp);
  d->SetValue(QStringLiteral("Dateitypen"), form.dateitypen);
  d->SetValue(QStringLiteral("AuswahlWerte"), form.auswahlWerte);
  d->SetValue(QStringLiteral("Format"), form.format);
  d->SetValue(QStringLiteral("Alignment"), form.alignment);
  d->SetValue(QStringLiteral("Standardfeld"), form.standardfeld);
  d->SetValue(QStringLiteral("Pflichtfeld"), form.pflichtfeld);
  d->SetValue(QStringLiteral("ShowInTree"), form.showInTree);
  d->SetValue(QStringLiteral("Bemerkungen"), form.bemerkungen);
  d->SetValue(kDatentyp, datentyp);
  // A non-reference has its target, show values and back link cleared, so no stale pairing is left
  // behind.
  d->SetValue(kReferenzTyp, reference ? referenzTyp : QString());
  d->SetValue(QStringLiteral("ReferenzShowValues"), reference ? form.referenzShowValues : QString());
  if (!reference)
    d->SetValue(kReferenzDetailID, 0);
  writeCategories(d, form.categories);
  // Stored before the counterpart is made, so a new definition has the ID that the counterpart's
  // ReferenzDetailID takes.
  d->Store(true);

  // Name, group and list flag of the counterpart are rewritten on every save. Kind, back link,
  // Standardfeld and show values are set only on creation, with show values taken from this type's
  // class.
  if (reference) {
    const TElementTypInfo *target = targetType(referenzTyp);
    const QString otherName = form.counterpartName.trimmed();
    const bool created = !counterpart;
    if (created)
      counterpart = createDefinition(*target);
    counterpart->SetValue(kName, otherName);
    counterpart->SetValue(QStringLiteral("Gruppen"), listGroup(true, otherName));
    counterpart->SetValue(QStringLiteral("ListTyp"), form.counterpartListTyp);
    if (created) {
      counterpart->SetValue(kDatentyp, int(ddReference));
      counterpart->SetValue(kReferenzTyp, FType.FEBClassName);
      counterpart->SetValue(kReferenzDetailID, d->GetID());
      counterpart->SetValue(QStringLiteral("Standardfeld"), true);
      counterpart->SetValue(QStringLiteral("ReferenzShowValues"), DefaultShowValues(FType.FEBClassName));
    }
    counterpart->SetValue(QStringLiteral("ShowInTree"), form.showInTree);
    counterpart->Store(true);
    // Stores again only when the link changed, i.e. for a new or replaced counterpart.
    if (d->GetValue(kReferenzDetailID).toInt() != counterpart->GetID()) {
      d->SetValue(kReferenzDetailID, counterpart->GetID());
      d->Store(true);
    }
  }
  tx.commit();
  // Reloads after commit so the list shows the new or renamed definition in "SortIndex,Name"
  // order.
  Reload();
  return d;
}

// Deletes every value row of one definition by SQL on the value table; a type without a value
// class has none to delete.
void ElementDetailDefinitions::deleteValuesOf(const TElementTypInfo &type, int detailID)
{
  const TEntityBeanClass *values = type.DetailWertClass();
  if (!values)
    return;
  FHandler->ExecSQL(QStringLiteral("DELETE FROM [") + values->Structure().TableName
                        + QStringLiteral("] WHERE [Detail_ID]=:p1"),
                    TVariantArray{detailID});
}

// Order inside the transaction: counterpart values on the target, counterpart, own values,
// definition. After commit the definition is taken out of FList and freed, so callers must not use
// the pointer afterwards.
void ElementDetailDefinitions::Remove(TEntityBean *definition)
{
  if (!definition)
    return;
  entity::Transaction tx(FHandler);
  // The counterpart's values are exactly the reverse values of this definition's.
  if (TEntityBean *other = Counterpart(definition)) {
    if (const TElementTypInfo *target = targetType(definition->GetValue(kReferenzTyp).toString()))
      deleteValuesOf(*target, other->GetID());
    other->Remove();
    TEntityBeanGlobalList::Instance().Free(other);
  }
  deleteValuesOf(FType, definition->GetID());
  definition->Remove();
  tx.commit();
  FList->Delete(definition);
  TEntityBeanGlobalList::Instance().Free(definition);
}

// Only the name is checked here, against every definition of FType, whichever mode this object is
// in.
QString ElementDetailDefinitions::CheckWizardName(const QString &name) const
{
  const QString n = name.trimmed();
  if (n.isEmpty())
    return QStringLiteral("Bitte tragen Sie den Namen für ")
        + (FReferences ? QStringLiteral("die neue Verknüpfung") : QStringLiteral("das neue Zusatzdatenfeld"))
        + QStringLiteral(" ein.");
  if (NameUsed(FType, n, -1))
    return QStringLiteral("Es ist bereits ein Zusatzdatenfeld oder eine Verknüpfung mit dem Namen \"") + n
        + QStringLiteral("\" vorhanden.");
  return {};
}

// A wizard reference becomes a list showing "Caption". Its counterpart is named after this type's
// plural and made unique on the target, e.g. "Projekte" or else "Projekte (Kontakt)". Other types
// check their groups unless they are lists.
TEntityBean *ElementDetailDefinitions::CreateFromWizard(const DetailWizardInput &in)
{
  const QString check = CheckWizardName(in.name);
  if (!check.isEmpty())
    throw Exception(check);
  const QString name = in.name.trimmed();
  DetailDefinitionForm f;
  f.name = name;
  f.datentyp = in.datentyp;
  f.sortIndex = in.sortIndex;
  f.standardfeld = true;
  if (in.datentyp == ddReference) {
    const TElementTypInfo *target = targetType(in.referenzTyp);
    if (!target)
      throw Exception(QStringLiteral("Bitte wählen Sie aus, zu welchem Elementtyp die Verknüpfungen erfolgen sollen."));
    f.listTyp = true;
    f.referenzTyp = in.referenzTyp;
    f.referenzShowValues = QStringLiteral("Caption");
    f.counterpartName = UniqueCounterpartName(*target, FType.FCaptionPlural, name);
    f.counterpartListTyp = true;
  } else {
    f.listTyp = in.listTyp;
    f.gruppen = in.gruppen;
    if (!f.listTyp && !GroupsValid(f.gruppen))
      throw Exception(InvalidGroupsText());
  }
  // The wizard's references land in reference mode whatever dialog started it.
  ElementDetailDefinitions mode(FHandler, FTypes, FType, in.datentyp == ddReference);
  TEntityBean *d = mode.Save(f, nullptr);
  Reload();
  return d;
}

} // namespace fv
