#pragma once
// Starting other programs: always a program file with an argument list, never
// a shell or a command line that is split somewhere.
#include <QString>
#include <QStringList>

// Starts the program with its own folder as working folder. With wait, polls
// every 100 ms for its end while keeping the user interface responsive.
// false with the reason in *error when it cannot be started.
bool RunProgram(const QString &programFile, const QStringList &arguments, bool wait, QString *error = nullptr);

// Runs the program hidden with standard output and error in one channel,
// collects the output while it runs (polling every 100 ms, processing events
// when keepResponsive) and stops waiting when the application terminates.
// false with the system's reason in errorText when it cannot be started;
// exitCode receives the program's exit code when it ended normally.
bool RunProgramCaptured(const QString &programFile, const QStringList &arguments, bool keepResponsive,
                        QString &output, QString &errorText, int *exitCode = nullptr);

namespace fv {
// Set once the program shuts down; running captures stop waiting.
void setApplicationTerminating(bool terminating);
bool applicationTerminating();
} // namespace fv
