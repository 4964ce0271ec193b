#pragma once
// The offer and invoice dialogs' commands in the main window.
#include <functional>

namespace fv {

class CommandHost;
class CommandRegistry;
struct DocumentEditorContext;

void contributeDocuments(CommandRegistry &registry);
// The report engine fills its part of the editor's context ("Dokument
// erstellen", "Vorlagen bearbeiten"); unset, both buttons stay disabled.
void SetDocumentReportHooks(std::function<void(CommandHost &, DocumentEditorContext &)> hooks);

inline constexpr const char *kChooseInvoiceForPayment =
    "Bitte wählen zuerst die Rechnung aus, zu der Sie eine Zahlung eintragen möchten.";

} // namespace fv
