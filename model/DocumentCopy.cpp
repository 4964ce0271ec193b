/*
 * Makes a new invoice from an existing one inside one database transaction. duplicateInvoice
 * copies the header fields, links the copy to the source's offer with the next TRIndex, rebuilds
 * the position tree depth first through copyTree, and lets a final Recalc set the copy's totals
 * from the copied positions. On any exception the transaction is rolled back and the exception is
 * passed on.
 */
#include "model/DocumentCopy.h"
#include "core/DateSerial.h"
#include "db/DatabaseHandler.h"
#include "model/EBAngebotRechnung.h"
#include "model/EBAngebotRechnungPosition.h"

namespace fv {

namespace {

using Pos = TEBAngebotRechnungPosition;

// Copies one source position and then, recursively, its sub-positions. NewPosition links the new
// position under parent, and the source's PosNr then replaces the number NewPosition chose.
// Positions deeper than depth 64 (roots are depth 0) are not copied.
void copyTree(TEBAngebotRechnung *target, Pos *source, Pos *parent, int depth) {
  if (!source || depth > 64) return;
  Pos *p = target->NewPosition(parent);
  p->SetName(source->GetName());
  p->SetNameZusatz(source->GetNameZusatz());
  p->SetNameSummary(source->GetNameSummary());
  p->SetPosNr(source->GetPosNr());
  p->SetTyp(source->GetTyp());
  p->SetIsBrutto(source->GetIsBrutto());
  p->SetZeitraumVon(source->GetZeitraumVon());
  p->SetZeitraumBis(source->GetZeitraumBis());
  p->SetAnzahl(source->GetAnzahl());
  p->SetEinheit(source->GetEinheit());
  p->SetGrundbetrag(source->GetGrundbetrag());
  p->SetBetrag(source->GetBetrag());
  p->SetMwStSatz(source->GetMwStSatz());
  p->SetBetragNetto(source->GetBetragNetto());
  p->SetBetragMwSt(source->GetBetragMwSt());
  p->SetBetragBrutto(source->GetBetragBrutto());
  p->SetBemerkungen(source->GetBemerkungen());
  p->SetProjekt(source->GetProjekt());
  p->SetObjekt(source->GetObjekt());
  p->SetAngebotsPosition(source->GetAngebotsPosition());
  // Each new position is stored before its own sub-positions are created below it.
  p->Store(true);
  for (int i = 0; i < source->SubPositionCount(); ++i) copyTree(target, source->SubPosition(i), p, depth + 1);
}

} // namespace

// Counts the offer's invoices at the moment of the call, e.g. an offer with two invoices gives
// index 2.
int newInvoiceTRIndex(TEBAngebotRechnung *offer) { return offer ? offer->RechnungList()->Count() : 0; }

TEBAngebotRechnung *duplicateInvoice(TEBAngebotRechnung *source) {
  TQVDatabaseHandler *db = source->GetDBHandler();
  auto *copy = TEBAngebotRechnung::Create(-1, db);
  db->BeginTrans();
  try {
    copy->SetArt(source->GetArt());
    TEBAngebotRechnung *offer = source->GetAngebot();
    // Read before the copy is linked to the offer, so it counts only the invoices the offer lists
    // at this moment.
    copy->SetTRIndex(newInvoiceTRIndex(offer));
    copy->SetAngebot(offer);
    copy->SetUeberschrift(source->GetUeberschrift());
    copy->SetDatum(todaySerial());
    copy->SetBindefrist(source->GetBindefrist());
    copy->SetFaelligkeit(source->GetFaelligkeit());
    copy->SetLeistungszeitraum(source->GetLeistungszeitraum());
    copy->SetAnrede(source->GetAnrede());
    copy->SetAbschluss(source->GetAbschluss());
    copy->SetAnlagen(source->GetAnlagen());
    copy->SetBemerkungen(source->GetBemerkungen());
    copy->SetAngebotStatus(0);
    copy->SetRechnungStatus(0);
    copy->SetAdressat(source->Adressat());
    copy->SetProjekt(source->GetProjekt());
    copy->SetObjekt(source->GetObjekt());
    copy->SetFastReportVorlage(source->GetFastReportVorlage());
    // The copy is stored before its positions are created, and stored again after Recalc has set
    // its totals from them.
    copy->Store(true);
    for (int i = 0; i < source->RootPositionCount(); ++i) copyTree(copy, source->RootPosition(i), nullptr, 0);
    QString message;
    copy->Recalc(message);
    copy->Store(true);
    db->CommitTrans();
  } catch (...) {
    db->RollbackTrans();
    throw;
  }
  return copy;
}

} // namespace fv
