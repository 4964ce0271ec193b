#pragma once
// An employee's rights level on an e-mail account and whether it is the
// employee's default account.
#include "model/EBBaseMitarbeiterEmailAccountAssignment.h"

class TEBMitarbeiterEmailAccountAssignment : public TEBBaseMitarbeiterEmailAccountAssignment {
  FV_ENTITY_CLASS(TEBMitarbeiterEmailAccountAssignment)
};
