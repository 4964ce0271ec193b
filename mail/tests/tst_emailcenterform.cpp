// The centre's form on fake services: which mode the mail window gets,
// the texts without a selection, fetching without accounts (the options'
// e-mail page), a retrieval that keeps the list's top and focused rows,
// Shift+Delete after the question, filing by hand, attachments read when
// saved, and "Mails von heute löschen" refused without the delete level.
#include "core/DateSerial.h"
#include "db/tests/DbTestUtil.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "mail/center/FEmailCenter.h"
#include "mail/content/EmailContent.h"
#include "model/EBEmail.h"
#include "model/EBEmailAccount.h"
#include "model/EBEmailAttachment.h"
#include "model/EBEmailFolder.h"
#include "model/ModelClasses.h"
#include "platform/Notifier.h"
#include "testsupport/TestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QTableView>
#include <QTreeView>
#include <QtTest>

using namespace fv::mail;

namespace {

// Holds the ids that fill creates. In mails, index 0 is the last mail stored: with count 3, Mail 2
// comes first, then Mail 1, then Mail 0.
struct Box {
  int account = -1, inbox = -1, drafts = -1;
  QList<int> mails; // newest first
};

// Creates one account with its default folders, then stores count read mails in its inbox in a
// single transaction. The expected 301 later in the test, with count kBatch+100 plus one fetched
// mail, implies kBatch is 200.
Box fill(TQVDatabaseHandler *h, int count)
{
  auto *account = TEBEmailAccount::Create(-1, h);
  account->SetName(QStringLiteral("Büro"));
  account->Store();
  account->CreateDefaultFolders();
  // The folder ids are read only after CreateDefaultFolders has run, so the inbox and drafts
  // lookups have folders to return.
  Box box{account->GetID(), account->GetFolderByType(TEBEmailFolder::EFInbox)->GetID(),
          account->GetFolderByType(TEBEmailFolder::EFDraft)->GetID(), {}};
  TEBEmailFolder *inbox = account->GetFolderByType(TEBEmailFolder::EFInbox);
  h->RunInTransaction([&] {
    for (int i = 0; i < count; ++i) {
      auto *m = TEBEmail::Create(-1, h);
      m->SetSubject(QStringLiteral("Mail %1").arg(i));
      // Dates rise by one per mail (45000+i), so the mail stored last is the newest and sorts
      // first in the list.
      m->SetMessageDate(45000.0 + i);
      // Every filled mail starts read. The one mail the fetch adds later is then the only unread
      // mail, which gives the inbox caption "(1/301)".
      m->TEBBaseEmail::SetFlagRead(true);
      m->SetEmailAccount(account);
      m->SetEmailFolder(inbox);
      m->Store();
      box.mails.prepend(m->GetID());
    }
  });
  return box;
}

} // namespace

class EmailCenterFormTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase()
  {
    TQVDatabaseFactory::registerStandardClasses();
    fv::model::RegisterModelClasses();
  }
  // Empties the global bean list after each data row, so FindOrCreate in the next row does not
  // return beans cached from the previous engine.
  void cleanup() { TEntityBeanGlobalList::Instance().Clear(); }

  // Each data row from addEngines runs commands once against its own engine.
  void commands_data() { fv::test::addEngines(); }
  void commands()
  {
    FV_TEST_DATABASE(db);
    auto h = db.handler();
    fv::model::ElementSchema().EnsureTables(h.get());
    TQVDatabaseHandler *hh = h.get();
    // Collects each text the form reports. answer() sets in advance the reply that the next
    // question receives.
    fv::RecordingNotifier notes;

    // Without any account: the text, then the options' e-mail page; still none, nothing runs.
    QList<int> pages;
    int fetched = 0;
    QList<QPair<int, EmailOpenMode>> opened;
    EmailCenterServices s;
    // Records the page and returns false. The form therefore still finds no account after the
    // options page and never calls fetchEmails.
    s.showOptionen = [&](int page) { pages << page; return false; };
    s.fetchEmails = [&](QWidget *) { ++fetched; };
    s.showEmail = [&](QWidget *, int id, EmailOpenMode mode) { opened << qMakePair(id, mode); return false; };
    // Always picks type 1 with id 77, the only pair elementCaption names, so a filing is captioned
    // "Muster GmbH".
    s.pickElement = [](QWidget *, int *type, int *id) {
      *type = 1;
      *id = 77;
      return true;
    };
    s.elementCaption = [](int type, int id) { return type == 1 && id == 77 ? QStringLiteral("Muster GmbH") : QString(); };
    {
      // Built in its own block with no accounts yet in the database.
      TFEmailCenter empty([hh] { return hh; }, {}, s);
      QVERIFY(empty.Initialize(evNormal).first);
      empty.FetchEmails();
      QCOMPARE(notes.texts(), QStringList({kNoAccounts}));
      QCOMPARE(pages, QList<int>({kOptionenEmailPage}));
      QCOMPARE(fetched, 0);
      empty.ShowEmail(EmailOpenMode::ReadOnly);
      empty.ShowEmail(EmailOpenMode::EditAsNew);
      empty.DeleteSelected(false);
      // mid(1) skips the kNoAccounts text. Each command made without a selected mail reports its
      // own text, in call order.
      QCOMPARE(notes.texts().mid(1), QStringList({kNoMailToOpen, kNoMailToEditAsNew, kNoMailToDelete}));
    }
    // Cleared so that later checks of texts().last() see only texts reported after this point.
    notes.clear();

    const Box box = fill(hh, EmailListModel::kBatch + 100);
    // The retrieval brings a newer mail: the focused mail and the top row stay.
    s.fetchEmails = [&](QWidget *) {
      ++fetched;
      auto *m = TEBEmail::Create(-1, hh);
      m->SetSubject(QStringLiteral("neu"));
      m->SetMessageDate(46000);
      m->SetEmailAccount(TEBEmailAccount::Create(box.account, hh));
      m->SetEmailFolder(static_cast<TEBEmailFolder *>(
          TEntityBeanGlobalList::Instance().FindOrCreate(box.inbox, TEBEmailFolder::StaticClass(), hh)));
      m->Store();
    };
    TFEmailCenter center([hh] { return hh; }, {}, s);
    center.resize(1000, 700);
    QVERIFY(center.Initialize(evNormal).first);
    center.GetPanel()->setParent(&center);
    center.show();
    // indexAt needs a laid-out, exposed viewport, so the window must be shown first.
    QVERIFY(QTest::qWaitForWindowExposed(&center));
    center.SelectFolder(box.inbox);
    auto *grid = center.findChild<QTableView *>(QStringLiteral("GridEmails"));
    QCOMPARE(grid->model()->rowCount(), EmailListModel::kBatch);
    // With kBatch at 200, the mail at index 250 lies beyond the rows the grid first held. Row 240
    // only exists once more rows are loaded.
    center.SelectEmail(box.mails[250]);
    grid->scrollTo(grid->model()->index(240, 0), QAbstractItemView::PositionAtTop);
    QCOMPARE(grid->indexAt(QPoint(1, 1)).row(), 240);
    // Even though a newer mail is inserted above, both the selected mail's id and the top visible
    // row 240 are expected to stay unchanged.
    center.FetchEmails();
    QCOMPARE(fetched, 1);
    QCOMPARE(center.SelectedEmailID(), box.mails[250]);
    QCOMPARE(grid->indexAt(QPoint(1, 1)).row(), 240);
    QCOMPARE(center.TreeModel()->IndexOfFolder(box.inbox).data().toString(), QString("Posteingang (1/301)"));

    // Received mail opens read-only, a draft editable, any of them as new.
    center.ShowEmail(EmailOpenMode::ReadOnly);
    QCOMPARE(opened.last(), qMakePair(box.mails[250], EmailOpenMode::ReadOnly));
    // Moves the newest filled mail into drafts. RefreshOverview makes the form pick up the change
    // before the drafts folder is selected.
    QCOMPARE(int(MoveEmail(hh, {}, box.mails[0], box.inbox, box.drafts).change), int(MailChange::Done));
    center.RefreshOverview(ovData);
    center.SelectFolder(box.drafts);
    center.SelectEmail(box.mails[0]);
    center.ShowEmail(EmailOpenMode::ReadOnly);
    // A read-only request for a draft reaches showEmail as Edit.
    QCOMPARE(opened.last(), qMakePair(box.mails[0], EmailOpenMode::Edit));
    center.ShowEmail(EmailOpenMode::EditAsNew);
    QCOMPARE(opened.last(), qMakePair(box.mails[0], EmailOpenMode::EditAsNew));

    // Filing by hand: the chosen element appears under "Zuordnung:" and goes again after the question.
    auto *filings = center.findChild<QListWidget *>(QStringLiteral("ListZuordnung"));
    QCOMPARE(filings->count(), 0);
    center.AddFiling();
    QCOMPARE(filings->count(), 1);
    QCOMPARE(filings->item(0)->text(), QString("Muster GmbH"));
    // With no current row, this only reports kNoFilingSelected. Once row 0 is current and yes is
    // preset, the question is asked and the filing is removed.
    center.DeleteFiling();
    QCOMPARE(notes.texts().last(), kNoFilingSelected);
    filings->setCurrentRow(0);
    notes.answer(fv::mbYes);
    center.DeleteFiling();
    QCOMPARE(notes.texts().last(), DeleteFilingQuestion(QStringLiteral("Muster GmbH")));
    QCOMPARE(filings->count(), 0);

    // An attachment is read when saved.
    auto *part = TEBEmailAttachment::Create(-1, hh);
    part->SetAttachmentType(TEBEmailAttachment::EAAttachment);
    // The stored name carries "../"; the name offered for saving is only "Plan.pdf". The content
    // size 13 is the byte length of the content.
    part->SetFileName(QStringLiteral("../Plan.pdf"));
    part->SetContent(QByteArray("%PDF-1.4 Plan"));
    part->SetContentSize(13);
    part->SetEmail(TEBEmail::Create(box.mails[0], hh));
    part->Store();
    // Selecting the mail again makes the attachment list show the part just stored.
    center.SelectFolder(box.drafts);
    center.SelectEmail(box.mails[0]);
    auto *attachments = center.findChild<QListWidget *>(QStringLiteral("ListAttachments"));
    QCOMPARE(attachments->count(), 1);
    const QString folder = fv::test::freshTempDir(QStringLiteral("emailcenter_save"));
    QString offered;
    // Replaces the save dialog: it records the offered name and returns a path in a fresh
    // temporary folder.
    center.askSaveFile = [&](const QString &name) {
      offered = name;
      return folder + QStringLiteral("/Plan.pdf");
    };
    attachments->item(0)->setSelected(true);
    center.SaveAttachment();
    QCOMPARE(offered, QString("Plan.pdf"));
    QFile saved(folder + QStringLiteral("/Plan.pdf"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("%PDF-1.4 Plan"));

    // Shift+Delete asks, then removes the draft for good.
    notes.clear();
    notes.answer(fv::mbYes);
    grid->setFocus();
    // The draft is gone afterwards: the drafts caption reads "(0/0)" and no Email row has its id.
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ShiftModifier);
    QCOMPARE(notes.texts(), QStringList({kDeleteForGoodQuestion}));
    QCOMPARE(center.TreeModel()->IndexOfFolder(box.drafts).data().toString(), QString("Entwürfe (0/0)"));
    QCOMPARE(hh->CalcSQL_Int(-1, QStringLiteral("SELECT COUNT(*) FROM [Email] WHERE [ID]=:p1"), TVariantArray{box.mails[0]}), 0);

    // An HTML mail in the mail view: its inline image is not listed as an
    // attachment, the blocked external image is said in the warning label.
    auto *html = TEBEmail::Create(-1, hh);
    html->SetSubject(QStringLiteral("Newsletter"));
    html->SetMessageDate(47000);
    html->SetEncoding(TEBEmail::EEMIME);
    html->SetEmailAccount(TEBEmailAccount::Create(box.account, hh));
    html->SetEmailFolder(static_cast<TEBEmailFolder *>(
        TEntityBeanGlobalList::Instance().FindOrCreate(box.inbox, TEBEmailFolder::StaticClass(), hh)));
    html->Store();
    auto addPart = [&](int type, const QString &name, const QString &cid, const QString &contentType, const QByteArray &content) {
      auto *p = TEBEmailAttachment::Create(-1, hh);
      p->SetAttachmentType(type);
      p->SetFileName(name);
      p->SetContentID(cid);
      p->SetContentType(contentType);
      p->SetContent(content);
      p->SetContentSize(int(content.size()));
      p->SetEmail(html);
      p->Store();
    };
    addPart(TEBEmailAttachment::EATextpart, QString(), QString(), QStringLiteral("text/html"),
            "<html><body><p>Hallo</p><img src=\"cid:logo\"><img src=\"https://tracker.example/p.png\"></body></html>");
    // A 4x4 image encoded as PNG into png, used as the inline part's content.
    QImage logo(4, 4, QImage::Format_RGB32);
    logo.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    logo.save(&buffer, "PNG");
    // Its content id "<logo>" matches cid:logo. As an EAHtmlContent part it is not listed among
    // the attachments.
    addPart(TEBEmailAttachment::EAHtmlContent, QStringLiteral("logo.png"), QStringLiteral("<logo>"), QStringLiteral("image/png"), png);
    addPart(TEBEmailAttachment::EAAttachment, QStringLiteral("agb.pdf"), QString(), QStringLiteral("application/pdf"), "%PDF");
    center.RefreshOverview(ovData);
    center.SelectFolder(box.inbox);
    center.SelectEmail(html->GetID());
    QVERIFY(center.findChild<QWidget *>(QStringLiteral("Browser"))->isVisible());
    QCOMPARE(attachments->count(), 1);
    // The PDF has only 4 bytes, yet the list shows "1 KB".
    QCOMPARE(attachments->item(0)->text(), QString("agb.pdf (1 KB)"));
    auto *warning = center.findChild<QLabel *>(QStringLiteral("lWarning"));
    QVERIFY(warning->isVisible());
    QVERIFY(warning->text().contains(kExternalImagesBlockedText));

    // Without the delete level on every account the reset is refused.
    notes.clear();
    // The result of Initialize is not checked here. The only text expected is kNoDeleteRight, so
    // no question comes before the refusal.
    TFEmailCenter restricted([hh] { return hh; }, {true, 4711}, s);
    restricted.Initialize(evNormal);
    restricted.ResetEmails();
    QCOMPARE(notes.texts(), QStringList({kNoDeleteRight}));
  }
};

FV_TEST_MAIN(EmailCenterFormTest)
#include "tst_emailcenterform.moc"
