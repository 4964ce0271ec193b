#pragma once
// What reminders, history, tabs and search ask of the main window: show an
// element (or nothing: the start page), open it for editing, save or leave it.
// They hold this interface, never the window class.
#include "ui/main/EditMode.h"
#include <QString>

class TEntityBean;
class TEntityBeanClass;

namespace fv {

class ElementShower {
public:
  virtual ~ElementShower() = default;
  // No element and no class shows nothing. A new element of the class gets
  // preSelectParentID (> 0) as its parent.
  virtual bool ShowElement(TEntityBean *element, const TEntityBeanClass *elementClass, int preSelectParentID,
                           TEditMode editMode, bool addToHistory) = 0;
  // Finds or loads the element in the global list and shows it with history on.
  virtual bool ShowElementByID(int id, const QString &ebClassName, TEditMode editMode) = 0;
};

} // namespace fv
