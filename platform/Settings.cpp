/*
 * Reads and writes program settings in one of two ini files chosen by scope, with sections named
 * by registry-style keys. Each call opens the file through a new IniFile, so nothing is cached
 * between calls. Writes go through modify, which saves only when the change altered the file.
 * Integers and booleans are stored as text through writeString.
 */
#include "platform/Settings.h"
#include "platform/IniFile.h"
#include <QDir>
#include <QStandardPaths>

namespace fv {

// Strips every leading and trailing backslash, so "\A\B\" and "A\B" name the same section; inner
// backslashes stay.
QString settingsSection(const QString &registryKey) {
  QString s = registryKey;
  while (s.startsWith('\\')) s.remove(0, 1);
  while (s.endsWith('\\')) s.chop(1);
  return s;
}

QString Settings::folder(SettingsScope scope) {
  if (scope == SettingsScope::User) {
    const QString env = qEnvironmentVariable("FELVARO_CONFIG_DIR");
    // An override is path-cleaned, so "/tmp/x/" becomes "/tmp/x"; without one the user folder is
    // "felvaro" under the generic config location.
    if (!env.isEmpty()) return QDir::cleanPath(env);
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/felvaro");
  }
  const QString env = qEnvironmentVariable("FELVARO_SYSTEM_CONFIG_DIR");
  if (!env.isEmpty()) return QDir::cleanPath(env);
  return QStringLiteral("/etc/felvaro");
}

QString Settings::fileName(SettingsScope scope) { return folder(scope) + QStringLiteral("/felvaro.ini"); }

bool Settings::valueExists(SettingsScope scope, const QString &section, const QString &key) {
  return IniFile(fileName(scope)).valueExists(settingsSection(section), key);
}

QString Settings::readString(SettingsScope scope, const QString &section, const QString &key, const QString &def) {
  return IniFile(fileName(scope)).readString(settingsSection(section), key, def);
}

int Settings::readInteger(SettingsScope scope, const QString &section, const QString &key, int def) {
  return IniFile(fileName(scope)).readInteger(settingsSection(section), key, def);
}

bool Settings::readBool(SettingsScope scope, const QString &section, const QString &key, bool def) {
  return IniFile(fileName(scope)).readBool(settingsSection(section), key, def);
}

QStringList Settings::readSection(SettingsScope scope, const QString &section) {
  return IniFile(fileName(scope)).readSection(settingsSection(section));
}

// Returns true without touching the disk when change left the file unmodified, as when deleting a
// key that does not exist; error is filled only on a failed write and only when non-null.
static bool modify(SettingsScope scope, QString *error, const std::function<void(IniFile &)> &change) {
  IniFile ini(Settings::fileName(scope));
  change(ini);
  if (!ini.isModified()) return true;
  if (ini.updateFile()) return true;
  if (error) *error = ini.errorString();
  return false;
}

bool Settings::writeString(SettingsScope scope, const QString &section, const QString &key, const QString &value,
                           QString *error) {
  return modify(scope, error, [&](IniFile &ini) { ini.writeString(settingsSection(section), key, value); });
}

bool Settings::writeInteger(SettingsScope scope, const QString &section, const QString &key, int value,
                            QString *error) {
  return writeString(scope, section, key, QString::number(value), error);
}

bool Settings::writeBool(SettingsScope scope, const QString &section, const QString &key, bool value,
                         QString *error) {
  // Booleans are stored as "1" and "0".
  return writeString(scope, section, key, value ? QStringLiteral("1") : QStringLiteral("0"), error);
}

bool Settings::deleteKey(SettingsScope scope, const QString &section, const QString &key, QString *error) {
  return modify(scope, error, [&](IniFile &ini) { ini.deleteKey(settingsSection(section), key); });
}

} // namespace fv
