/*
 * Turns stored offers and invoices into display strings for two views: the rows of an element's
 * tab and the details, invoice tree and sums of the document page. loadElementAngebotRechnungen
 * maps the element's class to a column with angebotRechnungPartnerColumn, queries the active
 * documents and formats each row. angebotRechnungPage starts from the shown document and switches
 * to its offer when it is an invoice with one. It collects that offer's invoices, or the lone
 * document, and passes their amounts to angebotRechnungSums. Every amount is formatted with two
 * decimals, and dates use the shared helpers in the anonymous namespace.
 */
#include "ui/main/AngebotRechnungListe.h"
#include "core/GermanFormat.h"
#include "db/DatabaseHandler.h"
#include "entity/EntityBean.h"
#include "entity/EntityBeanAssociation.h"
#include "model/EBAngebotRechnung.h"
#include "model/InvoiceCalc.h"
#include <cmath>

namespace fv {

namespace {

QString amount(double v) { return formatNumber(v, 2); }
// Serials of 10000 or less, including the 0 of an unset field, give an empty string instead of a
// date.
QString date(double serial) { return serial > 10000 ? formatDateTime(QStringLiteral("dd.mm.yyyy"), serial) : QString(); }

// Returns only the first bean of the named association; a missing or empty association gives
// nullptr.
TEntityBean *partner(TEntityBean *bean, const char *association) {
  TEntityBeanAssociation *a = bean->Associations()->FindAssociation(QString::fromLatin1(association));
  return a && a->Count() > 0 ? a->getItemEntityBean(0) : nullptr;
}

double num(TEntityBean *b, const char *field) { return b->GetValue(QString::fromLatin1(field)).toDouble(); }
// Any Art value other than AARechnung counts as an offer here.
bool isInvoice(TEntityBean *b) { return b->GetValue(QStringLiteral("Art")).toInt() == int(AngebotRechnungArt::AARechnung); }

AngebotRechnungTreeRow treeRow(TEntityBean *r) {
  AngebotRechnungTreeRow t;
  t.id = r->GetID();
  t.nummer = r->GetValue(QStringLiteral("Name")).toString();
  t.datum = date(num(r, "Datum"));
  t.faelligkeit = date(num(r, "Faelligkeit"));
  t.status = rechnungStatusCaption(r->GetValue(QStringLiteral("RechnungStatus")).toInt());
  t.brutto = amount(num(r, "BetragBrutto"));
  t.gezahlt = amount(num(r, "BetragBruttoGezahlt"));
  return t;
}

// The order follows the fields of DocumentAmounts: netto, mwSt, brutto, gezahlt.
DocumentAmounts amounts(TEntityBean *b) {
  return {num(b, "BetragNetto"), num(b, "BetragMwSt"), num(b, "BetragBrutto"), num(b, "BetragBruttoGezahlt")};
}

} // namespace

QString angebotRechnungPartnerColumn(const QString &ebClassName) {
  if (ebClassName == QLatin1String("TEBKunde")) return QStringLiteral("Kunde_ID");
  if (ebClassName == QLatin1String("TEBMandant")) return QStringLiteral("Mandant_ID");
  if (ebClassName == QLatin1String("TEBLieferant")) return QStringLiteral("Lieferant_ID");
  if (ebClassName == QLatin1String("TEBKontakt")) return QStringLiteral("Kontakt_ID");
  // An unknown class gives an empty column, and loadElementAngebotRechnungen then returns no rows.
  return {};
}

QList<AngebotRechnungRow> loadElementAngebotRechnungen(TQVDatabaseHandler *h, const QString &ebClassName, int elementID) {
  QList<AngebotRechnungRow> rows;
  const QString column = angebotRechnungPartnerColumn(ebClassName);
  // Without a column or with a non-positive ID, no query runs and the list is empty.
  if (column.isEmpty() || elementID <= 0) return rows;
  // The column name is put into the SQL text through arg and comes only from the four fixed names
  // above; the element ID is bound as :p1, and only rows with VersionHistoryActive=1 are read.
  TQVDataSet *ds = h->OpenSQL(
      QStringLiteral("SELECT [ID],[Art],[Name],[Ueberschrift],[AngebotStatus],[RechnungStatus],[BetragBrutto],"
                     "[BetragBruttoGezahlt],[Datum],[Faelligkeit],[Bemerkungen] FROM [AngebotRechnung] "
                     "WHERE [VersionHistoryActive]=1 AND [%1]=:p1 ORDER BY [TRIndex],[Name],[ID]")
          .arg(column),
      TVariantArray{elementID});
  // Closes the data set when the function leaves, also if a field read throws.
  DataSetCloser closer(ds);
  for (; !ds->Eof(); ds->Next()) {
    AngebotRechnungRow r;
    r.id = ds->Fields(0).AsInteger();
    r.rechnung = ds->Fields(1).AsInteger() == int(AngebotRechnungArt::AARechnung);
    r.art = r.rechnung ? QStringLiteral("Rechnung") : QStringLiteral("Angebot");
    r.nummer = ds->Fields(2).AsString();
    r.ueberschrift = ds->Fields(3).AsString();
    // Invoices show RechnungStatus (field 5), offers show AngebotStatus (field 4).
    r.status = r.rechnung ? rechnungStatusCaption(ds->Fields(5).AsInteger()) : angebotStatusCaption(ds->Fields(4).AsInteger());
    r.brutto = amount(ds->Fields(6).AsFloat());
    const double paid = ds->Fields(7).AsFloat();
    // A paid amount whose magnitude is below 0.01, e.g. 0.004, leaves the cell empty.
    r.gezahlt = std::fabs(paid) < 0.01 ? QString() : amount(paid);
    r.datum = date(ds->Fields(8).AsFloat());
    r.faelligkeit = date(ds->Fields(9).AsFloat());
    r.bemerkungen = ds->Fields(10).AsString();
    rows << r;
  }
  return rows;
}

AngebotRechnungPage angebotRechnungPage(TEntityBean *document) {
  AngebotRechnungPage p;
  p.buttonCaption = QStringLiteral("Angebot erstellen");
  // Defaults with no offer and no invoices, so a null document gives a page with empty sums.
  p.sums = angebotRechnungSums(std::nullopt, {});
  if (!document) return p;
  p.isInvoice = isInvoice(document);
  // An invoice leads to its first "Angebot" partner, which may be null; an offer is used as it is.
  TEntityBean *offer = p.isInvoice ? partner(document, "Angebot") : document;
  p.hasOffer = offer != nullptr;
  QList<TEntityBean *> invoices;
  if (offer) {
    p.buttonCaption = QStringLiteral("Angebot bearbeiten");
    if (auto *doc = dynamic_cast<TEBAngebotRechnung *>(offer))
      if (TEntityBean *a = doc->Adressat()) p.adressat = a->GetCaption();
    p.datum = date(num(offer, "Datum"));
    p.bindefrist = date(num(offer, "Bindefrist"));
    p.nummer = offer->GetValue(QStringLiteral("Name")).toString();
    p.bemerkungen = offer->GetValue(QStringLiteral("Bemerkungen")).toString();
    p.status = angebotStatusCaption(offer->GetValue(QStringLiteral("AngebotStatus")).toInt());
    QStringList assigned;
    for (const char *a : {"Projekt", "Objekt"})
      if (TEntityBean *b = partner(offer, a)) assigned << b->GetCaption();
    p.zuordnungen = assigned.join(u'\n');
    // The offer's invoices come from its "Rechnung" association, with null items skipped.
    if (TEntityBeanAssociation *a = offer->Associations()->FindAssociation(QStringLiteral("Rechnung")))
      for (int i = 0; i < a->Count(); ++i)
        if (TEntityBean *r = a->getItemEntityBean(i)) invoices << r;
  } else {
    // This branch runs only for an invoice without an offer, which is then the single tree row and
    // the only source of the sums.
    invoices << document;
  }
  QList<DocumentAmounts> invoiced;
  for (TEntityBean *r : invoices) {
    p.rechnungen << treeRow(r);
    invoiced << amounts(r);
  }
  // The offer columns are filled only when there is an offer.
  p.sums = angebotRechnungSums(offer ? std::optional<DocumentAmounts>(amounts(offer)) : std::nullopt, invoiced);
  return p;
}

} // namespace fv
