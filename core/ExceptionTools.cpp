/*
 * Turns errors that no routine handled, and fatal signals, into reports. The constructor sets the
 * mode, which installs or clears the application's error handler. It then remakes the .exm/.exl
 * symbol files from the .map beside the program where it can, loads them, publishes itself as the
 * current instance and installs signal handlers. Depending on the mode, HandleException shows the
 * message, logs a line, or builds a report (message, type, version, method and line for crashes,
 * sender chain), appends it to the log, copies the log aside and shows it. A lost database
 * connection instead asks whether to end the program, at most once until ConnectionBack.
 */
#include "core/ExceptionTools.h"
#include "core/Application.h"
#include "core/GermanFormat.h"
#include "core/LogFile.h"
#include "platform/FileAccess.h"
#include "platform/Notifier.h"
#include "platform/Settings.h"
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QtEndian>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ucontext.h>

extern "C" {
// Linker-provided symbols: the start of the loaded ELF image and the end of its text, which bound
// the addresses ImageOffset accepts.
extern const char __ehdr_start[];
extern const char etext[];
}

namespace fv {

QByteArray defaultSymbolKey() { return QByteArrayLiteral("Felvaro 2013 Symboldatei Schluessel 4711"); }

// A missing or empty setting falls back to the default key; characters outside Latin-1 do not
// survive toLatin1 unchanged.
QByteArray symbolKey() {
  const QString key = Settings::readString(SettingsScope::User, QStringLiteral("SOFTWARE\\ZA-Varuzire\\Diagnose"),
                                           QStringLiteral("SymbolKey"), QString::fromLatin1(defaultSymbolKey()));
  const QByteArray bytes = key.toLatin1();
  return bytes.isEmpty() ? defaultSymbolKey() : bytes;
}

} // namespace fv

namespace {

// The instance the signal handler reports through; set by the constructor and cleared only by that
// same instance's destructor.
TExceptionTools *g_current = nullptr;
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr int kNameLength = 40;
// Record sizes of the two symbol files: .exm holds a 4-byte offset, a length byte, 40 name bytes
// and 3 bytes of padding; .exl holds start, end and line, 4 bytes each.
constexpr int kExmRecord = 48;
constexpr int kExlRecord = 12;

// XOR with the key repeated over the name; applying it twice with the same key gives the name
// back, so one function both writes and reads the .exm names. Only the first 40 bytes change.
QByteArray scramble(QByteArray name, const QByteArray &key) {
  for (int i = 0; i < name.size() && i < kNameLength; ++i) name[i] = char(name[i] ^ key[i % key.size()]);
  return name;
}

// Eight upper-case hex digits; any other character makes the value 0.
quint32 hex8(const QString &text) {
  // Only exact eight-digit fields count, so short, padded or lower-case columns read as 0, which
  // callers treat as no address. Example: "0040A1F0" gives 0x0040A1F0.
  if (text.size() != 8) return 0;
  quint32 v = 0;
  for (QChar c : text) {
    int d;
    if (c >= '0' && c <= '9') d = c.unicode() - '0';
    else if (c >= 'A' && c <= 'F') d = c.unicode() - 'A' + 10;
    else return 0;
    v = v * 16 + quint32(d);
  }
  return v;
}

// Runs on the alternate stack. Default actions are restored first, so a second fault during the
// report ends the process instead of re-entering here. The program counter comes from the saved
// register context and stays 0 on other architectures.
void crashHandler(int sig, siginfo_t *info, void *context) {
  for (int s : kFatalSignals) std::signal(s, SIG_DFL);
  quintptr pc = 0;
#if defined(__x86_64__)
  pc = quintptr(static_cast<ucontext_t *>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  pc = quintptr(static_cast<ucontext_t *>(context)->uc_mcontext.pc);
#else
  Q_UNUSED(context);
#endif
  // si_addr is the address whose access faulted; info may be null.
  if (g_current) g_current->ReportCrash(sig, pc, quintptr(info ? info->si_addr : nullptr));
  // Re-raising after the report lets the default action (termination, core dump) take place.
  std::raise(sig);
}

} // namespace

TExceptionTools *TExceptionTools::Current() { return g_current; }

TExceptionTools::TExceptionTools(TExceptionMode newMode, const QString &programmversion,
                                 TApplicationMessageBuffer *buffer, const QString &programFile)
    : Programmversion(programmversion), FApplicationMessageBuffer(buffer), mode(emNormal),
      FProgramFile(programFile.isEmpty() && QCoreApplication::instance() ? QCoreApplication::applicationFilePath()
                                                                         : programFile) {
  // mode starts as emNormal in the initializer list; ChangeMode then installs the handler the
  // requested mode needs.
  ChangeMode(newMode);
  const QFileInfo fi(FProgramFile);
  const QString stem = fi.absolutePath() + '/' + fi.completeBaseName();
  // The build makes the symbol files with the default key; where the program
  // folder can be written they are made again with the key in force.
  const bool rebuilt = !FProgramFile.isEmpty() && QFile::exists(stem + QStringLiteral(".map")) &&
                       BuildSymbolFiles(stem + QStringLiteral(".map"), stem + QStringLiteral(".exm"),
                                        stem + QStringLiteral(".exl"), fv::symbolKey());
  // If the remake failed (no map, folder not writable), the files on disk are the build's, so they
  // must be read with the default key; any other key would give garbled names.
  LoadSymbolFiles(rebuilt ? fv::symbolKey() : fv::defaultSymbolKey());
  // Published before the handlers are installed, so a signal right after installation already
  // finds an instance.
  g_current = this;
  InstallCrashHandler();
}

TExceptionTools::~TExceptionTools() {
  // Only a non-normal mode registered the handler lambda that captures this; clearing it keeps the
  // application from calling into a destroyed object.
  if (mode != emNormal) fv::Application::SetErrorHandler({});
  // Another instance may have replaced the global since; only the current one removes the
  // handlers.
  if (g_current == this) {
    RemoveCrashHandler();
    g_current = nullptr;
  }
}

void TExceptionTools::ChangeMode(TExceptionMode newMode) {
  mode = newMode;
  if (mode == emNormal) fv::Application::SetErrorHandler({});
  else fv::Application::SetErrorHandler([this](const QObject *sender, const std::exception *e) { HandleException(sender, e); });
}

void TExceptionTools::InstallCrashHandler() {
  // Static, so the alternate stack is allocated and registered once per process and kept for its
  // lifetime. sigaltstack applies to the calling thread only, so only faults on the thread that
  // first built an instance use this stack.
  static char *altStack = nullptr;
  if (!altStack) {
    // A stack overflow still needs some stack to write its report.
    constexpr size_t size = 256 * 1024;
    altStack = new char[size];
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = size;
    sigaltstack(&ss, nullptr);
  }
  struct sigaction sa {};
  sa.sa_sigaction = crashHandler;
  // SA_ONSTACK switches to the alternate stack; SA_RESETHAND restores the default action on entry,
  // so a fault inside the handler terminates.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int s : kFatalSignals) sigaction(s, &sa, nullptr);
}

void TExceptionTools::RemoveCrashHandler() {
  // Resetting to SIG_DFL undoes the sigaction registration; the alternate stack stays registered.
  for (int s : kFatalSignals) std::signal(s, SIG_DFL);
}

// Converts a text link map into two binary tables. Each line of the "Publics by Name" part gives
// an offset in columns 6 to 13 and a name from column 14, and becomes one 48-byte .exm record.
// Each "Line numbers for" part holds rows of up to four cells of line number and offset;
// neighbouring cells pair into 12-byte .exl records of start, end and line. Returns true only when
// all three files opened.
bool TExceptionTools::BuildSymbolFiles(const QString &mapFile, const QString &exmFile, const QString &exlFile,
                                       const QByteArray &key) {
  QFile map(mapFile), exm(exmFile), exl(exlFile);
  // The map first: symbol files that cannot be remade stay as they are.
  if (!map.open(QIODevice::ReadOnly)) return false;
  if (!exm.open(QIODevice::WriteOnly | QIODevice::Truncate) || !exl.open(QIODevice::WriteOnly | QIODevice::Truncate))
    return false;
  enum { None, Publics, Lines } part = None;
  struct Pair {
    quint32 start;
    bool lineOk;
    qint32 line;
  };
  std::vector<Pair> pairs;
  auto flushPairs = [&] {
    for (size_t i = 0; i < pairs.size(); ++i) {
      const quint32 end = i + 1 < pairs.size() ? pairs[i + 1].start : 0;
      if (pairs[i].start == 0 || end == 0 || !pairs[i].lineOk) continue;
      char rec[kExlRecord];
      qToLittleEndian<quint32>(pairs[i].start, rec);
      qToLittleEndian<quint32>(end, rec + 4);
      qToLittleEndian<qint32>(pairs[i].line, rec + 8);
      exl.write(rec, kExlRecord);
    }
    pairs.clear();
  };
  while (!map.atEnd()) {
    QByteArray raw = map.readLine();
    while (raw.endsWith('\n') || raw.endsWith('\r')) raw.chop(1);
    const QString line = QString::fromLatin1(raw);
    // Part headers are matched literally; each one flushes the pending cells, so no range spans
    // two parts.
    if (line == QLatin1String("  Address         Publics by Name")) {
      flushPairs();
      part = Publics;
      continue;
    }
    if (line.startsWith(QLatin1String("Line numbers for "))) {
      flushPairs();
      part = Lines;
      continue;
    }
    if (line.startsWith(QLatin1String("Bound resource files"))) {
      flushPairs();
      part = None;
      // Everything after the resource list is ignored.
      break;
    }
    if (part == Publics) {
      // Header and blank lines fail hex8 here and are skipped.
      const quint32 offset = hex8(line.mid(6, 8));
      if (offset == 0) continue;
      const QByteArray name = line.mid(14).trimmed().left(kNameLength).toLatin1();
      char rec[kExmRecord] = {};
      qToLittleEndian<quint32>(offset, rec);
      // The length byte holds the name length after truncation, at most 40, telling readers how
      // many name bytes matter.
      rec[4] = char(name.size());
      const QByteArray scrambled = scramble(name, key);
      std::memcpy(rec + 5, scrambled.constData(), size_t(scrambled.size()));
      exm.write(rec, kExmRecord);
    } else if (part == Lines && line.startsWith(' ')) {
      for (int col = 0; col < 4; ++col) {
        const QString c = line.mid(col * 20, 20);
        if (c.trimmed().isEmpty()) break;
        bool ok = false;
        // Within a cell the line number sits in the first 7 characters and the offset in
        // characters 12 to 19.
        const int number = c.mid(0, 7).trimmed().toInt(&ok);
        pairs.push_back(Pair{hex8(c.mid(12, 8)), ok, number});
      }
    }
  }
  // Flushes the last part when the map ends without a resource section.
  flushPairs();
  return true;
}

// Clears the old tables first, so a missing or unreadable file leaves FSymbolsLoaded false and
// LookupText returns empty. A trailing partial record is ignored by the loop bounds.
void TExceptionTools::LoadSymbolFiles(const QByteArray &key) {
  FSymbols.clear();
  FLines.clear();
  FSymbolsLoaded = false;
  if (FProgramFile.isEmpty()) return;
  const QFileInfo fi(FProgramFile);
  const QString stem = fi.absolutePath() + '/' + fi.completeBaseName();
  QFile exm(stem + QStringLiteral(".exm")), exl(stem + QStringLiteral(".exl"));
  if (!exm.open(QIODevice::ReadOnly) || !exl.open(QIODevice::ReadOnly)) return;
  const QByteArray m = exm.readAll();
  for (qsizetype p = 0; p + kExmRecord <= m.size(); p += kExmRecord) {
    const char *rec = m.constData() + p;
    // The length byte is clamped to 40, so a damaged record never reads past its name field.
    const int len = qMin(int(quint8(rec[4])), kNameLength);
    FSymbols.push_back(Symbol{qFromLittleEndian<quint32>(rec), scramble(QByteArray(rec + 5, len), key)});
  }
  const QByteArray l = exl.readAll();
  for (qsizetype p = 0; p + kExlRecord <= l.size(); p += kExlRecord) {
    const char *rec = l.constData() + p;
    FLines.push_back(LineRange{qFromLittleEndian<quint32>(rec), qFromLittleEndian<quint32>(rec + 4),
                               qFromLittleEndian<qint32>(rec + 8)});
  }
  FSymbolsLoaded = true;
}

// Addresses outside the program's own code, such as those in shared libraries, give 0, which
// LookupText treats as unknown.
quint32 TExceptionTools::ImageOffset(quintptr address) {
  const quintptr base = quintptr(__ehdr_start);
  if (address < base || address >= quintptr(etext)) return 0;
  return quint32(address - base);
}

// A linear scan picks the symbol with the largest start not above the offset, so the table need
// not be sorted; the line comes from the first range holding the offset. Example: symbols at
// 0x1000 and 0x1200 with offset 0x1234 name the second.
QString TExceptionTools::LookupText(quint32 offset) const {
  if (!FSymbolsLoaded || offset == 0) return {};
  const Symbol *best = nullptr;
  for (const Symbol &s : FSymbols)
    if (s.start <= offset && (!best || s.start > best->start)) best = &s;
  if (!best) return {};
  QString text = QStringLiteral("Methode: ") + QString::fromLatin1(best->name);
  for (const LineRange &r : FLines)
    if (r.start <= offset && offset < r.end)
      return text + QStringLiteral(" (Zeile ") + QString::number(r.line) + ')';
  return text + QStringLiteral(" (Zeile unbekannt-Compilierung ohne Laufzeitpackages liefert evtl. genauere Ergebnisse)");
}

QString TExceptionTools::DescribeComponent(const QObject *obj) {
  if (!obj) return {};
  const QMetaObject *mo = obj->metaObject();
  QString text = obj->objectName() + '(' + QString::fromLatin1(mo->className()) + QStringLiteral("<-") +
                 QString::fromLatin1(mo->superClass() ? mo->superClass()->className() : "") + ')';
  const QObject *owner = obj->parent();
  for (int i = 0; i < 3 && owner; ++i, owner = owner->parent())
    text += '|' + owner->objectName() + '(' + QString::fromLatin1(owner->metaObject()->className()) + ')';
  return text;
}

// Method and line are added only for AccessViolation, the one error type here that carries a code
// address.
QString TExceptionTools::ReportText(const QObject *sender, const std::exception &error) const {
  const QString crlf = QStringLiteral("\r\n");
  QString text = fv::errorMessage(error) + crlf + QStringLiteral("Typ: ") + fv::errorClassName(error) + crlf;
  if (!Programmversion.isEmpty()) text += QStringLiteral("Version: ") + Programmversion + crlf;
  if (auto *av = dynamic_cast<const fv::AccessViolation *>(&error))
    text += LookupText(ImageOffset(av->codeAddress())) + crlf;
  if (sender) text += QStringLiteral("Auslöser: ") + DescribeComponent(sender) + crlf;
  return text;
}

// Without an explicit LogFileName, reports go to Logfile.txt beside the program.
QString TExceptionTools::ReportLogFileName() const {
  if (!LogFileName.isEmpty()) return LogFileName;
  return QFileInfo(FProgramFile).absolutePath() + QStringLiteral("/Logfile.txt");
}

// Reads at most the last 64 KiB and walks back to the last non-empty line. Only an explicitly set
// LogFileName is read, not the fallback that ReportLogFileName supplies.
QString TExceptionTools::AdditionalInfo() const {
  if (LogFileName.isEmpty()) return {};
  QFile f(LogFileName);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const qint64 tail = 64 * 1024;
  if (f.size() > tail) f.seek(f.size() - tail);
  const QList<QByteArray> rows = f.readAll().split('\n');
  for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
    const QByteArray row = it->trimmed();
    if (!row.isEmpty()) return QStringLiteral("\r\nZusatz-Info: ") + QString::fromUtf8(row);
  }
  return {};
}

// Each report starts with the wall-clock time. After writing, the whole log is copied to its own
// name plus "ex" (Logfile.txtex), replacing any older copy.
void TExceptionTools::AppendReport(const QString &text) {
  const QString file = ReportLogFileName();
  QFile f;
  if (fv::openForWriting(f, file, fv::WriteMode::Append)) {
    f.write((fv::formatDateTime(QStringLiteral("hh:nn:ss,zzz"), QDateTime::currentDateTime()) + ' ' + text).toUtf8());
    f.close();
    QFile::remove(file + QStringLiteral("ex"));
    QFile::copy(file, file + QStringLiteral("ex"));
  }
}

// emNormal shows only the message. emNoExceptions, or a null error in any other mode, logs a line
// and shows no box. emNormalVersion and emFull append the detailed report; emNormalVersion then
// shows a short text with type, version, message and log name in place of the report.
void TExceptionTools::HandleException(const QObject *sender, const std::exception *error) {
  try {
    if (mode == emNormal) {
      fv::showError(error ? fv::errorMessage(*error) : QStringLiteral("Unbekannter Fehler"),
                    QGuiApplication::applicationDisplayName());
      return;
    }
    if (mode == emNoExceptions || !error) {
      // No box in this mode, but never without a trace.
      LogFile()->Error(sender, QString(), QStringLiteral("Unbehandelter Fehler"), error);
      return;
    }
    const QString report = ReportText(sender, *error);
    // Read before AppendReport, so the added line is the log's last entry before this error and
    // not the report just written.
    const QString info = AdditionalInfo();
    AppendReport(report);
    QString shown = report;
    if (mode == emNormalVersion) {
      const QString className = fv::errorClassName(*error);
      shown = Programmversion.isEmpty()
                  ? QStringLiteral("Es trat ein Fehler vom Typ ") + className + QStringLiteral(" auf (Version unbekannt)")
                  : QStringLiteral("Es trat ein Fehler vom Typ ") + className + QStringLiteral(" auf (Version ") +
                        Programmversion + QStringLiteral("):");
      shown += QStringLiteral("\r\n") + fv::errorMessage(*error) + QStringLiteral("\r\nSiehe Logdatei für detaillierte Informationen (\"") +
               ReportLogFileName() + QStringLiteral("\").") + AdditionalInfo();
    }
    shown += info;
    // A lost connection replaces the error box with the question whether to end the program.
    if (IsConnectionLost(*error)) {
      // The database layer may have asked already when it noticed the loss.
      if (!FConnectionLostAsked) AskConnectionLost(shown);
      return;
    }
    fv::showError(shown, QGuiApplication::applicationDisplayName());
  } catch (...) {
    // The reporter itself never raises.
  }
}

// Only DriverError counts. Its message must equal one of the two texts or start with one of them
// followed by CR LF; any other continuation does not count.
bool TExceptionTools::IsConnectionLost(const std::exception &error) {
  const QString message = fv::errorMessage(error);
  return dynamic_cast<const fv::DriverError *>(&error) &&
         (message == QLatin1String("Fehler beim Verbinden") || message == QLatin1String("Connection failure") ||
          message.startsWith(QLatin1String("Fehler beim Verbinden\r\n")) ||
          message.startsWith(QLatin1String("Connection failure\r\n")));
}

void TExceptionTools::AskConnectionLost(const QString &shown) {
  const QString question =
      QStringLiteral("Der Datenbankserver ist nicht erreichbar, z.B. weil er heruntergefahren wurde oder aufgrund von "
                     "Netzwerkproblemen. Wollen Sie das Programm beenden oder auf Besserung hoffen? Beim Beenden "
                     "gehen die noch nicht gespeicherten Änderungen verloren.\r\nProgramm beenden"
                     "?\r\n_____________________________________\r\n\r\nMeldung: ") +
      shown;
  // Yes calls TerminateApplication(0); any other answer returns and the program runs on.
  if (fv::Notifier::instance().show(
          fv::Message{fv::MsgKind::Warning, QString(), question, fv::mbYes | fv::mbNo, fv::mbYes}) == fv::mbYes)
    TerminateApplication(0);
}

void TExceptionTools::ReportConnectionLost(const std::exception &error) {
  try {
    // The flag is set before asking, so a loss reported again while the question is still open is
    // not asked twice; ConnectionBack resets it.
    if (FConnectionLostAsked) return;
    FConnectionLostAsked = true;
    const QString report = ReportText(nullptr, error);
    AppendReport(report);
    AskConnectionLost(report);
  } catch (...) {
    // The reporter itself never raises.
  }
}

// Addresses print as upper-case hex, padded to at least 8 digits: 0x4a3f becomes 00004A3F. The
// report goes to the log and to stderr; no box is shown, because the handler re-raises afterwards.
void TExceptionTools::ReportCrash(int sig, quintptr codeAddress, quintptr dataAddress) {
  const QString hexCode = QString::number(qulonglong(codeAddress), 16).toUpper().rightJustified(8, '0');
  const QString hexData = QString::number(qulonglong(dataAddress), 16).toUpper().rightJustified(8, '0');
  QString message;
  if (sig == SIGSEGV || sig == SIGBUS)
    message = QStringLiteral("Zugriffsverletzung bei Adresse %1. Zugriff auf Adresse %2").arg(hexCode, hexData);
  else
    message = QStringLiteral("Programmabbruch durch Signal %1 (%2) bei Adresse %3")
                  .arg(sig)
                  .arg(QString::fromLocal8Bit(strsignal(sig)), hexCode);
  // Wrapping the message in an AccessViolation lets ReportText add method and line for the code
  // address.
  const fv::AccessViolation av(message, codeAddress);
  const QString report = ReportText(nullptr, av);
  AppendReport(report);
  std::fprintf(stderr, "%s\n", qPrintable(report));
}
