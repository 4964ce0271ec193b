// The element tabs on both engines: the references tab of a customer with
// 1,000 linked actions shown as "Datum,Art,Caption", against the join that
// reads the same cells; the e-mail tab of a customer with 5,000 mails of
// 50 KB each, against the query of its columns. Medians of five rounds, the
// baselines through the same connection in the same run.
#include "bench/BenchUtil.h"
#include "db/DatabaseFactory.h"
#include "db/DatabaseHandler.h"
#include "db/tests/DbTestUtil.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "model/ElementDetailGruppen.h"
#include "model/ElementDetailGruppenDefinition.h"
#include "model/ModelClasses.h"
#include "ui/main/ElementDetailTabs.h"
#include "ui/main/ElementEmailTab.h"
#include <QCoreApplication>
#include <algorithm>
#include <cstdio>

using fv::test::TestDatabase;
using fv::bench::median;

namespace {

constexpr int kActions = 1000;
constexpr int kMails = 5000;
constexpr int kRounds = 5;
// IDs come from fixed ranges so nothing overlaps with 1,000 actions and 5,000 mails: customer
// 500000, actions from 600000, link rows from 700000 and 800000, mails from 900000 and assignments
// from 1000000.
constexpr int kKunde = 500000;

// Runs work kRounds times and returns the median of the timings, the middle of the five.
double medianOf(const std::function<void()> &work) {
  std::vector<double> times;
  for (int r = 0; r < kRounds; ++r) times.push_back(fv::bench::seconds(work));
  return median(times);
}

void run(const QString &engine) {
  std::unique_ptr<TestDatabase> db;
  // A database that cannot be set up throws a QString. The engine is then reported and skipped,
  // and the other engine still runs.
  try {
    db = std::make_unique<TestDatabase>(engine, QStringLiteral("bench_details"));
  } catch (const QString &why) {
    std::printf("%s: nicht erreichbar (%s)\n", qPrintable(engine), qPrintable(why));
    return;
  }
  auto hp = db->handler(20);
  TQVDatabaseHandler *h = hp.get();
  fv::model::ElementSchema().EnsureTables(h);
  TElementTypInfos types;
  // Element type 0 is used as the customer type here; the same 0 is written as ElementType of each
  // mail assignment and passed to loadElementEmails.
  const TElementTypInfo &kundeType = *types.FindItemForID(0);
  fv::ElementDetailDefinitions refs(h, types, kundeType, true);
  fv::DetailDefinitionForm f;
  f.name = QStringLiteral("Aktionen");
  f.datentyp = fv::ddReference;
  f.listTyp = true;
  f.referenzTyp = QStringLiteral("TEBAktion");
  f.referenzShowValues = fv::ElementDetailDefinitions::DefaultShowValues(f.referenzTyp);
  f.counterpartName = QStringLiteral("Kunden");
  // The saved definition's ReferenzDetailID becomes counterpart, the Detail_ID of the rows on the
  // action side.
  TEntityBean *d = refs.Save(f, nullptr);
  const int counterpart = d->GetValue(QStringLiteral("ReferenzDetailID")).toInt();
  // The rounds clear the global list; the definition is kept by its ID.
  const int detailID = d->GetID();

  // The pairs as linking writes them, inserted in one go.
  h->BeginTrans();
  h->ExecSQL(QStringLiteral("INSERT INTO [Kunde] ([ID],[VersionHistory],[VersionHistoryActive],[Name]) VALUES (:p1,1,1,:p2)"),
             TVariantArray{kKunde, QStringLiteral("Kunde mit Aktionen")});
  // Each action i gets three rows that point at one another. For i = 3: action 600003; customer
  // link 700003 with WertInt 600003 and WertReverseID 800003; action link 800003 with WertInt
  // 500000 and WertReverseID 700003.
  for (int i = 0; i < kActions; ++i) {
    const int aktion = 600000 + i, v = 700000 + i, r = 800000 + i;
    h->ExecSQL(QStringLiteral("INSERT INTO [Aktion] ([ID],[VersionHistory],[VersionHistoryActive],[Name],[Art],[Datum]) "
                              "VALUES (:p1,1,1,:p2,:p3,:p4)"),
               TVariantArray{aktion, QStringLiteral("Anruf %1").arg(i), QStringLiteral("Telefon"), 41000.0 + i}, true);
    h->ExecSQL(QStringLiteral("INSERT INTO [KundeDetailWert] ([ID],[VersionHistory],[VersionHistoryActive],[Kunde_ID],"
                              "[Detail_ID],[WertInt],[WertReverseID],[WertZusatzinfo]) VALUES (:p1,1,1,:p2,:p3,:p4,:p5,:p6)"),
               TVariantArray{v, kKunde, detailID, aktion, r, QStringLiteral("Anruf %1").arg(i)}, true);
    h->ExecSQL(QStringLiteral("INSERT INTO [AktionDetailWert] ([ID],[VersionHistory],[VersionHistoryActive],[Aktion_ID],"
                              "[Detail_ID],[WertInt],[WertReverseID],[WertZusatzinfo]) VALUES (:p1,1,1,:p2,:p3,:p4,:p5,:p6)"),
               TVariantArray{r, aktion, counterpart, kKunde, v, QStringLiteral("Kunde mit Aktionen")}, true);
  }
  h->CommitTrans();
  // Planner statistics are refreshed only on PostgreSQL, after the inserts and before the timed
  // rounds.
  if (db->isPostgres()) h->ExecSQL(QStringLiteral("ANALYZE"));
  std::printf("%s, %d verknuepfte Aktionen, %d E-Mails zu 50 KB\n", qPrintable(engine), kActions, kMails);

  int rows = 0;
  // Each round starts from an empty global list, so the customer is created and loaded anew rather
  // than reused from the round before. The tab captions are built before the rows are asked for.
  const double ours = medianOf([&] {
    TEntityBeanGlobalList::Instance().Clear();
    TEntityBean *kunde = TEntityBeanGlobalList::Instance().FindOrCreate(kKunde, *kundeType.EBClass(), h);
    kunde->Load();
    fv::ElementDetailTabsModel model(h, types);
    model.Extract(kunde, &kundeType);
    model.TabCaptions(true);
    rows = int(model.Rows(true, 0, false).size());
  });
  int rawRows = 0;
  // Baseline: the join reads Datum, Art and Name of the active linked actions, the three cells the
  // tab shows, each in its own type.
  const double raw = medianOf([&] {
    rawRows = 0;
    TQVDataSet *ds = h->OpenSQL(
        QStringLiteral("SELECT [Aktion].[Datum],[Aktion].[Art],[Aktion].[Name] FROM [KundeDetailWert] INNER JOIN [Aktion] "
                       "ON [Aktion].[ID]=[KundeDetailWert].[WertInt] WHERE [KundeDetailWert].[Kunde_ID]=:p1 AND "
                       "[KundeDetailWert].[Detail_ID]=:p2 AND [KundeDetailWert].[VersionHistoryActive]=1 AND "
                       "[Aktion].[VersionHistoryActive]=1"),
        TVariantArray{kKunde, detailID});
    // DataSetCloser closes the data set when the lambda returns.
    fv::DataSetCloser closer(ds);
    for (; !ds->Eof(); ds->Next()) {
      ds->Fields(0).AsFloat();
      ds->Fields(1).AsString();
      ds->Fields(2).AsString();
      ++rawRows;
    }
  });
  // Both counts should be 1,000; they are printed, not checked.
  std::printf("  Zeilen: %d (Join %d)\n", rows, rawRows);
  fv::bench::report("Verknuepfungen-Reiter, 1000 Aktionen (gegen Join)", ours, raw, "<= 3");

  // 5,000 mails with 50 KB raw messages each.
  const QByteArray rawMessage(50 * 1024, 'x');
  h->BeginTrans();
  for (int i = 0; i < kMails; ++i) {
    // MessageDate rises by 0.01 per mail, so mail 250 gets 41002.5 and each 100 mails span one
    // unit. AttachmentCount cycles 0, 1, 2.
    h->ExecSQL(QStringLiteral("INSERT INTO [Email] ([ID],[VersionHistory],[VersionHistoryActive],[Subject],[FromName],"
                              "[FromEmail],[MessageDate],[AttachmentCount],[MessageRaw]) VALUES (:p1,1,1,:p2,:p3,:p4,:p5,:p6,:p7)"),
               TVariantArray{900000 + i, QStringLiteral("Betreff %1").arg(i), QStringLiteral("Absender"),
                             QStringLiteral("a@example.org"), 41000.0 + i / 100.0, i % 3, rawMessage},
               true);
    h->ExecSQL(QStringLiteral("INSERT INTO [EmailAssignment] ([ID],[VersionHistory],[VersionHistoryActive],[Email_ID],"
                              "[ElementType],[ElementID]) VALUES (:p1,1,1,:p2,0,:p3)"),
               TVariantArray{1000000 + i, 900000 + i, kKunde}, true);
  }
  h->CommitTrans();
  // The assignment index is ensured after the bulk insert and before any timing.
  fv::ensureEmailAssignmentIndex(h);
  if (db->isPostgres()) h->ExecSQL(QStringLiteral("ANALYZE"));
  int mails = 0;
  // Arguments 0 and kKunde name the customer element whose mails are loaded.
  const double oursMail = medianOf([&] { mails = int(fv::loadElementEmails(h, 0, kKunde, -1, false).size()); });
  int rawMails = 0;
  // Baseline: the six list columns of the mails assigned to the customer, in date order, leaving
  // out MessageRaw so the 50 KB bodies are never read.
  const double rawMail = medianOf([&] {
    rawMails = 0;
    TQVDataSet *ds = h->OpenSQL(
        QStringLiteral("SELECT [ID],[Subject],[FromName],[FromEmail],[MessageDate],[AttachmentCount] FROM [Email] WHERE "
                       "[ID] IN (SELECT [Email_ID] FROM [EmailAssignment] WHERE [ElementType]=:p1 AND [ElementID]=:p2) "
                       "ORDER BY [MessageDate]"),
        TVariantArray{0, kKunde});
    fv::DataSetCloser closer(ds);
    for (; !ds->Eof(); ds->Next()) {
      for (int c = 0; c < 6; ++c) ds->Fields(c).AsString();
      ++rawMails;
    }
  });
  std::printf("  E-Mails: %d (Abfrage %d)\n", mails, rawMails);
  fv::bench::report("Email-Reiter, 5000 E-Mails (gegen Spaltenabfrage)", oursMail, rawMail, "<= 2");
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  // Standard and model classes are registered before any database or entity is created.
  TQVDatabaseFactory::registerStandardClasses();
  fv::model::RegisterModelClasses();
  // The engines run in turn; one that cannot be reached only prints a message.
  for (const char *engine : {"sqlite", "postgres"}) run(QString::fromLatin1(engine));
  return 0;
}
