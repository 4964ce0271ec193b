#pragma once
// A mail of an account. Moving it, marking it read and removing it keep the
// folders' counters.
#include "model/EBBaseEmail.h"

class TEBEmailFolder;

class TEBEmail : public TEBBaseEmail {
  FV_ENTITY_CLASS(TEBEmail)
public:
  bool KeepsVersionHistory() const override { return false; }
  // Sets the folder (null for none); counters change only on folders this
  // session can lock. Storing the mail is left to the caller.
  void SetEmailFolder(TEBEmailFolder *folder);
  // Sets the read flag and stores the mail; nothing when unchanged or the
  // mail (or its folder) cannot be locked.
  void SetFlagRead(bool value);
  // Takes the mail out of its folder, then deletes it.
  void Remove();
};
