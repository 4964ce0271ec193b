#pragma once
// The offers and invoices of an element, without widgets: the rows of the
// "Angebote && Rechnungen" tab of a contact-family element, and what the
// offer/invoice page shows of a document (details, invoice tree, sums).
#include "ui/main/AngebotRechnungSums.h"
#include <QList>
#include <QString>

class TQVDatabaseHandler;
class TEntityBean;

namespace fv {

struct AngebotRechnungRow {
  int id = -1;
  bool rechnung = false;
  QString art;           // "Rechnung" or "Angebot"
  QString nummer, ueberschrift;
  QString status;        // the invoice or offer status caption
  QString brutto;        // "1.234,50"
  QString gezahlt;       // empty below 0.01
  QString datum;         // "dd.mm.yyyy"
  QString faelligkeit;   // empty unless above 10000
  QString bemerkungen;
};

// The column of `AngebotRechnung` that holds an element of this class
// ("TEBKunde" -> "Kunde_ID"); empty for classes without the tab.
QString angebotRechnungPartnerColumn(const QString &ebClassName);
// The element's offers and invoices, in the association's order (TRIndex, Name).
QList<AngebotRechnungRow> loadElementAngebotRechnungen(TQVDatabaseHandler *h, const QString &ebClassName, int elementID);

// ------------------------------------------------------------------ the offer/invoice page

struct AngebotRechnungTreeRow {
  int id = -1;
  QString nummer, datum, faelligkeit, status, brutto, gezahlt;
};

struct AngebotRechnungPage {
  bool hasOffer = false;
  bool isInvoice = false;       // the shown document is an invoice
  QString buttonCaption;        // "Angebot bearbeiten" / "Angebot erstellen"
  // With an offer: the offer's details.
  QString adressat, datum, bindefrist, nummer, bemerkungen, status, zuordnungen;
  QList<AngebotRechnungTreeRow> rechnungen;
  AngebotRechnungSums sums;
};

// What the page shows for a loaded TEBAngebotRechnung (none: all empty).
AngebotRechnungPage angebotRechnungPage(TEntityBean *document);

} // namespace fv
