#pragma once
// The program's run-time log "Log.txt": one line per call, the file opened,
// appended, flushed and closed each time so it is complete after a crash;
// rolls over into one backup file ("LogBcUp.txt") beyond a size limit.
//
// How to log from anywhere (the process-wide log is never null; before start-up
// has created it, lines reach only listeners, warnings and errors go to stderr):
//   LogFile()->Log(this, "Connect", "Verbindung hergestellt");
//   LogFile()->Error(this, "Connect", "Verbindung fehlgeschlagen", &e);
//   LogFile()->Log("Closing-Access", TLogLevelType::llLog);
#include "core/Exception.h"
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <exception>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <vector>

enum class TLogLevelType { llAll, llTest, llDebug, llLog, llHint, llWarning, llError };

class TLogLevelTypeSet {
public:
  constexpr TLogLevelTypeSet() = default;
  constexpr TLogLevelTypeSet(std::initializer_list<TLogLevelType> levels) {
    for (auto l : levels) m_bits |= bit(l);
  }
  constexpr bool contains(TLogLevelType l) const { return m_bits & bit(l); }
  constexpr void insert(TLogLevelType l) { m_bits |= bit(l); }
  constexpr void remove(TLogLevelType l) { m_bits &= ~bit(l); }
  constexpr bool operator==(const TLogLevelTypeSet &) const = default;

private:
  static constexpr unsigned bit(TLogLevelType l) { return 1u << unsigned(l); }
  unsigned m_bits = 0;
};

namespace fv {

// The object a log line is about: its name (for named QObjects) and class.
// Any object pointer converts; polymorphic objects give their dynamic class.
struct LogSource {
  LogSource() = default;
  LogSource(std::nullptr_t) {}
  template <class T>
    requires(!std::is_same_v<std::remove_cv_t<T>, char>)
  LogSource(const T *obj) {
    if (!obj) return;
    if constexpr (std::is_base_of_v<QObject, T>) name = static_cast<const QObject *>(obj)->objectName();
    if constexpr (std::is_polymorphic_v<T>) className = demangledTypeName(typeid(*obj));
    else className = demangledTypeName(typeid(T));
  }
  static LogSource named(const QString &className, const QString &name = {}) {
    LogSource s;
    s.className = className;
    s.name = name;
    return s;
  }
  bool isNull() const { return className.isEmpty() && name.isEmpty(); }

  QString name;
  QString className;
};

// Receives the text of every line written (without time and source), in place
// of the list boxes that mirror the log on screen.
class LogListener {
public:
  virtual ~LogListener() = default;
  virtual void logText(const QString &text, TLogLevelType level) = 0;
};

} // namespace fv

class TLogEntry {
public:
  QDateTime FTimeStamp;
  TLogLevelType FLogLevel = TLogLevelType::llLog;
  fv::LogSource FObj;
  QString FMethodName;
  QString FText;
  QString FAExceptionMessage;
  QString FAExceptionInfo; // always empty

  QString ComponentName() const { return FObj.name; }
  QString ClassName() const { return FObj.className; }
};

class TLogEntryList {
public:
  int Count() const { return int(FList.size()); }
  const TLogEntry &GetItem(int index) const { return *FList.at(size_t(index)); }
  void Reset();
  void Add(const fv::LogSource &obj, const QString &methodName, const QString &text, const std::exception *error,
           TLogLevelType level);
  bool HasWarning() const { return FHasWarning; }
  bool HasError() const { return FHasError; }

private:
  std::vector<std::unique_ptr<TLogEntry>> FList;
  bool FHasWarning = false;
  bool FHasError = false;
};

class TLogFile {
public:
  TLogFile(const QString &moduleName, const QString &fileName, bool useEntryList = false,
           TLogLevelTypeSet levels = {TLogLevelType::llAll}, qint64 maxFileSize = 10000000);
  ~TLogFile();
  TLogFile(const TLogFile &) = delete;
  TLogFile &operator=(const TLogFile &) = delete;

  void Log(const QString &text, TLogLevelType level = TLogLevelType::llLog);
  void Log(const fv::LogSource &obj, const QString &text, TLogLevelType level = TLogLevelType::llLog);
  void Log(const fv::LogSource &obj, const QString &methodName, const QString &text,
           TLogLevelType level = TLogLevelType::llLog);
  void Log(const fv::LogSource &obj, const QString &methodName, const QString &text, const std::exception *error,
           TLogLevelType level);

  void Debug(const QString &text, TLogLevelType level = TLogLevelType::llDebug) { Log(text, level); }
  void Debug(const fv::LogSource &obj, const QString &text, TLogLevelType level = TLogLevelType::llDebug) {
    Log(obj, text, level);
  }
  void Debug(const fv::LogSource &obj, const QString &methodName, const QString &text,
             TLogLevelType level = TLogLevelType::llDebug) {
    Log(obj, methodName, text, level);
  }
  void Hint(const fv::LogSource &obj, const QString &methodName, const QString &text) {
    Log(obj, methodName, text, nullptr, TLogLevelType::llHint);
  }
  void Warning(const fv::LogSource &obj, const QString &methodName, const QString &text,
               const std::exception *error = nullptr) {
    Log(obj, methodName, text, error, TLogLevelType::llWarning);
  }
  void Error(const fv::LogSource &obj, const QString &methodName, const QString &text,
             const std::exception *error = nullptr) {
    Log(obj, methodName, text, error, TLogLevelType::llError);
  }

  void AddLogListener(fv::LogListener *listener);
  void RemoveLogListener(fv::LogListener *listener);
  // The last three lines, newest first, separated by line breaks.
  QString GetLastLogText() const;

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool enabled);

  QString LogDateiName() const { return FLogDateiName; }
  QString ModulName() const { return FModulName; }
  qint64 MaxFileSize() const { return FMaxFileSize; }
  TLogLevelTypeSet LogLevelSet() const { return FLogLevelSet; }
  void SetLogLevelSet(TLogLevelTypeSet levels) { FLogLevelSet = levels; }
  // Null unless created with an entry list.
  TLogEntryList *LogEntryList() const { return FLogEntryListActive ? FLogEntryList.get() : nullptr; }

  // Lines of levels warning and error also go to stderr (the stand-in log
  // before start-up has created the real one).
  void SetEchoProblemsToStderr(bool echo) { m_echoProblems = echo; }

  static QString BackupFileName(const QString &fileName);

private:
  void WriteLine(const QString &line);
  QString Header() const;

  bool FEnabled = true;
  QString FLogDateiName;
  QString FModulName;
  qint64 FMaxFileSize = 10000000;
  TLogLevelTypeSet FLogLevelSet;
  QString FLastText[3];
  std::vector<fv::LogListener *> FLogListener;
  std::unique_ptr<TLogEntryList> FLogEntryList;
  bool FLogEntryListActive = false;
  bool m_echoProblems = false;
  bool FWriteErrorShown = false; // the failure to write was told already
};

// The process-wide log; never null (see above).
TLogFile *LogFile();
// Start-up installs the process-wide log; it lives until the process ends.
// Passing nullptr goes back to the stand-in (tests).
void SetProcessLogFile(std::unique_ptr<TLogFile> log);
