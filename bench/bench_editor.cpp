// Opening the offer/invoice editor on an invoice of 1,000 positions in three
// levels (document, positions, tree and totals drawn, lock taken and given
// back) against loading the same positions alone through the element layer,
// on SQLite and on PostgreSQL. Median of rounds; goal within 1.5x.
#include "bench/BenchUtil.h"
#include "db/DatabaseFactory.h"
#include "db/tests/DbTestUtil.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "model/EBAngebotRechnung.h"
#include "model/EBAngebotRechnungPosition.h"
#include "model/ModelClasses.h"
#include "ui/documents/AngebotDialog.h"
#include "ui/documents/PositionController.h"

#include <QApplication>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <vector>

using fv::test::TestDatabase;
using fv::bench::median;
using Pos = TEBAngebotRechnungPosition;

namespace {

constexpr int kRoots = 10, kGroups = 9, kLeaves = 10;  // 10 + 90 + 900 = 1,000 positions
constexpr int kRounds = 7;

// Settings that keep nothing: lists and defaults are empty, amounts are net, and writes are
// ignored, so no saved setting affects the timings.
class NoSettings : public fv::PositionSettings {
public:
  QStringList list(int) override { return {}; }
  QString listDefault(int) override { return {}; }
  void setListDefault(int, const QString &) override {}
  bool grossAmounts() override { return false; }
  void setGrossAmounts(bool) override {}
};

// Positions have no list class of their own.
class PositionList : public TEntityBeanList {
public:
  explicit PositionList(TQVDatabaseHandler *h)
      : TEntityBeanList(h, QStringLiteral("AngebotRechnungPosition"), QStringLiteral("Name"), QStringLiteral("PosNr"),
                        QString()) {}
  const TEntityBeanClass &getEntityBeanClass() const override { return Pos::StaticClass(); }
};

// Builds and stores an invoice of 1,000 positions in one transaction and returns its ID for the
// rounds.
int storeInvoice(TQVDatabaseHandler *h) {
  auto *doc = TEBAngebotRechnung::Create(-1, h);
  doc->SetArt(int(fv::AngebotRechnungArt::AARechnung));
  doc->SetName("RE-1000");
  std::vector<Pos *> all;
  h->BeginTrans();
  for (int r = 0; r < kRoots; ++r) {
    Pos *root = doc->NewPosition();
    root->SetName(QStringLiteral("Gewerk %1").arg(r + 1));
    all.push_back(root);
    for (int g = 0; g < kGroups; ++g) {
      Pos *group = doc->NewPosition(root);
      group->SetName(QStringLiteral("Abschnitt %1").arg(g + 1));
      all.push_back(group);
      for (int l = 0; l < kLeaves; ++l) {
        // Leaf l of group g gets quantity 1 + l at 9.99 + g with 19 % VAT; for example, l = 2 and
        // g = 1 gives 3 at 10.99.
        Pos *leaf = doc->NewPosition(group);
        leaf->SetName(QStringLiteral("Leistung %1").arg(l + 1));
        leaf->SetTyp(int(fv::PositionTyp::ATMenge));
        leaf->SetAnzahl(1 + l);
        leaf->SetGrundbetrag(9.99 + g);
        leaf->SetMwStSatz(0.19);
        all.push_back(leaf);
      }
    }
  }
  // all holds each parent before its children, so walking it backwards recalculates every leaf
  // before its group and every group before its root.
  for (auto it = all.rbegin(); it != all.rend(); ++it) (*it)->Recalc();
  for (Pos *p : all) p->Store(true);
  // The message filled by Recalc is not inspected.
  QString message;
  doc->Recalc(message);
  doc->Store(true);
  h->CommitTrans();
  return doc->GetID();
}

void run(const QString &engine) {
  TestDatabase db(engine, "bench_editor");
  auto h = db.handler();
  fv::model::ElementSchema().EnsureTables(h.get());
  const int id = storeInvoice(h.get());
  // Clearing the global list after storing means the first round does not find the positions still
  // held from storeInvoice.
  TEntityBeanGlobalList::Instance().Clear();

  NoSettings settings;
  fv::DocumentEditorContext context;
  context.handler = h.get();
  context.positionSettings = &settings;
  std::vector<double> ours, raw, controller, tree, lock, widgets;
  int rows = 0, loaded = 0;
  for (int round = 0; round < kRounds; ++round) {
    // Full measure: a dialog is built and filled with a freshly created document.
    // QTreeWidgetItemIterator also visits nested items, so a complete tree counts 1,000.
    ours.push_back(fv::bench::seconds([&] {
      auto *doc = TEBAngebotRechnung::Create(id, h.get());
      fv::TFAngebot dialog(context);
      dialog.InitializeEdit(doc);
      rows = 0;
      for (QTreeWidgetItemIterator it(dialog.findChild<QTreeWidget *>("TreePositionen")); *it; ++it) ++rows;
    }));
    // Cleared after each measure so the next one starts without entities left from the one before.
    TEntityBeanGlobalList::Instance().Clear();
    // Where the time goes: the rules and the tree without widgets, and the edit lock alone.
    widgets.push_back(fv::bench::seconds([&] { fv::TFAngebot dialog(context); }));
    fv::DocumentEditorController c(h.get(), nullptr, nullptr);
    // The controller created outside the timers is reused for the tree measure, which needs
    // initEdit to have run first.
    controller.push_back(fv::bench::seconds([&] { c.initEdit(TEBAngebotRechnung::Create(id, h.get())); }));
    // This overwrites rows, so the final check sees the controller's count from the last round,
    // not the dialog's.
    tree.push_back(fv::bench::seconds([&] { rows = int(c.rows().size()); }));
    TEntityBeanGlobalList::Instance().Clear();
    auto *doc = TEBAngebotRechnung::Create(id, h.get());
    // The document is loaded before the timer starts, so only taking and giving back the lock is
    // measured.
    doc->Load();
    lock.push_back(fv::bench::seconds([&] {
      doc->Lock();
      doc->UnLock();
    }));
    TEntityBeanGlobalList::Instance().Clear();
    // Baseline: the invoice's positions loaded through a plain list filtered by
    // AngebotRechnung_ID.
    raw.push_back(fv::bench::seconds([&] {
      PositionList list(h.get());
      list.Load(QStringLiteral("AngebotRechnung_ID=:p1"), QString(), TVariantArray{id}, true);
      loaded = list.Count();
    }));
    TEntityBeanGlobalList::Instance().Clear();
  }
  if (rows != 1000 || loaded != 1000) std::printf("unexpected: %d rows, %d positions loaded\n", rows, loaded);
  // Every part is reported against the same baseline median; only the full editor has a goal.
  fv::bench::report(qPrintable("Editor on 1,000 positions in 3 levels, " + engine), median(ours), median(raw), "1.5x");
  fv::bench::report(qPrintable("  of it the heading data, " + engine), median(controller), median(raw), "-");
  fv::bench::report(qPrintable("  of it the position tree without widgets, " + engine), median(tree), median(raw), "-");
  fv::bench::report(qPrintable("  of it the dialog's widgets, " + engine), median(widgets), median(raw), "-");
  fv::bench::report(qPrintable("  of it the edit lock taken and given back, " + engine), median(lock), median(raw), "-");
}

} // namespace

int main(int argc, char **argv) {
  // The offscreen platform is set before QApplication is created, so the dialog's widgets can be
  // built without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  TQVDatabaseFactory::registerStandardClasses();
  fv::model::RegisterModelClasses();
  // Engines can be named on the command line; with none given, both run.
  QStringList engines = app.arguments().mid(1);
  if (engines.isEmpty()) engines = {QStringLiteral("sqlite"), QStringLiteral("postgres")};
  for (const QString &engine : engines) {
    if (engine == QLatin1String("postgres")) {
      QString why;
      // PostgreSQL is skipped with a message when no server is reachable.
      if (!fv::test::pgServer(&why)) {
        std::printf("PostgreSQL nicht erreichbar: %s\n", qPrintable(why));
        continue;
      }
    }
    run(engine);
  }
  return 0;
}
