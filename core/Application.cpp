/*
 * Catches exceptions that escape event delivery in notify and passes them to one process-wide
 * error handler, held in a function-local static, with an error box as the fallback when none is
 * installed. The single-instance guard pointer is kept here so that TerminateApplication can
 * release it before it flushes stdio and calls _exit.
 */
#include "core/Application.h"
#include "core/Exception.h"
#include "platform/Notifier.h"
#include "platform/SingleInstance.h"
#include <QGuiApplication>
#include <cstdio>
#include <unistd.h>

namespace fv {
namespace {
Application::ErrorHandler &handlerSlot() {
  static Application::ErrorHandler h;
  return h;
}
SingleInstanceGuard *g_guard = nullptr;
} // namespace

Application::Application(int &argc, char **argv) : QApplication(argc, argv) {}

bool Application::notify(QObject *receiver, QEvent *event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception &e) {
    HandleError(receiver, &e);
  } catch (...) {
    HandleError(receiver, nullptr);
  }
  // An event whose delivery threw is reported to Qt as not handled.
  return false;
}

void Application::SetErrorHandler(ErrorHandler handler) { handlerSlot() = std::move(handler); }

Application::ErrorHandler Application::ErrorHandlerInstalled() { return handlerSlot(); }

void Application::HandleError(const QObject *receiver, const std::exception *error) {
  if (handlerSlot()) {
    handlerSlot()(receiver, error);
    return;
  }
  // An error that is not a std::exception has no message text, so a fixed text is shown instead.
  showError(error ? errorMessage(*error) : QStringLiteral("Unbekannter Fehler"), QGuiApplication::applicationDisplayName());
}

void SetInstanceGuard(SingleInstanceGuard *guard) { g_guard = guard; }
SingleInstanceGuard *InstanceGuard() { return g_guard; }

} // namespace fv

void TerminateApplication(int exitCode) {
  if (fv::g_guard) fv::g_guard->release();
  std::fflush(nullptr);
  // _exit skips static destructors and atexit handlers, which is why all C streams are flushed
  // explicitly first.
  _exit(exitCode);
}
