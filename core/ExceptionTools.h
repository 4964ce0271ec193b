#pragma once
// What happens to errors that no routine handled, by a mode chosen at start:
// the platform's error box, a log line only, or a detailed report appended to
// the log, copied aside and shown. A crash (memory access violation and the
// like) always leaves a report naming the failing function and source line
// when the symbol files lie beside the program.
#include "core/Exception.h"
#include <QByteArray>
#include <QObject>
#include <QString>
#include <exception>
#include <vector>

enum TExceptionMode { emNormal, emNormalVersion, emNoExceptions, emFull };

// The input recorder of old: both recordings stay off, so it keeps only its
// settings; nothing is hooked on this platform.
class TApplicationMessageBuffer {
public:
  TApplicationMessageBuffer(const QString &version, qint64 maxLogSize, const QString &logFileName, bool logOn,
                            int ringSize, bool ringOn)
      : FVersion(version), FMaxLogSize(maxLogSize), FLogFileName(logFileName), FLogOn(logOn), FRingSize(ringSize),
        FRingOn(ringOn) {}
  QString Version() const { return FVersion; }
  QString LogFileName() const { return FLogFileName; }
  qint64 MaxLogSize() const { return FMaxLogSize; }
  int RingSize() const { return FRingSize; }
  bool LogOn() const { return FLogOn; }
  bool RingOn() const { return FRingOn; }

private:
  QString FVersion;
  qint64 FMaxLogSize;
  QString FLogFileName;
  bool FLogOn;
  int FRingSize;
  bool FRingOn;
};

namespace fv {
// The database driver's errors; a lost server connection is recognised by
// their message ("Fehler beim Verbinden", "Connection failure").
class DriverError : public Exception {
public:
  using Exception::Exception;
};

// A crash turned into an error report (memory access violation and the like).
class AccessViolation : public Exception {
public:
  AccessViolation(QString message, quintptr codeAddress) : Exception(std::move(message)), m_address(codeAddress) {}
  quintptr codeAddress() const { return m_address; }

private:
  quintptr m_address;
};

// The 40-character key that scrambles the names in the symbol file; a
// setting ("SOFTWARE\ZA-Varuzire\Diagnose", "SymbolKey") may replace it.
QByteArray symbolKey();
QByteArray defaultSymbolKey();
} // namespace fv

class TExceptionTools {
public:
  TExceptionTools(TExceptionMode mode, const QString &programmversion, TApplicationMessageBuffer *buffer,
                  const QString &programFile = QString());
  ~TExceptionTools();
  TExceptionTools(const TExceptionTools &) = delete;
  TExceptionTools &operator=(const TExceptionTools &) = delete;

  void ChangeMode(TExceptionMode newMode);
  TExceptionMode Mode() const { return mode; }

  QString Programmversion;
  QString LogFileName;

  // The handler for an unhandled error (sender may be null).
  void HandleException(const QObject *sender, const std::exception *error);
  // The database layer lost its server: the report goes to the log and the
  // user is asked whether to end the program, in every mode. Asked once
  // until ConnectionBack.
  void ReportConnectionLost(const std::exception &error);
  void ConnectionBack() { FConnectionLostAsked = false; }
  // A driver error that stands for a lost server connection.
  static bool IsConnectionLost(const std::exception &error);

  // Symbol files beside the program: <name>.map -> <name>.exm / <name>.exl.
  static bool BuildSymbolFiles(const QString &mapFile, const QString &exmFile, const QString &exlFile,
                               const QByteArray &key);
  // "Methode: <name> (Zeile <n>)" for an offset into the program image, or
  // empty without a name.
  QString LookupText(quint32 offset) const;
  // Offset of a code address in the running program's image.
  static quint32 ImageOffset(quintptr address);

  // "<name>(<class><-<base>)" and up to three owners "|<name>(<class>)".
  static QString DescribeComponent(const QObject *obj);
  // The report lines for an error, each ended by CR LF.
  QString ReportText(const QObject *sender, const std::exception &error) const;

  // Writes the report of a fatal signal; used by the crash handler.
  void ReportCrash(int signal, quintptr codeAddress, quintptr dataAddress);

  static TExceptionTools *Current();

private:
  struct Symbol {
    quint32 start;
    QByteArray name;
  };
  struct LineRange {
    quint32 start, end;
    qint32 line;
  };
  void LoadSymbolFiles(const QByteArray &key);
  QString ReportLogFileName() const;
  QString AdditionalInfo() const;
  void AppendReport(const QString &text);
  void InstallCrashHandler();
  void RemoveCrashHandler();
  void AskConnectionLost(const QString &shown);

  TApplicationMessageBuffer *FApplicationMessageBuffer;
  TExceptionMode mode;
  QString FProgramFile;
  std::vector<Symbol> FSymbols;
  std::vector<LineRange> FLines;
  bool FSymbolsLoaded = false;
  bool FConnectionLostAsked = false;
};
