#pragma once
// Document-level operations of offers and invoices beyond the bean's own:
// the place of a new invoice in its offer's chain and the duplicate of an
// invoice.
class TEBAngebotRechnung;

namespace fv {

// TRIndex of an invoice made from `offer`: the number of invoices the offer
// already has (0 without offer).
int newInvoiceTRIndex(TEBAngebotRechnung *offer);

// "Rechnung duplizieren": a new invoice with new IDs for itself and its
// positions. It takes the heading, addressee, offer link (with the next
// TRIndex), project, object, texts, template, remarks and the position tree;
// no payments, no number, today's date, status 0. The original is unchanged.
// Stored in one transaction; the copy is in the global list.
TEBAngebotRechnung *duplicateInvoice(TEBAngebotRechnung *source);

} // namespace fv
