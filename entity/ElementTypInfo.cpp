/*
 * Describes the fixed element types and finds them by ID, by class name or by Merkmal class name.
 * Each TElementTypInfo derives its list, Merkmal, Detail and DetailWert class names from the base
 * class name at construction, and resolves them in the class registry on every call. The
 * show-in-tree flag and the display-value list are read lazily from an optional settings object on
 * first access, then cached, and their setters write back to it. TElementTypInfos builds the type
 * table once, taking type 5's captions from the project variant; ConfigParamTypSettings keeps the
 * settings as configuration parameters.
 */
#include "entity/ElementTypInfo.h"
#include "entity/ClassRegistry.h"
#include "db/DataServices.h"

namespace {
// An empty name returns null without a lookup, so types without Merkmal or Detail get no class.
const TEntityBeanClass *findClass(const QString &name) {
  return name.isEmpty() ? nullptr : TEBClasses::Instance().Find(name);
}
const TEntityBeanListClass *findList(const QString &name) {
  return name.isEmpty() ? nullptr : TEBClasses::Instance().FindList(name);
}
} // namespace

TElementTypInfo::TElementTypInfo(int ID, int imageIndex, TElementTypInfoGender gender, bool isHierarchisch,
                                 bool hasMerkmal, bool hasDetail, const QString &name,
                                 const QString &captionSingular, const QString &captionPlural,
                                 const QString &ebClassName, const QString &selectString, bool showInTreeDefault,
                                 const QString &comment, const QString &displayValuesDefault,
                                 fv::ElementTypSettings *settings)
    : FID(ID), FImageIndex(imageIndex), FGender(gender), FIsHierarchisch(isHierarchisch), FHasMerkmal(hasMerkmal),
      FHasDetail(hasDetail), FName(name), FCaptionSingular(captionSingular), FCaptionPlural(captionPlural),
      FEBClassName(ebClassName), FEBListClassName(ebClassName + QStringLiteral("List")), FSelectString(selectString),
      FComment(comment), FShowInTreeDefault(showInTreeDefault), FDisplayValuesDefault(displayValuesDefault),
      m_settings(settings) {
  // Names are derived only for the flags that are set; TEBKunde gives TEBKundeMerkmal and
  // TEBKundeMerkmalList. The other names stay empty, so their lookups return null.
  if (hasMerkmal) {
    FMerkmalClassName = ebClassName + QStringLiteral("Merkmal");
    FMerkmalListClassName = FMerkmalClassName + QStringLiteral("List");
  }
  if (hasDetail) {
    FDetailClassName = ebClassName + QStringLiteral("Detail");
    FDetailListClassName = FDetailClassName + QStringLiteral("List");
    FDetailWertClassName = ebClassName + QStringLiteral("DetailWert");
    FDetailWertListClassName = FDetailWertClassName + QStringLiteral("List");
  }
}

// Each accessor looks its name up again instead of keeping a pointer, so a class registered after
// construction is still found.
const TEntityBeanClass *TElementTypInfo::EBClass() const { return findClass(FEBClassName); }
const TEntityBeanListClass *TElementTypInfo::EBListClass() const { return findList(FEBListClassName); }
const TEntityBeanClass *TElementTypInfo::MerkmalClass() const { return findClass(FMerkmalClassName); }
const TEntityBeanListClass *TElementTypInfo::MerkmalListClass() const { return findList(FMerkmalListClassName); }
const TEntityBeanClass *TElementTypInfo::DetailClass() const { return findClass(FDetailClassName); }
const TEntityBeanListClass *TElementTypInfo::DetailListClass() const { return findList(FDetailListClassName); }
const TEntityBeanClass *TElementTypInfo::DetailWertClass() const { return findClass(FDetailWertClassName); }
const TEntityBeanListClass *TElementTypInfo::DetailWertListClass() const { return findList(FDetailWertListClassName); }

bool TElementTypInfo::GetShowInTree() {
  // The value is loaded only once; later calls return the cached value even if the stored setting
  // changes elsewhere.
  if (!FShowInTreeLoaded) {
    // The key carries the type ID, so type 5 uses ShowElementTypInTree_5, stored as 1 or 0.
    // Without settings, the constructor's default is used.
    FShowInTree = m_settings ? m_settings->readInt(QStringLiteral("ShowElementTypInTree_%1").arg(FID),
                                                   FShowInTreeDefault ? 1 : 0) != 0
                             : FShowInTreeDefault;
    FShowInTreeLoaded = true;
  }
  return FShowInTree;
}

void TElementTypInfo::SetShowInTree(bool value) {
  // Marking the value as loaded stops a later get from overwriting it with the stored setting.
  FShowInTree = value;
  FShowInTreeLoaded = true;
  if (m_settings) m_settings->writeInt(QStringLiteral("ShowElementTypInTree_%1").arg(FID), value ? 1 : 0);
}

QString TElementTypInfo::GetDisplayValues() {
  if (!FDisplayValuesLoaded) {
    FDisplayValues = m_settings ? m_settings->readText(QStringLiteral("ShowElementTypValues_%1").arg(FID),
                                                       FDisplayValuesDefault)
                                : FDisplayValuesDefault;
    FDisplayValuesLoaded = true;
  }
  QStringList names;
  const TEntityBeanClass *cls = EBClass();
  // Entries are trimmed and empty ones skipped. "Caption" is kept in any letter case. Other names
  // are kept only if their lower-case form is found in the class structure, or, when no class is
  // registered, whenever they are non-empty.
  for (const QString &part : FDisplayValues.split(u',', Qt::SkipEmptyParts)) {
    const QString n = part.trimmed();
    if (n.compare(QLatin1String("Caption"), Qt::CaseInsensitive) == 0 ||
        (cls && cls->Structure().indexOf(n.toLower()) >= 0) || (!cls && !n.isEmpty()))
      names << n;
  }
  // An empty result falls back to "Caption". With a registered class, "Foo, ,Bar" where neither
  // name is in the structure also gives "Caption".
  return names.isEmpty() ? QStringLiteral("Caption") : names.join(u',');
}

void TElementTypInfo::SetDisplayValues(const QString &value) {
  // The value is stored unfiltered; filtering happens again on every read.
  FDisplayValues = value;
  FDisplayValuesLoaded = true;
  if (m_settings) m_settings->writeText(QStringLiteral("ShowElementTypValues_%1").arg(FID), value);
}

TElementTypInfos::TElementTypInfos(fv::ElementTypSettings *settings, ProjektVariant projektVariant) {
  const QString address = QStringLiteral("Name,Stammnummer,PLZ,Ort,Email1,Email2,TelefonFest,TelefonMobil,Fax");
  struct Row {
    int id, image;
    TElementTypInfoGender gender;
    bool hierarchisch, merkmal, detail;
    const char *name, *singular, *plural, *cls;
    bool tree;
    QString display;
  };
  // IDs 0 to 13 are pushed in order, so each ID equals its index in FList and is also part of its
  // settings keys. Only type 13 has neither Merkmal nor Detail.
  const Row rows[] = {
      {0, 82, egDer, true, true, true, "Kunden", "Kunde", "Kunden", "TEBKunde", true, address},
      {1, 81, egDer, true, true, true, "Mandanten", "Mandant", "Mandanten", "TEBMandant", true, address},
      {2, 84, egDer, true, true, true, "Lieferanten", "Lieferant", "Lieferanten", "TEBLieferant", true, address},
      {3, 77, egDer, true, true, true, "Kontakte", "Kontakt", "Kontakte", "TEBKontakt", true, address},
      {4, 85, egDer, true, true, true, "Mitarbeiter", "Mitarbeiter", "Mitarbeiter", "TEBMitarbeiter", true,
       QStringLiteral("Name")},
      {5, 80, egDas, true, true, true, "Projekte", "Projekt", "Projekte", "TEBProjekt", true, QStringLiteral("Name")},
      {6, 70, egDas, true, true, true, "Objekte", "Objekt", "Objekte", "TEBObjekt", true,
       QStringLiteral("Name,NameZusatz1,NameZusatz2")},
      {7, 78, egDie, true, true, true, "Ressourcen", "Ressource", "Ressourcen", "TEBRessource", true,
       QStringLiteral("Name")},
      {8, 90, egDie, false, true, true, "Aktionen", "Aktion", "Aktionen", "TEBAktion", true,
       QStringLiteral("Name,NameZusatz1,NameZusatz2")},
      {9, 66, egDer, false, true, true, "Termine", "Termin", "Termine", "TEBTermin", true,
       QStringLiteral("Name,Beginn,Ende")},
      {10, 36, egDas, false, true, true, "Dokumente", "Dokument", "Dokumente", "TEBDokument", true,
       QStringLiteral("Name,Nummer,Version,Kategorie1,Kategorie2")},
      {11, 67, egDie, true, true, true, "Notizen", "Notiz", "Notizen", "TEBNotiz", true, QStringLiteral("Name")},
      {12, 92, egDie, true, true, true, "Aufgaben", "Aufgabe", "Aufgaben", "TEBAufgabe", true,
       QStringLiteral("Name,Beginn,Ende")},
      // Offers and invoices have no value "Nummer": their list shows the name.
      {13, 96, egDas, true, false, false, "Angebote/Rechnungen", "Angebot/Rechnung", "Angebote/Rechnungen",
       "TEBAngebotRechnung", false, QStringLiteral("Name,Datum,BetragBrutto")},
  };
  for (const Row &r : rows) {
    QString singular = QString::fromUtf8(r.singular), plural = QString::fromUtf8(r.plural);
    TElementTypInfoGender gender = r.gender;
    // Only type 5 depends on the variant: pvMandat gives Mandat/Mandate with egDas, pvAuftrag
    // gives Auftrag/Aufträge with egDer, and any other variant keeps Projekt.
    if (r.id == 5 && projektVariant == pvMandat) {
      singular = QStringLiteral("Mandat");
      plural = QStringLiteral("Mandate");
      gender = egDas;
    } else if (r.id == 5 && projektVariant == pvAuftrag) {
      singular = QStringLiteral("Auftrag");
      plural = QStringLiteral("Aufträge");
      gender = egDer;
    }
    // Only type 13 gets a select filter, and every type gets an empty comment.
    const QString select =
        r.id == 13 ? QStringLiteral("(Art=0)OR((Angebot_ID is null)OR(Angebot_ID=0))") : QString();
    FList.push_back(std::make_unique<TElementTypInfo>(r.id, r.image, gender, r.hierarchisch, r.merkmal, r.detail,
                                                      QString::fromUtf8(r.name), singular, plural,
                                                      QString::fromLatin1(r.cls), select, r.tree, QString(),
                                                      r.display, settings));
  }
}

int TElementTypInfos::getIndexOf(const TElementTypInfo *info) const {
  // Compares pointers, so only the very object held in this list is found; otherwise the result is
  // -1.
  for (size_t i = 0; i < FList.size(); ++i)
    if (FList[i].get() == info) return int(i);
  return -1;
}

int TElementTypInfos::getIndexOf(const TEntityBeanClass &ebClass) const { return getIndexOf(ebClass.ClassName()); }

int TElementTypInfos::getIndexOf(const QString &ebClassName) const {
  // Returns the first type whose class name matches without regard to case, or -1 when none does.
  for (size_t i = 0; i < FList.size(); ++i)
    if (FList[i]->FEBClassName.compare(ebClassName, Qt::CaseInsensitive) == 0) return int(i);
  return -1;
}

TElementTypInfo *TElementTypInfos::FindItemForEBClass(const TEntityBeanClass &ebClass) const {
  return FindItemForEBClassName(ebClass.ClassName());
}

TElementTypInfo *TElementTypInfos::FindItemForEBClassName(const QString &ebClassName) const {
  const int i = getIndexOf(ebClassName);
  return i < 0 ? nullptr : FList[size_t(i)].get();
}

TElementTypInfo *TElementTypInfos::FindItemForMerkmalClass(const TEntityBeanClass &merkmalClass) const {
  return FindItemForMerkmalClassName(merkmalClass.ClassName());
}

TElementTypInfo *TElementTypInfos::FindItemForMerkmalClassName(const QString &merkmalClassName) const {
  // Types without a Merkmal class are skipped, so an empty argument never matches them.
  for (const auto &i : FList)
    if (!i->FMerkmalClassName.isEmpty() && i->FMerkmalClassName.compare(merkmalClassName, Qt::CaseInsensitive) == 0)
      return i.get();
  return nullptr;
}

TElementTypInfo *TElementTypInfos::FindItemForID(int ID) const {
  // A linear search by ID that returns null when the ID is absent.
  for (const auto &i : FList)
    if (i->FID == ID) return i.get();
  return nullptr;
}

namespace fv {

int ConfigParamTypSettings::readInt(const QString &name, int defaultValue) {
  // Reads go straight to the parameter store with the given default; caching is done by
  // TElementTypInfo, not here.
  return m_store.getConfigParam(name, defaultValue);
}

void ConfigParamTypSettings::writeInt(const QString &name, int value) { m_store.setConfigParam(name, value); }

QString ConfigParamTypSettings::readText(const QString &name, const QString &defaultValue) {
  return m_store.getConfigParam(name, defaultValue);
}

void ConfigParamTypSettings::writeText(const QString &name, const QString &value) {
  m_store.setConfigParam(name, value);
}

} // namespace fv
