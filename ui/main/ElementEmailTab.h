#pragma once
// The "Email" tab's rows without widgets: the element's e-mails, read with
// only the columns the grid shows (never the raw message), oldest first;
// with account rights on, mails of accounts where the user's level is 0
// stay hidden.
#include <QList>
#include <QString>
#include <QUrl>

class TQVDatabaseHandler;

namespace fv {

struct EmailRow {
  int id = -1;
  bool hasAttachments = false;
  QString subject;
  QString sender;  // the name, or the address when the name is empty
  QString date;    // "dd.mm.yyyy hh:nn:ss"
};

// `useRights`: the all-users setting 10186 (account rights in force).
QList<EmailRow> loadElementEmails(TQVDatabaseHandler *h, int elementTypID, int elementID, int userID, bool useRights);

// The index the tab's look-up uses; made once per database.
void ensureEmailAssignmentIndex(TQVDatabaseHandler *h);

// The body of a new e-mail to a contact-family element: "Sehr geehrte(r)"
// with title and names (or "Sehr geehrte Damen und Herren,"), four empty
// lines, "Mit freundlichen Grüßen"; lines end with CR LF.
QString emailSalutationBody(const QString &anrede, const QString &titel, const QString &vorname,
                            const QString &nachname);
// "mailto:" + address + "?body=" + body with every character of the body
// encoded; empty for an address with CR or LF (it could add headers).
QUrl mailtoUrl(const QString &address, const QString &body);

} // namespace fv
