/*
 * Implements the presentation object. It draws master numbers under a named lock shared between
 * workstations, builds the display name of address and employee elements, and edits choice lists
 * under a lock per list. It seeds categories and extra data definitions from numbered ini files
 * once per database, and fills assignment combo boxes with open or all root elements. Master
 * number drawing takes the higher of the largest stored number in the matching tables and the last
 * number handed out, which is kept as a configuration parameter, so numbers drawn but not yet
 * stored are not handed out twice. Numbered settings decide which ranges are active and how far
 * seeding has progressed.
 */
#include "ui/main/Presentation.h"
#include "core/Config.h"
#include "db/DataServices.h"
#include "platform/Notifier.h"
#include "core/LogFile.h"
#include "entity/ElementTypInfo.h"
#include "platform/IniFile.h"
#include "ui/main/PresentationWizard.h"
#include "entity/EntityBean.h"
#include "entity/EntityBeanList.h"
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QThread>

namespace fv::vt {
// Float through Float4 are treated as one contiguous block of type numbers, with currency and
// percent added.
bool isFloat(int t) { return (t >= Float && t <= Float4) || t == Currency || t == Percent; }
bool isDateTime(int t) { return t == Date || t == Time || t == DateTime; }
} // namespace fv::vt

namespace {

// Indexes 0 to 3 match addressTypeId. The shared range spans all four address tables, so a shared
// number is unique across them. Any other index gives no table, and then only the stored last
// drawn number counts.
QStringList masterNumberTables(int index) {
  switch (index) {
  case TPresentation::kSharedRange:
    return {QStringLiteral("Kunde"), QStringLiteral("Mandant"), QStringLiteral("Lieferant"), QStringLiteral("Kontakt")};
  case 0: return {QStringLiteral("Kunde")};
  case 1: return {QStringLiteral("Mandant")};
  case 2: return {QStringLiteral("Lieferant")};
  case 3: return {QStringLiteral("Kontakt")};
  default: return {};
  }
}

// The text ends with "ist " so that the caller can append the state, either exhausted or nearly
// exhausted.
QString rangeText(int start, int end) {
  return QStringLiteral("Der automatische Nummernbereich (") + QString::number(start) + QStringLiteral(" - ") +
         QString::number(end) + QStringLiteral(") ist ");
}

const QString kEnlargeHint = QStringLiteral("Sie können unter Extra\\Optionen den Nummernbereich vergrößern oder ändern.");

// Holds a named lock for the scope; waits a few seconds for another workstation.
class NamedLock {
public:
  NamedLock(fv::DbSession &session, const QString &id) : m_locks(session), m_id(id) {
    // 100 attempts with 50 ms pauses wait about five seconds before giving up. held() then reports
    // false.
    for (int attempt = 0; attempt < 100; ++attempt) {
      if ((m_held = m_locks.Lock(m_id))) return;
      QThread::msleep(50);
    }
  }
  // Unlocks only when the lock was taken, so a lock held by another workstation is never released
  // from here.
  ~NamedLock() {
    if (m_held) m_locks.UnLock(m_id);
  }
  bool held() const { return m_held; }

private:
  fv::LockTable m_locks;
  QString m_id;
  bool m_held = false;
};

} // namespace

TPresentation::TPresentation(TConfig &config, fv::DbSession &session) : FConfig(config), FSession(session) {}

TPresentation::~TPresentation() = default;

TEntityBeanPresentationWizard *TPresentation::EntityBeanPresentationWizard() {
  if (!FEntityBeanPresentationWizard) FEntityBeanPresentationWizard = std::make_unique<TEntityBeanPresentationWizard>();
  return FEntityBeanPresentationWizard.get();
}

int TPresentation::GetNewStammnummer(int index, bool ignoreActivated) {
  // Without ignoreActivated, a type whose own range is off falls back to the shared range. If the
  // shared range is off as well, no number is drawn and 0 is returned.
  if (!ignoreActivated && !FConfig.getValueB(10040 + index)) index = kSharedRange;
  if (!ignoreActivated && !FConfig.getValueB(10040 + index)) return 0;
  // Range bounds are inclusive: the start comes from setting 10070 + index and the end from 10100
  // + index, after any fallback to the shared range.
  const int start = FConfig.getValueI(10070 + index);
  const int end = FConfig.getValueI(10100 + index);

  // The lock is per range. Different ranges can draw in parallel, while two draws in the same
  // range are serialized between workstations.
  NamedLock lock(FSession, QStringLiteral("Stammnummer_") + QString::number(index));
  if (!lock.held()) {
    fv::showWarning(QStringLiteral("Es wird gerade an einem anderen Arbeitsplatz eine Stammnummer vergeben. "
                                   "Bitte versuchen Sie es gleich noch einmal."));
    return 0;
  }
  return drawLocked(index, start, end);
}

int TPresentation::drawLocked(int index, int start, int end) {
  TQVDatabaseHandler *h = FSession.mainHandler();
  int next = 0;
  for (const QString &table : masterNumberTables(index)) {
    const int found = h->CalcSQL_Int(0, QStringLiteral("SELECT MAX(Stammnummer) FROM ") + table +
                                           QStringLiteral(" WHERE Stammnummer>=:p1 AND Stammnummer<=:p2"),
                                     TVariantArray{start, end});
    // Only positive maxima count. A table with no number in the range gives 0 and leaves next
    // unchanged.
    if (found > 0 && found >= next) next = found + 1;
  }
  // Numbers handed out but not stored yet count as used.
  fv::ConfigParamStore params(FSession);
  params.CheckTable();
  const QString drawnName = QStringLiteral("Stammnummer_Vergeben_") + QString::number(index);
  const int drawn = params.getConfigParam(drawnName, 0);
  // A stored last number outside the current range is ignored, so a changed range in the options
  // does not carry an old number over.
  if (drawn >= start && drawn <= end && drawn >= next) next = drawn + 1;
  // Example: range 1000 to 1100, largest stored 1040 and last drawn 1045 give next 1046 with 54
  // numbers left, so there is no warning. An empty range with no drawn number gives 1000.
  if (next < start) next = start;

  // An exhausted range returns 0, which means no number, and the stored last number stays
  // unchanged.
  if (end < next) {
    fv::showWarning(rangeText(start, end) + QStringLiteral("ausgeschöpft.\r\n") + kEnlargeHint);
    return 0;
  }
  // With fewer than 50 numbers left, the number is still handed out, but a warning comes first.
  if (end - next < 50)
    fv::showWarning(rangeText(start, end) + QStringLiteral("fast ausgeschöpft.\r\nEs stehen nur noch ") +
                    QString::number(end - next) + QStringLiteral(" neue Nummern zur Verfügung.\r\n") + kEnlargeHint);
  // Recording the number before the element is stored keeps a later draw from returning it again.
  params.setConfigParam(drawnName, next);
  return next;
}

// Indexes 0 to 3 are the address types and match the master number settings and tables. Index 4 is
// employees. Any other class gives -1. The comparison ignores case.
int TPresentation::addressTypeId(const QString &cls) {
  static const QStringList classes{QStringLiteral("TEBKunde"), QStringLiteral("TEBMandant"),
                                   QStringLiteral("TEBLieferant"), QStringLiteral("TEBKontakt"),
                                   QStringLiteral("TEBMitarbeiter")};
  for (int i = 0; i < classes.size(); ++i)
    if (classes[i].compare(cls, Qt::CaseInsensitive) == 0) return i;
  return -1;
}

void TPresentation::RecalcEBCaption(fv::PresentationValues &eb) {
  const int type = addressTypeId(eb.className());
  // Elements of other classes keep their name unchanged.
  if (type < 0) return;
  // Appends only non-empty values, with a comma separator, so missing parts leave no stray commas.
  auto append = [&eb](QString &name, const char *value) {
    const QString part = eb.value(QString::fromLatin1(value)).toString();
    if (part.isEmpty()) return;
    if (!name.isEmpty()) name += QStringLiteral(", ");
    name += part;
  };
  QString name;
  // Employees are named from surname and first name and never get a master number here.
  if (type == 4) {
    append(name, "Nachname");
    append(name, "Vorname");
    eb.setValue(QStringLiteral("Name"), name);
    return;
  }
  // Example: empty Firma, Nachname "B" and Vorname "A" give "B, A". Firma "F" with the same names
  // gives "F, B, A".
  name = eb.value(QStringLiteral("Firma")).toString();
  append(name, "Nachname");
  append(name, "Vorname");
  eb.setValue(QStringLiteral("Name"), name);
  // Only an element without a positive master number gets one, and only when its own range or the
  // shared range is automatic. A failed draw stores 0, so a later recalculation tries again.
  if (eb.value(QStringLiteral("Stammnummer")).toInt() <= 0 &&
      (FConfig.getValueB(10040 + type) || FConfig.getValueB(10040 + kSharedRange)))
    eb.setValue(QStringLiteral("Stammnummer"), GetNewStammnummer(type, false));
}

bool TPresentation::EditVorgabenListe(int listId, QStringList &items, bool canSetDefaultValue,
                                      const ListEditor &editor) {
  // The lock is per list id, so only one user at a time edits a given list.
  const QString lockId = QStringLiteral("List_") + QString::number(listId);
  fv::LockTable locks(FSession);
  if (!locks.Lock(lockId)) {
    fv::showInfo(QStringLiteral("Die Liste wird gerade von einem anderen Nutzer bearbeitet und ist gesperrt. Sie "
                                "können die Liste erst wieder ändern, wenn der andere Nutzer fertig ist."));
    return false;
  }
  // Unlocks on every return after the lock is taken. It refers to locks and lockId, which are
  // declared before it and so outlive it.
  struct Release {
    fv::LockTable &l;
    const QString &id;
    ~Release() { l.UnLock(id); }
  } release{locks, lockId};
  // Returns true whenever the lock was taken, even if the editor is missing or cancelled. items is
  // read again from the store only when the editor reports acceptance.
  if (editor && editor(listId, canSetDefaultValue)) {
    items.clear();
    fv::ConfigParamStore(FSession).getConfigList(listId, items, true);
  }
  return true;
}

// 0 means no automatic run and gives an empty text. Values outside 0 to 4 give "unbekannt".
QString TPresentation::getImportExportAutomatisch(int v) {
  switch (v) {
  case 0: return {};
  case 1: return QStringLiteral("bei jedem Start");
  case 2: return QStringLiteral("bei jedem Beenden");
  case 3: return QStringLiteral("wöchentlich");
  case 4: return QStringLiteral("monatlich");
  default: return QStringLiteral("unbekannt");
  }
}

// Only the first character is upper-cased and the rest is kept, so "name" becomes "Name". The
// second argument is not used.
QString TPresentation::getVisibleAttributName(const QString &name, const QString &) {
  if (name.isEmpty()) return {};
  return name.left(1).toUpper() + name.mid(1);
}

// ------------------------------------------------------------ initial element data

namespace {

void seedLog(const QString &text, TLogLevelType level = TLogLevelType::llLog) {
  LogFile()->Log(fv::LogSource::named(QStringLiteral("TPresentation")), QStringLiteral("InitDefaultMerkmaleAndDetails"),
                 text, level);
}

// The values of extra-data definition n of a section, as the file gives them.
void readDetail(const fv::IniFile &ini, const QString &section, const QString &key, TEntityBean &d) {
  // Keys are the definition prefix plus the value name, so "D_3_" plus "Name" gives "D_3_Name".
  // Missing numbers read as 0, and missing flags read as the given default.
  auto text = [&](const char *name) { return ini.readString(section, key + QString::fromLatin1(name)); };
  auto flag = [&](const char *name, bool def) { return ini.readBool(section, key + QString::fromLatin1(name), def); };
  auto number = [&](const char *name) { return ini.readInteger(section, key + QString::fromLatin1(name), 0); };
  d.SetValue(QStringLiteral("Name"), text("Name"));
  d.SetValue(QStringLiteral("Gruppen"), text("Gruppen"));
  d.SetValue(QStringLiteral("SortIndex"), text("SortIndex"), true);
  d.SetValue(QStringLiteral("Datentyp"), number("Datentyp"));
  d.SetValue(QStringLiteral("ListTyp"), flag("ListTyp", false));
  d.SetValue(QStringLiteral("Referenztyp"), text("Referenztyp"));
  d.SetValue(QStringLiteral("ReferenzDetailID"), number("ReferenzDetailID"));
  d.SetValue(QStringLiteral("ReferenzShowValues"), text("ReferenzShowValues"));
  d.SetValue(QStringLiteral("Dateitypen"), text("Dateitypen"));
  d.SetValue(QStringLiteral("AuswahlWerte"), text("AuswahlWerte"));
  d.SetValue(QStringLiteral("Format"), text("Format"));
  d.SetValue(QStringLiteral("Alignment"), number("Alignment"));
  // Standardfeld and ShowInTree default to true; the other flags default to false.
  d.SetValue(QStringLiteral("Standardfeld"), flag("Standardfeld", true));
  d.SetValue(QStringLiteral("Pflichtfeld"), flag("Pflichtfeld", false));
  d.SetValue(QStringLiteral("Bemerkungen"), text("Bemerkungen"));
  d.SetValue(QStringLiteral("ShowInTree"), flag("ShowInTree", true));
}

constexpr int kDetailReference = 15;

} // namespace

void TPresentation::InitDefaultMerkmaleAndDetails(TElementTypInfos &types, const QString &initDataFolder,
                                                  const QString &moduleId) {
  // This check runs before taking the lock, so an already seeded database needs no lock round
  // trip.
  if (FConfig.getValueI(10004) >= kInitialDataVersion) return;
  NamedLock lock(FSession, QStringLiteral("InitElementData"));
  if (!lock.held()) {
    seedLog(QStringLiteral("Die Anfangsdaten werden gerade an einem anderen Arbeitsplatz angelegt."), TLogLevelType::llWarning);
    return;
  }
  // Another workstation may have seeded while this one waited for the lock.
  const int v = FConfig.getValueI(10004);
  if (v >= kInitialDataVersion) return;
  // The version is raised before seeding, so a workstation starting meanwhile skips the work. On a
  // missing file it is set back to the last complete version, so a later start retries from there.
  FConfig.setValueI(10004, kInitialDataVersion);
  TQVDatabaseHandler *h = FSession.mainHandler();
  // Each version step reads its own file. Example: with stored version 1 and kInitialDataVersion
  // 3, ElementData_<moduleId>2.ini is read, then ElementData_<moduleId>3.ini.
  for (int k = v + 1; k <= kInitialDataVersion; ++k) {
    const QString file = initDataFolder + QStringLiteral("ElementData_") + moduleId + QString::number(k) +
                         QStringLiteral(".ini");
    seedLog(QStringLiteral("Datei \"") + file + u'"');
    if (!QFileInfo::exists(file)) {
      seedLog(QStringLiteral("Datei \"") + file + QStringLiteral("\" ist nicht vorhanden."), TLogLevelType::llError);
      // Versions before k stay seeded; k and later are tried again on the next start.
      FConfig.setValueI(10004, k - 1);
      return;
    }
    const fv::IniFile ini(file);
    for (int t = 0; t < types.Count(); ++t) {
      TElementTypInfo *typ = types.getItem(t);
      // Each element type reads its own section, named by its element class name.
      const QString section = typ->FEBClassName;
      if (typ->FHasMerkmal && typ->MerkmalClass()) {
        // Categories are read from M_0, M_1 and so on until the first empty entry, so a gap in the
        // numbering ends the list.
        for (int n = 0;; ++n) {
          const QString value = ini.readString(section, QStringLiteral("M_") + QString::number(n));
          if (value.isEmpty()) break;
          seedLog(QStringLiteral("Init-Merkmal: class=") + typ->FMerkmalClassName + QStringLiteral(",index=") +
                  QString::number(n) + u',' + value);
          auto m = typ->MerkmalClass()->CreateUnregistered(-1, h);
          // Text before the first bar is the name and the rest is the remarks. With no bar, the
          // whole entry is the name and the remarks stay empty.
          const int bar = int(value.indexOf(u'|'));
          m->SetValue(QStringLiteral("Name"), (bar < 0 ? value : value.left(bar)).trimmed());
          m->SetValue(QStringLiteral("Bemerkungen"), bar < 0 ? QString() : value.mid(bar + 1).trimmed());
          // Seeded categories are meant to be seen in the tree's category mode.
          m->SetValue(QStringLiteral("ShowInTree"), true);
          m->Store();
        }
      }
      if (!typ->FHasDetail || !typ->DetailClass()) continue;
      // Definitions are read from D_0_, D_1_ and so on, up to the first one without a name.
      for (int n = 0;; ++n) {
        const QString key = QStringLiteral("D_") + QString::number(n) + u'_';
        const QString name = ini.readString(section, key + QStringLiteral("Name"));
        if (name.isEmpty()) break;
        seedLog(QStringLiteral("Init-Detail: class=") + typ->FDetailClassName + QStringLiteral(",index=") +
                QString::number(n) + u',' + name);
        auto d = typ->DetailClass()->CreateUnregistered(-1, h);
        readDetail(ini, section, key, *d);
        // A reference definition also gets a reverse definition on the referenced type: a list
        // reference back to this type, so the link can be followed from both sides.
        if (d->GetValue(QStringLiteral("Datentyp")).toInt() == kDetailReference) {
          TElementTypInfo *other = types.FindItemForEBClassName(d->GetValue(QStringLiteral("Referenztyp")).toString());
          // When the referenced class is unknown or has no extra data class, only the forward
          // definition is stored.
          if (other && other->DetailClass()) {
            auto r = other->DetailClass()->CreateUnregistered(-1, h);
            const QString reverseName = ini.readString(section, key + QStringLiteral("Referenztyp_ReverseName"));
            r->SetValue(QStringLiteral("Name"), reverseName);
            r->SetValue(QStringLiteral("Gruppen"), QStringLiteral("Verknüpfungen: ") + reverseName);
            r->SetValue(QStringLiteral("Datentyp"), kDetailReference);
            r->SetValue(QStringLiteral("ListTyp"), true);
            r->SetValue(QStringLiteral("Referenztyp"), typ->FEBClassName);
            r->SetValue(QStringLiteral("ReferenzShowValues"),
                        ini.readString(section, key + QStringLiteral("Referenztyp_ReverseShowValues"),
                                       QStringLiteral("Bezeichnung")));
            r->SetValue(QStringLiteral("Standardfeld"),
                        ini.readBool(section, key + QStringLiteral("Referenztyp_ReverseStandardfeld"), true));
            r->SetValue(QStringLiteral("ShowInTree"),
                        ini.readBool(section, key + QStringLiteral("Referenztyp_ShowInTree"), true));
            r->SetValue(QStringLiteral("Alignment"), 0);
            r->SetValue(QStringLiteral("Pflichtfeld"), false);
            // The forward and reverse definitions name each other through ReferenzDetailID.
            r->SetValue(QStringLiteral("ReferenzDetailID"), d->GetID());
            d->SetValue(QStringLiteral("ReferenzDetailID"), r->GetID());
            r->Store();
          }
        }
        d->Store();
      }
    }
  }
}

namespace {
const QString kRootCondition = QStringLiteral("((Parent_ID is null)or(Parent_ID=0))");

// "((Parent_ID is null)or(Parent_ID=0))AND(Archiv=0)AND(NOT (Status IN (...)))"
// with the closed states in ascending order.
QString openCondition(QList<int> closedStates) {
  // closedStates is taken by value, so sorting does not change the caller's list. {7, 3, 4} gives
  // "IN (3,4,7)".
  std::sort(closedStates.begin(), closedStates.end());
  QStringList s;
  for (int v : closedStates) s << QString::number(v);
  return kRootCondition + QStringLiteral("AND(Archiv=0)AND(NOT (Status IN (") + s.join(u',') + QStringLiteral(")))");
}
} // namespace

void TPresentation::LoadAufgaben(QComboBox *comboBox, QCheckBox *checkBoxAll, TEntityBeanList &list,
                                 bool insertEmptyRow, quint8 &loadedType, TEntityBean *checkMustHave) {
  // Not done (4), not cancelled (5).
  loadAssignment(comboBox, checkBoxAll, list, insertEmptyRow, loadedType, checkMustHave, openCondition({4, 5}));
}

void TPresentation::LoadProjekte(QComboBox *comboBox, QCheckBox *checkBoxAll, TEntityBeanList &list,
                                 bool insertEmptyRow, quint8 &loadedType, TEntityBean *checkMustHave) {
  // Not declined (3), cancelled (4) or finished (7).
  loadAssignment(comboBox, checkBoxAll, list, insertEmptyRow, loadedType, checkMustHave, openCondition({3, 4, 7}));
}

void TPresentation::LoadObjekte(QComboBox *comboBox, QCheckBox *checkBoxAll, TEntityBeanList &list,
                                bool insertEmptyRow, quint8 &loadedType, TEntityBean *checkMustHave) {
  loadAssignment(comboBox, checkBoxAll, list, insertEmptyRow, loadedType, checkMustHave,
                 kRootCondition + QStringLiteral("AND(Archiv=0)"));
}

void TPresentation::loadAssignment(QComboBox *comboBox, QCheckBox *checkBoxAll, TEntityBeanList &list,
                                   bool insertEmptyRow, quint8 &loadedType, TEntityBean *checkMustHave,
                                   const QString &openCondition) {
  // Mode 1 loads only open root elements, when the check box is present and unchecked. Mode 2
  // loads all root elements, including when there is no check box.
  const quint8 mode = (checkBoxAll && !checkBoxAll->isChecked()) ? 1 : 2;
  auto offerMustHave = [&] {
    // The must-have element is added when the list lacks it, for example a closed project still
    // assigned, so the combo box can show it.
    if (!checkMustHave || comboBox->findData(checkMustHave->GetID()) >= 0) return;
    if (!checkMustHave->IsLoaded()) checkMustHave->Load(-1, true);  // its caption only
    comboBox->addItem(checkMustHave->GetCaption(), checkMustHave->GetID());
  };
  // loadedType remembers the mode last loaded. The same mode skips reloading and only ensures the
  // must-have entry. Any value other than 1 or 2 forces a load.
  if (loadedType == mode) {
    offerMustHave();
    return;
  }
  // The selection is kept by element ID across the reload.
  const int selectedId = TEntityBeanPresentationWizard::EntityBeanIdInComboBox(comboBox, comboBox->currentIndex());
  // Blocking signals keeps the refill and reselection from firing change handlers.
  const QSignalBlocker block(comboBox);
  list.Load(mode == 1 ? openCondition : kRootCondition, QString(), {}, false);
  TEntityBeanPresentationWizard::FillEntityBeansToComboBox(list, comboBox, QStringLiteral("<caption>"));
  // The empty row goes first, before the must-have entry is appended.
  if (insertEmptyRow) comboBox->insertItem(0, QString());
  offerMustHave();
  const int index = selectedId < 0 ? -1 : comboBox->findData(selectedId);
  // When the former selection is gone, the empty row is chosen if there is one; otherwise nothing
  // is selected.
  comboBox->setCurrentIndex(index >= 0 ? index : (insertEmptyRow ? 0 : -1));
  loadedType = mode;
}
