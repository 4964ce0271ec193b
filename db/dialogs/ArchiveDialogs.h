#pragma once
// The backup window "Datensicherung", the backup information shown before a
// restore, and the database reorganisation. They only wire the archive
// service (db/ArchiveService.h) and the reorganisation (db/Reorganisation.h).
#include "db/ArchiveService.h"
#include <QDialog>
#include <functional>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class TdbAccess;

namespace fv {

// The archive's view of the running program.
ArchiveEnvironment archiveEnvironment(TdbAccess &dm);

class TFArchiv : public QDialog {
  Q_OBJECT
public:
  explicit TFArchiv(TdbAccess &dm, QWidget *parent = nullptr);

  // The right to back up or to restore; otherwise (with ShowMeldungen) the message.
  bool Initialize(bool ShowMeldungen);
  bool DoArchiv(bool ShowErrorMeldung, bool ShowOpenDialog);
  void DoDeArchiv(const QString &FileName);
  // At close: the automatic backup when it is due for this user.
  void CheckForAutoArchiv();

  // Opens the options at the page "Datensicherung"; unset: the button is disabled.
  void setOptionsHook(std::function<void(QWidget *parent)> hook);
  // How the program ends after a restore (TerminateApplication unless replaced).
  static void SetTerminateHook(std::function<void()> hook);

private:
  void setBusy(bool on);
  ArchiveProgress progressWindow(const QString &title, const QStringList &lines, std::unique_ptr<QObject> &holder);
  void endProgram();

  TdbAccess &m_dm;
  QPushButton *m_buttons[5] = {};
  std::function<void(QWidget *)> m_options;
  bool m_busy = false;
};

class TFArchivInformationen : public QDialog {
  Q_OBJECT
public:
  TFArchivInformationen(ArchiveService &service, QWidget *parent = nullptr);
  void Initialize(const QString &FileName, const QString &DestDatabaseName);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void restoreClicked();

  ArchiveService &m_service;
  QListWidget *lInfo;
  QLabel *lError;
  QPushButton *bWiederherstellen;
  QPushButton *bAbbrechen;
};

class TFDatenbankreorganisieren : public QDialog {
  Q_OBJECT
public:
  explicit TFDatenbankreorganisieren(TdbAccess &dm, QWidget *parent = nullptr);

private:
  void startClicked();

  TdbAccess &m_dm;
  QPushButton *bStart;
  QProgressBar *m_bar;
  QLabel *m_label;
};

// Text of the refusal while other computers use the database.
QString otherComputersText(const QStringList &connections, bool restore);

} // namespace fv
