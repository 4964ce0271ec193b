#pragma once
// The status window of a retrieval run ("Prüfen auf neue Emails") and the
// login dialog asked when a mailbox refuses or its password cannot be read
// here. Both only show what the run and the connections decide.
#include "mail/retrieval/EmailRetrieval.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

class TFEmailEingangStatus : public QDialog {
  Q_OBJECT
public:
  explicit TFEmailEingangStatus(QWidget *parent = nullptr);
  void showRows(const std::vector<fv::mail::RetrievalRow> &rows);
  // While running the button cancels and the window cannot be closed.
  void setRunning(bool running);
  bool autoClose() const;
  void setAutoClose(bool value);
  // Called when "Abbrechen" is pressed during the run.
  std::function<void()> onCancel;
  void reject() override;

protected:
  void closeEvent(QCloseEvent *event) override;

private:
  QTreeWidget *gridStatus;
  QCheckBox *cAutoclose;
  QPushButton *bClose;
  bool m_running = false;
};

class TFEmailAccountPassword : public QDialog {
  Q_OBJECT
public:
  TFEmailAccountPassword(const QString &accountName, const QString &login, const QString &password,
                         const QString &errorText, QWidget *parent = nullptr);
  fv::mail::PasswordPromptResult result() const;

private:
  QLineEdit *eLogin, *ePassword;
  QCheckBox *cSave;
};
