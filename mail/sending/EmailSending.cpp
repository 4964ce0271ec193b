/*
 * Turns a stored mail and its account into an SMTP send. OutgoingOf copies the mail's fields into
 * the value the message builder takes, and SmtpSettingsOf reads the account's server, security,
 * login and password. SendEmail checks the send right, builds the bytes once and passes them to
 * the SMTP worker; after a successful send the same bytes can be stored on the mail together with
 * the sent state. SendAndFile and OutgoingConnectionTest both need the account's sent folder
 * before sending. SendAndFile then files the mail in a transaction, while OutgoingConnectionTest
 * stores a test mail, sends it and removes it.
 */
#include "mail/sending/EmailSending.h"

#include "core/DateSerial.h"
#include "db/DatabaseHandler.h"
#include "db/SecretStore.h"
#include "mail/AccountPasswords.h"
#include "mail/EmailAccounts.h"
#include "model/EBEmail.h"
#include "model/EBEmailAccount.h"
#include "model/EBEmailAssignment.h"
#include "model/EBEmailAttachment.h"
#include "model/EBEmailFolder.h"

namespace fv::mail {

QString MailerHeader(const QString &moduleUrl) { return QStringLiteral("Felvaro 2013, ") + moduleUrl; }

// The builder receives only this value, so whatever it puts in the message must be copied here;
// attachments come from PartsOf, and the mailer text is built from the module URL.
OutgoingMail OutgoingOf(TEBEmail *mail, const QString &moduleUrl)
{
  OutgoingMail out;
  out.fromName = mail->GetFromName();
  out.fromEmail = mail->GetFromEmail();
  out.organisation = mail->GetFromOrganisation();
  out.replyTo = mail->GetReplyTo();
  out.to = mail->GetRecipentTo();
  out.cc = mail->GetRecipentCC();
  out.bcc = mail->GetRecipentBCC();
  out.subject = mail->GetSubject();
  out.contentType = mail->GetContentType();
  out.body = mail->GetBody();
  out.messageDate = mail->GetMessageDate();
  out.parts = PartsOf(mail);
  out.mailer = MailerHeader(moduleUrl);
  return out;
}

bool SmtpSettingsOf(TEBEmailAccount *account, const SendContext &context, SmtpSettings &settings, QString &message)
{
  settings.host = account->GetSmtpHost().trimmed();
  // A port of 0 or below falls back to 25: a stored 0 gives 25, and 587 stays 587.
  settings.port = quint16(account->GetSmtpPort() > 0 ? account->GetSmtpPort() : 25);
  // The stored TLS value is clamped into 0..3 before the cast, so 7 becomes 3 and -1 becomes 0.
  settings.security = SmtpSecurity(qBound(0, account->GetSmtpTLS(), 3));
  // CRAM-MD5 wins when both the SASL flag and the login flag are set; with neither set no password
  // is read.
  settings.login = account->GetSmtpSASL()           ? SmtpLogin::CramMd5
                   : account->GetSmtpLoginRequired() ? SmtpLogin::Standard
                                                     : SmtpLogin::None;
  settings.user = account->GetSmtpUser();
  settings.timeoutMs = context.timeoutMs;
  // Without a login the password isn't needed, so no secret store is required either.
  if (settings.login == SmtpLogin::None) return true;
  if (!context.secrets) {
    message = QStringLiteral("Das SMTP-Passwort kann nicht gelesen werden.");
    return false;
  }
  const SecretStore::Value password = ReadPassword(*context.secrets, account, AccountPassword::Smtp);
  // An empty stored password is accepted and leaves settings.password unset, and plain or opened
  // values are used as they are. Any other state means the secret can't be opened on this
  // workstation, and sending stops with that message.
  switch (password.state) {
  case SecretStore::State::Empty: break;
  case SecretStore::State::Plain:
  case SecretStore::State::Opened: settings.password = password.text; break;
  default:
    message = QStringLiteral("Das SMTP-Passwort des Email-Kontos kann auf diesem Arbeitsplatz nicht gelesen werden. "
                             "Kopieren Sie den Schlüssel (Menü Einstellungen\\Optionen\\Email) oder geben Sie das "
                             "Passwort neu ein.");
    return false;
  }
  return true;
}

SendOutcome SendEmail(TEBEmailAccount *account, TEBEmail *mail, bool storeAfterSending, const SendContext &context)
{
  // The right is checked first, so for a user without it no settings are read and nothing is
  // built.
  if (!HasEmailRight(context.rightsInForce, context.mitarbeiterID, account, EmailRight::Send))
    return {false, QStringLiteral("Sie haben nicht das Recht, mit diesem Email-Konto Emails zu versenden. Die Rechte "
                                  "können Sie bei den Email-Konten (Menü Einstellungen\\Optionen\\Email) einstellen.")};
  SmtpSettings settings;
  QString message;
  if (!SmtpSettingsOf(account, context, settings, message)) return {false, message};
  const BuiltMessage built = BuildMessage(OutgoingOf(mail, context.moduleUrl));
  // The German prefix is added only when the builder's error doesn't already start with it, so it
  // never appears twice.
  if (!built.error.isEmpty())
    return {false, built.error.startsWith(QLatin1String("Fehler beim Erstellen"))
                       ? built.error
                       : QStringLiteral("Fehler beim Erstellen der Email:\r\n") + built.error};
  // A factory given in the context replaces the default SSL socket transport.
  const SmtpTransportFactory factory =
      context.transport ? context.transport : SmtpTransportFactory([] { return MakeSslSocketTransport(); });
  // The envelope sender is the trimmed From address, and the envelope recipients are the ones the
  // builder collected, not the raw mail fields.
  const SmtpResult result = SendSmtpOnWorker(factory, settings, mail->GetFromEmail().trimmed(), built.recipients, built.bytes);
  if (!result.ok) return {false, result.message()};
  // MessageRaw gets exactly the bytes that went over SMTP, and nothing is stored unless the send
  // succeeded.
  if (storeAfterSending) {
    mail->SetMessageRaw(built.bytes);
    mail->SetSentReceived(TEBEmail::ESSent);
    mail->Store();
  }
  return {true, {}};
}

SendOutcome SendAndFile(TEBEmailAccount *account, TEBEmail *mail, const SendContext &context)
{
  // The sent folder is checked before sending, so a mail is never sent without a folder to file it
  // in.
  auto *sent = static_cast<TEBEmailFolder *>(account->GetFolderByType(TEBEmailFolder::EFSent));
  if (!sent) return {false, kNoSentFolderText};
  SendOutcome outcome = SendEmail(account, mail, true, context);
  if (!outcome.ok) return outcome;
  // The folder change and the store run in one transaction. The subfolder is chosen from the
  // serial of the current time.
  mail->GetDBHandler()->RunInTransaction([&] {
    mail->SetEmailFolder(sent->GetTimeSpanSubFolderSent(fv::dateTimeToSerial(QDateTime::currentDateTime())));
    mail->Store();
  });
  return outcome;
}

QString OutgoingTestQuestion(const QString &supportAddress)
{
  return QStringLiteral("Die Verbindung zum Email-Ausgangsserver wird jetzt getestet.\r\nHierbei wird eine Test-Email "
                        "(ohne Inhalt) an ") +
         supportAddress + QStringLiteral(" gesendet.\r\nIhre Änderungen werden vorher gespeichert.");
}

QString OutgoingConnectionTest(TEBEmailAccount *account, const QString &supportAddress, const SendContext &context)
{
  auto *sent = static_cast<TEBEmailFolder *>(account->GetFolderByType(TEBEmailFolder::EFSent));
  if (!sent) return kNoSentFolderText;
  TQVDatabaseHandler *h = account->GetDBHandler();
  TEBEmail *mail = TEBEmail::Create(-1, h);
  mail->SetSentReceived(TEBEmail::ESDraft);
  mail->SetFlagAnswered(false);
  mail->SetSubject(QStringLiteral("Test-Email"));
  mail->SetFromEmail(account->GetSmtpSenderEmail());
  mail->SetRecipentTo(supportAddress);
  mail->SetMessageDate(fv::dateTimeToSerial(QDateTime::currentDateTime()));
  mail->TEBBaseEmail::SetFlagRead(true);
  mail->SetEncoding(TEBEmail::EEPlain);
  mail->SetContentType(QStringLiteral("text/plain"));
  mail->SetBody(QStringLiteral("Dies ist eine Email zum Testen der Verbindung zum Email-Ausgangs-Server."));
  mail->SetEmailAccount(account);
  mail->SetEmailFolder(sent);
  // The mail is stored before sending and removed after SendEmail whether or not the send
  // succeeded, so the test leaves no mail behind. Only the outcome message survives.
  mail->Store();
  const SendOutcome outcome = SendEmail(account, mail, true, context);
  mail->Remove();
  return outcome.ok ? QStringLiteral("Die Verbindung konnte erfolgreich hergestellt werden und die Test-Email wurde "
                                     "verschickt.")
                    : outcome.message;
}

} // namespace fv::mail
