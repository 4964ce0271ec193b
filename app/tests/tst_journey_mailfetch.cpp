// Fetching mail from the main window: Extras → "Emails abrufen" fetches the
// accounts' new mail from the test fixture's Dovecot, shows the status
// window with one row per account, files the mail against the customer with
// that address; the account dialog's incoming "Verbindung testen" counts the
// messages on the server.
#include "app/tests/JourneyFixture.h"
#include "core/Config.h"
#include "db/SecretStore.h"
#include "db/tests/DbTestUtil.h"
#include "mail/AccountPasswords.h"
#include "mail/FEmailAccountEdit.h"
#include "mail/retrieval/FEmailEingangStatus.h"
#include "model/Data.h"
#include "model/EBEmailAccount.h"
#include "model/EBKunde.h"
#include "ui/main/CommandIds.h"
#include "ui/options/FOptionen.h"

#include <QCheckBox>
#include <QListWidget>
#include <QRadioButton>
#include <QTreeWidget>

using fv::test::Journey;

namespace {

// pop3 stays 0 when the info file is missing or has no valid "pop3=" line; the test treats 0 as
// "no server".
struct Server {
  quint16 pop3 = 0;
  QString home;
};

// Reads "key=value" lines from the file named by FELVARO_DOVECOT_INFO. A later line with the same
// key overwrites an earlier one, and a port that does not parse becomes 0.
Server dovecot()
{
  Server s;
  QFile f(qEnvironmentVariable("FELVARO_DOVECOT_INFO"));
  if (!f.open(QIODevice::ReadOnly)) return s;
  for (const QByteArray &line : f.readAll().split('\n')) {
    if (line.startsWith("pop3=")) s.pop3 = quint16(line.mid(5).trimmed().toUInt());
    if (line.startsWith("home=")) s.home = QString::fromUtf8(line.mid(5).trimmed());
  }
  return s;
}

// Clicks the widget's centre; a null widget fails the check and returns from this helper only.
void click(QWidget *w)
{
  QVERIFY(w);
  QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// A mailbox of this journey's own, with one message from the customer.
void deliver(const Server &s, const QString &user)
{
  // The mailbox is deleted and rebuilt on every run, so mail left from an earlier run cannot
  // change the "1 neue Email" count. The new, cur and tmp folders are created under Maildir.
  const QString dir = s.home + QLatin1Char('/') + user;
  QDir(dir).removeRecursively();
  for (const char *sub : {"new", "cur", "tmp"}) QDir().mkpath(dir + "/Maildir/" + sub);
  for (const QString &p : {dir, dir + "/Maildir", dir + "/Maildir/new", dir + "/Maildir/cur", dir + "/Maildir/tmp"})
    QFile::setPermissions(p, QFileDevice::Permissions(0x7777));
  QFile f(dir + "/Maildir/new/1.eml");
  QVERIFY(f.open(QIODevice::WriteOnly));
  // The single message goes into "new". Its From address equals the customer's Email1 set below,
  // which is what the assignment check matches.
  f.write("From: Kunde <kunde@firma.example>\r\nTo: ich@felvaro.example\r\nSubject: Anfrage\r\n"
          "Date: Mon, 14 Dec 2026 08:00:00 +0000\r\n\r\nBitte ein Angebot.\r\n");
  f.close();
  QFile::setPermissions(f.fileName(), QFileDevice::Permissions(0x6666));
}

} // namespace

class JourneyMailFetchTest : public QObject {
  Q_OBJECT
private slots:
  void fetch_data()
  {
    QTest::addColumn<bool>("postgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgres") << true;
  }
  void fetch()
  {
    QFETCH(bool, postgres);
    // Without a server port the test fails in CI and is skipped elsewhere.
    const Server server = dovecot();
    if (!server.pop3) {
      if (fv::test::inCi()) QFAIL("Dovecot-Testserver nicht gestartet");
      QSKIP("Dovecot-Testserver nicht gestartet (ctest startet ihn)");
    }
    fv::test::EngineJourney e;
    fv::test::startEngineJourney(e, QStringLiteral("journey_mailfetch"), QStringLiteral("JF"));
    if (!e.j) return;
    Journey &j = *e.j;
    fv::RecordingNotifier notes;
    TQVDatabaseHandler *h = j.handler();
    // Each data row uses its own mailbox user, so the SQLite and PostgreSQL runs never fetch each
    // other's message.
    const QString user = postgres ? QStringLiteral("user39") : QStringLiteral("user40");
    deliver(server, user);

    // The customer is stored and entered into the e-mail address cache, so fetched mail from its
    // address can be filed against it.
    auto *kunde = TEBKunde::Create(-1, h);
    kunde->SetValue("Name", "Kunde");
    kunde->SetValue("Email1", "kunde@firma.example");
    kunde->Store(true);
    TData::Instance()->SetEmailAdressCacheElement(kunde, false);
    // A POP3 account without TLS on the fixture's port. Delete-on-server is on, which the empty
    // "new" folder after the fetch relies on.
    auto *account = TEBEmailAccount::Create(-1, h);
    account->SetName(QStringLiteral("Zentrale"));
    account->SetAutoReceive(true);
    account->SetMailboxType(TEBEmailAccount::EMPOP3);
    account->SetMailboxHost(QStringLiteral("127.0.0.1"));
    account->SetMailboxPort(server.pop3);
    account->SetMailboxTLS(TEBEmailAccount::EMNo);
    account->SetMailboxUser(user);
    account->SetMailboxDeleteOnServer(true);
    account->Store();
    // The key file sits beside the config database. The password is written through it after the
    // first Store, and the second Store saves the written field.
    const fv::SecretStore secrets(fv::SecretStore::keyFileBeside(j.db().ConfigDbFileName()));
    fv::mail::WritePassword(secrets, account, fv::mail::AccountPassword::Mailbox, QStringLiteral("geheim"));
    account->Store();
    account->CreateDefaultFolders();

    // Einstellungen → Optionen → Email → Bearbeiten → "Verbindung testen".
    bool seenOptions = false, seenAccount = false;
    // Same path as a user takes: the Email page, the integrated program option, then "Bearbeiten"
    // on the only account.
    fv::test::onModal<fv::TFOptionen>(
        [&](fv::TFOptionen &d) {
          auto *list = d.findChild<QListWidget *>("lbNavigation");
          const auto items = list->findItems(QStringLiteral("Email"), Qt::MatchExactly);
          QCOMPARE(items.size(), 1);
          QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(items[0]).center());
          auto *integrated = d.findChild<QRadioButton *>("rbIntegriert");
          QTest::mouseClick(integrated, Qt::LeftButton, {}, QPoint(8, integrated->height() / 2));
          auto *grid = d.findChild<QTreeWidget *>("gridAccounts");
          QCOMPARE(grid->topLevelItemCount(), 1);
          grid->setCurrentItem(grid->topLevelItem(0));
          fv::test::onModal<TFEmailAccountEdit>(
              [&](TFEmailAccountEdit &a) {
                // OK is queued before the test button, so the result message closes. Its text
                // reports the one delivered message.
                notes.answer(fv::mbOK);
                click(a.findChild<QPushButton *>("bTestEingang"));
                QCOMPARE(notes.texts().last(),
                         QStringLiteral("Die Verbindung konnte erfolgreich hergestellt werden.\r\nMomentan befindet sich "
                                        "eine gelesene oder ungelesene Email auf dem Server."));
                click(a.findChild<QPushButton *>("bAbbrechen"));
              },
              &seenAccount);
          click(d.findChild<QPushButton *>("bAccountBearbeiten"));
          QVERIFY(seenAccount);
          click(d.findChild<QPushButton *>("bAbbrechen"));
        },
        &seenOptions);
    j.viaMenu(QStringLiteral("Einstellungen"), j.action("MenuEinstellungenOptionen"));
    QVERIFY(seenOptions);

    // Extras → "Emails abrufen": the status window stays open to be read.
    j.db().Config()->setValueB(172, false);
    // Config value 172 is set false here and is expected true once the status window's auto-close
    // box has been ticked. The second fetch then opens no window.
    bool seenStatus = false;
    fv::test::onModal<TFEmailEingangStatus>(
        [&](TFEmailEingangStatus &w) {
          QCOMPARE(w.windowTitle(), QStringLiteral("Prüfen auf neue Emails"));
          auto *grid = w.findChild<QTreeWidget *>("gridStatus");
          QCOMPARE(grid->topLevelItemCount(), 1);
          QCOMPARE(grid->topLevelItem(0)->text(0), QStringLiteral("Zentrale"));
          // The single row shows the account name, "100 %", "1 neue Email" and the Ok icon id
          // stored in the row's user role.
          QCOMPARE(grid->topLevelItem(0)->text(1), QStringLiteral("100 %"));
          QCOMPARE(grid->topLevelItem(0)->text(2), QStringLiteral("1 neue Email"));
          QCOMPARE(grid->topLevelItem(0)->data(0, Qt::UserRole).toInt(), int(fv::mail::RowIcon::Ok));
          auto *autoClose = w.findChild<QCheckBox *>("cAutoclose");
          QVERIFY(!autoClose->isChecked());
          QTest::mouseClick(autoClose, Qt::LeftButton, {}, QPoint(8, autoClose->height() / 2));
          auto *close = w.findChild<QPushButton *>("bClose");
          QCOMPARE(close->text(), QStringLiteral("Schließen"));
          click(close);
        },
        &seenStatus);
    j.viaMenu(QStringLiteral("Extras"), j.action(fv::cmd::EmailsAbrufen));
    // QTRY_VERIFY keeps processing events until the status handler has run or its timeout passes.
    QTRY_VERIFY(seenStatus);
    QCOMPARE(h->CalcSQL_Int(-1, "SELECT COUNT(*) FROM Email WHERE VersionHistoryActive=1"), 1);
    // The fetched message has one active Email row. Its assignment row with RecipentKind 4 points
    // at the customer's ID.
    QCOMPARE(h->CalcSQL_Int(-1, "SELECT ElementID FROM EmailAssignment WHERE RecipentKind=4"), kunde->GetID());
    QVERIFY(j.db().Config()->getValueB(172));
    // Delete-on-server emptied the mailbox's "new" folder.
    QVERIFY(QDir(server.home + "/" + user + "/Maildir/new").isEmpty());

    // Again, with "automatisch schließen": nothing new, nothing to read, no window stays.
    j.viaMenu(QStringLiteral("Extras"), j.action(fv::cmd::EmailsAbrufen));
    // With auto-close set and nothing new to fetch, no window stays. The wait lets the fetch
    // finish before checking that no modal is open and the mail count is still 1.
    QTest::qWait(200);
    QVERIFY(!QApplication::activeModalWidget());
    QCOMPARE(h->CalcSQL_Int(-1, "SELECT COUNT(*) FROM Email WHERE VersionHistoryActive=1"), 1);
    QVERIFY(j.window().isVisible());
    QVERIFY(j.action(fv::cmd::EmailsAbrufen)->isEnabled());
  }
};

FV_TEST_MAIN(JourneyMailFetchTest)
#include "tst_journey_mailfetch.moc"
