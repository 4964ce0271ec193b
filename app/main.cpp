// The felvaro program: the process start, then the main sequence with the
// objects of every layer wired in as they exist.
#include "app/Splash.h"
#include "core/Application.h"
#include "core/Startup.h"
#include "db/DatabaseFactory.h"
#include "platform/Notifier.h"
#include <QDir>

namespace {

// The data module until the database layer's TdbAccess takes over: it runs the
// core steps (configuration, reporter, log, banner) and cannot connect yet.
class CoreOnlyDataModule : public fv::DataModule {
public:
  explicit CoreOnlyDataModule(const QStringList &arguments, std::function<void()> closeSplash) {
    fv::DataModuleCore::Options o;
    o.closeSplash = std::move(closeSplash);
    m_core.Create(arguments, o);
  }
  ~CoreOnlyDataModule() override { m_core.Destroy(fv::LogSource::named(QStringLiteral("TdbAccess"), QStringLiteral("dbAccess"))); }
  fv::DataModuleCore &Core() override { return m_core; }
  bool Connect() override {
    const QString text = QStringLiteral("Die Datenbankanbindung ist in diesem Programmstand noch nicht enthalten. "
                                        "Das Programm wird beendet.");
    LogFile()->Error(nullptr, QStringLiteral("Connect"), text);
    fv::showError(text);
    return false;
  }
  bool Login() override { return false; }
  void Logout() override {}

private:
  fv::DataModuleCore m_core;
};

} // namespace

int main(int argc, char **argv) {
  fv::Application app(argc, argv);
  const QStringList arguments = QCoreApplication::arguments().mid(1);
  fv::ProcessStart start;
  if (!start.Prepare(QCoreApplication::applicationDirPath(), arguments)) TerminateApplication(0);
  TQVDatabaseFactory::registerStandardClasses();
  fv::InstallGermanLibraryTexts();

  std::unique_ptr<TFSplash> splash;
  fv::StartHooks hooks;
  hooks.showSplash = [&splash](const QString &text) {
    splash = std::make_unique<TFSplash>();
    splash->SetText(text);
    splash->show();
    QCoreApplication::processEvents();
  };
  hooks.closeSplash = [&splash] { splash.reset(); };
  hooks.createDataModule = [&hooks](const QStringList &args) -> std::unique_ptr<fv::DataModule> {
    return std::make_unique<CoreOnlyDataModule>(args, hooks.closeSplash);
  };
  fv::StartSequence sequence(arguments, hooks);
  return sequence.Run();
}
