/*
 * Keeps an offer or invoice consistent with its position tree and its payments. Totals walks the
 * root positions through addToTotals. Recalc turns that snapshot and the payment sum into stored
 * totals, VAT splits, paid amount and invoice status. RecalcAndStore does the same under a row
 * lock inside a transaction, after reloading what other sessions stored. One root test drives the
 * counting, indexing and numbering of root positions, and Remove deletes the partner beans before
 * the document.
 */
#include "model/EBAngebotRechnung.h"

#include "core/Exception.h"
#include "db/DatabaseHandler.h"
#include "entity/EntityBeanList.h"
#include "model/EBAngebotRechnungPosition.h"
#include "model/EBKontakt.h"
#include "model/EBKunde.h"
#include "model/EBLieferant.h"
#include "model/EBMandant.h"
#include "model/EBRechnungsZahlung.h"
#include "model/EntityPartners.h"

#include <QSet>
#include <vector>

namespace {

// Leaf positions add to the totals; a position of kind ATParent adds its
// sub-positions instead. Each position counts once even in damaged trees.
void addToTotals(TEBAngebotRechnungPosition *pos, fv::TotalsBuilder &totals, QSet<const TEntityBean *> &visited)
{
  if (!pos || visited.contains(pos))
    return;
  visited.insert(pos);
  // Every kind other than ATParent adds its own stored amounts and its sub-positions are not
  // visited; an ATParent's own amounts are never added.
  if (pos->GetTyp() != int(fv::PositionTyp::ATParent)) {
    totals.addPosition(pos->GetMwStSatz(), pos->GetBetragNetto(), pos->GetBetragMwSt(), pos->GetBetragBrutto());
    return;
  }
  for (int i = 0; i < pos->SubPositionCount(); ++i)
    addToTotals(pos->SubPosition(i), totals, visited);
}

bool isRoot(TEBAngebotRechnungPosition *pos)
{
  return pos->ParentList()->Count() == 0;
}

} // namespace

int TEBAngebotRechnung::PositionCount()
{
  return AngebotRechnungPositionList()->Count();
}

TEBAngebotRechnungPosition *TEBAngebotRechnung::Position(int index)
{
  return static_cast<TEBAngebotRechnungPosition *>(fv::partnerAt(AngebotRechnungPositionList(), index));
}

int TEBAngebotRechnung::ZahlungCount()
{
  return RechnungsZahlungList()->Count();
}

TEBRechnungsZahlung *TEBAngebotRechnung::Zahlung(int index)
{
  return static_cast<TEBRechnungsZahlung *>(fv::partnerAt(RechnungsZahlungList(), index));
}

// Only root positions start the walk, so sub-positions count through their parents, with one
// visited set shared by all roots. Null list entries are skipped, and without paymentsSum the
// payments are not read.
fv::DocumentTotals TEBAngebotRechnung::Totals(long double *paymentsSum)
{
  fv::TotalsBuilder builder;
  QSet<const TEntityBean *> visited;
  for (int i = 0; i < PositionCount(); ++i)
    if (TEBAngebotRechnungPosition *pos = Position(i); pos && isRoot(pos))
      addToTotals(pos, builder, visited);
  if (paymentsSum) {
    long double paid = 0;
    for (int i = 0; i < ZahlungCount(); ++i)
      if (TEBRechnungsZahlung *z = Zahlung(i))
        paid += z->GetBetrag();
    *paymentsSum = paid;
  }
  return builder.result();
}

// run is the transaction body. restore puts back the snapshot taken right before Store, only when
// one was taken and at most once, whether RunInTransaction or the catch below calls it. Without a
// database handler the body runs directly, with no lock, reload or transaction.
bool TEBAngebotRechnung::RecalcAndStore(QString &ErrorMessage)
{
  TEntityBean::StoreSnapshot before;
  bool taken = false;
  bool ok = true;
  auto run = [&] {
    TQVDatabaseHandler *h = GetDBHandler();
    if (h && !IsNew()) {
      // The row lock comes before any reload. Beans with unsaved local changes are not reloaded
      // and keep those changes.
      h->LockForWrite(TableName(), GetID());
      if (!Modified(false))
        ReloadIfChanged();
      for (int i = 0; i < PositionCount(); ++i)
        if (TEntityBean *p = Position(i); p && !p->Modified(false))
          p->ReloadIfChanged();
      for (int i = 0; i < ZahlungCount(); ++i)
        if (TEntityBean *z = Zahlung(i); z && !z->Modified(false))
          z->ReloadIfChanged();
    }
    ok = Recalc(ErrorMessage);
    before = TakeStoreSnapshot();
    taken = true;
    Store(true);
  };
  auto restore = [&] {
    if (taken)
      RestoreStoreSnapshot(before);
    taken = false;
  };
  TQVDatabaseHandler *h = GetDBHandler();
  if (!h) {
    run();
    return ok;
  }
  try {
    h->RunInTransaction(run, restore);
  } catch (...) {
    restore();
    throw;
  }
  return ok;
}

// setReal converts each long double to double and calls the setter only when that double differs
// from the stored value. The totals' error message is always copied, even when empty, and the
// result is the totals' Ok flag.
bool TEBAngebotRechnung::Recalc(QString &ErrorMessage)
{
  long double paid = 0;
  const fv::DocumentTotals t = Totals(&paid);
  ErrorMessage = t.ErrorMessage;

  auto setReal = [](double current, long double value, auto setter) {
    if (current != double(value))
      setter(double(value));
  };
  setReal(GetBetragNetto(), t.BetragNetto, [this](double v) { SetBetragNetto(v); });
  setReal(GetBetragMwSt(), t.BetragMwSt, [this](double v) { SetBetragMwSt(v); });
  setReal(GetBetragBrutto(), t.BetragBrutto, [this](double v) { SetBetragBrutto(v); });
  if (GetSplitCount() != t.SplitCount())
    SetSplitCount(t.SplitCount());
  for (int i = 0; i < t.SplitCount(); ++i) {
    const fv::TSplit &s = t.Splits[size_t(i)];
    setReal(GetSplitNetto(i), s.Netto, [this, i](double v) { SetSplitNetto(i, v); });
    setReal(GetSplitMwSt(i), s.MwSt, [this, i](double v) { SetSplitMwSt(i, v); });
    setReal(GetSplitBrutto(i), s.Brutto, [this, i](double v) { SetSplitBrutto(i, v); });
    // The split's MwStSatz is divided by 100000 before it is written, e.g. 1900000 is written as
    // 19.
    setReal(GetSplitMwStSatz(i), static_cast<long double>(s.MwStSatz) / 100000,
            [this, i](double v) { SetSplitMwStSatz(i, v); });
  }

  // The paid amount and invoice status follow from Art, the current status, the gross total and
  // the payment sum; the status is written only when it differs.
  const fv::PaymentState state = fv::paymentState(GetArt(), GetRechnungStatus(), t.BetragBrutto, paid);
  setReal(GetBetragBruttoGezahlt(), state.BetragBruttoGezahlt, [this](double v) { SetBetragBruttoGezahlt(v); });
  if (GetRechnungStatus() != state.RechnungStatus)
    SetRechnungStatus(state.RechnungStatus);
  return t.Ok;
}

TEntityBean *TEBAngebotRechnung::Adressat()
{
  // Checked in the order Kunde, Mandant, Lieferant, Kontakt; the first association with a non-null
  // first partner wins.
  for (TEntityBeanAssociation *a : {KundeList(), MandantList(), LieferantList(), KontaktList()})
    if (TEntityBean *bean = fv::partnerAt(a, 0))
      return bean;
  return nullptr;
}

void TEBAngebotRechnung::SetAdressat(TEntityBean *EB)
{
  if (EB == Adressat())
    return;
  TEntityBeanAssociation *target = nullptr;
  // The class is checked before anything is cleared, so an unsupported class throws and leaves all
  // four associations as they were.
  if (EB) {
    const QString cls = EB->ClassName();
    if (cls == QLatin1String("TEBKunde"))
      target = KundeList();
    else if (cls == QLatin1String("TEBMandant"))
      target = MandantList();
    else if (cls == QLatin1String("TEBLieferant"))
      target = LieferantList();
    else if (cls == QLatin1String("TEBKontakt"))
      target = KontaktList();
    else
      throw fv::Exception(QStringLiteral("Als Adressat sind nur Kunden, Mandanten, Lieferanten und Kontakte zulässig."));
  }
  // The chosen association is not cleared here; it receives EB through SetItem. For nullptr there
  // is no target, so all four are cleared.
  for (TEntityBeanAssociation *a : {KundeList(), MandantList(), LieferantList(), KontaktList()})
    if (a != target)
      fv::clearPartners(a);
  if (target)
    target->SetItem(EB);
}

int TEBAngebotRechnung::RootPositionCount()
{
  int n = 0;
  for (int i = 0; i < PositionCount(); ++i)
    if (TEBAngebotRechnungPosition *pos = Position(i); pos && isRoot(pos))
      ++n;
  return n;
}

TEBAngebotRechnungPosition *TEBAngebotRechnung::RootPosition(int index)
{
  // Counts index down over root positions only, e.g. index 2 returns the third root in list order;
  // a negative index or one past the last root gives nullptr.
  if (index < 0)
    return nullptr;
  for (int i = 0; i < PositionCount(); ++i)
    if (TEBAngebotRechnungPosition *pos = Position(i); pos && isRoot(pos) && index-- == 0)
      return pos;
  return nullptr;
}

int TEBAngebotRechnung::NewRootPosNr()
{
  std::vector<int> nrs;
  for (int i = 0; i < PositionCount(); ++i)
    if (TEBAngebotRechnungPosition *pos = Position(i); pos && isRoot(pos))
      nrs.push_back(pos->GetPosNr());
  return fv::newRootPosNr(nrs);
}

TEBAngebotRechnungPosition *TEBAngebotRechnung::NewPosition(TEBAngebotRechnungPosition *parent)
{
  // The sub number uses the parent's sub count plus one, read before the new position joins the
  // parent, e.g. two subs give newSubPosNr(3). The position is linked but not stored.
  const int nr = parent ? fv::newSubPosNr(parent->SubPositionCount() + 1) : NewRootPosNr();
  TEBAngebotRechnungPosition *pos = TEBAngebotRechnungPosition::Create(-1, GetDBHandler());
  AngebotRechnungPositionList()->Add(pos);
  if (parent)
    parent->ChildList()->Add(pos);
  pos->SetPosNr(nr);
  return pos;
}

void TEBAngebotRechnung::RenumberAfterDelete(TEBAngebotRechnungPosition *formerParent)
{
  // Sub-positions get their index in the parent's child list; only positions whose number changes
  // are stored.
  if (formerParent) {
    for (int i = 0; i < formerParent->SubPositionCount(); ++i) {
      TEBAngebotRechnungPosition *sub = formerParent->SubPosition(i);
      if (sub && sub->GetPosNr() != i) {
        sub->SetPosNr(i);
        sub->Store(true);
      }
    }
    return;
  }
  // Roots count among themselves, so printed numbers never jump after a delete.
  int root = 0;
  // E.g. roots numbered 0, 2, 3 after deleting 1 become 0, 1, 2, and only the last two are stored.
  for (int i = 0; i < PositionCount(); ++i) {
    TEBAngebotRechnungPosition *pos = Position(i);
    if (!pos || !isRoot(pos))
      continue;
    if (pos->GetPosNr() != root) {
      pos->SetPosNr(root);
      pos->Store(true);
    }
    ++root;
  }
}

// Positions go first, then payments, then the invoices listed for the document, each through the
// base TEntityBean::Remove, so no overriding Remove of a partner runs. The document itself is
// skipped if it appears in its own lists.
void TEBAngebotRechnung::Remove()
{
  // Partners are collected first: removing one changes the lists being read.
  std::vector<TEntityBean *> removed;
  auto collect = [](TEntityBeanAssociation *a) {
    std::vector<TEntityBean *> beans;
    for (int i = 0; i < a->Count(); ++i)
      if (TEntityBean *b = fv::partnerAt(a, i))
        beans.push_back(b);
    return beans;
  };
  const std::vector<TEntityBean *> positions = collect(AngebotRechnungPositionList());
  const std::vector<TEntityBean *> payments = collect(RechnungsZahlungList());
  const std::vector<TEntityBean *> invoices = collect(RechnungList());

  TQVDatabaseHandler *db = GetDBHandler();
  db->BeginTrans();
  try {
    for (const auto *group : {&positions, &payments, &invoices})
      for (TEntityBean *b : *group)
        if (b != this) {
          b->TEntityBean::Remove();
          removed.push_back(b);
        }
    TEntityBean::Remove();
    db->CommitTrans();
  } catch (...) {
    db->RollbackTrans();
    throw;
  }
  // Partners are freed only after the commit; after a rollback the catch rethrows and nothing is
  // freed.
  for (TEntityBean *b : removed)
    if (b->IsAddedToGlobalList())
      TEntityBeanGlobalList::Instance().Free(b);
}
