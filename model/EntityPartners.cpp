/*
 * Resolves and removes the partners of a TEntityBeanAssociation by position. partnerAt returns the
 * bean a reference already holds; otherwise it obtains one from
 * TEntityBeanGlobalList::FindOrCreate with the association's other-side class and the owner's
 * handler. It then stores that bean back in the reference, so later calls reuse it.
 */
#include "model/EntityPartners.h"

#include "entity/EntityBeanAssociation.h"
#include "entity/EntityBeanList.h"

namespace fv {

TEntityBean *partnerAt(TEntityBeanAssociation *association, int index)
{
  if (!association || index < 0 || index >= association->Count())
    return nullptr;
  TEntityBeanRef *ref = association->getItem(index);
  if (!ref)
    return nullptr;
  if (TEntityBean *bean = ref->GetEntityBean())
    return bean;
  const TEntityBeanAssociationProperties &props = association->Properties();
  TEntityBean *bean = TEntityBeanGlobalList::Instance().FindOrCreate(ref->GetID(), *props.EntityBeanClassOther,
                                                                      association->Owner()->GetDBHandler());
  ref->SetEntityBean(bean);
  return bean;
}

void clearPartners(TEntityBeanAssociation *association)
{
  // Walks from the end, so each deletion leaves the indexes still to visit in place.
  for (int i = association->Count() - 1; i >= 0; --i)
    if (TEntityBeanRef *ref = association->getItem(i))
      association->Delete(ref->GetID());
}

} // namespace fv
