#pragma once
// An offer or an invoice (told apart by `Art`) with its tree of positions and
// its payments: totals per VAT rate, paid amount and the automatic status.
#include "model/EBBaseAngebotRechnung.h"
#include "model/InvoiceCalc.h"

class TEBAngebotRechnungPosition;
class TEBRechnungsZahlung;

class TEBAngebotRechnung : public TEBBaseAngebotRechnung {
  FV_ENTITY_CLASS(TEBAngebotRechnung)
public:
  // Totals, splits, paid amount and automatic status from the stored
  // position amounts and payments. False with the message when more than
  // five VAT rates occur (the totals still cover every position). Does not store.
  bool Recalc(QString &ErrorMessage);
  // Recalc on the positions and payments as they are stored now (other
  // workstations may have changed theirs), then Store(true): one transaction
  // (inside the caller's when there is one) that is the document's only
  // writer, so the last one to store it sees every position stored before.
  bool RecalcAndStore(QString &ErrorMessage);

  // The first set of Kunde, Mandant, Lieferant, Kontakt; none otherwise.
  TEntityBean *Adressat();
  // Sets a customer, client, supplier or contact and clears the other three;
  // nullptr clears all four; any other class throws fv::Exception.
  void SetAdressat(TEntityBean *EB);

  // Deletes the document with its positions, payments and the invoices made
  // from it (whose own positions and payments are only detached), in one
  // transaction. The object itself is not freed.
  void Remove();

  // Positions without parent, in the order of the document's position list.
  int RootPositionCount();
  TEBAngebotRechnungPosition *RootPosition(int index);

  // Partner beans through their references (loaded on demand).
  int PositionCount();
  TEBAngebotRechnungPosition *Position(int index);
  int ZahlungCount();
  TEBRechnungsZahlung *Zahlung(int index);

  // A new position in this document (below parent when given) with its PosNr.
  TEBAngebotRechnungPosition *NewPosition(TEBAngebotRechnungPosition *parent = nullptr);
  // PosNr for a new root position: one above the highest root number.
  int NewRootPosNr();
  // After a position was deleted: renumbers the remaining sub-positions of
  // its former parent (0, 1, 2 ...), or, for a root position, every root
  // position (0, 1, 2 ... in list order); stores each changed one.
  void RenumberAfterDelete(TEBAngebotRechnungPosition *formerParent);

  // The document's values as one snapshot for the totals.
  fv::DocumentTotals Totals(long double *paymentsSum = nullptr);
};
