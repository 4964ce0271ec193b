// The e-mail centre on both engines, each figure against a raw SELECT in the
// same run:
//  - opening a folder of 50,000 mails (the short list and the list model),
//    against a SELECT of the same eight columns read row by row;
//  - previewing a mail with a 20 MB attachment, against reading its text
//    part alone.
#include "bench/BenchUtil.h"
#include "db/DatabaseFactory.h"
#include "db/DatabaseHandler.h"
#include "db/tests/DbTestUtil.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "mail/center/EmailCenterModels.h"
#include "model/ModelClasses.h"
#include <QApplication>
#include <cstdio>

using fv::test::TestDatabase;

namespace {

constexpr int kRounds = 5;
constexpr int kMails = 50000;
// All 50,000 mails sit in folder 900000. The big mail 800000 goes into the next folder, so it is
// not part of the timed list.
constexpr int kFolder = 900000;
constexpr int kBigMail = 800000;

void fill(TQVDatabaseHandler *h)
{
  fv::model::ElementSchema().EnsureTables(h);
  h->BeginTrans();
  const QString sql = QStringLiteral(
      "INSERT INTO [Email] ([ID],[VersionHistory],[VersionHistoryActive],[Subject],[FromName],[FromEmail],"
      "[RecipentTo],[MessageDate],[FlagRead],[AttachmentCount],[EmailFolder_ID],[MessageRaw]) values "
      "(:p1,1,1,:p2,:p3,:p4,:p5,:p6,:p7,:p8,:p9,:p10)");
  // Each list mail carries 4,000 characters of raw message.
  const QString raw(4000, u'x');
  // For mail i: sender number i mod 300, date 40000 + i/24 (24 mails per unit), read flag 0 for
  // every fifth mail, and one attachment for every seventh. For example, mail 35 is unread and has
  // an attachment.
  for (int i = 0; i < kMails; ++i)
    h->ExecSQL(sql,
               TVariantArray{1000000 + i, QStringLiteral("Betreff der Mail %1").arg(i), QStringLiteral("Absender %1").arg(i % 300),
                             QStringLiteral("absender%1@firma.example").arg(i % 300), QStringLiteral("info@felvaro.example"),
                             40000.0 + i / 24.0, i % 5 == 0 ? 0 : 1, i % 7 == 0 ? 1 : 0, kFolder, raw},
               true);
  // The big mail's raw message holds 28 × 1024 × 1024 characters.
  h->ExecSQL(sql, TVariantArray{kBigMail, QStringLiteral("Pläne"), QStringLiteral("Planer"), QStringLiteral("p@x.example"),
                                QStringLiteral("info@felvaro.example"), 46000.0, 0, 1, kFolder + 1,
                                QString(28 * 1024 * 1024, u'R')},
             true);
  const QString part = QStringLiteral(
      "INSERT INTO [EmailAttachment] ([ID],[VersionHistory],[VersionHistoryActive],[Email_ID],[AttachmentType],"
      "[FileName],[ContentType],[ContentSize],[Content]) values (:p1,1,1,:p2,:p3,:p4,:p5,:p6,:p7)");
  // The text part, type 0, is the greeting repeated 20 times; the PDF, type 1, is 20 MB.
  const QByteArray text = QByteArray("Guten Tag,\r\nanbei die Pläne.\r\n").repeated(20);
  h->ExecSQL(part, TVariantArray{kBigMail + 1, kBigMail, 0, QString(), QStringLiteral("text/plain"), int(text.size()), text}, true);
  const QByteArray big(20 * 1024 * 1024, 'P');
  h->ExecSQL(part, TVariantArray{kBigMail + 2, kBigMail, 1, QStringLiteral("plaene.pdf"), QStringLiteral("application/pdf"),
                                 int(big.size()), big},
             true);
  h->CommitTrans();
  // Planner statistics are refreshed only on PostgreSQL.
  if (h->dialect().engine() == fv::SqlEngine::PostgreSQL) h->ExecSQL(QStringLiteral("ANALYZE"));
}

void run(const QString &engine)
{
  std::unique_ptr<TestDatabase> db;
  // A setup that throws prints the reason, and this engine is skipped.
  try {
    db = std::make_unique<TestDatabase>(engine, QStringLiteral("bench_emailcenter"));
  } catch (const QString &why) {
    std::printf("%s: %s\n", qPrintable(engine), qPrintable(why));
    return;
  }
  auto h = db->handler();
  fill(h.get());
  std::printf("%s\n", qPrintable(engine));

  int rows = 0;
  // Each round builds a new model and loads the folder; the row count comes from its short list.
  const double list = fv::bench::medianSeconds(kRounds, [&] {
    fv::mail::EmailListModel model;
    model.Load(h.get(), kFolder);
    rows = model.ShortList().Count();
  });
  // Baseline: the same eight columns read row by row by position, without the raw message.
  const double rawList = fv::bench::medianSeconds(kRounds, [&] {
    TQVDataSet *ds = h->OpenSQL(QStringLiteral("SELECT [ID],[Subject],[FromName],[FromEmail],[RecipentTo],[MessageDate],"
                                               "[FlagRead],[AttachmentCount] FROM [Email] WHERE [EmailFolder_ID]=:p1"),
                                TVariantArray{kFolder});
    int n = 0;
    for (; !ds->Eof(); ds->Next()) {
      for (int c = 0; c < 8; ++c) (void)ds->valueAt(c);
      ++n;
    }
    ds->Close();
  });
  std::printf("  %d mails\n", rows);
  fv::bench::report("open a folder of 50,000 mails", list, rawList, "within 2x");

  const double preview = fv::bench::medianSeconds(kRounds, [&] {
    // An empty list of texts is printed as a note; it does not stop the run.
    const fv::mail::EmailPreview p = fv::mail::LoadEmailPreview(h.get(), kBigMail, {});
    if (p.texts.isEmpty()) std::printf("  no text part\n");
  });
  // Baseline: only the text part, type 0, so neither the PDF nor the raw message is read.
  const double rawText = fv::bench::medianSeconds(kRounds, [&] {
    TQVDataSet *ds = h->OpenSQL(QStringLiteral("SELECT [Content] FROM [EmailAttachment] WHERE [Email_ID]=:p1 AND "
                                               "[AttachmentType]=0"),
                                TVariantArray{kBigMail});
    for (; !ds->Eof(); ds->Next()) (void)ds->valueAt(0);
    ds->Close();
  });
  fv::bench::report("preview a mail with a 20 MB attachment", preview, rawText, "within 2x");
}

} // namespace

int main(int argc, char **argv)
{
  QApplication app(argc, argv);
  TQVDatabaseFactory::registerStandardClasses();
  fv::model::RegisterModelClasses();
  run(QStringLiteral("sqlite"));
  run(QStringLiteral("postgres"));
  return 0;
}
