// Browser-style history of what the user looked at.
#include "testsupport/TestSupport.h"
#include "ui/main/SelectionHistory.h"
#include <QPointer>
#include <set>

class InfoCenterForm : public QWidget {
  Q_OBJECT
public:
  InfoCenterForm() { setWindowTitle("InfoCenter"); }
};

class SelectionHistoryTest : public QObject {
  Q_OBJECT

  static QList<int> ids(const TSelectionHistory &h) {
    // Element IDs of all entries, oldest first, for comparing whole histories.
    QList<int> out;
    for (int i = 0; i < h.Count(); ++i) out << h.getItem(i)->ElementID();
    return out;
  }

private slots:
  void sameElementTwiceAddsOnce() {
    TSelectionHistory h(10);
    // The second add, which differs only in the case of the class name, is refused, so class names
    // are compared without regard to case.
    QVERIFY(h.AddEB(5, "TEBKunde", "Meier"));
    QVERIFY(!h.AddEB(5, "tebkunde", "Meier"));
    QVERIFY(h.AddEB(5, "TEBProjekt", "Bau")); // same ID, other class
    QCOMPARE(h.Count(), 2);
    // Home entries are refused when repeated, in the same way as elements.
    QVERIFY(h.AddHome("Startseite"));
    QVERIFY(!h.AddHome("Startseite"));
    QCOMPARE(h.Count(), 3);
  }

  void capacityKeepsNewestTen() {
    TSelectionHistory h(10);
    // Eleven adds into room for ten: ID 1 is pushed out, so entry 0 is ID 2 and the position is on
    // the last index, 9.
    for (int id = 1; id <= 11; ++id) QVERIFY(h.AddEB(id, "TEBKunde", QString::number(id)));
    QCOMPARE(h.Count(), 10);
    QCOMPARE(h.getItem(0)->ElementID(), 2);
    QCOMPARE(h.CurrentPosition(), 9);
    QVERIFY(!h.CanGoForward());
  }

  void backThenNewDropsForward() {
    TSelectionHistory h(10);
    for (int id = 1; id <= 5; ++id) h.AddEB(id, "TEBKunde", {});
    // Two steps back from index 4 put the position on index 2 (ID 3); adding then drops IDs 4 and
    // 5.
    QVERIFY(h.GoBack());
    QVERIFY(h.GoBack());
    QVERIFY(h.CanGoForward());
    QVERIFY(h.AddEB(9, "TEBKunde", {}));
    QCOMPARE(ids(h), (QList<int>{1, 2, 3, 9}));
    QVERIFY(!h.CanGoForward());
    QCOMPARE(h.CurrentPosition(), 3);
  }

  void noAddingRefuses() {
    TSelectionHistory h(10);
    h.SetNoAdding(true);
    QVERIFY(!h.AddHome("Startseite"));
    QCOMPARE(h.Count(), 0);
    // An empty history reports position -1.
    QCOMPARE(h.CurrentPosition(), -1);
  }

  void backSkipsDeletedElements() {
    TSelectionHistory h(10);
    for (int id = 1; id <= 4; ++id) h.AddEB(id, "TEBKunde", {});
    const std::set<int> deleted{3};
    QList<int> shown;
    auto show = [&](const TSelectionHistoryItem &it) {
      // Returning false marks an entry that can no longer be shown, so navigation passes over it.
      if (deleted.count(it.ElementID())) return false;
      shown << it.ElementID();
      return true;
    };
    // Going back from ID 4 tries ID 3, which the callback refuses, and stops on ID 2 at index 1.
    QVERIFY(fv::NavigateBack(h, -1, show));
    QCOMPARE(shown, QList<int>{2});
    QCOMPARE(h.CurrentPosition(), 1);
    QVERIFY(fv::NavigateForward(h, show)); // 3 is skipped forward as well
    QCOMPARE(shown, (QList<int>{2, 4}));
  }

  void positionNeverBelowZero() {
    TSelectionHistory h(10);
    for (int id = 1; id <= 3; ++id) h.AddEB(id, "TEBKunde", {});
    auto none = [](const TSelectionHistoryItem &) { return false; };
    // When the callback refuses every entry, navigation fails and the position stays put.
    QVERIFY(!fv::NavigateBack(h, -1, none));
    QCOMPARE(h.CurrentPosition(), 2); // stays on what is still shown
    QVERIFY(h.GoToIndex(0));
    QVERIFY(!h.GoBack());
    QCOMPARE(h.CurrentPosition(), 0);
    // Adding at index 0 drops IDs 2 and 3, which were ahead of the position.
    QVERIFY(h.AddEB(7, "TEBKunde", {}));
    QCOMPARE(ids(h), (QList<int>{1, 7}));
    QCOMPARE(h.CurrentPosition(), 1);
  }

  void overviewReusedAndFreedWithEntry() {
    TSelectionHistory h(3);
    QPointer<QWidget> info = new InfoCenterForm;
    QVERIFY(h.AddOverview(info));
    // The caption is taken from the form's window title.
    QCOMPARE(h.getItem(0)->Caption(), QString("InfoCenter"));
    h.AddEB(1, "TEBKunde", {});
    // Overviews are found by the form's class name.
    const int idx = h.FindOverview("InfoCenterForm");
    QCOMPARE(idx, 0);
    h.AddExistingAsNew(idx);
    // The count stays 2, so the existing entry is not duplicated, and the current entry holds the
    // same form.
    QCOMPARE(h.Count(), 2);
    QCOMPARE(h.Current()->OverviewForm(), info.data());
    QVERIFY(!info.isNull());
    // Overflow pushes the entry out and frees its form.
    h.AddEB(2, "TEBKunde", {});
    h.AddEB(3, "TEBKunde", {});
    h.AddEB(4, "TEBKunde", {});
    // With room for three, the three new elements push the overview out, and its form is deleted
    // with it, so the QPointer becomes null.
    QVERIFY(info.isNull());
    QCOMPARE(h.FindOverview("InfoCenterForm"), -1);
  }

  void droppedForwardOverviewIsFreed() {
    TSelectionHistory h(10);
    h.AddEB(1, "TEBKunde", {});
    QPointer<QWidget> info = new InfoCenterForm;
    h.AddOverview(info);
    QVERIFY(h.GoBack());
    // The overview was ahead of the position, so this add drops it and deletes its form.
    h.AddEB(2, "TEBKunde", {});
    QVERIFY(info.isNull());
  }
};

FV_TEST_MAIN(SelectionHistoryTest)
#include "tst_selectionhistory.moc"
