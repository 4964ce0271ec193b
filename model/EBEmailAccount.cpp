/*
 * Looks up an account's folders and employee assignments by scanning its association lists, and
 * creates the account's standard folders in one transaction.
 */
#include "model/EBEmailAccount.h"

#include "db/DatabaseHandler.h"
#include "model/EBEmailFolder.h"
#include "model/EBMitarbeiter.h"
#include "model/EBMitarbeiterEmailAccountAssignment.h"

// Returns the first match in list order; null entries are skipped.
TEBEmailFolder *TEBEmailAccount::GetFolderByType(int folderType)
{
  TEntityBeanAssociation *folders = EmailFolderList();
  for (int i = 0; i < folders->Count(); ++i) {
    auto *f = static_cast<TEBEmailFolder *>(folders->getItemEntityBean(i));
    if (f && f->GetFolderType() == folderType) return f;
  }
  return nullptr;
}

TEBMitarbeiterEmailAccountAssignment *TEBEmailAccount::GetMitarbeiterAssignment(int mitarbeiterID)
{
  // IDs of zero or below never match, so they return null without a scan.
  if (mitarbeiterID <= 0) return nullptr;
  TEntityBeanAssociation *list = MitarbeiterEmailAccountAssignmentList();
  for (int i = 0; i < list->Count(); ++i) {
    auto *a = static_cast<TEBMitarbeiterEmailAccountAssignment *>(list->getItemEntityBean(i));
    if (!a) continue;
    TEBMitarbeiter *m = a->GetMitarbeiter();
    if (m && m->GetID() == mitarbeiterID) return a;
  }
  return nullptr;
}

void TEBEmailAccount::CreateDefaultFolders()
{
  struct Default {
    const char *name;
    int type;
    const char *imap;
  };
  // PositionIndex runs from 0 to 4 in this order; the entry with an empty IMAP name gets an empty
  // IMAPFoldername.
  static const Default defaults[] = {
      {"Posteingang", TEBEmailFolder::EFInbox, "INBOX"},      {"Entwürfe", TEBEmailFolder::EFDraft, "INBOX.Drafts"},
      {"Vorlagen", TEBEmailFolder::EFTemplate, ""},           {"Gesendet", TEBEmailFolder::EFSent, "INBOX.Sent"},
      {"Papierkorb", TEBEmailFolder::EFTrash, "INBOX.Trash"},
  };
  // All five folders are created and stored inside this one transaction.
  GetDBHandler()->RunInTransaction([&] {
    int position = 0;
    for (const Default &d : defaults) {
      TEBEmailFolder *f = TEBEmailFolder::Create(-1, GetDBHandler());
      f->SetName(QString::fromUtf8(d.name));
      f->SetPositionIndex(position++);
      f->SetFolderType(d.type);
      f->SetIMAPFoldername(QString::fromUtf8(d.imap));
      f->SetEmailAccount(this);
      f->Store();
    }
  });
}

TEBMitarbeiterEmailAccountAssignment *GetEmailAccountAssignment(int mitarbeiterID, TEntityBean *account)
{
  // Null, and any bean that is not a TEBEmailAccount, give null.
  auto *a = dynamic_cast<TEBEmailAccount *>(account);
  return a ? a->GetMitarbeiterAssignment(mitarbeiterID) : nullptr;
}
