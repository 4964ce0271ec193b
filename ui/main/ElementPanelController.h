#pragma once
// ElementPanelController: the element panel without widgets. It decides what
// ShowElement does (edit lock, rights, the save question), moves values between
// an element and the page in four directions (display, edit, check, write)
// and saves and deletes elements. A view (the real pages, or a test double)
// shows what it is told and hands back the values of its edit controls.
//
// Page values are keyed by element field name. For the display the
// controller hands out ready texts (Booleans as bool); for editing typed
// values: text as QString, numbers as double or int, dates as day serials
// (0 when empty), check boxes as bool. Special keys:
//   "Parent", "Kunde"          partner ID (int, -1 for none)
//   "ParentCaption", "KundeCaption"  caption of the partner
//   "Stammnummer"              text ("automatisch" for a new element with automatic numbering)
//   "StammnummerEnabled"       bool, edit only
//   "Login", "Passwort"        text; the password reads "<leer>" or "*****" until typed over
//   "Status", "Fortschritt"    project: choice index and track bar position 0..100
//                               (display: the choice text and "<n> %")
//   "Priority", "Status"       task: choice indexes (display: the choice texts)
//   "Wiederholung"             appointment: the choice text
//   "WiederholungEndlos"       bool (edit), "WiederholungEnde" day serial (edit) or text (display)
#include "ui/main/CategoryTree.h"
#include "ui/main/EditMode.h"
#include "ui/main/PageFields.h"
#include <QHash>
#include <QObject>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <optional>

class TEntityBean;
class TEntityBeanClass;
class TElementTypInfo;
class TElementTypInfos;
class TQVDatabaseHandler;
class TUserRights;

namespace fv {

using PageValues = QHash<QString, QVariant>;

class ElementPanelView {
public:
  virtual ~ElementPanelView() = default;
  // Shows the page (none: the empty panel) in display or edit mode.
  virtual void showPage(const ElementPage *page, bool edit) = 0;
  virtual void setCaption(const QString &caption) = 0;
  virtual void setValues(const ElementPage &page, const PageValues &values, bool edit) = 0;
  // The current values of the edit controls.
  virtual PageValues editValues(const ElementPage &page) const = 0;
  // "Bearbeiten", "Speichern", "Abbrechen", "Löschen".
  virtual void setCommandStates(bool edit, bool save, bool cancel, bool remove) = 0;
  // Takes over the value of the control that has the focus.
  virtual void commitPendingEdit() {}
  // The category tree; `available` is false for a type without categories.
  virtual void setCategories(const CategoryTree &tree, bool available, bool edit) {
    (void)tree, (void)available, (void)edit;
  }
  // Check marks changed by the spreading rules.
  virtual void updateCategoryChecks(const CategoryTree &tree) { (void)tree; }
  // The created/modified line.
  virtual void setCreatedModified(const QString &text) { (void)text; }
  // The master number edit after the numbering options changed; no text keeps the typed one.
  virtual void setStammnummer(const std::optional<QString> &text, bool enabled) { (void)text, (void)enabled; }
};

// The tab area below the page (extra data, references, e-mail, offers and
// invoices). The panel calls it where those tabs take part in showing,
// saving and deleting an element; without one the tab area stays empty.
class ElementTabsHost {
public:
  virtual ~ElementTabsHost() = default;
  // The element (none: a new element of the shown type, or nothing) was drawn.
  virtual void elementDrawn(TEntityBean *element, TElementTypInfo *typInfo, bool edit) = 0;
  // Before the element is stored: writes the changes of both detail grids into it.
  virtual void applyChanges(TEntityBean *element) = 0;
  // After the element was stored: links it to the element it was created for.
  virtual void afterStore(TEntityBean *element, bool isNew) = 0;
  // Before the element is removed: deletes its values with their counterparts.
  virtual void deleteValues(TEntityBean *element) = 0;
};

// What the panel needs of the rest of the program. Hooks that are not set do nothing.
struct ElementPanelServices {
  std::function<TQVDatabaseHandler *()> handler;
  TUserRights *rights = nullptr;
  TElementTypInfos *typInfos = nullptr;
  // Configuration choice list (1000..1005).
  std::function<QStringList(int listId)> choiceList;
  // Automatic master numbers for the type (setting 10040 + type or 10069).
  std::function<bool(int typId)> automaticStammnummer;
  // The next master number of the type, or 0 (TPresentation::GetNewStammnummer).
  std::function<int(int typId, bool ignoreActivated)> newStammnummer;
  // Opens the options at the master number page ("automatisch").
  std::function<void()> openStammnummerOptions;
  // Recomputes the caption of addresses and employees after writing.
  std::function<void(TEntityBean *)> recalcCaption;
  // Stored form of a non-empty password; unset: the salted hash of the login (db/PasswordHash.h).
  std::function<QString(const QString &)> hashPassword;
  // After a store: the e-mail address cache and the word index.
  std::function<void(TEntityBean *)> updateEmailCache;
  std::function<void(TEntityBean *)> indexElement;
  // Before a delete: the element leaves the word index and the e-mail address cache.
  std::function<void(TEntityBean *)> removeFromIndex;
  std::function<void(TEntityBean *)> removeFromEmailCache;
  // Whether the domain of an e-mail address resolves; unset: not checked.
  std::function<bool(const QString &domain)> domainResolves;
  std::function<void(TEntityBean *)> addToHistory;
  // Opens a web address (the web label); unset: the desktop's browser.
  std::function<void(const QUrl &)> openUrl;
  // A new e-mail to the address for the element (the e-mail labels).
  std::function<void(TEntityBean *, const QString &address)> newEmail;
  // The name of an employee by ID; unset: read from the employee table.
  std::function<QString(int employeeId)> employeeName;
  // The change history of the element; true after OK (the element is drawn again).
  std::function<bool(TEntityBean *)> showHistory;
  // The choice list editor for configuration list `listId` (the "..." beside
  // its combo box); true when the list was edited, `items` then holds it anew.
  std::function<bool(int listId, QStringList &items)> editChoiceList;
  // "Login und Nutzerrechte" for a stored employee: the rights dialog.
  std::function<void(TEntityBean *employee)> editRights;
  // The tab area; none leaves it empty.
  ElementTabsHost *tabs = nullptr;
  // After a save (true for a new element) and after a delete.
  std::function<void(bool isNew)> afterSave;
  std::function<void()> afterDelete;
};

class ElementPanelController : public QObject {
  Q_OBJECT
public:
  ElementPanelController(ElementPanelView &view, ElementPanelServices services);
  const ElementPanelServices &Services() const { return FServices; }

  bool ShowElement(TEntityBean *element, const TEntityBeanClass *elementClass, int preSelectParentID,
                   TEditMode editMode, bool addToHistory = false);
  // By ID and class name ("TEBKunde"): -1 with a class is a new element of
  // it, -1 without one shows nothing. The element is looked up in (or loaded
  // into) the global list.
  bool ShowElementByID(int id, const QString &ebClassName, TEditMode editMode, bool addToHistory = false,
                       int preSelectParentID = -1);
  bool StoreEditedElement();
  // "Löschen": true when the element was deleted.
  bool DeleteSelectedElement();
  // The checks of "Löschen" (right 3, the administrator login) and the
  // deletion itself under the element's lock with its values, word index and
  // address cache; usable for an element that is not shown.
  bool MayRemove(TEntityBean *element, TElementTypInfo *typInfo);
  bool RemoveElement(TEntityBean *element);
  // The tab area, when it is made after the panel.
  void SetTabs(ElementTabsHost *tabs) { FServices.tabs = tabs; }
  // Any edit control, picker result or generated password changed.
  void MarkChanged() {
    if (!FNoEvents && FSelectedElementEditmode) FSelectedElementEditChanged = true;
  }

  TEntityBean *SelectedElement() const { return FSelectedElement; }
  // What the commands act on: the shown element, or the document chosen on
  // the offer/invoice page (an invoice of the shown offer). The page sets it
  // and clears it whenever it is drawn.
  TEntityBean *CommandElement() const;
  void SetChosenDocument(TEntityBean *document);
  const TEntityBeanClass *SelectedElementClass() const { return FSelectedElementClass; }
  TElementTypInfo *SelectedElementTypInfo() const { return FSelectedElementTypInfo; }
  bool EditMode() const { return FSelectedElementEditmode; }
  bool EditChanged() const { return FSelectedElementEditChanged; }
  bool NoEvents() const { return FNoEvents; }

  // The four directions of GetSetValuesElement, usable on their own.
  PageValues readValues(TEntityBean *element, const ElementPage &page, int typId, bool edit, int preSelectParentID);
  // The messages of a failed check (empty when valid); may ask questions.
  // `silentFail` is set when the user declined a question.
  QStringList checkValues(TEntityBean *element, const ElementPage &page, int typId, const PageValues &values,
                          bool *silentFail);
  void writeValues(TEntityBean *element, const ElementPage &page, int typId, const PageValues &values);

  // A shown field of a linked list edited in its cell: the value (in the
  // page's form) goes into `element` at once, under its edit lock (a lock
  // already held stays), after the save checks of that field; the address
  // cache and word index follow as after a save. False with the message.
  bool StoreLinkedField(TEntityBean *element, const TElementTypInfo &type, const QString &field, const QVariant &value);
  // The page field that edits a shown field (any case); none when the field
  // is not on the type's page or is the login and password.
  static const PageField *LinkedField(const TElementTypInfo &type, const QString &field);

  // A category check mark was set or cleared in the tree (edit mode).
  void CategoryChecked(int id, bool on);
  const CategoryTree &Categories() const { return FCategories; }
  // After the category editor: the tree of the edited element again (check marks kept).
  void ReloadCategories();
  // "automatisch" beside the master number: the numbering options, then the
  // edit follows the new setting.
  void StammnummerOptions();
  // "halbautomatisch": after a Yes, a number from the automatic pool
  // (regardless of the setting) goes into the edit.
  void StammnummerHalbautomatisch();
  // "Login und Nutzerrechte": the rights of the shown employee; an employee
  // not saved yet has none to edit. True when the dialog was opened.
  bool EditRights();
  // The "..." beside a choice list: edits list `listId`; true with the new
  // entries in `items` when it changed.
  bool EditChoiceList(int listId, QStringList &items);
  // A click on the created/modified line: the change history.
  bool ShowChangeHistory();
  // "angelegt am … von … | zuletzt geändert am … von …" of the shown element.
  QString CreatedModifiedText();
  // The web label was clicked: opens the address when it is an http(s) address.
  bool OpenWebAddress(const QString &text);

  // Not editing: draws the shown element anew when another workstation
  // stored a newer version of it (one cheap query). True when it reloaded.
  bool RefreshIfStale();
  // "Aktualisieren", not editing: the shown element as stored now, drawn anew
  // with its tabs read again, for links and values made elsewhere change no
  // row of the element itself. True when something was drawn.
  bool Refresh();
  // Whether the stored active version of the element is newer than the loaded one.
  bool IsStale(TEntityBean *element);

  // The caption of a partner by ID and class (empty for none).
  QString partnerCaption(int id, const TEntityBeanClass &cls);
  // A new random password: 8 characters from letters and digits.
  static QString randomPassword();

  static const char *const kLockedText;
  static const char *const kSaveQuestion;

signals:
  // The shown element, its edit mode or its existence changed: commands
  // follow this one signal.
  void StateChanged();

private:
  void draw(int preSelectParentID);
  TQVDatabaseHandler *handler() const;
  bool automatic(int typId) const;
  const TEntityBeanClass *partnerClass(const QString &association, const TEntityBeanClass &own) const;
  bool isDescendantOrSelf(TEntityBean *element, int pickedID);
  void loadCategories();
  void applyCategories(TEntityBean *element);

  ElementPanelView &FView;
  ElementPanelServices FServices;
  TEntityBean *FSelectedElement = nullptr;
  const TEntityBeanClass *FSelectedElementClass = nullptr;
  TElementTypInfo *FSelectedElementTypInfo = nullptr;
  // By ID: a document deleted meanwhile is no longer found.
  int FChosenDocumentID = -1;
  bool FSelectedElementEditmode = false;
  bool FSelectedElementEditChanged = false;
  bool FNoEvents = false;
  int FPreSelectParentID = -1;
  // The version the page shows.
  int FDrawnVersion = 0;
  double FDrawnModified = 0;
  CategoryTree FCategories;
};

// The address a web label opens: "http://" + text unless the text names
// http or https itself; an empty URL for anything else (other schemes, no host).
QUrl webAddressUrl(const QString &text);

} // namespace fv
