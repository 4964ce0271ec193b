/*
 * Feeds every feature's commands and services into one registry and answers the UPDATE start
 * parameter from what the features contributed. The contribute calls run in a fixed order into the
 * same registry. The email center receives a callback that fills in its services for each host.
 */
#include "app/Composition.h"
#include "app/ArchiveCommands.h"
#include "core/LogFile.h"
#include "mail/MailCommands.h"
#include "mail/sending/EmailWindows.h"
#include "mail/center/EmailCenterCommands.h"
#include "mail/retrieval/EmailRetrieval.h"
#include "mail/retrieval/RetrievalCommands.h"
#include "platform/Notifier.h"
#include "reports/EngineBackend.h"
#include "reports/ReportCommands.h"
#include "timerec/TimeRecording.h"
#include "ui/main/DetailServices.h"
#include "ui/documents/DocumentCommands.h"
#include "ui/main/ElementServices.h"
#include "ui/main/InfoCenter.h"
#include "ui/options/OptionenCommands.h"

namespace fv {

void composeProgram(CommandRegistry &registry) {
  // One line per feature library; reports, mail, exchange, time recording,
  // update and maps add theirs here when they exist.
  contributeElementServices(registry);
  contributeTimeRecording(registry);
  contributeDetailServices(registry);
  contributeDocuments(registry);
  contributeOptionen(registry);
  contributeArchive(registry);
  contributeInfoCenter(registry);
  // fetchEmails captures the host by reference, so it stays usable only while that host lives.
  contributeEmailCenter(registry, {}, [](CommandHost &host, mail::EmailCenterServices &s) {
    s.fetchEmails = [&host](QWidget *parent) { mail::runEmailRetrieval(parent, host.dataModule()); };
  });
  contributeMailAccounts(registry);
  contributeMailRetrieval(registry);
  mail::contributeMailSending(registry);
  // The engine backend goes into the process-wide slot before the report commands are contributed.
  reports::programReportBackend() = reports::engineBackend();
  reports::contributeReports(registry);
}

void runUpdateParameter(const CommandRegistry &registry) {
  if (registry.program().updateDialog) {
    registry.program().updateDialog();
    return;
  }
  // The same text goes to the log as an error and to the user; the program tests look for it in
  // both places.
  const QString text = QString::fromUtf8(kNoUpdateText);
  LogFile()->Log(LogSource::named(QStringLiteral("Startparameter")), QStringLiteral("UPDATE"), text,
                 TLogLevelType::llError);
  showInfo(text);
}

} // namespace fv
