// Writing mail from the main window, on SQLite and on the PostgreSQL fixture:
// the customer's "Email" tab offers "Neue Email"; what it opens depends on the
// e-mail program chosen in the options (10176): the mail window with the
// customer tied to the first row (saved as a draft, then listed on the tab),
// the desktop's mail program with the salutation, or first the question and
// the options' e-mail page.
#include "app/tests/JourneyFixture.h"
#include "core/Config.h"
#include "db/tests/DbTestUtil.h"
#include "mail/sending/EmailWindows.h"
#include "mail/sending/FEmailSenden.h"
#include "model/EBEmailAccount.h"
#include "ui/options/FOptionen.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QUrlQuery>

using fv::test::EngineJourney;
using fv::test::Journey;
using fv::test::onModal;
using fv::test::startEngineJourney;

class JourneyMailSendTest : public QObject {
  Q_OBJECT
private slots:
  void newEmail_data()
  {
    QTest::addColumn<bool>("postgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgres") << true;
  }
  void newEmail()
  {
    EngineJourney e;
    startEngineJourney(e, QStringLiteral("journey_mailsend"), QStringLiteral("MS"));
    if (!e.j) return;
    Journey &j = *e.j;
    fv::RecordingNotifier notes;
    TQVDatabaseHandler *h = j.handler();
    auto *account = TEBEmailAccount::Create(-1, h);
    account->SetName(QStringLiteral("Büro"));
    account->SetSmtpSenderName(QStringLiteral("Anna Muster"));
    account->SetSmtpSenderEmail(QStringLiteral("anna@firma.example"));
    account->SetSmtpAttachment(QStringLiteral("Anna Muster\r\nFirma GmbH"));
    account->Store();
    account->CreateDefaultFolders();
    j.db().Config()->setValueI(10176, 1);

    j.clickTree("Kunden");
    j.toolBar("MenuBearbeitenNeu");
    j.click(j.find("KontakteEditFirma"));
    j.type("Kunde M");
    j.click(j.find("KontakteEditEmail1"));
    j.type("m@kunde.example");
    j.key(Qt::Key_S, Qt::ControlModifier);
    // The page's own check may doubt the example domain; that is its business.
    notes.clear();
    auto *area = j.find<QTabWidget>("cxPageControl1");
    area->setCurrentWidget(j.window().ElementPanel()->tabSheet("cxTabSheetEmail"));
    auto *newMail = j.find<QPushButton>("bNeueEmail");
    QVERIFY(newMail->isEnabled());

    // 1: the program's own window, the customer in the first row.
    bool seen = false;
    onModal<TFEmailSenden>(
        [&](TFEmailSenden &w) {
          QCOMPARE(w.windowTitle(), QString("Email verfassen"));
          auto *grid = w.findChild<QTableWidget *>("GridTo");
          QVERIFY(grid->rowCount() >= 6);
          QCOMPARE(grid->item(0, 1)->text(), QString("m@kunde.example"));
          QCOMPARE(grid->item(0, 2)->text(), QString("Kunde M"));
          QCOMPARE(qobject_cast<QComboBox *>(grid->cellWidget(0, 0))->currentText(), QString("An:"));
          QCOMPARE(w.findChild<QComboBox *>("cbFrom")->currentText(), QString("Anna Muster <anna@firma.example>"));
          w.findChild<QComboBox *>("BarEditEncoding")->setCurrentIndex(1);
          auto *editor = w.findChild<QTextEdit *>("htmlEditor");
          QVERIFY(editor->isVisible());
          QVERIFY(w.findChild<QWidget *>("ToolbarFormat")->isVisible());
          QCOMPARE(editor->toPlainText(), QString("\n\nAnna Muster\nFirma GmbH"));
          QTextCursor c = editor->textCursor();
          c.movePosition(QTextCursor::Start);
          editor->setTextCursor(c);
          editor->setFocus();
          QTest::keyClicks(editor, "Guten Tag,");
          editor->selectAll();
          w.findChild<QToolBar *>("ToolbarFormat")->findChild<QAction *>("actBold")->trigger();
          QVERIFY(editor->currentCharFormat().fontWeight() >= QFont::Bold);
          c = editor->textCursor();
          c.clearSelection();
          editor->setTextCursor(c);
          auto *subject = w.findChild<QLineEdit *>("eBetreff");
          subject->setFocus();
          QTest::keyClicks(subject, "Ihr Angebot");
          const QString file = QStringLiteral(FV_SOURCE_DIR "/docs/screenshots/email-verfassen.png");
          if (qEnvironmentVariableIntValue("FELVARO_SCREENSHOTS") == 1 || !QFile::exists(file)) {
            QTest::qWait(50);
            QVERIFY(w.grab().save(file));
          }
          QTest::mouseClick(w.findChild<QPushButton *>("bSpeichern"), Qt::LeftButton);
        },
        &seen);
    j.click(newMail);
    QVERIFY(seen);
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));
    auto *mails = j.find<QTableWidget>("GridEmail");
    QCOMPARE(mails->rowCount(), 1);
    QCOMPARE(mails->item(0, 1)->text(), QString("Ihr Angebot"));
    QCOMPARE(h->CalcSQL_Int(0, "SELECT COUNT(*) FROM Email WHERE ContentType='multipart/alternative'"), 1);

    // 2: the desktop's mail program with the salutation.
    j.db().Config()->setValueI(10176, 2);
    j.opened.clear();
    j.click(newMail);
    QCOMPARE(j.opened.size(), 1);
    QCOMPARE(j.opened.first().scheme(), QString("mailto"));
    QCOMPARE(QUrlQuery(j.opened.first()).queryItemValue("body", QUrl::FullyDecoded),
             QString("Sehr geehrte Damen und Herren,\r\n\r\n\r\n\r\n\r\nMit freundlichen Grüßen\r\n"));

    // 0: first the question, then the options on their e-mail page.
    j.db().Config()->setValueI(10176, 0);
    bool options = false;
    onModal<fv::TFOptionen>([](fv::TFOptionen &) {}, &options);
    j.click(newMail);
    QCOMPARE(notes.texts().value(0), fv::mail::kChooseMailProgramText);
    QVERIFY(options);
    QCOMPARE(j.opened.size(), 1);
  }
};

QTEST_MAIN(JourneyMailSendTest)
#include "tst_journey_mailsend.moc"
