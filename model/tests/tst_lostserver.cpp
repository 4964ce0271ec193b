// The database server stopped in the middle of a save, on a PostgreSQL
// cluster of this test alone: the user is asked the lost-server question,
// the log has the lines, the typed data stays, and once the server is back
// the next save works at once.
#include "core/ExceptionTools.h"
#include "core/LogFile.h"
#include "db/DatabaseFactory.h"
#include "db/tests/DbTestUtil.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "model/EBAngebotRechnung.h"
#include "model/EBAngebotRechnungPosition.h"
#include "model/ModelClasses.h"
#include "platform/Notifier.h"
#include "testsupport/TestSupport.h"

#include <QtTest>

using Pos = TEBAngebotRechnungPosition;

namespace {

class LogLines : public fv::LogListener {
public:
  LogLines() { LogFile()->AddLogListener(this); }
  ~LogLines() override { LogFile()->RemoveLogListener(this); }
  void logText(const QString &text, TLogLevelType) override { lines << text; }
  QStringList lines;
};

double activeBetrag(TQVDatabaseHandler *h, int id)
{
  return h->CalcSQL_Real(-1, QStringLiteral("SELECT [Betrag] FROM [AngebotRechnungPosition] WHERE [ID]=:p1 AND "
                                            "[VersionHistoryActive]=1"),
                         TVariantArray{id});
}

} // namespace

class LostServerTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase()
  {
    TQVDatabaseFactory::registerStandardClasses();
    fv::model::RegisterModelClasses();
  }

  void serverStoppedMidSave()
  {
    fv::test::OwnPgServer pg;
    if (!pg.server()) {
      if (fv::test::inCi()) QFAIL(qPrintable("PostgreSQL nicht startbar: " + pg.why()));
      QSKIP(qPrintable("PostgreSQL nicht startbar: " + pg.why()));
    }
    fv::test::TestDatabase db(*pg.server());
    auto h = db.handler();
    fv::model::ElementSchema().EnsureTables(h.get());
    auto *doc = TEBAngebotRechnung::Create(-1, h.get());
    doc->Store();
    Pos *parent = doc->NewPosition(nullptr);
    parent->SetTyp(int(fv::PositionTyp::ATParent));
    parent->Store();
    Pos *pos = doc->NewPosition(parent);
    pos->SetTyp(int(fv::PositionTyp::ATPauschal));
    pos->SetBetrag(10);
    pos->RecalcAndStore(true);
    QCOMPARE(activeBetrag(h.get(), parent->GetID()), 10.0);

    fv::RecordingNotifier notes;
    notes.answer(fv::mbNo); // hope for better
    TExceptionTools reporter(emNormal, QStringLiteral("1.0"), nullptr,
                             fv::test::freshTempDir(QStringLiteral("lost")) + QStringLiteral("/prog"));
    LogLines log;

    // The server goes down after the position's first statement of the save.
    int statements = 0;
    h->setLogLevel(llSQL);
    h->setOnLogEvent([&](TQVDatabaseHandler *, bool, bool, bool, const QString &text, const std::exception *) {
      if (text.contains(QLatin1String("ExecSQL")) && ++statements == 2) QVERIFY(pg.halt());
    });
    pos->SetBetrag(25);
    QString message;
    try {
      pos->RecalcAndStore(true);
    } catch (const fv::DatabaseError &e) {
      message = e.message();
      QVERIFY2(TExceptionTools::IsConnectionLost(e), qPrintable(message));
    }
    h->setOnLogEvent({});
    h->setLogLevel(llNone);
    QVERIFY2(message.startsWith(QLatin1String("Fehler beim Verbinden\r\n")), qPrintable(message));
    QCOMPARE(notes.messages().size(), size_t(1));
    QVERIFY(notes.texts().first().startsWith(
        QLatin1String("Der Datenbankserver ist nicht erreichbar, z.B. weil er heruntergefahren wurde")));
    QVERIFY(log.lines.join(u'\n').contains(QLatin1String("Verbindung zum Datenbankserver verloren")));
    QVERIFY(!h->GetConnected());
    QCOMPARE(h->TransactionDepth(), 0);
    // What the user typed is still there, to be saved again.
    QCOMPARE(pos->GetBetrag(), 25.0);
    QVERIFY(pos->Modified());

    // Still down: the save fails again, the question is not asked twice.
    QVERIFY_THROWS_EXCEPTION(fv::DatabaseError, pos->RecalcAndStore(true));
    QCOMPARE(notes.messages().size(), size_t(1));

    QVERIFY(pg.resume());
    pos->RecalcAndStore(true);
    QVERIFY(h->GetConnected());
    QCOMPARE(activeBetrag(h.get(), pos->GetID()), 25.0);
    QCOMPARE(activeBetrag(h.get(), parent->GetID()), 25.0);
    QVERIFY(log.lines.join(u'\n').contains(QLatin1String("Verbindung zum Datenbankserver wiederhergestellt")));
    TEntityBeanGlobalList::Instance().Clear();
  }
};

FV_TEST_MAIN(LostServerTest)
#include "tst_lostserver.moc"
