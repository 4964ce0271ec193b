#pragma once
// What the main window's reminder grid and the info centre share: the list
// with the user's window and show rights, the column lookups, opening an
// entry's element and the reminder date dialog under the element's lock.
#include "ui/main/ReminderGrid.h"
#include <QPointer>
#include <functional>

class TdbAccess;
class TElementTypInfos;

namespace fv {

class ElementShower;

class ReminderServices {
public:
  ReminderServices(TdbAccess &dataModule, TElementTypInfos &types, ElementShower &shower,
                   std::function<QIcon(int imageIndex)> icon, std::function<QWidget *()> dialogParent,
                   std::function<TEntityBean *()> editedElement);

  // The list of the user's default window; types without the show right are left out.
  void load(TTerminErinnerungList &list);
  const ReminderLookups &lookups() const { return m_lookups; }
  // ShowElementByID of the main window (asks to save an element being edited).
  void open(int id, const QString &className);
  // The date dialog; true when a new date was stored.
  bool changeDate(int id, const QString &className, const QString &datumText);
  // The dialog step of changeDate; tests answer it.
  std::function<std::optional<double>(TEntityBean &element, const QString &datumText)> askDate;

private:
  TdbAccess &m_dm;
  TElementTypInfos &m_types;
  ElementShower &m_shower;
  ReminderLookups m_lookups;
  std::function<QWidget *()> m_dialogParent;
  std::function<TEntityBean *()> m_editedElement;
};

} // namespace fv
