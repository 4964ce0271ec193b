/*
 * Locates and reads the module description file. findModuleFile prefers a first command-line
 * argument that passes isModuleFileArgument. Otherwise it scans the program folder for names
 * matching Modul_*.ini in any letter case. readProgramModuleFile reads the "Module" section into a
 * TProgramModule and leaves defaults for a missing file; ReadProgramModule chains the two.
 */
#include "core/ProgramModule.h"
#include "platform/IniFile.h"
#include "platform/Notifier.h"
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace fv {

bool isModuleFileArgument(const QString &argument) {
  // This prefix check is case-sensitive, unlike the folder scan, and the argument need not end in
  // ".ini".
  if (!argument.startsWith(QLatin1String("Modul_"))) return false;
  // A bare file name inside the program folder: no folders, no way out of it.
  return !argument.contains('/') && !argument.contains('\\') && argument != QLatin1String("..") &&
         !argument.contains(QChar(0));
}

QString findModuleFile(const QString &programFolder, const QStringList &arguments, bool showMessages) {
  const QDir dir(programFolder);
  // An accepted argument is used without checking that the file exists; readProgramModuleFile then
  // returns defaults for it.
  if (!arguments.isEmpty() && isModuleFileArgument(arguments.first())) return dir.filePath(arguments.first());
  static const QRegularExpression pattern(QStringLiteral("^Modul_.*\\.ini$"), QRegularExpression::CaseInsensitiveOption);
  QStringList found;
  // Entries come sorted by name, so with several matches the first in that order is chosen.
  for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden, QDir::Name))
    if (pattern.match(name).hasMatch()) found << name;
  if (found.isEmpty()) return {};
  if (found.size() > 1 && showMessages)
    showMessage(QStringLiteral("Es sind mehrere Modul_*.ini-Dateien vorhanden."), QStringLiteral("Initialisierung"));
  return dir.filePath(found.first());
}

TProgramModule readProgramModuleFile(const QString &fileName) {
  TProgramModule m;
  if (fileName.isEmpty() || !QFileInfo::exists(fileName)) return m;
  const IniFile ini(fileName);
  const QString s = QStringLiteral("Module");
  // Only the value 1 means client/server; any other number, or a missing key, means single user.
  m.ClientServer = ini.readInteger(s, QStringLiteral("ClientServer"), 0) == 1;
  m.RegistryValueName = ini.readString(s, QStringLiteral("RegistryValueName"));
  const int typ = ini.readInteger(s, QStringLiteral("ModuleType"), 0);
  // A module type outside the enum's range falls back to pmNone instead of producing an invalid
  // enum value.
  m.Typ = typ >= pmNone && typ <= pmBranche9 ? TProgramModuleType(typ) : pmNone;
  m.Caption = ini.readString(s, QStringLiteral("Caption"));
  // The ID is lowered so every name derived from it starts from one case. An ID "AbC" gives ID_
  // "abc_" and _ID "_abc".
  m.ID = ini.readString(s, QStringLiteral("ID")).toLower();
  m.ID_ = m.ID.isEmpty() ? QString() : m.ID + '_';
  m._ID = m.ID.isEmpty() ? QString() : '_' + m.ID;
  m.URL = ini.readString(s, QStringLiteral("URL"));
  m.Email = ini.readString(s, QStringLiteral("Email"));
  return m;
}

TProgramModule ReadProgramModule(const QString &programFolder, const QStringList &arguments, bool showMessages,
                                 QString *fileName) {
  const QString file = findModuleFile(programFolder, arguments, showMessages);
  if (fileName) *fileName = file;
  return readProgramModuleFile(file);
}

} // namespace fv
