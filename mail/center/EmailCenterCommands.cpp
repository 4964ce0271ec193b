/*
 * Registers the Email-Center command and extends the overview-form factory so it can create the
 * e-mail center, both as its own form and inside the info center. The given EmailCenterServices
 * may leave members empty. After the optional binder has run, servicesFor fills each empty member
 * with a default built on the command host and the page services. createCenter builds and
 * initializes the center, shows any message, and discards the center when initialization fails.
 */
#include "mail/center/EmailCenterCommands.h"

#include "core/Config.h"
#include "core/ExceptionTools.h"
#include "db/DbAccess.h"
#include "db/UserRights.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBean.h"
#include "entity/EntityBeanList.h"
#include "mail/center/FEmailCenter.h"
#include "mail/sending/EmailWindows.h"
#include "model/EBEmail.h"
#include "platform/Notifier.h"
#include "ui/main/CommandIds.h"
#include "ui/main/ElementPicker.h"
#include "ui/main/FilterList.h"
#include "ui/main/InfoCenter.h"

#include <QApplication>
#include <QDesktopServices>
#include <memory>

namespace fv {

namespace {

constexpr int kKindInfoCenter = 1;
constexpr int kKindEmailCenter = 2;
constexpr int kEmailProgramSetting = 10176;
constexpr int kEmailRightsSetting = 10186;

// Rights count as in force only when a configuration exists and kEmailRightsSetting is set there;
// without current user rights the employee ID is -1.
mail::CenterUser centerUser(CommandHost &host)
{
  TdbAccess &db = host.dataModule();
  mail::CenterUser user;
  user.rightsInForce = db.Config() && db.Config()->getValueB(kEmailRightsSetting);
  user.mitarbeiterID = db.CurrentUserRights() ? db.CurrentUserRights()->UserID() : -1;
  return user;
}

// Only empty members are filled, so services from the caller or the binder take precedence. The
// defaults capture host and page by reference, so both must outlive the returned services.
mail::EmailCenterServices servicesFor(CommandHost &host, const PageServices &page, mail::EmailCenterServices s)
{
  if (!s.showOptionen && page.showOptionen)
    s.showOptionen = [&host, &page](int p) { return page.showOptionen(host, p, true); };
  if (!s.openUrl)
    s.openUrl = [&page](const QUrl &url) { return page.openUrl ? page.openUrl(url) : QDesktopServices::openUrl(url); };
  if (!s.setting)
    s.setting = [&host](int number) {
      TConfig *config = host.dataModule().Config();
      return config && config->getValueB(number);
    };
  // The mail window of this program, where no other was given.
  if (!s.showEmail)
    s.showEmail = [&host](QWidget *parent, int emailID, mail::EmailOpenMode mode) {
      // The window works on the program's one object of this mail, as the lists do.
      auto *stored = static_cast<TEBEmail *>(TEntityBeanGlobalList::Instance().FindOrCreate(
          emailID, TEBEmail::StaticClass(), host.dataModule().GetByIndex(dbMain)));
      // The shared object is loaded only when it is not loaded yet; a missing or unloadable mail
      // returns false and opens no window.
      if (stored && !stored->IsLoaded()) stored->Load();
      if (!stored || !stored->IsLoaded()) return false;
      // ReadOnly and EditAsNew map to the two flags; any other mode passes both as false.
      return mail::ShowEmail(host, parent, stored, mode == mail::EmailOpenMode::ReadOnly,
                             mode == mail::EmailOpenMode::EditAsNew) != nullptr;
    };
  if (!s.newEmail)
    s.newEmail = [&host](QWidget *parent) { return mail::ShowNewEmail(host, parent) != nullptr; };
  if (!s.showEmailCenter) s.showEmailCenter = [&host] { host.showOverviewForm(kKindEmailCenter); };
  if (!s.elementCaption)
    s.elementCaption = [&host](int type, int id) -> QString {
      const TElementTypInfo *info = host.typInfos().FindItemForID(type);
      const TEntityBeanClass *cls = info ? info->EBClass() : nullptr;
      // An unknown type, a type without a bean class, or an id of 0 or less gives an empty
      // caption.
      if (!cls || id <= 0) return {};
      try {
        std::unique_ptr<TEntityBean> element = cls->CreateUnregistered(id, host.dataModule().GetByIndex(dbMain));
        element->Load(-1, true);
        return element->GetCaption();
      } catch (const std::exception &) {
        return {}; // an element that cannot be loaded is left out
      }
    };
  if (!s.pickElement)
    s.pickElement = [&host](QWidget *parent, int *type, int *id) {
      TElementTypInfos &types = host.typInfos();
      TQVDatabaseHandler *h = host.dataModule().GetByIndex(dbMain);
      FilterList filters(h, types);
      TFSuche picker(types, h, &filters, parent);
      picker.InitializeSuche(false);
      // Cancelling, picking nothing or an out-of-range type index returns false and leaves type
      // and id untouched.
      if (picker.exec() != QDialog::Accepted || picker.FSelectedEBID() <= 0) return false;
      const int index = picker.FSelectedEBElementTypIndex();
      if (index < 0 || index >= types.Count()) return false;
      *type = types.getItem(index)->FID;
      *id = picker.FSelectedEBID();
      return true;
    };
  return s;
}

TFEmailCenter *createCenter(CommandHost &host, const PageServices &page, const mail::EmailCenterServices &mail,
                            TEmailCenterViewMode mode, QWidget *parent)
{
  TdbAccess *db = &host.dataModule();
  // The handler is fetched on each call, through a pointer to the host's data module, rather than
  // stored.
  auto *center = new TFEmailCenter([db] { return db->GetByIndex(dbMain); }, centerUser(host),
                                   servicesFor(host, page, mail), parent);
  // A message is shown whether or not initialization succeeded; on failure the center is deleted
  // and nullptr is returned.
  const auto [ok, message] = center->Initialize(mode);
  if (!message.isEmpty()) showInfo(message);
  if (!ok) {
    delete center;
    return nullptr;
  }
  return center;
}

} // namespace

void contributeEmailCenter(CommandRegistry &registry, mail::EmailCenterServices mailServices, EmailCenterBinder bind)
{
  PageServices *page = &registry.services();
  Command c;
  c.id = QString::fromLatin1(cmd::EmailCenter);
  c.caption = QStringLiteral("Email-Center");
  c.menu = MenuPlace::Extras;
  c.toolBar = true;
  c.toolTip = QStringLiteral("Email-Center: Emails empfangen und versenden");
  // Without a chosen mail program, the options page opens; the setting is read again afterwards,
  // and the center opens only if a program was chosen there. The wait cursor is restored on both
  // the normal and the exception path.
  c.run = [page](CommandHost &host) {
    TConfig *config = host.dataModule().Config();
    if (config && config->getValueI(kEmailProgramSetting) == 0) {
      showInfo(kChooseEmailProgram);
      if (page->showOptionen) page->showOptionen(host, mail::kOptionenEmailPage, true);
      if (config->getValueI(kEmailProgramSetting) == 0) return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
      host.showOverviewForm(kKindEmailCenter);
    } catch (...) {
      QApplication::restoreOverrideCursor();
      throw;
    }
    QApplication::restoreOverrideCursor();
  };
  registry.add(std::move(c));

  // The previous factory is captured by value and still serves every other kind, so contributions
  // chain.
  auto previous = registry.services().createOverviewForm;
  registry.services().createOverviewForm = [previous, page, mailServices, bind](CommandHost &host,
                                                                         int kind) -> TOverviewForm * {
    mail::EmailCenterServices bound = mailServices;
    // The binder runs on a fresh copy for each created form, so each form gets its own bound
    // services.
    if (bind) bind(host, bound);
    if (kind == kKindEmailCenter) return createCenter(host, *page, bound, evNormal, nullptr);
    TOverviewForm *form = previous ? previous(host, kind) : nullptr;
    // Only an info center created for kKindInfoCenter gets the hook that embeds an e-mail center
    // in evInfoCenter mode.
    if (auto *info = qobject_cast<TFInfoCenter *>(form); info && kind == kKindInfoCenter)
      info->createEmailCenter = [&host, page, bound](QWidget *owner) -> TOverviewForm * {
        return createCenter(host, *page, bound, evInfoCenter, owner);
      };
    return form;
  };
}

} // namespace fv
