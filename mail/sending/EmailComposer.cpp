/*
 * Holds the state of one mail being viewed, written or edited, and stores and sends it through the
 * database beans. One of the three Initialize methods must run first. It sets the mode, loads the
 * text with loadText, and then fills the senders, the recipient rows and the attachment list in
 * that order, because fillAttachments needs the document that loadText built. The text lives in
 * plainText or, in HTML mode, in m_document, and setHtmlMode switches between them. saveAs turns
 * this state back into a stored mail, rewriting its parts through writeContent and its filings
 * from the rows; Send saves first and then hands the stored mail to SendAndFile.
 */
#include "mail/sending/EmailComposer.h"

#include "core/DateSerial.h"
#include "db/DatabaseHandler.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBeanList.h"
#include "mail/EmailAccounts.h"
#include "mail/content/ContentTypes.h"
#include "mail/content/EmailBrowser.h"
#include "model/Data.h"
#include "model/EBEmail.h"
#include "model/EBEmailAccount.h"
#include "model/EBEmailAssignment.h"
#include "model/EBEmailAttachment.h"
#include "model/EBEmailFolder.h"
#include "model/EBMitarbeiterEmailAccountAssignment.h"
#include "platform/Notifier.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRandomGenerator>
#include <QTextBlock>
#include <QTextCursor>
#include <QUrlQuery>

namespace fv::mail {

namespace {

// Recipient rows are padded with empty rows up to this count.
constexpr int kMinRows = 6;

double now() { return fv::dateTimeToSerial(QDateTime::currentDateTime()); }

TEntityBeanGlobalList &global() { return TEntityBeanGlobalList::Instance(); }

// Loads the entity for a type id and an element id through the global bean list. It returns null
// without TData, for an unknown type, or for an id of 0 or less. A bean that fails to load is
// freed again only when this call created it, so a bean already in the list is left alone.
TEntityBean *elementOf(TQVDatabaseHandler *h, int typ, int id)
{
  if (!TData::Instance()) return nullptr;
  TElementTypInfo *info = TData::Instance()->GetElementTypInfos()->FindItemForID(typ);
  const TEntityBeanClass *cls = info ? info->EBClass() : nullptr;
  if (!cls || id <= 0) return nullptr;
  const bool known = global().FindOrNil(id) != nullptr;
  TEntityBean *bean = global().FindOrCreate(id, *cls, h);
  if (bean && !bean->IsLoaded()) bean->Load();
  if (bean && !bean->IsLoaded()) {
    if (!known) global().Free(bean);
    return nullptr;
  }
  return bean;
}

int typeIdOf(TEntityBean *element)
{
  if (!TData::Instance()) return -1;
  TElementTypInfo *info = TData::Instance()->GetElementTypInfos()->FindItemForEBClass(element->EntityBeanClass());
  // Returns -1 when the bean's class has no type info.
  return info ? info->FID : -1;
}

// All line ends are first brought to LF, including the Unicode line and paragraph separators, and
// then all turned into CRLF. So "a\r\nb\nc" becomes "a\r\nb\r\nc", and existing CRLF pairs are not
// doubled.
QString crlf(QString text)
{
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QChar::LineSeparator, QLatin1Char('\n'));
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  return text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
}

QString lf(QString text) { return text.replace(QLatin1String("\r\n"), QLatin1String("\n")); }

struct ImageAt {
  int position;
  int length;
  QTextImageFormat format;
};

// There is one entry per image character, so a fragment holding two adjacent images with the same
// format yields two entries at consecutive positions, each of length 1.
std::vector<ImageAt> imagesOf(QTextDocument &document)
{
  std::vector<ImageAt> images;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment f = it.fragment();
      if (f.charFormat().isImageFormat())
        for (int i = 0; i < f.length(); ++i) images.push_back({f.position() + i, 1, f.charFormat().toImageFormat()});
    }
  return images;
}

} // namespace

// The order matches the recipient kinds 0, 1 and 2 that the rows use for To, CC and BCC.
QStringList RecipientKindTexts() { return {QStringLiteral("An:"), QStringLiteral("CC:"), QStringLiteral("BCC:")}; }

EmailComposer::EmailComposer(TQVDatabaseHandler *handler, SendContext context)
    : m_handler(handler), m_context(std::move(context))
{
}

EmailComposer::~EmailComposer() = default;

QString EmailComposer::caption() const
{
  switch (m_mode) {
  case esReadOnly: return QStringLiteral("Email anzeigen");
  case esNew: return QStringLiteral("Email verfassen");
  default: return QStringLiteral("Email bearbeiten");
  }
}

QString EmailComposer::detail() const
{
  switch (m_mode) {
  case esReadOnly:
    return QStringLiteral("Email anzeigen: Sie können die Email bestimmten Kunden, Projekten oder Mitarbeitern "
                          "zuordnen.\r\nDie Email erscheint dann automatisch auf der Hauptmaske, wenn der Kunden "
                          "angezeigt wird.");
  case esNew: return QStringLiteral("Hier können Sie eine neue Email erstellen und versenden.");
  default: return QStringLiteral("Hier können Sie die Email bearbeiten.");
  }
}

TEBEmailAccount *EmailComposer::senderAccount() const
{
  // Returns null when no sender is chosen, e.g. when the index is -1 because fillSenders found no
  // account.
  if (m_senderIndex < 0 || m_senderIndex >= int(m_senders.size())) return nullptr;
  return TEBEmailAccount::Create(m_senders[size_t(m_senderIndex)].accountID, m_handler);
}

void EmailComposer::fillSenders(TEBEmailAccount *mailAccount, const QString &senderAddress, const QString &senderName)
{
  m_senders.clear();
  std::vector<TEBEmailAccount *> accounts;
  // Reads the ids of the active accounts, sorted by name, and closes the data set before any
  // account bean is created.
  TQVDataSet *ds = m_handler->OpenSQL(
      QStringLiteral("SELECT [ID] FROM [EmailAccount] WHERE [VersionHistoryActive]=1 ORDER BY [Name]"), {});
  QList<int> ids;
  for (; !ds->Eof(); ds->Next()) ids << ds->Fields(0).AsInteger();
  ds->Close();
  for (int id : ids) {
    TEBEmailAccount *a = TEBEmailAccount::Create(id, m_handler);
    // Accounts where the current user lacks the send right are left out; m_senders and accounts
    // grow together, so their indices stay parallel.
    if (!HasEmailRight(m_context.rightsInForce, m_context.mitarbeiterID, a, EmailRight::Send)) continue;
    const QString name = a->GetSmtpSenderName().trimmed(), address = a->GetSmtpSenderEmail().trimmed();
    // The display text is "Name <address>", or only the address when the account has no sender
    // name.
    m_senders.push_back({id, name.isEmpty() ? address : name + QStringLiteral(" <") + address + QLatin1Char('>')});
    accounts.push_back(a);
  }
  m_senderIndex = -1;
  if (m_senders.empty()) {
    showWarning(QStringLiteral("Es sind keine Absender-Email-Konten (\"Von\") vorhanden. Legen Sie ein Email-Konto an "
                               "oder prüfen Sie Ihre Rechte für bestehende Email-Konten (Menü "
                               "Einstellungen\\Optionen\\Email)."));
    return;
  }
  const auto find = [&](const std::function<bool(TEBEmailAccount *)> &rule) {
    for (size_t i = 0; i < accounts.size(); ++i)
      if (rule(accounts[i])) return int(i);
    return -1;
  };
  // Choice order: the given account by id; then an account whose sender address (ignoring case)
  // and sender name both match, where an empty value matches anything; then the user's default
  // account; and finally the first account.
  if (mailAccount) m_senderIndex = find([&](TEBEmailAccount *a) { return a->GetID() == mailAccount->GetID(); });
  if (m_senderIndex < 0 && (!senderAddress.isEmpty() || !senderName.isEmpty()))
    m_senderIndex = find([&](TEBEmailAccount *a) {
      return (senderAddress.isEmpty() || a->GetSmtpSenderEmail().compare(senderAddress, Qt::CaseInsensitive) == 0) &&
             (senderName.isEmpty() || a->GetSmtpSenderName() == senderName);
    });
  if (m_senderIndex < 0)
    m_senderIndex = find([&](TEBEmailAccount *a) {
      TEBMitarbeiterEmailAccountAssignment *as = a->GetMitarbeiterAssignment(m_context.mitarbeiterID);
      return as && as->GetIsDefaultAccount();
    });
  if (m_senderIndex < 0) m_senderIndex = 0;
}

void EmailComposer::setSenderIndex(int index)
{
  if (index == m_senderIndex) return;
  m_senderIndex = index;
  // A sender change swaps the signature, except in read-only mode.
  if (!readOnly()) insertSignature();
}

void EmailComposer::insertSignature()
{
  TEBEmailAccount *account = senderAccount();
  // The signature is the account's GetSmtpAttachment text, prefixed with two line breaks when it
  // is not empty.
  QString signature = account ? account->GetSmtpAttachment().trimmed() : QString();
  if (!signature.isEmpty()) signature = QStringLiteral("\r\n\r\n") + signature;
  if (!m_html) {
    // The previous signature is replaced where it still appears verbatim in the text; otherwise
    // the new one is appended.
    if (!m_signature.isEmpty() && plainText.contains(m_signature))
      plainText.replace(m_signature, signature);
    else
      plainText += signature;
  } else {
    // On the document: its text has one character per block break.
    const QString old = lf(m_signature);
    // The old signature is searched in LF form because toPlainText gives one character per block
    // break, so its offsets match the cursor positions one to one; the search ignores case.
    const qsizetype at = old.isEmpty() ? -1 : m_document.toPlainText().indexOf(old, 0, Qt::CaseInsensitive);
    QTextCursor cursor(&m_document);
    if (at >= 0) {
      cursor.setPosition(int(at));
      cursor.setPosition(int(at + old.size()), QTextCursor::KeepAnchor);
    } else {
      // When no old signature is found, the new one goes to the end of the document.
      cursor.movePosition(QTextCursor::End);
    }
    cursor.insertText(lf(signature));
  }
  // Remembered so that the next sender change finds and replaces exactly this text.
  m_signature = signature;
}

void EmailComposer::ensureRows()
{
  while (int(m_rows.size()) < kMinRows) m_rows.push_back({});
}

void EmailComposer::fillRows()
{
  // Rebuilds the rows from the mail's To, CC and BCC texts and ties each entry to the element its
  // filing names.
  m_rows.clear();
  struct Filing {
    int id, typ, element, kind;
    QString address;
    bool used = false;
  };
  std::vector<Filing> filings;
  if (m_mail) {
    TQVDataSet *ds = m_handler->OpenSQL(
        QStringLiteral("SELECT [ID],[ElementType],[ElementID],[RecipentKind],[RecipentEmail] FROM [EmailAssignment] "
                       "WHERE [Email_ID]=:p1 AND [VersionHistoryActive]=1 ORDER BY [ID]"),
        TVariantArray{m_mail->GetID()});
    for (; !ds->Eof(); ds->Next())
      filings.push_back({ds->Fields(0).AsInteger(), ds->Fields(1).AsInteger(), ds->Fields(2).AsInteger(),
                         ds->Fields(3).AsInteger(), ds->Fields(4).AsString()});
    ds->Close();
    const QString lists[3] = {m_mail->GetRecipentTo(), m_mail->GetRecipentCC(), m_mail->GetRecipentBCC()};
    for (int kind = 0; kind < 3; ++kind)
      for (const QString &entry : lists[kind].split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (entry.trimmed().isEmpty()) continue;
        RecipientRow row{kind, entry.trimmed()};
        const QString address = TData::ExtractEmailAdress(entry).trimmed();
        for (Filing &f : filings)
          if (f.kind == kind && f.address.trimmed().compare(address, Qt::CaseInsensitive) == 0) {
            if (TEntityBean *e = elementOf(m_handler, f.typ, f.element)) {
              row.reference = e->GetCaption();
              row.elementTyp = f.typ;
              row.elementID = f.element;
            }
            // The filing is marked as used even when its element fails to load, so it is not added
            // again below.
            f.used = true;
            break;
          }
        m_rows.push_back(row);
      }
    for (const Filing &f : filings) {
      // Filings whose address appears in no list still become rows of their own, unless their kind
      // lies past BCC.
      if (f.used || f.kind > TEBEmailAssignment::ERBCC) continue;
      TEntityBean *e = elementOf(m_handler, f.typ, f.element);
      if (e) m_rows.push_back({f.kind, f.address, e->GetCaption(), f.typ, f.element});
    }
  }
  ensureRows();
}

void EmailComposer::fillAttachments()
{
  m_attachments.clear();
  m_removedParts.clear();
  m_mailParts = m_mail ? PartsOf(m_mail) : std::vector<MailPart>{};
  QList<int> used;
  if (m_html) {
    // In HTML mode, the parts that the document shows inline are found, so they are not listed
    // again as attachments.
    used = ResolveImages(m_document, m_mailParts).usedParts;
  }
  // Two passes put real attachments first and then the inline parts the document does not use; in
  // plain mode used is empty, so every inline part is listed.
  for (int pass = 0; pass < 2; ++pass)
    for (int i = 0; i < int(m_mailParts.size()); ++i) {
      const MailPart &p = m_mailParts[size_t(i)];
      if ((pass == 0 && p.type == PartAttachment) || (pass == 1 && p.type == PartHtmlContent && !used.contains(i)))
        m_attachments.push_back({p.id, p});
    }
}

void EmailComposer::loadText()
{
  m_document.clear();
  plainText.clear();
  m_html = false;
  m_warning.clear();
  if (!m_mail) return;
  // Only MIME mails can open in HTML mode; every other mail ends up as plain text.
  if (m_mail->GetEncoding() == TEBEmail::EEMIME) {
    const MailContent content = GetContent(PartsOf(m_mail), m_mail->GetBody(), m_mail->GetContentType(), false);
    if (content.isHtml) {
      m_html = true;
      m_document.setHtml(content.text);
      const std::vector<MailPart> parts = PartsOf(m_mail);
      MailImages images;
      images.setParts(parts);
      const ShownMail shown = ResolveImages(m_document, parts);
      // Images from the mail's own parts are registered as document resources under their source
      // names, so the document can draw them from the stored parts.
      for (const ImageAt &image : imagesOf(m_document)) {
        const QString name = image.format.name();
        if (ResolveImageSource(name, parts).kind == ImageSource::Part)
          m_document.addResource(QTextDocument::ImageResource, QUrl(name), images.image(QUrl(name)));
      }
      // ResolveImages' error text is kept as the warning for the caller.
      m_warning = shown.errorText;
      return;
    }
  }
  plainText = GetContent(m_mail, true).text;
}

bool EmailComposer::InitializeNewEmail(TEntityBean *reference, const QString &senderAddress, const QString &recipientName,
                                       const QString &recipientAddress, const QString &senderName)
{
  m_mode = esNew;
  m_mail = nullptr;
  m_storeAsNewOnSave = false;
  // A new mail is stored as new on its first send; the first save needs no flag because no mail
  // exists yet and saveAs creates one.
  m_storeAsNewOnSend = true;
  m_signature.clear();
  subject.clear();
  loadText();
  fillSenders(nullptr, senderAddress, senderName);
  fillRows();
  fillAttachments();
  // A reference element ties row 0 and supplies its address. Otherwise a given address goes into
  // row 0, written as "Name <address>" when a name is known.
  if (reference) tieRow(0, reference, recipientAddress, recipientName);
  else if (!recipientAddress.isEmpty())
    m_rows[0].address = recipientName.isEmpty() ? recipientAddress
                                                : recipientName + QStringLiteral(" <") + recipientAddress + QLatin1Char('>');
  // The signature comes last, so it follows the text and uses the sender that fillSenders picked.
  insertSignature();
  return true;
}

bool EmailComposer::InitializeEditEmail(TEBEmail *mail, bool asNew)
{
  if (!mail) {
    showWarning(kNoMailSelectedText);
    return false;
  }
  m_mode = asNew ? esEditAsNew : esEdit;
  m_mail = mail;
  m_storeAsNewOnSave = asNew;
  TEBEmailFolder *folder = mail->GetEmailFolder();
  // Sending from the drafts folder updates that draft; sending any other mail first stores a new
  // copy and leaves the original as it is.
  m_storeAsNewOnSend = !(folder && folder->GetFolderType() == TEBEmailFolder::EFDraft);
  m_signature.clear();
  subject = mail->GetSubject();
  // loadText must run before fillAttachments, which reads m_html and m_document.
  loadText();
  // Opening a mail for editing or viewing marks it as read.
  mail->SetFlagRead(true);
  // No signature is inserted here; m_signature is empty, so a later change of sender appends one.
  fillSenders(mail->GetEmailAccount(), {}, {});
  fillRows();
  fillAttachments();
  return true;
}

bool EmailComposer::InitializeReadOnlyEmail(TEBEmail *mail)
{
  if (!mail) {
    showWarning(kNoMailSelectedText);
    return false;
  }
  // Reuses the edit setup, including marking the mail as read, and then changes only the mode,
  // which makes saveAs refuse to save.
  InitializeEditEmail(mail, false);
  m_mode = esReadOnly;
  return true;
}

void EmailComposer::setRowAddress(int row, const QString &address)
{
  if (row < 0 || row >= int(m_rows.size())) return;
  RecipientRow &r = m_rows[size_t(row)];
  r.address = address;
  if (!TData::Instance()) return;
  // Looks up the bare address in TData's address cache. A hit ties the row to that element; a miss
  // leaves the row's element unchanged.
  if (TEntityBean *e = TData::Instance()->GetEmailAdressCacheElement(TData::ExtractEmailAdress(address).trimmed())) {
    r.reference = e->GetCaption();
    r.elementTyp = typeIdOf(e);
    r.elementID = e->GetID();
  }
}

bool EmailComposer::tieRow(int row, TEntityBean *element, const QString &presetAddress, const QString &presetName)
{
  if (row < 0 || row >= int(m_rows.size()) || !element) return false;
  QString address;
  // A preset address wins. Otherwise the element's addresses are used, and when there is more than
  // one, the chooseAddress callback must pick one. Without a callback, or with an out-of-range
  // answer, nothing changes and false is returned.
  if (!presetAddress.isEmpty()) {
    address = presetName.isEmpty() ? presetAddress : presetName + QStringLiteral(" <") + presetAddress + QLatin1Char('>');
  } else {
    QStringList addresses;
    if (TData::Instance()) TData::Instance()->GetEmailAddresses(element, addresses, false);
    if (addresses.isEmpty()) {
      showInfo(QStringLiteral("Zu dieser Auswahl ist keine Emailadresse vorhanden."));
      return false;
    }
    int chosen = 0;
    if (addresses.size() > 1) chosen = m_callbacks.chooseAddress ? m_callbacks.chooseAddress(addresses) : -1;
    if (chosen < 0 || chosen >= addresses.size()) return false;
    address = addresses.at(chosen);
  }
  RecipientRow &r = m_rows[size_t(row)];
  r.address = address;
  r.reference = element->GetCaption();
  r.elementTyp = typeIdOf(element);
  r.elementID = element->GetID();
  return true;
}

void EmailComposer::clearRowElement(int row)
{
  if (row < 0 || row >= int(m_rows.size())) return;
  m_rows[size_t(row)].reference.clear();
  // -1 in both fields marks a row without an element.
  m_rows[size_t(row)].elementTyp = m_rows[size_t(row)].elementID = -1;
}

QStringList EmailComposer::knownAddresses() const
{
  QStringList result;
  if (!TData::Instance()) return result;
  // Collects the cached addresses plus every sender address of stored mails; UNION drops
  // duplicates, and blank values are skipped.
  TData::Instance()->CheckEmailAddressCacheTable();
  TQVDataSet *ds = m_handler->OpenSQL(QStringLiteral("SELECT EmailOriginal AS EmailAddress FROM EmailAddressCache\r\n"
                                                     "UNION\r\n"
                                                     "SELECT DISTINCT FromEmail AS EmailAddress FROM Email"),
                                      {});
  for (; !ds->Eof(); ds->Next())
    if (!ds->Fields(0).AsString().trimmed().isEmpty()) result << ds->Fields(0).AsString();
  ds->Close();
  return result;
}

void EmailComposer::setHtmlMode(bool html)
{
  if (html == m_html) return;
  if (html) {
    m_document.clear();
    // Going to HTML, the plain text becomes unformatted document text; going to plain, only the
    // document's text is kept, so formatting and images are lost.
    if (!plainText.trimmed().isEmpty()) QTextCursor(&m_document).insertText(lf(plainText));
  } else {
    plainText = crlf(m_document.toPlainText());
  }
  m_html = html;
}

bool EmailComposer::insertImage(QTextCursor &cursor, const QString &path)
{
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    showWarning(QStringLiteral("Die Datei \"") + path + QStringLiteral("\" kann nicht gelesen werden."));
    return false;
  }
  MailPart part;
  part.type = PartHtmlContent;
  part.fileName = QFileInfo(path).fileName();
  part.content = file.readAll();
  part.contentType = GetContentTypeFromFileName(part.fileName, QStringLiteral("image/*"));
  QImage image;
  // The file must load as a QImage; the file's bytes, not the decoded image, become the part
  // content.
  if (!image.loadFromData(part.content)) {
    showWarning(QStringLiteral("Die Datei \"") + part.fileName + QStringLiteral("\" ist keine Grafik."));
    return false;
  }
  // Inserted images are named "felvaro-image:1", "felvaro-image:2" and so on, and kept with their
  // part in m_insertedImages until writeContent gives them content IDs.
  const QString name = QStringLiteral("felvaro-image:%1").arg(m_insertedImages.size() + 1);
  m_insertedImages.insert(name, part);
  m_document.addResource(QTextDocument::ImageResource, QUrl(name), image);
  QTextImageFormat format;
  format.setName(name);
  cursor.insertImage(format);
  return true;
}

bool EmailComposer::addAttachment(const QString &path)
{
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    showWarning(QStringLiteral("Die Datei \"") + path + QStringLiteral("\" kann nicht gelesen werden."));
    return false;
  }
  ListedAttachment a;
  a.part.type = PartAttachment;
  a.part.fileName = QFileInfo(path).fileName();
  a.part.content = file.readAll();
  // Unknown extensions fall back to application/octet-stream.
  a.part.contentType = GetContentTypeFromFileName(a.part.fileName, QStringLiteral("application/octet-stream"));
  m_attachments.push_back(a);
  return true;
}

bool EmailComposer::removeAttachment(int index)
{
  if (index < 0 || index >= int(m_attachments.size())) {
    showInfo(QStringLiteral("Bitte wählen Sie zuerst den Anhang aus, den Sie entfernen möchten."));
    return false;
  }
  // Only attachments already stored as parts, with an ID above zero, are remembered as removed.
  if (m_attachments[size_t(index)].partID > 0) m_removedParts.push_back(m_attachments[size_t(index)].partID);
  m_attachments.erase(m_attachments.begin() + index);
  return true;
}

std::vector<FilingEntry> EmailComposer::filings() const
{
  std::vector<FilingEntry> result;
  if (!m_mail) return result;
  TQVDataSet *ds = m_handler->OpenSQL(
      QStringLiteral("SELECT [ID],[ElementType],[ElementID] FROM [EmailAssignment] WHERE [Email_ID]=:p1 AND "
                     "[VersionHistoryActive]=1 ORDER BY [ID]"),
      TVariantArray{m_mail->GetID()});
  QList<std::array<int, 3>> rows;
  for (; !ds->Eof(); ds->Next())
    rows << std::array<int, 3>{ds->Fields(0).AsInteger(), ds->Fields(1).AsInteger(), ds->Fields(2).AsInteger()};
  ds->Close();
  // Filings whose element cannot be loaded are left out of the list.
  for (const auto &r : rows)
    if (TEntityBean *e = elementOf(m_handler, r[1], r[2])) result.push_back({r[0], e->GetCaption()});
  return result;
}

bool EmailComposer::addFiling(TEntityBean *element)
{
  if (!m_mail) {
    showInfo(QStringLiteral("Im Moment ist keine Email ausgewählt."));
    return false;
  }
  if (!element) return false;
  auto *a = TEBEmailAssignment::Create(-1, m_handler);
  a->SetElementType(typeIdOf(element));
  a->SetElementID(element->GetID());
  a->SetRecipentEmail(QString());
  // A manual filing has no recipient address and has kind ERUnknown.
  a->SetRecipentKind(TEBEmailAssignment::ERUnknown);
  a->SetEmail(m_mail);
  a->Store();
  return true;
}

bool EmailComposer::deleteFiling(int assignmentID)
{
  if (!m_mail) {
    showInfo(QStringLiteral("Im Moment ist keine Email ausgewählt."));
    return false;
  }
  if (assignmentID <= 0) {
    showInfo(QStringLiteral("Bitte wählen Sie zuerst die Zuordnung aus der Liste aus, die Sie löschen möchten."));
    return false;
  }
  // The id must belong to one of this mail's loadable filings, and the user must answer Yes; in
  // any other case false is returned and nothing is removed.
  for (const FilingEntry &f : filings())
    if (f.assignmentID == assignmentID) {
      if (ask(QStringLiteral("Soll die Zuordnung zu \"") + f.caption + QStringLiteral("\" gelöscht werden?"),
              mbYes | mbCancel, mbCancel) != mbYes)
        return false;
      TEBEmailAssignment::Create(assignmentID, m_handler)->Remove();
      return true;
    }
  return false;
}

bool EmailComposer::Save() { return saveAs(m_storeAsNewOnSave); }

void EmailComposer::writeContent(TEBEmail *mail)
{
  std::vector<MailPart> parts;
  // add appends a part under the part at index parent, where -1 means top level, and returns the
  // new part's index for its children.
  const auto add = [&](int type, const QString &contentType, int parent, const QByteArray &content = {}) {
    MailPart p;
    p.type = type;
    p.contentType = contentType;
    p.parentPartPlus1 = parent + 1;
    p.content = content;
    parts.push_back(p);
    return int(parts.size()) - 1;
  };
  const bool hasAttachments = !m_attachments.empty();
  if (!m_html) {
    mail->SetEncoding(TEBEmail::EEPlain);
    // Plain text without attachments is stored as the body only; with attachments, the text
    // becomes the first part of a multipart/mixed mail.
    if (!hasAttachments) {
      mail->SetBody(plainText);
      mail->SetContentType(QStringLiteral("text/plain"));
    } else {
      mail->SetBody(QString());
      mail->SetContentType(QStringLiteral("multipart/mixed"));
      add(PartText, QStringLiteral("text/plain"), -1, plainText.toUtf8());
    }
  } else {
    mail->SetEncoding(TEBEmail::EEMIME);
    mail->SetBody(QString());
    // Only images inserted here and the mail's own cid: parts are embedded;
    // any other local source is dropped unread.
    std::vector<MailPart> images;
    QSet<QString> ids;
    QStringList dropped;
    const std::vector<ImageAt> all = imagesOf(m_document);
    // Images are handled from last to first, so removing a dropped image's character never shifts
    // the positions of images still to be visited; inserting each kept image at the front restores
    // document order.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      const QString name = it->format.name();
      const QString lower = name.toLower();
      MailPart image;
      if (m_insertedImages.contains(name)) {
        image = m_insertedImages.value(name);
      } else {
        const ImageSource own = ResolveImageSource(name, m_mailParts);
        // External sources and names containing "www" stay as links and are not embedded; any
        // other unknown source is removed from the document and reported.
        if (own.kind == ImageSource::Part) image = m_mailParts[size_t(own.partIndex)];
        else if (own.kind == ImageSource::External || lower.contains(QLatin1String("www"))) continue;
        else {
          QTextCursor c(&m_document);
          c.setPosition(it->position);
          c.setPosition(it->position + it->length, QTextCursor::KeepAnchor);
          c.removeSelectedText();
          dropped.prepend(name);
          continue;
        }
      }
      QString cid = image.contentID;
      if (cid.startsWith(QLatin1Char('<')) && cid.endsWith(QLatin1Char('>'))) cid = cid.mid(1, cid.size() - 2);
      // A content ID is kept only when it is present and unique within this mail, and inserted
      // images always get a new one. A new ID is a random number from 0 to 9999 that is not yet
      // taken.
      if (cid.isEmpty() || ids.contains(cid.toLower()) || m_insertedImages.contains(name)) {
        do cid = QString::number(QRandomGenerator::global()->bounded(10000));
        while (ids.contains(cid));
      }
      ids.insert(cid.toLower());
      image.type = PartHtmlContent;
      image.contentID = cid;
      image.id = -1;
      const QString source = QStringLiteral("cid:") + cid;
      // When the name changes, the image is registered under "cid:" plus the ID, and the
      // character's format is renamed, so the saved HTML refers to the part by its content ID.
      if (source != name) {
        m_document.addResource(QTextDocument::ImageResource, QUrl(source),
                               m_document.resource(QTextDocument::ImageResource, QUrl(name)));
        QTextCursor c(&m_document);
        c.setPosition(it->position);
        c.setPosition(it->position + it->length, QTextCursor::KeepAnchor);
        QTextImageFormat f = it->format;
        f.setName(source);
        c.setCharFormat(f);
      }
      images.insert(images.begin(), image);
    }
    if (!dropped.isEmpty()) {
      QStringList lines;
      for (const QString &d : dropped)
        lines << QStringLiteral("Die Grafik \"") + d + QStringLiteral("\" wurde nicht übernommen, weil sie nicht in "
                                                                          "dieser Email enthalten ist.");
      showWarning(lines.join(QStringLiteral("\r\n")));
    }
    // The plain alternative is the document's text with CRLF line ends.
    const QByteArray plain = crlf(m_document.toPlainText()).toUtf8();
    const QByteArray html = m_document.toHtml().toUtf8();
    const bool local = !images.empty();
    mail->SetContentType(hasAttachments ? QStringLiteral("multipart/mixed") : QStringLiteral("multipart/alternative"));
    // With attachments and local images, the parts are: 0 multipart/alternative (parentPlus1 0), 1
    // text/plain (1), 2 multipart/related (1), 3 text/html (3), then the images (3) and the
    // attachments (0). Without attachments, alternative is -1, so text/plain and the rest start at
    // top level.
    const int alternative = hasAttachments ? add(PartText, QStringLiteral("multipart/alternative"), -1) : -1;
    add(PartText, QStringLiteral("text/plain"), alternative, plain);
    if (!local) {
      add(PartText, QStringLiteral("text/html"), alternative, html);
    } else {
      const int related = add(PartText, QStringLiteral("multipart/related"), alternative);
      add(PartText, QStringLiteral("text/html"), related, html);
      for (MailPart &image : images) {
        image.parentPartPlus1 = related + 1;
        parts.push_back(image);
      }
    }
  }
  // Attachments always hang at top level, whatever their parent was before.
  for (const ListedAttachment &a : m_attachments) {
    MailPart p = a.part;
    p.type = PartAttachment;
    p.parentPartPlus1 = 0;
    parts.push_back(p);
  }
  // Container parts count as text parts too, since they are added as PartText.
  int attachments = 0, texts = 0;
  for (const MailPart &p : parts) {
    auto *bean = TEBEmailAttachment::Create(-1, m_handler);
    bean->SetAttachmentType(p.type);
    bean->SetFileName(p.fileName);
    bean->SetContentID(p.contentID);
    bean->SetParentPartPlus1(p.parentPartPlus1);
    bean->SetContent(p.content);
    bean->SetContentSize(int(p.content.size()));
    bean->SetContentType(p.contentType);
    bean->SetEmail(mail);
    bean->Store();
    if (p.type == PartAttachment) ++attachments;
    if (p.type == PartText) ++texts;
  }
  mail->SetAttachmentCount(attachments);
  mail->SetTextpartCount(texts);
}

bool EmailComposer::saveAs(bool asNew)
{
  // Read-only mode refuses to save, and a sender account with a drafts folder is required.
  if (readOnly()) return false;
  TEBEmailAccount *account = senderAccount();
  if (!account) {
    showWarning(QStringLiteral("Bitte wählen Sie einen Absender aus."));
    return false;
  }
  TEBEmailFolder *draft = account->GetFolderByType(TEBEmailFolder::EFDraft);
  if (!draft) {
    showWarning(kNoSentFolderText);
    return false;
  }
  // An empty subject triggers a question, with Yes as the default, before anything is stored.
  if (subject.trimmed().isEmpty() &&
      ask(QStringLiteral("Sie haben keinen Betreff eingetragen. Trotzdem fortfahren?"), mbYes | mbCancel, mbYes) != mbYes)
    return false;
  // A line break in the subject or in any address refuses the save before anything is written.
  for (const QString &s : [&] {
         QStringList all{subject};
         for (const RecipientRow &r : m_rows) all << r.address;
         return all;
       }())
    if (s.contains(QLatin1Char('\r')) || s.contains(QLatin1Char('\n'))) {
      showWarning(QStringLiteral("Betreff und Adressen dürfen keine Zeilenumbrüche enthalten."));
      return false;
    }
  TEBEmail *mail = m_mail;
  // Fresh means there is no mail yet or the mail is saved "as new", and then a new draft record is
  // made; otherwise the edited mail is updated.
  const bool fresh = !mail || asNew;
  // The parts this save replaces: all of an edited mail's (they are written
  // anew in order); an original kept by "as new" keeps its own.
  std::vector<int> obsolete;
  // All stored parts of the edited mail are collected first, because writeContent writes every
  // part anew.
  if (!fresh)
    for (const MailPart &p : PartsOf(mail)) obsolete.push_back(p.id);
  if (fresh) {
    mail = TEBEmail::Create(-1, m_handler);
    mail->SetSentReceived(TEBEmail::ESDraft);
    mail->SetFlagAnswered(false);
    mail->TEBBaseEmail::SetFlagRead(true);
    mail->SetEmailAccount(account);
    // The new mail is stored once, before its folder is set and before parts and filings are
    // attached to it.
    mail->Store();
    mail->SetEmailFolder(draft);
  }
  mail->SetSubject(subject);
  const QString sender = m_senders[size_t(m_senderIndex)].text;
  mail->SetFromName(TData::ExtractEmailName(sender));
  mail->SetFromEmail(TData::ExtractEmailAdress(sender));
  mail->SetFromOrganisation(account->GetSmtpSenderOrganisation());
  mail->SetReplyTo(account->GetSmtpReplyTo());
  QStringList lists[3];
  // Rows with blank addresses are skipped, and the kind is clamped to 0–2, so a negative kind
  // counts as To and a kind above 2 as BCC.
  for (const RecipientRow &r : m_rows)
    if (!r.address.trimmed().isEmpty()) lists[qBound(0, r.kind, 2)] << r.address.trimmed();
  mail->SetRecipentTo(lists[0].join(QLatin1Char(',')));
  mail->SetRecipentCC(lists[1].join(QLatin1Char(',')));
  mail->SetRecipentBCC(lists[2].join(QLatin1Char(',')));
  // The date is the time of saving, not the mail's earlier date.
  mail->SetMessageDate(now());
  if (!fresh) mail->SetFlagRead(true);
  // The bean's loaded part list is cleared and the old parts removed before writeContent writes
  // the new ones.
  mail->EmailAttachmentList()->Clear();
  for (int id : obsolete) TEBEmailAttachment::Create(id, m_handler)->Remove();
  writeContent(mail);
  mail->SetEmailAccount(account);
  // Filings: one per row with an element.
  TQVDataSet *ds = m_handler->OpenSQL(
      QStringLiteral("SELECT [ID] FROM [EmailAssignment] WHERE [Email_ID]=:p1 AND [VersionHistoryActive]=1"),
      TVariantArray{mail->GetID()});
  QList<int> old;
  for (; !ds->Eof(); ds->Next()) old << ds->Fields(0).AsInteger();
  ds->Close();
  // All filings of the mail are replaced by one per row that has both an element and an address;
  // filings without such a row are not recreated.
  for (int id : old) TEBEmailAssignment::Create(id, m_handler)->Remove();
  for (const RecipientRow &r : m_rows) {
    if (r.elementID <= 0 || r.address.trimmed().isEmpty()) continue;
    auto *a = TEBEmailAssignment::Create(-1, m_handler);
    a->SetElementType(r.elementTyp);
    a->SetElementID(r.elementID);
    a->SetRecipentEmail(TData::ExtractEmailAdress(r.address).trimmed());
    // CC and BCC rows map to their own kinds, and every other kind maps to ERTo.
    a->SetRecipentKind(r.kind == RecipientCC ? TEBEmailAssignment::ERCC
                       : r.kind == RecipientBCC ? TEBEmailAssignment::ERBCC
                                                : TEBEmailAssignment::ERTo);
    a->SetEmail(mail);
    a->Store();
  }
  mail->Store();
  // After a save, this composer works on the stored mail. The attachment list is reread from its
  // parts, and both "as new" flags are off, so a later save or send updates the same record.
  m_mail = mail;
  m_mailParts = PartsOf(mail);
  m_attachments.clear();
  for (const MailPart &p : m_mailParts)
    if (p.type == PartAttachment) m_attachments.push_back({p.id, p});
  m_removedParts.clear();
  m_insertedImages.clear();
  m_storeAsNewOnSave = m_storeAsNewOnSend = false;
  return true;
}

bool EmailComposer::Send()
{
  // Saves first, as new when either flag asks for it, and sends only the stored result; a failed
  // save sends nothing.
  if (!saveAs(m_storeAsNewOnSend || m_storeAsNewOnSave)) return false;
  const SendOutcome outcome = SendAndFile(senderAccount(), m_mail, m_context);
  // On failure, the outcome's message is shown as a warning.
  if (!outcome.ok) {
    showWarning(outcome.message);
    return false;
  }
  return true;
}

QString MailtoBody(TEntityBean *element)
{
  QString salutation = QStringLiteral("Sehr geehrte Damen und Herren,\r\n");
  static const QStringList types{QStringLiteral("TEBKunde"), QStringLiteral("TEBLieferant"), QStringLiteral("TEBMandant"),
                                 QStringLiteral("TEBKontakt")};
  // Only these four entity classes supply a personal salutation, and only when a first or last
  // name is set; otherwise the general greeting stays.
  if (element && types.contains(element->EntityBeanClass().ClassName())) {
    const auto value = [&](const char *name) { return element->GetValue(QString::fromLatin1(name)).toString().trimmed(); };
    const QString anrede = value("Anrede"), titel = value("Titel"), vorname = value("Vorname"),
                  nachname = value("Nachname");
    // E.g. Anrede "frau", Titel "Dr.", Vorname "A" and Nachname "B" give "Sehr geehrte Dr. A B,";
    // any other Anrede gives "Sehr geehrter".
    if (!vorname.isEmpty() || !nachname.isEmpty())
      salutation = (anrede.toUpper() == QLatin1String("FRAU") ? QStringLiteral("Sehr geehrte ")
                                                              : QStringLiteral("Sehr geehrter ")) +
                   (titel.isEmpty() ? QString() : titel + QLatin1Char(' ')) + vorname + QLatin1Char(' ') + nachname +
                   QStringLiteral(",\r\n");
  }
  return salutation + QStringLiteral("\r\n\r\n\r\n\r\nMit freundlichen Grüßen\r\n");
}

QUrl MailtoUrl(const QString &address, TEntityBean *element)
{
  QUrl url;
  url.setScheme(QStringLiteral("mailto"));
  url.setPath(address);
  QUrlQuery query;
  // The body is percent-encoded completely, with CRLF as %0D%0A and "&" and "=" encoded too. The
  // query is then set as already encoded, in strict mode, so it is not encoded a second time.
  query.addQueryItem(QStringLiteral("body"), QString::fromLatin1(QUrl::toPercentEncoding(MailtoBody(element))));
  url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
  return url;
}

} // namespace fv::mail
