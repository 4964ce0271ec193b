#pragma once
// Connects the element panel to the presentation object and the numbered
// settings: automatic master numbers (settings 10040 + type, 10069), drawing
// a number, the name of address and employee elements, and the choice lists.
#include "ui/main/ElementPanelController.h"
#include "ui/main/PresentationValues.h"

class QWidget;
class TConfig;
class TPresentation;

namespace fv {

class ConfigParamStore;

// An element as the presentation object sees it.
class EntityBeanValues : public PresentationValues {
public:
  explicit EntityBeanValues(TEntityBean &bean) : m_bean(bean) {}
  QString className() const override;
  QStringList valueNames() const override;
  int valueType(const QString &name) const override;
  QVariant value(const QString &name) override;
  void setValue(const QString &name, const QVariant &value) override;

private:
  TEntityBean &m_bean;
};

// Whether master numbers of the type are drawn automatically.
bool automaticStammnummer(TConfig &config, int typId);

// The "..." of a choice list: the choice list editor dialog under the
// list's lock (TPresentation::EditVorgabenListe); true after OK with the
// list read anew into `items`.
std::function<bool(int listId, QStringList &items)> choiceListEditing(TPresentation &presentation,
                                                                     ConfigParamStore &params,
                                                                     QWidget *dialogParent = nullptr);

// Sets the master number, caption and (with `params`) choice list services.
void usePresentation(ElementPanelServices &services, TPresentation &presentation, TConfig &config,
                     ConfigParamStore *params = nullptr);

} // namespace fv
