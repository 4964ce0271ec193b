#pragma once
// The program's entry sequence: what exists before the first window, the order
// in which the process-wide objects are created, the refusal of a second
// instance and the shutdown order.
#include "core/Config.h"
#include "core/ExceptionTools.h"
#include "core/LogFile.h"
#include "core/ProductValues.h"
#include "platform/SingleInstance.h"
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace fv {

inline constexpr const char *kProductName = "Felvaro 2013";
inline constexpr const char *kProductYear = "2013";

// Before the main sequence: reads the module file, computes the product values,
// sets the application title and takes the single-instance guard. false (after
// "Das Programm läuft bereits.") when the module already runs.
class ProcessStart {
public:
  bool Prepare(const QString &programFolder, const QStringList &arguments);
  SingleInstanceGuard *Guard() const { return m_guard.get(); }

private:
  std::unique_ptr<SingleInstanceGuard> m_guard;
};

// German texts of the widget library (standard buttons, dialogs, menus),
// from Qt's own translations; false when they are not installed.
bool InstallGermanLibraryTexts();

// The program's German number and date formats; the widgets are told to use
// them through the default locale.
void ApplyGermanFormats();

// The steps of the data module's creation and destruction that belong to the
// application core: names, version, configuration, operating mode, help file,
// message buffer, exception reporter, log and its start banner. The data
// module (TdbAccess) owns one and calls Create from its creation handler and
// Destroy from its destruction handler.
class DataModuleCore {
public:
  struct Options {
    QString programFile;      // the running program when empty
    QString version;          // the build's version when empty
    QString productName;      // the build's product name when empty
    // Called when the ZNT layout closes the splash window.
    std::function<void()> closeSplash;
    // Called right after the log exists, before the banner: on-screen mirrors
    // of the log register here.
    std::function<void(TLogFile &log)> logCreated;
  };

  DataModuleCore() = default;
  ~DataModuleCore();
  DataModuleCore(const DataModuleCore &) = delete;
  DataModuleCore &operator=(const DataModuleCore &) = delete;

  void Create(const QStringList &arguments, const Options &options);
  void Create(const QStringList &arguments) { Create(arguments, Options()); }

  struct DestroyHooks {
    std::function<void()> destroyHandlers;   // steps with the handler slots
    std::function<void()> destroyUserRights; // frees the current user's rights
  };
  // self: the data module, named in the first line.
  void Destroy(const LogSource &self, const DestroyHooks &hooks = {});

  // Does nothing under the ZNT layout; else the title for the operating mode.
  void UpdateProgramCaption();

  QString CurrentComputer;
  QString CurrentWindowsUser;
  QString CurrentVersion;
  bool ClientServer = false;
  bool DebugMode = false;
  bool SpecialDebugMode = false;
  // false when "stest.txt" could not be written into the data folders; the
  // connect step reports it.
  bool WriteAccessOk = true;

  TConfig *Config() const { return FConfig.get(); }
  TExceptionTools *ExceptionTools() const { return FExceptionTools.get(); }
  TApplicationMessageBuffer *MessageBuffer() const { return FMessageBuffer.get(); }

  // The developer computers (upper case) that switch DebugMode on: the setting
  // "SOFTWARE\ZA-Varuzire\Diagnose", "DebugComputers", names separated by ";".
  static QStringList DebugComputerNames();
  bool CheckWriteAccess() const;

private:
  void WriteBanner(const QString &programFile);

  std::unique_ptr<TConfig> FConfig;
  std::unique_ptr<TApplicationMessageBuffer> FMessageBuffer;
  std::unique_ptr<TExceptionTools> FExceptionTools;
};

// What the start sequence needs of the data module.
class DataModule {
public:
  virtual ~DataModule() = default;
  virtual DataModuleCore &Core() = 0;
  virtual bool Connect() = 0; // without reconnect; false when failed or cancelled
  virtual bool Login() = 0;
  virtual void Logout() = 0;
};

// The objects of later layers the sequence creates, each through a hook that is
// wired when its layer exists. An object is held as a shared_ptr<void> so that
// this layer needs none of their types.
struct StartHooks {
  std::function<void(const QString &text)> showSplash;
  std::function<void()> closeSplash;
  std::function<std::unique_ptr<DataModule>(const QStringList &arguments)> createDataModule;
  std::function<void()> runUpdateDialog;
  std::function<std::shared_ptr<void>()> createStyleManager;
  std::function<std::shared_ptr<void>(DataModule &)> createLanguageMaster;
  std::function<std::shared_ptr<void>(DataModule &)> createData;
  // Shows the main window and runs the event loop until it closes.
  std::function<void(DataModule &)> runMainWindow;
  // Ends the process; TerminateApplication unless a test replaces it.
  std::function<void(int exitCode)> terminate;
};

class StartSequence {
public:
  StartSequence(QStringList arguments, StartHooks hooks)
      : m_arguments(std::move(arguments)), m_hooks(std::move(hooks)) {}
  // Runs the main sequence and the shutdown; returns the exit status handed to
  // terminate: 0 after a normal end, 1 when connect or login failed.
  int Run();

private:
  void Shutdown(int exitCode);

  QStringList m_arguments;
  StartHooks m_hooks;
  std::shared_ptr<void> m_style, m_language, m_data;
  std::unique_ptr<DataModule> m_dataModule;
  bool m_splashOpen = false;
};

} // namespace fv
