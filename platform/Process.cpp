/*
 * Runs external programs detached or waited for, or captures their merged output. Both waiting
 * loops poll in 100 ms steps and can process events between steps. A process-wide atomic flag lets
 * a captured run be abandoned at shutdown.
 */
#include "platform/Process.h"
#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <atomic>

namespace fv {
namespace {
std::atomic_bool g_terminating{false};
}
void setApplicationTerminating(bool terminating) { g_terminating = terminating; }
bool applicationTerminating() { return g_terminating; }
} // namespace fv

static void pollPause(bool keepResponsive) {
  // Without a QCoreApplication no events are processed, and the loop only waits in the waitFor
  // calls.
  if (keepResponsive && QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
}

bool RunProgram(const QString &programFile, const QStringList &arguments, bool wait, QString *error) {
  const QString workDir = QFileInfo(programFile).absolutePath();
  if (!wait) {
    qint64 pid = 0;
    const bool ok = QProcess::startDetached(programFile, arguments, workDir, &pid);
    if (!ok && error) *error = QStringLiteral("Das Programm \"%1\" konnte nicht gestartet werden.").arg(programFile);
    return ok;
  }
  QProcess p;
  p.setWorkingDirectory(workDir);
  p.setProcessChannelMode(QProcess::ForwardedChannels);
  p.start(programFile, arguments);
  if (!p.waitForStarted()) {
    if (error) *error = p.errorString();
    return false;
  }
  while (!p.waitForFinished(100)) {
    // waitForFinished also returns false for a process that has already ended; the state check
    // ends the loop then.
    if (p.state() == QProcess::NotRunning) break;
    pollPause(true);
  }
  return true;
}

bool RunProgramCaptured(const QString &programFile, const QStringList &arguments, bool keepResponsive,
                        QString &output, QString &errorText, int *exitCode) {
  output.clear();
  errorText.clear();
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(programFile, arguments);
  if (!p.waitForStarted()) {
    errorText = p.errorString();
    return false;
  }
  QByteArray bytes;
  while (p.state() != QProcess::NotRunning) {
    p.waitForReadyRead(100);
    bytes += p.readAll();
    if (fv::applicationTerminating()) break;
    pollPause(keepResponsive);
  }
  // Only reached when the terminating flag broke the loop. kill and wait make the remaining output
  // and exit status final.
  if (p.state() != QProcess::NotRunning) {
    p.kill();
    p.waitForFinished();
  }
  bytes += p.readAll();
  output = QString::fromLocal8Bit(bytes);
  // A crashed program reports -1.
  if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  return true;
}
