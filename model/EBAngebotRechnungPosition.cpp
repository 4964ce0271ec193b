/*
 * Holds one position of a document's position tree. fv::calcPosition recomputes its amounts from
 * its entered values and the summed Betrag of its direct sub-positions. RecalcAndStore stores the
 * position and, when asked, climbs the parent chain, locking and refreshing each parent before
 * recomputing it. All of this runs inside one transaction whose rollback restores the store
 * snapshots taken along the way. Shared visited sets stop walks up, down and across cyclic trees.
 */
#include "model/EBAngebotRechnungPosition.h"
#include "db/DatabaseHandler.h"

#include "entity/EntityBeanList.h"
#include "model/EntityPartners.h"

#include <vector>

TEBAngebotRechnungPosition *TEBAngebotRechnungPosition::ParentPosition()
{
  return static_cast<TEBAngebotRechnungPosition *>(fv::partnerAt(ParentList(), 0));
}

int TEBAngebotRechnungPosition::SubPositionCount()
{
  return ChildList()->Count();
}

TEBAngebotRechnungPosition *TEBAngebotRechnungPosition::SubPosition(int index)
{
  return static_cast<TEBAngebotRechnungPosition *>(fv::partnerAt(ChildList(), index));
}

fv::PositionAmounts TEBAngebotRechnungPosition::Amounts()
{
  fv::PositionAmounts p;
  p.Typ = GetTyp();
  p.IsBrutto = GetIsBrutto();
  p.Anzahl = GetAnzahl();
  p.Einheit = GetEinheit();
  p.Grundbetrag = GetGrundbetrag();
  p.Betrag = GetBetrag();
  p.MwStSatz = GetMwStSatz();
  p.BetragNetto = GetBetragNetto();
  p.BetragMwSt = GetBetragMwSt();
  p.BetragBrutto = GetBetragBrutto();
  return p;
}

// Only direct sub-positions are summed, by their stored Betrag, and null entries are skipped.
// count > 0 tells calcPosition whether the position has subs.
bool TEBAngebotRechnungPosition::Recalc()
{
  fv::PositionAmounts p = Amounts();
  const int count = SubPositionCount();
  long double sum = 0;
  for (int i = 0; i < count; ++i)
    if (TEBAngebotRechnungPosition *sub = SubPosition(i))
      sum += sub->GetBetrag();
  fv::calcPosition(p, count > 0, sum);

  // Only real changes are written, so an unchanged position stores nothing.
  bool changed = false;
  auto setReal = [&changed](double current, long double value, auto setter) {
    const double v = double(value);
    if (current != v) {
      setter(v);
      changed = true;
    }
  };
  if (GetTyp() != p.Typ) {
    SetTyp(p.Typ);
    changed = true;
  }
  if (GetEinheit() != p.Einheit) {
    SetEinheit(p.Einheit);
    changed = true;
  }
  setReal(GetAnzahl(), p.Anzahl, [this](double v) { SetAnzahl(v); });
  setReal(GetGrundbetrag(), p.Grundbetrag, [this](double v) { SetGrundbetrag(v); });
  setReal(GetBetrag(), p.Betrag, [this](double v) { SetBetrag(v); });
  setReal(GetBetragNetto(), p.BetragNetto, [this](double v) { SetBetragNetto(v); });
  setReal(GetBetragMwSt(), p.BetragMwSt, [this](double v) { SetBetragMwSt(v); });
  setReal(GetBetragBrutto(), p.BetragBrutto, [this](double v) { SetBetragBrutto(v); });
  return changed;
}

void TEBAngebotRechnungPosition::RecalcAndStore(bool ParentsAlso)
{
  Snapshots stored;
  // After a rollback every position counts as unwritten again.
  auto restore = [&stored] {
    for (auto it = stored.rbegin(); it != stored.rend(); ++it)
      it->first->RestoreStoreSnapshot(it->second);
    stored.clear();
  };
  auto run = [&] {
    QSet<const TEntityBean *> visited;
    recalcAndStore(ParentsAlso, visited, stored);
  };
  TQVDatabaseHandler *h = GetDBHandler();
  if (!h) {
    run();
    return;
  }
  try {
    h->RunInTransaction(run, restore);
  } catch (...) {
    restore();
    throw;
  }
}

// Each position is stored before its parent is locked and refreshed. The visited set holds every
// position stored in this call, so lockAndRefresh does not reload those over their just-stored
// values.
void TEBAngebotRechnungPosition::recalcAndStore(bool parentsAlso, QSet<const TEntityBean *> &visited,
                                                Snapshots &stored)
{
  // A parent chain that runs in a circle (damaged data) is walked once.
  if (visited.contains(this))
    return;
  visited.insert(this);
  Recalc();
  // The snapshot is taken right before Store, so a rollback can return this position to it.
  stored.emplace_back(this, TakeStoreSnapshot());
  Store(true);
  if (parentsAlso) {
    if (TEBAngebotRechnungPosition *parent = ParentPosition()) {
      parent->lockAndRefresh(visited);
      parent->recalcAndStore(true, visited, stored);
    }
  }
}

// The parent sums its sub-positions as they are now in the database: other
// workstations may have stored theirs meanwhile. Its lock makes the last
// one to store it see every sub-position stored before.
void TEBAngebotRechnungPosition::lockAndRefresh(const QSet<const TEntityBean *> &storedHere)
{
  TQVDatabaseHandler *h = GetDBHandler();
  // New positions and positions without a handler are neither locked nor reloaded.
  if (!h || IsNew())
    return;
  h->LockForWrite(TableName(), GetID());
  if (!Modified(false))
    ReloadIfChanged();
  for (int i = 0; i < SubPositionCount(); ++i)
    if (TEBAngebotRechnungPosition *sub = SubPosition(i); sub && !storedHere.contains(sub) && !sub->Modified(false))
      sub->ReloadIfChanged();
}

QString TEBAngebotRechnungPosition::GetFullPosNr()
{
  std::vector<int> nrs;
  QSet<const TEntityBean *> visited;
  // Walks up from this position and inserts each PosNr at the front, so the root comes first:
  // PosNr 1, 0, 2 from root down to this give {1, 0, 2}. A cycle ends the walk at the first
  // repeat.
  for (TEBAngebotRechnungPosition *p = this; p && !visited.contains(p); p = p->ParentPosition()) {
    visited.insert(p);
    nrs.insert(nrs.begin(), p->GetPosNr());
  }
  return fv::fullPosNr(nrs);
}

QString TEBAngebotRechnungPosition::GetBerechnung()
{
  return fv::berechnungText(Amounts());
}

void TEBAngebotRechnungPosition::Remove()
{
  QSet<const TEntityBean *> visited;
  removeTree(visited);
}

// Sub-positions are collected before any removal, then removed last to first. Each is removed with
// its own subtree and then freed from the global list. This position is removed last and is not
// freed here, and the visited set skips positions already handled.
void TEBAngebotRechnungPosition::removeTree(QSet<const TEntityBean *> &visited)
{
  if (visited.contains(this))
    return;
  visited.insert(this);
  std::vector<TEBAngebotRechnungPosition *> subs;
  for (int i = 0; i < SubPositionCount(); ++i)
    if (TEBAngebotRechnungPosition *sub = SubPosition(i); sub && !visited.contains(sub))
      subs.push_back(sub);
  for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
    (*it)->removeTree(visited);
    if ((*it)->IsAddedToGlobalList())
      TEntityBeanGlobalList::Instance().Free(*it);
  }
  TEntityBean::Remove();
}
