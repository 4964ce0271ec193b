/*
 * Turns a fetched message into a stored mail with its part rows, files a mail against the elements
 * the address cache knows, and deletes a mail with what it owns. ExtractEmailFromRaw only parses
 * and hands on to ExtractEmailFromMsg, which StoreFetchedMessage calls before storing the mail and
 * filing it through FileEmailAutomatically with `replace` off. Each loop that removes beans walks
 * a vector that beansOf built before the first removal.
 */
#include "mail/retrieval/EmailHelper.h"

#include "core/DateSerial.h"
#include "core/LogFile.h"
#include "db/DatabaseHandler.h"
#include "model/EBEmail.h"
#include "model/EBEmailAccount.h"
#include "model/EBEmailAssignment.h"
#include "model/EBEmailAttachment.h"
#include "model/EBEmailFolder.h"

#include <QSet>
#include <set>
#include <tuple>
#include <vector>

namespace {

// Copies the association's beans into a vector and skips null entries, so callers that call Remove
// iterate over this copy rather than over the association.
template <class T> std::vector<T *> beansOf(TEntityBeanAssociation *list)
{
  std::vector<T *> out;
  for (int i = 0; i < list->Count(); ++i)
    if (auto *b = static_cast<T *>(list->getItemEntityBean(i))) out.push_back(b);
  return out;
}

} // namespace

// The same raw bytes are parsed here and then stored as the mail's source, with `fetchTime` as the
// parse's fallback date.
void TEmailHelper::ExtractEmailFromRaw(TEBEmail *mail, const QByteArray &raw, const QString &serverUID, double fetchTime)
{
  ExtractEmailFromMsg(mail, fv::mail::ImportMessage(raw, fetchTime), raw, serverUID);
}

void TEmailHelper::ExtractEmailFromMsg(TEBEmail *mail, const fv::mail::ImportedMail &m, const QByteArray &raw,
                                       const QString &serverUID)
{
  using namespace fv::mail;
  LogFile()->Log(fv::LogSource::named(QStringLiteral("TEmailHelper")), QStringLiteral("ExtractEmailFromMsg"),
                 m.fromEmail + QStringLiteral(" ") + m.subject, TLogLevelType::llLog);
  mail->SetFromName(m.fromName);
  mail->SetFromEmail(m.fromEmail);
  mail->SetFromOrganisation(m.fromOrganisation);
  mail->SetReplyTo(m.replyTo);
  mail->SetRecipentTo(m.to);
  mail->SetRecipentCC(m.cc);
  mail->SetRecipentBCC(m.bcc);
  mail->SetSubject(m.subject);
  // Only the body goes through RepairEmailString; every other field is stored as the parser
  // returned it.
  mail->SetBody(RepairEmailString(m.body));
  mail->SetMessageDate(m.messageDate);
  mail->SetContentType(m.contentType);
  mail->SetMessageID(m.messageID);
  mail->SetMessageServerUID(serverUID);
  SetMessageRawContent(mail, raw);
  mail->SetEncoding(m.mime ? TEBEmail::EEMIME : TEBEmail::EEDefault);
  // The counters are zeroed here and set from the parse only after every new part was stored.
  mail->SetAttachmentCount(0);
  mail->SetTextpartCount(0);
  // Removing the old parts first means that extracting again into an existing mail, as a refresh
  // does, replaces its parts instead of adding to them.
  for (TEBEmailAttachment *old : beansOf<TEBEmailAttachment>(mail->EmailAttachmentList())) old->Remove();
  // A new mail is stored before the loop so the parts created below are linked to a stored mail
  // through SetEmail.
  if (mail->IsNew()) mail->Store();
  for (const ImportedPart &p : m.parts) {
    auto *part = TEBEmailAttachment::Create(-1, mail->GetDBHandler());
    part->SetAttachmentType(int(p.kind));
    part->SetFileName(p.fileName);
    part->SetContentID(p.contentID);
    part->SetContent(p.content);
    part->SetContentSize(int(p.content.size()));
    part->SetContentType(p.contentType);
    part->SetParentPartPlus1(p.parentPartPlus1);
    part->SetEmail(mail);
    part->Store();
    // Text and inline parts are logged with their size; attachments are not logged at all.
    if (p.kind != PartKind::Attachment) {
      LogFile()->Log(fv::LogSource::named(QStringLiteral("TEmailHelper")), QStringLiteral("ExtractEmailFromMsg"),
                     QStringLiteral("Part: %1, %2 Bytes").arg(p.contentType).arg(p.content.size()), TLogLevelType::llLog);
      // The text itself only where the log is asked for everything.
      LogFile()->Log(fv::LogSource::named(QStringLiteral("TEmailHelper")), QStringLiteral("ExtractEmailFromMsg"),
                     QStringLiteral("Content: \"") + QString::fromUtf8(p.content.left(2000)) + QStringLiteral("\""),
                     TLogLevelType::llDebug);
    }
  }
  mail->SetAttachmentCount(m.attachmentCount);
  mail->SetTextpartCount(m.textpartCount);
}

QByteArray TEmailHelper::GetMessageRawContent(TEBEmail *mail)
{
  return mail->GetMessageRaw();
}

void TEmailHelper::SetMessageRawContent(TEBEmail *mail, const QByteArray &raw)
{
  mail->SetMessageRaw(raw);
}

namespace fv::mail {

int FileEmailAutomatically(TQVDatabaseHandler *h, TEBEmail *mail, bool replace)
{
  std::vector<TEBEmailAssignment *> existing = beansOf<TEBEmailAssignment>(mail->EmailAssignmentList());
  if (replace) {
    for (TEBEmailAssignment *a : existing)
      if (a->GetRecipentKind() != int(RecipentKind::Unknown)) a->Remove();
    existing = beansOf<TEBEmailAssignment>(mail->EmailAssignmentList());
  }
  using Key = std::tuple<int, int, QString, int>;
  std::set<Key> have;
  for (TEBEmailAssignment *a : existing)
    have.insert({a->GetElementType(), a->GetElementID(), a->GetRecipentEmail().toUpper(), a->GetRecipentKind()});
  // Without the cache table nothing is filed and 0 is returned, even though `replace` may already
  // have removed filings.
  if (!h->TableExists(QStringLiteral("EmailAddressCache"))) return 0;

  struct Entry {
    QString address;
    RecipentKind kind;
  };
  std::vector<Entry> entries;
  // The sender is trimmed and skipped when blank; To, CC and BCC go through ParseAddressList, and
  // entries without an address are dropped.
  if (!mail->GetFromEmail().trimmed().isEmpty()) entries.push_back({mail->GetFromEmail().trimmed(), RecipentKind::From});
  const std::pair<QString, RecipentKind> lists[] = {{mail->GetRecipentTo(), RecipentKind::To},
                                                    {mail->GetRecipentCC(), RecipentKind::CC},
                                                    {mail->GetRecipentBCC(), RecipentKind::BCC}};
  for (const auto &[text, kind] : lists)
    for (const ImportedAddress &a : ParseAddressList(text))
      if (!a.address.isEmpty()) entries.push_back({a.address, kind});

  int added = 0;
  for (const Entry &e : entries) {
    // Addresses are compared in upper case, and only the first row is used: the lowest ElementTyp,
    // then the lowest ElementID.
    TQVDataSet *ds = h->OpenSQL(QStringLiteral("SELECT ElementID,ElementTyp FROM EmailAddressCache WHERE Email=:p1 "
                                               "ORDER BY ElementTyp,ElementID"),
                                TVariantArray{e.address.toUpper()});
    fv::DataSetCloser closer(ds);
    if (ds->Eof()) continue;
    const int id = ds->Fields(0).AsInteger();
    const int type = ds->Fields(1).AsInteger();
    // insert fails for a key already present, whether it was an older filing or an earlier entry
    // of this same mail.
    if (!have.insert({type, id, e.address.toUpper(), int(e.kind)}).second) continue;
    auto *a = TEBEmailAssignment::Create(-1, h);
    a->SetElementType(type);
    a->SetElementID(id);
    a->SetRecipentEmail(e.address);
    a->SetRecipentKind(int(e.kind));
    a->SetEmail(mail);
    a->Store();
    ++added;
  }
  return added;
}

// A null inbox yields null, and StoreFetchedMessage then leaves the mail's folder as it is.
TEBEmailFolder *InboxTargetFolder(TEBEmailFolder *inbox, double messageDate)
{
  return inbox ? inbox->GetTimeSpanSubFolderInbox(messageDate) : nullptr;
}

TEBEmail *StoreFetchedMessage(TQVDatabaseHandler *h, const ImportedMail &message, const QByteArray &raw,
                              const QString &serverUID, TEBEmailAccount *account, TEBEmailFolder *target,
                              TEBEmail *existing)
{
  // A new mail starts unread and unanswered; a mail passed in as `existing` keeps both flags, its
  // folder when `target` is null, and its filings, since filing runs with `replace` off.
  TEBEmail *mail = existing ? existing : TEBEmail::Create(-1, h);
  mail->SetSentReceived(TEBEmail::ESReceived);
  if (!existing) {
    mail->TEBBaseEmail::SetFlagRead(false);
    mail->SetFlagAnswered(false);
  }
  TEmailHelper::ExtractEmailFromMsg(mail, message, raw, serverUID);
  mail->SetEmailAccount(account);
  if (target) mail->SetEmailFolder(target);
  mail->Store();
  FileEmailAutomatically(h, mail, false);
  return mail;
}

void RemoveEmail(TQVDatabaseHandler *h, TEBEmail *mail)
{
  // Parts, then filings, then the mail are removed in one transaction, so a failure removes none
  // of them.
  h->RunInTransaction([&] {
    for (TEBEmailAttachment *p : beansOf<TEBEmailAttachment>(mail->EmailAttachmentList())) p->Remove();
    for (TEBEmailAssignment *a : beansOf<TEBEmailAssignment>(mail->EmailAssignmentList())) a->Remove();
    mail->Remove();
  });
}

} // namespace fv::mail
