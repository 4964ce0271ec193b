#pragma once
// Partner beans of an association by index. References only know registered
// beans; these helpers register (and so load on demand) the partner when it
// is not in the global list yet.
class TEntityBean;
class TEntityBeanAssociation;

namespace fv {

// The partner at index, or nullptr when the index is out of range.
TEntityBean *partnerAt(TEntityBeanAssociation *association, int index);

// Removes every partner from the association, keeping the partners' inverse
// sides in step.
void clearPartners(TEntityBeanAssociation *association);

} // namespace fv
