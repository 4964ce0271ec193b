#pragma once
// Connects the element panel to the e-mail address cache: after a save the
// element's addresses replace its rows, before a delete its rows go, so that
// incoming mail is filed against the element that has the address.
#include "model/Data.h"
#include "ui/main/ElementPanelController.h"

namespace fv {

// `data` none: the process-wide data object at the time of the call.
inline void useEmailAddressCache(ElementPanelServices &services, TData *data = nullptr) {
  auto target = [data] { return data ? data : TData::Instance(); };
  services.updateEmailCache = [target](TEntityBean *bean) {
    if (TData *d = target()) d->SetEmailAdressCacheElement(bean, false);
  };
  services.removeFromEmailCache = [target](TEntityBean *bean) {
    if (TData *d = target()) d->SetEmailAdressCacheElement(bean, true);
  };
}

} // namespace fv
