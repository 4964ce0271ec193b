#pragma once
// TEntityBeanPresentationWizard: binds the values of one element to the input
// controls of a dialog by name. A control named prefix + value name (without
// regard to case, the program uses "eEB") shows that value; the memo
// "eEBInfoCreatedModified" shows the created/modified text. Controls with the
// tag 12000 (the dynamic property "tag"), and everything inside them, are left
// alone: they were disabled for missing rights.
#include "ui/main/PresentationValues.h"
#include <QString>

class QWidget;
class QComboBox;
class TEntityBeanList;

namespace fv {
inline constexpr int kTagNoRights = 12000;
int controlTag(const QWidget *w);

// Who created and changed an element, for the created/modified text.
struct CreatedModified {
  double created = 0;
  QString creator;
  double modified = 0;
  QString modifier;
};
} // namespace fv

class TEntityBeanPresentationWizard {
public:
  // Writes the values into the bound controls; with no element every bound
  // control is emptied. Fails with "Unbekannte Eingabekomponente" on a bound
  // control of a kind it cannot fill.
  bool SetEntityBeanValuesToForm(fv::PresentationValues *entityBean, QWidget *groupControl,
                                 const QString &editControlPrefix,
                                 const fv::CreatedModified *info = nullptr);
  // Checks every bound control and writes them only when all are valid; one
  // message per bad value.
  bool GetEntityBeanValuesFromForm(fv::PresentationValues &entityBean, QWidget *groupControl,
                                   const QString &editControlPrefix);

  // Fills the combo with the list's elements in list order, each followed by
  // its partners of `childAssociation` (recursively, `indent` deeper). Items
  // carry the element ID (Qt::UserRole). Every element is added; when a read
  // check fails, the combo gets the tag 12000 and is disabled.
  static void FillEntityBeansToComboBox(TEntityBeanList &list, QComboBox *comboBox, const QString &captionFormatString,
                                        const QString &indent = QStringLiteral("  "),
                                        const QString &childAssociation = QStringLiteral("Child"));
  // Selects the first item with that element ID and returns its index;
  // otherwise selects nothing and returns -1.
  static int SelectEntityBeanInComboBox(int id, QComboBox *comboBox);
  // The element ID of an item, -1 for the empty item or none.
  static int EntityBeanIdInComboBox(const QComboBox *comboBox, int index);
  // 4, 2 or 1 rows; any other count gives an empty text.
  static QString getCreatedModifiedInfo(const fv::CreatedModified &info, int numberOfRows);
};
