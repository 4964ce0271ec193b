// The e-mail centre's rules on both engines: tree and list models (counters,
// order, bold rows, batches), the preview that reads neither the raw source
// nor attachment contents, deleting and moving with the folders' counters
// (also against another workstation as a real process, and two processes
// on the same mails at once), manual and automatic filing, and resetting
// the mails fetched since a day.
#include "core/DateSerial.h"
#include "db/tests/DbTestUtil.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "mail/center/EmailCenterLogic.h"
#include "mail/center/EmailCenterModels.h"
#include "mail/center/FEmailCenter.h"
#include "model/EBEmail.h"
#include "model/EBEmailAccount.h"
#include "model/EBEmailAssignment.h"
#include "model/EBEmailAttachment.h"
#include "model/EBEmailFolder.h"
#include "model/EBMitarbeiter.h"
#include "model/EBMitarbeiterEmailAccountAssignment.h"
#include "model/ModelClasses.h"
#include "testsupport/TestSupport.h"

#include <QFile>
#include <QFont>
#include <QMimeData>
#include <QtTest>
#include <cmath>
#include <memory>

using fv::test::TestDatabase;
using namespace fv::mail;

namespace {

// The identity map of beans. Clearing it makes the next access read from the database again, which
// is why Fixture::reload fetches its beans anew after each Clear.
TEntityBeanGlobalList &global() { return TEntityBeanGlobalList::Instance(); }

// Reads one integer from a query; the counters and the table checks below are built on it.
int count(TQVDatabaseHandler *h, const QString &sql, const TVariantArray &params = {})
{
  return h->CalcSQL_Int(-1, sql, params);
}

// A child process starts with nothing registered, so it registers the database and model classes
// itself before opening the handler named in its arguments.
std::unique_ptr<TQVDatabaseHandler> childHandler(const QStringList &args)
{
  TQVDatabaseFactory::registerStandardClasses();
  fv::model::RegisterModelClasses();
  return TestDatabase::handlerFromArgs(args);
}

// Another workstation. "hold <folder>": takes the folder's edit lock, says
// "locked" and keeps it until its input closes. "race <target> <mails...>":
// waits for "go" on its input, then moves ("move") or deletes every mail.
int workstation(const QStringList &args)
{
  // Argument 5 holds the command and argument 6 its folder. Arguments from 7 on come in pairs: a
  // mail ID and the folder the mail is expected in. Exit code 3 means no standard input; exit code
  // 2 means the lock was not taken.
  auto h = childHandler(args);
  const QString what = args.value(5);
  QFile in;
  if (!in.open(stdin, QIODevice::ReadOnly)) return 3;
  if (what == QLatin1String("hold")) {
    auto *folder = TEBEmailFolder::Create(args.value(6).toInt(), h.get());
    if (!folder->Lock()) return 2;
    QTextStream(stdout) << "locked" << Qt::endl;
    // Blocks until the parent closes the child's input, which Workstation's destructor does; only
    // then is the lock released.
    in.readAll();
    folder->UnLock();
    return 0;
  }
  QTextStream(stdout) << "ready" << Qt::endl;
  // Both race children wait here for "go", so their moves and deletes overlap.
  in.readLine();
  const int target = args.value(6).toInt();
  int done = 0;
  for (int i = 7; i + 1 < args.size(); i += 2) {
    const int mail = args[i].toInt(), from = args[i + 1].toInt();
    // A target of 0 or less deletes and a positive one moves. Only Done results are counted, so
    // mails the other process reached first do not add to the total.
    const MailResult r = target > 0 ? MoveEmail(h.get(), {}, mail, from, target)
                                    : DeleteEmail(h.get(), {}, mail, from, false, {});
    if (r.change == MailChange::Done) ++done;
  }
  QTextStream(stdout) << "done " << done << Qt::endl;
  return 0;
}

// Registers the child entry while statics are initialized, before the test runner can start a
// child.
const bool registered = [] {
  fv::test::registerChild(QStringLiteral("workstation"), workstation);
  return true;
}();

// Runs workstation() in a separate process against the same database.
struct Workstation {
  std::unique_ptr<QProcess> process;
  Workstation(const TestDatabase &db, const QStringList &what)
  {
    // childArgs() hands the password over through the environment: before the child's is taken.
    const QStringList args = db.childArgs() + what;
    process.reset(fv::test::startChild(QStringLiteral("workstation"), args));
  }
  // Waits for a marker on the child's output; when it does not come, the exit code and error
  // output are logged for the failing check.
  bool says(const QByteArray &marker)
  {
    if (fv::test::waitForOutput(*process, marker)) return true;
    qWarning() << process->exitCode() << process->readAllStandardError();
    return false;
  }
  // Closing the input ends a "hold" child's wait and so frees its lock, which is why the tests
  // scope each Workstation to end the lock at the closing brace. The child gets up to 60 s to
  // finish.
  ~Workstation()
  {
    process->closeWriteChannel();
    process->waitForFinished(60000);
  }
};

// An account with monthly time-span folders and its default folders. ids keeps the IDs of the
// account, inbox, trash, drafts and sent, in that order, because the bean pointers must be fetched
// again after global().Clear().
struct Fixture {
  TQVDatabaseHandler *h;
  TEBEmailAccount *account;
  TEBEmailFolder *inbox, *trash, *drafts, *sent;
  int ids[5] = {};

  explicit Fixture(TQVDatabaseHandler *handler, const QString &name = QStringLiteral("Büro")) : h(handler)
  {
    account = TEBEmailAccount::Create(-1, h);
    account->SetName(name);
    account->SetMailboxMakeTimespanFolders(int(fv::model::TimeSpan::Month));
    account->Store();
    account->CreateDefaultFolders();
    inbox = account->GetFolderByType(TEBEmailFolder::EFInbox);
    trash = account->GetFolderByType(TEBEmailFolder::EFTrash);
    drafts = account->GetFolderByType(TEBEmailFolder::EFDraft);
    sent = account->GetFolderByType(TEBEmailFolder::EFSent);
    const int known[] = {account->GetID(), inbox->GetID(), trash->GetID(), drafts->GetID(), sent->GetID()};
    std::copy(std::begin(known), std::end(known), ids);
  }
  // The beans again after the identity map was cleared.
  void reload()
  {
    auto &g = TEntityBeanGlobalList::Instance();
    account = static_cast<TEBEmailAccount *>(g.FindOrCreate(ids[0], TEBEmailAccount::StaticClass(), h));
    TEBEmailFolder **folders[] = {&inbox, &trash, &drafts, &sent};
    for (int i = 0; i < 4; ++i)
      *folders[i] = static_cast<TEBEmailFolder *>(g.FindOrCreate(ids[i + 1], TEBEmailFolder::StaticClass(), h));
  }
  // Stores one mail in the folder; read decides whether it counts as unread.
  TEBEmail *mail(TEBEmailFolder *folder, bool read, const QString &subject = QStringLiteral("Angebot"),
                 double date = 41500.5, int sentReceived = TEBEmail::ESReceived)
  {
    auto *m = TEBEmail::Create(-1, h);
    m->SetSubject(subject);
    m->SetFromName(QStringLiteral("Erika Muster"));
    m->SetFromEmail(QStringLiteral("erika@muster.example"));
    m->SetMessageDate(date);
    m->SetSentReceived(sentReceived);
    m->TEBBaseEmail::SetFlagRead(read);
    m->SetEmailAccount(account);
    m->SetEmailFolder(folder);
    m->Store();
    return m;
  }
  void part(TEBEmail *m, int type, const QString &fileName, const QByteArray &content, const QString &contentType)
  {
    auto *a = TEBEmailAttachment::Create(-1, h);
    a->SetAttachmentType(type);
    a->SetFileName(fileName);
    a->SetContent(content);
    a->SetContentSize(int(content.size()));
    a->SetContentType(contentType);
    a->SetEmail(m);
    a->Store();
  }
  // Adds one filing of the mail to an element of the given type; kind and address default to the
  // fixture's sender. Returns the filing's ID.
  int filing(TEBEmail *m, int type, int element, int kind = TEBEmailAssignment::ERFrom,
             const QString &address = QStringLiteral("erika@muster.example"))
  {
    auto *a = TEBEmailAssignment::Create(-1, h);
    a->SetElementType(type);
    a->SetElementID(element);
    a->SetRecipentKind(kind);
    a->SetRecipentEmail(address);
    a->SetEmail(m);
    a->Store();
    return a->GetID();
  }
};

// Both counters as stored, and as the rows say.
QString counters(TQVDatabaseHandler *h, int folderID)
{
  // Gives "unread/total rows unread/total": first the stored counters, then the counted rows. "0/3
  // rows 0/3" means three mails, none unread, with counters that agree; the tests split at " rows
  // " to compare both halves.
  const TVariantArray p{folderID};
  return QStringLiteral("%1/%2 rows %3/%4")
      .arg(count(h, QStringLiteral("SELECT [EmailCountUnread] FROM [EmailFolder] WHERE [ID]=:p1 AND [VersionHistoryActive]=1"), p))
      .arg(count(h, QStringLiteral("SELECT [EmailCount] FROM [EmailFolder] WHERE [ID]=:p1 AND [VersionHistoryActive]=1"), p))
      .arg(count(h, QStringLiteral("SELECT COUNT(*) FROM [Email] WHERE [EmailFolder_ID]=:p1 AND [FlagRead]=0"), p))
      .arg(count(h, QStringLiteral("SELECT COUNT(*) FROM [Email] WHERE [EmailFolder_ID]=:p1"), p));
}

int mitarbeiter(TQVDatabaseHandler *h)
{
  auto *m = TEBMitarbeiter::Create(-1, h);
  m->SetNachname(QStringLiteral("Muster"));
  m->SetVorname(QStringLiteral("Max"));
  m->SetName(QStringLiteral("Muster, Max"));
  m->Store();
  return m->GetID();
}

// Gives the employee a rights level on the account. In these tests, 0 hides the account while
// rights are in force, and 3 lacks the delete right.
void grant(TQVDatabaseHandler *h, TEBEmailAccount *account, int mitarbeiterID, int level)
{
  auto *a = TEBMitarbeiterEmailAccountAssignment::Create(-1, h);
  a->SetEmailAccount(account);
  a->SetMitarbeiter(TEBMitarbeiter::Create(mitarbeiterID, h));
  a->SetEmailRights(level);
  a->Store();
}

// Flattens the tree depth-first into its first-column texts, indented two spaces per level, in the
// form the tree test compares.
QStringList treeTexts(const QAbstractItemModel &m, const QModelIndex &parent = {}, const QString &indent = {})
{
  QStringList out;
  for (int r = 0; r < m.rowCount(parent); ++r) {
    const QModelIndex i = m.index(r, 0, parent);
    out << indent + i.data().toString();
    out << treeTexts(m, i, indent + QStringLiteral("  "));
  }
  return out;
}

} // namespace

class EmailCenterTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase()
  {
    TQVDatabaseFactory::registerStandardClasses();
    fv::model::RegisterModelClasses();
  }
  // Each test runs on its own database, so no bean may carry over into the next test.
  void cleanup() { global().Clear(); }

  // Each _data function adds one row per database engine, so every test runs on all of them.
  void treeAndCounters_data() { fv::test::addEngines(); }
  // The tree shows the visible accounts with their folders in order and
  // their counters; the preview's marking turns (1/3) into (0/3); level 0
  // hides an account while the rights are in force.
  void treeAndCounters()
  {
    FV_TEST_DATABASE(db);
    auto h = db.handler();
    fv::model::ElementSchema().EnsureTables(h.get());
    Fixture f(h.get());
    Fixture other(h.get(), QStringLiteral("Privat"));
    // Creates the May 2013 subfolder below the inbox; its three mails, one of them unread, show as
    // (1/3).
    TEBEmailFolder *month = f.inbox->GetTimeSpanSubFolderInbox(fv::dateToSerial(QDate(2013, 5, 20)));
    f.mail(month, true);
    const int unreadID = f.mail(month, false)->GetID();
    f.mail(month, true);
    const int monthID = month->GetID();
    // Cleared and reloaded so that the tree reads its counters from the database, not from beans
    // in memory.
    global().Clear();
    f.reload();
    other.reload();

    EmailFolderTreeModel tree;
    tree.Reload(h.get(), {});
    QCOMPARE(treeTexts(tree), QStringList({"Büro", "  Posteingang (0/0)", "    2013 / 05 (1/3)", "  Entwürfe (0/0)",
                                           "  Vorlagen (0/0)", "  Gesendet (0/0)", "  Papierkorb (0/0)", "Privat",
                                           "  Posteingang (0/0)", "  Entwürfe (0/0)", "  Vorlagen (0/0)",
                                           "  Gesendet (0/0)", "  Papierkorb (0/0)"}));
    QVERIFY(MarkEmailRead(h.get(), unreadID));
    // Marking an already read mail reports false and changes nothing.
    QVERIFY(!MarkEmailRead(h.get(), unreadID));
    tree.RefreshFolder(h.get(), monthID);
    QCOMPARE(tree.IndexOfFolder(monthID).data().toString(), QString("2013 / 05 (0/3)"));
    QCOMPARE(counters(h.get(), monthID), QString("0/3 rows 0/3"));

    const int m = mitarbeiter(h.get());
    // Level 0 on the first account hides it while rights are in force; with rights off, the same
    // account reports level 4.
    grant(h.get(), TEBEmailAccount::Create(f.account->GetID(), h.get()), m, 0);
    grant(h.get(), TEBEmailAccount::Create(other.account->GetID(), h.get()), m, 1);
    tree.Reload(h.get(), {true, m});
    QCOMPARE(tree.rowCount(), 1);
    QCOMPARE(tree.index(0, 0).data().toString(), QString("Privat"));
    QCOMPARE(AccountLevel(h.get(), {true, m}, f.account->GetID()), 0);
    QCOMPARE(AccountLevel(h.get(), {false, m}, f.account->GetID()), 4);
  }

  void listModel_data() { fv::test::addEngines(); }
  // Newest first, bold while unread, the sender's name or address; a large
  // folder reaches the view in batches and a wanted row fetches up to it.
  void listModel()
  {
    FV_TEST_DATABASE(db);
    auto h = db.handler();
    fv::model::ElementSchema().EnsureTables(h.get());
    Fixture f(h.get());
    const int total = EmailListModel::kBatch + 30;
    // All inserts run in one transaction. Dates rise with i, so Mail total-1 is the newest and
    // fills the first row.
    h->RunInTransaction([&] {
      for (int i = 0; i < total; ++i) f.mail(f.inbox, i % 2 == 0, QStringLiteral("Mail %1").arg(i), 41000.0 + i);
    });
    // Oldest, unread, with a blank sender name and one attachment, so it lands in the last row,
    // outside the first batch.
    TEBEmail *noName = f.mail(f.inbox, false, QStringLiteral("ohne Namen"), 30000);
    noName->SetFromName(QStringLiteral("  "));
    noName->Store();
    f.part(noName, TEBEmailAttachment::EAAttachment, QStringLiteral("a.pdf"), "x", QStringLiteral("application/pdf"));
    noName->SetAttachmentCount(1);
    noName->Store();
    const int noNameID = noName->GetID();
    global().Clear();
    f.reload();

    EmailListModel list;
    list.Load(h.get(), f.inbox->GetID());
    // Every mail is known, but only the first batch is handed to the view.
    QCOMPARE(list.ShortList().Count(), total + 1);
    QCOMPARE(list.rowCount(), EmailListModel::kBatch);
    QVERIFY(list.canFetchMore({}));
    QCOMPARE(list.index(0, EmailListModel::ColSubject).data().toString(), QStringLiteral("Mail %1").arg(total - 1));
    QCOMPARE(list.index(0, EmailListModel::ColDate).data().toString(), QString("16.11.2012 00:00:00"));
    const bool firstBold = list.index(0, EmailListModel::ColSubject).data(Qt::FontRole).value<QFont>().bold();
    // Mail i is read when i is even. So the first row, i = total-1, is bold exactly when total-1
    // is odd, and the next row carries no font at all when it is read.
    QCOMPARE(firstBold, (total - 1) % 2 != 0);
    QVERIFY(!list.index(1, EmailListModel::ColSubject).data(Qt::FontRole).isValid() == ((total - 2) % 2 == 0));
    // Asking for the row of the last mail fetches up to it, so the model then holds every row and
    // has nothing left to fetch.
    QCOMPARE(list.RowOfEmail(noNameID), total);
    QCOMPARE(list.rowCount(), total + 1);
    QVERIFY(!list.canFetchMore({}));
    // A blank name falls back to the address in the sender column.
    QCOMPARE(list.index(total, EmailListModel::ColSender).data().toString(), QString("erika@muster.example"));
    QVERIFY(list.index(total, EmailListModel::ColAttachment).data(Qt::DecorationRole).isValid());
    QVERIFY(!list.index(0, EmailListModel::ColAttachment).data(Qt::DecorationRole).isValid());
    // The drag payload is "mailID:folderID", the same form the moving test hands to the tree.
    std::unique_ptr<QMimeData> drag(list.mimeData({list.index(total, 1)}));
    QCOMPARE(drag->data(QString::fromLatin1(kEmailMimeType)),
             QByteArray::number(noNameID) + ':' + QByteArray::number(f.inbox->GetID()));
  }

  void previewReadsOnlyWhatItShows_data() { fv::test::addEngines(); }
  // A mail with a 20 MB attachment and its raw source: the preview and its
  // marking read the text part, the names and sizes, never the raw source
  // or the attachment; both come when asked for.
  void previewReadsOnlyWhatItShows()
  {
    FV_TEST_DATABASE(db);
    auto h = db.handler();
    fv::model::ElementSchema().EnsureTables(h.get());
    Fixture f(h.get());
    TEBEmail *m = f.mail(f.inbox, false, QStringLiteral("Pläne"), fv::dateTimeToSerial(QDateTime(QDate(2013, 5, 20), QTime(14, 3, 9))));
    m->SetRecipentTo(QStringLiteral("info@firma.example"));
    m->SetRecipentCC(QStringLiteral("chef@firma.example"));
    // 20 MB, so an accidental read would stand out; the raw source gets the same bytes
    // base64-encoded.
    const QByteArray big(20 * 1024 * 1024, 'P');
    m->SetMessageRaw(big.toBase64());
    m->SetEncoding(TEBEmail::EEMIME);
    m->Store();
    f.part(m, TEBEmailAttachment::EATextpart, QString(), "Guten Tag,\r\nanbei die Pläne.", QStringLiteral("text/plain"));
    f.part(m, TEBEmailAttachment::EAAttachment, QStringLiteral("plaene.pdf"), big, QStringLiteral("application/pdf"));
    // Two filings: the lookup below names only element 4711, and the other one, whose caption
    // comes back empty, is left out of the preview.
    f.filing(m, 1, 4711);
    f.filing(m, 1, 999);
    const int id = m->GetID();
    global().Clear();
    f.reload();

    QStringList statements;
    // Every SQL statement from here to the marking is recorded.
    h->setLogLevel(llSQL);
    h->setOnLogEvent([&](TQVDatabaseHandler *, bool, bool, bool, const QString &text, const std::exception *) {
      statements << text;
    });
    const EmailPreview p = LoadEmailPreview(h.get(), id, [](int type, int element) {
      return type == 1 && element == 4711 ? QStringLiteral("Muster GmbH") : QString();
    });
    const bool marked = MarkEmailRead(h.get(), id);
    h->setLogLevel(llNone);
    QVERIFY(marked);
    h->setOnLogEvent({});
    int contentReads = 0;
    for (const QString &s : statements) {
      QVERIFY2(!s.contains(QLatin1String("MessageRaw")) && !s.contains(QLatin1String("SELECT * FROM [Email]")) &&
                   !s.contains(QLatin1String("SELECT * FROM [EmailAttachment]")),
               qPrintable(s));
      // Counts reads of a [Content] column; only the text part may be read.
      if (s.contains(QLatin1String("OpenSQL")) && s.contains(QLatin1String("[Content]"))) ++contentReads;
    }
    QCOMPARE(contentReads, 1); // the text part's
    QCOMPARE(p.subject, QString("Pläne"));
    QCOMPARE(p.sender, QString("Erika Muster <erika@muster.example>"));
    QCOMPARE(p.date, QString("20.05.2013 14:03:09"));
    // To and CC are joined by CRLF, and the CC line carries a "CC: " label.
    QCOMPARE(p.recipients, QString("info@firma.example\r\nCC: chef@firma.example"));
    QCOMPARE(p.texts.size(), 1);
    QCOMPARE(p.texts.first().second, QString("Guten Tag,\r\nanbei die Pläne."));
    QCOMPARE(p.Attachments().size(), 1);
    QCOMPARE(p.Attachments().first().fileName, QString("plaene.pdf"));
    QCOMPARE(p.Attachments().first().size, int(big.size()));
    QCOMPARE(p.filings.size(), 1);
    QCOMPARE(p.filings.first().caption, QString("Muster GmbH"));
    // Contents and raw source come in full only through these explicit calls.
    QCOMPARE(PartContent(h.get(), p.Attachments().first().id).size(), big.size());
    QCOMPARE(EmailRaw(h.get(), id).size(), big.toBase64().size());
    QCOMPARE(counters(h.get(), f.inbox->GetID()), QString("0/1 rows 0/1"));
  }

  void deleting_data() { fv::test::addEngines(); }
  // From a time-span subfolder into the trash with both counters; in the
  // trash for good with parts and filings; Shift after the question; the
  // refusals for a missing mail, right, trash and a folder held elsewhere.
  void deleting()
  {
    FV_TEST_DATABASE(db);
    auto h = db.handler();
    fv::model::ElementSchema().EnsureTables(h.get());
    Fixture f(h.get());
    TEBEmailFolder *month = f.inbox->GetTimeSpanSubFolderInbox(41500);
    TEBEmail *a = f.mail(month, false);
    TEBEmail *b = f.mail(month, true);
    f.part(a, TEBEmailAttachment::EAAttachment, QStringLiteral("x.txt"), "x", QStringLiteral("text/plain"));
    f.filing(a, 1, 4711);
    const int monthID = month->GetID(), trashID = f.trash->GetID(), aID = a->GetID(), bID = b->GetID();
    global().Clear();
    f.reload();
    TQVDatabaseHandler *hh = h.get();

    // ID -1 has no mail behind it.
    QCOMPARE(DeleteEmail(hh, {}, -1, monthID, false, {}).message, kNoMailToDelete);
    const int m = mitarbeiter(hh);
    grant(hh, TEBEmailAccount::Create(f.account->GetID(), hh), m, 3);
    // Level 3 does not allow deleting while rights are in force.
    QCOMPARE(DeleteEmail(hh, {true, m}, aID, monthID, false, {}).message, kNoDeleteRight);

    MailResult r = DeleteEmail(hh, {}, aID, monthID, false, {});
    QCOMPARE(int(r.change), int(MailChange::Done));
    // a, which is unread, goes to the trash; the subfolder keeps b, which is read.
    QCOMPARE(counters(hh, monthID), QString("0/1 rows 0/1"));
    QCOMPARE(counters(hh, trashID), QString("1/1 rows 1/1"));
    // A second workstation's stale list: the mail is no longer where it saw it.
    QCOMPARE(int(DeleteEmail(hh, {}, aID, monthID, false, {}).change), int(MailChange::Gone));

    // Deleting from the trash removes the mail for good, together with its rows in both dependent
    // tables.
    QCOMPARE(int(DeleteEmail(hh, {}, aID, trashID, false, {}).change), int(MailChange::Done));
    QCOMPARE(counters(hh, trashID), QString("0/0 rows 0/0"));
    // Email is keyed by ID, the two other tables by Email_ID.
    for (const char *table : {"Email", "EmailAttachment", "EmailAssignment"})
      QCOMPARE(count(hh, QStringLiteral("SELECT COUNT(*) FROM [%1] WHERE [%2]=:p1")
                             .arg(QLatin1String(table), QLatin1String(table == QByteArray("Email") ? "ID" : "Email_ID")),
                     {aID}),
               0);

    QStringList asked;
    // With Shift, the question comes first. No leaves the mail where it is. Yes deletes it for
    // good without passing through the trash, which stays at 0/0.
    r = DeleteEmail(hh, {}, bID, monthID, true, [&](const QString &q) { asked << q; return false; });
    QCOMPARE(int(r.change), int(MailChange::Unchanged));
    QCOMPARE(counters(hh, monthID), QString("0/1 rows 0/1"));
    r = DeleteEmail(hh, {}, bID, monthID, true, [&](const QString &q) { asked << q; return true; });
    QCOMPARE(int(r.change), int(MailChange::Done));
    QCOMPARE(asked, QStringList({kDeleteForGoodQuestion, kDeleteForGoodQuestion}));
    QCOMPARE(counters(hh, monthID), QString("0/0 rows 0/0"));
    QCOMPARE(counters(hh, trashID), QString("0/0 rows 0/0"));

    TEBEmail *c = f.mail(f.inbox, false);
    const int cID = c->GetID();
    {
      // While another process holds the inbox, both the move to the trash and the deletion for
      // good are refused.
      Workstation other(db, {QStringLiteral("hold"), QString::number(f.inbox->GetID())});
      QVERIFY(other.says("locked"));
      global().Clear();
      f.reload();
      QCOMPARE(DeleteEmail(hh, {}, cID, f.inbox->GetID(), false, {}).message, kFolderLocked);
      QCOMPARE(DeleteEmail(hh, {}, cID, f.inbox->GetID(), true, [](const QString &) { return true; }).message,
               kFolderLocked);
    }
    {
      // A held trash also stops the delete, since the mail would move into it; the inbox keeps its
      // counters.
      Workstation other(db, {QStringLiteral("hold"), QString::number(trashID)});
      QVERIFY(other.says("locked"));
      QCOMPARE(DeleteEmail(hh, {}, cID, f.inbox->GetID(), false, {}).message, kFolderLocked);
    }
    QCOMPARE(counters(hh, f.inbox->GetID()), QString("1/1 rows 1/1"));
    // Changing the trash's folder type leaves the account without a trash, so a plain delete has
    // nowhere to go.
    hh->ExecSQL(QStringLiteral("UPDATE [EmailFolder] SET [FolderType]=0 WHERE [ID]=:p1"), TVariantArray{trashID});
    global().Clear();
    f.reload();
    QCOMPARE(DeleteEmail(hh, {}, cID, f.inbox->GetID(), false, {}).message, kNoTrash);
  }

  void moving_data() { fv::test::addEngines(); }
  // Drops: onto the own folder or an account node nothing happens, another
  // account's folder refuses, another folder of the account moves the mail
  // with both counters; the trash needs the delete level. Drafts open editable.
  void moving()
  {
    FV_TEST_DATABASE(db);
    auto h = db.handler();
    fv::model::ElementSchema().EnsureTables(h.get());
    TQVDatabaseHandler *hh = h.get();
    Fixture f(hh);
    Fixture other(hh, QStringLiteral("Privat"));
    TEBEmail *m = f.mail(f.inbox, false);
    const int id = m->GetID(), inbox = f.inbox->GetID(), drafts = f.drafts->GetID(), trash = f.trash->GetID();
    global().Clear();
    f.reload();
    other.reload();

    // No drop onto the mail's own folder, onto -1 or into another account; another folder of the
    // same account is allowed.
    QVERIFY(!CanDropEmail(hh, inbox, inbox));
    QVERIFY(!CanDropEmail(hh, inbox, -1));
    QVERIFY(!CanDropEmail(hh, inbox, other.inbox->GetID()));
    QVERIFY(CanDropEmail(hh, inbox, drafts));
    // Moves that CanDropEmail refuses leave the mail and the counters unchanged.
    QCOMPARE(int(MoveEmail(hh, {}, id, inbox, inbox).change), int(MailChange::Unchanged));
    QCOMPARE(int(MoveEmail(hh, {}, id, inbox, other.inbox->GetID()).change), int(MailChange::Unchanged));
    QCOMPARE(counters(hh, inbox), QString("1/1 rows 1/1"));

    EmailFolderTreeModel tree;
    tree.Reload(hh, {});
    QList<int> dropped;
    // A drop on the tree hands mail, source and target to this callback, in that order.
    tree.drop = [&](int mail, int from, int target) { dropped << mail << from << target; };
    QMimeData data;
    data.setData(QString::fromLatin1(kEmailMimeType), QByteArray::number(id) + ':' + QByteArray::number(inbox));
    // The account node, the mail's own folder and another account's trash refuse the payload; the
    // drafts folder accepts it.
    QVERIFY(!tree.canDropMimeData(&data, Qt::MoveAction, -1, -1, tree.IndexOfAccount(f.account->GetID())));
    QVERIFY(!tree.canDropMimeData(&data, Qt::MoveAction, -1, -1, tree.IndexOfFolder(inbox)));
    QVERIFY(!tree.canDropMimeData(&data, Qt::MoveAction, -1, -1, tree.IndexOfFolder(other.trash->GetID())));
    QVERIFY(tree.canDropMimeData(&data, Qt::MoveAction, -1, -1, tree.IndexOfFolder(drafts)));
    tree.dropMimeData(&data, Qt::MoveAction, -1, -1, tree.IndexOfFolder(drafts));
    QCOMPARE(dropped, QList<int>({id, inbox, drafts}));

    QCOMPARE(int(OpenModeForFolder(hh, inbox)), int(EmailOpenMode::ReadOnly));
    MailResult r = MoveEmail(hh, {}, id, inbox, drafts);
    QCOMPARE(int(r.change), int(MailChange::Done));
    // changedFolders lists the source first, then the target.
    QCOMPARE(r.changedFolders, QList<int>({inbox, drafts}));
    QCOMPARE(counters(hh, inbox), QString("0/0 rows 0/0"));
    QCOMPARE(counters(hh, drafts), QString("1/1 rows 1/1"));
    QCOMPARE(int(OpenModeForFolder(hh, drafts)), int(EmailOpenMode::Edit));
    tree.RefreshFolder(hh, drafts);
    QCOMPARE(tree.IndexOfFolder(drafts).data().toString(), QString("Entwürfe (1/1)"));

    const int mitarbeiterID = mitarbeiter(hh);
    grant(hh, TEBEmailAccount::Create(f.account->GetID(), hh), mitarbeiterID, 3);
    // Level 3 may move a mail within the account but not into the trash, which counts as deleting.
    QCOMPARE(MoveEmail(hh, {true, mitarbeiterID}, id, drafts, trash).message, kNoDeleteRight);
    QCOMPARE(int(MoveEmail(hh, {true, mitarbeiterID}, id, drafts, f.sent->GetID()).change), int(MailChange::Done));
    QCOMPARE(counters(hh, f.sent->GetID()), QString("1/1 rows 1/1"));
  }

  void twoWorkstationsAtOnce_data() { fv::test::addEngines(); }
  // One process moves ten mails into a folder while another deletes the
  // same ten into the trash: every mail ends in one place, and every
  // folder's counters match its rows.
  void twoWorkstationsAtOnce()
  {
    FV_TEST_DATABASE(db);
    auto h = db.handler();
    fv::model::ElementSchema().EnsureTables(h.get());
    Fixture f(h.get());
    // A plain folder of the account, used as the mover's target.
    auto *projekte = TEBEmailFolder::Create(-1, h.get());
    projekte->SetName(QStringLiteral("Projekte"));
    projekte->SetPositionIndex(5);
    projekte->SetEmailAccount(f.account);
    projekte->Store();
    QStringList mails;
    // Pairs of mail ID and inbox ID, as workstation() reads them. Every third mail is read, so the
    // counters must track both read and unread mails.
    for (int i = 0; i < 10; ++i)
      mails << QString::number(f.mail(f.inbox, i % 3 == 0)->GetID()) << QString::number(f.inbox->GetID());
    const int inbox = f.inbox->GetID(), trash = f.trash->GetID(), target = projekte->GetID();
    global().Clear();
    f.reload();

    Workstation mover(db, QStringList{QStringLiteral("race"), QString::number(target)} + mails);
    Workstation deleter(db, QStringList{QStringLiteral("race"), QStringLiteral("0")} + mails);
    QVERIFY(mover.says("ready"));
    QVERIFY(deleter.says("ready"));
    // Both children are ready before either gets "go", so the two runs overlap.
    mover.process->write("go\n");
    deleter.process->write("go\n");
    QVERIFY(mover.says("done"));
    QVERIFY(deleter.says("done"));
    // In every folder touched, the stored counters must equal the counted rows.
    for (int folder : {inbox, trash, target}) {
      const QStringList parts = counters(h.get(), folder).split(QStringLiteral(" rows "));
      QCOMPARE(parts[0], parts[1]);
    }
    // Nothing is deleted for good: all ten mails still exist, each in one of the three folders.
    QCOMPARE(count(h.get(), QStringLiteral("SELECT COUNT(*) FROM [Email]")), 10);
    QCOMPARE(count(h.get(), QStringLiteral("SELECT COUNT(*) FROM [Email] WHERE [EmailFolder_ID]=:p1"), {inbox}) +
                 count(h.get(), QStringLiteral("SELECT COUNT(*) FROM [Email] WHERE [EmailFolder_ID] IN (:p1,:p2)"),
                       {trash, target}),
             10);
  }

  void filings_data() { fv::test::addEngines(); }
  // Manual filing and its removal; the automatic filing run again adds
  // nothing that exists already.
  void filings()
  {
    FV_TEST_DATABASE(db);
    auto h = db.handler();
    fv::model::ElementSchema().EnsureTables(h.get());
    TQVDatabaseHandler *hh = h.get();
    Fixture f(hh);
    TEBEmail *m = f.mail(f.inbox, true);
    f.filing(m, 1, 10);
    const int id = m->GetID();
    global().Clear();
    f.reload();

    // A manual filing records ERUnknown as its recipient kind.
    const int manual = AddManualFiling(hh, id, 2, 20);
    QCOMPARE(count(hh, QStringLiteral("SELECT [RecipentKind] FROM [EmailAssignment] WHERE [ID]=:p1"), {manual}),
             int(TEBEmailAssignment::ERUnknown));
    QCOMPARE(DeleteFilingQuestion(QStringLiteral("Muster GmbH")), QString("Soll die Zuordnung zu \"Muster GmbH\" gelöscht werden?"));
    // Only the manual filing goes; the one from the fixture stays.
    DeleteFiling(hh, manual);
    QCOMPARE(count(hh, QStringLiteral("SELECT COUNT(*) FROM [EmailAssignment] WHERE [Email_ID]=:p1"), {id}), 1);

    // The filing run as the retrieval does it: every address again.
    const int added = RecheckAutoAssignments(hh, id, [&](int mail) {
      // The run files the sender to element 10 again, with the address in different letter case,
      // and adds a CC filing to element 30. Only the CC filing is new, so one filing is counted
      // and two remain.
      for (auto [type, element, kind] : {std::tuple{1, 10, int(TEBEmailAssignment::ERFrom)},
                                         std::tuple{3, 30, int(TEBEmailAssignment::ERCC)}}) {
        auto *a = TEBEmailAssignment::Create(-1, hh);
        a->SetElementType(type);
        a->SetElementID(element);
        a->SetRecipentKind(kind);
        a->SetRecipentEmail(QStringLiteral("Erika@Muster.example"));
        a->SetEmail(TEBEmail::Create(mail, hh));
        a->Store();
      }
    });
    QCOMPARE(added, 1);
    QCOMPARE(count(hh, QStringLiteral("SELECT COUNT(*) FROM [EmailAssignment] WHERE [Email_ID]=:p1"), {id}), 2);
    // The inbox holds just this one mail.
    QCOMPARE(FolderEmailIDs(hh, f.inbox->GetID()), QList<int>({id}));
  }

  void resetEmails_data() { fv::test::addEngines(); }
  // "Mails von heute löschen" with n = 0: today's received mail goes with
  // its parts, filings and register rows; sent mail, drafts, older mail,
  // folders and the mail of an account that deletes on the server stay; the
  // counters match the rows afterwards.
  void resetEmails()
  {
    FV_TEST_DATABASE(db);
    auto h = db.handler();
    fv::model::ElementSchema().EnsureTables(h.get());
    TQVDatabaseHandler *hh = h.get();
    Fixture f(hh);
    Fixture server(hh, QStringLiteral("Server"));
    server.account->SetMailboxDeleteOnServer(true);
    server.account->Store();
    // Today's serial without its time fraction; the reset deletes from this day on.
    const int today = int(std::floor(fv::nowSerial()));
    TEBEmailFolder *month = f.inbox->GetTimeSpanSubFolderInbox(today);
    TEBEmail *received = f.mail(month, false);
    // The server UID links this mail to the register row uid-1 below.
    received->SetMessageServerUID(QStringLiteral("uid-1"));
    received->Store();
    f.part(received, TEBEmailAttachment::EATextpart, QString(), "Text", QStringLiteral("text/plain"));
    f.filing(received, 1, 10);
    f.mail(f.sent, true, QStringLiteral("gesendet"), today, TEBEmail::ESSent);
    f.mail(f.drafts, false, QStringLiteral("Entwurf"), today, TEBEmail::ESDraft);
    TEBEmail *old = f.mail(f.inbox, false);
    // Created three days earlier, so the reset passes it by even though it is unread in the inbox.
    hh->ExecSQL(QStringLiteral("UPDATE [Email] SET [CreatedTime]=:p1 WHERE [ID]=:p2"), TVariantArray{double(today - 3), old->GetID()});
    server.mail(server.inbox, false);
    // The test creates the register table itself, with one row for the deleted mail's UID and one
    // for a UID that has no mail.
    hh->ExecSQL(QStringLiteral("CREATE TABLE [EmailIDs] ([Datum] float, [Account_ID] integer, [Message_ID] varchar(255), "
                               "[Message_UIDL] varchar(255))"),
                sttDDL);
    for (const auto &[uid, account] : {std::pair{"uid-1", f.account->GetID()}, std::pair{"uid-2", f.account->GetID()}})
      hh->ExecSQL(QStringLiteral("INSERT INTO [EmailIDs] ([Datum],[Account_ID],[Message_ID],[Message_UIDL]) VALUES "
                                 "(:p1,:p2,'',:p3)"),
                  TVariantArray{double(today) + 0.25, account, QString::fromLatin1(uid)});
    const int folders = count(hh, QStringLiteral("SELECT COUNT(*) FROM [EmailFolder]"));
    global().Clear();
    f.reload();
    server.reload();

    // Without rights in force the reset is allowed; once one of the employee's accounts has only
    // level 3, it is refused.
    QVERIFY(MayResetEmails(hh, {}));
    const int m = mitarbeiter(hh);
    grant(hh, TEBEmailAccount::Create(f.account->GetID(), hh), m, 4);
    grant(hh, TEBEmailAccount::Create(server.account->GetID(), hh), m, 3);
    QVERIFY(!MayResetEmails(hh, {true, m}));
    // The question names the day of the serial passed in.
    QCOMPARE(ResetQuestion(41414), QString("Emails,Attachments,Assignments,Folder,EmailIds löschen ab 20.05.2013?"));

    // Only today's received mail in the first account goes. The sent, draft, older and
    // server-deleting mails remain, four in all, and only the register row for uid-1 is removed.
    const ResetResult r = ResetEmailsSince(hh, today);
    QCOMPARE(r.mails, 1);
    QCOMPARE(r.registerRows, 1);
    QCOMPARE(count(hh, QStringLiteral("SELECT COUNT(*) FROM [Email]")), 4);
    QCOMPARE(count(hh, QStringLiteral("SELECT COUNT(*) FROM [EmailAttachment]")), 0);
    QCOMPARE(count(hh, QStringLiteral("SELECT COUNT(*) FROM [EmailAssignment]")), 0);
    QCOMPARE(count(hh, QStringLiteral("SELECT COUNT(*) FROM [EmailIDs]")), 1);
    // The folder count is unchanged, the month subfolder included.
    QCOMPARE(count(hh, QStringLiteral("SELECT COUNT(*) FROM [EmailFolder]")), folders);
    TQVDataSet *ds = hh->OpenSQL(QStringLiteral("SELECT [ID] FROM [EmailFolder]"));
    QList<int> all;
    for (; !ds->Eof(); ds->Next()) all << ds->Fields(0).AsInteger();
    ds->Close();
    // Every folder's counters agree with its rows, including the month folder that lost its mail.
    for (int folder : all) {
      const QStringList parts = counters(hh, folder).split(QStringLiteral(" rows "));
      QCOMPARE(parts[0], parts[1]);
    }
  }

  // Names are reduced to their last path part with leading dots dropped, and an empty name becomes
  // "Anhang".
  void safeNames_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");
    QTest::newRow("plain") << "Angebot.pdf" << "Angebot.pdf";
    QTest::newRow("folder part") << "../../.bashrc" << "bashrc";
    QTest::newRow("windows path") << "C:\\Windows\\evil.exe" << "evil.exe";
    QTest::newRow("empty") << "" << "Anhang";
  }
  void safeNames()
  {
    QFETCH(QString, name);
    QTEST(SafeAttachmentName(name), "safe");
  }
};

FV_TEST_MAIN(EmailCenterTest)
#include "tst_emailcenter.moc"
