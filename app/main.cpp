// The felvaro program: the process start, then the main sequence with the
// objects of every layer wired in as they exist.
#include "app/Splash.h"
#include "core/Application.h"
#include "core/Startup.h"
#include "db/DatabaseFactory.h"
#include "db/DbAccess.h"
#include "platform/Notifier.h"
#include <QDir>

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
  hooks.createDataModule = [&hooks, &splash](const QStringList &args) -> std::unique_ptr<fv::DataModule> {
    fv::DataModuleCore::Options o;
    o.closeSplash = hooks.closeSplash;
    TdbAccess::Hooks dbHooks;
    dbHooks.progress = [&splash](const QString &text) {
      if (splash && !text.isEmpty()) splash->SetText(text);
      QCoreApplication::processEvents();
    };
    dbHooks.hideSplash = [&splash] {
      if (splash) splash->hide();
    };
    dbHooks.showSplash = [&splash] {
      if (splash) splash->show();
    };
    return std::make_unique<TdbAccess>(args, o, dbHooks);
  };
  fv::StartSequence sequence(arguments, hooks);
  return sequence.Run();
}
