#pragma once
// A position of an offer or invoice: its amounts follow from its kind and
// entered values (see model/InvoiceCalc.h); positions form a tree below the
// document.
#include "model/EBBaseAngebotRechnungPosition.h"
#include "model/InvoiceCalc.h"

#include <QSet>

class TEBAngebotRechnungPosition : public TEBBaseAngebotRechnungPosition {
  FV_ENTITY_CLASS(TEBAngebotRechnungPosition)
public:
  // Computes this position and stores it; with ParentsAlso every ancestor is
  // recomputed and stored as well. One transaction (inside the caller's when
  // there is one): the tree is stored whole or not at all.
  void RecalcAndStore(bool ParentsAlso);
  // The computation alone (no store); true when a value changed.
  bool Recalc();

  // Printed number: PosNr + 1 behind the parent's full number, e.g. "2.1.3".
  QString GetFullPosNr();
  // "3 h x 80,00€/h" for quantity kinds, empty otherwise.
  QString GetBerechnung();

  // Removes the sub-positions (last to first, each freed), then this position.
  void Remove();

  // Partner beans through their references (loaded on demand).
  TEBAngebotRechnungPosition *ParentPosition();
  int SubPositionCount();
  TEBAngebotRechnungPosition *SubPosition(int index);

  fv::PositionAmounts Amounts();

private:
  using Snapshots = std::vector<std::pair<TEntityBean *, TEntityBean::StoreSnapshot>>;
  void recalcAndStore(bool parentsAlso, QSet<const TEntityBean *> &visited, Snapshots &stored);
  void removeTree(QSet<const TEntityBean *> &visited);
  void lockAndRefresh(const QSet<const TEntityBean *> &storedHere);
};
