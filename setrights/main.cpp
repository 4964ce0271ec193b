// setrights: run once by the installation; no window, a message box only for
// errors (on standard error when no display is available).
#include "setrights/SetRights.h"
#include <QApplication>
#include <QCoreApplication>
#include <memory>

int main(int argc, char **argv) {
  std::unique_ptr<QCoreApplication> app;
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    app = std::make_unique<QCoreApplication>(argc, argv);
  else
    app = std::make_unique<QApplication>(argc, argv);
  fv::SetRightsRun run(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1));
  return run.Run();
}
