// The rig itself: the PostgreSQL fixture answers, children run, the notifier records.
#include "testsupport/TestSupport.h"
#include "platform/Notifier.h"
#include <QSqlDatabase>
#include <QSqlQuery>

class TestSupportTest : public QObject {
  Q_OBJECT
private slots:
  void postgresFixtureAnswers() {
    FV_REQUIRE_PG(pg);
    const QString name = fv::test::createPgDatabase(pg, "rig");
    {
      QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", "rig");
      db.setHostName(pg.host);
      db.setPort(pg.port);
      db.setUserName(pg.user);
      db.setPassword(pg.password);
      db.setDatabaseName(name);
      QVERIFY(db.open());
      QSqlQuery q(db);
      QVERIFY(q.exec("SELECT 40 + 2"));
      QVERIFY(q.next());
      QCOMPARE(q.value(0).toInt(), 42);
    }
    QSqlDatabase::removeDatabase("rig");
    fv::test::dropPgDatabase(pg, name);
  }

  void childRunsRole() {
    auto r = fv::test::runChild("echo", {"a", "b"});
    QCOMPARE(r.exitCode, 7);
    QCOMPARE(r.out.trimmed(), QByteArray("a|b"));
  }

  void notifierRecordsAndAnswers() {
    fv::RecordingNotifier rec;
    rec.answer(fv::mbNo);
    QCOMPARE(fv::ask("Speichern?", fv::mbYes | fv::mbNo | fv::mbCancel), fv::mbNo);
    QCOMPARE(fv::ask("Nochmal?"), fv::mbYes); // script empty: default button
    fv::showInfo("Das Programm läuft bereits.");
    QCOMPARE(rec.texts(), (QStringList{"Speichern?", "Nochmal?", "Das Programm läuft bereits."}));
  }
};

static int echoChild(const QStringList &args) {
  printf("%s\n", qPrintable(args.join('|')));
  return 7;
}

int main(int argc, char **argv) {
  fv::test::registerChild("echo", echoChild);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (auto rc = fv::test::dispatchChild(argc, argv)) return *rc;
  TestSupportTest tc;
  return QTest::qExec(&tc, argc, argv);
}

#include "tst_testsupport.moc"
