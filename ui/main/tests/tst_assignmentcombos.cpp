// The assignment combo boxes of the presentation object on a real database:
// open or all root tasks, projects and objects with their sub-elements
// indented, the empty first entry, the element that must be offered, and the
// selection kept across a reload.
#include "model/EBAufgabe.h"
#include "model/EBObjekt.h"
#include "model/EBProjekt.h"
#include "ui/main/PresentationWizard.h"
#include "ui/main/tests/ElementTestCase.h"
#include "ui/main/tests/PresentationTestEnv.h"
#include <QCheckBox>
#include <QComboBox>

namespace {
// Every entry text, including the empty first entry where there is one.
QStringList items(const QComboBox &c) {
  QStringList r;
  for (int i = 0; i < c.count(); ++i) r << c.itemText(i);
  return r;
}
// Creates and stores an element, under the parent when given; objects are given no status.
template <class T> T *make(TQVDatabaseHandler *h, const QString &name, int status, int archiv, T *parent = nullptr) {
  T *e = T::Create(-1, h);
  e->SetName(name);
  if constexpr (!std::is_same_v<T, TEBObjekt>) e->SetStatus(status);
  e->SetArchiv(archiv);
  if (parent) e->ParentList()->SetItem(parent->GetID());
  e->Store();
  return e;
}
} // namespace

class AssignmentCombosTest : public fv::test::ElementTestCase {
  Q_OBJECT
private slots:
  // Registers the same classes as the base and points both config folders into a fresh temporary
  // folder, so the settings the presentation writes stay there.
  void initTestCase() {
    TQVDatabaseFactory::registerStandardClasses();
    fv::model::RegisterModelClasses();
    const QString root = fv::test::freshTempDir("assignmentcombos");
    qputenv("FELVARO_CONFIG_DIR", (root + "/user").toUtf8());
    qputenv("FELVARO_SYSTEM_CONFIG_DIR", (root + "/system").toUtf8());
  }

  void projects_data() { fv::test::addEngines(); }
  void projects() {
    FV_TEST_DATABASE(db);
    auto h = fv::test::openSchema(db);
    fv::test::PresentationEnv env(h.get(), "combos_app");
    auto *open = make<TEBProjekt>(h.get(), "B offen", 0, 0);
    make<TEBProjekt>(h.get(), "B1 beendet", 7, 0, open);  // children are not filtered
    auto *ended = make<TEBProjekt>(h.get(), "C beendet", 7, 0);
    make<TEBProjekt>(h.get(), "D abgelehnt", 3, 0);
    make<TEBProjekt>(h.get(), "E archiviert", 0, 1);
    make<TEBProjekt>(h.get(), "A ruhend", 6, 0);
    const int endedId = ended->GetID();
    // Emptying the element cache makes the combo load from the database.
    TEntityBeanGlobalList::Instance().Clear();

    QComboBox combo;
    QCheckBox all;
    TEBProjektList list(h.get());
    quint8 loaded = 0;
    // The filtered load reports 1. Root projects with status 3 or 7 and archived ones are left
    // out, the rest are sorted by name, and a child is indented two spaces and kept even when
    // ended.
    env.presentation.LoadProjekte(&combo, &all, list, true, loaded, nullptr);
    QCOMPARE(loaded, quint8(1));
    QCOMPARE(items(combo), (QStringList{"", "A ruhend", "B offen", "  B1 beendet"}));
    QCOMPARE(combo.currentIndex(), 0);
    QVERIFY(combo.isEnabled());

    // The assigned, finished project is offered and stays chosen when all are shown.
    TEntityBean *mustHave = TEntityBeanGlobalList::Instance().FindOrCreate(endedId, TEBProjekt::StaticClass(), h.get());
    // An element passed as must-have is appended after the filtered entries even when the filter
    // excludes it.
    env.presentation.LoadProjekte(&combo, &all, list, true, loaded, mustHave);
    QCOMPARE(items(combo).last(), "C beendet");
    // Index 4 is the position after the empty entry and the three filtered projects.
    QCOMPARE(TEntityBeanPresentationWizard::SelectEntityBeanInComboBox(endedId, &combo), 4);
    all.setChecked(true);
    // With the box checked the load reports 2 and every project appears, while the earlier
    // selection is kept.
    env.presentation.LoadProjekte(&combo, &all, list, true, loaded, nullptr);
    QCOMPARE(loaded, quint8(2));
    QCOMPARE(items(combo), (QStringList{"", "A ruhend", "B offen", "  B1 beendet", "C beendet", "D abgelehnt",
                                        "E archiviert"}));
    QCOMPARE(combo.currentText(), "C beendet");
    // An ID of -1 selects nothing and clears the current index.
    QCOMPARE(TEntityBeanPresentationWizard::SelectEntityBeanInComboBox(-1, &combo), -1);
    QCOMPARE(combo.currentIndex(), -1);
  }

  void tasksAndObjects_data() { fv::test::addEngines(); }
  void tasksAndObjects() {
    FV_TEST_DATABASE(db);
    auto h = fv::test::openSchema(db);
    fv::test::PresentationEnv env(h.get(), "combos_app2");
    make<TEBAufgabe>(h.get(), "offen", 3, 0);
    make<TEBAufgabe>(h.get(), "erledigt", 4, 0);
    make<TEBAufgabe>(h.get(), "abgebrochen", 5, 0);
    make<TEBObjekt>(h.get(), "Halle", 0, 0);
    make<TEBObjekt>(h.get(), "Lager alt", 0, 1);
    TEntityBeanGlobalList::Instance().Clear();
    QComboBox tasks, objects;
    QCheckBox allTasks;
    TEBAufgabeList tl(h.get());
    TEBObjektList ol(h.get());
    quint8 tLoaded = 0, oLoaded = 0;
    // With false there is no empty first entry, and tasks with status 4 or 5 are left out.
    env.presentation.LoadAufgaben(&tasks, &allTasks, tl, false, tLoaded, nullptr);
    QCOMPARE(items(tasks), QStringList{"offen"});
    // Without a check box every object is loaded, archived ones included, and the load reports 2.
    env.presentation.LoadObjekte(&objects, nullptr, ol, true, oLoaded, nullptr);  // no check box: all
    QCOMPARE(oLoaded, quint8(2));
    QCOMPARE(items(objects), (QStringList{"", "Halle", "Lager alt"}));
  }
};

FV_TEST_MAIN(AssignmentCombosTest)
#include "tst_assignmentcombos.moc"
