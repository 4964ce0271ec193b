#pragma once
// The program's settings in place of the registry: two ini files of our own
// codec. Sections are named after the registry keys they replace, for example
// "SOFTWARE\ZA-Varuzire\InstallPath".
//  - User scope: <config folder>/felvaro/felvaro.ini (per user);
//    FELVARO_CONFIG_DIR replaces the folder (tests stay hermetic).
//  - System scope: /etc/felvaro/felvaro.ini, shared by felvaro and setrights;
//    FELVARO_SYSTEM_CONFIG_DIR replaces the folder. Only the installation
//    writes it; the programs read it.
// Every call reads the file anew, so a value written by another process is seen.
#include <QString>
#include <QStringList>

namespace fv {

enum class SettingsScope { User, System };

class Settings {
public:
  static QString folder(SettingsScope scope);
  static QString fileName(SettingsScope scope);

  static bool valueExists(SettingsScope scope, const QString &section, const QString &key);
  static QString readString(SettingsScope scope, const QString &section, const QString &key,
                            const QString &def = {});
  static int readInteger(SettingsScope scope, const QString &section, const QString &key, int def = 0);
  static bool readBool(SettingsScope scope, const QString &section, const QString &key, bool def = false);
  static QStringList readSection(SettingsScope scope, const QString &section);

  // false with the reason in *error when the file cannot be written.
  static bool writeString(SettingsScope scope, const QString &section, const QString &key,
                          const QString &value, QString *error = nullptr);
  static bool writeInteger(SettingsScope scope, const QString &section, const QString &key, int value,
                           QString *error = nullptr);
  static bool writeBool(SettingsScope scope, const QString &section, const QString &key, bool value,
                        QString *error = nullptr);
  static bool deleteKey(SettingsScope scope, const QString &section, const QString &key, QString *error = nullptr);
};

// The key of the data folders, one value per product module (system scope).
inline constexpr const char *kInstallPathKey = "\\SOFTWARE\\ZA-Varuzire\\InstallPath";

// Section of a registry-style key in the settings files ("\A\B" -> "A\B").
QString settingsSection(const QString &registryKey);

} // namespace fv
