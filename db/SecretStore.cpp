/*
 * Encrypts stored passwords with AES-256-GCM under a per-workstation key file, and reads them back
 * with a state that tells why a value does not open. readKey reads the key file for hasKey,
 * ensureKey, decrypt and both key copies. ensureKey makes a key only on an encrypt, and only when
 * no key file exists and the database holds no encrypted values. All key files are written through
 * writeKeyFile. The key id placed in each value lets decrypt tell a foreign key from a damaged
 * text before it decrypts anything.
 */
#include "db/SecretStore.h"

#include "core/Exception.h"
#include "db/DatabaseHandler.h"
#include "platform/FileAccess.h"
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fv {

namespace {

// Marks encrypted values. databaseHoldsSecrets searches for it with LIKE, and decrypt treats any
// stored text without it as Plain.
const QString kPrefix = QStringLiteral("fvsec1:");
// Sizes in bytes: a 256-bit AES key, the 12-byte GCM nonce and the full 16-byte authentication
// tag.
constexpr int kKeySize = 32, kNonceSize = 12, kTagSize = 16;

// Frees the OpenSSL context on every return or throw. If allocation fails, ctx is null, and each
// cipher chain checks for that first.
struct CipherCtx {
  EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
  ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

} // namespace

SecretStore::SecretStore(QString keyFile, std::function<bool()> holdsSecrets)
    : m_keyFile(std::move(keyFile)), m_holdsSecrets(std::move(holdsSecrets)) {}

bool SecretStore::isEncrypted(const QString &stored) { return stored.startsWith(kPrefix); }

QString SecretStore::keyFileBeside(const QString &configDbFile) {
  return QFileInfo(configDbFile).absolutePath() + QStringLiteral("/secrets.key");
}

// A null handler or a missing table counts as no secrets. The pattern is the prefix followed by %,
// so any value starting with it counts. ConfigParams is checked first, and the e-mail accounts
// only when it holds none.
bool SecretStore::databaseHoldsSecrets(TQVDatabaseHandler *h) {
  if (!h) return false;
  const TVariantArray pattern{kPrefix + u'%'};
  if (h->TableExists(QStringLiteral("ConfigParams")) &&
      h->CalcSQL_Int(0, QStringLiteral("SELECT count(*) FROM [ConfigParams] WHERE [paramvalue] LIKE :p1"), pattern) > 0)
    return true;
  return h->TableExists(QStringLiteral("EmailAccount")) &&
         h->CalcSQL_Int(0,
                        QStringLiteral("SELECT count(*) FROM [EmailAccount] WHERE ([MailboxPassword] LIKE :p1) OR "
                                       "([SmtpPassword] LIKE :p1)"),
                        pattern) > 0;
}

// The first 8 hex digits of the key's SHA-256, which is 32 bits. It is written into every value so
// that decrypt can report WrongKey instead of Damaged.
QString SecretStore::keyId(const QByteArray &key) {
  return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(8));
}

QByteArray SecretStore::readKey() const {
  QFile f(m_keyFile);
  // Symbolic links are refused. Reading one byte more than the key size tells a longer file from
  // an exact one: a 32-byte file gives the key, while a shorter or longer file gives empty.
  if (QFileInfo(m_keyFile).isSymLink() || !f.open(QIODevice::ReadOnly)) return {};
  const QByteArray key = f.read(kKeySize + 1);
  return key.size() == kKeySize ? key : QByteArray();
}

bool SecretStore::hasKey() const { return !readKey().isEmpty(); }

QByteArray SecretStore::ensureKey() const {
  QByteArray key = readKey();
  if (!key.isEmpty()) return key;
  // A file that exists but cannot be used is reported, never overwritten, since it may be the key
  // to values already stored.
  if (QFileInfo::exists(m_keyFile) || QFileInfo(m_keyFile).isSymLink())
    throw Exception(QStringLiteral("Die Schlüsseldatei \"%1\" ist unbrauchbar. Bitte wenden Sie sich an Ihren "
                                   "Administrator.")
                        .arg(m_keyFile));
  // A new key could not open values that are already encrypted, so a key is only made while the
  // database holds none.
  if (m_holdsSecrets && m_holdsSecrets())
    throw Exception(QStringLiteral("Auf diesem Arbeitsplatz fehlt die Schlüsseldatei \"%1\" zu den verschlüsselt "
                                   "gespeicherten Passwörtern. Bitte kopieren Sie sie von einem anderen "
                                   "Arbeitsplatz.")
                        .arg(m_keyFile));
  key.resize(kKeySize);
  if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), kKeySize) != 1)
    throw Exception(QStringLiteral("Es konnte kein Schlüssel erzeugt werden."));
  // Private from the first byte on; in a folder prepared for the installation's
  // group its members read it too, others never. O_EXCL: a key is never replaced.
  const QString folder = QFileInfo(m_keyFile).absolutePath();
  const mode_t mode = isGroupSharedFolder(folder) ? 0640 : 0600;
  // With exclusive set, false means the file appeared after readKey found none.
  if (!writeKeyFile(m_keyFile, key, mode, true)) {
    // Another program made it at the same moment: use that one.
    const QByteArray other = readKey();
    if (!other.isEmpty()) return other;
    throw Exception(QStringLiteral("Die Schlüsseldatei \"%1\" kann nicht angelegt werden.").arg(m_keyFile));
  }
  return key;
}

bool SecretStore::writeKeyFile(const QString &file, const QByteArray &key, mode_t mode, bool exclusive) {
  const QByteArray path = QFile::encodeName(file);
  // O_NOFOLLOW keeps the write from following a link. Exclusive creation fails with EEXIST on an
  // existing file, while the non-exclusive mode truncates that file.
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
  const int fd = ::open(path.constData(), flags, mode);
  if (fd < 0) {
    // Only this case returns false; every other open failure throws.
    if (exclusive && errno == EEXIST) return false;
    throw Exception(QStringLiteral("Die Schlüsseldatei \"%1\" kann nicht angelegt werden.").arg(file));
  }
  ::fchmod(fd, mode);  // the umask must not take the group's read right away
  // The key counts as written only when every byte was written and flushed to disk. A partial file
  // is removed so that it does not later make ensureKey throw as an unusable key file.
  const bool ok = ::write(fd, key.constData(), size_t(key.size())) == key.size() && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok) {
    QFile::remove(file);
    throw Exception(QStringLiteral("Die Schlüsseldatei \"%1\" kann nicht geschrieben werden.").arg(file));
  }
  return true;
}

void SecretStore::exportKey(const QString &target) const {
  const QByteArray key = readKey();
  if (key.isEmpty())
    throw Exception(QStringLiteral("Auf diesem Arbeitsplatz gibt es noch keine Schlüsseldatei \"%1\".").arg(m_keyFile));
  // A link at the target is refused here. An existing ordinary file there is overwritten, because
  // this write is not exclusive.
  if (QFileInfo(target).isSymLink())
    throw Exception(QStringLiteral("Die Schlüsseldatei \"%1\" kann nicht angelegt werden.").arg(target));
  writeKeyFile(target, key, 0600, false);
}

void SecretStore::importKey(const QString &source) const {
  QFile f(source);
  if (!f.open(QIODevice::ReadOnly))
    throw Exception(QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden.").arg(source));
  // As in readKey, exactly 32 bytes are accepted. A longer file yields 33 bytes and is refused.
  const QByteArray key = f.read(kKeySize + 1);
  if (key.size() != kKeySize)
    throw Exception(QStringLiteral("Die Datei \"%1\" ist keine Schlüsseldatei.").arg(source));
  const QByteArray own = readKey();
  // Importing the key the workstation already has does nothing.
  if (own == key) return;
  // Any existing key file blocks the import, even an unusable one or a link, so a key of this
  // workstation is never replaced.
  if (!own.isEmpty() || QFileInfo::exists(m_keyFile) || QFileInfo(m_keyFile).isSymLink())
    throw Exception(QStringLiteral("Dieser Arbeitsplatz hat bereits einen anderen Schlüssel (\"%1\"). Er wird nicht "
                                   "ersetzt, sonst wären die damit gespeicherten Passwörter verloren.")
                        .arg(m_keyFile));
  // Uses the same permission rule as ensureKey: the file is group-readable only in a folder shared
  // with the installation's group.
  const mode_t mode = isGroupSharedFolder(QFileInfo(m_keyFile).absolutePath()) ? 0640 : 0600;
  if (!writeKeyFile(m_keyFile, key, mode, true))
    throw Exception(QStringLiteral("Die Schlüsseldatei \"%1\" kann nicht angelegt werden.").arg(m_keyFile));
}

QString SecretStore::encrypt(const QString &plain, const QString &context) const {
  // An empty text stays empty without touching the key, so clearing a password never creates a key
  // file.
  if (plain.isEmpty()) return {};
  const QByteArray key = ensureKey();
  // Each value gets a fresh random nonce, because GCM must not reuse a nonce under the same key.
  QByteArray nonce(kNonceSize, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char *>(nonce.data()), kNonceSize) != 1)
    throw Exception(QStringLiteral("Es konnte kein Schlüssel erzeugt werden."));
  const QByteArray in = plain.toUtf8(), aad = context.toUtf8();
  // GCM ciphertext is as long as its input, and the tag goes right after it. For a 3-byte password
  // out is 19 bytes, and the stored base64 covers 12 + 19 = 31 bytes, which is 44 characters.
  QByteArray out(in.size() + kTagSize, '\0');
  CipherCtx c;
  int len = 0, fin = 0;
  auto *o = reinterpret_cast<unsigned char *>(out.data());
  // The context is fed as associated data before the text, so the tag binds the value to that
  // context. Decrypting with a different context fails.
  const bool ok =
      c.ctx && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
      EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                         reinterpret_cast<const unsigned char *>(nonce.constData())) == 1 &&
      EVP_EncryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char *>(aad.constData()),
                        int(aad.size())) == 1 &&
      EVP_EncryptUpdate(c.ctx, o, &len, reinterpret_cast<const unsigned char *>(in.constData()), int(in.size())) ==
          1 &&
      EVP_EncryptFinal_ex(c.ctx, o + len, &fin) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, o + in.size()) == 1;
  if (!ok) throw Exception(QStringLiteral("Das Passwort konnte nicht verschlüsselt werden."));
  // Stored as the prefix, the key id, a colon, then base64 of the nonce followed by ciphertext and
  // tag.
  return kPrefix + keyId(key) + u':' + QString::fromLatin1((nonce + out).toBase64());
}

SecretStore::Value SecretStore::decrypt(const QString &stored, const QString &context) const {
  // Checks run from cheap to costly: empty, unmarked, missing colon, no key, other key id, then
  // base64 and length, and only at the end the cipher itself.
  if (stored.isEmpty()) return {State::Empty, {}};
  if (!isEncrypted(stored)) return {State::Plain, stored};
  const QString rest = stored.mid(kPrefix.size());
  const int colon = rest.indexOf(u':');
  if (colon < 0) return {State::Damaged, {}};
  const QByteArray key = readKey();
  if (key.isEmpty()) return {State::NoKey, {}};
  if (rest.left(colon) != keyId(key)) return {State::WrongKey, {}};
  const auto decoded = QByteArray::fromBase64Encoding(rest.mid(colon + 1).toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors);
  // At least nonce plus tag, 28 bytes, must be present. An empty password never reaches this
  // point, since encrypt stores nothing for it.
  if (!decoded || decoded.decoded.size() < kNonceSize + kTagSize) return {State::Damaged, {}};
  const QByteArray &blob = decoded.decoded;
  const QByteArray nonce = blob.left(kNonceSize), tag = blob.right(kTagSize),
                   ct = blob.mid(kNonceSize, blob.size() - kNonceSize - kTagSize), aad = context.toUtf8();
  QByteArray out(ct.size() + 1, '\0');
  CipherCtx c;
  int len = 0, fin = 0;
  auto *o = reinterpret_cast<unsigned char *>(out.data());
  // The expected tag must be set before EVP_DecryptFinal_ex, which fails when tag, context or
  // ciphertext do not match. Every such failure reports Damaged.
  const bool ok =
      c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
      EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                         reinterpret_cast<const unsigned char *>(nonce.constData())) == 1 &&
      EVP_DecryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char *>(aad.constData()),
                        int(aad.size())) == 1 &&
      EVP_DecryptUpdate(c.ctx, o, &len, reinterpret_cast<const unsigned char *>(ct.constData()), int(ct.size())) ==
          1 &&
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, const_cast<char *>(tag.constData())) == 1 &&
      EVP_DecryptFinal_ex(c.ctx, o + len, &fin) == 1;
  if (!ok) return {State::Damaged, {}};
  // len + fin is the number of clear bytes written.
  return {State::Opened, QString::fromUtf8(out.constData(), len + fin)};
}

// Empty, Plain and Opened need no explanation and give an empty text.
QString SecretStore::problemText(State state) const {
  switch (state) {
  case State::NoKey:
    return QStringLiteral("Das gespeicherte Passwort ist verschlüsselt, aber auf diesem Arbeitsplatz fehlt die "
                          "Schlüsseldatei \"%1\".")
        .arg(m_keyFile);
  case State::WrongKey:
    return QStringLiteral("Das gespeicherte Passwort wurde mit einem anderen Schlüssel verschlüsselt als dem in der "
                          "Schlüsseldatei \"%1\".")
        .arg(m_keyFile);
  case State::Damaged:
    return QStringLiteral("Das gespeicherte Passwort ist beschädigt und kann nicht gelesen werden.");
  default:
    return {};
  }
}

} // namespace fv
