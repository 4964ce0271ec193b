// The e-mail centre reached from the main window: Extras → "Email-Center"
// asks for the e-mail program first; then the centre fills the overview area
// with the account's folders. Selecting a folder lists its mails, the
// preview marks a mail read, a mail is dragged into another folder and
// deleted into the trash; F8 shows the maintenance buttons; the info centre
// shows the centre's panel with tree, list and its four buttons.
#include "app/tests/JourneyFixture.h"
#include "core/Config.h"
#include "core/DateSerial.h"
#include "mail/center/EmailCenterCommands.h"
#include "mail/center/FEmailCenter.h"
#include "model/EBEmail.h"
#include "model/EBEmailAccount.h"
#include "model/EBEmailAttachment.h"
#include "model/EBEmailFolder.h"
#include "ui/main/CommandIds.h"
#include "ui/main/InfoCenter.h"
#include "ui/options/FOptionen.h"

#include <QListWidget>
#include <QMimeData>
#include <QTableView>
#include <QPlainTextEdit>
#include <QTextBrowser>

using fv::test::Journey;

namespace {

// Folder IDs filled in by fill(); -1 marks a folder that was not found or created.
struct Mailbox {
  int inbox = -1, trash = -1, projekte = -1;
};

// Builds one account named "Büro" with its default folders plus a "Projekte" folder, then puts
// three received plain-text mails into its inbox and returns the IDs of the inbox, the trash and
// "Projekte".
Mailbox fill(TQVDatabaseHandler *h)
{
  auto *account = TEBEmailAccount::Create(-1, h);
  account->SetName(QStringLiteral("Büro"));
  account->Store();
  account->CreateDefaultFolders();
  TEBEmailFolder *inbox = account->GetFolderByType(TEBEmailFolder::EFInbox);
  auto *projekte = TEBEmailFolder::Create(-1, h);
  projekte->SetName(QStringLiteral("Projekte"));
  projekte->SetPositionIndex(5);
  projekte->SetEmailAccount(account);
  projekte->Store();
  // One mail per row; day and hour are in March 2026, and read decides bold display and whether an
  // attachment is added.
  struct Row {
    const char *subject, *name, *address;
    int day, hour;
    bool read;
  };
  const Row rows[] = {
      {"Angebot Dachsanierung", "Erika Muster", "erika@muster.example", 14, 9, true},
      {"Pläne für den Umbau", "Bauplanung Schmidt", "plan@schmidt.example", 15, 11, false},
      {"Rechnung 2026-031", "", "buchhaltung@lieferant.example", 12, 16, true},
  };
  for (const Row &r : rows) {
    auto *m = TEBEmail::Create(-1, h);
    m->SetSubject(QString::fromUtf8(r.subject));
    m->SetFromName(QString::fromUtf8(r.name));
    m->SetFromEmail(QString::fromUtf8(r.address));
    m->SetRecipentTo(QStringLiteral("info@felvaro.example"));
    // Minutes are always 30, so the second row becomes 15.03.2026 11:30, the date the preview
    // label is expected to show.
    m->SetMessageDate(fv::dateTimeToSerial(QDateTime(QDate(2026, 3, r.day), QTime(r.hour, 30))));
    m->SetSentReceived(TEBEmail::ESReceived);
    m->SetEncoding(TEBEmail::EEPlain);
    // The qualified call runs TEBBaseEmail's version of SetFlagRead and bypasses any override
    // TEBEmail may have.
    m->TEBBaseEmail::SetFlagRead(r.read);
    m->SetEmailAccount(account);
    m->SetEmailFolder(inbox);
    m->Store();
    auto *text = TEBEmailAttachment::Create(-1, h);
    text->SetAttachmentType(TEBEmailAttachment::EATextpart);
    text->SetContentType(QStringLiteral("text/plain"));
    // Every mail gets a text part that quotes its subject, which lets the memo check search for
    // the subject.
    text->SetContent(QStringLiteral("Guten Tag,\r\n\r\nanbei die Unterlagen zu \"%1\".\r\n\r\nMit freundlichen Grüßen")
                         .arg(QString::fromUtf8(r.subject))
                         .toUtf8());
    text->SetEmail(m);
    text->Store();
    // Only the single unread mail, "Pläne für den Umbau", gets a PDF; its attachment count is set
    // and the mail is stored again.
    if (!r.read) {
      auto *pdf = TEBEmailAttachment::Create(-1, h);
      pdf->SetAttachmentType(TEBEmailAttachment::EAAttachment);
      pdf->SetFileName(QStringLiteral("Grundriss.pdf"));
      pdf->SetContentType(QStringLiteral("application/pdf"));
      // 180 * 1024 = 184320 bytes, which the attachment list shows as "180 KB".
      pdf->SetContent(QByteArray(180 * 1024, 'x'));
      pdf->SetContentSize(180 * 1024);
      pdf->SetEmail(m);
      pdf->Store();
      m->SetAttachmentCount(1);
      m->Store();
    }
  }
  return {inbox->GetID(), account->GetFolderByType(TEBEmailFolder::EFTrash)->GetID(), projekte->GetID()};
}

QModelIndex folderNode(QTreeView *tree, int folderID)
{
  // If the tree does not hold an EmailFolderTreeModel, an invalid index comes back, and clickNode
  // then fails its check.
  auto *model = qobject_cast<fv::mail::EmailFolderTreeModel *>(tree->model());
  return model ? model->IndexOfFolder(folderID) : QModelIndex();
}

void clickNode(QTreeView *tree, const QModelIndex &i)
{
  // A failed QVERIFY records the failure and returns only from this helper, not from the calling
  // test.
  QVERIFY(i.isValid());
  // The node is scrolled into view first, so that its visual rectangle lies inside the viewport
  // where the click lands.
  tree->scrollTo(i);
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(i).center());
}

void clickRow(QTableView *grid, int row)
{
  // The click always goes to the subject cell of the row.
  const QModelIndex i = grid->model()->index(row, fv::mail::EmailListModel::ColSubject);
  grid->scrollTo(i);
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(i).center());
}

// Rows are found by subject because the grid's order and row count change after the move and the
// delete.
int rowOf(QTableView *grid, const QString &subject)
{
  for (int r = 0; r < grid->model()->rowCount(); ++r)
    if (grid->model()->index(r, fv::mail::EmailListModel::ColSubject).data().toString() == subject) return r;
  return -1;
}

} // namespace

class JourneyEmailCenterTest : public QObject {
  Q_OBJECT
private slots:
  // Each check runs twice, once on SQLite and once on PostgreSQL; in the shown code the flag only
  // gates the screenshot.
  void emailCenter_data()
  {
    QTest::addColumn<bool>("postgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgres") << true;
  }
  void emailCenter()
  {
    QFETCH(bool, postgres);
    fv::test::EngineJourney e;
    fv::test::startEngineJourney(e, QStringLiteral("journey_emailcenter"), QStringLiteral("JEC"));
    // When no journey could be started, this row ends without any checks.
    if (!e.j) return;
    Journey &j = *e.j;
    const Mailbox box = fill(j.handler());
    // Collects the texts of notifications raised from here on; the later comparisons expect
    // exactly the choose-program note, and after that none.
    fv::RecordingNotifier notes;

    // Without a chosen e-mail program the options come first; cancelled, nothing opens.
    QAction *center = j.action(fv::cmd::EmailCenter);
    QVERIFY(center);
    QVERIFY(j.find<QToolBar>(QStringLiteral("Toolbar"))->actions().contains(center));
    bool optionen = false;
    // The handler leaves the dialog untouched; the flag turns true once the options dialog is
    // shown.
    fv::test::onModal<fv::TFOptionen>([](fv::TFOptionen &) {}, &optionen);
    j.viaMenu(QStringLiteral("Extras"), center);
    QTRY_VERIFY(optionen);
    QCOMPARE(notes.texts(), QStringList({fv::kChooseEmailProgram}));
    // The cancelled dialog must leave no overview form selected.
    QVERIFY(!j.window().SelectedOverviewForm());

    // With this setting at 1, the same action, now taken from the toolbar, is expected to open the
    // centre instead of the options.
    j.db().Config()->setValueI(10176, 1);
    notes.clear();
    j.toolBar(fv::cmd::EmailCenter);
    auto *form = qobject_cast<TFEmailCenter *>(j.window().SelectedOverviewForm());
    QVERIFY(form);
    QCOMPARE(form->OverviewCaption(), QString("Email-Center"));
    auto *tree = j.find<QTreeView>(QStringLiteral("TreeFolders"));
    auto *grid = j.find<QTableView>(QStringLiteral("GridEmails"));
    QVERIFY(tree && tree->isVisible() && grid && grid->isVisible());
    // The label reads unread/total: one unread mail ("Pläne") out of three gives (1/3).
    QCOMPARE(folderNode(tree, box.inbox).data().toString(), QString("Posteingang (1/3)"));
    // The program brings the retrieval run: "Emails abrufen" is offered.
    auto *fetch = j.find<QWidget>(QStringLiteral("ToolbarEmail"));
    QVERIFY(fetch);
    QAction *abrufen = j.find<QAction>(QStringLiteral("ActionEmailsAbrufen"));
    QVERIFY(abrufen);
    QVERIFY(abrufen->isEnabled());
    // The tooltip must not be the missing-service text, which shows that the retrieval service is
    // present.
    QVERIFY(abrufen->toolTip() != fv::mail::kServiceMissing);

    clickNode(tree, folderNode(tree, box.inbox));
    QCOMPARE(grid->model()->rowCount(), 3);
    // The newest mail (15 March) is in row 0 and the oldest (12 March) in row 2, so the list is
    // ordered newest first.
    QCOMPARE(grid->model()->index(0, 1).data().toString(), QString("Pläne für den Umbau"));
    QVERIFY(grid->model()->index(0, 1).data(Qt::FontRole).value<QFont>().bold());
    QCOMPARE(grid->model()->index(2, 3).data().toString(), QString("buchhaltung@lieferant.example"));

    clickRow(grid, 0);
    QCOMPARE(j.find<QLabel>(QStringLiteral("lSubject"))->text(), QString("Pläne für den Umbau"));
    QCOMPARE(j.find<QLabel>(QStringLiteral("lFrom"))->text(), QString("Bauplanung Schmidt <plan@schmidt.example>"));
    QCOMPARE(j.find<QLabel>(QStringLiteral("lDate"))->text(), QString("15.03.2026 11:30:00"));
    // A plain mail shows in the memo, an HTML one in the mail view.
    QVERIFY(j.find<QPlainTextEdit>(QStringLiteral("Memo"))->toPlainText().contains("Pläne für den Umbau"));
    QVERIFY(!j.find<QWidget>(QStringLiteral("Browser"))->isVisible());
    QCOMPARE(j.find<QListWidget>(QStringLiteral("ListAttachments"))->item(0)->text(), QString("Grundriss.pdf (180 KB)"));
    // Previewing the only unread mail marks it read, so the count drops from (1/3) to (0/3).
    QCOMPARE(folderNode(tree, box.inbox).data().toString(), QString("Posteingang (0/3)"));
    QVERIFY(!grid->model()->index(0, 1).data(Qt::FontRole).isValid());

    // A screenshot is written only on the SQLite row, and only when it is requested through the
    // environment or the file is not there yet.
    if (!postgres && (qEnvironmentVariableIntValue("FELVARO_SCREENSHOTS") == 1 ||
                      !QFile::exists(QStringLiteral(FV_SOURCE_DIR "/docs/screenshots/email-center.png")))) {
      QVERIFY(j.window().grab().save(QStringLiteral(FV_SOURCE_DIR "/docs/screenshots/email-center.png")));
    }

    // Dragged onto "Projekte": the view hands the list's data to the tree's drop.
    const int dragged = rowOf(grid, QStringLiteral("Angebot Dachsanierung"));
    // The mime data of one subject cell stands for the dragged mail; unique_ptr frees it, because
    // mimeData hands ownership to the caller.
    std::unique_ptr<QMimeData> data(grid->model()->mimeData({grid->model()->index(dragged, 1)}));
    // A mail may not be dropped onto the folder it already lives in, so the inbox refuses while
    // "Projekte" accepts.
    QVERIFY(!tree->model()->canDropMimeData(data.get(), Qt::MoveAction, -1, -1, folderNode(tree, box.inbox)));
    QVERIFY(tree->model()->canDropMimeData(data.get(), Qt::MoveAction, -1, -1, folderNode(tree, box.projekte)));
    tree->model()->dropMimeData(data.get(), Qt::MoveAction, -1, -1, folderNode(tree, box.projekte));
    // QTRY waits, since the list may refresh after the drop returns; inbox goes from 3 to 2 mails
    // and "Projekte" gets the moved, already-read one.
    QTRY_COMPARE(grid->model()->rowCount(), 2);
    QCOMPARE(folderNode(tree, box.projekte).data().toString(), QString("Projekte (0/1)"));
    QCOMPARE(folderNode(tree, box.inbox).data().toString(), QString("Posteingang (0/2)"));

    // Delete: into the trash.
    clickRow(grid, rowOf(grid, QStringLiteral("Rechnung 2026-031")));
    // Delete on the grid moves the selected mail to the trash; both the tree label and a direct
    // count on the database confirm it.
    QTest::keyClick(grid, Qt::Key_Delete);
    QCOMPARE(grid->model()->rowCount(), 1);
    QCOMPARE(folderNode(tree, box.trash).data().toString(), QString("Papierkorb (0/1)"));
    QCOMPARE(j.handler()->CalcSQL_Int(-1, QStringLiteral("SELECT COUNT(*) FROM [Email] WHERE [EmailFolder_ID]=:p1"),
                                      TVariantArray{box.trash}),
             1);

    // F8: the maintenance buttons; the raw source of a mail without one is empty.
    QVERIFY(!j.find<QWidget>(QStringLiteral("PanelMaintenance"))->isVisible());
    clickRow(grid, 0);
    // F8 only shows the maintenance panel while the grid has keyboard focus, which the preceding
    // click gives it.
    QTest::keyClick(grid, Qt::Key_F8);
    for (const char *name : {"bRohdaten", "bReconvert", "bRefreshServer", "bMailsHeuteLoeschen",
                             "bCheckAutoAssignments", "bCheckAutoAssignmentsFolder"})
      QVERIFY2(j.find<QPushButton>(QString::fromLatin1(name))->isVisible(), name);
    // The seeded mails have no stored raw source, so the memo is shown with nothing in it, and no
    // notification may be raised.
    j.click(j.find<QPushButton>(QStringLiteral("bRohdaten")));
    QVERIFY(j.find<QWidget>(QStringLiteral("Memo"))->isVisible());
    QCOMPARE(notes.texts(), QStringList());

    // The info centre shows the centre's panel: tree, list and four buttons only.
    j.db().Config()->setValueI(182, 1);
    j.viaMenu(QStringLiteral("Extras"), j.action(fv::cmd::InfoCenter));
    auto *info = qobject_cast<TFInfoCenter *>(j.window().SelectedOverviewForm());
    QVERIFY(info);
    auto *panelEmail = info->GetPanel()->findChild<QWidget *>(QStringLiteral("PanelEmail"));
    QVERIFY(panelEmail && panelEmail->isVisible());
    auto *embedded = panelEmail->findChild<QWidget *>(QStringLiteral("PanelEmailCenter"));
    QVERIFY(embedded && embedded->isVisible());
    QVERIFY(embedded->findChild<QTreeView *>(QStringLiteral("TreeFolders"))->isVisible());
    QVERIFY(embedded->findChild<QTableView *>(QStringLiteral("GridEmails"))->isVisible());
    // The embedded variant hides the preview and the retrieval toolbar but keeps the tree and the
    // list.
    QVERIFY(!embedded->findChild<QWidget *>(QStringLiteral("PanelPreview"))->isVisible());
    QVERIFY(!embedded->findChild<QWidget *>(QStringLiteral("ToolbarEmail"))->isVisible());
    for (const char *name : {"bEmailsAbrufen", "bNeueEmail", "bEmailKonten", "bEmailCenterOeffnen"})
      QVERIFY2(embedded->findChild<QPushButton *>(QString::fromLatin1(name))->isVisible(), name);
    // "Email-Center" there brings the full centre back.
    j.click(embedded->findChild<QPushButton *>(QStringLiteral("bEmailCenterOeffnen")));
    // QTRY waits, because switching the overview form may happen after the click returns.
    QTRY_VERIFY(qobject_cast<TFEmailCenter *>(j.window().SelectedOverviewForm()));
    // The whole journey after the first cancelled attempt must raise no notification.
    QCOMPARE(notes.texts(), QStringList());
  }
};

// FV_TEST_MAIN provides main for this test class, and the moc include is needed because a Q_OBJECT
// class is declared in this .cpp.
FV_TEST_MAIN(JourneyEmailCenterTest)
#include "tst_journey_emailcenter.moc"
