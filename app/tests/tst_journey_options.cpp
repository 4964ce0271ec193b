// The options reached from the main window: Einstellungen → "Optionen", the
// status bar's server panel, the "automatisch" button beside the master
// number and "Navigationsbaum anpassen"; while another workstation (a
// process of its own) holds the options, the window opens read-only.
#include "app/tests/JourneyFixture.h"
#include "core/Config.h"
#include "db/DataServices.h"
#include "db/OptionenEntry.h"
#include "db/SecretStore.h"
#include "db/UserRights.h"
#include "db/tests/DbTestUtil.h"
#include "entity/ElementTypInfo.h"
#include <QComboBox>
#include <QRadioButton>
#include "ui/options/FOptionen.h"
#include "ui/options/OptionenCommands.h"
#include <QCheckBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTreeView>
#include <QTreeWidget>
#include "core/Help.h"

using fv::OptionenModel;
using fv::TFOptionen;
using fv::test::Journey;

namespace {

// The password typed into the proxy field; later its plain form is searched for in the
// ConfigParams table and in every file below the installation root, so a hit there means it was
// written unencrypted.
const QString kSecret = QStringLiteral("Pr0xy-Geheimnis");

// A workstation that only holds the options: a connection of its own in a process of its own.
struct LockSession : fv::DbSession {
  // The session only borrows the handler; the unique_ptr in holdOptionen owns it and is declared
  // before the session, so it outlives both the session and the lock table.
  explicit LockSession(TQVDatabaseHandler *h) : handler(h) {}
  TQVDatabaseHandler *mainHandler() override { return handler; }
  bool clientServer() const override { return false; }
  int currentUserId() const override { return 1; }
  // Gives this child its own computer name, "PC2", for the lock it takes.
  QString currentComputer() const override { return QStringLiteral("PC2"); }
  bool isSingleRunningClient(bool) override { return false; }
  const TPaths *paths() const override { return nullptr; }
  TQVDatabaseHandler *handler;
};

// Child entry point: it connects with the arguments that startChild passes, takes the options lock
// and prints LOCKED for the parent's waitForOutput. It then holds the lock until a line arrives on
// stdin. It returns 2 when the lock can't be taken and 0 after unlocking, and heldElsewhere
// expects the 0.
int holdOptionen(const QStringList &args) {
  // The child is a process of its own, so the database classes are registered here, before
  // handlerFromArgs builds a handler from the class names in the arguments.
  TQVDatabaseFactory::registerStandardClasses();
  auto h = fv::test::TestDatabase::handlerFromArgs(args);
  // The session is marked active before LockTable uses it to write the lock.
  h->SetSessionActive(true);
  LockSession session(h.get());
  fv::LockTable locks(session);
  if (!locks.Lock(OptionenModel::kLockName)) return 2;
  QTextStream(stdout) << "LOCKED" << Qt::endl;
  QTextStream in(stdin);
  in.readLine();  // until the test says so
  // Unlocking only after the parent's newline keeps the lock held during the first opening in
  // heldElsewhere and frees it before the second.
  locks.UnLock(OptionenModel::kLockName);
  return 0;
}
// A namespace-scope initialiser, so the child name is registered before the test main runs; the
// comma expression only gives registerChild's call a bool to initialise.
const bool registered = (fv::test::registerChild(QStringLiteral("holdOptionen"), holdOptionen), true);

// The tests identify pages by the object name of the stacked widget's current child (PanelN), not
// by the navigation caption.
QWidget *currentPage(TFOptionen &d) { return d.findChild<QStackedWidget *>("PageControl")->currentWidget(); }

// Clicks the centre of the one list item whose text equals the caption exactly. With zero or
// several matches, QVERIFY2 records the failure with the caption and returns from this helper
// only.
void clickNavigation(TFOptionen &d, const QString &caption) {
  auto *list = d.findChild<QListWidget *>("lbNavigation");
  const auto items = list->findItems(caption, Qt::MatchExactly);
  QVERIFY2(items.size() == 1, qPrintable(caption));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(items[0]).center());
}

// A null widget records a failure and returns before the click; the caller itself goes on.
void click(QWidget *w) {
  QVERIFY(w);
  QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// A check box or radio button is hit on its indicator, not beside a short text.
void tick(QAbstractButton *b) {
  QVERIFY(b);
  // x = 8 lands on the indicator at the button's left edge. For a 20 px high box the click goes to
  // (8, 10).
  QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
}

// Clicking gives focus, and selectAll makes the typed text replace any earlier content instead of
// appending to it. keyClicks types key by key, as a user would.
void typeInto(QLineEdit *e, const QString &text) {
  QVERIFY(e);
  click(e);
  e->selectAll();
  QTest::keyClicks(e, text);
}

// Only top-level rows of column 0 are read, so the result holds the tree's roots and none of their
// children.
QStringList treeRoots(Journey &j) {
  auto *tree = j.find<QTreeView>(QStringLiteral("Tree"));
  QStringList out;
  for (int r = 0; r < tree->model()->rowCount(); ++r) out << tree->model()->index(r, 0).data().toString();
  return out;
}

} // namespace

// Drives the main window the way a user does; each dialog check is registered with onModal before
// the action that opens the modal window, because that action blocks until the window closes.
class JourneyOptionenTest : public QObject {
  Q_OBJECT
private slots:
  // The same journeys run once per engine; the flag changes only the server page's expectations
  // and whether the server-change step runs.
  void optionen_data() {
    QTest::addColumn<bool>("postgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgres") << true;
  }
  // One long journey whose steps depend on each other: Kunden are removed and then restored, and
  // the config value set by the proxy step is checked again after a later cancelled opening.
  void optionen() {
    QFETCH(bool, postgres);
    fv::test::EngineJourney e;
    fv::test::startEngineJourney(e, QStringLiteral("journey_opt"), QStringLiteral("JO"));
    // When the engine can't be started, e.j stays null and the test returns at once.
    if (!e.j) return;
    Journey &j = *e.j;
    {
      // The second window and its notifier end inside this block, before `notes` exists, so
      // nothing they report reaches the later checks.
      fv::RecordingNotifier quiet;
      TFMain second(j.db(), &j.registry());  // another window's end leaves the entry to the first
    }
    fv::RecordingNotifier notes;
    int quits = 0;
    // Restart requests only count here instead of ending the test process; the hook is cleared
    // again at the end of the test.
    fv::setOptionenQuit([&quits] { ++quits; });
    QVERIFY(fv::showOptionenAvailable());
    TConfig &config = *j.db().Config();

    // The "automatisch" button of a new contact: the master numbers, no switching.
    j.clickTree(QStringLiteral("Kontakte"));
    j.toolBar("MenuBearbeitenNeu");
    bool seen = false;
    fv::test::onModal<TFOptionen>(
        [&](TFOptionen &d) {
          // Opened from the master-number button, the window starts on Panel5. Choosing
          // "Datensicherung" there only adds a notice and the page stays.
          QCOMPARE(currentPage(d)->objectName(), QString("Panel5"));
          clickNavigation(d, QStringLiteral("Datensicherung"));
          QCOMPARE(notes.texts().last(), OptionenModel::kNotSelectableText);
          QCOMPARE(currentPage(d)->objectName(), QString("Panel5"));
          QCOMPARE(d.findChild<QCheckBox *>("cbNummer3")->text(), QString("Mandanten"));
          QVERIFY(d.findChild<QCheckBox *>("cbNummer0")->isChecked() == false);
          // Ticking "Alle" enables the first "from" spin box; ticking a single type afterwards
          // clears "Alle" again.
          tick(d.findChild<QCheckBox *>("cbNummer0"));  // "Alle"
          QVERIFY(d.findChild<QSpinBox *>("eNummerVon0")->isEnabled());
          tick(d.findChild<QCheckBox *>("cbNummer4"));  // "Kontakte" unchecks "Alle"
          QVERIFY(!d.findChild<QCheckBox *>("cbNummer0")->isChecked());
          click(d.findChild<QPushButton *>("bOK"));
          QVERIFY(!d.isVisible());
        },
        &seen);
    // This click opens the modal window, runs the handler above and returns once OK has closed it.
    click(j.find<QPushButton>(QStringLiteral("KontakteEditStammnummerAutomatisch")));
    QVERIFY(seen);
    // The contact type's id offsets the config keys: with an id of 5, the flag would be key 10045
    // and the number key 10075.
    const int kontakt = j.window().typInfos().FindItemForEBClassName(QStringLiteral("TEBKontakt"))->FID;
    QVERIFY(config.getValueB(10040 + kontakt));
    // The key for type 29 stays unset, so only the ticked type was switched on.
    QVERIFY(!config.getValueB(10040 + 29));
    QCOMPARE(config.getValueI(10070 + kontakt), 60000);
    // The new contact now gets its number automatically.
    QCOMPARE(j.find<QLineEdit>(QStringLiteral("KontakteEditStammnummer"))->text(), QString("automatisch"));
    j.key(Qt::Key_Escape);

    // Einstellungen → "Optionen": the tree page first; Kunden leave the tree,
    // the proxy gets a password.
    QVERIFY(treeRoots(j).contains(QStringLiteral("Kunden")));
    fv::test::onModal<TFOptionen>(
        [&](TFOptionen &d) {
          QCOMPARE(currentPage(d)->objectName(), QString("Panel3"));
          QVERIFY(d.findChild<QPushButton *>("bOK")->isEnabled());
          auto *grid = d.findChild<QTableWidget *>("gridTypes");
          for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->item(r, 0)->text() == QLatin1String("Kunden")) grid->item(r, 1)->setCheckState(Qt::Unchecked);
          clickNavigation(d, QStringLiteral("Internetverbindung"));
          QCOMPARE(currentPage(d)->objectName(), QString("Panel1"));
          QVERIFY(!d.findChild<QLineEdit *>("eProxyServer")->isEnabled());
          tick(d.findChild<QCheckBox *>("cbProxy"));
          typeInto(d.findChild<QLineEdit *>("eProxyServer"), QStringLiteral("proxy.example.com"));
          typeInto(d.findChild<QLineEdit *>("eProxyUser"), QStringLiteral("anna"));
          typeInto(d.findChild<QLineEdit *>("eProxyPassword"), kSecret);
          // The password field masks its input as a password.
          QCOMPARE(d.findChild<QLineEdit *>("eProxyPassword")->echoMode(), QLineEdit::Password);
          // The e-mail page: the account buttons open the mail accounts.
          clickNavigation(d, QStringLiteral("Email"));
          tick(d.findChild<QRadioButton *>("rbIntegriert"));
          QVERIFY(d.findChild<QPushButton *>("bAccountNeu")->isEnabled());
          QVERIFY(d.findChild<QPushButton *>("bAccountLoeschen")->isEnabled());
          QVERIFY(d.findChild<QCheckBox *>("cbHtmlAsText")->isEnabled());
          click(d.findChild<QPushButton *>("bOK"));
        },
        &seen);
    j.viaMenu(QStringLiteral("Einstellungen"), j.action("MenuEinstellungenOptionen"));
    QVERIFY(seen);
    // After OK the tree is rebuilt without Kunden; on failure the message lists the roots that are
    // shown.
    QVERIFY2(!treeRoots(j).contains(QStringLiteral("Kunden")), qPrintable(treeRoots(j).join(u',')));
    QCOMPARE(j.window().windowTitle(), fv::Product().ProgramTitle);
    QCOMPARE(config.getValueI(10176), 1);
    const QString stored = config.getValueS(10014);
    // The stored proxy password must be in SecretStore's encrypted form, and no ConfigParams row
    // may contain the plain text anywhere, because LIKE is given % on both sides.
    QVERIFY(fv::SecretStore::isEncrypted(stored));
    QCOMPARE(j.handler()->CalcSQL_Int(0, QStringLiteral("SELECT count(*) FROM [ConfigParams] WHERE [paramvalue] LIKE :p1"),
                                      TVariantArray{u'%' + kSecret + u'%'}),
             0);
    // No file of the installation (database, log, settings) holds it in clear.
    for (QDirIterator it(j.root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
      QFile f(it.next());
      QVERIFY(f.open(QIODevice::ReadOnly));
      const QByteArray bytes = f.readAll();
      QVERIFY2(!bytes.contains(kSecret.toUtf8()),
               qPrintable(f.fileName()));
    }

    // "Navigationsbaum anpassen" from the tree's pop-up: Kunden come back.
    fv::test::onModal<TFOptionen>(
        [&](TFOptionen &d) {
          QCOMPARE(currentPage(d)->objectName(), QString("Panel3"));
          auto *grid = d.findChild<QTableWidget *>("gridTypes");
          for (int r = 0; r < grid->rowCount(); ++r)
            if (grid->item(r, 0)->text() == QLatin1String("Kunden")) grid->item(r, 1)->setCheckState(Qt::Checked);
          click(d.findChild<QPushButton *>("bOK"));
        },
        &seen);
    // The action is triggered directly, without opening the tree's pop-up menu.
    j.action("MenuNavNavigationsbaumanpassen")->trigger();
    QVERIFY(seen);
    QVERIFY(treeRoots(j).contains(QStringLiteral("Kunden")));

    // The status bar's server panel: the server page.
    fv::test::onModal<TFOptionen>(
        [&](TFOptionen &d) {
          QCOMPARE(currentPage(d)->objectName(), QString("Panel4"));
          auto text = [&](const char *name) { return d.findChild<QLabel *>(name)->text(); };
          // The size label ends in " MB" on both engines; the server caption, the version and the
          // "Ändern" button differ.
          QVERIFY(text("lDatabaseSize").endsWith(QStringLiteral(" MB")));
          if (postgres) {
            QCOMPARE(text("lServerCaption"), QString("Server:"));
            QCOMPARE(text("lServer"), j.db().ServerName());
            QVERIFY(text("lVersion").startsWith(QStringLiteral("PostgreSQL")));
            QVERIFY(d.findChild<QPushButton *>("bServerAendern")->isVisible());
          } else {
            QCOMPARE(text("lServerCaption"), QString("Datenbank:"));
            QCOMPARE(text("lServer"), QString("Einzelplatz (lokal)"));
            QVERIFY(!d.findChild<QPushButton *>("bServerAendern")->isVisible());
            QVERIFY(!d.findChild<QLabel *>("lVersion")->isVisible());
          }
          click(d.findChild<QPushButton *>("bAbbrechen"));
        },
        &seen);
    click(j.find<QLabel>(QStringLiteral("StatusBarPanel3")));
    // Both conditions are polled, so the next onModal does not meet a window that is still
    // closing.
    QTRY_VERIFY(seen);
    QTRY_VERIFY(!QApplication::activeModalWidget());

    // The lower layers' entry opens the same window (the backup window's page, no switching).
    fv::test::onModal<TFOptionen>(
        [&](TFOptionen &d) {
          QCOMPARE(currentPage(d)->objectName(), QString("Panel2"));
          click(d.findChild<QPushButton *>("bAbbrechen"));
        },
        &seen);
    // Opening with page 2 shows Panel2; after Abbrechen, ShowOptionen returns false.
    QVERIFY(!fv::ShowOptionen(2, false));
    QVERIFY(seen);

    // The backup page: the folder's information, "anzeigen" and "Hilfe".
    fv::test::onModal<TFOptionen>(
        [&](TFOptionen &d) {
          clickNavigation(d, QStringLiteral("Datensicherung"));
          const QString folder = d.findChild<QLineEdit *>("eBackupFolder")->text();
          QCOMPARE(folder, config.Path.DatenSicherung);
          QVERIFY(d.findChild<QLabel *>("lBackupFolderInfo")->text().startsWith(QStringLiteral("Der Ordner enthält ")));
          click(d.findChild<QPushButton *>("bBackupFolderAnzeigen"));
          // The "anzeigen" button opens the URL made from folderToOpen(folder); the journey
          // records it in `opened`.
          QCOMPARE(j.opened.last(), QUrl::fromLocalFile(OptionenModel::folderToOpen(folder)));
          click(d.findChild<QPushButton *>("bHilfe"));
          // "Hilfe" asks for the keyword "anpassen_optionen".
          QCOMPARE(fv::LastHelpRequest().keyword, QString("anpassen_optionen"));
          click(d.findChild<QPushButton *>("bAbbrechen"));
        },
        &seen);
    j.viaMenu(QStringLiteral("Einstellungen"), j.action("MenuEinstellungenOptionen"));
    QVERIFY(seen);

    // The e-mail page with the mail accounts' hooks set: "Bearbeiten" without
    // a selection says what to do, "Neu" adds an account to the list.
    int edits = 0;
    // For a new account (id 0), the edit hook inserts row 900001 and reports success, so the
    // dialog's list can be checked for it. The delete hook always refuses.
    j.registry().services().editEmailAccount = [&](fv::CommandHost &, QWidget *, int id) {
      ++edits;
      if (id == 0)
        j.handler()->ExecSQL(QStringLiteral(
            "INSERT INTO [EmailAccount] ([ID],[Name],[MailboxHost],[SmtpHost],[AutoReceive],[VersionHistoryActive]) "
            "VALUES (900001,'Büro','imap.example.com','smtp.example.com',1,1)"));
      return true;
    };
    j.registry().services().deleteEmailAccount = [](fv::CommandHost &, QWidget *, int) { return false; };
    fv::test::onModal<TFOptionen>(
        [&](TFOptionen &d) {
          QCOMPARE(currentPage(d)->objectName(), QString("Panel7"));
          QVERIFY(d.findChild<QRadioButton *>("rbIntegriert")->isChecked());
          click(d.findChild<QPushButton *>("bAccountBearbeiten"));
          // Without a selected row, "Bearbeiten" and "Löschen" only give notices and never reach
          // the hooks, which is why `edits` ends at 1.
          QCOMPARE(notes.texts().last(), OptionenModel::kSelectAccountText);
          click(d.findChild<QPushButton *>("bAccountLoeschen"));
          QCOMPARE(notes.texts().last(), OptionenModel::kSelectAccountDeleteText);
          click(d.findChild<QPushButton *>("bAccountNeu"));
          auto *grid = d.findChild<QTreeWidget *>("gridAccounts");
          QCOMPARE(grid->topLevelItemCount(), 1);
          const QTreeWidgetItem *row = grid->topLevelItem(0);
          // The list shows name, mailbox host, SMTP host and "Ja" for the inserted row.
          QCOMPARE(QStringList({row->text(0), row->text(1), row->text(2), row->text(3)}),
                   QStringList({"Büro", "imap.example.com", "smtp.example.com", "Ja"}));
          // The computer's own mail program closes the account controls.
          tick(d.findChild<QRadioButton *>("rbStandard"));
          QVERIFY(!d.findChild<QPushButton *>("bAccountNeu")->isEnabled());
          QVERIFY(!grid->isEnabled());
          click(d.findChild<QPushButton *>("bAbbrechen"));
        },
        &seen);
    // Page 7 opens the e-mail page with the integrated option already chosen; after Abbrechen the
    // result is false.
    QVERIFY(!fv::ShowOptionen(7, true));  // the e-mail centre's question
    QVERIFY(seen);
    QCOMPARE(edits, 1);
    // Abbrechen saved nothing, so the value stored by the first OK is still 1.
    QCOMPARE(config.getValueI(10176), 1);
    // The hooks capture this function's locals by reference, so they are cleared before those
    // locals go out of scope.
    j.registry().services().editEmailAccount = {};
    j.registry().services().deleteEmailAccount = {};
    // No step so far has asked the program to quit.
    QCOMPARE(quits, 0);

    // Only the postgres run shows "Ändern"; on sqlite that button is hidden.
    if (postgres) {
      // "Ändern" on the server page: the server dialog confirms, the program
      // connects anew, says that it ends now and ends.
      fv::test::onModal<TFOptionen>(
          [&](TFOptionen &d) {
            click(d.findChild<QPushButton *>("bServerAendern"));
            QCOMPARE(notes.texts().last(), OptionenModel::kRestartText);
            QCOMPARE(d.findChild<QLabel *>("lServer")->text(), j.db().ServerName());
            click(d.findChild<QPushButton *>("bAbbrechen"));
          },
          &seen);
      click(j.find<QLabel>(QStringLiteral("StatusBarPanel3")));
      QTRY_VERIFY(seen);
      QTRY_VERIFY(!QApplication::activeModalWidget());
      // The restart request reached the counting hook exactly once, and the connection still
      // stands.
      QCOMPARE(quits, 1);
      QVERIFY(j.db().Connected());
    }
    // The quit hook captures the local `quits`, so it is cleared before the test returns.
    fv::setOptionenQuit({});
  }

  // Another workstation holds the options: the window opens read-only.
  void heldElsewhere_data() { optionen_data(); }
  void heldElsewhere() {
    fv::test::EngineJourney e;
    fv::test::startEngineJourney(e, QStringLiteral("journey_optlock"), QStringLiteral("JL"));
    if (!e.j) return;
    Journey &j = *e.j;
    const TQVDatabaseConfig &c = j.handler()->database()->connectionInfo();
    // The password goes into the environment that the child inherits; the other connection data go
    // into its argument list.
    qputenv("FV_TEST_DB_PASSWORD", c.Password.toUtf8());
    std::unique_ptr<QProcess> other(fv::test::startChild(
        QStringLiteral("holdOptionen"),
        {j.handler()->className(), j.handler()->database()->className(), c.HostName, c.DatabaseName, c.Username}));
    // Blocks until the child reports the lock; on failure the child's stderr becomes the message.
    QVERIFY2(fv::test::waitForOutput(*other, "LOCKED"), other->readAllStandardError().constData());
    fv::RecordingNotifier notes;
    // A known value is set before opening, so the test can show that the read-only window saved
    // nothing.
    config(j).setValueI(10170, 1);
    bool seen = false;
    fv::test::onModal<TFOptionen>(
        [&](TFOptionen &d) {
          // While the other process holds the lock, OK is disabled. Edits such as the update
          // choice and the integrated mail option stay possible, but the account buttons stay
          // disabled.
          QVERIFY(!d.findChild<QPushButton *>("bOK")->isEnabled());
          clickNavigation(d, QStringLiteral("Software aktualisieren"));
          d.findChild<QComboBox *>("cbUpdate")->setCurrentIndex(3);
          clickNavigation(d, QStringLiteral("Email"));
          tick(d.findChild<QRadioButton *>("rbIntegriert"));
          QVERIFY(!d.findChild<QPushButton *>("bAccountNeu")->isEnabled());
          click(d.findChild<QPushButton *>("bAbbrechen"));
        },
        &seen);
    j.action("MenuEinstellungenOptionen")->trigger();
    QVERIFY(seen);
    // The only notice is the locked text.
    QCOMPARE(notes.texts(), QStringList{OptionenModel::kLockedText});
    QCOMPARE(config(j).getValueI(10170), 1);
    // Nothing was saved, so this fresh journey's value stays 0.
    QCOMPARE(config(j).getValueI(10176), 0);
    // The newline lets the child unlock and exit; its exit code 0 shows that the unlock step ran.
    other->write("\n");
    QVERIFY(other->waitForFinished(30000));
    QCOMPARE(other->exitCode(), 0);
    // Free again: the next opening may change the options.
    notes.clear();
    fv::test::onModal<TFOptionen>(
        [&](TFOptionen &d) {
          QVERIFY(d.findChild<QPushButton *>("bOK")->isEnabled());
          click(d.findChild<QPushButton *>("bAbbrechen"));
        },
        &seen);
    j.action("MenuEinstellungenOptionen")->trigger();
    QVERIFY(seen);
    QCOMPARE(notes.texts(), QStringList());
  }

  // Without right 10007 no caller opens the window: menu, tree pop-up, status
  // bar, master-number button and the entry for lower layers all stop at the
  // rights' message.
  void withoutRight() {
    QString root;
    {
      // The first journey creates the database, renames the current user's login and grants only
      // the contact rights. It ends at the closing brace, before the second journey opens the same
      // root.
      Journey first(QStringLiteral("journey_opt_right"));
      QVERIFY2(first.failure().isEmpty(), qPrintable(first.failure()));
      root = first.root();
      const int id = first.db().currentUserId();
      first.handler()->ExecSQL(QStringLiteral("UPDATE [Mitarbeiter] SET [Login]='chef' WHERE [ID]=:p1"),
                               TVariantArray{id});
      first.db().CurrentUserRights()->SetRechte(id, kontaktRechte(first));
    }
    Journey::Options o(QStringLiteral("journey_opt_right"));
    o.root = root;
    Journey j(o);
    QVERIFY2(j.failure().isEmpty(), qPrintable(j.failure()));
    // The restored user lacks rOptionen, so every entry point below must stop at the message.
    QVERIFY(!j.db().CurrentUserRights()->HasRight(rOptionen, false));
    fv::RecordingNotifier notes;
    bool seen = false;
    // The handler does nothing; `seen` only reveals whether any opening got through.
    fv::test::onModal<TFOptionen>([](TFOptionen &) {}, &seen);
    j.action("MenuEinstellungenOptionen")->trigger();
    j.action("MenuNavNavigationsbaumanpassen")->trigger();
    click(j.find<QLabel>(QStringLiteral("StatusBarPanel3")));
    // The three entry points so far must each give a notice; the count is polled because the
    // status-bar click's notice may come later.
    QTRY_COMPARE(notes.texts().size(), 3);
    j.clickTree(QStringLiteral("Kontakte"));
    j.toolBar("MenuBearbeitenNeu");
    // This button is reachable only because kontaktRechte granted showing and editing contacts.
    click(j.find<QPushButton>(QStringLiteral("KontakteEditStammnummerAutomatisch")));
    QVERIFY(!fv::ShowOptionen(2, false));
    // The short wait lets any window that was still queued appear before `seen` is checked.
    QTest::qWait(50);
    QVERIFY(!seen);
    QCOMPARE(notes.texts().size(), 5);
    // QStringList::filter keeps the entries that contain the first text, so all five notices carry
    // it.
    QCOMPARE(notes.texts().filter(notes.texts().first()).size(), 5);  // the same rights message each time
    j.key(Qt::Key_Escape);
  }

  // The picture in the README: the master numbers page.
  void screenshot() {
    const QString file = QStringLiteral(FV_SOURCE_DIR "/docs/screenshots/optionen.png");
    // Skips when the picture already exists, unless FELVARO_SCREENSHOTS is 1.
    if (qEnvironmentVariableIntValue("FELVARO_SCREENSHOTS") != 1 && QFile::exists(file))
      QSKIP("Bildschirmfoto vorhanden (FELVARO_SCREENSHOTS=1 erneuert es)");
    Journey j(QStringLiteral("journey_opt_shot"));
    QVERIFY2(j.failure().isEmpty(), qPrintable(j.failure()));
    bool seen = false;
    fv::test::onModal<TFOptionen>(
        [&](TFOptionen &d) {
          clickNavigation(d, QStringLiteral("Stammnummernvergabe"));
          tick(d.findChild<QCheckBox *>("cbNummer1"));
          tick(d.findChild<QCheckBox *>("cbNummer2"));
          // Gives the ticked boxes time to repaint before the dialog is grabbed.
          QTest::qWait(50);
          // Creates the screenshots folder when it doesn't exist yet, so save can succeed.
          QDir().mkpath(QFileInfo(file).absolutePath());
          QVERIFY(d.grab().save(file));
        },
        &seen);
    j.action("MenuEinstellungenOptionen")->trigger();
    QVERIFY(seen);
  }

private:
  static TConfig &config(Journey &j) { return *j.db().Config(); }
  // Showing and making contacts, so that the master-number button can be reached.
  static QList<int> kontaktRechte(Journey &j) {
    const int kontakt = j.window().typInfos().FindItemForEBClassName(QStringLiteral("TEBKontakt"))->FID;
    // Builds the show and edit right ids for the contact type's id.
    return {TUserRights::RechtIDEB(reAnzeigen, kontakt), TUserRights::RechtIDEB(reBearbeiten, kontakt)};
  }
};

FV_TEST_MAIN(JourneyOptionenTest)
#include "tst_journey_options.moc"
