// Definitions of extra data and references on both engines: the save checks
// in the order the dialog meets them, counterparts on the target type, the
// wizard's unique counterpart names, renames that keep the fixed groups in
// step, and deletion that leaves no definition or value of either side.
#include "db/DatabaseFactory.h"
#include "db/tests/DbTestUtil.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "model/EBKunde.h"
#include "model/EBKontakt.h"
#include "model/ElementDetailGruppen.h"
#include "model/ElementDetailGruppenDefinition.h"
#include "model/ModelClasses.h"

#include <QtTest>

using fv::DetailDefinitionForm;
using fv::ElementDetailDefinitions;

namespace {

// The same clash message is expected for a changed data type and for invalid groups, since the
// name check runs first.
const QString kHobbyTwice = "Es existiert bereits eine Verknüpfung oder ein Zusatzdatenfeld mit dem Namen \"Hobby\".";

// Form for a plain extra-data field; the groups text is empty unless given.
DetailDefinitionForm field(const QString &name, int datentyp, const QString &gruppen = {})
{
  DetailDefinitionForm f;
  f.name = name;
  f.datentyp = datentyp;
  f.gruppen = gruppen;
  return f;
}

// Form for a list reference to a target type, with that type's default shown values and a name for
// the counterpart.
DetailDefinitionForm reference(const QString &name, const QString &target, const QString &counterpart)
{
  DetailDefinitionForm f;
  f.name = name;
  f.datentyp = fv::ddReference;
  f.listTyp = true;
  f.referenzTyp = target;
  f.referenzShowValues = ElementDetailDefinitions::DefaultShowValues(target);
  f.counterpartName = counterpart;
  return f;
}

// "Name|Gruppen|Datentyp|ListTyp|Referenztyp|ReferenzDetailID>0|Standardfeld" of a definition row.
QString row(TQVDatabaseHandler *h, const QString &table, int id)
{
  // Reads only the active version of the row and returns "<keine Zeile>" when there is none.
  TQVDataSet *ds = h->OpenSQL("SELECT Name, Gruppen, Datentyp, ListTyp, Referenztyp, ReferenzDetailID, Standardfeld FROM "
                                  + table + " WHERE ID=:p1 AND VersionHistoryActive=1",
                              TVariantArray{id});
  fv::DataSetCloser closer(ds);
  if (ds->Eof())
    return "<keine Zeile>";
  return QStringList{ds->Fields(0).AsString(), ds->Fields(1).AsString(), ds->Fields(2).AsString(),
                     ds->Fields(3).AsString(), ds->Fields(4).AsString(), ds->Fields(5).AsString(),
                     ds->Fields(6).AsString()}
      .join('|');
}

// Used for any single-integer query, not only counts, as the ReferenzDetailID check further down
// shows.
int count(TQVDatabaseHandler *h, const QString &sql, const TVariantArray &p = {})
{
  return h->CalcSQL_Int(-1, sql, p);
}

} // namespace

class DetailDefinitionsTest : public QObject {
  Q_OBJECT
private slots:
  void initTestCase()
  {
    TQVDatabaseFactory::registerStandardClasses();
    fv::model::RegisterModelClasses();
  }
  void cleanup() { TEntityBeanGlobalList::Instance().Clear(); }
  void typeChoices();
  void groupCharacters_data();
  void groupCharacters();
  void saveChecks_data() { fv::test::addEngines(); }
  void saveChecks();
  void referenceWithCounterpart_data() { fv::test::addEngines(); }
  void referenceWithCounterpart();
};

void DetailDefinitionsTest::typeChoices()
{
  // Field mode offers sixteen data types, reference mode only type 15, which is the type that
  // saved references carry.
  QCOMPARE(ElementDetailDefinitions::DatentypChoices(false), (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 21, 22}));
  QCOMPARE(ElementDetailDefinitions::DatentypChoices(true), QList<int>{15});
  // The default shown values depend on the target type.
  QCOMPARE(ElementDetailDefinitions::DefaultShowValues("TEBAktion"), QString("Datum,Art,Caption"));
  QCOMPARE(ElementDetailDefinitions::DefaultShowValues("TEBKontakt"), QString("Caption"));
}

void DetailDefinitionsTest::groupCharacters_data()
{
  QTest::addColumn<QString>("gruppen");
  QTest::addColumn<bool>("valid");
  // Commas, spaces, line breaks, umlauts, ß and digits are allowed in group names.
  QTest::newRow("comma") << "Adresse, Bank" << true;
  QTest::newRow("umlauts and digits") << "Größe 2\r\nÄußeres" << true;
  QTest::newRow("semicolon") << "Adresse;Bank" << false;
  // A colon is refused when typed, even though the groups that are made for lists contain one.
  QTest::newRow("colon") << "Liste: Hobbys" << false;
  // Accented letters outside the German umlauts are refused.
  QTest::newRow("accent") << "Café" << false;
}

void DetailDefinitionsTest::groupCharacters()
{
  QFETCH(QString, gruppen);
  QFETCH(bool, valid);
  QCOMPARE(ElementDetailDefinitions::GroupsValid(gruppen), valid);
}

void DetailDefinitionsTest::saveChecks()
{
  FV_TEST_DATABASE(db);
  auto hp = db.handler();
  TQVDatabaseHandler *h = hp.get();
  fv::model::ElementSchema().EnsureTables(h);
  TElementTypInfos types;
  // Field-mode definitions for element type 0, whose rows live in KundeDetail; Reload has to run
  // before any check.
  ElementDetailDefinitions defs(h, types, *types.FindItemForID(0), false);
  defs.Reload();

  // The refusals in the order the dialog meets them.
  QCOMPARE(defs.CheckSave(field("  ", 0), nullptr), QString("Bitte tragen Sie einen Namen für das Zusatzdatenfeld ein."));
  // Saving trims the name before storing it.
  TEntityBean *hobby = defs.Save(field(" Hobby ", 0), nullptr);
  QCOMPARE(hobby->GetValue("Name").toString(), QString("Hobby"));
  QCOMPARE(defs.CheckSave(field("Hobby", 1), nullptr), kHobbyTwice);
  QCOMPARE(defs.CheckSave(field("Hobby", -1, "Adresse;Bank"), nullptr), kHobbyTwice);
  // Type -1 is refused before the groups are looked at.
  QCOMPARE(defs.CheckSave(field("Sport", -1, "Adresse;Bank"), nullptr), QString("Bitte wählen Sie den Datentyp aus."));
  // Type 15 is not a field choice, so it counts as no type being chosen.
  QCOMPARE(defs.CheckSave(field("Sport", 15), nullptr), QString("Bitte wählen Sie den Datentyp aus."));
  // Groups are checked last, once name and type pass.
  QCOMPARE(defs.CheckSave(field("Sport", 0, "Adresse;Bank"), nullptr), ElementDetailDefinitions::InvalidGroupsText());
  QVERIFY(ElementDetailDefinitions::InvalidGroupsText().startsWith(
      "Ihre selbstgewählten Zusatzdatengruppen enthalten unerlaubte Zeichen.\r\n"));
  // Its own name passes; a list's group is made from the name, whatever was typed.
  DetailDefinitionForm again = defs.Load(hobby);
  again.listTyp = true;
  again.gruppen = "Adresse;Bank";
  // Passing the definition itself excludes its own name from the clash check.
  QCOMPARE(defs.CheckSave(again, hobby), QString());
  defs.Save(again, hobby);
  // A list's group is always "Liste: " plus the name, whatever groups were typed.
  QCOMPARE(hobby->GetValue("Gruppen").toString(), QString("Liste: Hobby"));
  again.name = "Hobbys";
  defs.Save(again, hobby);
  // Renaming moves the list group with it; ListTyp is 1, there is no reference target and
  // ReferenzDetailID is 0.
  QCOMPARE(row(h, "KundeDetail", hobby->GetID()), QString("Hobbys|Liste: Hobbys|0|1||0|1"));
  // Saving an existing definition updates it rather than adding one.
  QCOMPARE(defs.Count(), 1);

  // A reference mode dialog refuses a missing target and counterpart name.
  ElementDetailDefinitions refs(h, types, *types.FindItemForID(0), true);
  QCOMPARE(refs.CheckSave(reference("Hobbys", "TEBKontakt", "Kunden"), nullptr),
           QString("Es existiert bereits eine Verknüpfung oder ein Zusatzdatenfeld mit dem Namen \"Hobbys\"."));
  QCOMPARE(refs.CheckSave(reference("Partner", "", "Kunden"), nullptr),
           QString("Bitte wählen Sie aus, zu welchem Elementtyp die Verknüpfungen erfolgen sollen."));
  QCOMPARE(refs.CheckSave(reference("Partner", "TEBKontakt", " "), nullptr),
           QString("Bitte tragen Sie einen Namen für die umgekehrte Verknüpfung ein."));
  // A reference from customers to customers puts its counterpart on the same type, so a
  // counterpart named like the reference clashes "für Kunden".
  QCOMPARE(refs.CheckSave(reference("Partner", "TEBKunde", "Partner"), nullptr),
           QString("Es existiert bereits eine Verknüpfung oder ein Zusatzdatenfeld mit dem Namen \"Partner\" für Kunden."));

  // A definition with values keeps its data type.
  TEBKunde *k = TEBKunde::Create(-1, h);
  k->SetName("A");
  k->Store(true);
  TEntityBean *alter = defs.Save(field("Alter", fv::ddInt), nullptr);
  TElementDetailGruppen w(false);
  w.ExtractFromElement(k);
  w.CheckAddNewDetail(alter, false);
  // Group "" holds the new definition at index 0; 42 becomes a stored value once the changes are
  // applied.
  w.FindGruppe("", false)->setDetailWert(0, 42);
  w.ApplyChanges(k);
  QVERIFY(defs.HasValues(alter));
  DetailDefinitionForm changed = defs.Load(alter);
  changed.datentyp = fv::ddString;
  defs.Save(changed, alter);
  // Because values exist, the change to a string type is silently dropped and the type stays
  // integer.
  QCOMPARE(alter->GetValue("Datentyp").toInt(), int(fv::ddInt));

  // Deleting it deletes its values.
  defs.Remove(alter);
  QCOMPARE(count(h, "SELECT count(*) FROM KundeDetailWert"), 0);
  QCOMPARE(count(h, "SELECT count(*) FROM KundeDetail WHERE Name='Alter'"), 0);
}

void DetailDefinitionsTest::referenceWithCounterpart()
{
  FV_TEST_DATABASE(db);
  auto hp = db.handler();
  TQVDatabaseHandler *h = hp.get();
  fv::model::ElementSchema().EnsureTables(h);
  TElementTypInfos types;
  ElementDetailDefinitions refs(h, types, *types.FindItemForID(0), true);
  refs.Reload();

  // Saving a new reference also creates its counterpart on KontaktDetail, and each row's
  // ReferenzDetailID points at the other.
  TEntityBean *ansprech = refs.Save(reference("Ansprechpartner", "TEBKontakt", "Kunden"), nullptr);
  const int otherID = ansprech->GetValue("ReferenzDetailID").toInt();
  QVERIFY(otherID > 0);
  QCOMPARE(row(h, "KundeDetail", ansprech->GetID()),
           QString("Ansprechpartner|Verknüpfungen: Ansprechpartner|15|1|TEBKontakt|%1|1").arg(otherID));
  QCOMPARE(row(h, "KontaktDetail", otherID),
           QString("Kunden|Verknüpfungen: Kunden|15|1|TEBKunde|%1|1").arg(ansprech->GetID()));
  // The counterpart's link back reads as the reference's own ID.
  QCOMPARE(count(h, "SELECT ReferenzDetailID FROM KontaktDetail WHERE ID=:p1", TVariantArray{otherID}), ansprech->GetID());

  // Renaming the counterpart keeps its fixed group in step.
  DetailDefinitionForm f = refs.Load(ansprech);
  QCOMPARE(f.counterpartName, QString("Kunden"));
  f.counterpartName = "Kundschaft";
  f.counterpartListTyp = false;
  // Counterpart name and list flag are changed through the owning reference's form, and the
  // counterpart's group follows the new name.
  refs.Save(f, ansprech);
  QCOMPARE(row(h, "KontaktDetail", otherID), QString("Kundschaft|Verknüpfungen: Kundschaft|15|0|TEBKunde|%1|1").arg(ansprech->GetID()));
  // The rename updates the row in place; only one active counterpart version remains.
  QCOMPARE(count(h, "SELECT count(*) FROM KontaktDetail WHERE VersionHistoryActive=1"), 1);

  // The wizard twice: the counterpart names stay distinct on the target.
  fv::DetailWizardInput in;
  in.datentyp = fv::ddReference;
  in.referenzTyp = "TEBKontakt";
  in.name = "Vertreter";
  // The wizard names the counterpart itself: the first gets "Kunden", which is free again since
  // the earlier counterpart became "Kundschaft".
  TEntityBean *vertreter = refs.CreateFromWizard(in);
  in.name = "Berater";
  // Once "Kunden" is taken, the new reference's name is added in brackets, e.g. "Kunden
  // (Berater)".
  TEntityBean *berater = refs.CreateFromWizard(in);
  in.name = "Prüfer";
  TEntityBean *pruefer = refs.CreateFromWizard(in);
  QStringList names;
  for (TEntityBean *d : {vertreter, berater, pruefer})
    names << h->CalcSQL_String("", "SELECT Name FROM KontaktDetail WHERE ID=:p1", TVariantArray{d->GetValue("ReferenzDetailID").toInt()});
  QCOMPARE(names, (QStringList{"Kunden", "Kunden (Berater)", "Kunden (Prüfer)"}));
  // The wizard fills in the target type's default shown values.
  QCOMPARE(vertreter->GetValue("ReferenzShowValues").toString(), QString("Caption"));
  // The wizard name is trimmed and compared without regard to letter case, so " vertreter" clashes
  // with "Vertreter".
  QCOMPARE(refs.CheckWizardName(" vertreter"),
           QString("Es ist bereits ein Zusatzdatenfeld oder eine Verknüpfung mit dem Namen \"vertreter\" vorhanden."));
  QCOMPARE(refs.CheckWizardName(""), QString("Bitte tragen Sie den Namen für die neue Verknüpfung ein."));

  // A linked pair of values; deleting the reference leaves nothing of either side.
  TEBKunde *k = TEBKunde::Create(-1, h);
  k->SetName("Kunde A");
  k->Store(true);
  TEBKontakt *c = TEBKontakt::Create(-1, h);
  c->SetValue("Nachname", "Muster");
  c->Store(true);
  TElementDetailGruppen w(true);
  w.ExtractFromElement(k);
  w.CheckAddNewDetail(ansprech, true);
  // Points the customer's reference value at the contact's ID.
  w.Werte().getItem(0)->SetValue(c->GetID());
  w.ApplyChanges(k);
  // Applying the value also writes the matching counterpart value on the contact's side.
  QCOMPARE(count(h, "SELECT count(*) FROM KontaktDetailWert WHERE Detail_ID=:p1", TVariantArray{otherID}), 1);
  // Removing the reference deletes both definitions and the values of both sides.
  refs.Remove(ansprech);
  QCOMPARE(count(h, "SELECT count(*) FROM KundeDetail WHERE Name='Ansprechpartner'"), 0);
  QCOMPARE(count(h, "SELECT count(*) FROM KontaktDetail WHERE ID=:p1", TVariantArray{otherID}), 0);
  QCOMPARE(count(h, "SELECT count(*) FROM KundeDetailWert"), 0);
  QCOMPARE(count(h, "SELECT count(*) FROM KontaktDetailWert"), 0);
  // The three wizard references remain after "Ansprechpartner" is removed.
  QCOMPARE(refs.Count(), 3);
}

QTEST_GUILESS_MAIN(DetailDefinitionsTest)
#include "tst_detaildefinitions.moc"
