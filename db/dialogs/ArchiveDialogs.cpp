/*
 * Qt dialogs for backup, restore and database reorganisation, built on ArchiveService and
 * Reorganisation. archiveEnvironment copies from TdbAccess the values and callbacks a service
 * needs. TFArchiv checks the backup and restore rights. It runs backups with a progress window
 * that opens lazily. A restore goes through unpack, confirmation in TFArchivInformationen (which
 * also rejects other open connections), restore, and ending the program. TFDatenbankreorganisieren
 * runs the same connection check and then a Reorganisation with inline progress. setBusy holds the
 * shared busy state that toggles the wait cursor and buttons.
 */
#include "db/dialogs/ArchiveDialogs.h"

#include "core/Application.h"
#include "core/DateSerial.h"
#include "core/Help.h"
#include "core/LogFile.h"
#include "core/ProductValues.h"
#include "db/DbAccess.h"
#include "db/Reorganisation.h"
#include "db/UserRights.h"
#include "platform/Notifier.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>

namespace fv {

namespace {

const LogSource kArchiv = LogSource::named(QStringLiteral("TFArchiv"));
const LogSource kReorg = LogSource::named(QStringLiteral("TFDatenbankreorganisieren"));
const QString kFilter = QStringLiteral("Sicherungsdateien (*.bms)");

// A function-local static, so one hook is shared by every TFArchiv and set through the static
// SetTerminateHook. While it is empty, endProgram falls back to TerminateApplication(0).
std::function<void()> &terminateHook() {
  static std::function<void()> hook;
  return hook;
}

QPushButton *button(QWidget *parent, QBoxLayout *layout, const QString &name, const QString &text) {
  auto *b = new QPushButton(text, parent);
  b->setObjectName(name);
  // With autoDefault off, pressing Enter in the dialog does not trigger whichever button has
  // focus.
  b->setAutoDefault(false);
  layout->addWidget(b);
  return b;
}

// A file dialog of our own (not the desktop's), so it behaves alike everywhere.
QString chooseFile(QWidget *parent, bool save, const QString &start) {
  QFileDialog d(parent, save ? QStringLiteral("Datensicherung speichern") : QStringLiteral("Sicherungsdatei öffnen"));
  d.setObjectName(save ? QStringLiteral("SaveDialog") : QStringLiteral("OpenDialog"));
  d.setOption(QFileDialog::DontUseNativeDialog);
  d.setOption(QFileDialog::DontConfirmOverwrite);  // asked afterwards in the program's words
  d.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  d.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  d.setNameFilter(kFilter);
  // In save mode a name typed without an extension gets ".bms", e.g. "Montag" becomes
  // "Montag.bms".
  d.setDefaultSuffix(QStringLiteral("bms"));
  const QFileInfo fi(start);
  // start may be a folder or a file. For "/x/sicherung.bms" the dialog opens in "/x" with
  // "sicherung.bms" preselected.
  d.setDirectory(fi.isDir() ? start : fi.absolutePath());
  if (!fi.isDir()) d.selectFile(fi.fileName());
  // Callers treat the empty string as "nothing chosen".
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return {};
  return d.selectedFiles().constFirst();
}

} // namespace

// Handler, locks, disconnect and the setting lambdas refer to dm and its config, so the
// environment must not outlive dm.
ArchiveEnvironment archiveEnvironment(TdbAccess &dm) {
  ArchiveEnvironment e;
  e.handler = dm.GetByIndex(dbMain);
  e.clientServer = dm.ClientServer();
  e.sqliteFile = QDir(dm.SingleUserDatabaseFolder()).filePath(TdbAccess::SingleUserDatabaseFile());
  TConfig *c = dm.Config();
  e.tempFolder = c->Path.Temp;
  e.defaultBackupFolder = c->Path.DatenSicherung;
  e.programTitle = Product().ProgramTitle;
  e.programFile = QCoreApplication::applicationFilePath();
  e.version = dm.Core().CurrentVersion;
  e.databaseName = dm.MainDatabaseName();
  // In single-user mode a fixed label stands in the server field.
  e.serverName = dm.ClientServer() ? dm.ServerName() : QStringLiteral("Einzelplatz (lokal)");
  // Without a logged-in user, name and login stay empty.
  if (dm.CurrentUser()) {
    e.userName = dm.CurrentUser()->Name;
    e.userLogin = dm.CurrentUser()->Login;
  }
  e.computer = dm.CurrentComputer();
  e.locks = &dm.Locks();
  e.disconnect = [&dm] { dm.ForceDisconnect(); };
  e.settingS = [c](int n) { return c->getValueS(n); };
  e.settingI = [c](int n, int def) { return c->getValueI(def * 100000 + n); };
  e.settingD = [c](int n) { return c->getValueD(n); };
  e.setSettingD = [c](int n, double v) { c->setValueD(n, v); };
  return e;
}

QString otherComputersText(const QStringList &connections, bool restore) {
  return QStringLiteral("Zur Zeit sind noch andere Computer mit der Datenbank verbunden:\r\n") +
         connections.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n") +
         (restore ? QStringLiteral("Für die Wiederherstellung darf kein anderer Computer auf die Datenbank zugreifen.")
                  : QStringLiteral("Für die Reorganisation darf kein anderer Computer auf die Datenbank zugreifen."));
}

// ------------------------------------------------------------------ TFArchiv

TFArchiv::TFArchiv(TdbAccess &dm, QWidget *parent) : QDialog(parent), m_dm(dm) {
  setObjectName(QStringLiteral("FArchiv"));
  setWindowTitle(QStringLiteral("Datensicherung"));
  auto *main = new QVBoxLayout(this);
  auto *text = new QLabel(QStringLiteral("Sichern Sie Ihre Daten regelmäßig in eine Sicherungsdatei, oder stellen Sie "
                                         "die Daten aus einer Sicherungsdatei wieder her."),
                          this);
  text->setWordWrap(true);
  main->addWidget(text);
  auto *col = new QVBoxLayout;
  main->addLayout(col);
  m_buttons[0] = button(this, col, QStringLiteral("bArchiv"), QStringLiteral("Datensicherung durchführen"));
  m_buttons[1] = button(this, col, QStringLiteral("bDearchiv"), QStringLiteral("Sicherungsdatei wiederherstellen"));
  m_buttons[2] = button(this, col, QStringLiteral("bOptionen"), QStringLiteral("Datensicherungsoptionen"));
  auto *row = new QHBoxLayout;
  main->addLayout(row);
  row->addStretch();
  m_buttons[3] = button(this, row, QStringLiteral("bSchliessen"), QStringLiteral("Schließen"));
  m_buttons[4] = button(this, row, QStringLiteral("bHilfe"), QStringLiteral("Hilfe"));
  // The options button stays disabled until setOptionsHook supplies a hook.
  m_buttons[2]->setEnabled(false);

  connect(m_buttons[0], &QPushButton::clicked, this, [this] {
    // 10002 is rDatensicherungErstellen. Passing true lets HasRight tell the user which right is
    // missing.
    if (m_dm.CurrentUserRights() && m_dm.CurrentUserRights()->HasRight(10002, true)) DoArchiv(true, true);
  });
  connect(m_buttons[2], &QPushButton::clicked, this, [this] {
    if (m_options && m_dm.CurrentUserRights() && m_dm.CurrentUserRights()->HasRight(10002, true)) m_options(this);
  });
  connect(m_buttons[1], &QPushButton::clicked, this, [this] {
    // 10003 is rDatensicherungWiederherstellen. The file dialog opens in the service's backup
    // folder.
    if (!m_dm.CurrentUserRights() || !m_dm.CurrentUserRights()->HasRight(10003, true)) return;
    const QString file = chooseFile(this, false, ArchiveService(archiveEnvironment(m_dm)).backupFolder());
    if (!file.isEmpty()) DoDeArchiv(file);
  });
  connect(m_buttons[3], &QPushButton::clicked, this, &QDialog::reject);
  connect(m_buttons[4], &QPushButton::clicked, this,
          [] { ShowHelpKeyword(QStringLiteral("zusatz_datensicherung")); });
}

void TFArchiv::setOptionsHook(std::function<void(QWidget *)> hook) {
  m_options = std::move(hook);
  // The button stays disabled while busy, even when a hook is set.
  m_buttons[2]->setEnabled(bool(m_options) && !m_busy);
}

void TFArchiv::SetTerminateHook(std::function<void()> hook) { terminateHook() = std::move(hook); }

void TFArchiv::endProgram() {
  if (terminateHook())
    terminateHook()();
  else
    TerminateApplication(0);
}

bool TFArchiv::Initialize(bool ShowMeldungen) {
  TUserRights *r = m_dm.CurrentUserRights();
  // The checks are silent so that a user lacking both rights gets the single summary message
  // below.
  if (r && (r->HasRight(10002, false) || r->HasRight(10003, false))) return true;
  if (ShowMeldungen) showInfo(QStringLiteral("Sie haben nicht die Rechte zur Datensicherung."));
  return false;
}

void TFArchiv::setBusy(bool on) {
  // The guard matters because Qt keeps override cursors on a stack. A second set without a
  // matching restore would leave the wait cursor stuck.
  if (on == m_busy) return;
  m_busy = on;
  if (on)
    QApplication::setOverrideCursor(Qt::WaitCursor);
  else
    QApplication::restoreOverrideCursor();
  for (QPushButton *b : m_buttons) b->setEnabled(!on);
  // After busy ends, the options button again depends only on whether a hook exists.
  if (!on) m_buttons[2]->setEnabled(bool(m_options));
}

ArchiveProgress TFArchiv::progressWindow(const QString &title, const QStringList &lines,
                                         std::unique_ptr<QObject> &holder) {
  auto *d = new QProgressDialog(lines.join(u'\n'), QStringLiteral("Abbrechen"), 0, 100,
                                isVisible() ? this : parentWidget());
  d->setObjectName(QStringLiteral("FWarten"));
  d->setWindowTitle(title);
  d->setWindowModality(Qt::ApplicationModal);
  // Showing at once, and never closing or resetting at 100, keeps the window up until holder
  // destroys it.
  d->setMinimumDuration(0);
  d->setAutoClose(false);
  d->setAutoReset(false);
  d->setValue(0);
  // holder owns the window. The returned function keeps only the raw pointer, so it must not be
  // called after holder is reset.
  holder.reset(d);
  return [d, lines](int percent, const QString &text) {
    // Out-of-range values are clamped, e.g. 130 becomes 100 and -5 becomes 0.
    d->setValue(std::clamp(percent, 0, 100));
    d->setLabelText(text.isEmpty() ? lines.join(u'\n') : lines.join(u'\n') + u'\n' + text);
    // Processing events repaints the window and lets a click on Abbrechen register. The function
    // then returns false, which tells the caller to stop.
    QCoreApplication::processEvents();
    return !d->wasCanceled();
  };
}

bool TFArchiv::DoArchiv(bool ShowErrorMeldung, bool ShowOpenDialog) {
  ArchiveService service(archiveEnvironment(m_dm));
  // The wait window opens when the writing begins, after the file was chosen.
  std::unique_ptr<QObject> window;
  ArchiveProgress shown;
  const ArchiveProgress progress = [&](int p, const QString &t) {
    // A negative percent closes the window and forgets it, so the next non-negative call opens a
    // fresh one.
    if (p < 0) {
      window.reset();
      shown = {};
      return true;
    }
    if (!shown)
      shown = progressWindow(QStringLiteral("Bitte warten ..."),
                             {QStringLiteral("Die Datensicherung wird"), QStringLiteral("durchgeführt.")}, window);
    return shown(p, t);
  };
  std::function<QString(const QString &)> choose;
  // Without ShowOpenDialog, choose stays empty and no file dialog is offered.
  if (ShowOpenDialog)
    choose = [this](const QString &def) {
      // The dialog needs an existing folder to start in.
      QDir().mkpath(QFileInfo(def).absolutePath());
      return chooseFile(this, true, def);
    };
  setBusy(true);
  const bool ok = service.doArchiv(ShowErrorMeldung, choose, progress);
  // The window is closed before the busy state ends, in case the service left it open.
  window.reset();
  setBusy(false);
  return ok;
}

void TFArchiv::DoDeArchiv(const QString &FileName) {
  LogFile()->Log(kArchiv, QStringLiteral("DoDeArchiv"), u'"' + FileName + u'"');
  if (!QFileInfo::exists(FileName)) {
    showError(QStringLiteral("Die Datei \"") + FileName + QStringLiteral("\" existiert nicht."));
    return;
  }
  ArchiveEnvironment env = archiveEnvironment(m_dm);
  bool disconnected = false;
  auto disconnect = env.disconnect;
  // The wrapper records whether the restore dropped the connection. The error message below
  // depends on that, choosing between "data unchanged" and ending the program.
  env.disconnect = [&] {
    disconnected = true;
    disconnect();
  };
  ArchiveService service(env);
  setBusy(true);
  std::unique_ptr<UnpackedArchive> unpacked;
  try {
    unpacked = service.unpack(FileName);
  } catch (const std::exception &e) {
    // setBusy(false) runs before the message, so the cursor is normal while the error is shown.
    setBusy(false);
    showError(errorMessage(e));
    return;
  }
  {
    // The scope destroys the information dialog before the restore starts. Busy is switched off
    // only while the dialog waits for the user.
    TFArchivInformationen info(service, this);
    info.Initialize(unpacked->infoFile, env.databaseName);
    setBusy(false);
    if (info.exec() != QDialog::Accepted) return;
    setBusy(true);
  }
  // Checked only after confirmation, since the information dialog reads a separate info file.
  if (!QFileInfo::exists(unpacked->dbFile)) {
    setBusy(false);
    showError(QStringLiteral("Die Datenbankdatei ist nicht vorhanden. Eine Wiederherstellung ist nicht möglich."));
    return;
  }
  std::unique_ptr<QObject> window;
  const ArchiveProgress progress = progressWindow(
      QStringLiteral("Bitte warten ..."), {QStringLiteral("Die Wiederherstellung wird"), QStringLiteral("durchgeführt.")},
      window);
  try {
    service.restore(*unpacked, progress);
  } catch (const ArchiveCancelled &) {
    window.reset();
    setBusy(false);
    LogFile()->Log(kArchiv, QStringLiteral("DoDeArchiv"), QStringLiteral("Abgebrochen durch Nutzer"));
    return;
  } catch (const std::exception &e) {
    window.reset();
    setBusy(false);
    LogFile()->Log(kArchiv, QStringLiteral("DoDeArchiv"), errorMessage(e), TLogLevelType::llError);
    showError(QStringLiteral("Bei der Wiederherstellung trat ein Fehler auf.\r\n") + errorMessage(e) +
              (disconnected ? QStringLiteral("\r\nDas Programm wird jetzt beendet.")
                            : QStringLiteral("\r\nDie bisherigen Daten sind unverändert.")));
    // Without its connection the program cannot go on.
    if (disconnected) endProgram();
    return;
  }
  window.reset();
  // The unpacked archive is released before the program ends.
  unpacked.reset();
  setBusy(false);
  showInfo(QStringLiteral("Die Datenbank wurde wiederhergestellt. Das Programm muss neu gestartet werden und wird "
                          "jetzt beendet."));
  endProgram();
}

void TFArchiv::CheckForAutoArchiv() {
  TConfig *c = m_dm.Config();
  if (!c || !m_dm.CurrentUser()) return;
  // Only when autoBackupAppliesTo accepts the current login.
  if (!autoBackupAppliesTo(c->getValueS(10025), m_dm.CurrentUser()->Login)) return;
  const double due = autoBackupDueDay(c->getValueI(10022), nowSerial());
  // The backup runs without error messages or file dialog when the due day is positive and the
  // stored value under 10024 is below it.
  if (due > 0 && c->getValueD(10024) < due) DoArchiv(false, false);
}

// ------------------------------------------------------------------ TFArchivInformationen

TFArchivInformationen::TFArchivInformationen(ArchiveService &service, QWidget *parent)
    : QDialog(parent), m_service(service) {
  setObjectName(QStringLiteral("FArchivInformationen"));
  setWindowTitle(QStringLiteral("Sicherungsinformationen"));
  auto *main = new QVBoxLayout(this);
  lInfo = new QListWidget(this);
  lInfo->setObjectName(QStringLiteral("lInfo"));
  QFont mono(QStringLiteral("monospace"));
  mono.setStyleHint(QFont::TypeWriter);
  lInfo->setFont(mono);
  // The filter below steers focus away from the list.
  lInfo->installEventFilter(this);
  main->addWidget(lInfo);
  lError = new QLabel(this);
  lError->setObjectName(QStringLiteral("lError"));
  lError->setWordWrap(true);
  lError->setStyleSheet(QStringLiteral("color: rgb(128,0,0); font-weight: bold;"));
  lError->hide();
  main->addWidget(lError);
  auto *row = new QHBoxLayout;
  main->addLayout(row);
  row->addStretch();
  bWiederherstellen = button(this, row, QStringLiteral("bWiederherstellen"), QStringLiteral("Wiederherstellen"));
  bAbbrechen = button(this, row, QStringLiteral("bAbbrechen"), QStringLiteral("Abbrechen"));
  // Stays disabled until Initialize finds the archive restorable.
  bWiederherstellen->setEnabled(false);
  connect(bWiederherstellen, &QPushButton::clicked, this, &TFArchivInformationen::restoreClicked);
  connect(bAbbrechen, &QPushButton::clicked, this, &QDialog::reject);
}

void TFArchivInformationen::Initialize(const QString &FileName, const QString &DestDatabaseName) {
  const ArchiveEnvironment &env = m_service.environment();
  // The info file is checked against this program, its mode, the target database and the version.
  // The resulting lines, error text and restorable flag drive the whole dialog.
  const ArchiveInfoCheck c =
      checkArchiveInfo(FileName, ArchiveInfoTarget{env.programFile, env.clientServer, DestDatabaseName, env.version});
  lInfo->clear();
  lInfo->addItems(c.lines);
  lError->setText(c.error);
  lError->setVisible(!c.error.isEmpty());
  bWiederherstellen->setEnabled(c.restorable);
}

bool TFArchivInformationen::eventFilter(QObject *watched, QEvent *event) {
  // Focus entering the list is passed on to Wiederherstellen, or to Abbrechen when restore is
  // disabled.
  if (watched == lInfo && event->type() == QEvent::FocusIn) {
    QPushButton *next = bWiederherstellen->isEnabled() ? bWiederherstellen : bAbbrechen;
    // Queued, so the move happens after Qt has finished the current focus change.
    QMetaObject::invokeMethod(next, qOverload<>(&QWidget::setFocus), Qt::QueuedConnection);
  }
  // Returning the base result keeps the event going to the list.
  return QDialog::eventFilter(watched, event);
}

void TFArchivInformationen::restoreClicked() {
  const bool cs = m_service.environment().clientServer;
  const QString question =
      cs ? QStringLiteral("Bei der Wiederherstellung werden alle bestehenden Daten überschrieben.\r\nStellen Sie "
                          "unbedingt sicher, dass momentan kein anderer Nutzer mit dem Programm arbeitet.\r\nSoll die "
                          "Wiederherstellung jetzt durchgeführt werden?")
         : QStringLiteral("Bei der Wiederherstellung werden alle bestehenden Daten überschrieben.\r\nSoll die "
                          "Wiederherstellung jetzt durchgeführt werden?");
  // Only an explicit Yes continues. Cancel is the default answer.
  if (ask(question, mbYes | mbCancel, mbCancel) != mbYes) return;
  // No other connection at all, also not from this computer (a terminal server).
  QStringList others;
  try {
    // An error while listing connections is shown and the dialog stays open.
    others = m_service.otherConnections();
  } catch (const std::exception &e) {
    showError(errorMessage(e));
    return;
  }
  LogFile()->Log(kArchiv, QStringLiteral("bWiederherstellenClick"),
                 QStringLiteral("Datenbankreorganisieren: verbundene Computer: \r\n") + others.join(QStringLiteral("\r\n")));
  if (!others.isEmpty()) {
    showWarning(otherComputersText(others, true));
    return;
  }
  // Accepting lets DoDeArchiv go on with the restore.
  accept();
}

// ------------------------------------------------------------------ TFDatenbankreorganisieren

TFDatenbankreorganisieren::TFDatenbankreorganisieren(TdbAccess &dm, QWidget *parent) : QDialog(parent), m_dm(dm) {
  setObjectName(QStringLiteral("FDatenbankreorganisieren"));
  setWindowTitle(QStringLiteral("Datenbank reorganisieren"));
  auto *main = new QVBoxLayout(this);
  auto *text = new QLabel(QStringLiteral("Die Reorganisation gibt Elemente frei, die von beendeten Sitzungen noch als "
                                         "\"in Bearbeitung\" gesperrt sind."),
                          this);
  text->setWordWrap(true);
  main->addWidget(text);
  m_label = new QLabel(this);
  m_label->setObjectName(QStringLiteral("lProgress"));
  m_bar = new QProgressBar(this);
  m_bar->setObjectName(QStringLiteral("pbProgress"));
  main->addWidget(m_label);
  main->addWidget(m_bar);
  // Label and bar appear only while a reorganisation runs.
  m_label->hide();
  m_bar->hide();
  auto *row = new QHBoxLayout;
  main->addLayout(row);
  bStart = button(this, row, QStringLiteral("bStart"), QStringLiteral("Reorganisation durchführen"));
  row->addStretch();
  auto *close = button(this, row, QStringLiteral("bSchliessen"), QStringLiteral("Schließen"));
  auto *help = button(this, row, QStringLiteral("bHilfe"), QStringLiteral("Hilfe"));
  connect(bStart, &QPushButton::clicked, this, &TFDatenbankreorganisieren::startClicked);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  connect(help, &QPushButton::clicked, this, [] { ShowHelpKeyword(QStringLiteral("zusatz_datenbankreorgansation")); });
}

void TFDatenbankreorganisieren::startClicked() {
  auto log = [](const QString &t, TLogLevelType l = TLogLevelType::llLog) {
    LogFile()->Log(kReorg, QStringLiteral("bStartClick"), t, l);
  };
  log(QStringLiteral("Datenbankreorganisieren: Start"));
  const Message warn{MsgKind::Warning, QString(),
                     QStringLiteral("ACHTUNG: Es wird jetzt eine Reorganisation der Datenbank durchgeführt.\r\nStellen "
                                    "Sie unbedingt sicher, dass während Durchführung niemand außer Ihnen das Programm "
                                    "verwendet. Ansonsten kann es zu Datenverlust kommen.\r\nSoll die Reorganisation "
                                    "jetzt durchgeführt werden?"),
                     mbYes | mbCancel, mbCancel};
  // Cancel is the default answer, so only an explicit Yes proceeds.
  if (Notifier::instance().show(warn) != mbYes) {
    log(QStringLiteral("Datenbankreorganisieren: Abgebrochen durch Nutzer"));
    return;
  }
  ArchiveService service(archiveEnvironment(m_dm));
  try {
    const QStringList others = service.otherConnections();
    log(QStringLiteral("Datenbankreorganisieren: verbundene Computer: \r\n") + others.join(QStringLiteral("\r\n")));
    // Any other connection stops the reorganisation before anything is changed.
    if (!others.isEmpty()) {
      showWarning(otherComputersText(others, false));
      return;
    }
    m_bar->show();
    m_label->show();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Reorganisation reorg(m_dm.GetByIndex(dbMain));
    int count = 0;
    try {
      count = reorg.run([this](int pos, int max, const QString &table) {
        // At least 1 keeps the bar from showing Qt's busy indicator, which appears when both
        // minimum and maximum are 0.
        m_bar->setMaximum(std::max(max, 1));
        m_bar->setValue(pos);
        m_label->setText(QStringLiteral("Überprüfe \"") + table + u'"');
        QCoreApplication::processEvents();
      });
    } catch (...) {
      // The cursor is restored here and the exception passed on, so the outer handler can hide the
      // progress widgets and show the error.
      QApplication::restoreOverrideCursor();
      throw;
    }
    QApplication::restoreOverrideCursor();
    m_bar->hide();
    m_label->hide();
    // The result text receives the count returned by run and the log file name.
    showInfo(Reorganisation::resultText(count, LogFile()->LogDateiName()));
    log(QStringLiteral("Datenbankreorganisieren: beendet"));
    // The dialog closes only after success. After an error it stays open.
    accept();
  } catch (const std::exception &e) {
    m_bar->hide();
    m_label->hide();
    log(errorMessage(e), TLogLevelType::llError);
    showError(errorMessage(e));
  }
}

} // namespace fv
