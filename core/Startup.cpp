/*
 * Runs the program's start and shutdown. ProcessStart::Prepare reads the module, installs the
 * product values and takes the single-instance guard. DataModuleCore::Create builds the
 * configuration, caption, help file, message buffer, exception tools and process-wide log, writes
 * the banner and reports rejected start parameters. StartSequence::Run takes the hook-supplied
 * data module through connect, login, main window and logout. Shutdown then releases the created
 * objects in a fixed order, logging each step, before terminating; DataModuleCore::Destroy tears
 * down its own members with log lines around each step.
 */
#include "core/Startup.h"
#include "core/Application.h"
#include "core/GermanFormat.h"
#include "core/Help.h"
#include "platform/FileAccess.h"
#include "platform/Notifier.h"
#include "platform/Process.h"
#include "platform/Settings.h"
#include "platform/SystemInfo.h"
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#ifndef FELVARO_VERSION
// An empty version makes the banner report the version as unknown, together with the program
// file's modification time.
#define FELVARO_VERSION ""
#endif

namespace fv {

bool ProcessStart::Prepare(const QString &programFolder, const QStringList &arguments) {
  // The product values must be set before the guard is created, since its name comes from the
  // module ID. Messages about several module files are shown here.
  const TProgramModule module = ReadProgramModule(programFolder, arguments, true);
  SetProduct(computeProductValues(module));
  m_guard = std::make_unique<SingleInstanceGuard>(Product().MutexName);
  // When another instance already holds the name, the guard is dropped before returning false, so
  // this process keeps no guard.
  if (!m_guard->tryAcquire()) {
    m_guard.reset();
    showInfo(QStringLiteral("Das Programm läuft bereits."));
    return false;
  }
  // Only an acquired guard is published for the rest of the process.
  SetInstanceGuard(m_guard.get());
  return true;
}

bool InstallGermanLibraryTexts() {
  // The translator is parented to the application object, if one exists; after a failed load it is
  // deleted at once.
  auto *translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

void ApplyGermanFormats() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

// ---------------------------------------------------------------- data module core

DataModuleCore::~DataModuleCore() = default;

// Reads a semicolon-separated list from the user settings, trimming and upper-casing each entry
// and dropping empty ones. " pc1 ;;Pc2" gives PC1 and PC2.
QStringList DataModuleCore::DebugComputerNames() {
  const QString names = Settings::readString(SettingsScope::User, QStringLiteral("SOFTWARE\\ZA-Varuzire\\Diagnose"),
                                             QStringLiteral("DebugComputers"));
  QStringList out;
  for (const QString &n : names.split(';', Qt::SkipEmptyParts))
    if (!n.trimmed().isEmpty()) out << n.trimmed().toUpper();
  return out;
}

bool DataModuleCore::CheckWriteAccess() const {
  bool ok = true;
  // The loop does not stop at the first failure; the result is true only if both folders pass the
  // probe.
  for (const QString &folder : {FConfig->Path.ApplicationData, FConfig->Path.Common})
    if (!probeWritable(folder, QStringLiteral("stest.txt"))) ok = false;
  return ok;
}

void DataModuleCore::UpdateProgramCaption() {
  // In that layout the fixed title set in Create stays, and later caption updates leave it alone.
  if (FConfig && FConfig->StartParameter.ZNTLayout) return;
  SetProgramTitle(ClientServer ? Product().TitleClientServer : Product().TitleSingleUser);
}

void DataModuleCore::Create(const QStringList &arguments, const Options &options) {
  // An explicit program file wins. Without one, and without an application object, it stays empty.
  const QString programFile = options.programFile.isEmpty() && QCoreApplication::instance()
                                  ? QCoreApplication::applicationFilePath()
                                  : options.programFile;
  CurrentComputer = computerName();
  CurrentWindowsUser = userName();
  CurrentVersion = options.version.isEmpty() ? QStringLiteral(FELVARO_VERSION) : options.version;
  const QString productName = options.productName.isEmpty() ? QString::fromUtf8(kProductName) : options.productName;
  // A product name without the product year only shows a message; start-up continues.
  if (!productName.contains(QLatin1String(kProductYear)))
    showMessage(QStringLiteral("ProductName \"") + productName + QStringLiteral("\" stimmt nicht mit Version \"") +
                QLatin1String(kProductYear) + QStringLiteral("\" überein."));
  ClientServer = Product().Module.ClientServer;
  // Debug mode needs a known computer name that appears in the settings list; both sides are
  // compared upper-cased.
  DebugMode = !CurrentComputer.isEmpty() && DebugComputerNames().contains(CurrentComputer.toUpper());

  FConfig = std::make_unique<TConfig>(arguments, QFileInfo(programFile).absolutePath(), Product());
  const TStartParameter &sp = FConfig->StartParameter;
  if (sp.ForceNoCS) ClientServer = false;
  // ForceCS is checked last, so when both force flags are set, client/server wins.
  if (sp.ForceCS) ClientServer = true;
  // The caption is set after the force flags so it matches the final mode; the layout branch below
  // then overrides it.
  UpdateProgramCaption();
  if (sp.ZNTLayout) {
    SetProgramTitle(QStringLiteral("ZNT Control 2013 CS"));
    const QString icon = FConfig->Path.Application + QStringLiteral("ProgIcon.cfg");
    if (QFile::exists(icon) && qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
      QGuiApplication::setWindowIcon(QIcon(icon));
    if (options.closeSplash) options.closeSplash();
  }
  // Folder rights are granted once at installation; here a missing write
  // access is only noted, and the connect step reports it.
  WriteAccessOk = CheckWriteAccess();

  const QString helpFolder = FConfig->Path.Application + QStringLiteral("Hilfe/");
  // The module's own help file is used when it exists in the help folder, otherwise the default
  // name.
  SetHelpFile(helpFolder,
              QFile::exists(helpFolder + Product().HelpFileName) ? Product().HelpFileName : Product().HelpFileNameDefault,
              ClientServer);
  SpecialDebugMode = sp.Debug;

  FMessageBuffer = std::make_unique<TApplicationMessageBuffer>(
      CurrentVersion, 10000000, FConfig->Path.ApplicationData + QStringLiteral("LogMessage.txt"), false, 40, false);
  // Debug gives the full mode. Otherwise a single-user module or HideExceptions gives no
  // exceptions, and only a client/server module without HideExceptions gets the normal mode. The
  // module's setting is read here, not ClientServer after the force flags.
  const TExceptionMode mode = sp.Debug ? emFull
                              : (!Product().Module.ClientServer || sp.HideExceptions) ? emNoExceptions
                                                                                     : emNormal;
  FExceptionTools = std::make_unique<TExceptionTools>(mode, CurrentVersion, FMessageBuffer.get(), programFile);

  const QString logFile = FConfig->Path.Log + QStringLiteral("Log.txt");
  SetProcessLogFile(std::make_unique<TLogFile>(QString(), logFile, false, TLogLevelTypeSet{TLogLevelType::llAll}, 10000000));
  FExceptionTools->LogFileName = logFile;
  // The hook sees the log right after installation, before the banner is written.
  if (options.logCreated) options.logCreated(*LogFile());

  WriteBanner(programFile);

  // Without its suffix the program would open another database than the one
  // asked for; the sequence ends before connecting.
  for (const QString &rejected : sp.Rejected) {
    const QString text = QStringLiteral("Der Startparameter \"") + rejected +
                         QStringLiteral("\" ist ungültig: Ein Datenbank-Zusatz darf nur aus höchstens 32 Buchstaben, "
                                        "Ziffern und \"_\" bestehen. Das Programm wird beendet.");
    // Each rejected parameter is logged as an error and shown; Run then finds the non-empty list
    // and shuts down with code 1.
    LogFile()->Error(nullptr, QString(), text);
    showError(text);
  }
}

void DataModuleCore::WriteBanner(const QString &programFile) {
  TLogFile *log = LogFile();
  const auto line = [log](const QString &text) { log->Log(text, TLogLevelType::llLog); };
  const QString modified =
      formatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), QFileInfo(programFile).lastModified());
  line(QString(60, '='));
  line(QStringLiteral("Laufzeit-Protokolldatei"));
  line(QStringLiteral("Anwendung  : Felvaro 2013"));
  line(QStringLiteral("Modul      : ") + Product().Module.ID);
  line(QStringLiteral("Startdatei : ") + QFileInfo(programFile).absoluteFilePath());
  line(CurrentVersion.isEmpty() ? QStringLiteral("Version    : unbekannt (") + modified + ')'
                                : QStringLiteral("Version    : ") + CurrentVersion + QStringLiteral(" (") + modified + ')');
  // The timer covers five log lines (log file, start time, computer, user and the closing rule),
  // each a full open, write and close of the file.
  QElapsedTimer timer;
  timer.start();
  line(QStringLiteral("Log-Datei  : ") + log->LogDateiName());
  line(QStringLiteral("Startzeit  : ") + formatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss,zzz"), QDateTime::currentDateTime()));
  line(QStringLiteral("Computer   : ") + CurrentComputer);
  line(QStringLiteral("Windowsuser: ") + CurrentWindowsUser);
  line(QString(60, '='));
  const qint64 elapsedNs = timer.nsecsElapsed();
  const QString data = FConfig->Path.ApplicationData;
  // If those five writes take more than 20 ms (20,000,000 ns), a hint is shown, unless the data
  // folder holds noVSCheck.txt.
  if (elapsedNs > 20000000 && !QFile::exists(data + QStringLiteral("noVSCheck.txt")))
    showMessage(QStringLiteral("HINWEIS: Das Programm wird durch einen externen Prozess verlangsamt.\r\n"
                               "Wahrscheinlich ist ein Virenscanner dafür verantwortlich, weil er permanent das "
                               "Datenverzeichnis des Programms prüft.\r\n"
                               "Bitte nehmen Sie den Datenordner\r\n") +
                data +
                QStringLiteral("\r\nvon der Virensuche aus. \r\n"
                               "Hier befinden sich keinerlei ausführbare Dateien, an die sich ein Virus anhängen könnte. "
                               "Eine Prüfung ist daher auch nicht erforderlich."));
}

void DataModuleCore::Destroy(const LogSource &self, const DestroyHooks &hooks) {
  TLogFile *log = LogFile();
  log->Log(self, QStringLiteral("DataModuleDestroy"), QStringLiteral("Destroy"));
  // Handlers run first, while the configuration and log still exist; a failure is logged and
  // teardown continues.
  if (hooks.destroyHandlers) {
    try {
      hooks.destroyHandlers();
    } catch (const std::exception &e) {
      // The shutdown goes on; the error is only recorded.
      log->Error(self, QStringLiteral("DataModuleDestroy"), QStringLiteral("DestroyHandler"), &e);
    }
  }
  log->Log(QStringLiteral("Destroy Config"));
  FConfig.reset();
  log->Log(QStringLiteral("Destroy Config ok"));
  log->Log(QStringLiteral("Destroy CurrentUserRights"));
  if (hooks.destroyUserRights) hooks.destroyUserRights();
  log->Log(QStringLiteral("Destroy CurrentUserRights ok"));
  log->Log(QStringLiteral("Destroy MyExceptionTools"));
  // The exception tools go before the message buffer, because they were given a pointer to it in
  // Create.
  FExceptionTools.reset();
  log->Log(QStringLiteral("Destroy MyApplicationMessageBuffer"));
  if (FMessageBuffer) {
    log->Log(QStringLiteral("MyApplicationMessageBuffer.Free"));
    FMessageBuffer.reset();
  }
  log->Log(QStringLiteral("Destroy complete"));
}

// ---------------------------------------------------------------- start sequence

int StartSequence::Run() {
  // German formats are in place before the splash text is shown and the data module is created.
  ApplyGermanFormats();
  if (m_hooks.showSplash) {
    m_hooks.showSplash(QStringLiteral("Starte ") + Product().ProgramTitle);
    m_splashOpen = true;
  }
  // Closing clears the flag, so the splash is closed at most once between here and Shutdown.
  const auto closeSplash = [this] {
    if (m_splashOpen && m_hooks.closeSplash) m_hooks.closeSplash();
    m_splashOpen = false;
  };
  bool ok = false;
  try {
    // Exceptions from creating the data module, connecting, logging in or the main window are
    // handled below and end with exit code 1.
    m_dataModule = m_hooks.createDataModule(m_arguments);
    TConfig *config = m_dataModule->Core().Config();
    // Rejected start parameters stop the sequence before connecting, with exit code 1.
    if (!config->StartParameter.Rejected.isEmpty()) {
      Shutdown(1);
      return 1;
    }
    if (config->StartParameter.ZNTLayout) closeSplash();
    // The update path terminates directly without Shutdown, so none of the closing lines are
    // logged and nothing created here is released by this sequence.
    if (config->StartParameter.Update) {
      // Only the update dialog; no connect, no shutdown lines.
      closeSplash();
      if (m_hooks.runUpdateDialog) m_hooks.runUpdateDialog();
      if (m_hooks.terminate) m_hooks.terminate(0);
      else TerminateApplication(0);
      return 0;
    }
    if (m_hooks.createStyleManager) m_style = m_hooks.createStyleManager();
    // Each stage runs only after the previous one succeeded, and ok becomes true only after login,
    // so a failed connect or login ends with code 1. Logout runs only when the main window hook
    // returns normally.
    if (m_dataModule->Connect()) {
      if (m_hooks.createLanguageMaster) m_language = m_hooks.createLanguageMaster(*m_dataModule);
      if (m_hooks.createData) m_data = m_hooks.createData(*m_dataModule);
      if (m_dataModule->Login()) {
        ok = true;
        config->CheckInitialValues();
        if (m_hooks.runMainWindow) m_hooks.runMainWindow(*m_dataModule);
        m_dataModule->Logout();
      }
    }
  } catch (const std::exception &e) {
    Application::HandleError(nullptr, &e);
    ok = false;
  }
  // Shutdown runs on success and failure alike; the return after it is reached only if termination
  // returns.
  Shutdown(ok ? 0 : 1);
  return ok ? 0 : 1;
}

void StartSequence::Shutdown(int exitCode) {
  TLogFile *log = LogFile();
  // Objects are released in reverse order of creation: data, style manager, language master. The
  // data module goes last, after the splash is closed.
  m_data.reset();
  log->Log(QStringLiteral("Closing-StilManager"), TLogLevelType::llLog);
  m_style.reset();
  log->Log(QStringLiteral("Closing-LanguageMaster"), TLogLevelType::llLog);
  m_language.reset();
  if (m_splashOpen && m_hooks.closeSplash) m_hooks.closeSplash();
  m_splashOpen = false;
  log->Log(QStringLiteral("Closing-Access"), TLogLevelType::llLog);
  m_dataModule.reset();
  log->Log(QStringLiteral("Closing-Finished"), TLogLevelType::llLog);
  setApplicationTerminating(true);
  if (m_hooks.terminate) m_hooks.terminate(exitCode);
  else TerminateApplication(exitCode);
}

} // namespace fv
