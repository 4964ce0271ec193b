// The navigation tree on real databases: type roots by setting, top elements
// (no archived ones, no children), lazy children and reference groups, the
// category mode and re-expansion by node text.
#include "ui/main/tests/ElementTestCase.h"
#include "db/DataServices.h"
#include "db/tests/DbTestUtil.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBeanAssociation.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "model/EBKontakt.h"
#include "model/EBKunde.h"
#include "model/EBKundeDetail.h"
#include "model/EBKundeDetailWert.h"
#include "model/EBKundeMerkmal.h"
#include "model/EBMandant.h"
#include "model/EBProjekt.h"
#include "model/ModelClasses.h"
#include "ui/main/NavigationTreeModel.h"
#include "ui/main/tests/PresentationTestEnv.h"
#include <QtTest>

using fv::NavNode;
using fv::NavNodeKind;
using fv::test::TestDatabase;

namespace {

// Creates a new element of type T with ID -1 on the handler, sets name, archive flag and the
// optional parent, and stores it before returning it, so the builder's queries find the row.
template <class T> T *stored(TQVDatabaseHandler *h, const QString &name, int archiv = 0, T *parent = nullptr) {
  T *e = T::Create(-1, h);
  e->SetName(name);
  e->SetArchiv(archiv);
  if (parent) e->SetParent(parent);
  e->Store();
  return e;
}

// The same for a customer category. ShowInTree decides whether category mode lists it, which is
// why "Versteckt" does not appear there.
TEBKundeMerkmal *category(TQVDatabaseHandler *h, const QString &name, bool shown, TEBKundeMerkmal *parent = nullptr) {
  TEBKundeMerkmal *m = TEBKundeMerkmal::Create(-1, h);
  m->SetName(name);
  m->SetShowInTree(shown);
  if (parent) m->SetParent(parent);
  m->Store();
  return m;
}

// A small firm: customers with an archived one and a child, a client, a
// project named like a customer, categories and a reference to a contact.
struct Firm {
  // The members are initialised in declaration order (handler, session, params), and this list
  // depends on it: session takes the handler's pointer and params takes the session. The tables
  // must exist before CheckTable and before any Store.
  explicit Firm(const TestDatabase &db) : handler(db.handler()), session(handler.get()), params(session) {
    TQVDatabaseHandler *h = handler.get();
    fv::model::ElementSchema().EnsureTables(h);
    params.CheckTable();
    auto *alpha = stored<TEBKunde>(h, "Alpha GmbH");
    // Archived, so the Kunden root must not list it.
    stored<TEBKunde>(h, "Beta AG", 1);
    auto *gamma = stored<TEBKunde>(h, "Gamma");
    // A child of Gamma: absent from the top list and shown only once Gamma's children are loaded.
    stored<TEBKunde>(h, "Gamma Filiale", 0, gamma);
    stored<TEBMandant>(h, "Mandant Eins");
    // A project with the same text as the customer Gamma, used by the re-expansion test to show
    // that matching goes by text across types.
    auto *projekt = stored<TEBProjekt>(h, "Gamma");
    stored<TEBProjekt>(h, "Gamma Teilprojekt", 0, projekt);
    auto *kontakt = stored<TEBKontakt>(h, "Klaus Kontakt");

    auto *privat = category(h, "Privat", true);
    auto *gewerbe = category(h, "Gewerbe", true);
    auto *handel = category(h, "Handel", true, gewerbe);
    category(h, "Versteckt", false);
    privat->AddKunde(alpha);
    privat->Store();
    handel->AddKunde(gamma);
    handel->Store();

    // A detail definition that references contacts and is marked for the tree. Its value row on
    // Alpha holds the contact's ID in WertInt, which yields the Ansprechpartner group under Alpha.
    auto *def = TEBKundeDetail::Create(-1, h);
    def->SetValue(QStringLiteral("Name"), QStringLiteral("Ansprechpartner"));
    def->SetValue(QStringLiteral("Datentyp"), 15);
    def->SetValue(QStringLiteral("Referenztyp"), QStringLiteral("TEBKontakt"));
    def->SetValue(QStringLiteral("ShowInTree"), true);
    def->SetValue(QStringLiteral("SortIndex"), QStringLiteral("1"));
    def->Store();
    auto *wert = TEBKundeDetailWert::Create(-1, h);
    wert->SetValue(QStringLiteral("WertInt"), kontakt->GetID());
    wert->SetDetail(def);
    wert->SetKunde(alpha);
    wert->Store();
    // Contacts are hidden from the tree by setting.
    params.setConfigParam(QStringLiteral("ShowElementTypInTree_3"), 0);
    // Empties the global bean list once all rows are stored, so the tests start without the beans
    // created here in it.
    TEntityBeanGlobalList::Instance().Clear();
  }
  std::unique_ptr<TQVDatabaseHandler> handler;
  fv::test::TestSession session;
  fv::ConfigParamStore params;
};

// Keeps the node order, so comparing with these lists also checks the order.
QStringList texts(const std::vector<std::unique_ptr<NavNode>> &nodes) {
  QStringList out;
  for (const auto &n : nodes) out << n->Text;
  return out;
}

// Returns the first node whose text matches exactly, or nullptr.
NavNode *find(const std::vector<std::unique_ptr<NavNode>> &nodes, const QString &text) {
  for (const auto &n : nodes)
    if (n->Text == text) return n.get();
  return nullptr;
}

} // namespace

class TestNavigationTree : public fv::test::ElementTestCase {
  Q_OBJECT

private slots:
  // addEngines adds one row per database engine, so each test body runs once on each engine.
  void rootsAndElements_data() { fv::test::addEngines(); }
  void rootsAndElements() {
    FV_TEST_DATABASE(db);
    Firm firm(db);
    // Only this test passes the stored settings to the type infos. With them, the contact type
    // switched off in Firm is missing from the roots.
    fv::ConfigParamTypSettings settings(firm.params);
    TElementTypInfos types(&settings);
    fv::NavigationTreeBuilder builder(types, [&] { return firm.handler.get(); });

    fv::NavNodes roots = builder.BuildRoots();
    QCOMPARE(texts(roots), QStringList({"Kunden", "Mandanten", "Lieferanten", "Mitarbeiter", "Projekte", "Objekte",
                                        "Ressourcen", "Aktionen", "Termine", "Dokumente", "Notizen", "Aufgaben"}));
    // BuildRoots creates the type roots only; none of them has children until LoadChildren runs on
    // it.
    for (const auto &r : roots) QVERIFY2(!r->ChildrenLoaded, qPrintable(r->Text));

    NavNode *kunden = find(roots, "Kunden");
    QCOMPARE(kunden->ImageIndex, 82);
    builder.LoadChildren(*kunden);
    // Beta AG is archived and Gamma Filiale is a child, so only two top-level customers remain.
    QCOMPARE(texts(kunden->Children), QStringList({"Alpha GmbH", "Gamma"}));
    for (const auto &c : kunden->Children) {
      QCOMPARE(c->Kind, NavNodeKind::Element);
      QCOMPARE(c->ClassName, QString("TEBKunde"));
      // Before its children are loaded, an element node reports that it may have some.
      QVERIFY(c->mayHaveChildren());
    }

    NavNode *gamma = find(kunden->Children, "Gamma");
    builder.LoadChildren(*gamma);
    QCOMPARE(texts(gamma->Children), QStringList({"Gamma Filiale"}));
    NavNode *filiale = gamma->Children.front().get();
    builder.LoadChildren(*filiale);
    // Once loading finds nothing, the node no longer claims possible children.
    QVERIFY(!filiale->mayHaveChildren());

    // A reference definition shown in the tree groups the referenced contact.
    NavNode *alpha = find(kunden->Children, "Alpha GmbH");
    builder.LoadChildren(*alpha);
    // Alpha has no child customers, so its only child is the reference group.
    QCOMPARE(texts(alpha->Children), QStringList({"Ansprechpartner"}));
    NavNode *group = alpha->Children.front().get();
    QCOMPARE(group->Kind, NavNodeKind::DetailGroup);
    QCOMPARE(group->ImageIndex, 77);
    // The group's contact is already present without a LoadChildren call on the group.
    QCOMPARE(texts(group->Children), QStringList({"Klaus Kontakt"}));
    QCOMPARE(group->Children.front()->ClassName, QString("TEBKontakt"));

    NavNode *mandanten = find(roots, "Mandanten");
    builder.LoadChildren(*mandanten);
    QCOMPARE(texts(mandanten->Children), QStringList({"Mandant Eins"}));
  }

  void categoryMode_data() { fv::test::addEngines(); }
  void categoryMode() {
    FV_TEST_DATABASE(db);
    Firm firm(db);
    // No settings are passed here, so the contact setting made in Firm plays no part in this test.
    TElementTypInfos types;
    fv::NavigationTreeBuilder builder(types, [&] { return firm.handler.get(); });
    builder.SetMode(fv::ntmCategories);
    fv::NavNodes roots = builder.BuildRoots();

    NavNode *kunden = find(roots, "Kunden");
    builder.LoadChildren(*kunden);
    // Only shown top-level categories appear: "Versteckt" is hidden and "Handel" sits under
    // "Gewerbe". "Gewerbe" comes first although "Privat" was created first.
    QCOMPARE(texts(kunden->Children), QStringList({"Gewerbe", "Privat"}));
    NavNode *gewerbe = find(kunden->Children, "Gewerbe");
    QCOMPARE(gewerbe->Kind, NavNodeKind::Category);
    QCOMPARE(gewerbe->ImageIndex, fv::kImageCategory);
    // Sub-categories only; the leaf lists its elements when opened.
    QCOMPARE(texts(gewerbe->Children), QStringList({"Handel"}));
    NavNode *handel = gewerbe->Children.front().get();
    // Loading a category fills in its sub-categories only; a category's elements wait for its own
    // LoadChildren.
    QVERIFY(!handel->ChildrenLoaded);
    builder.LoadChildren(*handel);
    QCOMPARE(texts(handel->Children), QStringList({"Gamma"}));
    QCOMPARE(handel->Children.front()->Kind, NavNodeKind::Element);
    NavNode *privat = find(kunden->Children, "Privat");
    builder.LoadChildren(*privat);
    QCOMPARE(texts(privat->Children), QStringList({"Alpha GmbH"}));

    // A type without categories still lists its elements.
    NavNode *mandanten = find(roots, "Mandanten");
    builder.LoadChildren(*mandanten);
    QCOMPARE(texts(mandanten->Children), QStringList({"Mandant Eins"}));
  }

  void modelLazyAndReexpand_data() { fv::test::addEngines(); }
  void modelLazyAndReexpand() {
    FV_TEST_DATABASE(db);
    Firm firm(db);
    TElementTypInfos types;
    fv::NavigationTreeBuilder builder(types, [&] { return firm.handler.get(); });
    // The model wraps the builder, and Rebuild fills in the roots.
    fv::NavigationTreeModel model(builder);
    model.Rebuild();

    const QModelIndex kunden = model.index(0, 0);
    QCOMPARE(kunden.data().toString(), QString("Kunden"));
    QVERIFY(model.hasChildren(kunden));
    // Loading is lazy: hasChildren is true while rowCount stays 0 until fetchMore, after which
    // canFetchMore turns false.
    QCOMPARE(model.rowCount(kunden), 0);
    QVERIFY(model.canFetchMore(kunden));
    model.fetchMore(kunden);
    QCOMPARE(model.rowCount(kunden), 2);
    QVERIFY(!model.canFetchMore(kunden));
    // Row 1, because Alpha GmbH is row 0.
    const QModelIndex gamma = model.index(1, 0, kunden);
    QCOMPARE(gamma.data().toString(), QString("Gamma"));
    QCOMPARE(model.parent(gamma), kunden);
    QCOMPARE(gamma.data(fv::NavigationTreeModel::ClassNameRole).toString(), QString("TEBKunde"));
    model.fetchMore(gamma);
    const QModelIndex filiale = model.index(0, 0, gamma);
    model.fetchMore(filiale);
    // A child without children of its own reports none once it has been fetched.
    QVERIFY(!model.hasChildren(filiale));

    // Kunden and the customer Gamma were open; after the rebuild every node
    // with one of those texts opens again, the project "Gamma" as well.
    QSet<QModelIndex> open{kunden, gamma};
    // ExpandedTexts asks the predicate which indexes are open and returns their texts, so the two
    // open nodes become the set {"Kunden", "Gamma"}.
    const QSet<QString> recorded =
        model.ExpandedTexts([&](const QModelIndex &i) { return open.contains(i); });
    QCOMPARE(recorded, QSet<QString>({"Kunden", "Gamma"}));
    model.Rebuild();
    QStringList opened;
    // Reexpand opens each node whose text is in the set and calls back for it. The order is depth
    // first: the customer Gamma right after Kunden, then the project Gamma after Projekte, which
    // is added here so its branch opens too. Gamma Filiale stays closed because its text is not in
    // the set.
    model.Reexpand(recorded + QSet<QString>{"Projekte"}, [&](const QModelIndex &i) {
      opened << i.data().toString() + "/" + i.data(fv::NavigationTreeModel::ClassNameRole).toString();
    });
    QCOMPARE(opened, QStringList({"Kunden/TEBKunde", "Gamma/TEBKunde", "Projekte/TEBProjekt", "Gamma/TEBProjekt"}));
  }
};

FV_TEST_MAIN(TestNavigationTree)
#include "tst_navigationtree.moc"
