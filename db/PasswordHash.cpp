/*
 * Builds and verifies stored employee passwords. hashPassword produces the salted string.
 * checkPassword parses either stored form and tells the caller, through the result kind, whether
 * to rehash. The legacy digest is only computed to verify older values. Both forms trim the
 * password before hashing, so surrounding spaces never count.
 */
#include "db/PasswordHash.h"
#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>

namespace fv {
namespace {

const QString kPrefix = QStringLiteral("$pbkdf2-sha256$");
constexpr int kIterations = 100000;
constexpr int kHashBytes = 32;

QByteArray derive(const QString &password, const QByteArray &salt, int iterations) {
  return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.trimmed().toUtf8(), salt,
                                            iterations, kHashBytes);
}

// Compares without stopping at the first difference.
bool sameBytes(const QByteArray &a, const QByteArray &b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (qsizetype i = 0; i < a.size(); ++i) diff |= uchar(a[i]) ^ uchar(b[i]);
  return diff == 0;
}

} // namespace

QString legacyPasswordDigest(const QString &password) {
  const QString p = password.trimmed();
  QByteArray bytes;
  bytes.reserve(p.size());
  for (QChar c : p) bytes.append(char(c.unicode() & 0xFF));
  return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString hashPassword(const QString &password) {
  QByteArray salt(16, '\0');
  // The 16 salt bytes are filled as four 32-bit words from the system generator.
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), salt.size() / 4);
  return kPrefix + QString::number(kIterations) + u'$' + QString::fromLatin1(salt.toBase64()) + u'$' +
         QString::fromLatin1(derive(password, salt, kIterations).toBase64());
}

PasswordCheck checkPassword(const QString &stored, const QString &password) {
  const QString s = stored.trimmed();
  if (s.isEmpty()) return PasswordCheck::NoPassword;
  if (s.startsWith(kPrefix)) {
    const QStringList parts = s.mid(kPrefix.size()).split(u'$');
    // A prefixed value without exactly three parts is a mismatch; it is never retried as a legacy
    // digest.
    if (parts.size() != 3) return PasswordCheck::Mismatch;
    bool ok = false;
    const int iterations = parts[0].toInt(&ok);
    // Counts outside 1 to 10000000 are rejected before any derivation, which bounds the work one
    // stored value can demand.
    if (!ok || iterations < 1 || iterations > 10000000) return PasswordCheck::Mismatch;
    const QByteArray salt = QByteArray::fromBase64(parts[1].toLatin1());
    const QByteArray hash = QByteArray::fromBase64(parts[2].toLatin1());
    return sameBytes(derive(password, salt, iterations), hash) ? PasswordCheck::Match : PasswordCheck::Mismatch;
  }
  // The stored hex is lowercased first, so an upper-case legacy digest also matches.
  return sameBytes(s.toLower().toLatin1(), legacyPasswordDigest(password).toLatin1()) ? PasswordCheck::MatchLegacy
                                                                                     : PasswordCheck::Mismatch;
}

} // namespace fv
