#pragma once
// The element-class rights service the beans and lists consult. While it is
// not initialised it grants every right.
#include "entity/EBDataType.h"
#include <QString>
#include <functional>

class TEntityBean;

class TEntityBeanRights {
public:
  static TEntityBeanRights &Instance();

  bool Initialized() const { return m_check != nullptr; }
  // Installs the check (class name, owner ID) -> right level; an empty
  // function switches the service off again (everything granted).
  void SetRightFunction(std::function<TEntityBeanRightEnum(const QString &, int)> check);

  TEntityBeanRightEnum GetRight(const QString &ebClassName, int ebOwnerID) const;
  bool HasRight(const TEntityBean *bean, TEntityBeanRightEnum right, bool showRightViolation) const;
  bool HasRight(const QString &ebClassName, TEntityBeanRightEnum right, int ebOwnerID,
                bool showRightViolation) const;

private:
  std::function<TEntityBeanRightEnum(const QString &, int)> m_check;
};
