/*
 * Records the program's log lines. Each accepted call to TLogFile::Log can store an entry in a
 * TLogEntryList. It then formats one line from the time, level prefix, module name and source, and
 * appends it through WriteLine. It echoes warnings and errors to stderr when asked, then passes
 * the text to every registered listener. WriteLine opens, writes, flushes and closes the file on
 * every call; past the size limit it moves the file to a single backup name and starts the new
 * file with a header. Log catches a failed write and shows it once, until a write succeeds again.
 */
#include "core/LogFile.h"
#include "core/GermanFormat.h"
#include "platform/FileAccess.h"
#include "platform/Notifier.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <algorithm>
#include <cstdio>

// Clears the entries and both flags, so HasWarning and HasError afterwards reflect only entries
// added after the reset.
void TLogEntryList::Reset() {
  FList.clear();
  FHasWarning = false;
  FHasError = false;
}

// Stores one entry stamped with the current time. The warning and error flags stay set until
// Reset, whatever levels later entries have. Only the exception's message text is kept.
void TLogEntryList::Add(const fv::LogSource &obj, const QString &methodName, const QString &text,
                        const std::exception *error, TLogLevelType level) {
  auto e = std::make_unique<TLogEntry>();
  e->FTimeStamp = QDateTime::currentDateTime();
  e->FLogLevel = level;
  e->FObj = obj;
  e->FMethodName = methodName;
  e->FText = text;
  if (error) e->FAExceptionMessage = fv::errorMessage(*error);
  if (level == TLogLevelType::llWarning) FHasWarning = true;
  if (level == TLogLevelType::llError) FHasError = true;
  FList.push_back(std::move(e));
}

// The module name is stored upper-cased, so a module "abc" prefixes its lines with "ABC ". The
// entry list is always created, but LogEntryList returns it only when useEntryList was true.
TLogFile::TLogFile(const QString &moduleName, const QString &fileName, bool useEntryList, TLogLevelTypeSet levels,
                   qint64 maxFileSize)
    : FLogDateiName(fileName), FModulName(moduleName.toUpper()), FMaxFileSize(maxFileSize), FLogLevelSet(levels),
      FLogEntryList(std::make_unique<TLogEntryList>()), FLogEntryListActive(useEntryList) {}

TLogFile::~TLogFile() = default;

// The shorter overloads forward to the five-argument Log with no exception, so filtering, writing
// and listener calls all happen in one place.
void TLogFile::Log(const QString &text, TLogLevelType level) { Log(fv::LogSource(), QString(), text, nullptr, level); }

void TLogFile::Log(const fv::LogSource &obj, const QString &text, TLogLevelType level) {
  Log(obj, QString(), text, nullptr, level);
}

void TLogFile::Log(const fv::LogSource &obj, const QString &methodName, const QString &text, TLogLevelType level) {
  Log(obj, methodName, text, nullptr, level);
}

// Inserts "BcUp" before the last suffix and keeps the folder. "data/Log.txt" gives
// "data/LogBcUp.txt", and a bare "Log.txt" gives "LogBcUp.txt" without a "./" prefix. A name
// without a suffix just gets "BcUp" appended, with no dot.
QString TLogFile::BackupFileName(const QString &fileName) {
  const QFileInfo fi(fileName);
  const QString dir = fi.path() == "." && !fileName.contains('/') ? QString() : fi.path() + '/';
  const QString suffix = fi.suffix();
  return dir + fi.completeBaseName() + QStringLiteral("BcUp") + (suffix.isEmpty() ? QString() : '.' + suffix);
}

// Builds the block at the top of a newly started file: display name, program path, log path and a
// fixed notice between rules of 64 '=' characters. The trailing empty element plus the final CRLF
// leave a blank line before the first log line.
QString TLogFile::Header() const {
  const QString rule(64, '=');
  // Without an application object the program path is left empty instead of being queried.
  const QString program = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
  QStringList lines{
      rule,
      QStringLiteral("  Titel      : ") + QGuiApplication::applicationDisplayName(),
      QStringLiteral("  Anwendung  : ") + program,
      QStringLiteral("  Log-Datei  : ") + FLogDateiName,
      QStringLiteral("  Hinweis    : In dieser Datei werden Informationen zum"),
      QStringLiteral("               Programmablauf und zur Fehlersuche permanent"),
      QStringLiteral("               gespeichert."),
      QStringLiteral("               Sie können diese Datei löschen, wenn keinerlei"),
      QStringLiteral("               Probleme aufgetreten sind."),
      rule,
      QString(),
  };
  return lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

void TLogFile::WriteLine(const QString &line) {
  QFile f;
  QString why;
  const auto cannot = [&](const char *what) {
    return fv::Exception(QString::fromUtf8(what).arg(FLogDateiName, why));
  };
  // Rolls over only an existing file whose size, rounded down to a multiple of 128 bytes, exceeds
  // the limit. With a limit of 1000, a 1023-byte file counts as 896 and stays, while a 1151-byte
  // file counts as 1024 and is moved.
  bool fresh = !QFileInfo::exists(FLogDateiName);
  if (!fresh && (QFileInfo(FLogDateiName).size() / 128) * 128 > FMaxFileSize) {
    const QString backup = BackupFileName(FLogDateiName);
    // The previous backup is removed first so the rename can take its name; only one backup
    // generation is kept.
    QFile::remove(backup);
    // Only a log that was moved aside makes room for a new one; otherwise the
    // old one grows on rather than being lost.
    fresh = QFile::rename(FLogDateiName, backup);
  }
  // The data folder may be shared with others: never write through a link.
  if (fresh) {
    // A fresh file is first opened as a new file and, if that fails, opened for appending. The
    // header is written in either case.
    if (!fv::openForWriting(f, FLogDateiName, fv::WriteMode::CreateNew, &why) &&
        !fv::openForWriting(f, FLogDateiName, fv::WriteMode::Append, &why))
      throw cannot("Die Logdatei \"%1\" kann nicht angelegt werden: %2");
    f.write(Header().toUtf8());
  } else if (!fv::openForWriting(f, FLogDateiName, fv::WriteMode::Append, &why)) {
    throw cannot("Die Logdatei \"%1\" kann nicht geöffnet werden: %2");
  }
  // The three most recent lines shift before the write, so GetLastLogText also shows a line whose
  // write then fails.
  FLastText[0] = FLastText[1];
  FLastText[1] = FLastText[2];
  FLastText[2] = line;
  const QByteArray bytes = (line + QStringLiteral("\r\n")).toUtf8();
  // A short write or a failed flush takes the error text from the file and throws; Log catches the
  // exception.
  if (f.write(bytes) != bytes.size() || !f.flush()) {
    why = f.errorString();
    throw cannot("In die Logdatei \"%1\" kann nicht geschrieben werden: %2");
  }
  f.close();
}

void TLogFile::Log(const fv::LogSource &obj, const QString &methodName, const QString &text,
                   const std::exception *error, TLogLevelType level) {
  // A disabled log drops every call. Otherwise llAll in the level set lets every level through;
  // without it, the level must be in the set.
  if (!FEnabled) return;
  if (!FLogLevelSet.contains(TLogLevelType::llAll) && !FLogLevelSet.contains(level)) return;
  try {
    // The entry is stored before the line is written, so the list fills even when the file has no
    // name or cannot be written.
    if (FLogEntryListActive) FLogEntryList->Add(obj, methodName, text, error, level);
    QString prefix;
    if (level == TLogLevelType::llWarning) prefix = QStringLiteral("WARNUNG ");
    else if (level == TLogLevelType::llError) prefix = QStringLiteral("FEHLER ");
    QString source;
    if (!obj.isNull()) {
      source = obj.name + '(' + obj.className + ')';
      if (!methodName.isEmpty()) source += '.' + methodName;
      source = '[' + source + "] ";
    }
    // With an exception, its message follows after ": ". Listeners get this text without time,
    // level prefix, module or source.
    const QString fullText = error ? text + QStringLiteral(": ") + fv::errorMessage(*error) : text;
    // A warning about object "conn" of class C in method Open, with an empty module name, gives
    // the time followed by " WARNUNG [conn(C).Open] " and the text.
    const QString line = fv::formatDateTime(QStringLiteral("hh:nn:ss,zzz"), QDateTime::currentDateTime()) + ' ' +
                         prefix + (FModulName.isEmpty() ? QString() : FModulName + ' ') + source + fullText;
    if (!FLogDateiName.trimmed().isEmpty()) {
      WriteLine(line);
      FWriteErrorShown = false;
    }
    if (m_echoProblems && (level == TLogLevelType::llWarning || level == TLogLevelType::llError))
      std::fprintf(stderr, "%s\n", qPrintable(line));
    const auto listeners = FLogListener; // a listener may unregister itself
    for (fv::LogListener *l : listeners) l->logText(fullText, level);
  } catch (const std::exception &e) {
    // A log that cannot be written is told once, not at every line, until
    // writing works again.
    if (!FWriteErrorShown) {
      FWriteErrorShown = true;
      fv::showMessage(fv::errorMessage(e));
    }
  }
}

// Null and already-registered listeners are ignored, so each listener is called at most once per
// line.
void TLogFile::AddLogListener(fv::LogListener *listener) {
  if (listener && std::find(FLogListener.begin(), FLogListener.end(), listener) == FLogListener.end())
    FLogListener.push_back(listener);
}

// Removes every occurrence of the pointer; an unregistered pointer leaves the list unchanged.
void TLogFile::RemoveLogListener(fv::LogListener *listener) {
  FLogListener.erase(std::remove(FLogListener.begin(), FLogListener.end(), listener), FLogListener.end());
}

// Until three lines have been written, the older slots are empty, so the text ends in empty lines.
QString TLogFile::GetLastLogText() const {
  return FLastText[2] + QStringLiteral("\r\n") + FLastText[1] + QStringLiteral("\r\n") + FLastText[0];
}

// Switching on sets the flag before logging, and switching off logs before clearing it, so both
// changes reach the file. A call that keeps the current state logs nothing.
void TLogFile::SetEnabled(bool enabled) {
  if (enabled == FEnabled) return;
  if (enabled) {
    FEnabled = true;
    Log(QStringLiteral("Protokollierung wurde eingeschaltet."), TLogLevelType::llLog);
  } else {
    Log(QStringLiteral("Protokollierung wurde abgeschaltet."), TLogLevelType::llLog);
    FEnabled = false;
  }
}

namespace {
// A function-local static holds the installed log, so it exists on first use regardless of static
// initialisation order.
std::unique_ptr<TLogFile> &processLog() {
  static std::unique_ptr<TLogFile> log;
  return log;
}
TLogFile &standIn() {
  static TLogFile *log = [] {
    auto *l = new TLogFile(QString{}, QString{});
    l->SetEchoProblemsToStderr(true);
    return l;
  }();
  return *log;
}
} // namespace

TLogFile *LogFile() { return processLog() ? processLog().get() : &standIn(); }

void SetProcessLogFile(std::unique_ptr<TLogFile> log) { processLog() = std::move(log); }
