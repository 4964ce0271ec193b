#pragma once
// The "Email" tab's rows without widgets: the element's e-mails, read with
// only the columns the grid shows (never the raw message), oldest first;
// with account rights on, mails of accounts where the user's level is 0
// stay hidden.
#include <QList>
#include <QString>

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

} // namespace fv
