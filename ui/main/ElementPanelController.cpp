/*
 * Drives the element panel: which element is shown, switching between show and edit mode, moving
 * page values between the bean and the view, and storing, deleting, categories, master numbers and
 * single linked fields. ShowElement is the central entry point. It ends an open edit by asking,
 * storing or reloading, reloads a stale bean, checks rights and the lock, records the selection
 * and calls draw. draw fills the caption, page values, created/modified line, categories and tabs
 * while FNoEvents makes view callbacks be ignored. A store runs checkValues, then writeValues,
 * categories and tab changes on the bean before Store. Every outside hook comes through FServices
 * and is skipped when unset.
 */
#include "ui/main/ElementPanelController.h"
#include "core/LogFile.h"
#include "entity/EntitySql.h"
#include "core/DateSerial.h"
#include "core/Exception.h"
#include "core/GermanFormat.h"
#include "core/LogFile.h"
#include "db/DatabaseHandler.h"
#include "db/PasswordHash.h"
#include "db/UserRights.h"
#include "entity/ClassRegistry.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBeanAssociation.h"
#include "entity/EntityBeanList.h"
#include "platform/Notifier.h"
#include "ui/main/PresentationWizard.h"
#include <QDesktopServices>
#include <QRandomGenerator>
#include <QSet>
#include <cmath>

namespace fv {

// Shown whenever Lock fails: when opening for edit, when storing a linked field and when deleting.
const char *const ElementPanelController::kLockedText =
    "Dieses Element wird gerade von einem anderen Nutzer bearbeitet und ist gesperrt.\r\n"
    "Falls diese Sperre noch irrtümlich gesetzt ist (z.B. in Folge von System- oder Netzwerkproblemen), dann können "
    "Sie unter \"Extras\\Datenbankreorganisation\" die Sperren überprüfen und korrigieren lassen.";
const char *const ElementPanelController::kSaveQuestion = "Sollen die Änderungen gespeichert werden?";

namespace {

// Password placeholders for the view: kLeer for no stored password, kStars for one. writeValues
// treats either as "leave the password unchanged".
const QString kLeer = QStringLiteral("<leer>");
const QString kStars = QStringLiteral("*****");

// Both an invalid variant and a null one count as no value.
bool isNull(const QVariant &v) { return !v.isValid() || v.isNull(); }

// An empty date serial gives an empty text rather than a formatted date.
QString dateText(double serial, bool withTime) {
  if (isEmptyDate(serial)) return QString();
  return formatDateTime(withTime ? QStringLiteral("dd.mm.yyyy hh:nn") : QStringLiteral("dd.mm.yyyy"), serial);
}

// Display mode: a null value gives an empty text whatever the kind; dates show as "dd.mm.yyyy",
// date-times add "hh:nn".
QString displayText(const PageField &f, const QVariant &raw) {
  if (isNull(raw)) return QString();
  switch (f.kind) {
  case pkInteger: return QString::number(raw.toLongLong());
  case pkFloat: return floatToStr(raw.toDouble());
  case pkDate: return dateText(raw.toDouble(), false);
  case pkDateTime: return dateText(raw.toDouble(), true);
  default: return raw.toString();
  }
}

// Edit mode: a null becomes the zero of its kind (0, 0.0, false, empty string). Empty dates are
// turned into 0.0 so editors only see one form of "no date".
QVariant editValue(const PageField &f, const QVariant &raw) {
  switch (f.kind) {
  case pkInteger: return isNull(raw) ? 0 : raw.toInt();
  case pkFloat: return isNull(raw) ? 0.0 : raw.toDouble();
  case pkBoolean: return !isNull(raw) && raw.toInt() != 0;
  case pkDate:
  case pkDateTime: {
    const double d = isNull(raw) ? 0.0 : raw.toDouble();
    return isEmptyDate(d) ? 0.0 : d;
  }
  default: return isNull(raw) ? QString() : raw.toString();
  }
}

// The ID of the first item of the named association; -1 when there is no element, no such
// association or no item in it.
int partnerID(TEntityBean *element, const QString &association) {
  if (!element) return -1;
  TEntityBeanAssociation *a = element->Associations()->FindAssociation(association);
  if (!a || a->Count() == 0) return -1;
  return a->getItem(0)->GetID();
}

// Common fields come first, then the page's own; reading, checking and writing all go through the
// fields in this order.
QList<PageField> allFields(const ElementPage &page) {
  QList<PageField> fields = commonPageFields();
  fields << page.fields;
  return fields;
}

} // namespace

ElementPanelController::ElementPanelController(ElementPanelView &view, ElementPanelServices services)
    : FView(view), FServices(std::move(services)) {}

// The service's handler wins, so after a reconnect the current connection is used. Otherwise the
// shown element's handler is used, and it is null when nothing is shown.
TQVDatabaseHandler *ElementPanelController::handler() const {
  if (FServices.handler) return FServices.handler();
  return FSelectedElement ? FSelectedElement->GetDBHandler() : nullptr;
}

// Without the service every type counts as manually numbered.
bool ElementPanelController::automatic(int typId) const {
  return FServices.automaticStammnummer && FServices.automaticStammnummer(typId);
}

const TEntityBeanClass *ElementPanelController::partnerClass(const QString &association,
                                                             const TEntityBeanClass &own) const {
  // The association name is lowered before it is compared, so a NameOther with capitals never
  // matches.
  for (const auto &p : own.Structure().Associations)
    if (p->NameOther == association.toLower()) return p->EntityBeanClassOther;
  return nullptr;
}

// IDs of zero or below give an empty caption; a bean not yet loaded is loaded here, and a failing
// load throws to the caller.
QString ElementPanelController::partnerCaption(int id, const TEntityBeanClass &cls) {
  if (id <= 0) return QString();
  TEntityBean *bean = TEntityBeanGlobalList::Instance().FindOrCreate(id, cls, handler());
  if (!bean) return QString();
  if (!bean->IsLoaded()) bean->Load();
  return bean->GetCaption();
}

// Eight characters, each picked from the 62 letters and digits by the system random generator.
QString ElementPanelController::randomPassword() {
  static const QString chars = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
  QString out;
  for (int i = 0; i < 8; ++i) out += chars.at(int(QRandomGenerator::system()->bounded(quint32(chars.size()))));
  return out;
}

// ------------------------------------------------------------ ShowElement

bool ElementPanelController::ShowElement(TEntityBean *element, const TEntityBeanClass *elementClass,
                                         int preSelectParentID, TEditMode editMode, bool addToHistory) {
  // FNoEvents is set while draw runs, so a ShowElement coming from a view callback during drawing
  // is refused.
  if (FNoEvents) return false;
  // Whatever happens below (also a refusal after a save), the commands follow.
  struct Notify {
    ElementPanelController *c;
    ~Notify() { emit c->StateChanged(); }
  } notify{this};
  const TEntityBeanClass *offerClass = TEBClasses::Instance().Find(QStringLiteral("TEBAngebotRechnung"));
  // Elements of the offer/invoice class are always shown and never opened for edit here.
  if (element && offerClass && &element->EntityBeanClass() == offerClass) {
    // An invoice that belongs to an offer is shown as that offer.
    if (element->GetValue(QStringLiteral("Art")).toInt() == 1) {
      const int offerID = partnerID(element, QStringLiteral("Angebot"));
      if (offerID > 0)
        if (TEntityBean *offer = TEntityBeanGlobalList::Instance().FindOrCreate(offerID, *offerClass, handler()))
          element = offer;
    }
    editMode = emShow;
  }
  // A new element of the offer class is also shown only.
  if (!element && elementClass == offerClass && offerClass) editMode = emShow;
  // A given element's own class overrides the class passed in.
  if (element) elementClass = &element->EntityBeanClass();
  TElementTypInfo *typInfo = nullptr;
  if (elementClass && FServices.typInfos) {
    typInfo = FServices.typInfos->FindItemForEBClass(*elementClass);
    // A class known only as a category class has no panel of its own and is refused.
    if (!typInfo && FServices.typInfos->FindItemForMerkmalClass(*elementClass)) return false;
  }
  // With neither an element nor a class there is nothing to edit.
  if (!element && !elementClass && editMode == emStartEdit) editMode = emShow;

  // Same target: nothing shown and new of the same class, or the very same bean.
  const bool sameShown =
      (!element && !FSelectedElement && elementClass == FSelectedElementClass) || (element && element == FSelectedElement);
  // The panel is already in the requested state: edit asked while editing, or show or a stop mode
  // asked while only showing.
  if (sameShown && ((FSelectedElementEditmode && editMode == emStartEdit) ||
                    (!FSelectedElementEditmode && (editMode == emShow || editMode == emStopAndSave ||
                                                   editMode == emStopAndCancel || editMode == emStopAndAsk)))) {
    // Shown again: another workstation may have stored a newer version.
    if (!FSelectedElementEditmode && editMode == emShow) RefreshIfStale();
    return true;
  }

  // emRefresh is not among the modes handled above, so for the shown element it goes on to a
  // redraw; from here it acts as emShow.
  if (editMode == emRefresh) editMode = emShow;
  const bool opening = editMode == emStartEdit;

  if (FSelectedElementEditmode) {
    // The view's open cell is committed first so editValues sees the last keystroke.
    FView.commitPendingEdit();
    // Moving to show or edit asks the user; an explicit stop mode is followed as given.
    TEditMode action = (editMode == emShow || editMode == emStartEdit) ? emStopAndAsk : editMode;
    if (action == emStopAndAsk) {
      const MsgButton answer = ask(QString::fromUtf8(kSaveQuestion), mbYes | mbNo | mbCancel, mbYes);
      // Closing the dialog (mbNone) counts as cancel: the edit stays open and nothing else
      // changes.
      if (answer == mbCancel || answer == mbNone) return false;
      action = answer == mbYes ? emStopAndSave : emStopAndCancel;
    }
    TEntityBean *edited = FSelectedElement;
    if (action == emStopAndSave) {
      if (!StoreEditedElement()) return false;
      // An explicit save with no new target keeps showing the stored element. For a new one,
      // FSelectedElement now points to the created bean.
      if (editMode == emStopAndSave && !element) {
        element = FSelectedElement;
        elementClass = FSelectedElementClass;
        typInfo = FSelectedElementTypInfo;
      }
      // Taken again because StoreEditedElement may have replaced a null selection with the newly
      // created bean.
      edited = FSelectedElement;
    } else if (edited && edited->Modified()) {
      // Values written by a save that then failed: back to what is stored.
      edited->Load();
    }
    // The edit lock is released after either a save or a cancel; new beans hold no lock.
    if (edited && edited->IsLocked()) edited->UnLock();
  }
  // From here the old edit is over, even when a check below refuses the new element.
  FSelectedElementEditmode = false;
  // An element shown again is drawn as stored now; "Bearbeiten" reloads it with its lock.
  if (!opening && element && IsStale(element)) {
    try {
      element->Load();
    } catch (const std::exception &e) {
      showError(errorMessage(e));
      return false;
    }
  }

  if (typInfo) {
    // Without a rights service every element with a type is refused.
    if (!FServices.rights) return false;
    // Editing needs CanEdit on top of CanShow.
    if (opening && !FServices.rights->CanEdit(typInfo->FID)) return false;
    if (!FServices.rights->CanShow(typInfo->FID)) return false;
  }

  // New elements are not locked; a failed lock refuses with the locked text before anything is
  // recorded.
  if (opening && element && !element->IsNew()) {
    if (!element->Lock()) {
      showWarning(QString::fromUtf8(kLockedText));
      return false;
    }
  }
  // History gets only elements other than the one already shown.
  if (addToHistory && element && element != FSelectedElement && FServices.addToHistory) FServices.addToHistory(element);
  FSelectedElement = element;
  FSelectedElementClass = elementClass;
  FSelectedElementTypInfo = typInfo;
  FSelectedElementEditmode = opening;
  FPreSelectParentID = preSelectParentID;
  // draw comes before the command states so they reflect the recorded selection; the flags are
  // show-only, edit, edit and "an element exists".
  draw(preSelectParentID);
  FView.setCommandStates(FSelectedElement && !FSelectedElementEditmode, FSelectedElementEditmode,
                         FSelectedElementEditmode, FSelectedElement != nullptr);
  // A fresh draw has no unsaved changes; draw sets its values with FNoEvents on, so they do not
  // count as edits.
  FSelectedElementEditChanged = false;
  return true;
}

// An empty class name with no ID shows nothing, and an unknown class name is refused. An ID of
// zero or below with a known class asks for a new element of that class.
bool ElementPanelController::ShowElementByID(int id, const QString &ebClassName, TEditMode editMode,
                                             bool addToHistory, int preSelectParentID) {
  const TEntityBeanClass *cls = ebClassName.isEmpty() ? nullptr : TEBClasses::Instance().Find(ebClassName);
  if (!ebClassName.isEmpty() && !cls) return false;
  TEntityBean *element = nullptr;
  if (id > 0 && cls) {
    element = TEntityBeanGlobalList::Instance().FindOrCreate(id, *cls, handler());
    if (!element) return false;
    try {
      if (!element->IsLoaded()) element->Load();
    } catch (const std::exception &e) {
      showError(QString::fromUtf8(e.what()));
      return false;
    }
  }
  return ShowElement(element, cls, preSelectParentID, editMode, addToHistory);
}

// Stale means the stored active row differs from the bean in VersionHistory or ModifiedTime. A
// missing row, no handler or a failing query all give false, and a failure is logged.
bool ElementPanelController::IsStale(TEntityBean *element) {
  if (!element || element->IsNew() || !element->IsLoaded()) return false;
  // The current connection: a reconnect replaces the handler the element was loaded with.
  TQVDatabaseHandler *h = handler() ? handler() : element->GetDBHandler();
  if (!h) return false;
  try {
    TQVDataSet *ds = h->OpenSQL(QStringLiteral("SELECT [VersionHistory],[ModifiedTime] FROM [") + element->TableName() +
                                    QStringLiteral("] WHERE [ID]=:p1 AND [VersionHistoryActive]=1"),
                                TVariantArray{element->GetID()});
    DataSetCloser closer(ds);
    if (ds->Eof()) return false;
    // Without version history a store keeps the number and changes the time.
    return ds->Fields(0).AsInteger() != element->GetVersionHistory() ||
           std::abs(ds->Fields(1).AsFloat() - element->GetModifiedTime()) > 1e-8;
  } catch (const std::exception &e) {
    LogFile()->Log(this, QStringLiteral("IsStale"), QStringLiteral("Versionsprüfung"), &e,
                   TLogLevelType::llError);
    return false;
  }
}

// Returns true only when it redrew. The comparison below skips the redraw when the bean already
// matches what was drawn last.
bool ElementPanelController::RefreshIfStale() {
  TEntityBean *e = FSelectedElement;
  if (FSelectedElementEditmode || FNoEvents || !e || e->IsNew()) return false;
  try {
    if (IsStale(e)) e->Load();
  } catch (const std::exception &ex) {
    showError(errorMessage(ex));
    return false;
  }
  // A list load (the tree) may have brought the new version into the element already.
  if (e->GetVersionHistory() == FDrawnVersion && e->GetModifiedTime() == FDrawnModified) return false;
  draw(FPreSelectParentID);
  emit StateChanged();
  return true;
}

// Unlike RefreshIfStale this always redraws, reloading first only when the row changed.
bool ElementPanelController::Refresh() {
  TEntityBean *e = FSelectedElement;
  if (FSelectedElementEditmode || FNoEvents || !e || e->IsNew()) return false;
  try {
    if (IsStale(e)) e->Load();
  } catch (const std::exception &ex) {
    showError(errorMessage(ex));
    return false;
  }
  draw(FPreSelectParentID);
  emit StateChanged();
  return true;
}

void ElementPanelController::draw(int preSelectParentID) {
  // While FNoEvents is true, ShowElement, CategoryChecked and the refresh calls do nothing, so
  // view callbacks fired by the setters below cannot re-enter.
  FNoEvents = true;
  FDrawnVersion = FSelectedElement ? FSelectedElement->GetVersionHistory() : 0;
  FDrawnModified = FSelectedElement ? FSelectedElement->GetModifiedTime() : 0;
  QString caption;
  if (FSelectedElement && FSelectedElementTypInfo) {
    // For example the singular "Projekt" and the caption "Umbau" give Projekt "Umbau" bearbeiten
    // in edit mode, and Projekt "Umbau" otherwise.
    caption = FSelectedElementTypInfo->FCaptionSingular + QStringLiteral(" \"") + FSelectedElement->GetCaption() +
              (FSelectedElementEditmode ? QStringLiteral("\" bearbeiten") : QStringLiteral("\""));
  } else if (FSelectedElementTypInfo) {
    caption = FSelectedElementTypInfo->FCaptionSingular + QStringLiteral(" neu anlegen");
  } else {
    caption = QStringLiteral("Es ist nichts ausgewählt.");
  }
  FView.setCaption(caption);
  const ElementPage *page =
      FSelectedElementTypInfo ? elementPageForTypeName(FSelectedElementTypInfo->FName) : nullptr;
  // Edit controls are shown only when edit mode is on and the page supports editing.
  const bool edit = FSelectedElementEditmode && page && page->hasEdit;
  FView.showPage(page, edit);
  if (page) {
    FView.setValues(*page,
                    readValues(FSelectedElement, *page, FSelectedElementTypInfo->FID, edit, preSelectParentID), edit);
  } else if (FSelectedElementClass) {
    showError(QStringLiteral("GetSetValuesElement: ElementTypInfo is nil"));
  }
  FView.setCreatedModified(CreatedModifiedText());
  loadCategories();
  // The category list is shown only for types with categories and not on the offer/invoice page.
  FView.setCategories(FCategories, FSelectedElementTypInfo && FSelectedElementTypInfo->FHasMerkmal && page &&
                                       !page->has(psAngebotRechnung),
                      edit);
  if (FServices.tabs) FServices.tabs->elementDrawn(FSelectedElement, FSelectedElementTypInfo, edit);
  FNoEvents = false;
}

QString ElementPanelController::CreatedModifiedText() {
  TEntityBean *e = FSelectedElement;
  if (!e || e->IsNew()) return QString();
  // The employee name comes from the employeeName service when set, otherwise from the Mitarbeiter
  // table. An ID of zero or below gives an empty name.
  auto name = [this](int id) -> QString {
    if (id <= 0) return QString();
    if (FServices.employeeName) return FServices.employeeName(id);
    TQVDatabaseHandler *h = handler();
    if (!h) return QString();
    try {
      return h->CalcSQL_String(
          QString(), QStringLiteral("SELECT [Name] FROM [Mitarbeiter] WHERE [ID]=:p1 AND [VersionHistoryActive]=1"),
          TVariantArray{id});
    } catch (const std::exception &e) {
      // The line shows without the name; the reason goes to the log.
      LogFile()->Error(fv::LogSource::named(QStringLiteral("ElementPanelController")), QStringLiteral("employeeName"),
                       QString::number(id), &e);
      return QString();
    }
  };
  const CreatedModified info{e->GetCreatedTime(), name(e->GetCreatedUser()), e->GetModifiedTime(),
                             name(e->GetModifiedUser())};
  return TEntityBeanPresentationWizard::getCreatedModifiedInfo(info, 1);
}

// Rights belong to a stored element, so a new or missing element only gets the hint.
bool ElementPanelController::EditRights() {
  if (!FSelectedElement || FSelectedElement->IsNew()) {
    showInfo(QStringLiteral("Bitte speichern Sie den neuen Mitarbeiter zuerst. Danach können Sie ihm Rechte zuweisen."));
    return false;
  }
  if (!FServices.editRights) return false;
  FServices.editRights(FSelectedElement);
  return true;
}

bool ElementPanelController::EditChoiceList(int listId, QStringList &items) {
  if (!FServices.editChoiceList) return false;
  try {
    // An exception from the list editor is shown and counts as not edited.
    return FServices.editChoiceList(listId, items);
  } catch (const std::exception &e) {
    showError(errorMessage(e));
    return false;
  }
}

bool ElementPanelController::ShowChangeHistory() {
  if (!FSelectedElement) {
    showInfo(QStringLiteral("Zu diesem Objekt existiert noch keine Änderungsverlauf."));
    return false;
  }
  if (FSelectedElementEditmode) {
    showInfo(QStringLiteral("Sie befinden sich gerade im Bearbeitungsmodus. Bitte beenden Sie das Bearbeiten zuerst "
                            "bevor Sie sich die Änderungsverfolgung anzeigen lassen."));
    return false;
  }
  if (!FServices.showHistory) return false;
  // Only a true answer from the history service redraws the panel from the bean.
  if (FServices.showHistory(FSelectedElement)) draw(FPreSelectParentID);
  return true;
}

// Fills FCategories with every category of the type's category list plus the IDs the element is
// assigned. After a failure, whatever was read until then is passed to reset.
void ElementPanelController::loadCategories() {
  FCategories.clear();
  TElementTypInfo *info = FSelectedElementTypInfo;
  if (!info || !info->FHasMerkmal) return;
  const TEntityBeanListClass *listClass = info->MerkmalListClass();
  if (!listClass || !handler()) return;
  QList<Category> all;
  QSet<int> assigned;
  try {
    std::unique_ptr<TEntityBeanList> list = listClass->Create(handler());
    // The list is loaded whole with no filter or order text; each entry records its Parent
    // association as the tree parent.
    list->Load(QString(), QString(), {}, true);
    for (int i = 0; i < list->Count(); ++i) {
      TEntityBean *c = list->getItem(i);
      all << Category{c->GetID(), partnerID(c, QStringLiteral("Parent")), c->GetValue(QStringLiteral("Name")).toString()};
    }
    if (FSelectedElement)
      if (TEntityBeanAssociation *a = FSelectedElement->Associations()->FindAssociation(QStringLiteral("Merkmal")))
        for (int i = 0; i < a->Count(); ++i) assigned.insert(a->getItem(i)->GetID());
  } catch (const std::exception &e) {
    showError(QString::fromUtf8(e.what()));
  }
  FCategories.reset(all, assigned);
}

void ElementPanelController::ReloadCategories() {
  // The user's checks are remembered before reloading and set again afterwards, so unsaved choices
  // survive.
  const QSet<int> checked = FCategories.checked();
  loadCategories();
  for (int id : checked) FCategories.setChecked(id, true);
  FView.setCategories(FCategories, FSelectedElementTypInfo && FSelectedElementTypInfo->FHasMerkmal,
                      FSelectedElementEditmode);
}

void ElementPanelController::CategoryChecked(int id, bool on) {
  // Only user clicks while editing count; clicks during draw or in show mode are ignored.
  if (FNoEvents || !FSelectedElementEditmode) return;
  // Only a non-empty result of setChecked marks the edit as changed.
  if (!FCategories.setChecked(id, on).isEmpty()) MarkChanged();
  FView.updateCategoryChecks(FCategories);
}

void ElementPanelController::applyCategories(TEntityBean *element) {
  TEntityBeanAssociation *a = element->Associations()->FindAssociation(QStringLiteral("Merkmal"));
  // Nothing happens when no categories were loaded or the class has no category association.
  if (!a || FCategories.isEmpty()) return;
  // Removals come before additions, and an ID already present is not added twice.
  for (int id : FCategories.toRemove()) a->Delete(id);
  for (int id : FCategories.toAdd())
    if (!a->Get(id)) a->Add(id);
}

// The options dialog may switch automatic numbering. In edit mode the field's enabled state
// follows; an existing element keeps its number text (no value is passed).
void ElementPanelController::StammnummerOptions() {
  if (FServices.openStammnummerOptions) FServices.openStammnummerOptions();
  if (!FSelectedElementEditmode || !FSelectedElementTypInfo) return;
  const bool autoNr = automatic(FSelectedElementTypInfo->FID);
  std::optional<QString> text;
  // A new element shows "automatisch" when numbering is automatic, otherwise an empty field.
  if (!FSelectedElement) text = autoNr ? QStringLiteral("automatisch") : QString();
  FView.setStammnummer(text, !autoNr);
}

void ElementPanelController::StammnummerHalbautomatisch() {
  if (!FSelectedElementEditmode || !FSelectedElementTypInfo || !FServices.newStammnummer) return;
  if (ask(QStringLiteral("Wollen Sie eine neue Stammnummer aus dem automatischen Pool vergeben?"), mbYes | mbCancel,
          mbCancel) != mbYes)
    return;
  const int nr = FServices.newStammnummer(FSelectedElementTypInfo->FID, true);
  // A result of zero or below leaves the field and the changed flag alone.
  if (nr <= 0) return;
  FView.setStammnummer(QString::number(nr), !automatic(FSelectedElementTypInfo->FID));
  MarkChanged();
}

QUrl webAddressUrl(const QString &text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return {};
  QUrl url(t, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  const bool web = url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
  // A text naming another scheme is not a web address.
  if (!web && t.contains(QLatin1String("://"))) return {};
  if (!web) url = QUrl(QStringLiteral("http://") + t, QUrl::StrictMode);
  // The host check applies after the prefix is added, so a text with no host part is rejected.
  if (!url.isValid() || url.host().isEmpty()) return {};
  const QString s = url.scheme().toLower();
  if (s != QLatin1String("http") && s != QLatin1String("https")) return {};
  return url;
}

// Returns false only when the text is no web address; a failed open shows a hint and still returns
// true.
bool ElementPanelController::OpenWebAddress(const QString &text) {
  const QUrl url = webAddressUrl(text);
  if (url.isEmpty()) return false;
  if (FServices.openUrl) FServices.openUrl(url);
  else if (!QDesktopServices::openUrl(url))
    showInfo(QStringLiteral("Die Adresse \"%1\" konnte nicht geöffnet werden. Auf diesem Computer ist kein Programm "
                            "dafür eingerichtet.")
                 .arg(url.toString()));
  return true;
}

// ------------------------------------------------------------ values

PageValues ElementPanelController::readValues(TEntityBean *element, const ElementPage &page, int typId, bool edit,
                                              int preSelectParentID) {
  // Every field gets its edit form in edit mode and its display text otherwise. Booleans always
  // get the edit form because they show as check boxes.
  PageValues v;
  const bool isNew = element == nullptr;
  for (const PageField &f : allFields(page)) {
    const QVariant raw = isNew ? QVariant() : element->GetValue(f.field);
    if (edit || f.kind == pkBoolean) v.insert(f.field, editValue(f, raw));
    else v.insert(f.field, displayText(f, raw));
  }
  const TEntityBeanClass *own = element ? &element->EntityBeanClass()
                                        : (FSelectedElementClass ? FSelectedElementClass : nullptr);
  auto partner = [&](const QString &name) {
    // A new element proposes the pre-selected ID as partner. A customer is never proposed, and a
    // parent only when the cached bean is of the element's own class; an ID not in the cache is
    // kept.
    int id = isNew ? preSelectParentID : partnerID(element, name);
    if (isNew && name == QLatin1String("Kunde")) id = -1;
    if (isNew && name == QLatin1String("Parent") && own) {
      // Only a parent of the element's own class can be proposed.
      if (id > 0) {
        TEntityBean *b = TEntityBeanGlobalList::Instance().FindOrNil(id);
        if (b && &b->EntityBeanClass() != own) id = -1;
      }
    }
    v.insert(name, id);
    const TEntityBeanClass *cls = own ? partnerClass(name, *own) : nullptr;
    // The caption is empty when the class has no association of that name.
    v.insert(name + QLatin1String("Caption"), cls ? partnerCaption(id, *cls) : QString());
  };
  if (page.has(psParent)) partner(QStringLiteral("Parent"));
  if (page.has(psKunde)) partner(QStringLiteral("Kunde"));

  if (page.has(psStammnummer)) {
    const bool autoNr = automatic(typId);
    QString text;
    // A new element shows "automatisch" only in edit mode with automatic numbering; an existing
    // number 0 shows as empty.
    if (isNew) text = (edit && autoNr) ? QStringLiteral("automatisch") : QString();
    else {
      const int nr = element->GetValue(QStringLiteral("Stammnummer")).toInt();
      text = nr == 0 ? QString() : QString::number(nr);
    }
    v.insert(QStringLiteral("Stammnummer"), text);
    if (edit) v.insert(QStringLiteral("StammnummerEnabled"), !autoNr);
  }
  if (page.has(psLoginPasswort)) {
    const QString stored = isNew ? QString() : element->GetValue(QStringLiteral("Passwort")).toString();
    // The stored password is never shown, only whether one exists.
    v.insert(QStringLiteral("Passwort"), stored.isEmpty() ? kLeer : kStars);
  }
  if (page.has(psProjektStatus)) {
    const int status = isNew ? 0 : element->GetValue(QStringLiteral("Status")).toInt();
    // Fortschritt is stored as a fraction and shown as a whole percent: 0.35 becomes 35, or "35 %"
    // in display mode.
    const int position = isNew ? 0 : int(std::lround(element->GetValue(QStringLiteral("Fortschritt")).toDouble() * 100));
    if (edit) {
      v.insert(QStringLiteral("Status"), status);
      v.insert(QStringLiteral("Fortschritt"), position);
    } else {
      const QStringList choices = FServices.choiceList ? FServices.choiceList(1004) : projektStatusDefaultChoices();
      // The status is an index into the choice list; an index out of range shows as an empty text.
      v.insert(QStringLiteral("Status"), choices.value(status));
      v.insert(QStringLiteral("Fortschritt"), QString::number(position) + QStringLiteral(" %"));
    }
  }
  if (page.has(psAufgabeStatus)) {
    // New tasks start at priority index 2 and status 0.
    const int priority = isNew ? 2 : element->GetValue(QStringLiteral("Priority")).toInt();
    const int status = isNew ? 0 : element->GetValue(QStringLiteral("Status")).toInt();
    if (edit) {
      v.insert(QStringLiteral("Priority"), priority);
      v.insert(QStringLiteral("Status"), status);
    } else {
      v.insert(QStringLiteral("Priority"), aufgabePriorityChoices().value(priority));
      v.insert(QStringLiteral("Status"), aufgabeStatusChoices().value(status));
    }
  }
  if (page.has(psWiederholung)) {
    const int base = isNew ? 0 : element->GetValue(QStringLiteral("WiederholungBase")).toInt();
    const int factor = isNew ? 0 : element->GetValue(QStringLiteral("WiederholungFaktor")).toInt();
    const double ende = isNew ? 0.0 : element->GetValue(QStringLiteral("WiederholungEnde")).toDouble();
    const QString text = wiederholungText(base, factor);
    v.insert(QStringLiteral("Wiederholung"), text);
    // An end date counts only when there is a repetition and the date lies above kEmptyDateLimit;
    // otherwise the display shows "endlos".
    const bool hasEnd = !text.isEmpty() && ende > kEmptyDateLimit;
    if (edit) {
      v.insert(QStringLiteral("WiederholungEndlos"), !hasEnd);
      v.insert(QStringLiteral("WiederholungEnde"), hasEnd ? ende : 0.0);
    } else {
      v.insert(QStringLiteral("WiederholungEnde"),
               text.isEmpty() ? QString() : (hasEnd ? dateText(ende, false) : QStringLiteral("endlos")));
    }
  }
  // A new action being edited starts with today's date.
  if (page.has(psAktionDatum) && isNew && edit) v.insert(QStringLiteral("Datum"), todaySerial());
  return v;
}

// Walks up the Parent chain from the picked element, loading beans as needed. For example, element
// 5 with picked 9, whose parent is 7, whose parent is 5, gives true. The seen set stops on a
// cycle.
bool ElementPanelController::isDescendantOrSelf(TEntityBean *element, int pickedID) {
  if (!element || pickedID <= 0) return false;
  QSet<int> seen;
  int current = pickedID;
  while (current > 0 && !seen.contains(current)) {
    if (current == element->GetID()) return true;
    seen.insert(current);
    TEntityBean *bean = TEntityBeanGlobalList::Instance().FindOrCreate(current, element->EntityBeanClass(), handler());
    if (!bean) break;
    if (!bean->IsLoaded()) bean->Load();
    current = partnerID(bean, QStringLiteral("Parent"));
  }
  return false;
}

QStringList ElementPanelController::checkValues(TEntityBean *element, const ElementPage &page, int typId,
                                                const PageValues &values, bool *silentFail) {
  // Returns the blocking messages. E-mail problems are only warned about and never block, and
  // silentFail reports a refusal that has no message.
  QStringList messages;
  if (silentFail) *silentFail = false;
  for (const PageField &f : allFields(page)) {
    if (!values.contains(f.field)) continue;
    const QVariant v = values.value(f.field);
    // The view passes NaN for input it could not parse as a date or number.
    if ((f.kind == pkDate || f.kind == pkDateTime) && v.typeId() == QMetaType::Double && std::isnan(v.toDouble()))
      messages << QStringLiteral("Das Feld \"%1\" enthält kein gültiges Datum.").arg(f.caption);
    if ((f.kind == pkInteger || f.kind == pkFloat) && v.typeId() == QMetaType::Double && std::isnan(v.toDouble()))
      messages << QStringLiteral("Das Feld \"%1\" enthält keine gültige Zahl.").arg(f.caption);
    // Required fields reject both a null and an empty string.
    if (f.required && (isNull(v) || v.toString().isEmpty()))
      messages << QStringLiteral("Das Feld \"%1\" darf nicht leer sein.").arg(f.caption);
    if (f.maxLength() > 0 && v.toString().size() > f.maxLength())
      messages << QStringLiteral("Der Wert im Feld \"%1\" ist zu lang. Er darf maximal %2 Zeichen haben.")
                      .arg(f.caption)
                      .arg(f.maxLength());
  }
  if (page.has(psParent) && element) {
    // A missing Parent gives -1, which isDescendantOrSelf treats as no conflict.
    const int picked = values.value(QStringLiteral("Parent"), -1).toInt();
    if (isDescendantOrSelf(element, picked)) {
      const QString pickedCaption = partnerCaption(picked, element->EntityBeanClass());
      messages << QStringLiteral("\"%1\" können Sie nicht als übergeordnetes Element für \"%2\" auswählen, weil es "
                                 "diesem bereits untergeordnet ist.")
                      .arg(pickedCaption, element->GetCaption());
    }
  }
  if (page.has(psStammnummer) && !automatic(typId)) {
    const QString text = values.value(QStringLiteral("Stammnummer")).toString().trimmed();
    bool ok = true;
    // Trimmed first, so " 12 " passes while "12a" fails; an empty field is allowed.
    if (!text.isEmpty()) text.toInt(&ok);
    if (!ok) messages << QStringLiteral("Die Stammnummer muss eine Zahl ohne Text sein.");
  }
  if (page.has(psEmailCheck)) {
    for (const char *key : {"Email1", "Email2"}) {
      const QString address = values.value(QString::fromLatin1(key)).toString().trimmed();
      if (address.isEmpty()) continue;
      const int at = address.indexOf(u'@');
      if (at < 0) {
        showWarning(QStringLiteral("Die Emailadresse \"%1\" ist nicht korrekt. Sie enthält kein @-Zeichen.").arg(address));
        continue;
      }
      const QString domain = address.mid(at + 1);
      if (domain.isEmpty()) {
        showWarning(QStringLiteral("Die Emailadresse \"%1\" ist nicht korrekt.").arg(address));
      } else if (FServices.domainResolves && !FServices.domainResolves(domain)) {
        showWarning(QStringLiteral("Die Emailadresse \"%1\" ist eventuell nicht korrekt. Die Domain \"%2\" wurde nicht "
                                   "gefunden. Dies kann unter Umständen vorkommen, deutet aber meist auf einen Fehler "
                                   "in der Emailadresse hin.")
                        .arg(address, domain));
      }
    }
  }
  // Login uniqueness is checked only when nothing else failed, so the empty-password question is
  // not asked for input that is refused anyway.
  if (page.has(psLoginPasswort) && messages.isEmpty()) {
    const QString login = values.value(QStringLiteral("Login")).toString().trimmed();
    if (!login.isEmpty()) {
      TQVDatabaseHandler *h = handler();
      const QString table = element ? element->TableName() : QStringLiteral("Mitarbeiter");
      // The query counts other active rows with the same login, excluding the element's own ID (-1
      // for a new one); without a handler the count is 0.
      const int others =
          h ? h->CalcSQL_Int(0,
                             QStringLiteral("SELECT COUNT(*) FROM [") + table +
                                 QStringLiteral("] WHERE (Login=:p1) AND ([ID]<>:p2) AND ([VersionHistoryActive]=1)"),
                             TVariantArray{login, element ? element->GetID() : -1})
            : 0;
      if (others > 0) {
        messages << QStringLiteral("Das Login ist bereits vergeben.");
      } else {
        const QString password = values.value(QStringLiteral("Passwort")).toString().trimmed();
        if (password.isEmpty() &&
            ask(QStringLiteral("Sind Sie sicher, dass Sie ein leeres Passwort vergeben wollen?"), mbYes | mbCancel,
                mbCancel) != mbYes) {
          // Declining an empty password blocks the store with no message.
          if (silentFail) *silentFail = true;
        }
      }
    }
  }
  return messages;
}

void ElementPanelController::writeValues(TEntityBean *element, const ElementPage &page, int typId,
                                         const PageValues &values) {
  const bool isNew = element->IsNew();
  for (const PageField &f : allFields(page)) {
    if (!values.contains(f.field)) continue;
    // On login pages the login is written below, where a read-only account keeps its login.
    if (page.has(psLoginPasswort) && f.field == QLatin1String("Login")) continue;
    const QVariant v = values.value(f.field);
    switch (f.kind) {
    case pkBoolean:
      // Booleans are stored as 1 or 0.
      element->SetValue(f.field, v.toBool() ? 1 : 0);
      break;
    case pkInteger: element->SetValue(f.field, v.toInt()); break;
    case pkFloat: element->SetValue(f.field, v.toDouble()); break;
    case pkDate:
    case pkDateTime: {
      const double d = v.toDouble();
      // Empty dates are stored as 0.0.
      element->SetValue(f.field, isEmptyDate(d) ? 0.0 : d);
      break;
    }
    default: element->SetValue(f.field, v.toString()); break;
    }
  }
  auto setPartner = [&](const QString &name) {
    TEntityBeanAssociation *a = element->Associations()->FindAssociation(name);
    if (!a) return;
    const int id = values.value(name, -1).toInt();
    // An unchanged partner leaves the association untouched; an ID of zero or below clears it.
    if (partnerID(element, name) == id) return;
    a->Clear();
    if (id > 0) a->SetItem(id);
  };
  if (page.has(psParent) && values.contains(QStringLiteral("Parent"))) setPartner(QStringLiteral("Parent"));
  if (page.has(psKunde) && values.contains(QStringLiteral("Kunde"))) setPartner(QStringLiteral("Kunde"));

  if (page.has(psStammnummer) || page.has(psStammnummerHidden)) {
    const int current = element->GetValue(QStringLiteral("Stammnummer")).toInt();
    // With automatic numbering only a new element or one with number 0 gets a number; existing
    // numbers stay. Manual text goes through toInt, so invalid text would become 0, but
    // checkValues refuses it first.
    if (automatic(typId)) {
      if ((isNew || current == 0) && FServices.newStammnummer)
        element->SetValue(QStringLiteral("Stammnummer"), FServices.newStammnummer(typId, false));
    } else if (values.contains(QStringLiteral("Stammnummer"))) {
      element->SetValue(QStringLiteral("Stammnummer"),
                        values.value(QStringLiteral("Stammnummer")).toString().trimmed().toInt());
    }
  }
  if (page.has(psLoginPasswort)) {
    const QString login = values.value(QStringLiteral("Login")).toString().trimmed();
    const QString storedLogin = element->GetValue(QStringLiteral("Login")).toString();
    // The read-only account keeps its stored login; a changed one only brings a hint.
    if (!isNew && element->GetValue(QStringLiteral("IsReadOnly")).toBool()) {
      if (login != storedLogin)
        showInfo(QStringLiteral("Dies ist der \"Administrator-Zugang\", d.h. das Login  kann nicht geändert werden.\r\n"
                                "Sie können allerdings das Passwort ändern und sollte hierfür auch unbedingt ein sehr "
                                "sicheres wählen."));
    } else {
      element->SetValue(QStringLiteral("Login"), login);
    }
    const QString password = values.value(QStringLiteral("Passwort")).toString().trimmed();
    // A placeholder means unchanged and an empty text clears the password. Anything else is hashed
    // by the service when set, otherwise by fv::hashPassword.
    if (password != kLeer && password != kStars) {
      if (password.isEmpty()) element->SetValue(QStringLiteral("Passwort"), QString());
      else
        element->SetValue(QStringLiteral("Passwort"),
                          FServices.hashPassword ? FServices.hashPassword(password) : fv::hashPassword(password));
    }
  }
  if (page.has(psProjektStatus)) {
    element->SetValue(QStringLiteral("Status"), values.value(QStringLiteral("Status")).toInt());
    // Percent back to a fraction: 35 becomes 0.35.
    element->SetValue(QStringLiteral("Fortschritt"), values.value(QStringLiteral("Fortschritt")).toInt() / 100.0);
  }
  if (page.has(psAufgabeStatus)) {
    element->SetValue(QStringLiteral("Priority"), values.value(QStringLiteral("Priority")).toInt());
    element->SetValue(QStringLiteral("Status"), values.value(QStringLiteral("Status")).toInt());
  }
  if (page.has(psWiederholung)) {
    int base = 0, factor = 0;
    wiederholungPair(values.value(QStringLiteral("Wiederholung")).toString(), &base, &factor);
    const double ende = values.value(QStringLiteral("WiederholungEnde")).toDouble();
    const bool endlos = values.value(QStringLiteral("WiederholungEndlos")).toBool();
    element->SetValue(QStringLiteral("WiederholungBase"), base);
    element->SetValue(QStringLiteral("WiederholungFaktor"), factor);
    // An end date is kept only for a real repetition (base not 0) that is not endless; otherwise
    // 0.0 is stored.
    element->SetValue(QStringLiteral("WiederholungEnde"), (base != 0 && !endlos && ende >= kEmptyDateLimit) ? ende : 0.0);
  }
  // The caption may be built from the master number or login, so it is recomputed after they
  // change.
  if ((page.has(psStammnummer) || page.has(psLoginPasswort)) && FServices.recalcCaption) FServices.recalcCaption(element);
}

// ------------------------------------------------------------ store, delete

bool ElementPanelController::StoreEditedElement() {
  // Returns true when there is nothing to store or the store succeeded. False keeps the panel in
  // edit mode, because ShowElement then returns without leaving it.
  FView.commitPendingEdit();
  if (!FSelectedElementEditChanged) return true;
  if (!FSelectedElementTypInfo) {
    // Without the type the edits cannot be written; keep them and stay in edit mode.
    showError(QStringLiteral("StoreEditedElement: FSelectedElementTypInfo is nil"));
    return false;
  }
  const ElementPage *page = elementPageForTypeName(FSelectedElementTypInfo->FName);
  // A type with no edit page has nothing to write and counts as stored.
  if (!page || !page->hasEdit) return true;
  const int typId = FSelectedElementTypInfo->FID;
  const PageValues values = FView.editValues(*page);
  bool silent = false;
  const QStringList messages = checkValues(FSelectedElement, *page, typId, values, &silent);
  if (!messages.isEmpty()) {
    showWarning(messages.join(QStringLiteral("\r\n")));
    return false;
  }
  // The user declined the empty password: no message, the edit stays open.
  if (silent) return false;
  const bool isNew = FSelectedElement == nullptr;
  TEntityBean *element = FSelectedElement;
  try {
    // A new element has no bean yet; it is created here and only becomes the selection after Store
    // succeeds.
    if (isNew) element = FSelectedElementClass->Create(-1, handler(), true);
    writeValues(element, *page, typId, values);
    applyCategories(element);
    if (FServices.tabs) FServices.tabs->applyChanges(element);
    element->Store();
    if (FServices.tabs) FServices.tabs->afterStore(element, isNew);
  } catch (const std::exception &e) {
    // A new bean is freed again on failure. An existing bean keeps its written values until
    // ShowElement reloads it on cancel.
    if (isNew && element) TEntityBeanGlobalList::Instance().Free(element);
    showError(QStringLiteral("Das Element konnte nicht gespeichert werden.\r\n") + QString::fromUtf8(e.what()));
    return false;
  }
  FSelectedElement = element;
  FSelectedElementEditChanged = false;
  // The element is stored: a failing cache or index is reported, the save stands.
  try {
    // Runs after the changed flag is cleared, so a failure here no longer blocks leaving the
    // editor.
    if (FServices.updateEmailCache) FServices.updateEmailCache(element);
    if (FServices.indexElement) FServices.indexElement(element);
  } catch (const std::exception &e) {
    showError(errorMessage(e));
  }
  if (FServices.afterSave) FServices.afterSave(isNew);
  return true;
}

// The chosen document wins while it is still in the global list; otherwise the shown element is
// used.
TEntityBean *ElementPanelController::CommandElement() const {
  if (FChosenDocumentID > 0)
    if (TEntityBean *chosen = TEntityBeanGlobalList::Instance().FindOrNil(FChosenDocumentID, handler())) return chosen;
  return FSelectedElement;
}

void ElementPanelController::SetChosenDocument(TEntityBean *document) {
  FChosenDocumentID = document ? document->GetID() : -1;
}

// Finds an editable page field by name, trimmed and ignoring case, common fields first. Login and
// password of login pages are never offered.
const PageField *ElementPanelController::LinkedField(const TElementTypInfo &type, const QString &field) {
  const ElementPage *page = elementPageForTypeName(type.FName);
  if (!page || !page->hasEdit) return nullptr;
  const QString name = field.trimmed();
  if (page->has(psLoginPasswort) &&
      (name.compare(QLatin1String("Login"), Qt::CaseInsensitive) == 0 ||
       name.compare(QLatin1String("Passwort"), Qt::CaseInsensitive) == 0))
    return nullptr;
  for (const QList<PageField> *fields : {&commonPageFields(), &page->fields})
    for (const PageField &f : *fields)
      if (f.field.compare(name, Qt::CaseInsensitive) == 0) return &f;
  return nullptr;
}

// Stores one field of an element outside the panel's edit mode, running the same read, check and
// write steps on a one-field page.
bool ElementPanelController::StoreLinkedField(TEntityBean *element, const TElementTypInfo &type, const QString &field,
                                              const QVariant &value) {
  const PageField *pf = element ? LinkedField(type, field) : nullptr;
  if (!pf) {
    showInfo(QStringLiteral("Dieses Feld kann hier nicht geändert werden."));
    return false;
  }
  if (!FServices.rights || !FServices.rights->CanEdit(type.FID)) return false;
  const ElementPage &full = *elementPageForTypeName(type.FName);
  // Only this field is checked and written; the e-mail warnings belong to the addresses.
  ElementPage one{full.name, full.prefix, true, 0, QString(), {*pf}};
  if (full.has(psEmailCheck) && pf->field.startsWith(QLatin1String("Email"))) one.specials = psEmailCheck;
  // The lock is taken only when not held already, and only a lock taken here is released at the
  // end.
  const bool tookLock = !element->IsLocked();
  if (tookLock && !element->Lock()) {
    showWarning(QString::fromUtf8(kLockedText));
    return false;
  }
  bool stored = false;
  try {
    // The lock read anything stored meanwhile; the value goes on top of that.
    if (!element->IsLoaded()) element->Load();
    // Reading in edit form and then overwriting the field gives checkValues the same shape of
    // values the panel would send.
    PageValues values = readValues(element, one, type.FID, true, -1);
    values.insert(pf->field, value);
    bool silent = false;
    const QStringList messages = checkValues(element, one, type.FID, values, &silent);
    if (!messages.isEmpty()) showWarning(messages.join(QStringLiteral("\r\n")));
    if (messages.isEmpty() && !silent) {
      writeValues(element, one, type.FID, values);
      if ((full.has(psStammnummer) || full.has(psLoginPasswort)) && FServices.recalcCaption)
        FServices.recalcCaption(element);
      element->Store();
      stored = true;
    }
  } catch (const std::exception &e) {
    showError(QStringLiteral("Das Element konnte nicht gespeichert werden.\r\n") + QString::fromUtf8(e.what()));
  }
  try {
    // A failed store reloads the bean so the values written before the failure are dropped.
    if (!stored && element->Modified()) element->Load();
    if (tookLock) element->UnLock();
    if (stored) {
      if (FServices.updateEmailCache) FServices.updateEmailCache(element);
      if (FServices.indexElement) FServices.indexElement(element);
    }
  } catch (const std::exception &e) {
    showError(errorMessage(e));
  }
  return stored;
}

// Asks for confirmation, ends the panel's editor without saving, then removes the element. The
// editor has to be closed first because it holds the element's lock.
bool ElementPanelController::DeleteSelectedElement() {
  if (!FSelectedElement) {
    showInfo(QStringLiteral("Es ist kein Element zum Löschen ausgewählt."));
    return false;
  }
  TEntityBean *element = FSelectedElement;
  TElementTypInfo *typInfo = FSelectedElementTypInfo;
  if (!MayRemove(element, typInfo)) return false;
  QString question = QStringLiteral("Soll \"%1\" endgültig gelöscht werden?").arg(element->GetCaption());
  TEntityBeanAssociation *invoices = element->Associations()->FindAssociation(QStringLiteral("Rechnung"));
  // For type ID 13 with Art 0 and at least one item in the Rechnung association, the question
  // names the invoices too.
  if (typInfo->FID == 13 && invoices && element->GetValue(QStringLiteral("Art")).toInt() == 0 && invoices->Count() > 0)
    question = QStringLiteral("Sollen das Angebot \"%1\" und die zugehörigen Rechnungen endgültig gelöscht werden?")
                   .arg(element->GetCaption());
  if (ask(question, mbYes | mbCancel, mbCancel) != mbYes) return false;
  // Showing nothing with emStopAndCancel discards open edits and clears the selection; the element
  // was taken above.
  if (!ShowElement(nullptr, nullptr, -1, emStopAndCancel)) {
    showError(QStringLiteral("Der Editor konnte nicht beendet werden."));
    return false;
  }
  if (!RemoveElement(element)) return false;
  if (FServices.afterDelete) FServices.afterDelete();
  emit StateChanged();
  return true;
}

bool ElementPanelController::MayRemove(TEntityBean *element, TElementTypInfo *typInfo) {
  if (!element || !FServices.rights || !typInfo || !FServices.rights->CanDelete(typInfo->FID)) return false;
  TEntityBeanValue readOnly;
  // Only a class that has IsReadOnly can be protected this way; a class without the field is
  // removable.
  if (element->GetValueType(QStringLiteral("IsReadOnly"), readOnly) && readOnly.Value.toBool()) {
    showInfo(QStringLiteral("Das ist das Administrator-Login und kann nicht gelöscht werden."));
    return false;
  }
  return true;
}

bool ElementPanelController::RemoveElement(TEntityBean *element) {
  // Nobody else may be editing it; the lock goes with the row.
  if (!element->Lock()) {
    showWarning(QString::fromUtf8(kLockedText));
    return false;
  }
  try {
    // The element goes with its values and the values pointing back at it, or not at all.
    entity::Transaction tx(element->GetDBHandler());
    if (FServices.removeFromIndex) FServices.removeFromIndex(element);
    if (FServices.tabs) FServices.tabs->deleteValues(element);
    if (FServices.removeFromEmailCache) FServices.removeFromEmailCache(element);
    element->Remove();
    tx.commit();
  } catch (const std::exception &e) {
    // On failure the element stays and its lock is released.
    element->UnLock();
    showError(QStringLiteral("Das Element konnte nicht gelöscht werden.\r\n") + QString::fromUtf8(e.what()));
    return false;
  }
  // The bean is freed from the global list after removal, so callers must not use the pointer
  // afterwards.
  TEntityBeanGlobalList::Instance().Free(element);
  return true;
}

} // namespace fv
