#pragma once
// Sending a stored mail with its account: the bytes are built once, sent,
// and stored as MessageRaw; a sent mail moves into the time-span subfolder of
// the account's sent folder. Also the test mail of the account dialog.
#include "mail/protocol/SmtpClient.h"
#include "mail/sending/MessageBuilder.h"

namespace fv { class SecretStore; }
class TEBEmail;
class TEBEmailAccount;

namespace fv::mail {

struct SendContext {
  SmtpTransportFactory transport;       // unset: QSslSocket with the system's certificates
  const fv::SecretStore *secrets = nullptr; // opens the SMTP password
  QString moduleUrl;                    // the vendor web address for X-Mailer
  bool rightsInForce = false;           // the all-users value 10186
  int mitarbeiterID = -1;
  int timeoutMs = 60000;
};

struct SendOutcome {
  bool ok = false;
  QString message; // German, for the user; empty on success
};

inline const QString kNoSentFolderText =
    QStringLiteral("Das Absender-Email-Konto enthält keinen Postausgangs-Ordner.");

// "Felvaro 2013, " + the module's URL.
QString MailerHeader(const QString &moduleUrl);
// What the builder needs from the stored mail.
OutgoingMail OutgoingOf(TEBEmail *mail, const QString &moduleUrl);
// The SMTP settings of the account; false with the message when its password
// cannot be opened here.
bool SmtpSettingsOf(TEBEmailAccount *account, const SendContext &context, SmtpSettings &settings, QString &message);

// Builds and sends; with storeAfterSending MessageRaw and ESSent are stored.
// Needs the right to send (level 3) while rights are in force.
SendOutcome SendEmail(TEBEmailAccount *account, TEBEmail *mail, bool storeAfterSending, const SendContext &context);
// SendEmail, then the mail moves into the sent folder's time-span subfolder
// for now. Without a sent folder nothing is sent.
SendOutcome SendAndFile(TEBEmailAccount *account, TEBEmail *mail, const SendContext &context);

// The outgoing connection test: a test mail to the support address, stored
// in the sent folder, sent, and removed again in every case.
QString OutgoingConnectionTest(TEBEmailAccount *account, const QString &supportAddress, const SendContext &context);
// The question before it.
QString OutgoingTestQuestion(const QString &supportAddress);

} // namespace fv::mail
