#pragma once
// The offer and invoice dialogs' commands in the main window.
namespace fv {

class CommandRegistry;

void contributeDocuments(CommandRegistry &registry);

inline constexpr const char *kChooseInvoiceForPayment =
    "Bitte wählen zuerst die Rechnung aus, zu der Sie eine Zahlung eintragen möchten.";

} // namespace fv
