// Accounts, folders and rights of the mail program on both engines: the
// standard folders, the time-span folders, the counters under the folders'
// locks (held by another workstation as a real process), the rights grid
// and deleting an account.
#include "core/DateSerial.h"
#include "db/tests/DbTestUtil.h"
#include "entity/EntitySchema.h"
#include "entity/EntityBeanList.h"
#include "mail/AccountPasswords.h"
#include "mail/EmailAccountEditModel.h"
#include "mail/EmailAccounts.h"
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
#include <QtTest>
#include <memory>

using fv::test::TestDatabase;
using fv::model::TimeSpan;

namespace {

TEntityBeanGlobalList &global() { return TEntityBeanGlobalList::Instance(); }

// Runs in the child process, which does not inherit the parent's registrations from
// initTestCase(). It registers the database and model classes first, then builds a handler from
// the connection arguments the parent passed.
std::unique_ptr<TQVDatabaseHandler> childHandler(const QStringList &args)
{
  TQVDatabaseFactory::registerStandardClasses();
  fv::model::RegisterModelClasses();
  return TestDatabase::handlerFromArgs(args);
}

// Another workstation: takes the edit lock of the folder or account (ID
// args[6]), says "locked" and holds it until its input is closed.
int holdLock(const QStringList &args)
{
  auto h = childHandler(args);
  const int id = args.value(6).toInt();
  // args[5] picks the kind: "account" loads an email account and anything else loads an email
  // folder. Both are then used through the TEntityBean base, so Lock and UnLock work the same way
  // for either.
  TEntityBean *bean = args.value(5) == QLatin1String("account") ? static_cast<TEntityBean *>(TEBEmailAccount::Create(id, h.get()))
                                                                 : TEBEmailFolder::Create(id, h.get());
  // Exit code 2 means the lock was refused. The parent then never sees "locked", and
  // OtherWorkstation::locked() logs this exit code.
  if (!bean->Lock()) return 2;
  QTextStream(stdout) << "locked" << Qt::endl;
  // Reads stdin until end of file, which happens only when the parent closes its write channel in
  // ~OtherWorkstation. That close is what ends the hold. Exit code 3 means stdin could not be
  // opened.
  QFile in;
  if (!in.open(stdin, QIODevice::ReadOnly)) return 3;
  in.readAll();
  bean->UnLock();
  return 0;
}

// Runs at static initialisation, so the "holdlock" entry point is registered before the test
// binary is started again as a child.
const bool registered = [] {
  fv::test::registerChild(QStringLiteral("holdlock"), holdLock);
  return true;
}();

// A workstation holding the lock of one element until the guard ends.
struct OtherWorkstation {
  std::unique_ptr<QProcess> process;
  // The kind and ID are appended after the connection arguments, and holdLock reads them back as
  // args[5] and args[6].
  OtherWorkstation(const TestDatabase &db, const QString &kind, int id)
  {
    // childArgs() hands the password over through the environment: before the child's is taken.
    const QStringList args = db.childArgs() + QStringList{kind, QString::number(id)};
    process.reset(fv::test::startChild(QStringLiteral("holdlock"), args));
  }
  // Blocks until the child prints "locked". On failure it logs the child's exit code and stderr,
  // so a failed lock (exit 2) is visible in the test output.
  bool locked()
  {
    if (fv::test::waitForOutput(*process, "locked")) return true;
    qWarning() << process->exitCode() << process->readAllStandardError();
    return false;
  }
  // Closing stdin lets the child finish its read, unlock and exit. Waiting up to 30 seconds keeps
  // the lock from outliving the guard's scope in the test.
  ~OtherWorkstation()
  {
    process->closeWriteChannel();
    process->waitForFinished(30000);
  }
};

// Every database check in this file goes through here; the single parameter used binds to :p1.
int count(TQVDatabaseHandler *h, const QString &sql, const TVariantArray &params = {})
{
  return h->CalcSQL_Int(-1, sql, params);
}

// Stores the account before CreateDefaultFolders so the folders can refer to its ID. Month makes
// the inbox periods monthly, which timeSpanFolders relies on for names like "2013 / 03".
TEBEmailAccount *newAccount(TQVDatabaseHandler *h, const QString &name)
{
  auto *a = TEBEmailAccount::Create(-1, h);
  a->SetName(name);
  a->SetMailboxMakeTimespanFolders(int(TimeSpan::Month));
  a->Store();
  a->CreateDefaultFolders();
  return a;
}

// Sets the read flag through the TEBBaseEmail overload before the first Store. For two mails, one
// unread, counters() expects the inbox to store (2, 1).
TEBEmail *newMail(TQVDatabaseHandler *h, TEBEmailAccount *account, TEBEmailFolder *folder, bool read)
{
  auto *m = TEBEmail::Create(-1, h);
  m->SetSubject(QStringLiteral("Angebot"));
  m->TEBBaseEmail::SetFlagRead(read);
  m->SetEmailAccount(account);
  m->SetEmailFolder(folder);
  m->Store();
  return m;
}

// Counters as stored in the database.
QPair<int, int> stored(TQVDatabaseHandler *h, TEBEmailFolder *f)
{
  const TVariantArray p{f->GetID()};
  return {count(h, QStringLiteral("SELECT [EmailCount] FROM [EmailFolder] WHERE [ID]=:p1 AND [VersionHistoryActive]=1"), p),
          count(h, QStringLiteral("SELECT [EmailCountUnread] FROM [EmailFolder] WHERE [ID]=:p1 AND [VersionHistoryActive]=1"), p)};
}

// Stores the display name as "Nachname, Vorname"; the rights rows show it in this form, e.g.
// "Berg, Anna".
int mitarbeiter(TQVDatabaseHandler *h, const QString &nachname, const QString &vorname)
{
  auto *m = TEBMitarbeiter::Create(-1, h);
  m->SetNachname(nachname);
  m->SetVorname(vorname);
  m->SetName(nachname + QStringLiteral(", ") + vorname);
  m->Store();
  return m->GetID();
}

} // namespace

class MailAccountsTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase()
  {
    TQVDatabaseFactory::registerStandardClasses();
    fv::model::RegisterModelClasses();
  }
  // Runs after every test function and data row, so cached beans never carry over into the next
  // case.
  void cleanup() { global().Clear(); }

  // The end value equals the start of the next period, so end minus start is the period length:
  // 41645-41638 = 7 days for a week, 41640-41548 = 92 for October to December, 41426-41395 = 31
  // for May, 40969-40940 = 29 for February 2012 and 41640-41275 = 365 for 2013.
  void timeSpans_data()
  {
    QTest::addColumn<QDate>("date");
    QTest::addColumn<int>("span");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    // 31 December 2013 falls in ISO week 1 of 2014, so the name carries the ISO year rather than
    // the calendar year.
    QTest::newRow("week, ISO year") << QDate(2013, 12, 31) << int(TimeSpan::Week) << "2014 / 1. KW" << 41638 << 41645;
    QTest::newRow("week 5") << QDate(2013, 1, 30) << int(TimeSpan::Week) << "2013 / 5. KW" << 41302 << 41309;
    QTest::newRow("quarter") << QDate(2013, 11, 15) << int(TimeSpan::Quarter) << "2013 / 4. Quartal" << 41548 << 41640;
    QTest::newRow("month") << QDate(2013, 5, 20) << int(TimeSpan::Month) << "2013 / 05" << 41395 << 41426;
    QTest::newRow("february, leap year") << QDate(2012, 2, 29) << int(TimeSpan::Month) << "2012 / 02" << 40940 << 40969;
    QTest::newRow("year") << QDate(2013, 7, 1) << int(TimeSpan::Year) << "2013" << 41275 << 41640;
  }
  void timeSpans()
  {
    QFETCH(QDate, date);
    QFETCH(int, span);
    // Adding 0.75 puts the moment three quarters into the day; the period must still come from the
    // date part alone.
    const auto p = fv::model::TimeSpanFor(fv::dateToSerial(date) + 0.75, TimeSpan(span));
    QTEST(p.name, "name");
    QTEST(p.start, "start");
    QTEST(p.end, "end");
  }

  void protocolSwitch_data()
  {
    QTest::addColumn<bool>("imap");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("result");
    // A placeholder host or an empty host is replaced by the other protocol's placeholder, while a
    // host the user typed is kept. The port is 143 for IMAP and 110 for POP3.
    QTest::newRow("to IMAP, placeholder") << true << fv::mail::kPop3Placeholder << 143 << fv::mail::kImapPlaceholder;
    QTest::newRow("to POP3, placeholder") << false << fv::mail::kImapPlaceholder << 110 << fv::mail::kPop3Placeholder;
    QTest::newRow("to IMAP, empty") << true << QString() << 143 << fv::mail::kImapPlaceholder;
    QTest::newRow("typed host kept") << true << QStringLiteral("mail.firma.example") << 143
                                     << QStringLiteral("mail.firma.example");
  }
  void protocolSwitch()
  {
    QFETCH(bool, imap);
    QFETCH(QString, host);
    const fv::mail::ProtocolSwitch s = fv::mail::SwitchProtocol(imap, host);
    QTEST(s.port, "port");
    QTEST(s.host, "result");
  }

  // Adds the engine rows, so this test and every test below that uses FV_TEST_DATABASE runs once
  // per engine.
  void editModel_data() { fv::test::addEngines(); }
  // The dialog's save: the empty name is refused, an account without
  // folders gets them only on yes, a new one always.
  void editModel()
  {
    FV_TEST_DATABASE(db);
    auto h = db.handler();
    // Creates the element tables on the fresh database before any bean is stored.
    fv::model::ElementSchema().EnsureTables(h.get());
    fv::mail::EmailAccountEditModel fresh(h.get(), nullptr, nullptr, 0);
    QVERIFY(fresh.isNew());
    // Three blanks count as an empty name: Save returns kEmptyNameText and no account row is
    // written.
    fresh.account()->SetName(QStringLiteral("   "));
    QCOMPARE(fresh.Save(true, {}, nullptr), fv::mail::kEmptyNameText);
    QCOMPARE(count(h.get(), QStringLiteral("SELECT COUNT(*) FROM [EmailAccount]")), 0);
    fresh.account()->SetName(QStringLiteral("Neu"));
    // No question callback is given ({}); a new account still gets its five standard folders.
    QCOMPARE(fresh.Save(true, {}, nullptr), QString());
    QCOMPARE(count(h.get(), QStringLiteral("SELECT COUNT(*) FROM [EmailFolder] WHERE [EmailAccount_ID]=:p1"),
                   {fresh.account()->GetID()}),
             5);

    // Stored directly without CreateDefaultFolders, this account has no folders, so the edit model
    // must ask.
    auto *bare = TEBEmailAccount::Create(-1, h.get());
    bare->SetName(QStringLiteral("Ohne Ordner"));
    bare->Store();
    const int id = bare->GetID();
    // Clearing the list makes the edit model load the account from the database instead of reusing
    // this bean.
    global().Clear();
    int asked = 0;
    // The first round answers no, and no folders appear. The account therefore still lacks folders
    // in the second round, so it is asked again, answers yes and gets five; asked ends at 2.
    for (bool yes : {false, true}) {
      fv::mail::EmailAccountEditModel edit(h.get(), nullptr, nullptr, id);
      QCOMPARE(edit.caption(), QString("Email-Konto bearbeiten"));
      QCOMPARE(edit.Save(true, [&] { ++asked; return yes; }, nullptr), QString());
      QCOMPARE(count(h.get(), QStringLiteral("SELECT COUNT(*) FROM [EmailFolder] WHERE [EmailAccount_ID]=:p1"), {id}),
               yes ? 5 : 0);
      global().Clear();
    }
    QCOMPARE(asked, 2);
  }

  void defaultFolders_data() { fv::test::addEngines(); }
  void defaultFolders()
  {
    FV_TEST_DATABASE(db);
    auto h = db.handler();
    fv::model::ElementSchema().EnsureTables(h.get());
    const int id = newAccount(h.get(), QStringLiteral("Büro"))->GetID();
    global().Clear();
    QStringList rows;
    TQVDataSet *ds = h->OpenSQL(QStringLiteral("SELECT [Name],[PositionIndex],[FolderType],[IMAPFoldername],[parent_ID] "
                                               "FROM [EmailFolder] WHERE [EmailAccount_ID]=:p1 ORDER BY [PositionIndex]"),
                                TVariantArray{id});
    for (; !ds->Eof(); ds->Next())
      rows << QStringLiteral("%1|%2|%3|%4|%5")
                  .arg(ds->Fields(0).AsString())
                  .arg(ds->Fields(1).AsInteger())
                  .arg(ds->Fields(2).AsInteger())
                  .arg(ds->Fields(3).AsString())
                  .arg(ds->Fields(4).IsNull() ? 0 : ds->Fields(4).AsInteger());
    ds->Close();
    // Each row is Name|PositionIndex|FolderType|IMAPFoldername|parent_ID, with a null parent shown
    // as 0. Position and type differ: Vorlagen is type 4 at position 2 with no IMAP name, and
    // Gesendet is type 2 at position 3.
    QCOMPARE(rows, QStringList({"Posteingang|0|0|INBOX|0", "Entwürfe|1|1|INBOX.Drafts|0", "Vorlagen|2|4||0",
                                "Gesendet|3|2|INBOX.Sent|0", "Papierkorb|4|3|INBOX.Trash|0"}));
    auto *account = TEBEmailAccount::Create(id, h.get());
    QCOMPARE(account->GetFolderByType(TEBEmailFolder::EFSent)->GetName(), QString("Gesendet"));
    // No time-span folder exists until a date asks for one, so the lookup returns null.
    QVERIFY(!account->GetFolderByType(TEBEmailFolder::EFTimeSpan));
  }

  void timeSpanFolders_data() { fv::test::addEngines(); }
  // Created March, January, February: ordinary children on top, then the
  // periods newest first; a second call finds the folder again.
  void timeSpanFolders()
  {
    FV_TEST_DATABASE(db);
    auto h = db.handler();
    fv::model::ElementSchema().EnsureTables(h.get());
    TEBEmailAccount *account = newAccount(h.get(), QStringLiteral("Büro"));
    TEBEmailFolder *inbox = account->GetFolderByType(TEBEmailFolder::EFInbox);
    // A user's own inbox child, created before any period; it must stay first in position order.
    auto *own = TEBEmailFolder::Create(-1, h.get());
    own->SetName(QStringLiteral("Projekte"));
    own->SetEmailAccount(account);
    own->Setparent(inbox);
    own->Store();
    // The months are created out of order, March, January, February, to check the ordering rule.
    TEBEmailFolder *march = inbox->GetTimeSpanSubFolderInbox(fv::dateToSerial(QDate(2013, 3, 9)));
    inbox->GetTimeSpanSubFolderInbox(fv::dateToSerial(QDate(2013, 1, 9)));
    inbox->GetTimeSpanSubFolderInbox(fv::dateToSerial(QDate(2013, 2, 9)));
    // 31 March at 0.9 of a day still maps to the folder made for 9 March. The same pointer comes
    // back, so no second March folder is created.
    QCOMPARE(inbox->GetTimeSpanSubFolderInbox(fv::dateToSerial(QDate(2013, 3, 31)) + 0.9), march);
    QCOMPARE(march->FolderTypeParentIndirekt(), int(TEBEmailFolder::EFInbox));
    // Sent mail is not sorted into periods here: the account says none.
    TEBEmailFolder *sent = account->GetFolderByType(TEBEmailFolder::EFSent);
    QCOMPARE(sent->GetTimeSpanSubFolderSent(fv::dateToSerial(QDate(2013, 3, 9))), sent);
    const int inboxID = inbox->GetID();
    global().Clear();
    // A second handler reads from the database, not from the first handler's beans.
    auto other = db.handler();
    QStringList names;
    TQVDataSet *ds = other->OpenSQL(QStringLiteral("SELECT [Name] FROM [EmailFolder] WHERE [parent_ID]=:p1 AND "
                                                   "[VersionHistoryActive]=1 ORDER BY [PositionIndex]"),
                                    TVariantArray{inboxID});
    for (; !ds->Eof(); ds->Next()) names << ds->Fields(0).AsString();
    ds->Close();
    QCOMPARE(names, QStringList({"Projekte", "2013 / 03", "2013 / 02", "2013 / 01"}));
    // Folders are written in place: one row each.
    QCOMPARE(count(other.get(), QStringLiteral("SELECT COUNT(*) FROM [EmailFolder]")),
             count(other.get(), QStringLiteral("SELECT COUNT(DISTINCT [ID]) FROM [EmailFolder]")));
  }

  void counters_data() { fv::test::addEngines(); }
  void counters()
  {
    FV_TEST_DATABASE(db);
    auto h = db.handler();
    fv::model::ElementSchema().EnsureTables(h.get());
    TEBEmailAccount *account = newAccount(h.get(), QStringLiteral("Büro"));
    TEBEmailFolder *inbox = account->GetFolderByType(TEBEmailFolder::EFInbox);
    TEBEmailFolder *trash = account->GetFolderByType(TEBEmailFolder::EFTrash);
    TEBEmail *mail = newMail(h.get(), account, inbox, false);
    newMail(h.get(), account, inbox, true);
    // One unread and one read mail give (count, unread) = (2, 1).
    QCOMPARE(stored(h.get(), inbox), qMakePair(2, 1));

    // Moving an unread mail changes both folders.
    mail->SetEmailFolder(trash);
    // Moving the unread mail: inbox (2,1) becomes (1,0) and trash becomes (1,1).
    mail->Store();
    QCOMPARE(stored(h.get(), inbox), qMakePair(1, 0));
    QCOMPARE(stored(h.get(), trash), qMakePair(1, 1));

    // Read twice: counted once.
    mail->SetFlagRead(true);
    // The second call finds the flag already set, so trash's unread count drops 1 → 0 once instead
    // of going below zero.
    mail->SetFlagRead(true);
    QCOMPARE(stored(h.get(), trash), qMakePair(1, 0));
    QCOMPARE(count(h.get(), QStringLiteral("SELECT [FlagRead] FROM [Email] WHERE [ID]=:p1"), {mail->GetID()}), 1);

    {
      // Another workstation holds the inbox: the mail moves, its counters stay.
      OtherWorkstation other(db, QStringLiteral("folder"), inbox->GetID());
      // The child must confirm the lock before the move, otherwise the test would race it.
      QVERIFY(other.locked());
      mail->SetEmailFolder(inbox);
      mail->Store();
      // Only the unlocked trash is updated, from (1,0) to (0,0). The locked inbox keeps (1,0)
      // instead of becoming (2,0), although the mail row now points at it.
      QCOMPARE(stored(h.get(), inbox), qMakePair(1, 0));
      QCOMPARE(stored(h.get(), trash), qMakePair(0, 0));
      QCOMPARE(count(h.get(), QStringLiteral("SELECT [EmailFolder_ID] FROM [Email] WHERE [ID]=:p1"), {mail->GetID()}),
               inbox->GetID());
      // Marking read or unread needs the folder: nothing changes.
      mail->SetFlagRead(false);
      QVERIFY(mail->GetFlagRead());
    }

    // Removing a mail under the caller's own folder lock leaves that lock held.
    QVERIFY(inbox->Lock());
    mail->Remove();
    QCOMPARE(stored(h.get(), inbox), qMakePair(0, 0));
    QCOMPARE(count(h.get(), QStringLiteral("SELECT COUNT(*) FROM [Email] WHERE [ID]=:p1"), {mail->GetID()}), 0);
    QCOMPARE(count(h.get(), QStringLiteral("SELECT [Locked] FROM [EmailFolder] WHERE [ID]=:p1"), {inbox->GetID()}),
             h->GetSessionID());
    // Released here so the lock does not outlive the test.
    inbox->UnLock();
  }

  void rights_data() { fv::test::addEngines(); }
  void rights()
  {
    FV_TEST_DATABASE(db);
    auto h = db.handler();
    fv::model::ElementSchema().EnsureTables(h.get());
    const int anna = mitarbeiter(h.get(), QStringLiteral("Berg"), QStringLiteral("Anna"));
    const int bernd = mitarbeiter(h.get(), QStringLiteral("Kurz"), QStringLiteral("Bernd"));
    TEBEmailAccount *a = newAccount(h.get(), QStringLiteral("A"));
    TEBEmailAccount *b = newAccount(h.get(), QStringLiteral("B"));

    std::vector<fv::mail::RightsRow> rows = fv::mail::LoadRightsRows(h.get(), a);
    // Two employees exist, so two rows come back; Berg, Anna is first and starts at level 0.
    QCOMPARE(int(rows.size()), 2);
    QCOMPARE(rows[0].name, QString("Berg, Anna"));
    QCOMPARE(rows[0].level, 0);
    rows[0].level = 4;
    rows[0].isDefault = true;
    // Level 4 as default on A saves with no messages. Bernd stays at 0 and, as the next check
    // shows, gets no row.
    QCOMPARE(fv::mail::SaveRightsRows(h.get(), a, rows), QStringList());
    // Bernd had nothing and gets nothing: no row for him.
    QCOMPARE(count(h.get(), QStringLiteral("SELECT COUNT(*) FROM [MitarbeiterEmailAccountAssignment] WHERE "
                                           "[Mitarbeiter_ID]=:p1"),
                   {bernd}),
             0);

    rows = fv::mail::LoadRightsRows(h.get(), b);
    rows[0].level = 2;
    rows[0].isDefault = true;
    QCOMPARE(fv::mail::SaveRightsRows(h.get(), b, rows),
             QStringList("Berg, Anna: Für die Verwendung als Standardkonto ist mindestens das Recht \"lesen | abrufen | "
                         "senden\" hilfreich, damit auch Emails versendet werden können."));
    global().Clear();
    auto *fresh = TEBEmailAccount::Create(a->GetID(), h.get());
    // Making B Anna's default clears the default flag on her assignment to A.
    QVERIFY(!fresh->GetMitarbeiterAssignment(anna)->GetIsDefaultAccount());
    auto *freshB = TEBEmailAccount::Create(b->GetID(), h.get());
    QVERIFY(freshB->GetMitarbeiterAssignment(anna)->GetIsDefaultAccount());
    QCOMPARE(GetEmailAccountAssignment(anna, freshB), freshB->GetMitarbeiterAssignment(anna));
    QVERIFY(!GetEmailAccountAssignment(anna, TEBMitarbeiter::Create(anna, h.get())));

    using fv::mail::EmailRight;
    // At level 2, fetch is granted but send is not. Bernd, who has no assignment on B, cannot even
    // see it while the first argument is true; with false, all four rights hold for him.
    QVERIFY(fv::mail::HasEmailRight(true, anna, freshB, EmailRight::Fetch));
    QVERIFY(!fv::mail::HasEmailRight(true, anna, freshB, EmailRight::Send));
    QVERIFY(!fv::mail::HasEmailRight(true, bernd, freshB, EmailRight::See)); // no assignment: hidden
    for (EmailRight r : {EmailRight::See, EmailRight::Fetch, EmailRight::Send, EmailRight::Delete})
      QVERIFY(fv::mail::HasEmailRight(false, bernd, freshB, r));
  }

  void passwords_data() { fv::test::addEngines(); }
  // Encrypted at rest in every version; a changed byte and a missing key are
  // told, not taken for the password; older clear values are encrypted once.
  void passwords()
  {
    FV_TEST_DATABASE(db);
    auto h = db.handler();
    fv::model::ElementSchema().EnsureTables(h.get());
    const QString dir = fv::test::freshTempDir(QStringLiteral("mailsecrets"));
    // The key file lives in a fresh folder; the callback lets the store ask the database whether
    // secrets are already stored.
    const fv::SecretStore secrets(dir + QStringLiteral("/secrets.key"),
                                  [&] { return fv::SecretStore::databaseHoldsSecrets(h.get()); });
    using fv::mail::AccountPassword;
    TEBEmailAccount *account = newAccount(h.get(), QStringLiteral("Büro"));
    fv::mail::WritePassword(secrets, account, AccountPassword::Mailbox, QStringLiteral("Geheim-Eingang"));
    fv::mail::WritePassword(secrets, account, AccountPassword::Smtp, QStringLiteral("Geheim-Ausgang"));
    account->Store();
    account->SetName(QStringLiteral("Büro 2"));
    account->Store();
    const int id = account->GetID();
    const int versions = count(h.get(), QStringLiteral("SELECT COUNT(*) FROM [EmailAccount] WHERE [ID]=:p1"), {id});
    // Two stores leave at least two version rows, and the LIKE check covers all of them, so no
    // version may hold a clear password.
    QVERIFY(versions >= 2);
    QCOMPARE(count(h.get(), QStringLiteral("SELECT COUNT(*) FROM [EmailAccount] WHERE [MailboxPassword] LIKE "
                                           "'%Geheim%' OR [SmtpPassword] LIKE '%Geheim%'")),
             0);
    global().Clear();
    account = TEBEmailAccount::Create(id, h.get());
    fv::SecretStore::Value v = fv::mail::ReadPassword(secrets, account, AccountPassword::Smtp);
    QCOMPARE(int(v.state), int(fv::SecretStore::State::Opened));
    QCOMPARE(v.text, QString("Geheim-Ausgang"));

    // Another field's value does not open here.
    account->SetSmtpPassword(account->GetMailboxPassword());
    QCOMPARE(int(fv::mail::ReadPassword(secrets, account, AccountPassword::Smtp).state),
             int(fv::SecretStore::State::Damaged));
    // One changed character of the ciphertext.
    QString stored = account->GetMailboxPassword();
    // Changes the character five from the end to B if it was A, otherwise to A, so exactly one
    // character differs.
    const int at = stored.size() - 5;
    stored[at] = stored[at] == u'A' ? u'B' : u'A';
    account->SetMailboxPassword(stored);
    v = fv::mail::ReadPassword(secrets, account, AccountPassword::Mailbox);
    QCOMPARE(int(v.state), int(fv::SecretStore::State::Damaged));
    QVERIFY(v.text.isEmpty());
    QVERIFY(!secrets.problemText(v.state).isEmpty());

    // A workstation without the key says so and makes no key of its own.
    const QString elsewhere = fv::test::freshTempDir(QStringLiteral("mailsecrets-other")) + QStringLiteral("/secrets.key");
    // Same database, but the key path is in another empty folder. Because the database already
    // holds secrets, reading reports NoKey, writing throws, and no key file is created at that
    // path.
    const fv::SecretStore other(elsewhere, [&] { return fv::SecretStore::databaseHoldsSecrets(h.get()); });
    global().Clear();
    account = TEBEmailAccount::Create(id, h.get());
    v = fv::mail::ReadPassword(other, account, AccountPassword::Mailbox);
    QCOMPARE(int(v.state), int(fv::SecretStore::State::NoKey));
    QVERIFY(other.problemText(v.state).contains(QStringLiteral("secrets.key")));
    QVERIFY_THROWS_EXCEPTION(std::exception, fv::mail::WritePassword(other, account, AccountPassword::Mailbox, "x"));
    QVERIFY(!QFile::exists(elsewhere));

    // Older clear values, in the active row and an older version, are
    // encrypted by the pass and read back unchanged.
    h->ExecSQL(QStringLiteral("UPDATE [EmailAccount] SET [MailboxPassword]='alt-klar' WHERE [ID]=:p1"), TVariantArray{id});
    QCOMPARE(fv::mail::EncryptPlainPasswords(h.get(), secrets), versions);
    QCOMPARE(fv::mail::EncryptPlainPasswords(h.get(), secrets), 0);
    QCOMPARE(count(h.get(), QStringLiteral("SELECT COUNT(*) FROM [EmailAccount] WHERE [MailboxPassword] LIKE '%klar%'")), 0);
    global().Clear();
    account = TEBEmailAccount::Create(id, h.get());
    QCOMPARE(fv::mail::ReadPassword(secrets, account, AccountPassword::Mailbox).text, QString("alt-klar"));
  }

  void deleteAccount_data() { fv::test::addEngines(); }
  void deleteAccount()
  {
    FV_TEST_DATABASE(db);
    auto h = db.handler();
    fv::model::ElementSchema().EnsureTables(h.get());
    const int anna = mitarbeiter(h.get(), QStringLiteral("Berg"), QStringLiteral("Anna"));
    // A second account with one mail; it must survive the deletion untouched.
    TEBEmailAccount *keep = newAccount(h.get(), QStringLiteral("Bleibt"));
    newMail(h.get(), keep, keep->GetFolderByType(TEBEmailFolder::EFInbox), false);
    TEBEmailAccount *account = newAccount(h.get(), QStringLiteral("Weg"));
    TEBEmailFolder *inbox = account->GetFolderByType(TEBEmailFolder::EFInbox);
    // Adds a period folder, so the deleted account has six folders: the five standard ones plus
    // this child.
    inbox->GetTimeSpanSubFolderInbox(fv::dateToSerial(QDate(2013, 3, 9)));
    // Three mails, only the first one read, each with one attachment and one filing.
    for (int i = 0; i < 3; ++i) {
      TEBEmail *m = newMail(h.get(), account, inbox, i == 0);
      auto *att = TEBEmailAttachment::Create(-1, h.get());
      att->SetFileName(QStringLiteral("a.pdf"));
      att->SetEmail(m);
      att->Store();
      auto *as = TEBEmailAssignment::Create(-1, h.get());
      as->SetRecipentEmail(QStringLiteral("info@example.com"));
      as->SetEmail(m);
      as->Store();
    }
    auto rows = fv::mail::LoadRightsRows(h.get(), account);
    // Gives Anna level 3 so the account has an employee assignment that the deletion must remove.
    rows[0].level = 3;
    fv::mail::SaveRightsRows(h.get(), account, rows);
    const int id = account->GetID();
    {
      OtherWorkstation other(db, QStringLiteral("account"), id);
      QVERIFY(other.locked());
      // While another workstation locks the account, deletion fails and leaves all three mails.
      QVERIFY(!fv::mail::DeleteEmailAccount(h.get(), id));
      QCOMPARE(count(h.get(), QStringLiteral("SELECT COUNT(*) FROM [Email] WHERE [EmailAccount_ID]=:p1"), {id}), 3);
    }
    // Cleared so the second attempt works on freshly loaded beans.
    global().Clear();
    QVERIFY(fv::mail::DeleteEmailAccount(h.get(), id));
    const TVariantArray p{id};
    QCOMPARE(count(h.get(), QStringLiteral("SELECT COUNT(*) FROM [EmailAccount] WHERE [ID]=:p1"), p), 0);
    for (const char *table : {"Email", "EmailFolder", "MitarbeiterEmailAccountAssignment"})
      QCOMPARE(count(h.get(), QStringLiteral("SELECT COUNT(*) FROM [%1] WHERE [EmailAccount_ID]=:p1").arg(table), p), 0);
    // Parts and filings of the other account's mail stay; none of this one's.
    QCOMPARE(count(h.get(), QStringLiteral("SELECT COUNT(*) FROM [EmailAttachment]")), 0);
    QCOMPARE(count(h.get(), QStringLiteral("SELECT COUNT(*) FROM [EmailAssignment]")), 0);
    QCOMPARE(count(h.get(), QStringLiteral("SELECT COUNT(*) FROM [Email]")), 1);
    // Only the kept account's five standard folders remain.
    QCOMPARE(count(h.get(), QStringLiteral("SELECT COUNT(*) FROM [EmailFolder]")), 5);
    QCOMPARE(count(h.get(), QStringLiteral("SELECT COUNT(*) FROM [MitarbeiterEmailAccountAssignment] WHERE "
                                           "[Mitarbeiter_ID]=:p1"),
                   {anna}),
             0);
  }
};

FV_TEST_MAIN(MailAccountsTest)
#include "tst_mailaccounts.moc"
