#pragma once
// Passwords the program keeps in the database (internet proxy, e-mail
// accounts) are stored encrypted with AES-256-GCM. The key is 256 random
// bits in a file beside "configdb.ini": as private as the database login
// there, never in the database or a backup. A stored value is
// "fvsec1:" + key id + ":" + base64(nonce | ciphertext | tag); the caller's
// context (which value of which row) is the associated data, so a value
// copied into another field does not open.
#include <QByteArray>
#include <QString>
#include <functional>
#include <sys/types.h>

class TQVDatabaseHandler;

namespace fv {

class SecretStore {
public:
  enum class State {
    Empty,      // nothing stored
    Plain,      // an older value stored in the clear (encrypt at the next save)
    Opened,     // decrypted with this workstation's key
    NoKey,      // encrypted, but this workstation has no key file
    WrongKey,   // encrypted under another key
    Damaged,    // the stored text was changed or is not ours
  };
  struct Value {
    State state = State::Empty;
    QString text;  // the clear text for Plain and Opened
  };

  // keyFile: where the key lives. holdsSecrets: whether the database already
  // holds encrypted values; no new key is made then (it would orphan them).
  explicit SecretStore(QString keyFile, std::function<bool()> holdsSecrets = {});

  static bool isEncrypted(const QString &stored);
  // The key file beside the connection settings file.
  static QString keyFileBeside(const QString &configDbFile);
  // Whether ConfigParams or the e-mail accounts hold an encrypted value.
  static bool databaseHoldsSecrets(TQVDatabaseHandler *handler);

  QString keyFile() const { return m_keyFile; }
  bool hasKey() const;

  // The stored form of plain (empty stays empty). Makes the key on first use;
  // throws fv::Exception with a German text when there is none and none may be made.
  QString encrypt(const QString &plain, const QString &context) const;
  Value decrypt(const QString &stored, const QString &context) const;
  // Copies this workstation's key into `target` (readable by the owner only),
  // for another workstation of the same database. Throws fv::Exception.
  void exportKey(const QString &target) const;
  // Takes the key of another workstation. A key of its own is never
  // replaced: the same key is fine, another one is refused. Throws fv::Exception.
  void importKey(const QString &source) const;
  // A German text for a value that does not open (NoKey, WrongKey, Damaged).
  QString problemText(State state) const;

private:
  QByteArray readKey() const;  // empty when there is no usable key
  QByteArray ensureKey() const;
  // Writes a key file that must not exist yet; false when it exists.
  static bool writeKeyFile(const QString &file, const QByteArray &key, mode_t mode, bool exclusive);
  static QString keyId(const QByteArray &key);

  QString m_keyFile;
  std::function<bool()> m_holdsSecrets;
};

} // namespace fv
