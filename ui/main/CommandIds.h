#pragma once
// The ids of the commands feature libraries contribute to the main window.
// An id is also the object name of the command's QAction, so start page
// links ("AKTION:MenuHilfeUpdate") and tests find it by this name.
namespace fv::cmd {

// Bearbeiten
inline constexpr char Zahlungseingang[] = "MenuBearbeitenZahlungseingang";
// Berichte
inline constexpr char Berichtverwaltung[] = "MenuBerichtverwaltung";
// Extras
inline constexpr char InfoCenter[] = "MenuExtrasInfoCenter";
inline constexpr char EmailCenter[] = "MenuExtrasEmailCenter";
inline constexpr char EmailsAbrufen[] = "MenuExtrasEmailsAbrufen";
inline constexpr char Zeiterfassung[] = "MenuExtrasZeiterfassung";
inline constexpr char Datensicherung[] = "MenuExtrasArchiv";
inline constexpr char ImportExport[] = "MenuExtrasImportExport";
inline constexpr char ImportOutlook[] = "MenuExtrasImportOutlook";
inline constexpr char Datenbankreorganisation[] = "MenuExtrasDatenbankReorganisierung";
// Einstellungen
inline constexpr char Optionen[] = "MenuEinstellungenOptionen";
inline constexpr char NavigationsbaumAnpassen[] = "MenuNavNavigationsbaumanpassen";
inline constexpr char Angebotsnummer[] = "MenuEinstellungenAngebotsnummer";
inline constexpr char Rechnungsnummer[] = "MenuEinstellungenRechnungsnummer";
inline constexpr char KopfFusszeile[] = "MenuEinstellungenKopfFusszeile";
// Hilfe
inline constexpr char Support[] = "MenuHilfeSupport";
inline constexpr char SoftwareAktualisieren[] = "MenuHilfeUpdate";

// Every id above, in menu order: what the program offers once every feature
// has contributed its command.
inline constexpr const char *kAll[] = {Zahlungseingang,   Berichtverwaltung, InfoCenter,      EmailCenter,     EmailsAbrufen,
                                       Zeiterfassung,     Datensicherung,  ImportExport,
                                       ImportOutlook,     Datenbankreorganisation, Optionen,
                                       NavigationsbaumAnpassen, Angebotsnummer, Rechnungsnummer, KopfFusszeile,
                                       Support,  SoftwareAktualisieren};

} // namespace fv::cmd
