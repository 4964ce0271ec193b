/*
 * Stores the new invoice before adding its lump-sum position, stores that position, then
 * recalculates the document's totals and stores it again, so the tests see stored gross and net
 * amounts.
 */
#pragma once
// A stored invoice of one position, net 100,00 at 19 %: gross 119,00.
#include "model/EBAngebotRechnung.h"
#include "model/EBAngebotRechnungPosition.h"

namespace fv::test {

inline TEBAngebotRechnung *newInvoice(TQVDatabaseHandler *h, const QString &name) {
  auto *doc = TEBAngebotRechnung::Create(-1, h);
  doc->SetArt(int(AngebotRechnungArt::AARechnung));
  doc->SetName(name);
  doc->Store(true);
  TEBAngebotRechnungPosition *p = doc->NewPosition();
  p->SetName("Beratung");
  p->SetTyp(int(PositionTyp::ATPauschal));
  p->SetMwStSatz(0.19);
  p->SetBetrag(100);
  p->RecalcAndStore(true);
  QString message;
  doc->Recalc(message);
  doc->Store(true);
  return doc;
}

} // namespace fv::test
