/*
 * Describes the edit pages of the element types as static data. Each page has its names, flags,
 * parent caption and fields, and each field has a kind, a caption and combo box settings.
 * buildPages fills the list once, on the first call of elementPages, and the lookups return
 * references or pointers into function-local statics that stay valid for the whole run. The file
 * also holds the fixed choice lists and the recurrence table, which maps (base, factor) pairs to
 * their texts and back.
 */
#include "ui/main/PageFields.h"

namespace fv {

namespace {

// Field and control names are read as Latin-1 and captions as UTF-8, so umlauts such as "Straße"
// survive. The control stays empty unless it is given, as with field "SollBeginn" and control
// "SollAnfang".
PageField f(const char *field, int kind, const char *caption, bool required = false, const char *control = nullptr) {
  PageField p;
  p.field = QString::fromLatin1(field);
  p.kind = kind;
  p.required = required;
  p.caption = QString::fromUtf8(caption);
  if (control) p.control = QString::fromLatin1(control);
  return p;
}

// Turns a field into a combo box limited to the given choices, which are stored in the field.
PageField fixed(PageField p, const QStringList &choices) {
  p.controlKind = PageControl::FixedCombo;
  p.choices = choices;
  return p;
}

// Turns a field into a combo box filled from the configuration list with the given number, which
// is stored as given.
PageField config(PageField p, int list) {
  p.controlKind = PageControl::ConfigCombo;
  p.configList = list;
  return p;
}

QList<ElementPage> buildPages() {
  QList<ElementPage> pages;
  // One notes field is shared by most pages. The Notizen page uses its own caption, "Notiz", for
  // the same column.
  const PageField notes = f("Bemerkungen", pkMemo, "Notizen");

  // Flags combine with |. On every page here, the text after the flags is set exactly when
  // psParent is among the flags. The fields start empty and are filled next.
  ElementPage projekt{QStringLiteral("Projekte"), QStringLiteral("Projekt"), true,
                      psParent | psKunde | psProjektStatus, QStringLiteral("Übergeordnetes Projekt:"), {}};
  projekt.fields = {f("Name", pkText, "Projektname", true),
                    f("SollBeginn", pkDate, "Projektanfang (geplant)", false, "SollAnfang"),
                    f("SollEnde", pkDate, "Projektende (geplant)"),
                    f("IstBeginn", pkDate, "Projektanfang (durchgeführt)", false, "IstAnfang"),
                    f("IstEnde", pkDate, "Projektende (durchgeführt)"),
                    notes};
  pages << projekt;

  ElementPage mitarbeiter{QStringLiteral("Mitarbeiter"), QStringLiteral("Mitarbeiter"), true,
                          psParent | psLoginPasswort, QStringLiteral("Vorgesetzter:"), {}};
  // Anrede and Titel offer fixed choices, and Anrede includes an empty entry.
  mitarbeiter.fields = {fixed(f("Anrede", pkText, "Anrede"), anredeChoices()),
                        f("Nachname", pkText, "Nachname", true),
                        f("Vorname", pkText, "Vorname"),
                        f("Vorname2", pkText, "Vorname2"),
                        fixed(f("Titel", pkText, "Titel"), titelChoices()),
                        f("Geburtsdatum", pkDate, "Geburtsdatum"),
                        f("BeschaeftigtVon", pkDate, "Beschäftigungsbeginn"),
                        f("BeschaeftigtBis", pkDate, "Beschäftigungsende"),
                        f("Personalnummer", pkText, "Personalnummer"),
                        f("Sozialversicherungsnummer", pkText, "Sozialversicherungsnummer"),
                        notes,
                        f("Login", pkText, "Login")};
  pages << mitarbeiter;

  ElementPage objekt{QStringLiteral("Objekte"), QStringLiteral("Objekt"), true,
                     psParent | psKunde | psStammnummerHidden, QStringLiteral("Übergeordnetes Objekt:"), {}};
  objekt.fields = {f("Name", pkText, "Objektname", true),
                   f("NameZusatz1", pkText, "Zusatz 1"),
                   f("NameZusatz2", pkText, "Zusatz 2"),
                   f("Erstellungsdatum", pkDate, "Erstellungsdatum"),
                   f("Kaufdatum", pkDate, "Kaufdatum"),
                   f("Verkaufsdatum", pkDate, "Verkaufsdatum"),
                   f("Anzahl", pkFloat, "Anzahl"),
                   notes};
  pages << objekt;

  ElementPage aktion{QStringLiteral("Aktionen"), QStringLiteral("Aktion"), true, psAktionDatum, QString(), {}};
  // Art and Status take their choices from configuration lists, and only Name is required.
  aktion.fields = {config(f("Art", pkText, "Art"), 1005),
                   f("Name", pkText, "Bezeichnung", true),
                   f("NameZusatz1", pkText, "Zusatz 1"),
                   f("NameZusatz2", pkText, "Zusatz 2"),
                   f("Datum", pkDate, "Datum"),
                   config(f("Status", pkText, "Status"), 1003),
                   f("Erledigt", pkBoolean, "Erledigt"),
                   notes};
  pages << aktion;

  // This one page serves Kontakte and, through elementPageForTypeName, also Mandanten, Lieferanten
  // and Kunden.
  ElementPage kontakte{QStringLiteral("Kontakte"), QStringLiteral("Kontakte"), true,
                       psParent | psStammnummer | psEmailCheck, QStringLiteral("Übergeordnet:"), {}};
  kontakte.fields = {f("Firma", pkText, "Firma"),
                     f("FirmaZusatz", pkText, "Zusatz"),
                     fixed(f("Anrede", pkText, "Anrede"), anredeChoices()),
                     f("Nachname", pkText, "Nachname"),
                     f("Vorname", pkText, "Vorname"),
                     fixed(f("Titel", pkText, "Titel"), titelChoices()),
                     f("Strasse", pkText, "Straße"),
                     f("PLZ", pkText, "PLZ"),
                     f("Ort", pkText, "Ort"),
                     f("Land", pkText, "Land"),
                     f("Email1", pkText, "Email 1"),
                     f("Email2", pkText, "Email 2"),
                     f("Web", pkText, "Homepage"),
                     f("TelefonFest", pkText, "Telefon"),
                     f("TelefonMobil", pkText, "Handy"),
                     f("Fax", pkText, "Fax"),
                     notes};
  pages << kontakte;

  ElementPage termin{QStringLiteral("Termine"), QStringLiteral("Termine"), true, psWiederholung, QString(), {}};
  termin.fields = {f("Name", pkText, "Betreff", true),
                   f("Beginn", pkDateTime, "Beginn"),
                   f("Ende", pkDateTime, "Ende"),
                   f("Ganztaegig", pkBoolean, "Ganztägig"),
                   notes};
  pages << termin;

  ElementPage ressource{QStringLiteral("Ressourcen"), QStringLiteral("Ressourcen"), true, psParent,
                        QStringLiteral("Übergeordnete Ressource:"), {}};
  ressource.fields = {f("Name", pkText, "Name", true), f("Anzahl", pkFloat, "Anzahl"), notes};
  pages << ressource;

  ElementPage notiz{QStringLiteral("Notizen"), QStringLiteral("Notizen"), true, psParent,
                    QStringLiteral("Übergeordnete Notiz:"), {}};
  notiz.fields = {f("Name", pkText, "Kurztitel", true),
                  config(f("Status", pkText, "Status"), 1002),
                  f("Erledigt", pkBoolean, "Erledigt"),
                  f("Bemerkungen", pkMemo, "Notiz")};
  pages << notiz;

  // A flags value of 0 sets none of the ps flags.
  ElementPage dokument{QStringLiteral("Dokumente"), QStringLiteral("Dokumente"), true, 0, QString(), {}};
  dokument.fields = {f("Name", pkText, "Bezeichnung", true),
                     f("Nummer", pkText, "Nummer"),
                     f("Version", pkText, "Version"),
                     config(f("Status", pkText, "Status"), 1000),
                     config(f("Typ", pkText, "Art"), 1001),
                     f("Kategorie1", pkText, "Kategorie 1"),
                     f("Kategorie2", pkText, "Kategorie 2"),
                     f("Verfasser", pkText, "Verfasser"),
                     f("Erstelldatum", pkDateTime, "Erstellungsdatum"),
                     f("Aenderungsdatum", pkDateTime, "Änderungsdatum"),
                     f("Suchbegriffe", pkMemo, "Suchbegriffe"),
                     f("Zusammenfassung", pkMemo, "Zusammenfassung"),
                     notes,
                     f("Seitenanzahl", pkInteger, "Seitenanzahl")};
  pages << dokument;

  ElementPage aufgabe{QStringLiteral("Aufgaben"), QStringLiteral("Aufgaben"), true, psAufgabeStatus, QString(), {}};
  aufgabe.fields = {f("Name", pkText, "Bezeichnung", true),
                    f("Beginn", pkDateTime, "Beginn"),
                    f("Ende", pkDateTime, "Ende"),
                    notes};
  pages << aufgabe;

  // This page is built with false and without fields, unlike every other page.
  pages << ElementPage{QStringLiteral("Angebote/Rechnungen"), QStringLiteral("AngebotRechnung"), false,
                       psAngebotRechnung, QString(), {}};
  return pages;
}

} // namespace

const QList<PageField> &commonPageFields() {
  // Two fields kept apart from the page lists; Archiv has an empty caption.
  static const QList<PageField> fields = {f("Archiv", pkBoolean, ""), f("Erinnerung", pkDate, "Erinnerungsdatum")};
  return fields;
}

const QList<ElementPage> &elementPages() {
  // Built on first use; C++ guarantees a single initialisation even with concurrent first calls.
  static const QList<ElementPage> pages = buildPages();
  return pages;
}

const ElementPage *elementPageForTypeName(const QString &typeName) {
  QString name = typeName;
  // Three type names share the Kontakte page. Any other name must equal a page name exactly, or
  // nullptr is returned. The pointer refers into the static list and stays valid.
  if (name == QLatin1String("Mandanten") || name == QLatin1String("Lieferanten") || name == QLatin1String("Kunden"))
    name = QStringLiteral("Kontakte");
  for (const ElementPage &p : elementPages())
    if (p.name == name) return &p;
  return nullptr;
}

const QStringList &titelChoices() {
  // Unlike anredeChoices, this list has no empty entry.
  static const QStringList l = {QStringLiteral("Dr."), QStringLiteral("Dr.-Ing."), QStringLiteral("Dr.-Inf."),
                                QStringLiteral("Dr. rer. nat."), QStringLiteral("Prof.")};
  return l;
}

const QStringList &anredeChoices() {
  // The empty first entry lets a salutation be left out.
  static const QStringList l = {QString(), QStringLiteral("Herr"), QStringLiteral("Frau")};
  return l;
}

const QStringList &aufgabePriorityChoices() {
  // Six entries, ordered from least to most important.
  static const QStringList l = {QStringLiteral("nicht wichtig"), QStringLiteral("weniger wichtig"),
                                QStringLiteral("normal"),        QStringLiteral("bevorzugt"),
                                QStringLiteral("wichtig"),       QStringLiteral("sehr wichtig")};
  return l;
}

const QStringList &aufgabeStatusChoices() {
  // The first entry is empty, ahead of the five status texts.
  static const QStringList l = {QString(), QStringLiteral("unsicher"), QStringLiteral("bereit/ruhend"),
                                QStringLiteral("in Bearbeitung"), QStringLiteral("erledigt"),
                                QStringLiteral("abgebrochen")};
  return l;
}

namespace {
// For base 1 the factor counts days (7 weekly, 14 every two weeks), and for base 2 it counts
// months (3 quarterly, 12 yearly). The pair {0, 0} with empty text means no repetition.
struct Recurrence {
  int base, factor;
  const char *text;
};
// Order matters: entry i here is entry i of wiederholungChoices.
const Recurrence kRecurrences[] = {{0, 0, ""},
                                   {1, 1, "täglich"},
                                   {1, 7, "wöchentlich"},
                                   {1, 14, "alle 2 Wochen"},
                                   {1, 28, "alle 4 Wochen"},
                                   {2, 1, "monatlich"},
                                   {2, 2, "alle 2 Monate"},
                                   {2, 3, "quartalsweise"},
                                   {2, 6, "halbjährlich"},
                                   {2, 12, "jährlich"}};
} // namespace

const QStringList &wiederholungChoices() {
  static const QStringList l = [] {
    QStringList out;
    for (const Recurrence &r : kRecurrences) out << QString::fromUtf8(r.text);
    return out;
  }();
  return l;
}

// Unknown pairs give an empty text, the same as {0, 0}, so callers cannot tell them apart by the
// text. Example: (2, 3) gives "quartalsweise".
QString wiederholungText(int base, int factor) {
  for (const Recurrence &r : kRecurrences)
    if (r.base == base && r.factor == factor) return QString::fromUtf8(r.text);
  return QString();
}

// The reverse of wiederholungText: the empty text yields (0, 0) and true. An unknown text returns
// false and leaves both outputs untouched. Both pointers must be valid.
bool wiederholungPair(const QString &text, int *base, int *factor) {
  for (const Recurrence &r : kRecurrences)
    if (text == QString::fromUtf8(r.text)) {
      *base = r.base;
      *factor = r.factor;
      return true;
    }
  return false;
}

const QStringList &projektStatusDefaultChoices() {
  // Default project status texts; the eight entries keep this order.
  static const QStringList l = {QStringLiteral("Neu"),           QStringLiteral("Angebot erstellt"),
                                QStringLiteral("Auftrag erhalten"), QStringLiteral("Auftrag abgelehnt"),
                                QStringLiteral("Abgebrochen"),   QStringLiteral("In Bearbeitung"),
                                QStringLiteral("Ruhend"),        QStringLiteral("Abgeschlossen")};
  return l;
}

} // namespace fv
