/*
 * Keeps one optional right-check function in a process-wide instance and answers right queries
 * through it. With no function installed every query is granted; with one, a right is granted when
 * the returned level compares at least as high as the requested one.
 */
#include "entity/EntityBeanRights.h"
#include "entity/EntityBean.h"
#include "platform/Notifier.h"

TEntityBeanRights &TEntityBeanRights::Instance() {
  static TEntityBeanRights instance;
  return instance;
}

void TEntityBeanRights::SetRightFunction(std::function<TEntityBeanRightEnum(const QString &, int)> check) {
  m_check = std::move(check);
}

TEntityBeanRightEnum TEntityBeanRights::GetRight(const QString &ebClassName, int ebOwnerID) const {
  return m_check ? m_check(ebClassName, ebOwnerID) : erFull;
}

bool TEntityBeanRights::HasRight(const TEntityBean *bean, TEntityBeanRightEnum right, bool showRightViolation) const {
  if (!m_check) return true;
  return HasRight(bean->ClassName(), right, bean->GetOwnerUser(), showRightViolation);
}

bool TEntityBeanRights::HasRight(const QString &ebClassName, TEntityBeanRightEnum right, int ebOwnerID,
                                 bool showRightViolation) const {
  if (!m_check) return true;
  const bool granted = GetRight(ebClassName, ebOwnerID) >= right;
  // The warning names the class without its first three characters.
  if (!granted && showRightViolation)
    fv::showWarning(QStringLiteral("Sie verfügen nicht über das notwendige Recht (%1)").arg(ebClassName.mid(3)));
  return granted;
}
