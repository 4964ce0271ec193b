#pragma once
// Linking two elements through a pair of reference values, and deleting an
// element's values together with the values that point back at it. Both run
// in one transaction and use the pair rules of the extra-data working set.
class TEntityBean;
class TElementTypInfos;

namespace fv {

// Links element A to B (none: dissolves) through definition D of A's type,
// replacing A's value V when given. The counterpart value on B is made with
// D's counterpart definition; an old one on the previous target is deleted.
// False when nothing had to change (V already points at B, or nothing to dissolve).
bool LinkElements(TEntityBean *A, TEntityBean *B, TEntityBean *V, TEntityBean *D);

// Deletes every detail value of the element with its reverse values, and any
// reference value of another element that still points at it.
void DeleteDetailValues(TEntityBean *element, const TElementTypInfos &types);

} // namespace fv
