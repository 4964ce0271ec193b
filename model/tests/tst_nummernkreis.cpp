// Number ranges on the settings store: composing numbers, defaults, advancing,
// and the two ranges counting apart.
#include "core/Config.h"
#include "model/ConfigNummernkreis.h"
#include "testsupport/TestSupport.h"

#include <QMap>
#include <QtTest>

namespace {

// Settings kept in memory, keyed by parameter name as the database stores it.
class MemoryBackend : public fv::ConfigBackend {
public:
  QMap<QString, QString> params;
  QString getConfigParam(const QString &name, const QString &def, bool) override
  {
    return params.value(name.toUpper(), def);
  }
  void setConfigParam(const QString &name, const QString &value, bool) override { params[name.toUpper()] = value; }
  bool currentUserId(int *id) const override
  {
    *id = 1;
    return true;
  }
  QVariantList selectFirstRow(const QString &, const QVariantList &) override { return {}; }
  void execSql(const QString &, const QVariantList &) override {}
};

} // namespace

class NummernkreisTest : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();
  void makeNummer_data();
  void makeNummer();
  void advancing();

private:
  std::unique_ptr<TConfig> newConfig(MemoryBackend &backend);
};

void NummernkreisTest::initTestCase()
{
  const QString root = fv::test::freshTempDir("nk");
  qputenv("FELVARO_CONFIG_DIR", (root + "/user").toUtf8());
  qputenv("FELVARO_SYSTEM_CONFIG_DIR", (root + "/system").toUtf8());
  TConfigNummernkreis::RegisterWithConfig();
}

std::unique_ptr<TConfig> NummernkreisTest::newConfig(MemoryBackend &backend)
{
  auto config = std::make_unique<TConfig>(QStringList{}, fv::test::freshTempDir("nk_app"), fv::ProductValues{}, false);
  config->SetBackend(&backend);
  return config;
}

void NummernkreisTest::makeNummer_data()
{
  QTest::addColumn<bool>("active");
  QTest::addColumn<QString>("prefix");
  QTest::addColumn<QString>("suffix");
  QTest::addColumn<int>("diggets");
  QTest::addColumn<int>("lftNr");
  QTest::addColumn<QString>("expected");

  QTest::newRow("invoice format") << true << "RE-" << "/2013" << 4 << 12 << "RE-0012/2013";
  QTest::newRow("one digit") << true << "A" << "B" << 1 << 7 << "A7B";
  QTest::newRow("longer than digits not cut") << true << "" << "" << 3 << 1234 << "1234";
  QTest::newRow("blanks kept") << true << " R " << " " << 2 << 5 << " R 05 ";
  QTest::newRow("inactive") << false << "RE-" << "" << 4 << 12 << "";
}

void NummernkreisTest::makeNummer()
{
  QFETCH(bool, active);
  QFETCH(QString, prefix);
  QFETCH(QString, suffix);
  QFETCH(int, diggets);
  QFETCH(int, lftNr);
  QFETCH(QString, expected);

  MemoryBackend backend;
  auto config = newConfig(backend);
  TConfigNummernkreis *range = TConfigNummernkreis::Rechnung(*config);
  QVERIFY(range);
  range->SetActive(active);
  range->SetPrefix(prefix);
  range->SetSuffix(suffix);
  range->SetDiggets(diggets);
  range->SetLftNr(lftNr);
  QCOMPARE(range->MakeNummer(), expected);
  QCOMPARE(range->DrawNummer(), expected);
  QCOMPARE(range->LftNr(), active ? lftNr + 1 : lftNr);
  QCOMPARE(backend.params.value("CONFIG_10207_ALLUSERS"), QString::number(active ? lftNr + 1 : lftNr));
  QCOMPARE(backend.params.value("CONFIG_10203_ALLUSERS"), active ? QString("1") : QString("0"));
}

void NummernkreisTest::advancing()
{
  MemoryBackend backend;
  auto config = newConfig(backend);
  TConfigNummernkreis *angebot = TConfigNummernkreis::Angebot(*config);
  TConfigNummernkreis *rechnung = TConfigNummernkreis::Rechnung(*config);

  // Never configured: inactive, one digit, running number 1.
  QVERIFY(!angebot->Active());
  QCOMPARE(angebot->Diggets(), 1);
  QCOMPARE(angebot->LftNr(), 1);
  QCOMPARE(angebot->MakeNummer(), QString());

  angebot->IncLftNr(true);
  QCOMPARE(angebot->LftNr(), 1);
  angebot->IncLftNr(false);
  QCOMPARE(angebot->LftNr(), 2);
  QCOMPARE(backend.params.value("CONFIG_10202_ALLUSERS"), QString("2"));

  rechnung->SetActive(true);
  rechnung->IncLftNr(true);
  QCOMPARE(rechnung->LftNr(), 2);
  QCOMPARE(rechnung->DrawNummer(), QString("2"));
  QCOMPARE(rechnung->LftNr(), 3);
  QCOMPARE(angebot->LftNr(), 2);
}

QTEST_GUILESS_MAIN(NummernkreisTest)
#include "tst_nummernkreis.moc"
