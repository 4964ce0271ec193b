// The number range and payment dialogs: their controllers on both engines
// (payments) and on the settings store (ranges), the dialogs offscreen.
#include "core/Config.h"
#include "db/tests/DbTestUtil.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "model/ConfigNummernkreis.h"
#include "model/EBAngebotRechnung.h"
#include "model/EBAngebotRechnungPosition.h"
#include "model/EBRechnungsZahlung.h"
#include "model/ModelClasses.h"
#include "core/DateSerial.h"
#include "platform/Notifier.h"
#include "testsupport/Modal.h"
#include "ui/documents/DocumentEditLock.h"
#include "ui/documents/tests/InvoiceFixture.h"
#include "ui/documents/NumberRangeDialog.h"
#include "ui/documents/PaymentController.h"
#include "ui/documents/PaymentDialog.h"
#include "ui/main/ElementPanelController.h"
#include "ui/main/widgets/OptionalEdits.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QtTest>

using namespace fv;

namespace {

class MemoryBackend : public ConfigBackend {
public:
  QMap<QString, QString> params;
  QString getConfigParam(const QString &name, const QString &def, bool) override { return params.value(name.toUpper(), def); }
  void setConfigParam(const QString &name, const QString &value, bool) override { params[name.toUpper()] = value; }
  bool currentUserId(int *id) const override {
    *id = 1;
    return true;
  }
  QVariantList selectFirstRow(const QString &, const QVariantList &) override { return {}; }
  void execSql(const QString &, const QVariantList &) override {}
};

double day(int d) { return dateToSerial(QDate(2024, 3, d)); }

} // namespace

class DocumentsTest : public QObject {
  Q_OBJECT
private slots:
  void initTestCase() {
    const QString root = test::freshTempDir("documents");
    qputenv("FELVARO_CONFIG_DIR", (root + "/user").toUtf8());
    qputenv("FELVARO_SYSTEM_CONFIG_DIR", (root + "/system").toUtf8());
    TQVDatabaseFactory::registerStandardClasses();
    model::RegisterModelClasses();
    TConfigNummernkreis::RegisterWithConfig();
  }
  void cleanup() { TEntityBeanGlobalList::Instance().Clear(); }

  void numberRangeExample_data() {
    QTest::addColumn<int>("digitsIndex");
    QTest::addColumn<int>("lftNr");
    QTest::addColumn<QString>("expected");
    QTest::newRow("2-stellig") << 1 << 5 << "Re-05/09\nRe-12/09\nRe-123/09";
    QTest::newRow("longer numbers are not padded") << 1 << 1234 << "Re-1234/09\nRe-12/09\nRe-123/09";
    QTest::newRow("normal") << 0 << 5 << "Re-5/09\nRe-12/09\nRe-123/09";
    QTest::newRow("4-stellig") << 3 << 5 << "Re-0005/09\nRe-0012/09\nRe-0123/09";
  }
  void numberRangeExample() {
    QFETCH(int, digitsIndex);
    QFETCH(int, lftNr);
    QFETCH(QString, expected);
    MemoryBackend backend;
    TConfig config(QStringList{}, test::freshTempDir("nr_app"), ProductValues{}, false);
    config.SetBackend(&backend);
    NumberRangeController c(*TConfigNummernkreis::Rechnung(config), NumberRangeController::Mode::Rechnung);
    c.prefix = "Re-";
    c.suffix = "/09";
    c.digitsIndex = digitsIndex;
    c.lftNr = lftNr;
    QCOMPARE(c.example(), expected);
  }

  // Five digits are not offered: "normal", and 1 after OK. A running number
  // left alone is not written, so numbers drawn meanwhile elsewhere stay.
  void numberRangeAccept() {
    MemoryBackend backend;
    TConfig config(QStringList{}, test::freshTempDir("nr_app"), ProductValues{}, false);
    config.SetBackend(&backend);
    TConfigNummernkreis *range = TConfigNummernkreis::Angebot(config);
    range->SetDiggets(5);
    range->SetLftNr(7);
    {
      NumberRangeController c(*range, NumberRangeController::Mode::Angebot);
      QCOMPARE(c.digitsIndex, 0);
      QCOMPARE(c.lftNr, 7);
      c.active = true;
      c.prefix = "A";
      range->SetLftNr(9);  // another workstation drew two numbers
      c.accept();
    }
    QCOMPARE(range->Diggets(), 1);
    QVERIFY(range->Active());
    QCOMPARE(range->Prefix(), QString("A"));
    QCOMPARE(range->LftNr(), 9);
    NumberRangeController c(*range, NumberRangeController::Mode::Angebot);
    c.lftNr = 20;
    c.accept();
    QCOMPARE(range->LftNr(), 20);
    QCOMPARE(backend.params.value("CONFIG_10202_ALLUSERS"), QString("20"));
    QCOMPARE(backend.params.value("CONFIG_10207_ALLUSERS"), QString());  // the invoice range untouched
    // A number is given back only while nobody drew since.
    QVERIFY(!range->SetLftNrLocked(5, 19));
    QCOMPARE(range->LftNr(), 20);
    QVERIFY(range->SetLftNrLocked(19, 20));
    QCOMPARE(range->LftNr(), 19);
  }

  void numberRangeDialog() {
    MemoryBackend backend;
    TConfig config(QStringList{}, test::freshTempDir("nr_app"), ProductValues{}, false);
    config.SetBackend(&backend);
    TConfigNummernkreis *range = TConfigNummernkreis::Rechnung(config);
    for (bool ok : {false, true}) {
      TFRechnungsnummer dialog(*range, NumberRangeController::Mode::Rechnung);
      QCOMPARE(dialog.windowTitle(), QString("Automatische Rechnungsnummer"));
      auto *active = dialog.findChild<QCheckBox *>("cbAktiv");
      QCOMPARE(active->text(), QString("Rechnungsnummer automatisch vergeben"));
      QVERIFY(!dialog.findChild<QLineEdit *>("ePrefix")->isEnabled());
      active->setChecked(true);
      QVERIFY(dialog.findChild<QLineEdit *>("ePrefix")->isEnabled());
      QTest::keyClicks(dialog.findChild<QLineEdit *>("ePrefix"), "Re-");
      QTest::keyClicks(dialog.findChild<QLineEdit *>("eSuffix"), "/09");
      dialog.findChild<QComboBox *>("cbStellen")->setCurrentText("2-stellig");
      dialog.findChild<QSpinBox *>("seLftNr")->setValue(5);
      QCOMPARE(dialog.findChild<QLabel *>("lBeispiel")->text(), QString("Re-05/09\nRe-12/09\nRe-123/09"));
      dialog.findChild<QPushButton *>(ok ? "bOK" : "bAbbrechen")->click();
      QCOMPARE(range->MakeNummer(), ok ? QString("Re-05/09") : QString());
    }
  }

  void payments_data() { test::addEngines(); }
  void payments() {
    FV_TEST_DATABASE(db);
    auto h = db.handler();
    model::ElementSchema().EnsureTables(h.get());
    RecordingNotifier notifier;
    TEBAngebotRechnung *doc = test::newInvoice(h.get(), "R-1");
    QCOMPARE(doc->GetBetragBrutto(), 119.0);
    PaymentController c(doc);
    QCOMPARE(c.rechnungsbetrag(), QString("119,00"));
    QCOMPARE(c.offenerRestbetragText(), QString("119,00"));

    // The checks before anything is stored.
    c.entry.betrag = "50";
    QVERIFY(!c.apply());
    c.entry.datum = day(5);
    c.entry.betrag = "0,00";
    QVERIFY(!c.apply());
    QCOMPARE(notifier.texts(), QStringList({PaymentController::kNoDate, PaymentController::kNoAmount}));
    QCOMPARE(c.rowCount(), 0);

    c.entry = {day(5), "50,00", "B1", ""};
    QVERIFY(c.apply());
    c.entry = {day(2), "", "B2", "Rest"};  // an earlier date comes first in the list
    notifier.answer(mbYes);
    c.insertOpenAmount();
    QCOMPARE(c.entry.betrag, QString("69,00"));
    QVERIFY(c.apply());
    QCOMPARE(c.rowCount(), 2);
    QCOMPARE(c.row(0).beleg, QString("B2"));
    QCOMPARE(c.row(0).datum, QString("02.03.2024"));
    QCOMPARE(c.row(1).betrag, QString("50,00"));
    QCOMPARE(doc->GetRechnungStatus(), int(RechnungStatus::ARBezahlt));
    QCOMPARE(doc->GetBetragBruttoGezahlt(), 119.0);

    // With the 50 shown the open amount counts it as not paid.
    c.select(1);
    QCOMPARE(c.offenerRestbetragText(), QString("50,00"));
    c.entry.betrag = "40";
    notifier.answer(mbCancel);
    QVERIFY(!c.apply());
    QCOMPARE(doc->GetBetragBruttoGezahlt(), 119.0);
    notifier.answer(mbYes);
    QVERIFY(c.remove());
    QCOMPARE(c.rowCount(), 1);
    QCOMPARE(doc->GetRechnungStatus(), int(RechnungStatus::ARBezahlt));  // stays paid

    // What the other engine's reader sees is what the dialog stored.
    TEntityBeanGlobalList::Instance().Clear();
    auto h2 = db.handler();
    TEBAngebotRechnung *again = TEBAngebotRechnung::Create(doc->GetID(), h2.get());
    QCOMPARE(again->ZahlungCount(), 1);
    QCOMPARE(again->GetRechnungStatus(), int(RechnungStatus::ARBezahlt));
    QCOMPARE(again->GetBetragBruttoGezahlt(), 69.0);
  }

  // A second workstation gets the lock message while the dialog is open.
  void paymentLock_data() { test::addEngines(); }
  void paymentLock() {
    FV_TEST_DATABASE(db);
    auto h1 = db.handler();
    model::ElementSchema().EnsureTables(h1.get());
    auto h2 = db.handler();
    RecordingNotifier notifier;
    TEBAngebotRechnung *doc = test::newInvoice(h1.get(), "R-1");
    auto *other = TEBAngebotRechnung::Create(doc->GetID(), h2.get());
    QVERIFY(other != doc);
    {
      DocumentEditLock first(doc, nullptr);
      QVERIFY(first.held());
      DocumentEditLock second(other, nullptr);
      QVERIFY(!second.held());
      QCOMPARE(notifier.texts(), QStringList{ElementPanelController::kLockedText});
    }
    DocumentEditLock later(other, nullptr);
    QVERIFY(later.held());
  }

  void paymentDialog_data() { test::addEngines(); }
  void paymentDialog() {
    FV_TEST_DATABASE(db);
    auto h = db.handler();
    model::ElementSchema().EnsureTables(h.get());
    RecordingNotifier notifier;
    TEBAngebotRechnung *doc = test::newInvoice(h.get(), "R-1");
    TFRechnungZahlung dialog(doc);
    QCOMPARE(dialog.findChild<QLabel *>("lRechnungsbetrag")->text(), QString("119,00"));
    dialog.findChild<OptionalDateEdit *>("eDatum")->setSerial(day(5));
    QTest::keyClicks(dialog.findChild<QLineEdit *>("eBetrag"), "119,00");
    dialog.findChild<QPushButton *>("bUebernehmen")->click();
    auto *list = dialog.findChild<QTreeWidget *>("lvZahlungen");
    QCOMPARE(list->topLevelItemCount(), 1);
    QCOMPARE(list->topLevelItem(0)->text(1), QString("119,00"));
    QCOMPARE(dialog.findChild<QLabel *>("lOffen")->text(), QString("0,00"));
    QCOMPARE(doc->GetRechnungStatus(), int(RechnungStatus::ARBezahlt));
    list->setCurrentItem(list->topLevelItem(0));
    QCOMPARE(dialog.findChild<QLineEdit *>("eBetrag")->text(), QString("119,00"));
    QCOMPARE(dialog.findChild<QLabel *>("lOffen")->text(), QString("119,00"));
    notifier.answer(mbYes);
    dialog.findChild<QPushButton *>("bLoeschen")->click();
    QCOMPARE(list->topLevelItemCount(), 0);
    QCOMPARE(notifier.texts(), QStringList{PaymentController::kAskDelete});
  }
};

QTEST_MAIN(DocumentsTest)
#include "tst_documents.moc"
