#pragma once
// Connects the element panel to the word index: a save re-indexes the element
// with its categories and extra data values, a delete takes it out.
#include "ui/main/ElementPanelController.h"
#include "ui/main/FastSearch.h"

namespace fv {

inline void useFastSearch(ElementPanelServices &services, TFastSearch &search) {
  services.indexElement = [&search](TEntityBean *bean) { search.Add(bean, TFastSearch::DefaultAssociations()); };
  services.removeFromIndex = [&search](TEntityBean *bean) { search.Remove(bean); };
}

} // namespace fv
