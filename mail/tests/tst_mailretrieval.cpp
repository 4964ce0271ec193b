// Fetching mail from a real server: the Dovecot of the test fixture over
// POP3 and IMAP with TLS, into SQLite and PostgreSQL. The register of
// fetched messages, the recipient filter, deleting on the server, a store
// that fails, filing against the elements whose addresses a mail carries,
// certificates and logins, and two workstations fetching one account at once.
#include "db/SecretStore.h"
#include "db/tests/DbTestUtil.h"
#include "entity/EntityBeanList.h"
#include "mail/AccountPasswords.h"
#include "mail/retrieval/EmailConnections.h"
#include "mail/retrieval/EmailHelper.h"
#include "mail/retrieval/EmailRetrieval.h"
#include "model/Data.h"
#include "model/EBEmail.h"
#include "model/EBEmailAccount.h"
#include "model/EBEmailFolder.h"
#include "model/EBKontakt.h"
#include "model/EBKunde.h"
#include "entity/EntitySchema.h"
#include "model/ModelClasses.h"
#include "core/LogFile.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QTcpServer>
#include <QtTest>

using namespace fv::mail;
using fv::test::TestDatabase;

namespace {

// ok is true only when both plain IMAP and POP3 ports are nonzero; the TLS ports, CA path, home
// and log path may stay empty.
struct Dovecot {
  QString host;
  quint16 imap = 0, imaps = 0, pop3 = 0, pop3s = 0;
  QString ca, home, log;
  bool ok = false;
};

// Reads key=value lines from the file named by FELVARO_DOVECOT_INFO; the value is everything after
// the first '=', unknown keys are ignored, a bad port reads as 0, and a missing file leaves ok
// false.
Dovecot dovecot()
{
  Dovecot d;
  QFile f(qEnvironmentVariable("FELVARO_DOVECOT_INFO"));
  if (!f.open(QIODevice::ReadOnly)) return d;
  for (const QByteArray &line : f.readAll().split('\n')) {
    const QString l = QString::fromUtf8(line).trimmed();
    const QString key = l.section(QLatin1Char('='), 0, 0), value = l.section(QLatin1Char('='), 1);
    if (key == QLatin1String("host")) d.host = value;
    if (key == QLatin1String("imap")) d.imap = quint16(value.toUInt());
    if (key == QLatin1String("imaps")) d.imaps = quint16(value.toUInt());
    if (key == QLatin1String("pop3")) d.pop3 = quint16(value.toUInt());
    if (key == QLatin1String("pop3s")) d.pop3s = quint16(value.toUInt());
    if (key == QLatin1String("ca")) d.ca = value;
    if (key == QLatin1String("home")) d.home = value;
    if (key == QLatin1String("log")) d.log = value;
  }
  d.ok = d.imap && d.pop3;
  return d;
}

// Declares a const Dovecot named by the argument; without a running server the test fails in CI
// and is skipped elsewhere.
#define REQUIRE_DOVECOT(d)                                                        \
  const Dovecot d = dovecot();                                                    \
  if (!d.ok) {                                                                    \
    if (fv::test::inCi()) QFAIL("Dovecot-Testserver nicht gestartet");            \
    QSKIP("Dovecot-Testserver nicht gestartet (ctest startet ihn)");              \
  }

// A mailbox of its own for every case: user01..user40.
QString freshUser()
{
  // The counter shifts each call in one process; for example a pid of 1000 gives 1000 % 36 + 1 =
  // 29, so "user29" first and "user30" next, always within 1..36.
  static int next = 0;
  // Child processes and reruns never reuse a mailbox: the pid spreads them.
  const int n = (QCoreApplication::applicationPid() + next++) % 36 + 1; // 37..40: the journeys
  // Zero-padded to two digits, so 5 becomes "user05".
  return QStringLiteral("user%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString maildir(const Dovecot &d, const QString &user)
{
  return d.home + QLatin1Char('/') + user + QStringLiteral("/Maildir");
}

void emptyMailbox(const Dovecot &d, const QString &user)
{
  // The whole home directory goes first so mails from earlier runs cannot be counted; mkpath then
  // recreates the home and Maildir parents along with new, cur and tmp.
  QDir(d.home + QLatin1Char('/') + user).removeRecursively();
  for (const char *sub : {"new", "cur", "tmp"}) {
    const QString p = maildir(d, user) + QLatin1Char('/') + QLatin1String(sub);
    QDir().mkpath(p);
  }
  // The server runs as another user and must write here.
  for (const QString &p : {d.home + QLatin1Char('/') + user, maildir(d, user), maildir(d, user) + "/new",
                           maildir(d, user) + "/cur", maildir(d, user) + "/tmp"})
    QFile::setPermissions(p, QFileDevice::Permissions(0x7777));
}

// Writes the message straight into Maildir/new under the given file name, where the server picks
// it up as delivered; 0x6666 sets read and write for every class in Qt's permission flags so the
// server may move or delete it.
void deliver(const Dovecot &d, const QString &user, const QString &name, const QByteArray &message)
{
  const QString path = maildir(d, user) + QStringLiteral("/new/") + name;
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(message);
  f.close();
  QFile::setPermissions(path, QFileDevice::Permissions(0x6666));
}

// Builds a minimal plain-text message with CRLF line ends, a fixed date and body, and a Cc header
// only when cc is given.
QByteArray message(const QString &from, const QString &to, const QString &subject, const QString &cc = {})
{
  QByteArray m = "From: " + from.toUtf8() + "\r\nTo: " + to.toUtf8() + "\r\n";
  if (!cc.isEmpty()) m += "Cc: " + cc.toUtf8() + "\r\n";
  m += "Subject: " + subject.toUtf8() + "\r\nDate: Mon, 14 Dec 2026 08:00:00 +0000\r\nMIME-Version: 1.0\r\n"
       "Content-Type: text/plain; charset=utf-8\r\n\r\nHallo\r\n";
  return m;
}

// Counts files in new and cur but not tmp, which is how the tests see whether a message was
// deleted on the server.
int onServer(const Dovecot &d, const QString &user)
{
  return int(QDir(maildir(d, user) + "/new").entryList(QDir::Files).size() +
             QDir(maildir(d, user) + "/cur").entryList(QDir::Files).size());
}

// Used both for COUNT and SUM queries and for single IDs.
int count(TQVDatabaseHandler *h, const QString &sql, const TVariantArray &p = {})
{
  return h->CalcSQL_Int(-1, sql, p);
}

// applicationData points at a per-test temp directory ending in '/', so the cache file and dumps
// the tests inspect land there, and the secret store's key file lives in it too.
struct Rig {
  TQVDatabaseHandler *h;
  QString dir;
  std::shared_ptr<fv::SecretStore> secrets;
  Dovecot d;

  Rig(TQVDatabaseHandler *handler, const Dovecot &dc, const QString &name)
      : h(handler), dir(fv::test::freshTempDir(name) + QLatin1Char('/')), d(dc)
  {
    secrets = std::make_shared<fv::SecretStore>(dir + QStringLiteral("secrets.key"));
  }

  ConnectionContext context(const QString &installID = QStringLiteral("{TEST-DB}")) const
  {
    ConnectionContext c;
    c.handler = h;
    c.applicationData = dir;
    c.installID = installID;
    c.secrets = secrets;
    c.transport.timeoutMs = 15000;
    // Adds the fixture's CA so TLS to the local server verifies; the untrusted case clears this
    // list again.
    c.transport.extraCaCertificates = QSslCertificate::fromPath(d.ca);
    return c;
  }

  // The port follows the mode: implicit TLS uses the TLS port, every other mode the plain one;
  // CreateDefaultFolders supplies the inbox later tests look up by type.
  TEBEmailAccount *account(const QString &user, bool imap, TlsMode tls = TlsMode::IfPossible, const QString &password = "geheim")
  {
    auto *a = TEBEmailAccount::Create(-1, h);
    a->SetName(QStringLiteral("Konto ") + user);
    a->SetAutoReceive(true);
    a->SetMailboxType(imap ? TEBEmailAccount::EMIMAP : TEBEmailAccount::EMPOP3);
    a->SetMailboxHost(QStringLiteral("127.0.0.1"));
    a->SetMailboxPort(tls == TlsMode::Implicit ? (imap ? d.imaps : d.pop3s) : (imap ? d.imap : d.pop3));
    a->SetMailboxTLS(int(tls));
    a->SetMailboxUser(user);
    a->Store();
    WritePassword(*secrets, a, AccountPassword::Mailbox, password);
    a->Store();
    a->CreateDefaultFolders();
    return a;
  }
};

// ctx is taken by value, so setting its handler here leaves the caller's copy alone while hooks
// such as insideStore pass through; returns the status text of the single row.
QString runOne(TFEmailConnections &c, TQVDatabaseHandler *h, TEBEmailAccount *a, RetrievalRun::Context ctx = {})
{
  ctx.handler = h;
  RetrievalRun run(c, ctx);
  RetrievalRow row;
  row.name = a->GetName();
  row.accountID = a->GetID();
  run.retrieveAccount(row, a);
  return row.status();
}

// Yields an empty string when the log is unreadable, so the log checks then fail instead of
// throwing.
QString dovecotLog(const Dovecot &d)
{
  QFile f(d.log);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void registerChildren();

} // namespace

class TestMailRetrieval : public QObject {
  Q_OBJECT
private slots:
  void initTestCase()
  {
    TQVDatabaseFactory::registerStandardClasses();
    fv::model::RegisterModelClasses();
  }
  // Clears the global bean list after every row, so entities loaded from one database do not carry
  // into the next.
  void cleanup() { TEntityBeanGlobalList::Instance().Clear(); }

  void registerAndFiling_data()
  {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("imap");
    // Four rows: each engine with POP3 and with IMAP.
    for (const char *e : {"sqlite", "postgres"})
      for (bool imap : {false, true})
        QTest::newRow(qPrintable(QStringLiteral("%1/%2").arg(QLatin1String(e), imap ? "imap" : "pop3")))
            << QString::fromLatin1(e) << imap;
  }
  // Three messages, one fetched before: two mails, "2 neue Emails", two new
  // register rows; the cache file gone, nothing is fetched twice; filed by
  // the sender's and the copy's addresses.
  void registerAndFiling()
  {
    QFETCH(bool, imap);
    REQUIRE_DOVECOT(d);
    FV_TEST_DATABASE(db);
    auto hp = db.handler();
    TQVDatabaseHandler *h = hp.get();
    fv::model::ElementSchema().EnsureTables(h);
    Rig rig(h, d, QStringLiteral("register"));
    const QString user = freshUser();
    emptyMailbox(d, user);
    // Only the second message exists at first, so exactly one message gets registered as fetched
    // before the run.
    deliver(d, user, "2.eml", message("fremd@x.de", "ich@firma.de", "Zweite"));

    TData data(TData::Context{[h] { return h; }});
    auto *kunde = TEBKunde::Create(-1, h);
    kunde->SetValue("Name", "Kunde");
    kunde->SetValue("Email1", "info@kunde.de");
    kunde->Store(true);
    data.SetEmailAdressCacheElement(kunde, false);
    auto *kontakt = TEBKontakt::Create(-1, h);
    kontakt->SetValue("Name", "Eva");
    // The stored address is mixed case while the mail is sent from its lower-case form; the filing
    // checks below show the match ignores case.
    kontakt->SetValue("Email2", "Eva.Privat@kontakt.de");
    kontakt->Store(true);
    data.SetEmailAdressCacheElement(kontakt, false);

    TEBEmailAccount *account = rig.account(user, imap);
    {
      // One of the three was fetched before.
      TFEmailConnections c(rig.context());
      QString error;
      QString known;
      if (imap) {
        QVERIFY2(c.IMAP4Connect(account, error), qPrintable(error));
        QVERIFY2(c.IMAP4SelectFolder(account, "INBOX", error), qPrintable(error));
        QStringList list;
        QVERIFY(c.IMAP4GetMessageList(account, list, error, true));
        QCOMPARE(list.size(), 1);
        known = list.first();
        // IMAP message keys contain a ':', unlike the POP3 UIDL taken as is.
        QVERIFY(known.contains(QLatin1Char(':')));
      } else {
        QVERIFY2(c.POP3Connect(account, error), qPrintable(error));
        std::vector<std::pair<QString, int>> list;
        QVERIFY(c.POP3GetMessageList(account, list, error, true));
        QCOMPARE(list.size(), size_t(1));
        known = list.front().first;
      }
      // Called with false it only asks; called with true it registers the key, after which it
      // reports the message as known.
      QVERIFY(c.IsNewEmail(account->GetID(), known, false));
      c.IsNewEmail(account->GetID(), known, true);
      QVERIFY(!c.IsNewEmail(account->GetID(), known, false));
    }
    deliver(d, user, "1.eml", message("Eva <eva.privat@kontakt.de>", "ich@firma.de", "Erste", "info@kunde.de"));
    QFile latin1(QStringLiteral(MAIL_TEST_DATA "/latin1-8bit-body.eml"));
    QVERIFY(latin1.open(QIODevice::ReadOnly));
    const QByteArray latin1Raw = latin1.readAll();
    deliver(d, user, "3.eml", latin1Raw);
    {
      // Everything the run logs, debug traces included, goes to a file of the test's own.
      SetProcessLogFile(std::make_unique<TLogFile>(QStringLiteral("test"), rig.dir + QStringLiteral("Log.txt")));
      TFEmailConnections c(rig.context());
      // Three messages on the server, one registered earlier, hence two new.
      QCOMPARE(runOne(c, h, account), QStringLiteral("2 neue Emails"));
      SetProcessLogFile(nullptr);
      QFile log(rig.dir + QStringLiteral("Log.txt"));
      QVERIFY(log.open(QIODevice::ReadOnly));
      const QByteArray logged = log.readAll();
      // The run's log must show the masked login command and never the password.
      QVERIFY(logged.contains(imap ? "LOGIN ****" : "PASS ****"));
      QVERIFY(!logged.contains("geheim"));
    }
    // An 8-bit Latin-1 message is kept byte for byte.
    TQVDataSet *rawSet = h->OpenSQL(QStringLiteral("SELECT MessageRaw FROM Email WHERE Subject=:p1"),
                                    TVariantArray{QStringLiteral("Grüße aus Köln")});
    QVERIFY(!rawSet->Eof());
    QCOMPARE(rawSet->Fields(0).AsBytes(), latin1Raw);
    rawSet->Close();
    // Two mails stored, but the register holds three: the two new plus the one registered by hand.
    QCOMPARE(count(h, "SELECT COUNT(*) FROM Email WHERE VersionHistoryActive=1"), 2);
    QCOMPARE(count(h, "SELECT COUNT(*) FROM EmailIDs WHERE Account_ID=:p1", {account->GetID()}), 3);
    QCOMPARE(onServer(d, user), 3); // the account keeps them on the server
    QVERIFY(dovecotLog(d).contains(QStringLiteral("user=<%1>").arg(user)));
    // The server log shows a PLAIN login over TLS, so IfPossible did upgrade the connection.
    QVERIFY(QRegularExpression(QStringLiteral("Login: user=<%1>, method=PLAIN.*TLS").arg(user)).match(dovecotLog(d)).hasMatch());

    // Filed: the contact by its second address as sender, the customer as copy.
    const int mailID = count(h, "SELECT ID FROM Email WHERE Subject='Erste' AND VersionHistoryActive=1");
    // Two assignments for the mail, one per element whose address it carries, each with its own
    // RecipentKind.
    QCOMPARE(count(h, "SELECT COUNT(*) FROM EmailAssignment WHERE Email_ID=:p1 AND VersionHistoryActive=1", {mailID}), 2);
    QCOMPARE(count(h, "SELECT ElementID FROM EmailAssignment WHERE Email_ID=:p1 AND RecipentKind=4", {mailID}), kontakt->GetID());
    QCOMPARE(count(h, "SELECT ElementID FROM EmailAssignment WHERE Email_ID=:p1 AND RecipentKind=1", {mailID}), kunde->GetID());
    QCOMPARE(count(h, "SELECT COUNT(*) FROM Email WHERE Subject='Erste' AND VersionHistoryActive=1"), 1);
    QCOMPARE(count(h, "SELECT COUNT(*) FROM EmailAssignment WHERE VersionHistoryActive=1"), 2);

    // The cache file is an accelerator only: without it the register decides.
    QFile::remove(rig.dir + "EmailNewCache.txt");
    {
      TFEmailConnections c(rig.context());
      // Without the cache file the register still knows all three, and the run writes the cache
      // file anew.
      QCOMPARE(runOne(c, h, account), QStringLiteral("Keine neuen Emails"));
    }
    QVERIFY(QFile::exists(rig.dir + "EmailNewCache.txt"));
    // Another database's cache file says nothing about this one.
    h->ExecSQL("DELETE FROM EmailIDs");
    {
      TFEmailConnections c(rig.context(QStringLiteral("{ANDERE-DB}")));
      QCOMPARE(runOne(c, h, account), QStringLiteral("3 neue Emails"));
    }
  }

  void filterAndDeleteOnServer_data()
  {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("imap");
    QTest::newRow("sqlite/pop3") << "sqlite" << false;
    QTest::newRow("postgres/imap") << "postgres" << true;
  }
  // Outside the recipient filter: stays on the server, unregistered, looked
  // at again; inside: stored, registered and deleted on the server.
  void filterAndDeleteOnServer()
  {
    QFETCH(bool, imap);
    REQUIRE_DOVECOT(d);
    FV_TEST_DATABASE(db);
    auto hp = db.handler();
    TQVDatabaseHandler *h = hp.get();
    fv::model::ElementSchema().EnsureTables(h);
    Rig rig(h, d, QStringLiteral("filter"));
    const QString user = freshUser();
    emptyMailbox(d, user);
    deliver(d, user, "1.eml", message("a@x.de", "Buero <buero@firma.de>", "Für das Büro"));
    deliver(d, user, "2.eml", message("a@x.de", "privat@firma.de", "Privat"));
    TEBEmailAccount *account = rig.account(user, imap);
    account->SetMailboxFilterRecipientsActive(true);
    account->SetMailboxFilterRecipients("\r\nbuero@\r\n");
    account->SetMailboxDeleteOnServer(true);
    account->Store();
    // Two runs: the first stores and deletes the office mail, the second looks at the private mail
    // again and skips it again; both times one message stays on the server, one register row
    // exists and no "Privat" mail is stored.
    for (int run = 0; run < 2; ++run) {
      TFEmailConnections c(rig.context());
      QCOMPARE(runOne(c, h, account), run == 0 ? QStringLiteral("1 neue Email") : QStringLiteral("Keine neuen Emails"));
      QCOMPARE(onServer(d, user), 1);
      QCOMPARE(count(h, "SELECT COUNT(*) FROM EmailIDs"), 1);
      QCOMPARE(count(h, "SELECT COUNT(*) FROM Email WHERE Subject='Privat'"), 0);
    }
  }

  void cancelLeavesTheRest_data() { fv::test::addEngines(); }
  // "Abbrechen" during an account: the message being fetched is finished,
  // the others stay on the server, unregistered.
  void cancelLeavesTheRest()
  {
    REQUIRE_DOVECOT(d);
    FV_TEST_DATABASE(db);
    auto hp = db.handler();
    TQVDatabaseHandler *h = hp.get();
    fv::model::ElementSchema().EnsureTables(h);
    Rig rig(h, d, QStringLiteral("cancel"));
    const QString user = freshUser();
    emptyMailbox(d, user);
    for (int i = 0; i < 3; ++i) deliver(d, user, QStringLiteral("%1.eml").arg(i), message("a@x.de", "b@x.de", "C"));
    TEBEmailAccount *account = rig.account(user, false);
    account->SetMailboxDeleteOnServer(true);
    account->Store();
    TFEmailConnections c(rig.context());
    RetrievalRun *running = nullptr;
    RetrievalRun::Context ctx;
    ctx.handler = h;
    // running is still null until the line after construction, so the check keeps any early
    // callback from touching the run; cancel is asked as soon as the first row reports progress.
    ctx.changed = [&] {
      // The user presses "Abbrechen" as soon as the first message is in.
      if (running && !running->rows().empty() && running->rows().front().progress > 0) running->cancel();
    };
    RetrievalRun run(c, ctx);
    running = &run;
    // prepare takes the account IDs to fetch; run() returns only once the run ended or was
    // cancelled.
    QVERIFY(run.prepare({account->GetID()}));
    run.run();
    QVERIFY(run.cancelled());
    QCOMPARE(run.rows().front().status(), QStringLiteral("1 neue Email"));
    // With delete-on-server, the one finished message is gone and two stay, matching one register
    // row and one mail row.
    QCOMPARE(onServer(d, user), 2);
    QCOMPARE(count(h, "SELECT COUNT(*) FROM EmailIDs"), 1);
    QCOMPARE(count(h, "SELECT COUNT(*) FROM Email"), 1);
  }

  void failedStoreStaysOnServer_data()
  {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("imap");
    QTest::newRow("sqlite/imap") << "sqlite" << true;
    QTest::newRow("postgres/pop3") << "postgres" << false;
  }
  // One message fails to store: reported, neither deleted nor registered,
  // no half of it in the database; the others are stored.
  void failedStoreStaysOnServer()
  {
    QFETCH(bool, imap);
    REQUIRE_DOVECOT(d);
    FV_TEST_DATABASE(db);
    auto hp = db.handler();
    TQVDatabaseHandler *h = hp.get();
    fv::model::ElementSchema().EnsureTables(h);
    Rig rig(h, d, QStringLiteral("failed"));
    const QString user = freshUser();
    emptyMailbox(d, user);
    deliver(d, user, "1.eml", message("a@x.de", "b@x.de", "Eins"));
    deliver(d, user, "2.eml", message("a@x.de", "b@x.de", "Kaputt"));
    deliver(d, user, "3.eml", message("a@x.de", "b@x.de", "Drei"));
    TEBEmailAccount *account = rig.account(user, imap);
    account->SetMailboxDeleteOnServer(true);
    account->Store();
    TFEmailConnections c(rig.context());
    RetrievalRun::Context ctx;
    // The hook throws for the "Kaputt" message only; its text becomes the first status line,
    // followed by the count of the two stored.
    ctx.insideStore = [](const QByteArray &raw) {
      if (raw.contains("Subject: Kaputt")) throw fv::Exception(QStringLiteral("Platte voll"));
    };
    const QString status = runOne(c, h, account, ctx);
    QCOMPARE(status, QStringLiteral("Die Email konnte nicht gespeichert werden: Platte voll\r\n2 neue Emails"));
    // Only the failed message stays on the server, and it is not registered.
    QCOMPARE(onServer(d, user), 1);
    QCOMPARE(count(h, "SELECT COUNT(*) FROM EmailIDs"), 2);
    QCOMPARE(count(h, "SELECT COUNT(*) FROM Email WHERE Subject='Kaputt'"), 0);
    QCOMPARE(count(h, "SELECT COUNT(*) FROM EmailAttachment"), 0);
    // One Email_*.txt dump is written to the data directory; masking with 0x0077 covers Qt's group
    // and other permission bits, which must all be clear.
    const QStringList dumps = QDir(rig.dir).entryList({"Email_*.txt"});
    QCOMPARE(dumps.size(), 1);
    QCOMPARE(int(QFile::permissions(rig.dir + dumps.first()) & 0x0077), 0);
    // Counters of the inbox's time-span folder: the two stored ones.
    TEBEmailFolder *inbox = account->GetFolderByType(TEBEmailFolder::EFInbox);
    TEBEmailFolder *month = inbox->GetTimeSpanSubFolderInbox(46005.0);
    Q_UNUSED(month);
    // The summed EmailCount over active folders counts only the two stored messages.
    QCOMPARE(count(h, "SELECT SUM(EmailCount) FROM EmailFolder WHERE VersionHistoryActive=1"), 2);
  }

  void tlsAndLogin_data()
  {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("imap");
    // expected is a prefix of the error text; empty means Connect must succeed with an empty
    // error.
    QTest::addColumn<QString>("expected");  // "" = connects
    for (bool imap : {false, true}) {
      const QString p = imap ? "imap" : "pop3";
      QTest::newRow(qPrintable(p + " implicit TLS")) << "sqlite" << "implicit" << imap << "";
      QTest::newRow(qPrintable(p + " required STARTTLS")) << "sqlite" << "required" << imap << "";
      QTest::newRow(qPrintable(p + " CRAM-MD5")) << "sqlite" << "cram" << imap << "";
      QTest::newRow(qPrintable(p + " untrusted CA")) << "sqlite" << "untrusted" << imap
                                                     << "Dem Zertifikat des Servers wird nicht vertraut";
      QTest::newRow(qPrintable(p + " wrong password")) << "sqlite" << "password" << imap
                                                       << (imap ? kImapLoginFailedText : kLoginFailedText);
      QTest::newRow(qPrintable(p + " closed port")) << "sqlite" << "closed" << imap
                                                    << "Der Server hat die Verbindung verweigert.";
    }
  }
  void tlsAndLogin()
  {
    QFETCH(QString, kind);
    QFETCH(bool, imap);
    QFETCH(QString, expected);
    REQUIRE_DOVECOT(d);
    FV_TEST_DATABASE(db);
    auto hp = db.handler();
    TQVDatabaseHandler *h = hp.get();
    fv::model::ElementSchema().EnsureTables(h);
    Rig rig(h, d, QStringLiteral("tls"));
    const QString user = freshUser();
    emptyMailbox(d, user);
    // Both implicit and untrusted use the implicit-TLS port, required demands STARTTLS, and all
    // other kinds leave TLS as IfPossible.
    const TlsMode tls = kind == "implicit" || kind == "untrusted" ? TlsMode::Implicit
                        : kind == "required"                     ? TlsMode::Required
                                                                 : TlsMode::IfPossible;
    TEBEmailAccount *account = rig.account(user, imap, tls, kind == "password" ? "falsch" : "geheim");
    if (kind == "cram") {
      account->SetMailboxSASL(true);
      account->Store();
    }
    // Listening on an ephemeral local port and closing it leaves a port nobody serves, so the
    // connection is refused.
    if (kind == "closed") {
      QTcpServer probe;
      QVERIFY(probe.listen(QHostAddress::LocalHost));
      account->SetMailboxPort(probe.serverPort());
      probe.close();
      account->Store();
    }
    ConnectionContext ctx = rig.context();
    if (kind == "untrusted") ctx.transport.extraCaCertificates.clear();
    QStringList prompts;
    // Records each error text the password prompt is shown and returns a default-constructed
    // result.
    ctx.askPassword = [&](TEBEmailAccount *, const QString &, const QString &, const QString &errorText) {
      prompts << errorText;
      return PasswordPromptResult{};
    };
    TFEmailConnections c(ctx);
    QString error;
    const bool ok = imap ? c.IMAP4Connect(account, error) : c.POP3Connect(account, error);
    QCOMPARE(ok, expected.isEmpty());
    QVERIFY2(expected.isEmpty() ? error.isEmpty() : error.startsWith(expected), qPrintable(error));
    // A wrong POP3 password shows the prompt once with the login-failed text; IMAP shows none.
    if (kind == "password") QCOMPARE(prompts, imap ? QStringList() : QStringList{kLoginFailedText});
    if (kind == "cram")
      QVERIFY(QRegularExpression(QStringLiteral("Login: user=<%1>, method=CRAM-MD5").arg(user)).match(dovecotLog(d)).hasMatch());
    // The fingerprint is taken from server.crt beside the CA file and must appear in the error; a
    // trustedFingerprint callback returning it lets Connect succeed, while returning a different
    // value makes it fail again.
    if (kind == "untrusted") {
      // Trusted by its fingerprint after an explicit yes; refused again once it changes.
      const QString fp = QSslCertificate::fromPath(QFileInfo(d.ca).path() + "/server.crt").value(0).isNull()
                             ? QString()
                             : certificateFingerprint(QSslCertificate::fromPath(QFileInfo(d.ca).path() + "/server.crt").first());
      QVERIFY(error.contains(fp));
      ctx.trustedFingerprint = [fp](int) { return fp; };
      TFEmailConnections trusted(ctx);
      QVERIFY2(imap ? trusted.IMAP4Connect(account, error) : trusted.POP3Connect(account, error), qPrintable(error));
      ctx.trustedFingerprint = [](int) { return QStringLiteral("00:11"); };
      TFEmailConnections changed(ctx);
      QVERIFY(!(imap ? changed.IMAP4Connect(account, error) : changed.POP3Connect(account, error)));
    }
  }

  void connectionTest_data()
  {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("imap");
    // messages of -1 selects the wrong password; 0, 1 and 3 are delivered before testing.
    QTest::addColumn<int>("messages");
    QTest::addColumn<QString>("expected");
    const QString ok = QStringLiteral("Die Verbindung konnte erfolgreich hergestellt werden.\r\n");
    for (bool imap : {false, true}) {
      const QString p = imap ? "imap" : "pop3";
      QTest::newRow(qPrintable(p + " none")) << "sqlite" << imap << 0
                                             << ok + "Momentan befinden sich keine Emails auf dem Server.";
      QTest::newRow(qPrintable(p + " one")) << "sqlite" << imap << 1
                                            << ok + "Momentan befindet sich eine gelesene oder ungelesene Email auf dem Server.";
      QTest::newRow(qPrintable(p + " three")) << "sqlite" << imap << 3
                                              << ok + "Momentan befinden sich 3 gelesene und ungelesene Emails auf dem Server.";
      QTest::newRow(qPrintable(p + " failure")) << "sqlite" << imap << -1
                                                << (imap ? "Die Verbindung konnte NICHT hergestellt werden:\r\n" + kImapLoginFailedText + "\r\n"
                                                         : "Die Verbindung konnte NICHT hergestellt werden:\r\n" + kLoginFailedText);
    }
  }
  // "Verbindung testen" counts what is on the server, fetched before or not.
  void connectionTest()
  {
    QFETCH(bool, imap);
    QFETCH(int, messages);
    REQUIRE_DOVECOT(d);
    FV_TEST_DATABASE(db);
    auto hp = db.handler();
    TQVDatabaseHandler *h = hp.get();
    fv::model::ElementSchema().EnsureTables(h);
    Rig rig(h, d, QStringLiteral("connectiontest"));
    const QString user = freshUser();
    emptyMailbox(d, user);
    for (int i = 0; i < messages; ++i) deliver(d, user, QStringLiteral("%1.eml").arg(i), message("a@x.de", "b@x.de", "T"));
    TEBEmailAccount *account = rig.account(user, imap, TlsMode::IfPossible, messages < 0 ? "falsch" : "geheim");
    TFEmailConnections c(rig.context());
    // Messages are fetched first, so the count reported below includes those already fetched.
    if (messages > 0) QCOMPARE(runOne(c, h, account), NewEmailsText(messages));
    QTEST(TestIncomingConnection(c, account), "expected");
  }

  void twoWorkstationsMakeOneTimeSpanFolder_data() { fv::test::addEngines(); }
  // Two workstations file a mail of a new month at the same moment: one folder for the month.
  void twoWorkstationsMakeOneTimeSpanFolder()
  {
    FV_TEST_DATABASE(db);
    auto hp = db.handler();
    TQVDatabaseHandler *h = hp.get();
    fv::model::ElementSchema().EnsureTables(h);
    auto *account = TEBEmailAccount::Create(-1, h);
    account->SetName(QStringLiteral("Zentrale"));
    // 2 selects month folders.
    account->SetMailboxMakeTimespanFolders(2); // month
    account->Store();
    account->CreateDefaultFolders();
    const int inbox = account->GetFolderByType(TEBEmailFolder::EFInbox)->GetID();
    std::vector<std::unique_ptr<QProcess>> children;
    // Each child loads the inbox and reports "ready"; only after both are waiting does each get
    // "go", so both ask for the new month's folder at nearly the same moment.
    for (int i = 0; i < 2; ++i) {
      // childArgs() puts the password into the environment the child then takes.
      const QStringList args = db.childArgs() << QString::number(inbox);
      children.emplace_back(fv::test::startChild(QStringLiteral("timespan"), args));
      QVERIFY(fv::test::waitForOutput(*children.back(), "ready"));
    }
    for (auto &c : children) c->write("go\n");
    for (auto &c : children) {
      c->closeWriteChannel();
      QVERIFY(c->waitForFinished(60000));
      QCOMPARE(c->exitCode(), 0);
    }
    // Whichever child created it, exactly one folder of that type must exist below the inbox.
    QCOMPARE(count(h, "SELECT COUNT(*) FROM EmailFolder WHERE FolderType=5 AND parent_ID=:p1", {inbox}), 1);
  }

  void twoWorkstationsFetchOneAccount_data() { fv::test::addEngines(); }
  // Two processes fetch the same account at the same moment: every message
  // ends up stored and registered exactly once.
  void twoWorkstationsFetchOneAccount()
  {
    REQUIRE_DOVECOT(d);
    FV_TEST_DATABASE(db);
    auto hp = db.handler();
    TQVDatabaseHandler *h = hp.get();
    fv::model::ElementSchema().EnsureTables(h);
    Rig rig(h, d, QStringLiteral("concurrent"));
    const QString user = freshUser();
    emptyMailbox(d, user);
    for (int i = 0; i < 6; ++i) deliver(d, user, QStringLiteral("%1.eml").arg(i), message("a@x.de", "b@x.de", QStringLiteral("Nr %1").arg(i)));
    TEBEmailAccount *account = rig.account(user, false);
    std::vector<std::unique_ptr<QProcess>> children;
    for (int i = 0; i < 2; ++i) {
      // Both children share the database and the key file, so they read the same password, but
      // each gets its own data directory and so its own cache file.
      const QStringList args = db.childArgs() + QStringList{QString::number(account->GetID()), rig.dir + "secrets.key",
                                                            fv::test::freshTempDir(QStringLiteral("ws%1").arg(i))};
      children.emplace_back(fv::test::startChild(QStringLiteral("fetch"), args));
    }
    QStringList statuses;
    for (auto &c : children) {
      QVERIFY(c->waitForFinished(120000));
      QCOMPARE(c->exitCode(), 0);
      statuses << QString::fromUtf8(c->readAllStandardOutput()).trimmed();
    }
    QCOMPARE(count(h, "SELECT COUNT(*) FROM Email WHERE VersionHistoryActive=1"), 6);
    QCOMPARE(count(h, "SELECT COUNT(*) FROM EmailIDs"), 6);
    // Six distinct UIDLs in six register rows means no message was registered twice.
    QCOMPARE(count(h, "SELECT COUNT(DISTINCT Message_UIDL) FROM EmailIDs"), 6);
    // Accepted outcomes: one child took all six, or both statuses report new mail; "Keine neuen
    // Emails" does not contain "neue Email".
    QVERIFY2(statuses.contains(QStringLiteral("6 neue Emails")) ||
                 (statuses.join("|").count(QStringLiteral("neue Email")) == 2),
             qPrintable(statuses.join(" | ")));
  }
};

namespace {
// A workstation fetching one account: args = database, account ID, key file, data folder.
int fetchChild(const QStringList &args)
{
  TQVDatabaseFactory::registerStandardClasses();
  fv::model::RegisterModelClasses();
  auto h = TestDatabase::handlerFromArgs(args);
  // The last three arguments are account ID, key file and data folder, counted from the end
  // because the database arguments come first.
  const int n = int(args.size());
  const Dovecot d = dovecot();
  auto secrets = std::make_shared<fv::SecretStore>(args.at(n - 2));
  ConnectionContext c;
  c.handler = h.get();
  c.applicationData = args.at(n - 1) + QLatin1Char('/');
  c.installID = QStringLiteral("{TEST-DB}");
  c.secrets = secrets;
  c.transport.extraCaCertificates = QSslCertificate::fromPath(d.ca);
  TFEmailConnections connections(c);
  TEBEmailAccount *account = TEBEmailAccount::Create(args.at(n - 3).toInt(), h.get());
  // The status line goes to stdout, which the parent collects; the exit code is 0 whatever the
  // status says.
  QTextStream(stdout) << runOne(connections, h.get(), account) << Qt::endl;
  return 0;
}
// A workstation asking for the month folder of 15.12.2026 below the inbox
// (ID last arg) once the test says "go".
int timeSpanChild(const QStringList &args)
{
  TQVDatabaseFactory::registerStandardClasses();
  fv::model::RegisterModelClasses();
  auto h = TestDatabase::handlerFromArgs(args);
  TEBEmailFolder *inbox = TEBEmailFolder::Create(args.last().toInt(), h.get());
  // The inbox's child list is read before "ready" is printed, so that work is done before the race
  // starts.
  inbox->childList()->Count();
  QTextStream(stdout) << "ready" << Qt::endl;
  QFile in;
  // A failure to open stdin exits with 3, and any nonzero exit code fails the parent's exit-code
  // check.
  if (!in.open(stdin, QIODevice::ReadOnly)) return 3;
  // Blocks until the parent writes "go" or closes the channel.
  in.readLine();
  // Exits with 2 when no month folder comes back.
  return inbox->GetTimeSpanSubFolderInbox(46006.5) ? 0 : 2;
}

// Runs during static initialization, registering both child entry points under the names
// startChild uses.
const bool registered = [] {
  fv::test::registerChild(QStringLiteral("timespan"), timeSpanChild);
  fv::test::registerChild(QStringLiteral("fetch"), fetchChild);
  return true;
}();
} // namespace

FV_TEST_MAIN(TestMailRetrieval)
#include "tst_mailretrieval.moc"
