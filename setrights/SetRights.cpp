/*
 * Grants an installation's group write access to one module's data folder. Run reads the module
 * file beside the tool to get a settings value name, and looks that name up under the install-path
 * key to find the folder. It then checks that the folder exists and runs the commands from
 * Commands one after another, using the group from InstallationGroup. Every step appends to m_log.
 * AddError keeps the first error for the message and the exit status. The log is written as
 * Rechte.log into the folder, or into the tool's folder when no value exists.
 */
#include "setrights/SetRights.h"
#include "core/ProgramModule.h"
#include "platform/FileAccess.h"
#include "platform/Notifier.h"
#include "platform/Settings.h"
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace fv {

QString RightsCommand::display() const {
  QStringList parts{program};
  // Only absolute paths (leading '/') are quoted, so a log line reads like: chgrp -R -h users
  // "/srv/daten".
  for (const QString &a : arguments) parts << (a.startsWith('/') ? '"' + a + '"' : a);
  return parts.join(' ');
}

SetRightsRun::SetRightsRun(QString toolFile, QStringList arguments)
    : m_toolFile(std::move(toolFile)), m_arguments(std::move(arguments)) {}

QString SetRightsRun::InstallationGroup() {
  const QString group = Settings::readString(SettingsScope::System, QStringLiteral("SOFTWARE\\ZA-Varuzire\\Rechte"),
                                             QStringLiteral("Gruppe"))
                            .trimmed();
  // Because the value is trimmed, a value of blanks also falls back to the default group.
  return group.isEmpty() ? QStringLiteral("felvaro") : group;
}

QList<RightsCommand> SetRightsRun::Commands(const QString &folder, const QString &group) {
  // The group owns the tree and keeps owning what is made below (set-group-ID
  // folders); its ACL entry and the mask give it write access, also on what
  // the programs create later (default ACL); other users get nothing. None of
  // the commands follows a symbolic link met inside the tree.
  const QString entry = QStringLiteral("g:") + group + QStringLiteral(":rwX,m::rwX,o::---");
  // Capital X gives execute only to folders and to files already executable. The default entry
  // uses lowercase x; a new file's creation mode still limits it, which is why the test accepts
  // "#effective:rw-".
  const QString defaults = QStringLiteral("g:") + group + QStringLiteral(":rwx,m::rwx,o::---");
  // The order matters: ownership first, then set-group-ID on folders, then the access ACL, then
  // the default ACL. Run stops at the first command that fails, so later ones do not run.
  return {RightsCommand{QStringLiteral("chgrp"), {QStringLiteral("-R"), QStringLiteral("-h"), group, folder}},
          RightsCommand{QStringLiteral("find"),
                        {folder, QStringLiteral("-type"), QStringLiteral("d"), QStringLiteral("-exec"),
                         QStringLiteral("chmod"), QStringLiteral("g+s"), QStringLiteral("{}"), QStringLiteral("+")}},
          RightsCommand{QStringLiteral("setfacl"),
                        {QStringLiteral("-R"), QStringLiteral("-P"), QStringLiteral("-m"), entry, folder}},
          RightsCommand{QStringLiteral("setfacl"),
                        {QStringLiteral("-R"), QStringLiteral("-P"), QStringLiteral("-d"), QStringLiteral("-m"),
                         defaults, folder}}};
}

void SetRightsRun::AddError(const QString &text) {
  // Later errors reach only the log, so the message always names the first failure.
  if (m_error.isEmpty()) m_error = text;
  m_log << QStringLiteral("Error: ") + text;
}

bool SetRightsRun::RunCommand(const RightsCommand &command) {
  m_log << QStringLiteral("Command: ") + command.display();
  QProcess p;
  p.setWorkingDirectory(QFileInfo(m_toolFile).absolutePath());
  // Merged channels let readAll below return both standard output and standard error of a failed
  // command.
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(command.program, command.arguments);
  const bool started = p.waitForStarted();
  if (started)
    while (!p.waitForFinished(100) && p.state() != QProcess::NotRunning) {
    }
  // This is logged before the outcome is checked, so a failure reads "Command", "Done", then
  // "Error" in the log.
  m_log << QStringLiteral("Done");
  // A grant that did not happen must not pass for one.
  if (!started) {
    AddError(QStringLiteral("Der Befehl konnte nicht gestartet werden: ") + p.errorString());
    return false;
  }
  // A crash counts as a failure just like a non-zero exit. A group that does not exist makes chgrp
  // fail here.
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    // The command's output is appended after ": " only when there is any.
    const QString output = QString::fromLocal8Bit(p.readAll()).trimmed();
    AddError(QStringLiteral("Der Befehl ist fehlgeschlagen (Exitcode %1)").arg(p.exitCode()) +
             (output.isEmpty() ? QString() : QStringLiteral(": ") + output));
    return false;
  }
  return true;
}

int SetRightsRun::Run() {
  m_log.clear();
  m_error.clear();
  m_log << QStringLiteral("=========") +
               QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss,zzz")) +
               QStringLiteral("==========");
  m_log << QStringLiteral("File: ") + QFileInfo(m_toolFile).absoluteFilePath();
  const QString toolFolder = QFileInfo(m_toolFile).absolutePath();
  const TProgramModule module = ReadProgramModule(toolFolder, m_arguments, true);
  const QString valueName = module.RegistryValueName;
  m_log << QStringLiteral("Key: ") + valueName;

  const QString key = QString::fromLatin1(kInstallPathKey);
  // The tool's folder is the fallback only for where the log goes when no settings value exists.
  m_folder = toolFolder + '/';
  if (Settings::valueExists(SettingsScope::System, key, valueName)) {
    m_folder = Settings::readString(SettingsScope::System, key, valueName).trimmed();
    // An empty value leaves m_folder empty, which also suppresses the log file at the end.
    if (m_folder.isEmpty())
      AddError(QStringLiteral("Der Schlüsseleintrag für \"") + valueName + QStringLiteral("\" in \"") + key +
               QStringLiteral("\" (Local_Machine) ist leer."));
    else if (!m_folder.endsWith('/'))
      m_folder += '/';
  } else {
    AddError(QStringLiteral("Es ist kein Schlüssel mit dem Namen \"") + valueName + QStringLiteral("\" in \"") + key +
             QStringLiteral("\" (Local_Machine) vorhanden."));
  }
  // The existence check runs only when the lookup succeeded. The trailing slash is still present
  // here, so the message shows "…/fehlt/".
  if (m_error.isEmpty() && !QDir(m_folder).exists())
    AddError(QStringLiteral("Der Pfad für die Anwendungsdaten kann nicht gefunden werden\r\n\"") + m_folder +
             QStringLiteral("\"."));

  if (m_error.isEmpty()) {
    // The trailing slash is removed only now, so the commands and log show "/srv/daten" rather
    // than "/srv/daten/". The size check keeps "/" as it is.
    if (!m_folder.isEmpty() && m_folder.endsWith('/') && m_folder.size() > 1) m_folder.chop(1);
    for (const RightsCommand &c : Commands(m_folder, InstallationGroup()))
      if (!RunCommand(c)) break;
  }
  if (!m_error.isEmpty()) {
    const QString message = QStringLiteral("Fehler beim Setzen der Schreibrechte.\r\n") + m_error;
    m_log << QStringLiteral("Message: ") + message;
    showMessage(message, QStringLiteral("Rechte"));
  }
  m_log << QStringLiteral("========= Ende ==========");
  // The log is attempted after errors too. For a missing folder, opening fails, so no log appears.
  if (!m_folder.isEmpty()) {
    // The tool runs as root in a folder the group can write: a new file in
    // place of whatever has the name, never through a link planted there.
    QFile f;
    if (openForWriting(f, m_folder + QStringLiteral("/Rechte.log"), WriteMode::Replace))
      f.write((m_log.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
  }
  return m_error.isEmpty() ? 0 : 1;
}

} // namespace fv
