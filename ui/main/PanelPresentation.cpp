/*
 * Connects the element panel's services to the presentation object and the numbered settings. Each
 * service is a lambda that keeps references to the presentation, the settings or the parameter
 * store, so those must outlive the services object. Elements reach the presentation through
 * EntityBeanValues, a thin view over the bean's structure and values.
 */
#include "ui/main/PanelPresentation.h"
#include "core/Config.h"
#include "db/DataServices.h"
#include "entity/EntityBean.h"
#include "ui/main/ChoiceListEditor.h"
#include "ui/main/Presentation.h"
#include <QPointer>

namespace fv {

QString EntityBeanValues::className() const { return m_bean.EntityBeanClass().ClassName(); }

QStringList EntityBeanValues::valueNames() const {
  QStringList names;
  for (const ValueDecl &v : m_bean.Structure().Values) names << v.NameCaseSensitive;
  return names;
}

int EntityBeanValues::valueType(const QString &name) const {
  const auto &s = m_bean.Structure();
  // The structure index is keyed by lowercased names, so the lookup ignores case. An unknown name
  // gives -1.
  const auto it = s.IndexByName.constFind(name.toLower());
  return it == s.IndexByName.constEnd() ? -1 : int(s.Values[size_t(*it)].DataType);
}

QVariant EntityBeanValues::value(const QString &name) { return m_bean.GetValue(name); }

void EntityBeanValues::setValue(const QString &name, const QVariant &value) { m_bean.SetValue(name, value); }

bool automaticStammnummer(TConfig &config, int typId) {
  // True when the type's own setting or the shared-range setting is on. This matches how
  // GetNewStammnummer falls back to the shared range.
  return config.getValueB(10040 + typId) || config.getValueB(10040 + TPresentation::kSharedRange);
}

std::function<bool(int, QStringList &)> choiceListEditing(TPresentation &presentation, ConfigParamStore &params,
                                                         QWidget *dialogParent) {
  // The QPointer turns into null if the parent widget is destroyed before the editor runs, and the
  // dialog then opens without a parent.
  QPointer<QWidget> parent(dialogParent);
  return [&presentation, &params, parent](int listId, QStringList &items) {
    bool accepted = false;
    presentation.EditVorgabenListe(listId, items, false, [&](int id, bool canSetDefault) {
      TFEditVorgabenListe dialog(params, parent.data());
      dialog.Initialize(id, true, canSetDefault);
      // accepted is captured by reference so the outer lambda can report the dialog result. It
      // stays false when the list lock is not taken and the editor never runs.
      accepted = dialog.exec() == QDialog::Accepted;
      return accepted;
    });
    return accepted;
  };
}

void usePresentation(ElementPanelServices &services, TPresentation &presentation, TConfig &config,
                     ConfigParamStore *params) {
  services.automaticStammnummer = [&config](int typId) { return automaticStammnummer(config, typId); };
  services.newStammnummer = [&presentation](int typId, bool ignoreActivated) {
    return presentation.GetNewStammnummer(typId, ignoreActivated);
  };
  services.recalcCaption = [&presentation](TEntityBean *bean) {
    EntityBeanValues values(*bean);
    presentation.RecalcEBCaption(values);
  };
  if (params)
    services.choiceList = [params](int listId) {
      QStringList items;
      params->getConfigList(listId, items, true);
      // A database without its own project states uses the standard ones.
      if (items.isEmpty() && listId == 1004) items = projektStatusDefaultChoices();
      return items;
    };
  // No parent widget is passed here, so the editor dialog opens without a parent.
  if (params) services.editChoiceList = choiceListEditing(presentation, *params);
}

} // namespace fv
