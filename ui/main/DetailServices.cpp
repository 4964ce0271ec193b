#include "ui/main/DetailServices.h"
#include "db/DbAccess.h"
#include "entity/ElementTypInfo.h"
#include "ui/main/EditElementDetails.h"
#include "ui/main/EditElementMerkmale.h"

namespace fv {

namespace {

DetailEditorContext detailContext(CommandHost &host, const PageServices &services) {
  DetailEditorContext c;
  c.handler = host.dataModule().GetByIndex(dbMain);
  c.types = &host.typInfos();
  c.rights = host.dataModule().CurrentUserRights();
  if (services.editCategories)
    c.editCategories = [&host, f = services.editCategories](const TElementTypInfo &type) { return f(host, type); };
  return c;
}

} // namespace

void contributeDetailServices(CommandRegistry &registry) {
  PageServices &s = registry.services();
  s.editCategories = [](CommandHost &host, const TElementTypInfo &type) {
    TFEditElementMerkmale dialog(host.dataModule().GetByIndex(dbMain), host.dataModule().CurrentUserRights(),
                                 host.dialogParent());
    if (!dialog.Initialize(type)) return false;
    return dialog.exec() == QDialog::Accepted;
  };
  s.editDetails = [&s](CommandHost &host, const TElementTypInfo &type, bool references) {
    TFEditElementDetails dialog(detailContext(host, s), host.dialogParent());
    if (!dialog.Initialize(references, type.FID)) return false;
    return dialog.exec() == QDialog::Accepted;
  };
}

} // namespace fv
