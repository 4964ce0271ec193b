#pragma once
// The two passwords of an e-mail account are kept encrypted in the account
// row (db/SecretStore.h); only these accessors see the clear text. The
// associated data is the account ID and the value name, so a value copied
// into another row or field does not open.
#include "db/SecretStore.h"

class TEBEmailAccount;
class TQVDatabaseHandler;

namespace fv::mail {

enum class AccountPassword { Mailbox, Smtp };

QString PasswordContext(int accountID, AccountPassword which);
// The stored value opened (Plain for an older value kept in the clear).
SecretStore::Value ReadPassword(const SecretStore &secrets, TEBEmailAccount *account, AccountPassword which);
// Sets the encrypted form on the account (stored with it). Throws
// fv::Exception with a German text when no key may be made.
void WritePassword(const SecretStore &secrets, TEBEmailAccount *account, AccountPassword which, const QString &plain);
// Encrypts every password still stored in the clear, in every row (older
// versions included), in one transaction; returns the number of values.
int EncryptPlainPasswords(TQVDatabaseHandler *handler, const SecretStore &secrets);

} // namespace fv::mail
