/*
 * Reads and writes the rights employees hold on an e-mail account, and removes an account with
 * everything stored for it. A rights level is an integer from 0 to 4, matching the five
 * RightsLevelTexts entries. EmailRightsLevel turns an assignment into such a level, and
 * HasEmailRight compares that level with an EmailRight. LoadRightsRows builds one grid row per
 * active employee. SaveRightsRows writes the edited rows back in one transaction and creates
 * assignments only where a row grants something. DeleteEmailAccount deletes only while it holds
 * the account's mail lock.
 */
#include "mail/EmailAccounts.h"

#include "db/DatabaseHandler.h"
#include "model/EBEmailAccount.h"
#include "model/EBEmailFolder.h"
#include "model/EBMitarbeiter.h"
#include "model/EBMitarbeiterEmailAccountAssignment.h"

namespace fv::mail {

namespace {
constexpr int kLevelSend = 3;

// Collects the first column of every result row as integers; the closer releases the data set when
// it goes out of scope.
QList<int> ids(TQVDatabaseHandler *h, const QString &sql, const TVariantArray &params)
{
  QList<int> out;
  TQVDataSet *ds = h->OpenSQL(sql, params);
  fv::DataSetCloser closer(ds);
  for (; !ds->Eof(); ds->Next()) out << ds->Fields(0).AsInteger();
  return out;
}
} // namespace

QStringList RightsLevelTexts()
{
  return {QStringLiteral("keine Rechte"), QStringLiteral("lesen"), QStringLiteral("lesen | abrufen"),
          QStringLiteral("lesen | abrufen | senden"), QStringLiteral("lesen | abrufen | senden | löschen")};
}

// While rights are not in force, everyone gets the top level; otherwise a null account or a
// missing assignment gives 0.
int EmailRightsLevel(bool rightsInForce, int mitarbeiterID, TEBEmailAccount *account)
{
  if (!rightsInForce) return int(EmailRight::Delete);
  if (!account) return 0;
  TEBMitarbeiterEmailAccountAssignment *a = account->GetMitarbeiterAssignment(mitarbeiterID);
  return a ? a->GetEmailRights() : 0;
}

// Example: assignment level 2 asked for EmailRight::Send (3) gives false, since 2 < 3.
bool HasEmailRight(bool rightsInForce, int mitarbeiterID, TEBEmailAccount *account, EmailRight right)
{
  return EmailRightsLevel(rightsInForce, mitarbeiterID, account) >= int(right);
}

bool DeleteEmailAccount(TQVDatabaseHandler *h, int accountID)
{
  TEBEmailAccount *account = TEBEmailAccount::Create(accountID, h);
  fv::model::MailLockGuard lock(account);
  // Nothing is deleted while another session holds the lock; the caller reports this as a locked
  // account.
  if (!lock.held()) return false;
  const TVariantArray p{accountID};
  const QString mailsOfAccount = QStringLiteral("(SELECT [ID] FROM [Email] WHERE [EmailAccount_ID]=:p1)");
  h->RunInTransaction([&] {
    // Every version row goes: nothing of the account may stay behind.
    h->ExecSQL(QStringLiteral("DELETE FROM [EmailAttachment] WHERE [Email_ID] IN ") + mailsOfAccount, p);
    h->ExecSQL(QStringLiteral("DELETE FROM [EmailAssignment] WHERE [Email_ID] IN ") + mailsOfAccount, p);
    h->ExecSQL(QStringLiteral("DELETE FROM [Email] WHERE [EmailAccount_ID]=:p1"), p);
    h->ExecSQL(QStringLiteral("DELETE FROM [EmailFolder] WHERE [EmailAccount_ID]=:p1"), p);
    h->ExecSQL(QStringLiteral("DELETE FROM [MitarbeiterEmailAccountAssignment] WHERE [EmailAccount_ID]=:p1"), p);
    // Written by the retrieval: the identifiers of the messages already fetched.
    if (h->TableExists(QStringLiteral("EmailIDs")))
      h->ExecSQL(QStringLiteral("DELETE FROM [EmailIDs] WHERE [Account_ID]=:p1"), p);
    // The account row goes last, after every row that points at it.
    account->Remove();
  });
  return true;
}

std::vector<RightsRow> LoadRightsRows(TQVDatabaseHandler *h, TEBEmailAccount *account)
{
  std::vector<RightsRow> rows;
  TQVDataSet *ds = h->OpenSQL(QStringLiteral("SELECT [ID],[Nachname],[Vorname] FROM [Mitarbeiter] WHERE "
                                             "[VersionHistoryActive]=1 ORDER BY [Name],[ID]"));
  fv::DataSetCloser closer(ds);
  for (; !ds->Eof(); ds->Next()) {
    RightsRow r;
    r.mitarbeiterID = ds->Fields(0).AsInteger();
    r.name = ds->Fields(1).AsString() + QStringLiteral(", ") + ds->Fields(2).AsString();
    // An employee without an assignment keeps level 0 and no default flag.
    if (TEBMitarbeiterEmailAccountAssignment *a = account->GetMitarbeiterAssignment(r.mitarbeiterID)) {
      r.level = a->GetEmailRights();
      r.isDefault = a->GetIsDefaultAccount();
    }
    rows.push_back(r);
  }
  return rows;
}

QStringList SaveRightsRows(TQVDatabaseHandler *h, TEBEmailAccount *account, const std::vector<RightsRow> &rows)
{
  QStringList warnings;
  const QStringList texts = RightsLevelTexts();
  h->RunInTransaction([&] {
    // Starting from an empty list keeps the warnings to a single pass, even if the body is run
    // again.
    warnings.clear();
    for (const RightsRow &r : rows) {
      TEBMitarbeiterEmailAccountAssignment *a = account->GetMitarbeiterAssignment(r.mitarbeiterID);
      // A row that grants nothing to an employee without an assignment creates none; an existing
      // assignment is always stored, so lowering it to 0 keeps it with level 0.
      if (!a && r.level == 0 && !r.isDefault) continue;
      if (!a) {
        a = TEBMitarbeiterEmailAccountAssignment::Create(-1, h);
        a->SetEmailAccount(account);
        a->SetMitarbeiter(TEBMitarbeiter::Create(r.mitarbeiterID, h));
      }
      a->SetIsDefaultAccount(r.isDefault);
      a->SetEmailRights(r.level);
      a->Store();
      if (!r.isDefault) continue;
      // texts[kLevelSend] is the fourth entry, the first level that includes sending.
      if (r.level < kLevelSend)
        warnings << r.name + QStringLiteral(": Für die Verwendung als Standardkonto ist mindestens das Recht \"") +
                        texts[kLevelSend] +
                        QStringLiteral("\" hilfreich, damit auch Emails versendet werden können.");
      // This runs after Store, so the row's own assignment is excluded by its ID; every other
      // active default of the same employee is cleared, which leaves this account as their only
      // default.
      const QList<int> others =
          ids(h,
              QStringLiteral("SELECT [ID] FROM [MitarbeiterEmailAccountAssignment] WHERE [VersionHistoryActive]=1 AND "
                             "[Mitarbeiter_ID]=:p1 AND [IsDefaultAccount]=1 AND [ID]<>:p2"),
              TVariantArray{r.mitarbeiterID, a->GetID()});
      for (int id : others) {
        auto *other = TEBMitarbeiterEmailAccountAssignment::Create(id, h);
        other->Load();
        other->SetIsDefaultAccount(false);
        other->Store();
      }
    }
  });
  return warnings;
}

} // namespace fv::mail
