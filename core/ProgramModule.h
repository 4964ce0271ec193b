#pragma once
// The product module file "Modul_*.ini" in the program folder: which module is
// installed, its caption, ID and operating mode. setrights compiles this file
// too, so it depends on the platform layer only.
#include <QString>
#include <QStringList>

enum TProgramModuleType {
  pmNone,
  pmBranche1,
  pmBranche2,
  pmBranche3,
  pmBranche4,
  pmBranche5,
  pmBranche6,
  pmBranche7,
  pmBranche8,
  pmBranche9,
};

struct TProgramModule {
  bool ClientServer = false;
  QString RegistryValueName;
  TProgramModuleType Typ = pmNone;
  QString Caption;
  QString ID;  // lower case
  QString ID_; // ID + "_", empty when ID is empty
  QString _ID; // "_" + ID, empty when ID is empty
  QString URL;
  QString Email;
};

namespace fv {

// The module file to read: the first argument when it starts with "Modul_"
// (case-sensitive) and is a bare file name, else the only "Modul_*.ini" of the
// program folder; with several, the first by name (and, when showMessages,
// the message "Es sind mehrere Modul_*.ini-Dateien vorhanden."). Empty when
// there is none.
QString findModuleFile(const QString &programFolder, const QStringList &arguments, bool showMessages);

// true when a first argument names a module file in the form we accept.
bool isModuleFileArgument(const QString &argument);

// Reads the module file; a missing file leaves every field at its default.
TProgramModule readProgramModuleFile(const QString &fileName);

// findModuleFile + readProgramModuleFile; *fileName receives the file used.
TProgramModule ReadProgramModule(const QString &programFolder, const QStringList &arguments, bool showMessages,
                                 QString *fileName = nullptr);

} // namespace fv
