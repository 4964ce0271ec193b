// The UI-free parts of the definition and category editors: the two-list
// chooser's moves and refusals, the group choice, shown fields as captions,
// and on both engines the category tree with its parent check and the
// subtree delete.
#include "db/DatabaseFactory.h"
#include "db/tests/DbTestUtil.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "model/ModelClasses.h"
#include "ui/main/EditElementDetails.h"
#include "ui/main/EditElementMerkmale.h"
#include "ui/main/ListenMultiAuswahl.h"
#include <QtTest>

using fv::ElementMerkmaleEdit;

class DetailEditorsTest : public QObject {
  Q_OBJECT
private slots:
  void initTestCase() {
    TQVDatabaseFactory::registerStandardClasses();
    fv::model::RegisterModelClasses();
  }
  void cleanup() { TEntityBeanGlobalList::Instance().Clear(); }

  void twoListChooser() {
    fv::ListenMultiAuswahl l({"ID", "Bezeichnung", "Datum", "Art"}, {"Art", "Unbekannt"});
    QCOMPARE(l.Chosen(), QStringList{"Art"});
    QCOMPARE(l.Available(), (QStringList{"ID", "Bezeichnung", "Datum"}));
    QVERIFY(l.Add({}).startsWith("Bitte wählen Sie zuerst in der linken Liste"));
    QCOMPARE(l.Add({2, 1}), QString());
    QCOMPARE(l.Chosen(), (QStringList{"Art", "Bezeichnung", "Datum"}));
    QList<int> rows{0};
    QCOMPARE(l.MoveUp(rows), QString("Der Eintrag steht bereits ganz vorn."));
    rows = {2};
    QCOMPARE(l.MoveDown(rows), QString("Der Eintrag steht bereits ganz hinten."));
    rows = {1, 2};
    QCOMPARE(l.MoveUp(rows), QString());
    QCOMPARE(rows, (QList<int>{0, 1}));
    QCOMPARE(l.Chosen(), (QStringList{"Bezeichnung", "Datum", "Art"}));
    rows = {};
    QVERIFY(l.MoveDown(rows).startsWith("Bitte wählen Sie zuerst einen oder mehrere Einträge aus"));
    QVERIFY(l.Remove({}).startsWith("Bitte wählen Sie zuerst in der rechten Liste"));
    QCOMPARE(l.Remove({0, 2}), QString());
    QCOMPARE(l.Chosen(), QStringList{"Datum"});
  }

  void groupChoice() {
    // Fixed list groups are never offered; the definition's own new names are prefilled.
    fv::DetailGruppenAuswahl g({"Adresse, Bank", "Liste: Hobbys", "Bank\r\nPrivat"}, "Privat, Neu");
    QCOMPARE(g.Used(), (QStringList{"Adresse", "Bank", "Privat"}));
    QCOMPARE(g.Checked(), QStringList{"Privat"});
    QCOMPARE(g.NewNames(), QStringList{"Neu"});
    QCOMPARE(fv::DetailGruppenAuswahl::Result({"Bank"}, {"", " Neu ", "Bank"}), QString("Bank\r\nNeu"));
  }

  void shownFields() {
    QCOMPARE(fv::showValuesCaption("Datum,Art,Caption", "TEBAktion"), QString("Datum, Art, Bezeichnung"));
    const auto choices = fv::showValueChoices("TEBAktion");
    QCOMPARE(choices.first().first, QString("ID"));
    QCOMPARE(choices.at(1), qMakePair(QString("Caption"), QString("Bezeichnung")));
    QVERIFY(std::any_of(choices.begin(), choices.end(), [](const auto &c) { return c.first == "Datum"; }));
    QCOMPARE(fv::detailGroupBoxTitle(true, {}), QString("Neue Verknüpfung anlegen"));
    QCOMPARE(fv::detailGroupBoxTitle(false, "Hobby"), QString("Zusatzdatenfeld \"Hobby\" bearbeiten"));
    QCOMPARE(fv::counterpartListCaption("Kontakt", "Kunden"), QString("Liste (1 Kontakt hat beliebig viele Kunden)"));
    QCOMPARE(fv::counterpartSingleCaption("Kontakt", "Kunde"), QString("Einzelwert (1 Kontakt hat 1 Kunde)"));
  }

  void categories_data() { fv::test::addEngines(); }
  void categories() {
    FV_TEST_DATABASE(db);
    auto hp = db.handler();
    TQVDatabaseHandler *h = hp.get();
    fv::model::ElementSchema().EnsureTables(h);
    TElementTypInfos types;
    ElementMerkmaleEdit edit(h, *types.FindItemForID(0));
    edit.Reload();
    auto form = [](const QString &name, int parent) {
      ElementMerkmaleEdit::Form f;
      f.name = name;
      f.parentId = parent;
      return f;
    };
    QCOMPARE(edit.CheckSave(form(" ", -1), -1), QString("Bitte tragen Sie einen Namen für die Kategorie bzw. das Merkmal ein."));
    const int region = edit.Save(form("Region", -1), -1);
    const int sued = edit.Save(form("Süd", region), -1);
    const int nord = edit.Save(form("Nord", region), -1);
    const int hamburg = edit.Save(form("Hamburg", nord), -1);
    const int other = edit.Save(form("Andere", -1), -1);
    QVERIFY(edit.Changed());
    const auto tree = edit.Tree();
    QCOMPARE(tree.size(), 2);
    QCOMPARE(tree.at(0).name, QString("Andere"));
    QCOMPARE(tree.at(1).children.size(), 2);
    QCOMPARE(tree.at(1).children.at(0).name, QString("Nord"));
    QCOMPARE(tree.at(1).children.at(0).children.at(0).id, hamburg);

    // Neither itself nor a descendant can become the parent; a sibling can.
    const QString self = "Sie können die Kategorie bzw. das Merkmal nicht sich selbst unterordnen.\r\n"
                         "Lassen Sie ggfs. den Punkt \"unterordnen unter\" frei.";
    QCOMPARE(edit.CheckSave(form("Region", region), region), self);
    QCOMPARE(edit.CheckSave(form("Region", hamburg), region), self);
    QCOMPARE(edit.CheckSave(form("", hamburg), region), self);
    QCOMPARE(edit.CheckSave(form("Nord", sued), nord), QString());
    QVERIFY_THROWS_EXCEPTION(std::exception, edit.Save(form("Region", hamburg), region));

    // Deepest first; the whole subtree goes, the other root stays.
    const QList<int> order = edit.Subtree(region);
    QCOMPARE(order.first(), hamburg);
    QCOMPARE(order.last(), region);
    QCOMPARE(order.size(), 4);
    edit.Remove(region);
    QCOMPARE(h->CalcSQL_Int(-1, "SELECT COUNT(*) FROM KundeMerkmal"), 1);
    QCOMPARE(edit.Tree().size(), 1);
    QCOMPARE(edit.Tree().first().id, other);
  }
};

QTEST_MAIN(DetailEditorsTest)
#include "tst_detaileditors.moc"
