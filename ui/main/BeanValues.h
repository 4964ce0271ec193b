/*
 * Wraps a referenced entity bean as PresentationValues, forwarding class name, value names and
 * value reads and writes to it; the bean is not owned and must outlive this object.
 */
#pragma once
// An element as the presentation object and the form binding see it.
#include "entity/EntityBean.h"
#include "ui/main/PresentationValues.h"

namespace fv {

class BeanValues : public PresentationValues {
public:
  explicit BeanValues(TEntityBean &bean) : m_bean(bean) {}
  QString className() const override { return m_bean.ClassName(); }
  QStringList valueNames() const override {
    QStringList names;
    m_bean.GetValueNames(names, false);
    return names;
  }
  int valueType(const QString &name) const override {
    // The name is looked up lower-cased in the bean's structure; an unknown name gives -1 instead
    // of a data type.
    const int i = m_bean.Structure().indexOf(name.toLower());
    return i < 0 ? -1 : int(m_bean.Structure().Values[size_t(i)].DataType);
  }
  QVariant value(const QString &name) override { return m_bean.GetValue(name); }
  void setValue(const QString &name, const QVariant &value) override { m_bean.SetValue(name, value); }

private:
  TEntityBean &m_bean;
};

} // namespace fv
