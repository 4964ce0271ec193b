// The schema description: its invariants, the tables it yields, the class
// registry and the element type table.
#include "entity/ClassRegistry.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBeanAssociation.h"
#include "entity/EntitySchema.h"
#include "model/EBAngebotRechnung.h"
#include "model/EBKunde.h"
#include "model/EBKundeMerkmal.h"
#include "model/ModelClasses.h"
#include "testsupport/TestSupport.h"
#include <QtTest>

namespace {

// Collects column names in the table's own order, so callers can compare the exact column sequence
// the schema yields.
QStringList columnNames(const TEntitySchema::Table &t) {
  QStringList names;
  for (const TParamInfo &c : t.Columns) names << c.Name;
  return names;
}

// Takes the list by value and returns a lowercased, sorted copy, so two name lists compare equal
// whatever their order and case; e.g. {"Kunde_ID", "Angebot_ID"} becomes {"angebot_id",
// "kunde_id"}.
QStringList sortedLower(QStringList l) {
  for (QString &s : l) s = s.toLower();
  l.sort();
  return l;
}

// In-memory ElementTypSettings that keeps every value as text, integers as decimal strings, and
// returns the default for a missing name. reads counts only readInt and readText calls, so a test
// can tell whether a later getter went back to the settings or used a value it already had.
class MemorySettings : public fv::ElementTypSettings {
public:
  QHash<QString, QString> values;
  int reads = 0;
  int readInt(const QString &name, int def) override {
    ++reads;
    // A stored text that is not a number reads as 0, because QString::toInt returns 0 on failure.
    return values.contains(name) ? values.value(name).toInt() : def;
  }
  void writeInt(const QString &name, int value) override { values.insert(name, QString::number(value)); }
  QString readText(const QString &name, const QString &def) override {
    ++reads;
    return values.value(name, def);
  }
  void writeText(const QString &name, const QString &value) override { values.insert(name, value); }
};

} // namespace

class TestSchema : public QObject {
  Q_OBJECT

private slots:
  // QtTest runs this once before every other slot; the model classes must be registered before
  // ElementSchema or the class registry is queried.
  void initTestCase() { fv::model::RegisterModelClasses(); }

  // Every association has its inverse on the partner class, declared with the
  // mirrored storage, and every storage table exists in the schema.
  void associationsAreMirrored() {
    const TEntitySchema &schema = fv::model::ElementSchema();
    const auto tables = schema.Tables();
    int checked = 0;
    for (const TEntityBeanClass *cls : schema.Classes()) {
      for (const auto &p : cls->Structure().Associations) {
        const QString where = cls->ClassName() + u'.' + p->NameDeclared;
        // Each association must point back to the class that holds it.
        QVERIFY2(p->EntityBeanClassSelf == cls, qPrintable(where));
        const TEntityBeanClass *other = p->EntityBeanClassOther;
        // The inverse is the partner's association that leads back to this class and whose
        // NameOther is this side's NameSelf; if several match, the last one found is used.
        const TEntityBeanAssociationProperties *inv = nullptr;
        for (const auto &q : other->Structure().Associations)
          if (q->NameOther == p->NameSelf && q->EntityBeanClassOther == cls) inv = q.get();
        QVERIFY2(inv, qPrintable(where + " ohne Gegenseite " + p->NameSelf));
        QCOMPARE(inv->NameSelf, p->NameOther);
        // Both sides share one storage table, and each side's own ID field is the other side's
        // partner field.
        QVERIFY2(inv->Storage.TableName == p->Storage.TableName, qPrintable(where));
        QVERIFY2(inv->Storage.IDFieldSelf == p->Storage.IDFieldOther, qPrintable(where));
        QVERIFY2(inv->Storage.IDFieldOther == p->Storage.IDFieldSelf, qPrintable(where));
        QVERIFY2(inv->Storage.IsSeparatTable == p->Storage.IsSeparatTable, qPrintable(where));
        // A side may store the link in its own row or in a separate table, never both.
        QVERIFY2(!(p->Storage.IsSelfTable && p->Storage.IsSeparatTable), qPrintable(where));
        // Without a separate table, exactly one of the two sides keeps the link in its own row.
        if (!p->Storage.IsSeparatTable)
          QVERIFY2(inv->Storage.IsSelfTable != p->Storage.IsSelfTable, qPrintable(where));
        // Cardinalities are crossed: this side's maximum equals the inverse's maximum on its own
        // side, and the other way round.
        QVERIFY2(inv->CardMax == p->CardOnSelfMax && inv->CardOnSelfMax == p->CardMax, qPrintable(where));
        // A to-one side is stored in the owner's row; link tables are many to many.
        QVERIFY2(p->Storage.IsSelfTable == (p->CardMax == 1), qPrintable(where));
        // The storage table, link tables included, must be among the tables the schema yields.
        QVERIFY2(schema.FindTable(tables, p->Storage.TableName), qPrintable(where));
        ++checked;
      }
    }
    // checked counts every association visited over all classes, so adding or removing one on
    // either side changes this total.
    QCOMPARE(checked, 130 + 13 * 8);
  }

  // The link columns the associations create are exactly those the description
  // lists per class; names are unique; tables stay under the column limit.
  void tablesAndNames() {
    const TEntitySchema &schema = fv::model::ElementSchema();
    const auto tables = schema.Tables();
    QSet<QString> classNames, tableNames;
    for (const auto &t : tables) {
      // Table and column names are compared lowercased, so two names that differ only in case
      // count as duplicates.
      QVERIFY2(!tableNames.contains(t.Name.toLower()), qPrintable(t.Name));
      tableNames.insert(t.Name.toLower());
      QSet<QString> cols;
      for (const TParamInfo &c : t.Columns) {
        QVERIFY2(!cols.contains(c.Name.toLower()), qPrintable(t.Name + "." + c.Name));
        QVERIFY2(c.Datatype != ftUnknown, qPrintable(t.Name + "." + c.Name));
        cols.insert(c.Name.toLower());
      }
      // The column count must stay strictly below MaxColumns.
      QVERIFY2(int(t.Columns.size()) < TEntitySchema::MaxColumns, qPrintable(t.Name));
      // Tables without a class, such as link tables, skip the class checks below.
      if (!t.Class) continue;
      QVERIFY(!classNames.contains(t.Class->ClassName().toLower()));
      classNames.insert(t.Class->ClassName().toLower());
      // The link columns derived from the associations must match the declared list as a set,
      // ignoring order and case.
      QCOMPARE(sortedLower(t.LinkColumns), sortedLower(fv::model::DeclaredLinkColumns(t.Class->ClassName())));
      // Within one class, NameOther must be unique among its associations, and a value has
      // enumeration names exactly when its type is dtEnumFix.
      const fv::EntityStructure &s = t.Class->Structure();
      QSet<QString> assocNames;
      for (const auto &p : s.Associations) {
        QVERIFY(!assocNames.contains(p->NameOther));
        assocNames.insert(p->NameOther);
      }
      for (const fv::ValueDecl &v : s.Values)
        QVERIFY2((v.DataType == dtEnumFix) == !v.EnumNames.isEmpty(), qPrintable(t.Name + "." + v.Name));
    }
    // classNames holds only tables that have a class, so link tables do not count here.
    QCOMPARE(classNames.size(), 31 + 13 * 3);
    // 13 Merkmal_<X> minus Aktion, 13 Merkmal_<X>Detail, three more link tables.
    QCOMPARE(int(tables.size()), 70 + 12 + 13 + 3);
  }

  void kundeAndAngebotRechnungColumns() {
    const TEntitySchema &schema = fv::model::ElementSchema();
    const auto tables = schema.Tables();
    QStringList kunde = columnNames(*schema.FindTable(tables, QStringLiteral("Kunde")));
    const QStringList standard{"CreatedTime", "CreatedUser", "ModifiedTime", "ModifiedUser", "OwnerUser",
                               "Locked", "VersionDB", "VersionHistory", "VersionHistoryActive", "ID"};
    const QStringList values{"Name", "Stammnummer", "Firma", "FirmaZusatz", "Anrede", "Nachname", "Vorname",
                             "Titel", "Passbild", "Strasse", "PLZ", "Ort", "Land", "Email1", "Email2", "Web",
                             "TelefonFest", "TelefonMobil", "Fax", "Erinnerung", "Bemerkungen", "Archiv"};
    // Kunde yields the ten standard columns first, then its values in declared order, and its link
    // column Parent_ID last.
    QCOMPARE(kunde, standard + values + QStringList{"Parent_ID"});

    const auto *ar = schema.FindTable(tables, QStringLiteral("AngebotRechnung"));
    QStringList split;
    // Builds the array columns grouped per name: SplitNetto0 to SplitNetto4, then SplitMwSt0 to
    // SplitMwSt4 and so on, 20 names in all.
    for (const char *n : {"SplitNetto", "SplitMwSt", "SplitMwStSatz", "SplitBrutto"})
      for (int i = 0; i < 5; ++i) split << QStringLiteral("%1%2").arg(QLatin1String(n)).arg(i);
    const QStringList cols = columnNames(*ar);
    // The array columns must start at position 10 + 22 = 32 and run in the order built above.
    QCOMPARE(cols.mid(10 + 22, 20), split);
    // Compared without sorting, so the link columns must come in exactly this alphabetical order.
    QCOMPARE(ar->LinkColumns, (QStringList{"Angebot_ID", "FastReportVorlage_ID", "Kontakt_ID", "Kunde_ID",
                                           "Lieferadresse_ID", "Lieferant_ID", "Mandant_ID", "Objekt_ID",
                                           "Projekt_ID"}));
    // The nine link columns listed above come on top of 10 + 44, giving 63 columns.
    QCOMPARE(int(cols.size()), 10 + 44 + 9);
    // A link table without a class holds only its two ID columns followed by the four version
    // columns, none of the other standard columns.
    QCOMPARE(columnNames(*schema.FindTable(tables, QStringLiteral("Team_Mitarbeiter"))),
             (QStringList{"Team_ID", "Mitarbeiter_ID", "Locked", "VersionDB", "VersionHistory",
                          "VersionHistoryActive"}));
    // AktionMerkmal links only through aktion_id and parent_id.
    QCOMPARE(sortedLower(schema.FindTable(tables, QStringLiteral("AktionMerkmal"))->LinkColumns),
             (QStringList{"aktion_id", "parent_id"}));
    // Aktion gets no Merkmal_<X> table, matching the table count in tablesAndNames.
    QVERIFY(!schema.FindTable(tables, QStringLiteral("Merkmal_Aktion")));
  }

  void indexNamesArePerTable() {
    QSet<QString> names;
    for (const auto &i : fv::model::ElementSchema().Indexes()) {
      // Index names may have at most 63 characters and must contain the table name, cut to its
      // first 20 characters. contains is case-sensitive, while the set stores lowercased names,
      // which is why the lookups below are lowercase.
      QVERIFY2(i.Name.size() <= 63, qPrintable(i.Name));
      QVERIFY2(i.Name.contains(i.Table.left(20)), qPrintable(i.Name));
      QVERIFY2(!names.contains(i.Name.toLower()), qPrintable(i.Name));
      names.insert(i.Name.toLower());
    }
    QVERIFY(names.contains(QStringLiteral("idx_kunde_id")));
    QVERIFY(names.contains(QStringLiteral("idx_kunde_parent_id")));
    QVERIFY(names.contains(QStringLiteral("idx_merkmal_kunde_kunde_id")));
    // The reminder views read by reminder date and by start.
    for (const char *name : {"idx_kunde_erinnerung", "idx_aktion_erinnerung", "idx_termin_erinnerung",
                             "idx_termin_beginn", "idx_aufgabe_beginn"})
      QVERIFY2(names.contains(QString::fromLatin1(name)), name);
  }

  void registryAndAccessors() {
    const TEBClasses &r = TEBClasses::Instance();
    // Class lookup ignores case; an unknown name yields null rather than throwing.
    QCOMPARE(r.Find(QStringLiteral("tebkunde")), &TEBKunde::StaticClass());
    QCOMPARE(r.Find(QStringLiteral("TEBKUNDEMERKMAL")), &TEBKundeMerkmal::StaticClass());
    QVERIFY(!r.Find(QStringLiteral("TEBNichtDa")));
    // List classes are found by their own name, also case-insensitively, and know their element
    // class.
    QCOMPARE(r.FindList(QStringLiteral("tebkundelist"))->ElementClass().ClassName(), QStringLiteral("TEBKunde"));
    QVERIFY(r.FindListForClass(TEBKunde::StaticClass()));
    // TEBTeam has no list class, so the lookup by class yields null.
    QVERIFY(!r.FindListForClass(*r.Find(QStringLiteral("TEBTeam"))));
    // The visible name drops the TEB prefix; an empty name stays empty.
    QCOMPARE(TEBClasses::getEntityBeanClassVisibleName(QStringLiteral("TEBKundeDetail")), QStringLiteral("KundeDetail"));
    QCOMPARE(TEBClasses::getEntityBeanClassVisibleName(QString()), QString());
    // Creating an unknown class throws EntityError instead of returning null.
    QVERIFY_THROWS_EXCEPTION(fv::EntityError, r.Create(QStringLiteral("TEBNichtDa"), 1, nullptr, false));

    // Beans without a handler: values, array values, enumerations, paths.
    auto ar = TEBAngebotRechnung::CreateUnregistered(-1, nullptr);
    // With ID -1 and a null handler the bean is tested purely in memory; the array setter takes
    // the element index first.
    ar->SetSplitNetto(3, 12.5);
    // The path form "SplitNetto[3]" reaches the same array element as the typed getter.
    QCOMPARE(ar->GetValue(QStringLiteral("SplitNetto[3]")).toDouble(), 12.5);
    QCOMPARE(ar->GetSplitNetto(3), 12.5);
    // Each array element has its own value entry: with 22 values before the array, SplitNetto0 is
    // Values[22], so Values[25] is element 3.
    QCOMPARE(ar->Structure().Values[25].Column, QStringLiteral("SplitNetto3"));
    ar->SetArt(TEBAngebotRechnung::AARechnung);
    QCOMPARE(ar->GetArt(), int(TEBAngebotRechnung::AARechnung));
    // Art is the first value, and its enumeration names are listed in declaration order.
    QCOMPARE(ar->Structure().Values[0].EnumNames, (QStringList{"AAAngebot", "AARechnung"}));
    // Reading a property the class lacks throws; the try block then checks the exact message text.
    QVERIFY_THROWS_EXCEPTION(fv::EntityError, ar->GetValue(QStringLiteral("Nummer")));
    try {
      ar->GetValue(QStringLiteral("Nummer"));
    } catch (const fv::EntityError &e) {
      QCOMPARE(e.message(), QStringLiteral("Property \"Nummer\" in EntityBean \"TEBAngebotRechnung\" nicht vorhanden"));
    }
  }

  void elementTypeTable() {
    MemorySettings settings;
    // Built over empty in-memory settings, so every item shows its defaults.
    TElementTypInfos infos(&settings);
    QCOMPARE(infos.Count(), 14);
    // One expected row per element type; merkmal is also the expected FHasDetail and decides
    // whether the Merkmal, Detail and DetailWert class lookups succeed.
    struct Expect {
      int id, image;
      const char *name, *singular, *plural, *cls;
      TElementTypInfoGender gender;
      bool hier, merkmal;
    };
    const Expect rows[] = {
        {0, 82, "Kunden", "Kunde", "Kunden", "TEBKunde", egDer, true, true},
        {1, 81, "Mandanten", "Mandant", "Mandanten", "TEBMandant", egDer, true, true},
        {2, 84, "Lieferanten", "Lieferant", "Lieferanten", "TEBLieferant", egDer, true, true},
        {3, 77, "Kontakte", "Kontakt", "Kontakte", "TEBKontakt", egDer, true, true},
        {4, 85, "Mitarbeiter", "Mitarbeiter", "Mitarbeiter", "TEBMitarbeiter", egDer, true, true},
        {5, 80, "Projekte", "Projekt", "Projekte", "TEBProjekt", egDas, true, true},
        {6, 70, "Objekte", "Objekt", "Objekte", "TEBObjekt", egDas, true, true},
        {7, 78, "Ressourcen", "Ressource", "Ressourcen", "TEBRessource", egDie, true, true},
        {8, 90, "Aktionen", "Aktion", "Aktionen", "TEBAktion", egDie, false, true},
        {9, 66, "Termine", "Termin", "Termine", "TEBTermin", egDer, false, true},
        {10, 36, "Dokumente", "Dokument", "Dokumente", "TEBDokument", egDas, false, true},
        {11, 67, "Notizen", "Notiz", "Notizen", "TEBNotiz", egDie, true, true},
        {12, 92, "Aufgaben", "Aufgabe", "Aufgaben", "TEBAufgabe", egDie, true, true},
        {13, 96, "Angebote/Rechnungen", "Angebot/Rechnung", "Angebote/Rechnungen", "TEBAngebotRechnung", egDas, true,
         false},
    };
    for (int i = 0; i < 14; ++i) {
      const Expect &e = rows[i];
      TElementTypInfo *t = infos.getItem(i);
      QCOMPARE(t->FID, e.id);
      QCOMPARE(t->FImageIndex, e.image);
      QCOMPARE(t->FName, QString::fromUtf8(e.name));
      QCOMPARE(t->FCaptionSingular, QString::fromUtf8(e.singular));
      QCOMPARE(t->FCaptionPlural, QString::fromUtf8(e.plural));
      QCOMPARE(t->FGender, e.gender);
      QCOMPARE(t->FIsHierarchisch, e.hier);
      QCOMPARE(t->FHasMerkmal, e.merkmal);
      QCOMPARE(t->FHasDetail, e.merkmal);
      QVERIFY(t->EBClass());
      QCOMPARE(t->EBClass()->ClassName(), QString::fromLatin1(e.cls));
      QVERIFY(t->EBListClass());
      // The Merkmal, Detail and DetailWert classes and their lists exist exactly when the row's
      // merkmal flag is set, i.e. for every row but 13.
      QCOMPARE(bool(t->MerkmalClass()), e.merkmal);
      QCOMPARE(bool(t->MerkmalListClass()), e.merkmal);
      QCOMPARE(bool(t->DetailClass() && t->DetailListClass()), e.merkmal);
      QCOMPARE(bool(t->DetailWertClass() && t->DetailWertListClass()), e.merkmal);
      // Only row 13 is hidden in the tree by default and carries a select string.
      QCOMPARE(t->FShowInTreeDefault, i != 13);
      QCOMPARE(t->FSelectString.isEmpty(), i != 13);
      // Every default list column is a value of the element class.
      for (const QString &v : t->FDisplayValuesDefault.split(u','))
        QVERIFY2(t->EBClass()->Structure().indexOf(v.toLower()) >= 0, qPrintable(t->FEBClassName + "." + v));
    }
    QCOMPARE(infos.getItem(13)->FSelectString, QStringLiteral("(Art=0)OR((Angebot_ID is null)OR(Angebot_ID=0))"));
    // Lookups by class name ignore case; getIndexOf works both by name and by item.
    QCOMPARE(infos.getIndexOf(QStringLiteral("tebkunde")), 0);
    QCOMPARE(infos.FindItemForEBClassName(QStringLiteral("tebkunde"))->FID, 0);
    QCOMPARE(infos.FindItemForEBClass(TEBAngebotRechnung::StaticClass())->FID, 13);
    QCOMPARE(infos.FindItemForMerkmalClassName(QStringLiteral("TEBAufgabeMerkmal"))->FID, 12);
    // AngebotRechnung has no Merkmal class, so it is not found by Merkmal class name; TEBTeam is
    // no element type at all.
    QVERIFY(!infos.FindItemForMerkmalClassName(QStringLiteral("TEBAngebotRechnungMerkmal")));
    QVERIFY(!infos.FindItemForEBClassName(QStringLiteral("TEBTeam")));
    QCOMPARE(infos.FindItemForID(9)->FCaptionSingular, QStringLiteral("Termin"));
    // IDs run from 0 to 13, so 14 yields null.
    QVERIFY(!infos.FindItemForID(14));
    QCOMPARE(infos.getIndexOf(infos.getItem(7)), 7);

    // The pvAuftrag variant needs no settings; it changes row 5's plural caption and gender while
    // FName stays "Projekte".
    TElementTypInfos auftrag(nullptr, TElementTypInfos::pvAuftrag);
    QCOMPARE(auftrag.getItem(5)->FCaptionPlural, QStringLiteral("Aufträge"));
    QCOMPARE(auftrag.getItem(5)->FGender, egDer);
    QCOMPARE(auftrag.getItem(5)->FName, QStringLiteral("Projekte"));
  }

  // Settings are read once, written through, and an empty or foreign list
  // of display values never reaches SQL.
  void elementTypeSettings() {
    MemorySettings settings;
    // Item 3 has "0" stored, item 4 an empty display list, and item 5 a list with an entry that is
    // no value name.
    settings.values.insert(QStringLiteral("ShowElementTypInTree_3"), QStringLiteral("0"));
    settings.values.insert(QStringLiteral("ShowElementTypValues_4"), QString());
    settings.values.insert(QStringLiteral("ShowElementTypValues_5"), QStringLiteral("Name,1=1;DROP TABLE Kunde,Status"));
    TElementTypInfos infos(&settings);
    QVERIFY(!infos.getItem(3)->GetShowInTree());
    // Item 2 has nothing stored and falls back to being shown; item 13 defaults to hidden.
    QVERIFY(infos.getItem(2)->GetShowInTree());
    QVERIFY(!infos.getItem(13)->GetShowInTree());
    // A second call reads no settings, because the value is kept after the first read.
    const int reads = settings.reads;
    QVERIFY(!infos.getItem(3)->GetShowInTree());
    QCOMPARE(settings.reads, reads);
    // The setter writes through at once, as the integer 1.
    infos.getItem(13)->SetShowInTree(true);
    QCOMPARE(settings.values.value(QStringLiteral("ShowElementTypInTree_13")), QStringLiteral("1"));
    QVERIFY(infos.getItem(13)->GetShowInTree());

    // The empty stored list is not used; item 4 shows "Caption" instead.
    QCOMPARE(infos.getItem(4)->GetDisplayValues(), QStringLiteral("Caption"));
    // Entries that are not values of the class are dropped, so only Name and Status remain from
    // the stored list.
    QCOMPARE(infos.getItem(5)->GetDisplayValues(), QStringLiteral("Name,Status"));
    // With nothing stored, Kunde uses its default list.
    QCOMPARE(infos.getItem(0)->GetDisplayValues(),
             QStringLiteral("Name,Stammnummer,PLZ,Ort,Email1,Email2,TelefonFest,TelefonMobil,Fax"));
    infos.getItem(0)->SetDisplayValues(QStringLiteral("Name,Ort"));
    QCOMPARE(settings.values.value(QStringLiteral("ShowElementTypValues_0")), QStringLiteral("Name,Ort"));
    // A new instance over the same settings reads the written list back.
    TElementTypInfos again(&settings);
    QCOMPARE(again.getItem(0)->GetDisplayValues(), QStringLiteral("Name,Ort"));
  }
};

QTEST_GUILESS_MAIN(TestSchema)
#include "tst_schema.moc"
