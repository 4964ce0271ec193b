#pragma once
// The application object and the hard process end.
#include <QApplication>
#include <exception>
#include <functional>

namespace fv {
class SingleInstanceGuard;

// Errors that no routine handled arrive here from the event loop instead of
// ending the process; the exception reporter takes them over.
class Application : public QApplication {
public:
  Application(int &argc, char **argv);
  bool notify(QObject *receiver, QEvent *event) override;

  // receiver may be null; error is null for errors that are no std::exception.
  using ErrorHandler = std::function<void(const QObject *receiver, const std::exception *error)>;
  // The handler for unhandled errors; an empty one restores the platform's
  // own handling (an error box with the message, titled with the program title).
  static void SetErrorHandler(ErrorHandler handler);
  static ErrorHandler ErrorHandlerInstalled();
  // Routes an error to the installed handler (also used outside the loop).
  static void HandleError(const QObject *receiver, const std::exception *error);
};

// The single-instance guard that TerminateApplication releases.
void SetInstanceGuard(SingleInstanceGuard *guard);
SingleInstanceGuard *InstanceGuard();

} // namespace fv

// Releases the single-instance guard and ends the process at once, without any
// further clean-up.
[[noreturn]] void TerminateApplication(int exitCode = 0);
