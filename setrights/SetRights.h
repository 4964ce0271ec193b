#pragma once
// One run of the install rights tool: finds the data folder of the installed
// module where the main program finds it, gives the installation's group
// write access to that folder and everything below it (also for files made
// later), and writes "Rechte.log" into the folder.
#include <QString>
#include <QStringList>
#include <functional>

namespace fv {

struct RightsCommand {
  QString program;
  QStringList arguments;
  // As the log shows it, the folder in double quotes.
  QString display() const;
};

class SetRightsRun {
public:
  // toolFile: the tool's own executable; arguments without it.
  SetRightsRun(QString toolFile, QStringList arguments);

  // Runs everything; the exit status: 0 on success, 1 on any failure.
  int Run();

  // The group given write access: setting "SOFTWARE\ZA-Varuzire\Rechte",
  // "Gruppe" of the system settings; "felvaro" when not set.
  static QString InstallationGroup();
  // The two commands for a folder: the access of the group on what exists,
  // and the same as default for what will be created below.
  static QList<RightsCommand> Commands(const QString &folder, const QString &group);

  QStringList Log() const { return m_log; }
  QString Folder() const { return m_folder; }
  QString ErrorText() const { return m_error; }

private:
  void AddError(const QString &text);
  bool RunCommand(const RightsCommand &command);

  QString m_toolFile;
  QStringList m_arguments;
  QStringList m_log;
  QString m_error;
  QString m_folder;
};

} // namespace fv
