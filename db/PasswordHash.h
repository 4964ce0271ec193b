#pragma once
// Employee passwords. Stored values are either empty (any password is
// accepted), the unsalted SHA-256 hex digest of older databases, or a salted
// PBKDF2-HMAC-SHA256 hash "$pbkdf2-sha256$<iterations>$<salt>$<hash>" (base64).
// New and changed passwords are always stored salted; a legacy digest is
// replaced at the next successful login.
#include <QString>

namespace fv {

enum class PasswordCheck { Mismatch, Match, MatchLegacy, NoPassword };

// SHA-256 over the trimmed password, one byte per character (its lower 8 bits),
// as 64 lower-case hex digits.
QString legacyPasswordDigest(const QString &password);
// Salted hash of the trimmed password.
QString hashPassword(const QString &password);
PasswordCheck checkPassword(const QString &stored, const QString &password);
// A stored value that should be replaced by a salted hash after a successful check.
inline bool needsRehash(PasswordCheck c) { return c == PasswordCheck::MatchLegacy; }

} // namespace fv
