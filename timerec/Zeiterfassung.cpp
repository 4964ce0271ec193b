/*
 * Holds the rules behind the time-recording window: rights checks, the five toggles kept in the
 * configuration, the date-filtered employee list, the entries of one day, and the conversion
 * between stored entries and the form's Entry. Date-times are serial numbers whose whole part is
 * the day and whose fraction is the time of day. The window calls EntryForm to fill the form and
 * Save or Delete to write. Both writing paths go through mayWrite, and any refusal is reported
 * through the notifier before returning.
 */
#include "timerec/Zeiterfassung.h"

#include "core/Config.h"
#include "db/UserRights.h"
#include "entity/EntityBeanAssociation.h"
#include "entity/EntityBeanList.h"
#include "entity/EntityBeanRef.h"
#include "model/EBMitarbeiter.h"
#include "model/EBZeiteintragIst.h"
#include "model/EBAufgabe.h"
#include "model/EBObjekt.h"
#include "model/EBProjekt.h"
#include "platform/Notifier.h"

#include <cmath>

namespace fv::timerec {

namespace {

const char kFremde[] = "Sie dürfen keine fremden Zeiteinträge vornehmen oder ändern.\r\n"
                       "Die Rechte können Sie bei den Mitarbeiterdaten einstellen.";

// Each association is read as single-valued: only its first reference counts, and an empty one
// gives 0.
int partnerId(TEntityBeanAssociation *a) {
  if (a->Count() == 0) return 0;
  TEntityBeanRef *ref = a->getItem(0);
  return ref ? ref->GetID() : 0;
}

QString partnerCaption(TEntityBeanAssociation *a) {
  if (a->Count() == 0) return {};
  TEntityBeanRef *ref = a->getItem(0);
  return ref ? ref->GetCaption() : QString();
}

// An id of zero or less removes the assignment instead of setting it.
void setPartner(TEntityBeanAssociation *a, int id) {
  if (id > 0) a->SetItem(id);
  else a->Clear();
}

// Example: 45000.75 splits into day 45000 and time 0.75.
double dayOf(double serial) { return std::floor(serial); }
double timeOf(double serial) { return serial - std::floor(serial); }
// Any value below 10000 also counts as no date, for example 0.
bool noDate(double serial) { return !(serial >= 10000); }  // NaN counts as no date
bool badNumber(double v) { return std::isnan(v) || std::isinf(v); }

} // namespace

// Example: with only beginnEnde set, the rows are Datum, Mitarbeiter, Typ, Beginn, Ende, Pause and
// Dauer, and the columns are Tätigkeit, Beginn, Ende, Pause, Dauer and Bemerkungen. The remarks
// column is always added, even while its row is hidden.
Layout layoutFor(const Toggles &t) {
  Layout l;
  l.rows << Row::Datum << Row::Mitarbeiter;
  if (t.aufgabe) {
    l.rows << Row::Aufgabe;
    l.columns << QStringLiteral("Aufgabe");
  }
  if (t.projekt) {
    l.rows << Row::Projekt;
    l.columns << QStringLiteral("Projekt");
  }
  if (t.objekt) {
    l.rows << Row::Objekt;
    l.columns << QStringLiteral("Objekt");
  }
  l.rows << Row::Typ;
  l.columns << QStringLiteral("Tätigkeit");
  if (t.beginnEnde) {
    l.rows << Row::Beginn << Row::Ende << Row::Pause;
    l.columns << QStringLiteral("Beginn") << QStringLiteral("Ende") << QStringLiteral("Pause");
  }
  l.rows << Row::Dauer;
  l.columns << QStringLiteral("Dauer");
  if (t.bemerkungen) l.rows << Row::Bemerkungen;
  l.columns << QStringLiteral("Bemerkungen");
  return l;
}

// The list index is the stored type number; 0, with empty text, means a free activity.
QStringList typTexts() {
  return {QString(),
          QStringLiteral("Feiertag"),
          QStringLiteral("Urlaub"),
          QStringLiteral("Fortbildung"),
          QStringLiteral("Betriebsfrei"),
          QStringLiteral("Krankheit")};
}

// An index outside the list gives an empty string.
QString typText(int typ) { return typTexts().value(typ); }

TZeiterfassung::TZeiterfassung(TQVDatabaseHandler *handler, TConfig &config, const TUserRights &rights,
                               int currentUserId)
    : FHandler(handler), FConfig(config), FRights(rights), FUserId(currentUserId) {}

bool TZeiterfassung::CanOpen() const {
  if (FRights.HasRight(kRechtEigene, false)) return true;
  showWarning(QStringLiteral("Sie haben nicht das Recht eigene Zeiteinträge zu erfassen.\r\n"
                             "Die Rechte können Sie bei den Mitarbeiterdaten festlegen."));
  return false;
}

// Either the right to view all entries or the right to enter all entries lets the user see
// colleagues.
bool TZeiterfassung::SeesAll() const {
  return FRights.HasRight(kRechtAlleEinsehen, false) || FRights.HasRight(kRechtAlleEintragen, false);
}

// A missing entry fails without any message; otherwise the user's own entry or the right to see
// all entries is enough.
bool TZeiterfassung::CanOpenEntry(int entryId) const {
  TEBZeiteintragIst *eb = entry(entryId);
  if (!eb) return false;
  if (partnerId(eb->MitarbeiterList()) == FUserId || SeesAll()) return true;
  FRights.HasRight(kRechtAlleEinsehen, true);  // names the missing right
  return false;
}

// The toggles occupy five consecutive configuration slots from kToggleSettings, in the order
// aufgabe, projekt, objekt, beginnEnde, bemerkungen; StoreToggles writes the same slots.
Toggles TZeiterfassung::LoadToggles() const {
  return {FConfig.getValueB(kToggleSettings), FConfig.getValueB(kToggleSettings + 1),
          FConfig.getValueB(kToggleSettings + 2), FConfig.getValueB(kToggleSettings + 3),
          FConfig.getValueB(kToggleSettings + 4)};
}

void TZeiterfassung::StoreToggles(const Toggles &t) {
  FConfig.setValueB(kToggleSettings, t.aufgabe);
  FConfig.setValueB(kToggleSettings + 1, t.projekt);
  FConfig.setValueB(kToggleSettings + 2, t.objekt);
  FConfig.setValueB(kToggleSettings + 3, t.beginnEnde);
  FConfig.setValueB(kToggleSettings + 4, t.bemerkungen);
}

// Without the right to see all entries, only the user's own record is loaded. Unless former staff
// are wanted, archived employees and those outside their employment period on that day are
// dropped, and bounds below 10000 count as unset. Example: employment ending 45010.5 excludes the
// date 45011.2, because day 45011 is after day 45010.
QList<EmployeeItem> TZeiterfassung::Employees(double datum, bool showFormer, int mustHaveId) const {
  TEBMitarbeiterList list(FHandler);
  if (SeesAll()) list.Load(QString(), QStringLiteral("Name"), {}, true);
  else list.Load(QStringLiteral("ID=:p1"), QString(), {QVariant(FUserId)}, true);
  const double day = dayOf(datum);
  QList<EmployeeItem> result;
  for (int i = 0; i < list.Count(); ++i) {
    TEBMitarbeiter *m = list.getItem(i);
    if (!showFormer) {
      if (m->GetArchiv() != 0) continue;
      const double von = m->GetBeschaeftigtVon(), bis = m->GetBeschaeftigtBis();
      if (von >= 10000 && day < dayOf(von)) continue;
      if (bis >= 10000 && day > dayOf(bis)) continue;
    }
    result.append({m->GetID(), m->GetCaption()});
  }
  // The required employee is loaded on its own and appended at the end, bypassing the filters
  // above.
  if (mustHaveId > 0 &&
      std::none_of(result.cbegin(), result.cend(), [&](const EmployeeItem &e) { return e.id == mustHaveId; })) {
    TEBMitarbeiterList one(FHandler);
    one.Load(QStringLiteral("ID=:p1"), QString(), {QVariant(mustHaveId)}, false);
    if (one.Count() > 0) result.append({mustHaveId, one.getItem(0)->GetCaption()});
  }
  return result;
}

QList<DayRow> TZeiterfassung::DayEntries(double datum, int mitarbeiterId) const {
  QList<DayRow> rows;
  if (noDate(datum) || mitarbeiterId <= 0) return rows;
  const double start = dayOf(datum);
  TEBZeiteintragIstList list(FHandler);
  // The half-open range [day, day+1) takes every entry beginning on that day, ordered by start
  // time.
  list.Load(QStringLiteral("(Beginn>=:p1)AND(Beginn<:p2)AND(Mitarbeiter_ID=:p3)"), QStringLiteral("Beginn"),
            {QVariant(start), QVariant(start + 1), QVariant(mitarbeiterId)}, true);
  for (int i = 0; i < list.Count(); ++i) {
    TEBZeiteintragIst *e = list.getItem(i);
    DayRow r;
    r.id = e->GetID();
    r.aufgabe = partnerCaption(e->AufgabeList());
    r.projekt = partnerCaption(e->ProjektList());
    r.objekt = partnerCaption(e->ObjektList());
    r.taetigkeit = e->GetName();
    // A full-day entry shows only "ganztägig"; begin, end and pause appear only for entries that
    // have them.
    if (e->GetGanztaegig()) {
      r.dauer = QStringLiteral("ganztägig");
    } else {
      if (e->HasBeginnEnde()) {
        r.beginn = TEBZeiteintragIst::DauerText(timeOf(e->GetBeginn()));
        r.ende = TEBZeiteintragIst::DauerText(timeOf(e->GetEnde()));
        r.pause = TEBZeiteintragIst::DauerText(e->GetPause());
      }
      r.dauer = TEBZeiteintragIst::DauerText(e->GetDauer());
    }
    r.bemerkungen = e->GetBemerkungen();
    rows.append(r);
  }
  return rows;
}

TEBZeiteintragIst *TZeiterfassung::entry(int id) const {
  if (id <= 0) return nullptr;
  TEBZeiteintragIstList list(FHandler);
  list.Load(QStringLiteral("ID=:p1"), QString(), {QVariant(id)}, true, false, true);
  return list.Count() > 0 ? list.getItem(0) : nullptr;
}

// The toggles are widened, never narrowed, so every kind of data the entry holds gets a visible
// row. Begin, end, pause and their full-day flag are only filled for entries that have begin/end.
Entry TZeiterfassung::EntryForm(int entryId, Toggles &toggles) const {
  Entry f;
  TEBZeiteintragIst *e = entry(entryId);
  if (!e) return f;
  f.datum = dayOf(e->GetBeginn());
  f.mitarbeiterId = partnerId(e->MitarbeiterList());
  f.aufgabeId = partnerId(e->AufgabeList());
  f.projektId = partnerId(e->ProjektList());
  f.objektId = partnerId(e->ObjektList());
  toggles.aufgabe |= f.aufgabeId > 0;
  toggles.projekt |= f.projektId > 0;
  toggles.objekt |= f.objektId > 0;
  f.beginnEnde = e->HasBeginnEnde();
  toggles.beginnEnde |= f.beginnEnde;
  f.typ = e->GetTyp();
  f.taetigkeit = e->GetName();
  f.bemerkungen = e->GetBemerkungen();
  toggles.bemerkungen |= !f.bemerkungen.isEmpty();
  if (f.beginnEnde) {
    f.beginn = timeOf(e->GetBeginn());
    f.ende = timeOf(e->GetEnde());
    f.pause = e->GetPause();
    f.ganztaegigBE = e->GetGanztaegig();
  }
  f.dauer = e->GetDauer();
  f.ganztaegig = e->GetGanztaegig();
  return f;
}

double TZeiterfassung::Dauer(const Entry &e) {
  return TEBZeiteintragIst::CalcDauer(e.beginn, e.ende, e.pause, e.ganztaegigBE);
}

// The right to enter all entries allows any write. Any refusal shows the warning before returning
// false.
bool TZeiterfassung::mayWrite(int formEmployeeId, int entryId) const {
  if (FRights.HasRight(kRechtAlleEintragen, false)) return true;
  // Without 10013 both the chosen employee and the one stored in the entry
  // must be the user: a visible colleague's entry can't be taken over.
  bool own = formEmployeeId == FUserId && FRights.HasRight(kRechtEigene, false);
  if (own && entryId > 0) {
    TEBZeiteintragIst *e = entry(entryId);
    own = e && partnerId(e->MitarbeiterList()) == FUserId;
  }
  if (!own) showWarning(QString::fromUtf8(kFremde));
  return own;
}

// The checks run in a fixed order: date, employee, rights, number format, sign of the duration.
// The first failure warns and returns 0, and nothing is stored.
int TZeiterfassung::Save(const Entry &f, int entryId, const Toggles &toggles) {
  if (noDate(f.datum)) {
    showWarning(QStringLiteral("Bitte wählen Sie ein Datum für den Zeiteintrag aus."));
    return 0;
  }
  if (f.mitarbeiterId <= 0) {
    showWarning(QStringLiteral("Bitte wählen Sie einen Mitarbeiter für den Zeiteintrag aus."));
    return 0;
  }
  if (!mayWrite(f.mitarbeiterId, entryId)) return 0;
  const bool be = toggles.beginnEnde;
  if (be ? (badNumber(f.beginn) || badNumber(f.ende) || badNumber(f.pause)) : badNumber(f.dauer)) {
    showWarning(QStringLiteral("Bitte geben Sie die Zeiten im Format h:mm ein."));
    return 0;
  }
  // With begin/end the duration is computed from the times; otherwise a full-day entry stores 0
  // and any other entry stores the typed duration.
  const double dauer = be ? Dauer(f) : (f.ganztaegig ? 0.0 : f.dauer);
  // Compared in whole minutes, so that float noise of a zero span passes.
  if (TEBZeiteintragIst::Minutes(dauer) < 0) {
    showWarning(QStringLiteral("Die Dauer des Zeiteintrags darf nicht negativ sein."));
    return 0;
  }
  // A new entry is created with id -1; its real id is read back after Store.
  TEBZeiteintragIst *e = entryId > 0 ? entry(entryId) : TEBZeiteintragIst::Create(-1, FHandler);
  if (!e) return 0;
  const double day = dayOf(f.datum);
  setPartner(e->MitarbeiterList(), f.mitarbeiterId);
  setPartner(e->AufgabeList(), f.aufgabeId);
  setPartner(e->ProjektList(), f.projektId);
  setPartner(e->ObjektList(), f.objektId);
  e->SetTyp(f.typ);
  // For a fixed type, the name stored is the type's text, not what the activity field holds.
  e->SetName(f.typ == 0 ? f.taetigkeit : typText(f.typ));
  if (be) {
    e->SetBeginn(day + f.beginn);
    e->SetEnde(day + f.ende);
    e->SetPause(f.pause);
    e->SetDauer(dauer);
    e->SetGanztaegig(f.ganztaegigBE);
  } else {
    e->SetBeginn(day);
    e->SetEnde(day);
    e->SetPause(0);
    e->SetDauer(dauer);
    e->SetGanztaegig(f.ganztaegig);
  }
  e->SetBemerkungen(f.bemerkungen);
  e->Store();
  // The toggles are only remembered after a successful save.
  StoreToggles(toggles);
  return e->GetID();
}

bool TZeiterfassung::Delete(int entryId) {
  TEBZeiteintragIst *e = entry(entryId);
  if (!e) return false;
  // Rights are checked against the employee stored in the entry, then the user must confirm;
  // Cancel returns false, and Yes is the default answer.
  if (!mayWrite(partnerId(e->MitarbeiterList()), entryId)) return false;
  if (ask(QStringLiteral("Soll der Zeiteintrag gelöscht werden?"), mbYes | mbCancel, mbYes) != mbYes) return false;
  e->Remove();  // the invoice position links go in the same transaction
  return true;
}

} // namespace fv::timerec
