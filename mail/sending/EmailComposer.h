#pragma once
// The rules of the mail window TFEmailSenden without widgets: modes and
// captions, the sender list, the recipient rows with their elements, the
// signature, plain text or a rich document, attachments, saving with the four
// part layouts and sending. The window only wires its controls to this class;
// the tests drive it directly.
#include "mail/sending/EmailSending.h"

#include <QTextDocument>
#include <functional>
#include <memory>

class TEntityBean;
class TEBEmail;
class TEBEmailAccount;
class TQVDatabaseHandler;

namespace fv::mail {

enum TEmailSendenMode { esReadOnly, esNew, esEdit, esEditAsNew };

enum RecipientKind { RecipientTo, RecipientCC, RecipientBCC };
QStringList RecipientKindTexts(); // "An:", "CC:", "BCC:"

struct RecipientRow {
  int kind = RecipientTo;
  QString address;   // as typed ("Name <a@b>" or the address)
  QString reference; // the element's caption
  int elementTyp = -1;
  int elementID = -1;
};

struct SenderEntry {
  int accountID = -1;
  QString text; // "Name <address>" or the address
};

// An attachment listed in the window: a stored part or one added here.
struct ListedAttachment {
  int partID = -1; // the stored part; -1 for one added in this window
  MailPart part;
};

// A filing shown in read-only mode.
struct FilingEntry {
  int assignmentID = -1;
  QString caption;
};

inline const QString kNoMailSelectedText = QStringLiteral("Es ist keine Email ausgewählt.");

class EmailComposer {
public:
  // What the window answers for the composer.
  struct Callbacks {
    // Several addresses of an element: the index chosen, -1 for none.
    std::function<int(const QStringList &addresses)> chooseAddress;
  };

  EmailComposer(TQVDatabaseHandler *handler, SendContext context);
  ~EmailComposer();
  EmailComposer(const EmailComposer &) = delete;
  EmailComposer &operator=(const EmailComposer &) = delete;

  void setCallbacks(Callbacks callbacks) { m_callbacks = std::move(callbacks); }

  bool InitializeNewEmail(TEntityBean *reference, const QString &senderAddress, const QString &recipientName,
                          const QString &recipientAddress, const QString &senderName);
  bool InitializeEditEmail(TEBEmail *mail, bool asNew);
  bool InitializeReadOnlyEmail(TEBEmail *mail);

  TEmailSendenMode mode() const { return m_mode; }
  bool readOnly() const { return m_mode == esReadOnly; }
  QString caption() const;
  QString detail() const;
  TEBEmail *mail() const { return m_mail; }

  // Sender
  const std::vector<SenderEntry> &senders() const { return m_senders; }
  int senderIndex() const { return m_senderIndex; }
  void setSenderIndex(int index); // inserts the new signature
  TEBEmailAccount *senderAccount() const;

  // Recipients (at least six rows)
  std::vector<RecipientRow> &rows() { return m_rows; }
  // A typed address: ties the row to the element the address cache knows.
  void setRowAddress(int row, const QString &address);
  // Ties the row to the element and chooses its address; false with the
  // message shown when the element has none.
  bool tieRow(int row, TEntityBean *element, const QString &presetAddress = {}, const QString &presetName = {});
  void clearRowElement(int row);
  // The drop-down: every known address.
  QStringList knownAddresses() const;

  QString subject;

  // Text
  bool htmlMode() const { return m_html; }
  void setHtmlMode(bool html);
  QString plainText;
  QTextDocument &document() { return m_document; }
  // An image chosen by the user: read once, embedded when saving.
  bool insertImage(QTextCursor &cursor, const QString &path);
  QString warningText() const { return m_warning; }

  // Attachments
  const std::vector<ListedAttachment> &attachments() const { return m_attachments; }
  bool addAttachment(const QString &path);
  bool removeAttachment(int index);

  // Read-only mode: the filings ("Zuordnungen:")
  std::vector<FilingEntry> filings() const;
  bool addFiling(TEntityBean *element);
  bool deleteFiling(int assignmentID);

  // "Speichern": false when a check stopped it (its message was shown).
  bool Save();
  // "Senden": saves, sends, files into the sent folder; the message is shown.
  bool Send();

private:
  void fillSenders(TEBEmailAccount *mailAccount, const QString &senderAddress, const QString &senderName);
  void fillRows();
  void fillAttachments();
  void loadText();
  void ensureRows();
  void insertSignature();
  bool saveAs(bool asNew);
  void writeContent(TEBEmail *mail);

  TQVDatabaseHandler *m_handler;
  SendContext m_context;
  Callbacks m_callbacks;
  TEmailSendenMode m_mode = esNew;
  TEBEmail *m_mail = nullptr;
  bool m_storeAsNewOnSave = false;
  bool m_storeAsNewOnSend = true;
  std::vector<SenderEntry> m_senders;
  int m_senderIndex = -1;
  std::vector<RecipientRow> m_rows;
  bool m_html = false;
  QTextDocument m_document;
  QString m_signature;
  std::vector<ListedAttachment> m_attachments;
  std::vector<int> m_removedParts;
  std::vector<MailPart> m_mailParts; // the parts of the mail opened, for its cid: images
  QHash<QString, MailPart> m_insertedImages; // by the document's image name
  QString m_warning;
};

// The salutation and body of "mailto:" for an element (10176 = 2), encoded
// as the link carries it.
QString MailtoBody(TEntityBean *element);
QUrl MailtoUrl(const QString &address, TEntityBean *element);

} // namespace fv::mail
