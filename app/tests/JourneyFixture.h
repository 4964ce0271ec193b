#pragma once
// A journey: the real main window, composed as main() composes it, on a data
// folder of its own, driven offscreen the way a user drives it (tool bar
// buttons, menus, keys, clicks into the page, scripted dialogs). Later
// features add their journeys on this fixture.
#include "app/Composition.h"
#include "core/ProductValues.h"
#include "core/ProgramModule.h"
#include "db/DatabaseUpdate.h"
#include "db/DbAccess.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "model/ConfigNummernkreis.h"
#include "model/Data.h"
#include "model/ModelClasses.h"
#include "platform/Notifier.h"
#include "platform/Settings.h"
#include "testsupport/Modal.h"
#include "testsupport/TestSupport.h"
#include "ui/main/ElementPanelWidget.h"
#include "ui/main/MainWindow.h"
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

namespace fv::test {

inline void writeJourneyFile(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(bytes);
}

// Once per process: the handler classes, the element classes and the element tables at connect.
inline void registerJourneyClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  TQVDatabaseFactory::registerStandardClasses();
  fv::model::RegisterModelClasses();
  TConfigNummernkreis::RegisterWithConfig();
  fv::DatabaseUpdate::SetEntityTableCheck(
      [](TQVDatabaseHandler *handler) { fv::model::ElementSchema().EnsureTables(handler); });
}

// A database of its own on the fixture server, dropped before and after;
// declare it before the journeys that use it.
struct JourneyServerDatabase {
  JourneyServerDatabase(const PgServer &server, const QString &tag)
      : pg(server), suffix(tag + QString::number(QCoreApplication::applicationPid())),
        name((QStringLiteral("qvfv2013_") + suffix).toLower()) {
    dropPgDatabase(pg, name);
  }
  ~JourneyServerDatabase() { dropPgDatabase(pg, name); }
  PgServer pg;
  QString suffix;  // the start parameter "DBSUFFIX="
  QString name;
};

class Journey {
public:
  struct Options {
    Options(const QString &folderName = QStringLiteral("journey")) : name(folderName) {}
    QString name;
    // Client/server on the PostgreSQL fixture; single-user SQLite otherwise.
    std::optional<PgServer> server;
    // The database suffix on the server (several windows share it).
    QString suffix;
    // An existing folder to start in (a second workstation shares the server, not the folder).
    QString root;
  };

  explicit Journey(const QString &folderName) : Journey(Options(folderName)) {}
  explicit Journey(const Options &o) {
    registerJourneyClasses();
    m_root = o.root.isEmpty() ? freshTempDir(o.name) : o.root;
    const QString prog = m_root + QStringLiteral("/prog"), data = m_root + QStringLiteral("/data");
    qputenv("FELVARO_CONFIG_DIR", (m_root + QStringLiteral("/cfg")).toUtf8());
    qputenv("FELVARO_SYSTEM_CONFIG_DIR", (m_root + QStringLiteral("/sys")).toUtf8());
    fv::Settings::writeString(fv::SettingsScope::System, fv::kInstallPathKey, QStringLiteral("FVJ"), data);
    const QByteArray cs = o.server ? "1" : "0";
    writeJourneyFile(prog + QStringLiteral("/Modul_J.ini"),
                     "[Module]\r\nCaption=Felvaro\r\nRegistryValueName=FVJ\r\nID=\r\nClientServer=" + cs +
                         "\r\nURL=https://www.felvaro.example/\r\n");
    writeJourneyFile(prog + QStringLiteral("/felvaro"), "#!\n");
    writeJourneyFile(data + QStringLiteral("/noVSCheck.txt"), "");
    fv::SetProduct(fv::computeProductValues(fv::ReadProgramModule(prog, {}, false)));

    fv::DataModuleCore::Options core;
    core.programFile = prog + QStringLiteral("/felvaro");
    core.version = QStringLiteral("2013.1");
    TdbAccess::Hooks hooks;
    QStringList args;
    if (o.server) {
      const PgServer pg = *o.server;
      hooks.serverDialog = [pg](fv::ServerSetup &setup, fv::ServerSettings &s) {
        s.server = pg.host + u':' + QString::number(pg.port);
        s.login = pg.user;
        s.password = pg.password;
        return setup.acceptDialog(s);
      };
      args << QStringLiteral("DBSUFFIX=") + o.suffix;
    }
    m_db = std::make_unique<TdbAccess>(args, core, hooks);
    fv::RecordingNotifier quiet;  // the first connect tells it created the database
    if (!m_db->Connect() || !m_db->Login()) {
      m_failure = QStringLiteral("Keine Verbindung: ") + quiet.texts().join(u'|');
      return;
    }
    // The process-wide data object, as main() makes it.
    m_typSettings = std::make_unique<fv::ConfigParamTypSettings>(m_db->Params());
    m_data = std::make_unique<TData>(TData::Context{[db = m_db.get()] { return db->GetByIndex(dbMain); },
                                                    m_typSettings.get(), TElementTypInfos::pvProjekt,
                                                    m_db->Config()->Path.ApplicationData});
    fv::composeProgram(m_registry);
    m_registry.services().openUrl = [this](const QUrl &u) {
      opened << u;
      return true;
    };
    m_window = std::make_unique<TFMain>(*m_db, &m_registry);
    m_window->resize(1366, 768);
    m_window->show();
    m_window->activateWindow();
    if (!QTest::qWaitForWindowActive(m_window.get())) m_failure = QStringLiteral("Das Hauptfenster wurde nicht aktiv.");
  }
  ~Journey() {
    m_window.reset();
    m_data.reset();
    if (m_db) m_db->Logout();
    m_db.reset();
    TEntityBeanGlobalList::Instance().Clear();
    SetProcessLogFile(nullptr);
  }

  // Empty when the window is up.
  QString failure() const { return m_failure; }
  TFMain &window() { return *m_window; }
  TdbAccess &db() { return *m_db; }
  TQVDatabaseHandler *handler() { return m_db->GetByIndex(dbMain); }
  CommandRegistry &registry() { return m_registry; }
  fv::ElementPanelController &panel() { return m_window->ElementPanel()->controller(); }
  QString root() const { return m_root; }

  template <class W = QWidget> W *find(const QString &name) { return m_window->findChild<W *>(name); }
  QAction *action(const char *name) { return m_window->Action(QString::fromLatin1(name)); }

  // Opens a menu of the menu bar and clicks the item, as a user does.
  void viaMenu(const QString &menuText, QAction *item) {
    QMenu *menu = nullptr;
    for (QAction *a : m_window->menuBar()->actions())
      if (a->text() == menuText) menu = a->menu();
    QVERIFY2(menu && menu->actions().contains(item), qPrintable(menuText));
    menu->popup(m_window->mapToGlobal(QPoint(40, 20)));
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
  }
  // A tool bar button, clicked.
  void toolBar(const char *actionName) {
    auto *bar = m_window->findChild<QToolBar *>(QStringLiteral("Toolbar"));
    auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(action(actionName)));
    QVERIFY2(button, actionName);
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // A key on whatever has the focus (the window when nothing has).
  void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // A closed dialog hands the activation back asynchronously; keys go to the active window.
    if (QApplication::activeWindow() != m_window.get()) {
      m_window->activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    }
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : m_window.get();
    QTest::keyClick(target, key, modifiers);
  }
  void type(const QString &text) {
    QWidget *target = QApplication::focusWidget();
    QVERIFY(target);
    QTest::keyClicks(target, text);
  }
  void click(QWidget *w) {
    QVERIFY(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
  }
  // A row of the navigation tree, clicked (a root by its text, or a child below it).
  void clickTree(const QString &rootText, const QString &childText = {}) {
    auto *tree = find<QTreeView>(QStringLiteral("Tree"));
    const QAbstractItemModel *m = tree->model();
    QModelIndex target;
    for (int r = 0; r < m->rowCount(); ++r)
      if (m->index(r, 0).data().toString() == rootText) target = m->index(r, 0);
    QVERIFY2(target.isValid(), qPrintable(rootText));
    if (!childText.isEmpty()) {
      tree->expand(target);
      QCoreApplication::processEvents();
      const QModelIndex parent = target;
      target = {};
      for (int r = 0; r < m->rowCount(parent); ++r)
        if (m->index(r, 0, parent).data().toString() == childText) target = m->index(r, 0, parent);
      QVERIFY2(target.isValid(), qPrintable(childText));
    }
    tree->scrollTo(target);
    QCoreApplication::processEvents();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(target).center());
  }

  // "Bearbeiten Speichern Abbrechen Löschen" as 1/0, the tool bar's (shared
  // with the menu) and the panel's own buttons, which must agree.
  QString states() {
    QString toolbar, panel;
    for (const char *name : {"MenuBearbeitenEditStart", "MenuBearbeitenEditSave", "MenuBearbeitenEditCancel",
                             "MenuBearbeitenEditLoeschen"}) {
      toolbar += action(name)->isEnabled() ? u'1' : u'0';
      auto *b = m_window->ElementPanel()->findChild<QPushButton *>(QString::fromLatin1(name));
      panel += b && b->isEnabled() ? u'1' : u'0';
    }
    return toolbar == panel ? toolbar : toolbar + QStringLiteral(" (Panel ") + panel + u')';
  }

  QList<QUrl> opened;

private:
  QString m_root, m_failure;
  std::unique_ptr<TdbAccess> m_db;
  std::unique_ptr<fv::ConfigParamTypSettings> m_typSettings;
  std::unique_ptr<TData> m_data;
  CommandRegistry m_registry;
  std::unique_ptr<TFMain> m_window;
};

// A journey on the engine of the current data row ("postgres"), with its own
// database on the fixture server, dropped again afterwards.
struct EngineJourney {
  std::optional<PgServer> pg;
  QString db;
  std::unique_ptr<Journey> j;
  ~EngineJourney() {
    j.reset();
    if (pg) dropPgDatabase(*pg, db);
  }
};

// Starts `e` for the current row; `tag` keeps the databases of test programs
// apart. On failure or skip `e.j` stays empty.
inline void startEngineJourney(EngineJourney &e, const QString &name, const QString &tag) {
  QFETCH(bool, postgres);
  Journey::Options o(name);
  if (postgres) {
    const auto server = pgServer();
    if (!server) {
      if (inCi()) QFAIL("PostgreSQL nicht erreichbar");
      QSKIP("PostgreSQL nicht erreichbar");
    }
    o.server = *server;
    o.suffix = tag + QString::number(QCoreApplication::applicationPid());
    e.pg = *server;
    e.db = (QStringLiteral("qvfv2013_") + o.suffix).toLower();
    dropPgDatabase(*server, e.db);
  }
  e.j = std::make_unique<Journey>(o);
  QVERIFY2(e.j->failure().isEmpty(), qPrintable(e.j->failure()));
}

} // namespace fv::test
