#pragma once
// What reminders, the selection history, the tabs and the search need of the
// element panel: show an element (or a new one of a class) in a mode. They
// depend on this, not on the main window.
#include "ui/main/EditMode.h"
#include <QString>

class TEntityBean;
class TEntityBeanClass;

namespace fv {

class ElementShower {
public:
  virtual ~ElementShower() = default;
  // `element` none with a class: a new element of it; none without: nothing shown.
  virtual bool ShowElement(TEntityBean *element, const TEntityBeanClass *elementClass, int preSelectParentID,
                           TEditMode editMode, bool addToHistory) = 0;
  // By ID and class name ("TEBKunde"); an ID of -1 with a class: a new element.
  virtual bool ShowElementByID(int id, const QString &ebClassName, TEditMode editMode, bool addToHistory) = 0;
  virtual bool IsEditing() const = 0;
};

} // namespace fv
