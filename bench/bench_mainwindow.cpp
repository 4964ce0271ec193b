// The main window against its raw baselines, measured in one run on SQLite
// files (the embedded default):
//  - login to the shown main window with 100,000 customers against the same
//    with an empty database (the tree reads nothing until a node opens);
//  - opening a type node with 10,000 top elements against the plain caption
//    query through the engine's C API.
#include "bench/BenchUtil.h"
#include "core/ProductValues.h"
#include "core/ProgramModule.h"
#include "db/DatabaseUpdate.h"
#include "db/DbAccess.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "model/ModelClasses.h"
#include "platform/Notifier.h"
#include "platform/Settings.h"
#include "testsupport/TestSupport.h"
#include "ui/main/MainWindow.h"
#include "platform/HeapPages.h"
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <sqlite3.h>

using fv::bench::median;

namespace {

void writeFile(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

// Rows of an element table in one transaction: ID, name, not archived, no parent.
void fill(TQVDatabaseHandler *h, const QString &table, int firstId, int n, const QString &prefix) {
  h->BeginTrans();
  const QString sql = QStringLiteral("INSERT INTO [") + table +
                      QStringLiteral("] ([ID],[Name],[Archiv],[VersionHistoryActive],[VersionHistory],[VersionDB]) "
                                     "values (:p1,:p2,0,1,1,1)");
  for (int i = 0; i < n; ++i)
    h->ExecSQL(sql, TVariantArray{firstId + i, QStringLiteral("%1 %2").arg(prefix).arg(i, 6, 10, QChar(u'0'))});
  h->CommitTrans();
}

// One installation: program folder with the shipped data, its own data folder.
struct Installation {
  QString prog, data;
  explicit Installation(const QString &root) : prog(root + "/prog"), data(root + "/data") {
    writeFile(prog + "/Modul_B.ini", "[Module]\r\nCaption=Felvaro\r\nRegistryValueName=FVB\r\nID=\r\nClientServer=0\r\n");
    writeFile(prog + "/felvaro", "#!\n");
    writeFile(data + "/noVSCheck.txt", "");
    QDir().mkpath(prog + "/Init");
    QFile::copy(FV_DATA_DIR "/Init/ElementData_1.ini", prog + "/Init/ElementData_1.ini");
    QDir().mkpath(data + "/Html");
    QFile::copy(FV_DATA_DIR "/Html/home.html", data + "/Html/home.html");
  }
  std::unique_ptr<TdbAccess> connect() {
    fv::Settings::writeString(fv::SettingsScope::System, fv::kInstallPathKey, "FVB", data);
    fv::SetProduct(fv::computeProductValues(fv::ReadProgramModule(prog, {}, false)));
    fv::DataModuleCore::Options o;
    o.programFile = prog + "/felvaro";
    o.version = "2013.1";
    auto dm = std::make_unique<TdbAccess>(QStringList{}, o);
    if (!dm->Connect()) std::fprintf(stderr, "Verbindung fehlgeschlagen\n");
    return dm;
  }
};

// Login, then the main window until it has been shown; the window stays open.
double loginToShownWindow(Installation &inst, std::unique_ptr<TFMain> *keep = nullptr) {
  auto dm = inst.connect();
  std::unique_ptr<TFMain> w;
  const double s = fv::bench::seconds([&] {
    dm->Login();
    w = std::make_unique<TFMain>(*dm);
    w->show();
    QCoreApplication::processEvents();
  });
  if (keep) {
    *keep = std::move(w);
    static std::vector<std::unique_ptr<TdbAccess>> open;
    open.push_back(std::move(dm));
  } else {
    w.reset();
    dm->Logout();
  }
  TEntityBeanGlobalList::Instance().Clear();
  return s;
}

// The caption query of the tree through sqlite3 itself.
double rawCaptions(const QString &file, const char *table, int *rows) {
  sqlite3 *db = nullptr;
  sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
  const QByteArray sql = QByteArray("SELECT ID, Name FROM ") + table +
                         " WHERE VersionHistoryActive=1 AND (Archiv=0) AND ((Parent_ID IS NULL) OR (Parent_ID=0)) "
                         "ORDER BY Name";
  std::vector<std::pair<int, QString>> out;
  const double s = fv::bench::seconds([&] {
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW)
      out.emplace_back(sqlite3_column_int(st, 0),
                       QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st, 1))));
    sqlite3_finalize(st);
  });
  sqlite3_close(db);
  *rows = int(out.size());
  return s;
}

} // namespace

int main(int argc, char **argv) {
  // As the program runs: see platform/HeapPages.h.
  fv::preferHugeHeapPages(argv);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("FELVARO_UNATTENDED", "1");
  QApplication app(argc, argv);
  const QString root = fv::test::freshTempDir("bench_mainwindow");
  qputenv("FELVARO_CONFIG_DIR", (root + "/cfg").toUtf8());
  qputenv("FELVARO_SYSTEM_CONFIG_DIR", (root + "/sys").toUtf8());
  TQVDatabaseFactory::registerStandardClasses();
  fv::model::RegisterModelClasses();
  fv::DatabaseUpdate::SetEntityTableCheck([](TQVDatabaseHandler *h) { fv::model::ElementSchema().EnsureTables(h); });
  fv::RecordingNotifier quiet;

  Installation empty(root + "/empty"), full(root + "/full");
  QString fullFile;
  {
    auto dm = full.connect();
    fullFile = dm->SingleUserDatabaseFolder() + TdbAccess::SingleUserDatabaseFile();
    dm->Login();
    fill(dm->GetByIndex(dbMain), QStringLiteral("Kunde"), 10000000, 100000, QStringLiteral("Kunde"));
    fill(dm->GetByIndex(dbMain), QStringLiteral("Projekt"), 20000000, 10000, QStringLiteral("Projekt"));
    dm->Logout();
  }
  // First starts create the tables and seed the initial data; not measured.
  loginToShownWindow(empty);
  loginToShownWindow(full);

  std::vector<double> e, f;
  for (int i = 0; i < 5; ++i) {
    e.push_back(loginToShownWindow(empty));
    f.push_back(loginToShownWindow(full));
  }
  std::printf("SQLite, median of 5 runs\n");
  fv::bench::report("login to shown main window, 100,000 customers vs empty", median(f), median(e), "<= 1.5");

  std::unique_ptr<TFMain> window;
  loginToShownWindow(full, &window);
  auto *tree = window->findChild<QTreeView *>(QStringLiteral("Tree"));
  std::vector<double> ours, raw;
  int rawRows = 0, treeRows = 0;
  for (int i = 0; i < 5; ++i) {
    tree->collapseAll(); // nothing is opened again by the rebuild
    window->RefreshNavigationTree();
    QCoreApplication::processEvents(); // the view lays out the new roots
    QModelIndex projekte;
    for (int r = 0; r < window->TreeModel().rowCount(); ++r)
      if (window->TreeModel().index(r, 0).data().toString() == QLatin1String("Projekte"))
        projekte = window->TreeModel().index(r, 0);
    if (window->TreeModel().rowCount(projekte) != 0) std::fprintf(stderr, "Projekte schon gelesen\n");
    ours.push_back(fv::bench::seconds([&] {
      window->TreeModel().Load(projekte); // what the view's fetchMore does when the node opens
      tree->expand(projekte);
      QCoreApplication::processEvents();
    }));
    treeRows = window->TreeModel().rowCount(projekte);
    raw.push_back(rawCaptions(fullFile, "Projekt", &rawRows));
  }
  std::printf("rows: tree %d, raw %d\n", treeRows, rawRows);
  fv::bench::report("open a type node with 10,000 top elements vs raw query", median(ours), median(raw), "<= 2");
  return 0;
}
