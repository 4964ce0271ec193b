// The mail accounts reached from the main window: Einstellungen → "Optionen",
// page "Email": "Neu" opens the account dialog, OK adds the account to the
// list with its five folders and encrypted passwords; "Löschen" asks, naming
// the account, and removes it with everything it owns.
#include "app/tests/JourneyFixture.h"
#include "core/Config.h"
#include "db/tests/DbTestUtil.h"
#include "mail/EmailAccountEditModel.h"
#include "mail/FEmailAccountEdit.h"
#include "mail/MailCommands.h"
#include "ui/options/FOptionen.h"
#include "ui/options/OptionenModel.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>

using fv::OptionenModel;
using fv::TFOptionen;
using fv::test::Journey;

namespace {

// Clicks the widget's centre. A failed QVERIFY in a helper only returns from the helper, so the
// calling test body goes on and the failure shows up in its later checks.
void click(QWidget *w)
{
  QVERIFY(w);
  QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// Clicks 8 pixels in from the left edge at half height, so the click lands on the left part of the
// button however wide its label makes the widget.
void tick(QAbstractButton *b)
{
  QVERIFY(b);
  QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
}

// Clicks to focus, selects all and deletes before typing, so the new text replaces the old one.
// Keys are sent one by one, so handlers that react to user edits see each character as they would
// from a user.
void typeInto(QLineEdit *e, const QString &text)
{
  QVERIFY(e);
  click(e);
  e->selectAll();
  QTest::keyClick(e, Qt::Key_Backspace);
  QTest::keyClicks(e, text);
}

// Fails, with the caption as message, unless exactly one item has this caption. Otherwise it
// clicks the centre of that item's rectangle inside the viewport, where the list takes mouse
// input.
void clickNavigation(TFOptionen &d, const QString &caption)
{
  auto *list = d.findChild<QListWidget *>("lbNavigation");
  const auto items = list->findItems(caption, Qt::MatchExactly);
  QVERIFY2(items.size() == 1, qPrintable(caption));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(items[0]).center());
}

} // namespace

class JourneyMailAccountsTest : public QObject {
  Q_OBJECT
private slots:
  // Each row runs accounts once; the row tag names the database the fixture uses.
  void accounts_data()
  {
    QTest::addColumn<bool>("postgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgres") << true;
  }
  void accounts()
  {
    QFETCH(bool, postgres);
    fv::test::EngineJourney e;
    fv::test::startEngineJourney(e, QStringLiteral("journey_mail"), QStringLiteral("JM"));
    // When the fixture could not start a journey, e.j stays null and the test ends here without
    // further checks.
    if (!e.j) return;
    Journey &j = *e.j;
    fv::RecordingNotifier notes;
    TQVDatabaseHandler *h = j.handler();
    // Counts a table's rows, or yields 0 when the table does not exist, so the final "all removed"
    // checks hold without running SQL against a missing table.
    auto rows = [h](const QString &table) {
      return h->TableExists(table) ? h->CalcSQL_Int(0, QStringLiteral("SELECT COUNT(*) FROM [") + table + u']') : 0;
    };

    // onModal sets these flags once its handler has run. They are checked right after the click
    // that opens the dialog, because the handler runs inside the dialog's modal loop.
    bool seenOptions = false, seenAccount = false;
    // The handler must be registered before the menu command that opens the options dialog.
    // Everything inside runs while that dialog is open.
    fv::test::onModal<TFOptionen>(
        [&](TFOptionen &d) {
          clickNavigation(d, QStringLiteral("Email"));
          tick(d.findChild<QRadioButton *>("rbIntegriert"));
          auto *grid = d.findChild<QTreeWidget *>("gridAccounts");
          // With no account chosen in the grid, "Bearbeiten" and then "Löschen" open no dialog and
          // only show their notices.
          click(d.findChild<QPushButton *>("bAccountBearbeiten"));
          QCOMPARE(notes.texts().last(), OptionenModel::kSelectAccountText);
          click(d.findChild<QPushButton *>("bAccountLoeschen"));
          QCOMPARE(notes.texts().last(), OptionenModel::kSelectAccountDeleteText);

          // Registered now, but it only runs when "Neu" is clicked further down in this handler.
          fv::test::onModal<TFEmailAccountEdit>(
              [&](TFEmailAccountEdit &a) {
                // A new account starts on the first page with these defaults: POP3 on port 110,
                // the POP3 placeholder as host, interval 10, SMTP port 25 and index 2 in both
                // folder combos.
                QCOMPARE(a.windowTitle(), QString("Neues Email-Konto anlegen"));
                QCOMPARE(a.findChild<QTabWidget *>("pcPages")->currentIndex(), 0);
                auto *name = a.findChild<QLineEdit *>("eEBName");
                QCOMPARE(name->text(), QString("Neues Email-Konto"));
                auto *host = a.findChild<QLineEdit *>("eEBMailboxHost");
                auto *port = a.findChild<QSpinBox *>("eEBMailboxPort");
                QVERIFY(a.findChild<QRadioButton *>("ePop3")->isChecked());
                QCOMPARE(port->value(), 110);
                QCOMPARE(host->text(), fv::mail::kPop3Placeholder);
                QCOMPARE(a.findChild<QSpinBox *>("eEBAutoReceiveInterval")->value(), 10);
                QCOMPARE(a.findChild<QLineEdit *>("eEBSmtpSenderName")->text(), QString("Herr Mustermann"));
                QCOMPARE(a.findChild<QLineEdit *>("eEBSmtpSenderOrganisation")->text(), QString("Meine Firma"));
                QCOMPARE(a.findChild<QSpinBox *>("eEBSmtpPort")->value(), 25);
                QCOMPARE(a.findChild<QComboBox *>("eEBSmtpMakeTimespanFolders")->currentIndex(), 2);
                QCOMPARE(a.findChild<QComboBox *>("eEBMailboxMakeTimespanFolders")->currentIndex(), 2);
                // The SMTP user and the receive interval start disabled, while the incoming
                // connection test is already enabled.
                QVERIFY(!a.findChild<QLineEdit *>("eEBSmtpUser")->isEnabled());
                QVERIFY(!a.findChild<QSpinBox *>("eEBAutoReceiveInterval")->isEnabled());
                // The incoming test comes with the retrieval.
                QVERIFY(a.findChild<QPushButton *>("bTestEingang")->isEnabled());

                // Page index 1 holds the retrieval settings: server type, host, port, TLS and
                // password.
                a.findChild<QTabWidget *>("pcPages")->setCurrentIndex(1);
                // Switching to IMAP moves the port to 143 and swaps in the IMAP placeholder. After
                // a real host has been typed, switching back to POP3 changes only the port to 110
                // and keeps the host text.
                tick(a.findChild<QRadioButton *>("eIMAP"));
                QCOMPARE(port->value(), 143);
                QCOMPARE(host->text(), fv::mail::kImapPlaceholder);
                typeInto(host, QStringLiteral("mail.firma.example"));
                tick(a.findChild<QRadioButton *>("ePop3"));
                QCOMPARE(port->value(), 110);
                QCOMPARE(host->text(), QString("mail.firma.example"));
                // "SSL/TLS" proposes the port of TLS from the first byte.
                auto *tls = a.findChild<QComboBox *>("eEBMailboxTLS");
                // Focus is needed so the End key goes to the combo. End selects its last entry,
                // "SSL/TLS", and the port follows to 995.
                tls->setFocus();
                QTest::keyClick(tls, Qt::Key_End);
                QCOMPARE(tls->currentText(), QString("SSL/TLS"));
                QCOMPARE(port->value(), 995);
                auto *password = a.findChild<QLineEdit *>("ePasswordMailbox");
                QCOMPARE(password->echoMode(), QLineEdit::Password);
                typeInto(password, QStringLiteral("Eingang-Geheim"));
                // "bHinweis" shows a notice; only its closing sentence is compared.
                click(a.findChild<QPushButton *>("bHinweis"));
                QVERIFY(notes.texts().last().endsWith(QStringLiteral("Die Groß- und Kleinschreibung spielt keine Rolle.")));

                a.findChild<QTabWidget *>("pcPages")->setCurrentIndex(0);
                // A name of only spaces counts as empty. OK then shows kEmptyNameText and the
                // dialog stays visible.
                typeInto(name, QStringLiteral("  "));
                click(a.findChild<QPushButton *>("bOK"));
                QCOMPARE(notes.texts().last(), fv::mail::kEmptyNameText);
                QVERIFY(a.isVisible());
                typeInto(name, QStringLiteral("Zentrale"));

                // Page index 3 holds the rights grid, which is usable only when the full-rights
                // check box is off. It is unticked only if set, because tick toggles.
                a.findChild<QTabWidget *>("pcPages")->setCurrentIndex(3);
                auto *rights = a.findChild<QTableWidget *>("gridRechte");
                QVERIFY(rights->rowCount() >= 1);
                auto *fullRights = a.findChild<QCheckBox *>("cNotUseMitarbeiterAccountRights");
                if (fullRights->isChecked()) tick(fullRights);
                QVERIFY(rights->isEnabled());
                // Column 1 of each rights row carries a combo with five levels. Index 3 is the
                // value the EmailRights query below expects after OK.
                auto *level = qobject_cast<QComboBox *>(rights->cellWidget(0, 1));
                QCOMPARE(level->count(), 5);
                level->setCurrentIndex(3);
                rights->item(0, 2)->setCheckState(Qt::Checked);
                const QString file = QStringLiteral(FV_SOURCE_DIR "/docs/screenshots/email-konto-rechte.png");
                // The screenshot is written when the environment variable is 1 or when the file
                // does not exist yet, so the first run creates it and later runs leave it alone.
                if (qEnvironmentVariableIntValue("FELVARO_SCREENSHOTS") == 1 || !QFile::exists(file)) {
                  QTest::qWait(50);
                  QVERIFY(a.grab().save(file));
                }
                click(a.findChild<QPushButton *>("bOK"));
              },
              &seenAccount);
          // "Neu" opens the account dialog whose handler is registered above; it returns here
          // after OK stores the account.
          click(d.findChild<QPushButton *>("bAccountNeu"));
          QVERIFY(seenAccount);
          QCOMPARE(grid->topLevelItemCount(), 1);
          QCOMPARE(grid->topLevelItem(0)->text(0), QString("Zentrale"));
          QCOMPARE(grid->topLevelItem(0)->text(1), QString("mail.firma.example"));
          // Storing a new account makes five EmailFolder rows.
          QCOMPARE(rows("EmailFolder"), 5);
          QVERIFY(j.db().Config()->getValueB(10186));
          QCOMPARE(h->CalcSQL_Int(-1, QStringLiteral("SELECT [EmailRights] FROM [MitarbeiterEmailAccountAssignment] "
                                                     "WHERE [IsDefaultAccount]=1")),
                   3);
          // No stored mailbox password contains the plain text typed, and every row's password
          // starts with the "fvsec1:" prefix: the prefixed count must equal the total row count.
          QCOMPARE(h->CalcSQL_Int(-1, QStringLiteral("SELECT COUNT(*) FROM [EmailAccount] WHERE [MailboxPassword] LIKE "
                                                     "'%Geheim%'")),
                   0);
          QCOMPARE(h->CalcSQL_Int(-1, QStringLiteral("SELECT COUNT(*) FROM [EmailAccount] WHERE [MailboxPassword] LIKE "
                                                     "'fvsec1:%'")),
                   h->CalcSQL_Int(-1, QStringLiteral("SELECT COUNT(*) FROM [EmailAccount]")));

          QVERIFY(d.findChild<QPushButton *>("bKeyExport")->isEnabled());
          QVERIFY(d.findChild<QPushButton *>("bKeyImport")->isEnabled());

          // "Bearbeiten" shows the stored account with its password opened.
          grid->setCurrentItem(grid->topLevelItem(0));
          // "Bearbeiten" on the stored account shows the decrypted password and the kept TLS
          // choice. Abbrechen leaves the account as stored.
          fv::test::onModal<TFEmailAccountEdit>(
              [&](TFEmailAccountEdit &a) {
                QCOMPARE(a.windowTitle(), QString("Email-Konto bearbeiten"));
                QCOMPARE(a.findChild<QLineEdit *>("ePasswordMailbox")->text(), QString("Eingang-Geheim"));
                QCOMPARE(a.findChild<QComboBox *>("eEBMailboxTLS")->currentText(), QString("SSL/TLS"));
                click(a.findChild<QPushButton *>("bAbbrechen"));
              },
              &seenAccount);
          click(d.findChild<QPushButton *>("bAccountBearbeiten"));
          QVERIFY(seenAccount);

          // "Löschen" names the account; Abbrechen keeps it, Ja removes it.
          grid->setCurrentItem(grid->topLevelItem(0));
          // The answer is set before the click, so the delete question returns Cancel and the grid
          // still holds one account.
          notes.answer(fv::mbCancel);
          click(d.findChild<QPushButton *>("bAccountLoeschen"));
          // The question text is built from the account name shown in the grid.
          QCOMPARE(notes.texts().last(), fv::DeleteAccountQuestion(QStringLiteral("Zentrale")));
          QCOMPARE(grid->topLevelItemCount(), 1);
          grid->setCurrentItem(grid->topLevelItem(0));
          // A second try answered with Yes removes the row from the grid. OK on the options dialog
          // then ends its modal loop.
          notes.answer(fv::mbYes);
          click(d.findChild<QPushButton *>("bAccountLoeschen"));
          QCOMPARE(grid->topLevelItemCount(), 0);
          click(d.findChild<QPushButton *>("bOK"));
        },
        &seenOptions);
    j.viaMenu(QStringLiteral("Einstellungen"), j.action("MenuEinstellungenOptionen"));
    QVERIFY(seenOptions);
    // Deleting the account empties all three tables: the account, its folders and its assignments.
    for (const char *table : {"EmailAccount", "EmailFolder", "MitarbeiterEmailAccountAssignment"})
      QCOMPARE(rows(QString::fromLatin1(table)), 0);
    // The main window is back, with its tree.
    QVERIFY(j.window().isVisible());
    // After the options dialog closes, no modal widget is left open over the main window.
    QVERIFY(!QApplication::activeModalWidget());
  }
};

FV_TEST_MAIN(JourneyMailAccountsTest)
#include "tst_journey_mailaccounts.moc"
