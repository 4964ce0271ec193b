#pragma once
// The element pages as data: which element field each page shows, in which
// control, of which kind, whether it is required and how messages name it.
// The pages are built from this table; the controller checks and transfers
// values by it.
#include <QList>
#include <QString>
#include <QStringList>

namespace fv {

// Kinds follow the detail data type numbering of the extra data.
enum PageFieldKind : int { pkText = 0, pkMemo = 1, pkInteger = 2, pkFloat = 3, pkBoolean = 6, pkDate = 7, pkDateTime = 9 };

// How an edit control offers its value.
enum class PageControl {
  Default,      // by kind: line edit, memo, number, check box, date
  FixedCombo,   // editable combo with a fixed choice list (`choices`)
  ConfigCombo,  // combo filled from configuration list `configList`
};

struct PageField {
  QString field;      // element value name
  int kind = pkText;
  bool required = false;
  QString caption;    // name in messages
  QString control;    // control suffix after "<prefix>Display"/"<prefix>Edit"; the field name when empty
  PageControl controlKind = PageControl::Default;
  QStringList choices;
  int configList = 0;
  int maxLength() const { return kind == pkText ? 255 : 0; }
  QString controlSuffix() const { return control.isEmpty() ? field : control; }
};

// Fields that are not a plain value-to-control binding.
enum PageSpecial : unsigned {
  psParent = 1u << 0,         // "Parent" association with a picker
  psKunde = 1u << 1,          // "Kunde" association with a picker
  psStammnummer = 1u << 2,    // visible master number
  psStammnummerHidden = 1u << 3, // master number kept without a control
  psLoginPasswort = 1u << 4,  // employee login and password
  psProjektStatus = 1u << 5,  // project state index and progress
  psAufgabeStatus = 1u << 6,  // task priority and state indexes
  psWiederholung = 1u << 7,   // appointment recurrence
  psAktionDatum = 1u << 8,    // a new action starts today
  psEmailCheck = 1u << 9,     // e-mail address warnings
  psAngebotRechnung = 1u << 10, // filled by the offer/invoice page
};

struct ElementPage {
  QString name;      // "Kontakte", "Projekte", ...
  QString prefix;    // control name prefix
  bool hasEdit = true;
  unsigned specials = 0;
  QString parentLabel; // caption of the parent label
  QList<PageField> fields;
  bool has(PageSpecial s) const { return (specials & s) != 0; }
  // Whether the page shows `Bemerkungen` in its own memo (notes) instead of the common one.
  bool ownNotesMemo() const { return name == QLatin1String("Notizen"); }
  QString displayName(const QString &suffix) const { return prefix + QLatin1String("Display") + suffix; }
  QString editName(const QString &suffix) const { return prefix + QLatin1String("Edit") + suffix; }
};

// Archive flag and reminder date on every page.
const QList<PageField> &commonPageFields();
const QList<ElementPage> &elementPages();
// The page of an element type name; "Kunden", "Mandanten" and "Lieferanten"
// use "Kontakte". None for an unknown name.
const ElementPage *elementPageForTypeName(const QString &typeName);

// Fixed choices.
const QStringList &titelChoices();
const QStringList &anredeChoices();
const QStringList &aufgabePriorityChoices();
const QStringList &aufgabeStatusChoices();
const QStringList &wiederholungChoices();
// Default of configuration list 1004 (project states).
const QStringList &projektStatusDefaultChoices();

// Appointment recurrence: (base, factor) <-> choice text ("" for none or an unknown pair).
QString wiederholungText(int base, int factor);
// False for a text that is not a choice; "" gives (0,0).
bool wiederholungPair(const QString &text, int *base, int *factor);

} // namespace fv
