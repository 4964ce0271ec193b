// Linking elements through reference pairs and deleting an element with its
// values, on both engines: a link made twice writes nothing, re-pointing
// moves the counterpart value, another workstation saving the target after
// the link keeps it, and a deleted element leaves no value pointing at it.
#include "db/DatabaseFactory.h"
#include "db/tests/DbTestUtil.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "model/EBKontakt.h"
#include "model/EBKunde.h"
#include "model/ElementDetailGruppen.h"
#include "model/ElementDetailGruppenDefinition.h"
#include "model/ElementDetailGruppenLink.h"
#include "model/ModelClasses.h"

#include <QtTest>

namespace {

int count(TQVDatabaseHandler *h, const QString &sql, const TVariantArray &p = {})
{
  return h->CalcSQL_Int(-1, sql, p);
}

// Workstation B: loads the contact, waits for "save", then renames and stores it.
int saveLater(const QStringList &args)
{
  TQVDatabaseFactory::registerStandardClasses();
  fv::model::RegisterModelClasses();
  auto h = fv::test::TestDatabase::handlerFromArgs(args);
  auto *c = TEntityBeanGlobalList::Instance().FindOrCreate(args.last().toInt(), TEBKontakt::StaticClass(), h.get());
  c->Load();
  c->Associations()->FindAssociation("DetailWert")->Count();
  QTextStream out(stdout);
  out << "geladen" << Qt::endl;
  QFile in;
  if (!in.open(stdin, QIODevice::ReadOnly))
    return 3;
  if (in.readLine().trimmed() != "speichern")
    return 4;
  c->SetValue("Nachname", "Muster-Neu");
  c->Store(true);
  out << "gespeichert" << Qt::endl;
  return 0;
}

const bool registered = (fv::test::registerChild(QStringLiteral("saveLater"), saveLater), true);

} // namespace

class DetailLinkTest : public QObject {
  Q_OBJECT
private slots:
  void initTestCase()
  {
    TQVDatabaseFactory::registerStandardClasses();
    fv::model::RegisterModelClasses();
  }
  void cleanup() { TEntityBeanGlobalList::Instance().Clear(); }
  void linking_data() { fv::test::addEngines(); }
  void linking();
};

void DetailLinkTest::linking()
{
  FV_TEST_DATABASE(db);
  auto hp = db.handler();
  TQVDatabaseHandler *h = hp.get();
  fv::model::ElementSchema().EnsureTables(h);
  TElementTypInfos types;
  fv::ElementDetailDefinitions refs(h, types, *types.FindItemForID(0), true);
  fv::DetailWizardInput in;
  in.name = "Ansprechpartner";
  in.datentyp = fv::ddReference;
  in.referenzTyp = "TEBKontakt";
  TEntityBean *d = refs.CreateFromWizard(in);
  const int counterpart = d->GetValue("ReferenzDetailID").toInt();

  TEBKunde *a = TEBKunde::Create(-1, h);
  a->SetName("Kunde A");
  a->Store(true);
  auto contact = [h](const QString &name) {
    TEBKontakt *c = TEBKontakt::Create(-1, h);
    c->SetValue("Nachname", name);
    c->SetValue("Name", name);
    c->Store(true);
    return c;
  };
  TEBKontakt *b = contact("B");
  TEBKontakt *c = contact("C");
  // "<owner>:<WertInt>" of the active values of a definition.
  auto pairs = [h](const QString &table, const QString &owner, int detail) {
    QStringList out;
    TQVDataSet *ds = h->OpenSQL("SELECT " + owner + ", WertInt, WertReverseID, WertZusatzinfo FROM " + table
                                    + " WHERE Detail_ID=:p1 AND VersionHistoryActive=1",
                                TVariantArray{detail});
    fv::DataSetCloser closer(ds);
    for (; !ds->Eof(); ds->Next())
      out << QString("%1:%2:%3").arg(ds->Fields(0).AsInteger()).arg(ds->Fields(1).AsInteger()).arg(ds->Fields(3).AsString());
    return out;
  };
  const QString A = QString::number(a->GetID()), B = QString::number(b->GetID()), C = QString::number(c->GetID());

  QVERIFY(fv::LinkElements(a, b, nullptr, d));
  QCOMPARE(pairs("KundeDetailWert", "Kunde_ID", d->GetID()), QStringList{A + ":" + B + ":B"});
  QCOMPARE(pairs("KontaktDetailWert", "Kontakt_ID", counterpart), QStringList{B + ":" + A + ":Kunde A"});
  TEntityBean *v = a->Associations()->FindAssociation("DetailWert")->getItemEntityBean(0);
  QVERIFY(v);

  // The same link again: not one statement.
  QStringList sql;
  h->setLogLevel(llSQL);
  h->setOnLogEvent([&sql](TQVDatabaseHandler *, bool, bool, bool, const QString &text, const std::exception *) {
    sql << text;
  });
  QVERIFY(!fv::LinkElements(a, b, v, d));
  h->setOnLogEvent({});
  h->setLogLevel(llNone);
  QCOMPARE(sql, QStringList());

  // Another workstation has B loaded, links move on, it saves B afterwards.
  const QStringList args = db.childArgs() << C;
  std::unique_ptr<QProcess> other(fv::test::startChild(QStringLiteral("saveLater"), args));
  QByteArray out;
  QTRY_VERIFY_WITH_TIMEOUT((out += other->readAllStandardOutput()).contains("geladen") || other->state() != QProcess::Running, 60000);
  QVERIFY2(out.contains("geladen"), other->readAllStandardError().constData());

  // Re-pointing to C moves the counterpart value from B to C.
  QVERIFY(fv::LinkElements(a, c, v, d));
  QCOMPARE(pairs("KundeDetailWert", "Kunde_ID", d->GetID()), QStringList{A + ":" + C + ":C"});
  QCOMPARE(pairs("KontaktDetailWert", "Kontakt_ID", counterpart), QStringList{C + ":" + A + ":Kunde A"});

  other->write("speichern\n");
  QTRY_VERIFY_WITH_TIMEOUT((out += other->readAllStandardOutput()).contains("gespeichert") || other->state() != QProcess::Running, 60000);
  QVERIFY2(out.contains("gespeichert"), other->readAllStandardError().constData());
  if (other->state() != QProcess::NotRunning)
    QVERIFY(other->waitForFinished(30000));
  QCOMPARE(other->exitCode(), 0);
  QCOMPARE(count(h, "SELECT COUNT(*) FROM Kontakt WHERE Nachname='Muster-Neu' AND VersionHistoryActive=1"), 1);
  QCOMPARE(pairs("KontaktDetailWert", "Kontakt_ID", counterpart), QStringList{C + ":" + A + ":Kunde A"});

  // Dissolving deletes both values.
  QVERIFY(fv::LinkElements(a, nullptr, v, d));
  QCOMPARE(pairs("KundeDetailWert", "Kunde_ID", d->GetID()), QStringList());
  QCOMPARE(pairs("KontaktDetailWert", "Kontakt_ID", counterpart), QStringList());

  // Deleting A with its values leaves nothing that points at A, even a
  // counterpart whose pair was broken elsewhere.
  QVERIFY(fv::LinkElements(a, b, nullptr, d));
  QVERIFY(fv::LinkElements(a, c, nullptr, d));
  h->ExecSQL("DELETE FROM KundeDetailWert WHERE WertInt=:p1", TVariantArray{c->GetID()});
  QCOMPARE(count(h, "SELECT COUNT(*) FROM KontaktDetailWert WHERE WertInt=:p1", TVariantArray{a->GetID()}), 2);
  const int aID = a->GetID();
  TEntityBeanGlobalList::Instance().Clear();
  TEntityBean *fresh = TEntityBeanGlobalList::Instance().FindOrCreate(aID, TEBKunde::StaticClass(), h);
  fresh->Load();
  fv::DeleteDetailValues(fresh, types);
  QCOMPARE(count(h, "SELECT COUNT(*) FROM KontaktDetailWert WHERE WertInt=:p1", TVariantArray{aID}), 0);
  QCOMPARE(count(h, "SELECT COUNT(*) FROM KundeDetailWert"), 0);
}

FV_TEST_MAIN(DetailLinkTest)
#include "tst_detaillink.moc"
