/*
 * Reads the e-mails assigned to one element for the tab's grid, and builds the salutation text and
 * mailto link for a new message. loadElementEmails first makes sure the assignment index exists,
 * then selects only the grid columns through an EmailAssignment subquery. When account rights are
 * asked for, it narrows the result to the user's accounts and sorts by message date.
 * emailSalutationBody and mailtoUrl do not touch the database; the salutation text is meant to go
 * into the mailto link's body.
 */
#include "ui/main/ElementEmailTab.h"
#include "core/GermanFormat.h"
#include "db/DatabaseHandler.h"
#include <QMutex>
#include <QSet>

namespace fv {

void ensureEmailAssignmentIndex(TQVDatabaseHandler *h) {
  // One mutex serialises all callers, so two threads cannot both miss the set and run the
  // statement at the same moment.
  static QMutex lock;
  // Per connection: a reconnect brings a new handler, and the statement is harmless twice.
  static QSet<const void *> done;
  const void *key = h;
  QMutexLocker locker(&lock);
  if (done.contains(key)) return;
  h->ExecSQL(QStringLiteral("CREATE INDEX IF NOT EXISTS [idx_EmailAssignment_Element] ON [EmailAssignment] "
                            "([ElementID],[ElementType])"),
             sttDDL);
  // The key is added only after ExecSQL returns, so a statement that throws leaves it out and the
  // next call tries again.
  done.insert(key);
}

QList<EmailRow> loadElementEmails(TQVDatabaseHandler *h, int elementTypID, int elementID, int userID, bool useRights) {
  QList<EmailRow> rows;
  ensureEmailAssignmentIndex(h);
  QString sql = QStringLiteral(
      "SELECT [ID],[Subject],[FromName],[FromEmail],[MessageDate],[AttachmentCount] FROM [Email] "
      "WHERE [VersionHistoryActive]=1 AND [ID] IN (SELECT [Email_ID] FROM [EmailAssignment] "
      "WHERE [ElementType]=:p1 AND [ElementID]=:p2)");
  // :p1 and :p2 are bound in this order; :p3 is pushed only when the rights clause adds its
  // placeholder, so the parameter count always matches the SQL.
  TVariantArray params{elementTypID, elementID};
  if (useRights) {
    sql += QStringLiteral(" AND [EmailAccount_ID] IN (SELECT [EmailAccount_ID] FROM [MitarbeiterEmailAccountAssignment] "
                          "WHERE [Mitarbeiter_ID]=:p3 AND [EmailRights]>0 AND [VersionHistoryActive]=1)");
    params.push_back(userID);
  }
  sql += QStringLiteral(" ORDER BY [MessageDate]");
  TQVDataSet *ds = h->OpenSQL(sql, params);
  DataSetCloser closer(ds);
  for (; !ds->Eof(); ds->Next()) {
    EmailRow r;
    r.id = ds->Fields(0).AsInteger();
    r.subject = ds->Fields(1).AsString();
    const QString name = ds->Fields(2).AsString();
    r.sender = name.isEmpty() ? ds->Fields(3).AsString() : name;
    const double date = ds->Fields(4).AsFloat();
    // A date serial of zero or below gives an empty cell instead of a formatted date.
    r.date = date > 0 ? formatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), date) : QString();
    r.hasAttachments = ds->Fields(5).AsInteger() > 0;
    rows << r;
  }
  return rows;
}

QString emailSalutationBody(const QString &anrede, const QString &titel, const QString &vorname,
                            const QString &nachname) {
  const QString crlf = QStringLiteral("\r\n");
  QString body;
  if (vorname.trimmed().isEmpty() && nachname.trimmed().isEmpty()) {
    body = QStringLiteral("Sehr geehrte Damen und Herren,") + crlf;
  } else {
    // Trimmed and compared in upper case, so " frau " also gives "Sehr geehrte "; any other value,
    // including empty, gives "Sehr geehrter ".
    body = anrede.trimmed().toUpper() == QLatin1String("FRAU") ? QStringLiteral("Sehr geehrte ")
                                                               : QStringLiteral("Sehr geehrter ");
    if (!titel.trimmed().isEmpty()) body += titel.trimmed() + u' ';
    // For example ("Herr", "Dr.", "Max", "Muster") gives "Sehr geehrter Dr. Max Muster," followed
    // by CR LF.
    body += vorname + u' ' + nachname + u',' + crlf;
  }
  // The first line already ends in CR LF, so four more pairs leave four empty lines before the
  // closing.
  return body + crlf.repeated(4) + QStringLiteral("Mit freundlichen Grüßen") + crlf;
}

QUrl mailtoUrl(const QString &address, const QString &body) {
  const QString to = address.trimmed();
  if (to.isEmpty() || to.contains(u'\r') || to.contains(u'\n')) return {};
  // In the address only '@' stays unencoded; the body keeps only unreserved characters. StrictMode
  // makes a malformed result an invalid URL.
  return QUrl(QStringLiteral("mailto:") + QString::fromLatin1(QUrl::toPercentEncoding(to, "@")) +
                  QStringLiteral("?body=") + QString::fromLatin1(QUrl::toPercentEncoding(body)),
              QUrl::StrictMode);
}

} // namespace fv
