#pragma once
// TFEmailAccountEdit: the account dialog with the pages "Allgemein",
// "Email-Eingang", "Email-Ausgang" and "Rechte". Controls "eEB<Field>" are
// bound by the presentation wizard; protocol, passwords and the rights grid
// are wired here to EmailAccountEditModel.
#include "mail/EmailAccountEditModel.h"

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;

namespace fv::mail {
// The connection tests, wired by the retrieval and sending code; the text is
// the result message. Unset: the button is disabled.
struct ConnectionTests {
  std::function<QString(TEBEmailAccount *)> incoming;
  std::function<QString(TEBEmailAccount *)> outgoing;
};
} // namespace fv::mail

class TFEmailAccountEdit : public QDialog {
  Q_OBJECT
public:
  TFEmailAccountEdit(fv::mail::EmailAccountEditModel &model, const fv::mail::ConnectionTests &tests,
                     QWidget *parent = nullptr);
  void accept() override;

private:
  bool save();
  void updateEnabled();
  void fillRights();
  void readRights();
  void testConnection(bool incoming);

  fv::mail::EmailAccountEditModel &m_model;
  fv::mail::ConnectionTests m_tests;
  QTabWidget *pcPages;
  QRadioButton *ePop3, *eIMAP;
  QLineEdit *eEBName, *eEBMailboxHost, *eEBSmtpHost, *eEBSmtpUser, *ePasswordMailbox, *ePasswordSmtp;
  QSpinBox *eEBMailboxPort, *eEBAutoReceiveInterval;
  QCheckBox *eEBAutoReceive, *eEBSmtpLoginRequired, *eEBMailboxFilterRecipientsActive, *cNotUseMitarbeiterAccountRights;
  QPlainTextEdit *eEBMailboxFilterRecipients;
  QTableWidget *gridRechte;
  QPushButton *bTestEingang, *bTestAusgang;
  bool m_passwordsTyped[2] = {false, false};
};
