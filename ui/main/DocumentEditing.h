#pragma once
// How the offer/invoice tab and page open the offer/invoice editor, which
// lives in a feature library above this one.
#include <functional>

class TEntityBean;

namespace fv {

enum class DocumentEdit { NewOffer, NewInvoice, Edit, Duplicate };

// document: the one to edit or duplicate, or the offer a new invoice is made
// from (none: an invoice without offer); adressat: the addressee of a new
// document (none: not chosen). Returns the document the editor stored, none
// when nothing was stored or it did not open; it shows its own refusals.
using DocumentEditor = std::function<TEntityBean *(DocumentEdit what, TEntityBean *document, TEntityBean *adressat)>;

} // namespace fv
