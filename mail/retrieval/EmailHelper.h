#pragma once
// The import side of the mail helper: a fetched message stored as a mail
// with its parts, filed against the elements whose addresses it carries,
// and a mail removed with everything it owns.
#include "mail/retrieval/MimeImport.h"

#include <QByteArray>
#include <QString>

class TEBEmail;
class TEBEmailAccount;
class TEBEmailFolder;
class TQVDatabaseHandler;

class TEmailHelper {
public:
  // Sets the mail's fields from the source and replaces its parts (stored at
  // once). `serverUID` is kept as the server's identifier; `fetchTime`
  // stands in for a missing Date header.
  static void ExtractEmailFromRaw(TEBEmail *mail, const QByteArray &raw, const QString &serverUID, double fetchTime);
  // The same from a message parsed before.
  static void ExtractEmailFromMsg(TEBEmail *mail, const fv::mail::ImportedMail &message, const QByteArray &raw,
                                  const QString &serverUID);
  static QByteArray GetMessageRawContent(TEBEmail *mail);
  static void SetMessageRawContent(TEBEmail *mail, const QByteArray &raw);
  static QString DecodeEmailString(const QString &text) { return fv::mail::DecodeEmailString(text); }
};

namespace fv::mail {

// Recipient kinds of a filing, in the order of its enumeration.
enum class RecipentKind { To = 0, CC = 1, BCC = 2, Unknown = 3, From = 4 };

// Files the mail against every element whose address (sender, To, CC, BCC)
// the address cache knows; an address of two elements goes to the lowest
// element type, then ID. Filings already there are kept and not doubled;
// with `replace` the automatic ones are deleted first. Returns the number added.
int FileEmailAutomatically(TQVDatabaseHandler *handler, TEBEmail *mail, bool replace);

// The inbox folder a message of that date goes to (its time-span subfolder,
// made when missing). Called before the store's transaction, so that a
// failed store never leaves a folder behind that only this session knows.
TEBEmailFolder *InboxTargetFolder(TEBEmailFolder *inbox, double messageDate);

// Stores a fetched message into `target` or into `existing` (its parts
// replaced, its filings kept), then files it. Runs inside the caller's
// transaction.
TEBEmail *StoreFetchedMessage(TQVDatabaseHandler *handler, const ImportedMail &message, const QByteArray &raw,
                              const QString &serverUID, TEBEmailAccount *account, TEBEmailFolder *target,
                              TEBEmail *existing = nullptr);

// Deletes the mail's parts and filings, then the mail (folder counters kept).
void RemoveEmail(TQVDatabaseHandler *handler, TEBEmail *mail);

} // namespace fv::mail
