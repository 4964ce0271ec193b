#pragma once
// One action on an offer or invoice (a position, a deletion, a payment)
// stored in one transaction together with the document's new totals.
#include <functional>

class TEBAngebotRechnung;

namespace fv {

// Runs fn in a transaction of the document's handler. Before the engine has
// it run again (deadlock, serialisation failure), and when it fails for good,
// the document, its positions and its payments get back the state they had
// in memory before, so that their next store writes them again.
void runDocumentAction(TEBAngebotRechnung *doc, const std::function<void()> &fn);

} // namespace fv
