/*
 * Fills two page-service slots of the registry with lambdas. One runs the element picker for a
 * class and returns the chosen ID. The other opens the change-history dialog for an element and
 * turns employee IDs into names through the database.
 */
#include "ui/main/ElementServices.h"
#include "db/DbAccess.h"
#include "db/Employees.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBeanHistoryDialog.h"
#include "ui/main/ElementPicker.h"
#include "ui/main/FilterList.h"
#include "ui/main/Presentation.h"

namespace fv {

void contributeElementServices(CommandRegistry &registry) {
  PageServices &s = registry.services();
  s.pickPartner = [](CommandHost &host, const TEntityBeanClass &cls, int currentID) {
    TElementTypInfos &types = host.typInfos();
    const TElementTypInfo *type = types.FindItemForEBClass(cls);
    if (!type) return 0;
    TQVDatabaseHandler *h = host.dataModule().GetByIndex(dbMain);
    FilterList filters(h, types);
    TFSuche picker(types, h, &filters, host.dialogParent());
    picker.InitializeReferenzEdit(type, currentID);
    const int result = picker.exec();
    // There are three outcomes: -1 when the picker reports the dissolve result, 0 for a missing
    // type, a cancel or no positive selection, and otherwise the picked ID.
    if (result == ElementPickerLogic::ResultDissolve) return -1;
    if (result != QDialog::Accepted || picker.FSelectedEBID() <= 0) return 0;
    return picker.FSelectedEBID();
  };
  s.showHistory = [](CommandHost &host, TEntityBean *element) {
    TdbAccess &db = host.dataModule();
    QHash<int, QString> names;  // each employee looked up once per dialog
    // The map is captured by value into a mutable lambda, so the lambda fills its own copy. An
    // employee that cannot be loaded is cached as an empty name and is not loaded again.
    auto name = [&db, names](int id) mutable {
      if (auto it = names.constFind(id); it != names.cend()) return *it;
      const auto e = db.Employees().load(id);
      return names.insert(id, e ? e->Name : QString()).value();
    };
    TFEntityBeanHistory dialog(name, [](const QString &className, const QString &valueName) {
      return TPresentation::getVisibleAttributName(valueName, className);
    }, host.dialogParent());
    dialog.Initialize(element);
    return dialog.exec() == QDialog::Accepted;
  };
}

} // namespace fv
