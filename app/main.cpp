// The felvaro program: the process start, then the main sequence with the
// objects of every layer wired in as they exist.
#include "app/Composition.h"
#include "app/Splash.h"
#include "core/Application.h"
#include "core/LanguageMaster.h"
#include "core/Startup.h"
#include "db/DatabaseFactory.h"
#include "db/DbAccess.h"
#include "db/LanguageTable.h"
#include "entity/EntityBeanList.h"
#include "model/ConfigNummernkreis.h"
#include "model/Data.h"
#include "model/ModelClasses.h"
#include "model/SchemaUpdate.h"
#include "db/DatabaseUpdate.h"
#include "reports/manager/TemplateStore.h"
#include "platform/HeapPages.h"
#include "platform/Notifier.h"
#include "ui/main/MainWindow.h"
#include "ui/main/StyleManager.h"
#include <QApplication>

namespace {

// The translation master with its database table on the main connection.
struct Translations {
  explicit Translations(TdbAccess &db)
      : table([&db] { return db.GetByIndex(dbMain); }),
        master(db.Config()->Path.Language, TLanguageMaster::GermanLanguageID, &table) {}
  fv::HandlerLanguageTable table;
  TLanguageMaster master;
};

// The process-wide data object with the element type settings of the database.
struct SharedData {
  explicit SharedData(TdbAccess &db)
      : settings(db.Params()), data(TData::Context{[&db] { return db.GetByIndex(dbMain); }, &settings,
                                                   TElementTypInfos::pvProjekt, db.Config()->Path.ApplicationData}) {}
  fv::ConfigParamTypSettings settings;
  TData data;
};

} // namespace

int main(int argc, char **argv) {
  fv::preferHugeHeapPages(argv);
  fv::Application app(argc, argv);
  const QStringList arguments = QCoreApplication::arguments().mid(1);
  fv::ProcessStart start;
  if (!start.Prepare(QCoreApplication::applicationDirPath(), arguments)) TerminateApplication(0);
  TQVDatabaseFactory::registerStandardClasses();
  fv::InstallGermanLibraryTexts();
  // Every start brings the element tables up to the schema of this program.
  fv::model::RegisterModelClasses();
  fv::model::RegisterSchemaUpdate();
  // The standard report templates come with the element tables and are
  // renewed while they are still standard ones.
  fv::DatabaseUpdate::SetEntityTableCheck([](TQVDatabaseHandler *handler) {
    fv::model::CheckEBs(handler);
    fv::reports::ensureStandardTemplates(handler);
  });
  TConfigNummernkreis::RegisterWithConfig();

  fv::CommandRegistry features;
  fv::composeProgram(features);

  std::unique_ptr<TFSplash> splash;
  QString splashText;
  fv::StartHooks hooks;
  hooks.showSplash = [&](const QString &text) {
    splashText = text;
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
  hooks.runUpdateDialog = [&features] { fv::runUpdateParameter(features); };
  hooks.createStyleManager = []() -> std::shared_ptr<void> { return std::make_shared<TFStilManager>(); };
  hooks.createData = [](fv::DataModule &dm) -> std::shared_ptr<void> {
    // The program keeps every version of its elements.
    TEntityBeanGlobalList::Instance().FEntityBeanVersionHistoryMax = -1;
    return std::make_shared<SharedData>(static_cast<TdbAccess &>(dm));
  };
  hooks.createLanguageMaster = [](fv::DataModule &dm) -> std::shared_ptr<void> {
    return std::make_shared<Translations>(static_cast<TdbAccess &>(dm));
  };
  hooks.runMainWindow = [&hooks, &features](fv::DataModule &dm) {
    TFMain window(static_cast<TdbAccess &>(dm), &features);
    window.show();
    if (hooks.closeSplash) hooks.closeSplash();
    // Unattended runs show the window once and end, leaving a picture of it
    // where FELVARO_SCREENSHOT says.
    if (fv::interactiveSession()) {
      QApplication::exec();
    } else {
      QCoreApplication::processEvents();
      if (const QString shot = qEnvironmentVariable("FELVARO_SCREENSHOT"); !shot.isEmpty()) window.grab().save(shot);
    }
  };
  fv::StartSequence sequence(arguments, hooks);
  return sequence.Run();
}
