/*
 * Builds the reminder list for the current user, opens an entry's element and runs the reminder
 * date change. load filters the list by the show right and reads its day window from the
 * configuration. open and changeDate turn exceptions into an error message instead of letting them
 * reach the grid. changeDate fills the hooks of a ReminderDateChange with the edit right, the
 * element panel's save question and the date dialog, then runs it on the main database handler.
 */
#include "ui/main/ReminderServices.h"
#include "core/Config.h"
#include "db/DbAccess.h"
#include "db/UserRights.h"
#include "entity/ClassRegistry.h"
#include "entity/ElementTypInfo.h"
#include "platform/Notifier.h"
#include "entity/EntityBean.h"
#include "ui/main/ElementShower.h"
#include "ui/main/Erinnerungsdatum.h"

namespace fv {

namespace {
constexpr int kSettingLookBack = 700177;
constexpr int kSettingDays = 700179;
} // namespace

ReminderServices::ReminderServices(TdbAccess &dataModule, TElementTypInfos &types, ElementShower &shower,
                                   std::function<QIcon(int)> icon, std::function<QWidget *()> dialogParent,
                                   std::function<TEntityBean *()> editedElement)
    : m_dm(dataModule), m_types(types), m_shower(shower), m_lookups(types, std::move(icon)),
      m_dialogParent(std::move(dialogParent)), m_editedElement(std::move(editedElement)) {
  // The default dialog step, kept in a public member so it can be replaced; changeDate copies
  // whatever it holds at call time. The dialog starts from the element's stored "Erinnerung" value
  // and gets no parent when the hook is unset.
  askDate = [this](TEntityBean &element, const QString &datumText) -> std::optional<double> {
    TFErinnerungsdatum dialog(element.GetCaption(), datumText,
                              element.GetValue(QStringLiteral("Erinnerung")).toDouble(),
                              m_dialogParent ? m_dialogParent() : nullptr);
    // Cancel yields no value, so no date is stored.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Erinnerung();
  };
}

void ReminderServices::load(TTerminErinnerungList &list) {
  TUserRights *rights = m_dm.CurrentUserRights();
  // The right is only asked when both a rights object and a type entry for the class exist;
  // otherwise the type is shown.
  list.canShow = [this, rights](const TEntityBeanClass &cls) {
    const TElementTypInfo *info = m_types.FindItemForEBClass(cls);
    return !rights || !info || rights->CanShow(info->FID, false);
  };
  TConfig *config = m_dm.Config();
  TTerminErinnerungList::Window window;
  // Without a configuration the window keeps its default values.
  if (config) {
    window.lookBackDays = config->getValueI(kSettingLookBack);
    window.days = config->getValueI(kSettingDays);
  }
  list.LoadTermine(m_dm.GetByIndex(dbMain), window);
}

void ReminderServices::open(int id, const QString &className) {
  try {
    m_shower.ShowElementByID(id, className, emShow, true);
  } catch (const std::exception &e) {
    showError(QString::fromUtf8(e.what()));
  }
}

bool ReminderServices::changeDate(int id, const QString &className, const QString &datumText) {
  const TEntityBeanClass *cls = TEBClasses::Instance().Find(className);
  // An unknown class name or an ID of 0 or below returns false before any hook runs.
  if (!cls || id <= 0) return false;
  ReminderDateChange change;
  TUserRights *rights = m_dm.CurrentUserRights();
  // As with showing, a missing rights object or type entry grants editing.
  change.mayEdit = [this, rights](const TEntityBeanClass &c) {
    const TElementTypInfo *info = m_types.FindItemForEBClass(c);
    return !rights || !info || rights->CanEdit(info->FID, true);
  };
  // The panel's edit lock belongs to this session too: without its save
  // question first, the unlock below would free it and its save would write
  // the old date back.
  change.endPanelEdit = [this](int elementId, const TEntityBeanClass &c) {
    // Returns true, so the flow goes on, unless the panel is editing this same ID of this same
    // class object; the classes are compared by address.
    const TEntityBean *edited = m_shower.IsEditing() && m_editedElement ? m_editedElement() : nullptr;
    if (!edited || edited->GetID() != elementId || &edited->EntityBeanClass() != &c) return true;
    return m_shower.ShowElementByID(elementId, c.ClassName(), emStopAndAsk, false);
  };
  // A copy of the current askDate, so a replaced dialog step takes effect from the next call on.
  change.askDate = askDate;
  try {
    return change.run(m_dm.GetByIndex(dbMain), id, *cls, datumText);
  } catch (const std::exception &e) {
    showError(QString::fromUtf8(e.what()));
    return false;
  }
}

} // namespace fv
