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
#include "platform/GermanNumber.h"
#include "platform/Notifier.h"
#include "testsupport/Modal.h"
#include "ui/documents/DocumentEditLock.h"
#include "ui/documents/DocumentFileName.h"
#include "ui/main/widgets/RichEditTabulator.h"
#include "ui/main/widgets/RichTextFormatter.h"
#include "ui/main/widgets/RichEditFrame.h"
#include "ui/documents/HeaderFooterDialog.h"
#include <QAction>
#include <QToolBar>
#include "platform/RtfCodec.h"
#include <QTextDocument>
#include <QTextList>
#include "core/Exception.h"
#include "model/DocumentCopy.h"
#include "model/EBKunde.h"
#include "model/EBObjekt.h"
#include "model/EBProjekt.h"
#include "ui/main/tests/PresentationTestEnv.h"
#include "ui/documents/tests/InvoiceFixture.h"
#include "ui/documents/NumberRangeDialog.h"
#include "ui/documents/PaymentController.h"
#include "ui/documents/PaymentDialog.h"
#include "ui/documents/PositionController.h"
#include "ui/documents/PositionDialog.h"
#include <QDir>
#include <QFileInfo>
#include <QRadioButton>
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

// Keeps config parameters in memory for TConfig: every parameter name is upper-cased on both read
// and write, so lookups ignore case, and the tests read the keys upper-cased.
class MemoryBackend : public ConfigBackend {
public:
  QMap<QString, QString> params;
  QString getConfigParam(const QString &name, const QString &def, bool) override { return params.value(name.toUpper(), def); }
  void setConfigParam(const QString &name, const QString &value, bool) override { params[name.toUpper()] = value; }
  // Reports user 1 as the current user in every call.
  bool currentUserId(int *id) const override {
    *id = 1;
    return true;
  }
  // Returns no row and runs no SQL, so only the parameter map holds state.
  QVariantList selectFirstRow(const QString &, const QVariantList &) override { return {}; }
  void execSql(const QString &, const QVariantList &) override {}
};

// Position settings held in memory: the lists are always empty, so the unit and VAT combos start
// without items, and the defaults map records what the controller writes back on accept.
class MemorySettings : public PositionSettings {
public:
  QMap<int, QString> defaults{{PositionController::kVatList, "19 %"}, {PositionController::kUnitList, "Stk"}};
  bool gross = false;
  QStringList list(int) override { return {}; }
  QString listDefault(int id) override { return defaults.value(id); }
  void setListDefault(int id, const QString &v) override { defaults[id] = v; }
  bool grossAmounts() override { return gross; }
  void setGrossAmounts(bool g) override { gross = g; }
};

using Pos = TEBAngebotRechnungPosition;

// Adds a lump-sum position under parent (or at root level when parent is null) through the
// controller, as OK in the dialog would; it returns null when the controller refuses or the user
// cancels a question it asks. The VAT is the current default in settings.
Pos *addPosition(TEBAngebotRechnung *doc, Pos *parent, const QString &name, double betrag, MemorySettings &settings) {
  PositionController c(doc, parent, nullptr, settings);
  c.f.name = name;
  c.f.kind = int(PositionTyp::ATPauschal);
  c.f.pauschal = floatToStr(betrag);
  return c.accept() ? c.position() : nullptr;
}

// An offer stored at once, so positions can be stored against it.
TEBAngebotRechnung *newOffer(TQVDatabaseHandler *h) {
  auto *doc = TEBAngebotRechnung::Create(-1, h);
  doc->SetArt(int(AngebotRechnungArt::AAAngebot));
  doc->Store(true);
  return doc;
}

// Date serial of day d of one fixed month, used for payment dates.
double day(int d) { return dateToSerial(QDate(2024, 3, d)); }

} // namespace

class DocumentsTest : public QObject {
  Q_OBJECT
private slots:
  // The configuration directories are pointed into a fresh temporary directory before any class is
  // registered, so no test touches a real user's settings.
  void initTestCase() {
    const QString root = test::freshTempDir("documents");
    qputenv("FELVARO_CONFIG_DIR", (root + "/user").toUtf8());
    qputenv("FELVARO_SYSTEM_CONFIG_DIR", (root + "/system").toUtf8());
    TQVDatabaseFactory::registerStandardClasses();
    model::RegisterModelClasses();
    TConfigNummernkreis::RegisterWithConfig();
  }
  // Clearing the global bean list after each test makes the next one load beans from the database
  // instead of reusing cached objects.
  void cleanup() { TEntityBeanGlobalList::Instance().Clear(); }

  // Index 0 is "normal", index 1 two digits and index 3 four digits; each expected text has three
  // lines: the running number as it would be printed, then 12 and 123 with the same padding.
  void numberRangeExample_data() {
    QTest::addColumn<int>("digitsIndex");
    QTest::addColumn<int>("lftNr");
    QTest::addColumn<QString>("expected");
    QTest::newRow("2-stellig") << 1 << 5 << "Re-05/09\nRe-12/09\nRe-123/09";
    // Padding only fills up to the chosen width: 1234 stays 1234 with two digits.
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
      // The controller's running number was left at 7, so accept does not write it and the 9 set
      // meanwhile survives.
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
    // The offer range's running number is stored under this key; the invoice range's key must stay
    // empty.
    QCOMPARE(backend.params.value("CONFIG_10202_ALLUSERS"), QString("20"));
    QCOMPARE(backend.params.value("CONFIG_10207_ALLUSERS"), QString());  // the invoice range untouched
    // A number is given back only while nobody drew since.
    QVERIFY(!range->SetLftNrLocked(5, 19));
    QCOMPARE(range->LftNr(), 20);
    // The first argument is the new value and the second the value the number must still hold; 19
    // is given back only because the number is still 20.
    QVERIFY(range->SetLftNrLocked(19, 20));
    QCOMPARE(range->LftNr(), 19);
  }

  void numberRangeDialog() {
    MemoryBackend backend;
    TConfig config(QStringList{}, test::freshTempDir("nr_app"), ProductValues{}, false);
    config.SetBackend(&backend);
    TConfigNummernkreis *range = TConfigNummernkreis::Rechnung(config);
    // Cancel first, then OK: after Cancel the range must still give no number.
    for (bool ok : {false, true}) {
      TFRechnungsnummer dialog(*range, NumberRangeController::Mode::Rechnung);
      QCOMPARE(dialog.windowTitle(), QString("Automatische Rechnungsnummer"));
      auto *active = dialog.findChild<QCheckBox *>("cbAktiv");
      QCOMPARE(active->text(), QString("Rechnungsnummer automatisch vergeben"));
      // The prefix field is disabled until automatic numbering is switched on.
      QVERIFY(!dialog.findChild<QLineEdit *>("ePrefix")->isEnabled());
      active->setChecked(true);
      QVERIFY(dialog.findChild<QLineEdit *>("ePrefix")->isEnabled());
      QTest::keyClicks(dialog.findChild<QLineEdit *>("ePrefix"), "Re-");
      QTest::keyClicks(dialog.findChild<QLineEdit *>("eSuffix"), "/09");
      dialog.findChild<QComboBox *>("cbStellen")->setCurrentText("2-stellig");
      dialog.findChild<QSpinBox *>("seLftNr")->setValue(5);
      QCOMPARE(dialog.findChild<QLabel *>("lBeispiel")->text(), QString("Re-05/09\nRe-12/09\nRe-123/09"));
      dialog.findChild<QPushButton *>(ok ? "bOK" : "bAbbrechen")->click();
      // Only OK stores the settings; after Cancel the range makes an empty number.
      QCOMPARE(range->MakeNummer(), ok ? QString("Re-05/09") : QString());
    }
  }


  void vatText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("rate");
    QTest::newRow("19 %") << "19 %" << true << 0.19;
    QTest::newRow("7,5 %") << "7,5 %" << true << 0.075;
    QTest::newRow("0 %") << "0 %" << true << 0.0;
    // Text without a digit and empty text are both rejected.
    QTest::newRow("no digit") << "abc %" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
  }
  void vatText() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(double, rate);
    // -1 marks that parseVat wrote nothing; the rate is only compared for valid rows.
    double got = -1;
    QCOMPARE(PositionController::parseVat(text, &got), valid);
    if (valid) QCOMPARE(got, rate);
    // The running result is not rounded: 3 times 33,333 gives three decimals.
    QCOMPARE(PositionController::resultText("3", "33,333"), QString("99,999"));
  }

  // The editor's refusals and questions, the tree after new and deleted
  // positions, and the totals stored with each change.
  void positions_data() { test::addEngines(); }
  void positions() {
    FV_TEST_DATABASE(db);
    auto h = db.handler();
    model::ElementSchema().EnsureTables(h.get());
    RecordingNotifier notifier;
    MemorySettings settings;
    TEBAngebotRechnung *doc = newOffer(h.get());

    // A new position's VAT comes from the settings default, here "19 %".
    PositionController empty(doc, nullptr, nullptr, settings);
    QCOMPARE(empty.f.mwst, QString("19 %"));
    QVERIFY(!empty.accept());
    empty.f.name = "Montage";
    QVERIFY(!empty.accept());
    empty.f.kind = int(PositionTyp::ATMenge);
    empty.f.mwst = "frei";
    QVERIFY(!empty.accept());
    // Each refusal reports one message, in order: missing name, missing kind, then an unparsable
    // VAT text.
    QCOMPARE(notifier.texts(), QStringList({PositionController::kNoName, PositionController::kNoKind,
                                            PositionController::kBadVat}));
    empty.f.mwst = "7,5 %";
    empty.f.mengeAnzahl = "3";
    empty.f.mengeGrundbetrag = "33,333";
    empty.f.einheit = "m";
    QVERIFY(empty.accept());
    Pos *montage = empty.position();
    // The stored amount is rounded: 3 times 33,333 is 99,999, stored as 100.
    QCOMPARE(montage->GetBetrag(), 100.0);
    QCOMPARE(montage->GetMwStSatz(), 0.075);
    // Accepting stores the unit and VAT just used as the new defaults, so later positions start
    // with "m" and "7,5 %".
    QCOMPARE(settings.defaults.value(PositionController::kUnitList), QString("m"));
    QCOMPARE(settings.defaults.value(PositionController::kVatList), QString("7,5 %"));

    Pos *r2 = addPosition(doc, nullptr, "Material", 50, settings);
    Pos *r3 = addPosition(doc, nullptr, "Fahrt", 20, settings);
    QVERIFY(r2 && r3);
    // Positions number from 1 in the order added.
    QCOMPARE(r3->GetFullPosNr(), QString("3"));

    // A sub-position below a lump sum asks first; "Abbrechen" changes nothing.
    notifier.clear();
    notifier.answer(mbCancel);
    // With Cancel the controller refuses and the parent keeps its lump-sum kind.
    QVERIFY(!addPosition(doc, r2, "Schrauben", 10, settings));
    QCOMPARE(notifier.messages().back().text,
             QString("Die übergeordnete Angebotsposition (Material) enthält Pauschalbeträge, Mengen oder Stunden. "
                     "Diese werden entfernt, weil der Betrag automatisch aus der Summe der untergeordneten Positionen "
                     "(dieser neuen Position) berechnet wird.\r\nWollen Sie fortfahren?"));
    QCOMPARE(r2->GetTyp(), int(PositionTyp::ATPauschal));
    notifier.answer(mbYes);
    Pos *sub = addPosition(doc, r2, "Schrauben", 10, settings);
    QVERIFY(sub);
    QCOMPARE(sub->GetFullPosNr(), QString("2.1"));
    QCOMPARE(r2->GetTyp(), int(PositionTyp::ATParent));
    // The parent's amount is now the sum of its sub-positions: the single 10.
    QCOMPARE(r2->GetBetrag(), 10.0);

    // A parent keeps its kind.
    PositionController parentEdit(doc, nullptr, r2, settings);
    parentEdit.f.kind = int(PositionTyp::ATPauschal);
    notifier.clear();
    // A position with sub-positions cannot be switched to another kind.
    QVERIFY(!parentEdit.accept());
    QCOMPARE(notifier.texts(), QStringList{PositionController::kHasChildren});

    // Deleting the only sub-position leaves an empty parent.
    notifier.clear();
    notifier.answer(mbYes);
    QVERIFY(deletePosition(doc, sub));
    QCOMPARE(notifier.texts(), QStringList{"Wollen Sie die Position \"Schrauben\" löschen?"});
    QCOMPARE(r2->GetTyp(), int(PositionTyp::ATParent));
    // The parent keeps its kind after losing its last sub-position; its sum of no sub-positions is
    // 0.
    QCOMPARE(r2->GetBetrag(), 0.0);

    // Deleting root 1 of 3: the others print 1 and 2.
    notifier.answer(mbYes);
    QVERIFY(deletePosition(doc, montage));
    QCOMPARE(r2->GetFullPosNr(), QString("1"));
    QCOMPARE(r3->GetFullPosNr(), QString("2"));
    // Net total: the empty parent's 0 plus the 20 of the trip.
    QCOMPARE(doc->GetBetragNetto(), 20.0);

    // What another workstation reads.
    const int id = doc->GetID();
    // Dropping the cached beans and opening a second handler reads only what was stored.
    TEntityBeanGlobalList::Instance().Clear();
    auto h2 = db.handler();
    auto *again = TEBAngebotRechnung::Create(id, h2.get());
    QCOMPARE(again->RootPositionCount(), 2);
    QCOMPARE(again->RootPosition(1)->GetFullPosNr(), QString("2"));
    QCOMPARE(again->GetBetragBrutto(), 21.5);  // 7,5 %, the VAT last entered is the default
  }

  // An invoice takes the values of a position of its offer after "Ja".
  void offerPosition_data() { test::addEngines(); }
  // The offer has a lump-sum root of 0 that becomes a parent when the hourly sub-position is added
  // below it, which is what the "Ja" answer is for.
  void offerPosition() {
    FV_TEST_DATABASE(db);
    auto h = db.handler();
    model::ElementSchema().EnsureTables(h.get());
    RecordingNotifier notifier;
    MemorySettings settings;
    TEBAngebotRechnung *offer = newOffer(h.get());
    Pos *group = addPosition(offer, nullptr, "Arbeiten", 0, settings);
    notifier.answer(mbYes);
    {
      PositionController c(offer, group, nullptr, settings);
      c.f.name = "Beratung";
      c.f.kind = int(PositionTyp::ATStunden);
      c.f.stundenAnzahl = "2,5";
      c.f.stundenGrundbetrag = "80";
      c.f.mwst = "19 %";
      QVERIFY(c.accept());
    }
    auto *invoice = TEBAngebotRechnung::Create(-1, h.get());
    invoice->SetArt(int(AngebotRechnungArt::AARechnung));
    invoice->SetAngebot(offer);
    invoice->Store(true);
    PositionController c(invoice, nullptr, nullptr, settings);
    QCOMPARE(c.groupCaption(), QString("Rechnungsposition"));
    // The invoice lists its offer's positions in tree order, sub-positions indented by two spaces.
    QCOMPARE(c.offerPositionTexts(), QStringList({"Arbeiten", "  Beratung"}));
    notifier.clear();
    notifier.answer(mbYes);
    // Index 1 is the second entry of the list above, the sub-position "Beratung"; after the answer
    // "Ja" its values fill f.
    c.chooseOfferPosition(1);
    QCOMPARE(notifier.texts(), QStringList{"Sollen die Werte aus der Angebotsposition \"Beratung\" übernommen werden?"});
    QCOMPARE(c.f.name, QString("Beratung"));
    QCOMPARE(c.f.kind, int(PositionTyp::ATStunden));
    QCOMPARE(c.f.stundenAnzahl, QString("2,5"));
    QCOMPARE(c.f.mwst, QString("19 %"));
    QVERIFY(c.accept());
    // 2,5 hours at 80 give 200, and the invoice position keeps a link to the offer position it
    // took its values from.
    QCOMPARE(c.position()->GetBetrag(), 200.0);
    QCOMPARE(c.position()->GetAngebotsPosition()->GetName(), QString("Beratung"));
  }


  // The running result while typing, the refusal that keeps the dialog open, OK.
  void positionDialog() {
    // Runs on SQLite only, since it tests the widgets, not the engines.
    test::TestDatabase db(QStringLiteral("sqlite"));
    auto h = db.handler();
    model::ElementSchema().EnsureTables(h.get());
    RecordingNotifier notifier;
    MemorySettings settings;
    TEBAngebotRechnung *doc = newOffer(h.get());
    TFAngebotsPosition dialog(doc, nullptr, nullptr, settings);
    dialog.show();
    // The offer-position combo belongs to the basis group, which is hidden for an offer.
    QVERIFY(!dialog.findChild<QWidget *>("cbAngebotsPosition")->isVisibleTo(&dialog));
    // A new position has no kind, so every amount field starts disabled.
    QVERIFY(!dialog.findChild<QLineEdit *>("eMengeAnzahl")->isEnabled());
    QTest::mouseClick(dialog.findChild<QRadioButton *>("rbMenge"), Qt::LeftButton);
    QVERIFY(dialog.findChild<QLineEdit *>("eMengeAnzahl")->isEnabled());
    QVERIFY(!dialog.findChild<QLineEdit *>("ePauschal")->isEnabled());
    QTest::keyClicks(dialog.findChild<QLineEdit *>("eMengeAnzahl"), "3");
    QTest::keyClicks(dialog.findChild<QLineEdit *>("eMengeGrundbetrag"), "33,333");
    // The label follows each typed key before OK is pressed.
    QCOMPARE(dialog.findChild<QLabel *>("lMengeErgebnis")->text(), QString("99,999"));
    dialog.findChild<QPushButton *>("bOK")->click();
    // The missing name is refused and the dialog stays open with the other values kept.
    QVERIFY(dialog.isVisible());
    QCOMPARE(notifier.texts(), QStringList{PositionController::kNoName});
    QTest::keyClicks(dialog.findChild<QLineEdit *>("eEBName"), "Kabel");
    dialog.findChild<QPushButton *>("bOK")->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.controller().position()->GetBetrag(), 100.0);
    // The default 19 % VAT gives 119 gross on 100 net.
    QCOMPARE(doc->GetBetragBrutto(), 119.0);
  }


  // Project and object of a position: proposed from the parent position,
  // else from the document; chosen in the dialog (a closed project only
  // with "… mit anzeigen"), stored, and offered again when closed.
  void positionAssignments_data() { test::addEngines(); }
  void positionAssignments() {
    FV_TEST_DATABASE(db);
    auto h = db.handler();
    model::ElementSchema().EnsureTables(h.get());
    test::PresentationEnv env(h.get(), "position_assignments_" + engine);
    RecordingNotifier notifier;
    MemorySettings settings;
    auto project = [&](const QString &name, int status) {
      auto *p = TEBProjekt::Create(-1, h.get());
      p->SetName(name);
      p->SetStatus(status);
      p->Store();
      return p;
    };
    // Status 7 is used here for the project that the list hides until the show-all check box is
    // clicked.
    TEBProjekt *p1 = project("P1 Dach", 0), *p2 = project("P2 Fassade", 0), *closed = project("P3 beendet", 7);
    auto *o1 = TEBObjekt::Create(-1, h.get());
    o1->SetName("O1 Halle");
    o1->Store();
    TEBAngebotRechnung *doc = newOffer(h.get());
    doc->SetProjekt(p1);
    doc->SetObjekt(o1);
    doc->Store(true);
    // A root position takes the document's project and object.
    Pos *root = addPosition(doc, nullptr, "Dach", 100, settings);
    QVERIFY(root);
    QCOMPARE(root->GetProjekt(), p1);
    QCOMPARE(root->GetObjekt(), o1);
    root->SetProjekt(p2);
    root->SetObjekt(nullptr);
    root->Store(true);
    {
      PositionController below(doc, root, nullptr, settings);
      // The project comes from the parent position; the parent has no object, so the document's
      // object is proposed instead.
      QCOMPARE(below.f.projekt, static_cast<TEntityBean *>(p2));
      QCOMPARE(below.f.objekt, static_cast<TEntityBean *>(o1));
    }

    int id = -1;
    {
      TFAngebotsPosition dialog(doc, root, nullptr, settings, &env.presentation);
      auto *projekt = dialog.findChild<QComboBox *>("cbProjekt");
      auto *objekt = dialog.findChild<QComboBox *>("cbObjekt");
      QVERIFY(projekt->isEnabled());
      QCOMPARE(projekt->currentText().trimmed(), QString("P2 Fassade"));
      QCOMPARE(objekt->currentText().trimmed(), QString("O1 Halle"));
      // The project with status 7 is not offered until the check box is clicked.
      QCOMPARE(projekt->findText("P3 beendet", Qt::MatchContains), -1);
      dialog.findChild<QCheckBox *>("cbProjekteAlle")->click();
      // Reloading the list with all projects keeps the current choice.
      QCOMPARE(projekt->currentText().trimmed(), QString("P2 Fassade"));  // kept over the reload
      projekt->setCurrentIndex(projekt->findText("P3 beendet", Qt::MatchContains));
      objekt->setCurrentIndex(0);  // the empty row
      QTest::keyClicks(dialog.findChild<QLineEdit *>("eEBName"), "Rinne");
      dialog.findChild<QRadioButton *>("rbPauschal")->click();
      QTest::keyClicks(dialog.findChild<QLineEdit *>("ePauschal"), "50");
      // "Rinne" is added below a lump-sum root, so the controller asks before turning the root
      // into a parent.
      notifier.answer(mbYes);  // the parent's amount goes
      dialog.findChild<QPushButton *>("bOK")->click();
      QVERIFY(!dialog.isVisible());
      id = dialog.controller().position()->GetID();
    }
    const int closedID = closed->GetID();
    TEntityBeanGlobalList::Instance().Clear();
    auto h2 = db.handler();
    // A fresh handler after clearing the cache reads the position as stored.
    auto stored = Pos::CreateUnregistered(id, h2.get());
    QVERIFY(stored->GetProjekt());
    QCOMPARE(stored->GetProjekt()->GetID(), closedID);
    QVERIFY(!stored->GetObjekt());
    // Editing it again offers the closed project without the check box.
    TFAngebotsPosition again(stored.get()->GetAngebotRechnung(), nullptr, stored.get(), settings, &env.presentation);
    QCOMPARE(again.findChild<QComboBox *>("cbProjekt")->currentText().trimmed(), QString("P3 beendet"));
    QVERIFY(!again.findChild<QCheckBox *>("cbProjekteAlle")->isChecked());
    QCOMPARE(again.findChild<QComboBox *>("cbObjekt")->currentIndex(), 0);
  }

  void fileNames_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("expected");
    // A slash becomes a space; when a name is taken, " 1", then " 2", is added before the
    // extension.
    QTest::newRow("slash") << "RE/2013-001" << QStringList() << "RE 2013-001.pdf";
    QTest::newRow("taken") << "RE/2013-001" << QStringList{"RE 2013-001.pdf"} << "RE 2013-001 1.pdf";
    QTest::newRow("two taken") << "RE/2013-001" << QStringList{"RE 2013-001.pdf", "RE 2013-001 1.pdf"} << "RE 2013-001 2.pdf";
    // A lower-case umlaut becomes a space, while upper-case umlauts, ß and the underscore are
    // kept.
    QTest::newRow("lower-case umlaut") << "Müller" << QStringList() << "M ller.pdf";
    QTest::newRow("upper-case umlaut and ß kept") << "ÄÖÜß_x" << QStringList() << "ÄÖÜß_x.pdf";
    // Empty text, and text made only of removed signs, fall back to "Dokument " with its trailing
    // space.
    QTest::newRow("empty") << "" << QStringList() << "Dokument .pdf";
    QTest::newRow("only signs") << "/?*" << QStringList() << "Dokument .pdf";
  }
  void fileNames() {
    QFETCH(QString, number);
    QFETCH(QStringList, taken);
    QFETCH(QString, expected);
    // The callback decides which paths already exist, so no file is created.
    const QString path = documentFileName(number, ".pdf", "/docs", [&](const QString &p) {
      return taken.contains(QFileInfo(p).fileName());
    });
    QCOMPARE(path, "/docs/" + expected);
  }

  // A real copy: own IDs and positions, the offer chain's next index; the
  // original's rows unchanged.
  void duplicate_data() { test::addEngines(); }
  void duplicate() {
    FV_TEST_DATABASE(db);
    auto h = db.handler();
    model::ElementSchema().EnsureTables(h.get());
    RecordingNotifier notifier;
    MemorySettings settings;
    auto *kunde = TEBKunde::Create(-1, h.get());
    kunde->SetName("Hansen");
    kunde->Store(true);
    TEBAngebotRechnung *offer = newOffer(h.get());
    TEBAngebotRechnung *first = test::newInvoice(h.get(), "R-1");
    first->SetTRIndex(newInvoiceTRIndex(offer));  // counted before the link
    first->SetAngebot(offer);
    first->SetAdressat(kunde);
    first->SetAnrede("{\\rtf1 Sehr geehrte Damen und Herren}");
    first->SetRechnungStatus(int(RechnungStatus::ARSent));
    first->Store(true);
    notifier.answer(mbYes);
    // The fixture's lump-sum root gets a sub-position, so the "Ja" answer lets the root become a
    // parent.
    QVERIFY(addPosition(first, first->RootPosition(0), "Teil", 40, settings));
    auto *payment = TEBRechnungsZahlung::Create(-1, h.get());
    payment->SetBetrag(10);
    first->AddRechnungsZahlung(payment);
    payment->Store(true);
    first->Store(true);
    QCOMPARE(first->GetTRIndex(), 0);
    // Counts a document's active position rows in the database, independent of cached beans.
    auto rows = [&](int id) {
      return h->CalcSQL_Int(-1, "SELECT COUNT(*) FROM AngebotRechnungPosition WHERE AngebotRechnung_ID=:p1 AND "
                                "VersionHistoryActive=1", TVariantArray{id});
    };
    const int before = rows(first->GetID());
    // Two rows: the root and its one sub-position.
    QCOMPARE(before, 2);

    TEBAngebotRechnung *copy = duplicateInvoice(first);
    QVERIFY(copy->GetID() > 0 && copy->GetID() != first->GetID());
    // The copy gets no name, the next index in the offer's chain, status 0 and today's date, keeps
    // addressee, salutation and amounts, and takes no payments.
    QCOMPARE(copy->GetName(), QString());
    QCOMPARE(copy->GetTRIndex(), 1);
    QCOMPARE(copy->GetRechnungStatus(), 0);
    QCOMPARE(copy->GetDatum(), todaySerial());
    QCOMPARE(copy->Adressat(), static_cast<TEntityBean *>(kunde));
    QCOMPARE(copy->GetAnrede(), first->GetAnrede());
    QCOMPARE(copy->ZahlungCount(), 0);
    QCOMPARE(copy->GetBetragBrutto(), first->GetBetragBrutto());
    QCOMPARE(rows(copy->GetID()), 2);
    // The original's rows are unchanged in count, and the copy's positions have IDs of their own.
    QCOMPARE(rows(first->GetID()), before);
    QVERIFY(copy->RootPosition(0)->GetID() != first->RootPosition(0)->GetID());
    QCOMPARE(copy->RootPosition(0)->SubPosition(0)->GetFullPosNr(), QString("1.1"));
    QCOMPARE(first->ZahlungCount(), 1);
    // A third invoice of the offer gets 2.
    QCOMPARE(newInvoiceTRIndex(offer), 2);
  }


  void tabStopUnits_data() {
    QTest::addColumn<int>("unit");
    QTest::addColumn<double>("typed");
    QTest::addColumn<int>("points");
    QTest::addColumn<QString>("shown");
    QTest::newRow("2,5 cm") << int(mtCentimeters) << 2.5 << 71 << "2,5 cm";
    // 0,5 cm is 14,17 points, stored as 14, which reads back as 0,4939 and shows "0,49 cm".
    QTest::newRow("0,5 cm") << int(mtCentimeters) << 0.5 << 14 << "0,49 cm";
    QTest::newRow("1 in") << int(mtInches) << 1.0 << 72 << "1 in";
    // 12,25 mm is 34,72 points, stored as 35, which reads back as 12,347 and shows "12,35 mm".
    QTest::newRow("12,25 mm") << int(mtMillimeters) << 12.25 << 35 << "12,35 mm";
    QTest::newRow("3 pi") << int(mtPicas) << 3.0 << 36 << "3 pi";
  }
  void tabStopUnits() {
    QFETCH(int, unit);
    QFETCH(double, typed);
    QFETCH(int, points);
    QFETCH(QString, shown);
    TRichEditTabulator tab;
    tab.SetPositionAsMeasurement(unit, typed);
    QCOMPARE(tab.FPosition, points);
    QCOMPARE(tab.AsText(unit), shown);
    // Writing to twips and reading back gives the same whole points.
    QCOMPARE(TRichEditTabulator::fromRtf(tab.toRtf()).FPosition, points);
    try {
      // Unit 7 is outside the table and must throw, not read past it.
      tab.AsText(7);
      QFAIL("no exception");
    } catch (const Exception &e) {
      QCOMPARE(QString::fromUtf8(e.what()), QString("Invalid measurement unit"));
    }
  }


  // The tool bar's rules: a list kind clicked twice is off, letters as a
  // size change nothing, styles toggle and what the cursor shows follows.
  void toolBarRules() {
    QTextDocument doc;
    QTextCursor cursor(&doc);
    cursor.insertText("eins");
    cursor.insertBlock();
    cursor.insertText("zwei");
    cursor.select(QTextCursor::Document);
    RichTextFormatter f(&cursor);
    // Each list style, applied to both blocks, puts them in one list; the same style again removes
    // the list.
    for (auto style : {QTextListFormat::ListDecimal, QTextListFormat::ListDisc, QTextListFormat::ListLowerRoman}) {
      f.toggleList(style);
      QCOMPARE(f.state().listStyle, int(style));
      QCOMPARE(doc.begin().textList(), doc.lastBlock().textList());
      f.toggleList(style);
      QCOMPARE(f.state().listStyle, 0);
      QVERIFY(!doc.begin().textList() && !doc.lastBlock().textList());
    }
    QVERIFY(f.setFontSize("14"));
    QCOMPARE(f.state().size, QString("14"));
    QVERIFY(!f.setFontSize("abc"));
    // Text that is no number and a size of 0 are both refused and leave the size at 14.
    QVERIFY(!f.setFontSize("0"));
    QCOMPARE(f.state().size, QString("14"));
    f.toggle(RichTextFormatter::Style::Bold);
    QVERIFY(f.state().bold);
    f.toggle(RichTextFormatter::Style::Bold);
    QVERIFY(!f.state().bold);
    f.toggleVertical(QTextCharFormat::AlignSuperScript);
    QCOMPARE(f.state().vertical, QTextCharFormat::AlignSuperScript);
    f.toggleVertical(QTextCharFormat::AlignSuperScript);
    QCOMPARE(f.state().vertical, QTextCharFormat::AlignNormal);
    f.setAlignment(Qt::AlignJustify);
    QCOMPARE(f.state().alignment, Qt::AlignJustify);
    // What the tool bar did survives the stored text.
    QTextDocument back;
    // Alignment and font size survive being written as RTF and read back.
    QVERIFY(readRtf(writeRtf(&doc), &back));
    QCOMPARE(back.begin().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignJustify);
    QTextCursor c(&back);
    c.movePosition(QTextCursor::NextCharacter);
    QCOMPARE(c.charFormat().fontPointSize(), 14.0);
  }


  // The frame's tool bar on its text, and the header/footer dialog, which
  // writes settings 10193 to 10195 on OK only.
  void headerFooterDialog() {
    MemoryBackend backend;
    TConfig config(QStringList{}, test::freshTempDir("hf_app"), ProductValues{}, false);
    config.SetBackend(&backend);
    config.setValueSLong(TFHeaderFooterRTF::kKopfzeile, "{\\rtf1 {\\b Kopf}\\par}");
    // The parameters after the header setting is written; Cancel must leave them exactly so.
    const auto before = backend.params;
    for (bool ok : {false, true}) {
      TFHeaderFooterRTF dialog(config);
      QVERIFY(dialog.Initialize());
      dialog.show();
      auto *header = dialog.findChild<TFrameRichEdit *>("FrameKopfzeile");
      QCOMPARE(header->editor()->toPlainText(), QString("Kopf"));
      // The bold button follows the bold text the header starts with.
      QVERIFY(header->toolBar()->findChild<QAction *>("fett")->isChecked());
      QTextCursor c = header->editor()->textCursor();
      c.movePosition(QTextCursor::End);
      header->editor()->setTextCursor(c);
      QAction *numbers = header->toolBar()->findChild<QAction *>("AufzaehlungNummeriert");
      numbers->trigger();
      QVERIFY(header->editor()->textCursor().currentList());
      QVERIFY(numbers->isChecked());
      numbers->trigger();
      QVERIFY(!header->editor()->textCursor().currentList());
      QVERIFY(!numbers->isChecked());
      auto *size = header->findChild<QComboBox *>("Schriftgroesse");
      size->setEditText("abc");
      QTest::keyClick(size->lineEdit(), Qt::Key_Return);
      // An invalid size typed into the combo leaves the text at 12 points.
      QCOMPARE(header->editor()->textCursor().charFormat().fontPointSize(), 12.0);
      QTest::keyClicks(dialog.findChild<QLineEdit *>("eAbsender"), "Meine Firma");
      header->editor()->textCursor().insertText(" neu");
      dialog.findChild<QPushButton *>(ok ? "bOK" : "bAbbrechen")->click();
      // Cancel writes nothing; only the OK pass changes the stored settings.
      if (!ok) QCOMPARE(backend.params, before);
    }
    QCOMPARE(config.getValueSLong(TFHeaderFooterRTF::kAbsender), QString("Meine Firma"));
    QTextDocument stored;
    QVERIFY(readRtf(config.getValueSLong(TFHeaderFooterRTF::kKopfzeile).toLatin1(), &stored));
    // The list added and removed earlier leaves no trace; the typed text is appended to the stored
    // header.
    QCOMPARE(stored.toPlainText(), QString("Kopf neu"));
  }


  // The picture of the rich-text dialog in docs/screenshots: a header with
  // a dotted leader to a right tab, bold and a numbered list.
  void screenshot() {
    const QString file = QStringLiteral(FV_SOURCE_DIR "/docs/screenshots/header-footer-dialog.png");
    // An existing picture is only renewed when the environment variable asks for it.
    if (qEnvironmentVariableIntValue("FELVARO_SCREENSHOTS") != 1 && QFile::exists(file))
      QSKIP("Bildschirmfoto vorhanden (FELVARO_SCREENSHOTS=1 erneuert es)");
    MemoryBackend backend;
    TConfig config(QStringList{}, test::freshTempDir("shot_app"), ProductValues{}, false);
    config.SetBackend(&backend);
    config.setValueSLong(TFHeaderFooterRTF::kAbsender, "Hansen Bau GmbH, Hafenstraße 1, 20457 Hamburg");
    config.setValueSLong(TFHeaderFooterRTF::kKopfzeile,
                         "{\\rtf1{\\fonttbl{\\f0 DejaVu Sans;}}\\pard\\tldot\\tqr\\tx8500\\f0\\fs28{\\b Hansen Bau GmbH}"
                         "\\tab Rechnung\\par\\pard\\fs20 Hafenstra\\'dfe 1, 20457 Hamburg\\par}");
    config.setValueSLong(TFHeaderFooterRTF::kFusszeile,
                         "{\\rtf1{\\fonttbl{\\f0 DejaVu Sans;}}\\pard{\\pntext 1.\\tab}{\\*\\pn\\pnlvlbody\\pnstart1\\pndec}"
                         "\\fi-360\\li720\\f0\\fs18 Bankverbindung: Hafenbank\\par{\\pntext 2.\\tab}USt-IdNr. DE123456789\\par}");
    TFHeaderFooterRTF dialog(config);
    QVERIFY(dialog.Initialize());
    dialog.resize(760, 560);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // A short wait lets the frames finish painting before the grab.
    QTest::qWait(50);
    QDir().mkpath(QFileInfo(file).absolutePath());
    QVERIFY(dialog.grab().save(file));
  }

  void payments_data() { test::addEngines(); }
  // The fixture's invoice is 119 gross, so the open amount starts at 119.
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
    // No date is set yet, so nothing is stored; next the date is set but the amount is 0.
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
    // The open amount is filled in as 119 minus the 50 already paid.
    c.insertOpenAmount();
    QCOMPARE(c.entry.betrag, QString("69,00"));
    QVERIFY(c.apply());
    // The list is sorted by date, so the payment of day 2 comes before the one of day 5.
    QCOMPARE(c.rowCount(), 2);
    QCOMPARE(c.row(0).beleg, QString("B2"));
    QCOMPARE(c.row(0).datum, QString("02.03.2024"));
    QCOMPARE(c.row(1).betrag, QString("50,00"));
    // 50 plus 69 pays the full 119, so the invoice counts as paid.
    QCOMPARE(doc->GetRechnungStatus(), int(RechnungStatus::ARBezahlt));
    QCOMPARE(doc->GetBetragBruttoGezahlt(), 119.0);

    // With the 50 shown the open amount counts it as not paid.
    c.select(1);
    // The selected 50 is treated as not yet paid: 119 minus 69 leaves 50 open.
    QCOMPARE(c.offenerRestbetragText(), QString("50,00"));
    c.entry.betrag = "40";
    notifier.answer(mbCancel);
    // After Cancel the change is refused and the stored paid sum stays 119.
    QVERIFY(!c.apply());
    QCOMPARE(doc->GetBetragBruttoGezahlt(), 119.0);
    notifier.answer(mbYes);
    QVERIFY(c.remove());
    QCOMPARE(c.rowCount(), 1);
    // Removing the 50 leaves 69 paid, yet the status stays paid.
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
    // A second handler gives a separate object for the same invoice, as another workstation would
    // have.
    auto *other = TEBAngebotRechnung::Create(doc->GetID(), h2.get());
    QVERIFY(other != doc);
    {
      DocumentEditLock first(doc, nullptr);
      QVERIFY(first.held());
      DocumentEditLock second(other, nullptr);
      QVERIFY(!second.held());
      // The second lock is refused and the user is told the document is locked.
      QCOMPARE(notifier.texts(), QStringList{ElementPanelController::kLockedText});
    }
    DocumentEditLock later(other, nullptr);
    // The first lock ended with its scope, so the other workstation gets it.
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
    // After a payment of the full amount nothing is open.
    QCOMPARE(dialog.findChild<QLabel *>("lOffen")->text(), QString("0,00"));
    QCOMPARE(doc->GetRechnungStatus(), int(RechnungStatus::ARBezahlt));
    list->setCurrentItem(list->topLevelItem(0));
    QCOMPARE(dialog.findChild<QLineEdit *>("eBetrag")->text(), QString("119,00"));
    // Selecting the row loads it into the entry fields and counts it as unpaid again, so the full
    // 119 shows as open.
    QCOMPARE(dialog.findChild<QLabel *>("lOffen")->text(), QString("119,00"));
    notifier.answer(mbYes);
    dialog.findChild<QPushButton *>("bLoeschen")->click();
    QCOMPARE(list->topLevelItemCount(), 0);
    // Deleting asks first; with "Ja" the row disappears.
    QCOMPARE(notifier.texts(), QStringList{PaymentController::kAskDelete});
  }
};

QTEST_MAIN(DocumentsTest)
#include "tst_documents.moc"
