#pragma once
// An e-mail account: one incoming mailbox, one SMTP server, its folder tree
// and the per-employee rights.
#include "model/EBBaseEmailAccount.h"

class TEBEmailFolder;
class TEBMitarbeiterEmailAccountAssignment;

class TEBEmailAccount : public TEBBaseEmailAccount {
  FV_ENTITY_CLASS(TEBEmailAccount)
public:
  // First folder of the account with that type; null when there is none.
  TEBEmailFolder *GetFolderByType(int folderType);
  // The assignment of the employee with that ID; null for none.
  TEBMitarbeiterEmailAccountAssignment *GetMitarbeiterAssignment(int mitarbeiterID);
  // Creates and stores the five standard folders at the top level.
  void CreateDefaultFolders();
};

// The same seen from the employee: the assignment of the employee to the
// account; null unless `account` is an e-mail account.
TEBMitarbeiterEmailAccountAssignment *GetEmailAccountAssignment(int mitarbeiterID, TEntityBean *account);
