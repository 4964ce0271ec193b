// The offer/invoice editor on SQLite and the PostgreSQL fixture: its
// controller (numbers from the range, saving, positions, the search index,
// producing), the dialog offscreen with the lock of a second workstation,
// and two workstations producing at once in two processes.
#include "core/Config.h"
#include "db/DataServices.h"
#include "db/tests/DbTestUtil.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "model/ConfigNummernkreis.h"
#include "model/EBAngebotRechnung.h"
#include "model/EBAngebotRechnungPosition.h"
#include "model/EBFastReportVorlage.h"
#include "model/EBKunde.h"
#include "model/ModelClasses.h"
#include "platform/GermanNumber.h"
#include "platform/Notifier.h"
#include "testsupport/Modal.h"
#include "ui/documents/AngebotDialog.h"
#include "ui/documents/AngebotRTFTexte.h"
#include "ui/documents/DocumentEditor.h"
#include "ui/documents/DocumentTransaction.h"
#include "db/DatabaseTypes.h"
#include "ui/documents/PositionController.h"
#include "ui/documents/PositionDialog.h"
#include "ui/main/widgets/RichEditFrame.h"
#include "ui/main/widgets/TabulatorDialog.h"
#include "platform/RtfCodec.h"
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QListWidget>
#include <QTextBlock>
#include <QToolBar>
#include <cmath>
#include "ui/main/DokumentViewer.h"
#include "ui/main/ElementPanelController.h"
#include "ui/main/FastSearch.h"
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRadioButton>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>
#include <set>

using namespace fv;

namespace {

using Pos = TEBAngebotRechnungPosition;

// One workstation on a real database: its settings in ConfigParams.
class Workstation : public DbSession, public ConfigBackend {
public:
  // Members are initialised in declaration order (h, server, params), so params already sees this
  // workstation when it is built; CheckTable then runs in the body, once the handler is in place,
  // and prepares the parameter table.
  Workstation(std::unique_ptr<TQVDatabaseHandler> handler, bool clientServer)
      : h(std::move(handler)), server(clientServer), params(*this) {
    params.CheckTable();
  }
  // Each ConfigBackend query goes either to the fixture's handler or to fixed answers: user 1,
  // computer "test", and a connection that never counts as the single running client.
  TQVDatabaseHandler *mainHandler() override { return h.get(); }
  bool clientServer() const override { return server; }
  int currentUserId() const override { return 1; }
  QString currentComputer() const override { return "test"; }
  bool isSingleRunningClient(bool) override { return false; }
  const TPaths *paths() const override { return nullptr; }
  // The third argument handed to ConfigParamStore is always false here; only the long-value flag
  // comes from the caller.
  QString getConfigParam(const QString &name, const QString &def, bool isLong) override {
    return params.getConfigParam(name, def, false, isLong);
  }
  void setConfigParam(const QString &name, const QString &value, bool isLong) override {
    params.setConfigParam(name, value, false, false, isLong);
  }
  bool currentUserId(int *id) const override {
    *id = 1;
    return true;
  }
  // Plain SQL through the backend is answered with an empty row and ignored, so only the config
  // parameter calls reach the database.
  QVariantList selectFirstRow(const QString &, const QVariantList &) override { return {}; }
  void execSql(const QString &, const QVariantList &) override {}
  // Drawing and conditional putting are delegated unchanged to the store; the number range's
  // counter (LftNr) is drawn through these calls.
  int drawConfigParam(const QString &name, int def) override { return params.drawConfigParam(name, def); }
  // Writes value only if the stored value still equals expected, with def standing in when nothing
  // is stored yet; numbers() relies on this when a "Nein" gives a number back.
  bool putConfigParamIf(const QString &name, int def, int expected, int value) override {
    return params.putConfigParamIf(name, def, expected, value);
  }

  std::unique_ptr<TQVDatabaseHandler> h;
  bool server;
  ConfigParamStore params;
};

// Position settings kept in memory: any list id gets the two VAT rates, and the setters discard
// their input, so a test sees the same defaults every time.
class MemorySettings : public PositionSettings {
public:
  QStringList list(int) override { return {"19 %", "7 %"}; }
  // The VAT list defaults to "19 %" and every other list to "Stk"; the 19 % is the rate behind
  // totals such as 150,00 net giving 178,50 gross.
  QString listDefault(int id) override { return id == PositionController::kVatList ? "19 %" : "Stk"; }
  void setListDefault(int, const QString &) override {}
  bool grossAmounts() override { return false; }
  void setGrossAmounts(bool) override {}
};

// A workstation with its TConfig and loaded report templates; the member order (ws, config,
// templates) lets config and templates use the handler that ws already owns.
struct Station {
  Station(std::unique_ptr<TQVDatabaseHandler> handler, bool server, const QString &folder)
      : ws(std::move(handler), server), config(QStringList{}, folder, ProductValues{}, false), templates(ws.h.get()) {
    // The backend has to be set before the templates load and before any number range is read from
    // config.
    config.SetBackend(&ws);
    // Loads the templates stored in the database at construction, so templates stored after a
    // Station exists are not in its list.
    templates.Load(true, false, true);
  }
  TQVDatabaseHandler *h() { return ws.h.get(); }
  TConfigNummernkreis *invoices() { return TConfigNummernkreis::Rechnung(config); }
  // A fresh controller for each call, wired to the offer range, the invoice range and this
  // station's templates; tests build a new one for every document they edit.
  DocumentEditorController controller() {
    return DocumentEditorController(h(), TConfigNummernkreis::Angebot(config), invoices(), &templates);
  }
  Workstation ws;
  TConfig config;
  TEBFastReportVorlageList templates;
};

void storeTemplate(TQVDatabaseHandler *h);
void setRange(TConfigNummernkreis *range);

// A workstation on a fresh database with its tables, the templates (when
// asked) and the invoice range "R", 3 digits, 7 (when asked).
std::unique_ptr<Station> station(test::TestDatabase &db, const QString &name, bool templates, bool range) {
  // The handler is used to build the tables and store the templates before it is moved into the
  // Station, so the templates exist when Station loads them.
  auto handler = db.handler();
  model::ElementSchema().EnsureTables(handler.get());
  if (templates) storeTemplate(handler.get());
  // The PostgreSQL fixture counts as client-server; each station gets its own temporary config
  // folder named after the test.
  auto s = std::make_unique<Station>(std::move(handler), db.isPostgres(), test::freshTempDir(name));
  // Set after the Station exists because the invoice range lives in its config.
  if (range) setRange(s->invoices());
  return s;
}

// Stores two templates with different Art values; numbers() expects only "Rechnung Standard" in an
// invoice's template list.
void storeTemplate(TQVDatabaseHandler *h) {
  auto *report = TEBFastReportVorlage::Create(-1, h);
  report->SetVorlageName("Bericht");
  report->SetArt(3);
  report->Store(true);
  auto *t = TEBFastReportVorlage::Create(-1, h);
  t->SetVorlageName("Rechnung Standard");
  t->SetArt(4);
  t->Store(true);
}

// Prefix "R", three digits and counter 7 make the next invoice number "R007".
void setRange(TConfigNummernkreis *range) {
  range->SetActive(true);
  range->SetPrefix("R");
  range->SetDiggets(3);
  range->SetLftNr(7);
}

// Adds a lump-sum position through the same controller the position dialog uses, with the amount
// as text from floatToStr; returns nullptr when accept() refuses. Under a parent that has no
// children yet, accept() asks about subdividing, so callers queue an answer first.
Pos *addPosition(TEBAngebotRechnung *doc, Pos *parent, const QString &name, double betrag) {
  MemorySettings settings;
  // The settings live on the stack, so they only serve this one accept.
  PositionController c(doc, parent, nullptr, settings);
  c.f.name = name;
  c.f.kind = int(PositionTyp::ATPauschal);
  c.f.pauschal = floatToStr(betrag);
  return c.accept() ? c.position() : nullptr;
}

// The renderer of the tests: the number the document has while it is produced.
// A PDF as a renderer writes it: a binary stream with NUL and every other byte.
QByteArray pdfBytes() {
  // The 256 bytes 0 to 255 include NUL, so a compare shows whether stored document data survives
  // as binary rather than as text.
  QByteArray stream;
  for (int i = 0; i < 256; ++i) stream.append(char(i));
  return QByteArray("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< /Length 256 >>\nstream\n") + stream +
         QByteArray("\nendstream\nendobj\n%%EOF\n");
}

// The renderer records "name|file" from the document's name at render time, which shows whether
// the number was set before rendering. It always reports success with type "pdf" and the bytes
// from pdfBytes.
DocumentEditorController::Renderer recorder(QString *seen, const std::function<void()> &meanwhile = {}) {
  return [seen, meanwhile](TEBAngebotRechnung *doc, const QString &fileName, QString *typ, QByteArray *data) {
    *seen = doc->GetName() + '|' + QFileInfo(fileName).fileName();
    *typ = "pdf";
    *data = pdfBytes();
    // meanwhile runs inside production after rendering, which lets a test draw a number as another
    // workstation would while the document is being produced.
    if (meanwhile) meanwhile();
    return true;
  };
}

// No file name ever counts as taken.
bool notTaken(const QString &) { return false; }

// Child process: produces the invoice args[5] with "Ja" and prints its number.
int produceInvoice(const QStringList &args) {
  // The folder is named after the process id, so two children running at once do not share config
  // directories.
  const QString root = test::freshTempDir("editor_child_" + QString::number(QCoreApplication::applicationPid()));
  // The config directories are redirected before registration and before Station reads config,
  // exactly as initTestCase does in the parent.
  qputenv("FELVARO_CONFIG_DIR", (root + "/user").toUtf8());
  qputenv("FELVARO_SYSTEM_CONFIG_DIR", (root + "/system").toUtf8());
  TQVDatabaseFactory::registerStandardClasses();
  model::RegisterModelClasses();
  TConfigNummernkreis::RegisterWithConfig();
  // The child opens its own connection from the arguments the parent passed; the first argument
  // naming PostgreSQL selects client-server mode.
  Station s(test::TestDatabase::handlerFromArgs(args), args.value(0).contains("PostgreSQL"), root);
  RecordingNotifier notifier;
  // Answers the increment question with "Ja", so the drawn number is kept and printed.
  notifier.answer(mbYes);
  // args[5] is the id the parent appended after db.childArgs(); the child edits the invoice the
  // parent already saved.
  auto *doc = TEBAngebotRechnung::Create(args.value(5).toInt(), s.h());
  DocumentEditorController c = s.controller();
  c.initEdit(doc);
  QString seen;
  // Both children stand at the start line until the parent lets them go.
  QTextStream(stdout) << "ready" << Qt::endl;
  // Blocks on stdin until the parent writes a line, so both children start producing at nearly the
  // same moment.
  QFile in;
  in.open(stdin, QIODevice::ReadOnly);
  in.readLine();
  // Exit code 2 marks a refused production; the parent checks for exit code 0 and prints stderr
  // otherwise.
  if (!c.produce(root, ".pdf", notTaken, recorder(&seen))) return 2;
  QTextStream(stdout) << "name " << doc->GetName() << Qt::endl;
  return 0;
}

// The static initialiser registers the child entry "produce" before main runs, so a process
// started with that name reaches produceInvoice.
const bool childRegistered = (test::registerChild("produce", produceInvoice), true);

} // namespace

class EditorTest : public QObject {
  Q_OBJECT
private slots:
  // Config directories and class registration have to happen once, before any test builds a
  // station.
  void initTestCase() {
    const QString root = test::freshTempDir("editor");
    qputenv("FELVARO_CONFIG_DIR", (root + "/user").toUtf8());
    qputenv("FELVARO_SYSTEM_CONFIG_DIR", (root + "/system").toUtf8());
    TQVDatabaseFactory::registerStandardClasses();
    model::RegisterModelClasses();
    TConfigNummernkreis::RegisterWithConfig();
  }
  // Clears the global entity list after each test, so objects loaded by one engine or test are not
  // reused by the next.
  void cleanup() { TEntityBeanGlobalList::Instance().Clear(); }

  // Range "R", 3 digits, 7: the number shown, drawn when producing, kept
  // on "Ja", given back on "Nein" unless drawn from meanwhile.
  void numbers_data() { test::addEngines(); }
  void numbers() {
    FV_TEST_DATABASE(db);
    // Templates and the range are both needed: production needs a template, and the number comes
    // from the range.
    auto station_ = station(db, "editor_numbers", true, true);
    Station &s = *station_;
    RecordingNotifier notifier;

    DocumentEditorController c = s.controller();
    // A new invoice shows the next range number without drawing it, so LftNr stays 7 until
    // production.
    c.initRechnungNew(nullptr, nullptr);
    QVERIFY(c.numberFromRange());
    QCOMPARE(c.h.nummer, QString("R007"));
    QCOMPARE(c.h.ueberschrift, QString("Rechnung"));
    QCOMPARE(c.templateNames(), QStringList{"Rechnung Standard"});
    // Producing without a template is refused, and draws nothing.
    QString seen;
    // No template is chosen yet, so production stops at kNoTemplate; the counter stays 7 and the
    // document is stored without a name.
    QVERIFY(!c.produce("/nowhere", ".pdf", notTaken, recorder(&seen)));
    QCOMPARE(notifier.texts(), QStringList{DocumentEditorController::kNoTemplate});
    QCOMPARE(s.invoices()->LftNr(), 7);
    QVERIFY(c.document());
    QCOMPARE(c.document()->GetName(), QString());

    notifier.clear();
    notifier.answer(mbYes);
    // Index 0 of the invoice's template list is "Rechnung Standard".
    c.h.vorlage = 0;
    QVERIFY(c.produce("/nowhere", ".pdf", notTaken, recorder(&seen)));
    QCOMPARE(seen, QString("R007|R007.pdf"));
    QCOMPARE(notifier.texts(), QStringList{DocumentEditorController::kAskIncrement});
    QCOMPARE(c.document()->GetName(), QString("R007"));
    QCOMPARE(c.document()->GetDokumentFileName(), QString("R007.pdf"));
    // "Ja" keeps the drawn number, so the counter moves from 7 to 8 and the number no longer comes
    // from the range.
    QCOMPARE(s.invoices()->LftNr(), 8);
    QVERIFY(!c.numberFromRange());
    const int first = c.document()->GetID();

    // Reopened on another connection: the stored number, not the range's next one.
    auto h2 = db.handler();
    // An unregistered object on a second connection reads what was stored, without the instance
    // held in the global list.
    auto reopened = TEBAngebotRechnung::CreateUnregistered(first, h2.get());
    DocumentEditorController again(h2.get(), nullptr, s.invoices(), &s.templates);
    again.initEdit(reopened.get());
    QCOMPARE(again.h.nummer, QString("R007"));
    QVERIFY(!again.numberFromRange());
    // The rendered bytes come back unchanged from the database, NUL bytes included.
    QCOMPARE(reopened->GetDokumentData(), pdfBytes());
    // A second document asks before overwriting the produced one.
    notifier.clear();
    // Cancel on the overwrite question aborts production, so the renderer is not reached.
    notifier.answer(mbCancel);
    QVERIFY(!again.produce("/nowhere", ".pdf", notTaken, recorder(&seen)));
    QVERIFY(notifier.texts().value(0).startsWith("Es wurde bereits ein Dokument zu dieser Rechnung erstellt."));

    // "Nein": the number goes back to the range.
    DocumentEditorController no = s.controller();
    // This controller shows R008 because the earlier "Ja" moved the counter to 8.
    no.initRechnungNew(nullptr, nullptr);
    no.h.vorlage = 0;
    QCOMPARE(no.h.nummer, QString("R008"));
    notifier.clear();
    // "Nein": R008 was drawn for rendering, and since nobody drew meanwhile the counter is set
    // back from 9 to 8 and the document stays without a name.
    notifier.answer(mbNo);
    QVERIFY(no.produce("/nowhere", ".pdf", notTaken, recorder(&seen)));
    QCOMPARE(seen, QString("R008|R008.pdf"));
    QCOMPARE(s.invoices()->LftNr(), 8);
    QCOMPARE(no.document()->GetName(), QString());
    QCOMPARE(no.h.nummer, QString("R008"));

    // "Nein" after another workstation drew a number: the counter stays.
    notifier.clear();
    // Two answers are queued in order: "Ja" for the overwrite question this document now raises,
    // then "Nein" for the increment question.
    notifier.answer(mbYes);  // overwrite the document produced before
    notifier.answer(mbNo);
    QVERIFY(no.produce("/nowhere", ".pdf", notTaken, recorder(&seen, [&] { s.invoices()->DrawNummer(); })));
    // Trace: production draws R008 (counter 9) and meanwhile draws 9 (counter 10); with the
    // counter moved on, the "Nein" cannot give R008 back, so it stays at 10 and the field shows
    // R010.
    QCOMPARE(s.invoices()->LftNr(), 10);
    QCOMPARE(no.document()->GetName(), QString());
    QCOMPARE(no.h.nummer, QString("R010"));
  }

  // TRIndex, heading, texts, the tree with totals, the refusals and the
  // search index after saving; the duplicate's own rows.
  void documents_data() { test::addEngines(); }
  void documents() {
    FV_TEST_DATABASE(db);
    // No templates and no range: offers and invoices here take their numbers by hand.
    auto station_ = station(db, "editor_docs", false, false);
    Station &s = *station_;
    RecordingNotifier notifier;
    auto *kunde = TEBKunde::Create(-1, s.h());
    kunde->SetFirma("Dachdeckerei Kunz");
    kunde->SetName("Dachdeckerei Kunz");
    kunde->Store(true);

    DocumentEditorController offer = s.controller();
    offer.initAngebotNew(kunde);
    QCOMPARE(offer.adressatText(), QString("Dachdeckerei Kunz"));
    // Offers use no range in this station, so the number is typed into h.nummer.
    QVERIFY(!offer.numberFromRange());
    offer.h.nummer = "AN-1";
    // "Neue Position" without a stored document asks first.
    notifier.answer(mbCancel);
    // The first question is cancelled and nothing is stored; the second, answered "Ja", stores the
    // offer. Both calls show the same text.
    QVERIFY(!offer.ensureStored());
    QVERIFY(!offer.document());
    notifier.answer(mbYes);
    QVERIFY(offer.ensureStored());
    QCOMPARE(notifier.texts(), QStringList({"Das Angebot wird zuerst gespeichert.", "Das Angebot wird zuerst gespeichert."}));
    TEBAngebotRechnung *angebot = offer.document();
    QCOMPARE(angebot->GetName(), QString("AN-1"));
    QCOMPARE(angebot->GetTRIndex(), 0);

    // Two invoices from the offer; the third gets TRIndex 2.
    for (int i = 0; i < 3; ++i) {
      // Each invoice made from the offer gets the offer's customer and a TRIndex counting the
      // invoices already linked to it: 0, 1, then 2.
      DocumentEditorController r = s.controller();
      r.initRechnungNew(angebot, nullptr);
      QCOMPARE(r.adressat, static_cast<TEntityBean *>(kunde));
      r.h.nummer = QString("RE-%1").arg(i + 1);
      r.save();
      QCOMPARE(r.document()->GetTRIndex(), i);
      QCOMPARE(r.document()->GetAngebot(), angebot);
    }

    // A three-level tree.
    notifier.clear();
    // Dach has no children yet, so no question; the answers queued next allow Dach and then
    // Dachrinne to be subdivided.
    Pos *dach = addPosition(angebot, nullptr, "Dach", 0);
    notifier.answer(mbYes);
    Pos *rinne = addPosition(angebot, dach, "Dachrinne", 0);
    notifier.answer(mbYes);
    QVERIFY(addPosition(angebot, rinne, "Fallrohr", 120));
    QVERIFY(addPosition(angebot, nullptr, "Anfahrt", 30));
    std::vector<QStringList> cells;
    for (const auto &row : offer.rows()) cells.push_back(QStringList{QString::number(row.level)} + row.cells);
    // Rows come depth-first: Dach, Dachrinne, Fallrohr, Anfahrt, with levels 0, 1, 2, 0 and
    // numbers 1, 1.1, 1.1.1, 2.
    QCOMPARE(cells.size(), size_t(4));
    // Dach has no own amount; its 120,00 is summed from Fallrohr two levels down.
    QCOMPARE(cells[0], (QStringList{"0", "1", "Dach", "", "120,00", "19", ""}));
    QCOMPARE(cells[2].mid(0, 4), (QStringList{"2", "1.1.1", "Fallrohr", positionTypText(int(PositionTyp::ATPauschal))}));
    QCOMPARE(cells[2][5], QString("19"));
    QCOMPARE(cells[3].mid(0, 3), (QStringList{"0", "2", "Anfahrt"}));
    // 120 + 30 = 150 net; with 19 % VAT, 150 × 1.19 = 178,50 gross.
    QCOMPARE(offer.nettoText(), QString("150,00"));
    QCOMPARE(offer.bruttoText(), QString("178,50"));

    // The position buttons' refusals and question.
    notifier.clear();
    // With no position selected both checks refuse with a message and nothing is asked.
    QVERIFY(!offer.maySubdivide(nullptr));
    QVERIFY(!offer.mayEdit(nullptr));
    notifier.answer(mbCancel);
    // Anfahrt has no children, so subdividing it asks first; Cancel refuses it. Dach already has
    // children, so it is allowed without a question.
    QVERIFY(!offer.maySubdivide(offer.rows()[3].position));
    QVERIFY(offer.maySubdivide(dach));
    QCOMPARE(notifier.texts(),
             (QStringList{"Bitte wählen Sie zuerst die Position aus, die Sie weiter untergliedern möchten.",
                          "Bitte wählen Sie zuerst die Position aus, die Sie bearbeiten möchten.",
                          "Beim Untergliedern werden die Pauschalbeträge, Mengen oder Stunden überschrieben, weil der "
                          "Betrag dann automatisch aus den untergeordneten Positionen berechnet wird.\r\nWollen Sie "
                          "fortfahren?"}));

    // Heading and texts are stored on OK; the positions' words find the document.
    offer.h.anrede = "{\\rtf1 Sehr geehrte Damen und Herren,\\par}";
    offer.h.bemerkungen = "telefonisch vereinbart";
    // Saving also indexes the positions' words, so searching "Fallrohr" finds the offer.
    offer.save();
    TFastSearch search(s.h());
    QCOMPARE(search.Search("Fallrohr", 10), 1);
    QCOMPARE(search.getResult(0)->GetID(), angebot->GetID());
    auto h2 = db.handler();
    // The heading fields and the customer are read back through a second connection, so they come
    // from the database.
    auto stored = TEBAngebotRechnung::CreateUnregistered(angebot->GetID(), h2.get());
    QCOMPARE(stored->GetAnrede(), QString("{\\rtf1 Sehr geehrte Damen und Herren,\\par}"));
    QCOMPARE(stored->GetBemerkungen(), QString("telefonisch vereinbart"));
    QCOMPARE(stored->GetKunde()->GetID(), kunde->GetID());

    // Duplicating: an offer is refused; an invoice gets a copy with its own rows.
    DocumentEditorController dup = s.controller();
    // An offer is refused as a duplicate source.
    QVERIFY(!dup.initDuplicate(angebot));
    auto *invoice = TEBAngebotRechnung::Create(-1, s.h());
    invoice->SetArt(int(AngebotRechnungArt::AARechnung));
    invoice->SetName("RE-9");
    invoice->Store(true);
    QVERIFY(addPosition(invoice, nullptr, "Wartung", 80));
    // The copy is a new document with an empty number and a position of its own; the original
    // still has exactly one root position.
    QVERIFY(dup.initDuplicate(invoice));
    QVERIFY(dup.document() != invoice);
    QCOMPARE(dup.h.nummer, QString());
    QCOMPARE(dup.rows().size(), size_t(1));
    QVERIFY(dup.rows()[0].position != invoice->RootPosition(0));
    // 80 × 1.19 = 95,20.
    QCOMPARE(dup.bruttoText(), QString("95,20"));
    QCOMPARE(invoice->RootPositionCount(), 1);
  }

  // The dialog: the disabled number of the range, the invoice's fields, the
  // tree, the texts dialog; a second workstation gets the lock message.
  void dialog_data() { test::addEngines(); }
  void dialog() {
    FV_TEST_DATABASE(db);
    // The range is set but no templates stored, so the produce button stays disabled.
    auto station_ = station(db, "editor_dialog", false, true);
    Station &s = *station_;
    RecordingNotifier notifier;
    MemorySettings settings;
    // The context holds no picker, renderer or template editor, so the buttons that need them are
    // disabled.
    DocumentEditorContext ctx;
    ctx.handler = s.h();
    ctx.config = &s.config;
    ctx.positionSettings = &settings;
    ctx.templates = &s.templates;

    TEBAngebotRechnung *doc = nullptr;
    {
      TFAngebot dialog(ctx);
      QVERIFY(dialog.InitializeRechnungNew(nullptr, nullptr));
      QCOMPARE(dialog.windowTitle(), QString("Rechnung erstellen"));
      auto *nummer = dialog.findChild<QLineEdit *>("eNummer");
      QCOMPARE(nummer->text(), QString("R007"));
      // The range supplies the number, so the field is read-only.
      QVERIFY(!nummer->isEnabled());
      QVERIFY(!dialog.findChild<QPushButton *>("bDokumentErstellen")->isEnabled());
      QVERIFY(!dialog.findChild<QPushButton *>("bDokumentAnzeigen")->isEnabled());  // nothing produced
      QVERIFY(!dialog.findChild<QPushButton *>("bAdressat")->isEnabled());  // no picker given
      QCOMPARE(dialog.findChild<QLineEdit *>("eAdressat")->text(), QString("<nicht gewählt>"));
      // "Neue Position": asked, stored, the position editor opens.
      notifier.answer(mbYes);
      // onModal handles the next modal dialog of that type and sets the flag, so the QVERIFY after
      // the click shows the dialog opened.
      bool seenPosition = false, seenTexts = false;
      test::onModal<TFAngebotsPosition>([](TFAngebotsPosition &p) {
        QTest::keyClicks(p.findChild<QLineEdit *>("eEBName"), "Montage");
        p.findChild<QRadioButton *>("rbPauschal")->click();
        QTest::keyClicks(p.findChild<QLineEdit *>("ePauschal"), "100");
        p.findChild<QPushButton *>("bOK")->click();
      }, &seenPosition);
      dialog.findChild<QPushButton *>("bNeuePosition")->click();
      QVERIFY(seenPosition);
      QCOMPARE(notifier.texts(), QStringList{"Die Rechnung wird zuerst gespeichert."});
      auto *tree = dialog.findChild<QTreeWidget *>("TreePositionen");
      QCOMPARE(tree->topLevelItemCount(), 1);
      QCOMPARE(tree->topLevelItem(0)->text(1), QString("Montage"));
      // A lump sum of 100 at 19 % gives 119,00.
      QCOMPARE(dialog.findChild<QLabel *>("lBetragBrutto")->text(), QString("119,00"));
      // The texts dialog hands its texts back on OK.
      test::onModal<TFAngebotRTFTexte>([](TFAngebotRTFTexte &t) {
        // Text is inserted into the closing frame; after the dialog's OK it is stored on the
        // document.
        t.findChild<TFrameRichEdit *>("FrameAbschluss")->editor()->insertPlainText("Mit freundlichen Grüßen");
        t.accept();
      }, &seenTexts);
      dialog.findChild<QPushButton *>("bTexte")->click();
      QVERIFY(seenTexts);
      // keyClicks appends to the preset heading "Rechnung", giving "Rechnung Dach".
      QTest::keyClicks(dialog.findChild<QLineEdit *>("eUeberschrift"), " Dach");
      doc = dialog.document();
      QVERIFY(doc);

      // Meanwhile a second workstation cannot open it.
      auto h2 = db.handler();
      // A second connection loads the same document while the first dialog holds it open.
      auto *other = TEBAngebotRechnung::Create(doc->GetID(), h2.get(), false);
      DocumentEditorContext ctx2 = ctx;
      ctx2.handler = h2.get();
      TFAngebot second(ctx2);
      notifier.clear();
      // Opening fails and shows kLockedText; the object is deleted by hand because it is not left
      // to the second dialog.
      QVERIFY(!second.InitializeEdit(other));
      QCOMPARE(notifier.texts(), QStringList{ElementPanelController::kLockedText});
      delete other;
      dialog.findChild<QPushButton *>("bOK")->click();
    }
    // The dialog's OK has stored heading and closing text; the closing is stored as RTF, with its
    // non-ASCII letters escaped.
    QCOMPARE(doc->GetUeberschrift(), QString("Rechnung Dach"));
    QVERIFY(doc->GetAbschluss().contains("Mit freundlichen Gr\\'fc\\'dfen"));
    // Saving through the dialog draws no number; the counter stays at 7.
    QCOMPARE(doc->GetName(), QString());  // drawn only when produced
    QCOMPARE(s.invoices()->LftNr(), 7);
    // A produced document is shown from its stored bytes.
    doc->SetDokumentFileName("R007.txt");
    // Bytes and a file name are stored by hand, so "Dokument anzeigen" has something to show
    // without a renderer.
    doc->SetDokumentData(pdfBytes());
    doc->Store(true);
    // Closed: the lock is free again.
    TFAngebot third(ctx);
    // Once the first dialog is destroyed its lock is released, so a third dialog on the same
    // station can open the document.
    QVERIFY(third.InitializeEdit(doc));
    QByteArray shown;
    bool seenViewer = false;
    test::onModal<TFDokumentViewer>([&shown](TFDokumentViewer &v) {
      // The viewer shows a file; its bytes are read back and compared with the stored ones.
      QFile f(v.Logic().FilePath());
      if (f.open(QIODevice::ReadOnly)) shown = f.readAll();
      v.reject();
    }, &seenViewer);
    third.findChild<QPushButton *>("bDokumentAnzeigen")->click();
    QVERIFY(seenViewer);
    QCOMPARE(shown, pdfBytes());
    auto *tree = third.findChild<QTreeWidget *>("TreePositionen");
    QCOMPARE(tree->topLevelItemCount(), 1);
    // Without a focused position the buttons refuse; "Löschen" asks and
    // deletes with the totals.
    notifier.clear();
    third.findChild<QPushButton *>("bUntergliedern")->click();
    third.findChild<QPushButton *>("bPositionLoeschen")->click();
    QCOMPARE(notifier.texts(),
             (QStringList{"Bitte wählen Sie zuerst die Position aus, die Sie weiter untergliedern möchten.",
                          "Bitte wählen Sie zuerst die Position aus, die Sie löschen möchten."}));
    // With a position current, delete asks once with its name; after "Ja" the tree, the label and
    // the stored gross amount all fall to zero.
    tree->setCurrentItem(tree->topLevelItem(0));
    notifier.clear();
    notifier.answer(mbYes);
    third.findChild<QPushButton *>("bPositionLoeschen")->click();
    QCOMPARE(notifier.texts(), QStringList{"Wollen Sie die Position \"Montage\" löschen?"});
    QCOMPARE(tree->topLevelItemCount(), 0);
    QCOMPARE(third.findChild<QLabel *>("lBetragBrutto")->text(), QString("0,00"));
    QCOMPARE(doc->GetBetragBrutto(), 0.0);
  }

  // The report engine's buttons: disabled without it (see dialog()), with it
  // "Vorlagen bearbeiten" opens the manager on the chosen template and
  // "Dokument erstellen" stores what the engine wrote.
  void reportButtons_data() { test::addEngines(); }
  void reportButtons() {
    FV_TEST_DATABASE(db);
    // Templates but no range: the offer number is typed into the field.
    auto station_ = station(db, "editor_reports", true, false);
    Station &s = *station_;
    RecordingNotifier notifier;
    MemorySettings settings;
    DocumentEditorContext ctx;
    ctx.handler = s.h();
    ctx.config = &s.config;
    ctx.positionSettings = &settings;
    ctx.templates = &s.templates;
    ctx.documentsFolder = test::freshTempDir(QString("editor_reports_out_") + QTest::currentDataTag());
    // With a documents folder, an extension and a renderer in the context, "Dokument erstellen"
    // becomes available.
    ctx.documentExtension = [] { return QStringLiteral(".pdf"); };
    QString rendered;
    ctx.render = recorder(&rendered);
    int preselected = 0;
    // The template editor stub records the preselected id and returns it, so the dialog selects
    // that same template again afterwards.
    ctx.editTemplates = [&](TEBAngebotRechnung *, int preSelectID, QWidget *) {
      preselected = preSelectID;
      return preSelectID;
    };
    TFAngebot dialog(ctx);
    QVERIFY(dialog.InitializeAngebotNew(nullptr));
    auto *vorlage = dialog.findChild<QComboBox *>("cbVorlage");
    // Index 0 is assumed to be "Rechnung Standard"; after the editor returns, the combo box is
    // checked to show it again.
    vorlage->setCurrentIndex(0);
    dialog.findChild<QPushButton *>("bVorlagenBearbeiten")->click();
    QVERIFY(preselected > 0);
    QCOMPARE(vorlage->currentText(), QString("Rechnung Standard"));
    auto *nummer = dialog.findChild<QLineEdit *>("eNummer");
    nummer->setText("AN-1");
    QVERIFY(dialog.findChild<QPushButton *>("bDokumentErstellen")->isEnabled());
    dialog.findChild<QPushButton *>("bDokumentErstellen")->click();
    // Production must raise no message at all; the join puts any unexpected texts into the failure
    // output.
    QVERIFY2(notifier.texts().isEmpty(), qPrintable(notifier.texts().join('|')));
    QCOMPARE(rendered, QString("AN-1|AN-1.pdf"));
    TEBAngebotRechnung *doc = dialog.document();
    QVERIFY(doc);
    QCOMPARE(doc->GetDokumentTyp(), QString("pdf"));
    QCOMPARE(doc->GetDokumentFileName(), QString("AN-1.pdf"));
    QVERIFY(!doc->GetDokumentData().isEmpty());
  }

  // Two workstations produce their invoices at the same moment: R007 and R008.
  void concurrentProduce_data() { test::addEngines(); }
  void concurrentProduce() {
    FV_TEST_DATABASE(db);
    // Templates for producing and the range for numbering, starting at R007.
    auto station_ = station(db, "editor_concurrent", true, true);
    Station &s = *station_;
    std::vector<int> ids;
    // Two invoices are saved without a name, one for each child to produce; saving draws nothing,
    // so the counter is still 7.
    for (int i = 0; i < 2; ++i) {
      DocumentEditorController c = s.controller();
      c.initRechnungNew(nullptr, nullptr);
      c.h.vorlage = 0;
      c.save();
      ids.push_back(c.document()->GetID());
    }
    // Each child gets the fixture's connection arguments plus one document id at args[5].
    std::vector<std::unique_ptr<QProcess>> children;
    for (int id : ids) {
      QStringList args = db.childArgs();
      args << QString::number(id);
      children.emplace_back(test::startChild("produce", args));
    }
    // Only after both children report "ready" does the parent release them, so their draws
    // overlap.
    for (auto &c : children) QVERIFY(test::waitForOutput(*c, "ready"));
    for (auto &c : children) c->write("go\n");
    std::set<QString> names;
    for (auto &c : children) {
      // Two minutes per child; a child that times out or exits non-zero fails the test.
      QVERIFY(c->waitForFinished(120000));
      const QByteArray out = c->readAllStandardOutput();
      QVERIFY2(c->exitCode() == 0, c->readAllStandardError().constData());
      for (const QString &line : QString::fromUtf8(out).split('\n'))
        if (line.startsWith("name ")) names.insert(line.mid(5));
    }
    // The two numbers must differ: one child gets R007, the other R008, and the counter ends at 9.
    QCOMPARE(names, (std::set<QString>{"R007", "R008"}));
    QCOMPARE(s.invoices()->LftNr(), 9);
  }
  // A deadlock on the first attempt: the engine rolls back, the document and
  // its new position get their in-memory store state back, and the second
  // attempt writes both again, so nothing is lost.
  void retryRestoresMemory_data() { test::addEngines(); }
  void retryRestoresMemory() {
    FV_TEST_DATABASE(db);
    // No templates or range; only storage and rollback matter here.
    auto station_ = station(db, "editor_retry", false, false);
    Station &s = *station_;
    auto *doc = TEBAngebotRechnung::Create(-1, s.h());
    doc->SetArt(int(AngebotRechnungArt::AARechnung));
    doc->Store(true);
    // The new position is only in memory until the action stores it.
    Pos *p = doc->NewPosition();
    int attempts = 0;
    // runDocumentAction runs the body in a transaction; the body can run more than once, so it
    // sets every field itself.
    runDocumentAction(doc, [&] {
      ++attempts;
      p->SetName("Montage");
      p->SetTyp(int(PositionTyp::ATPauschal));
      p->SetBetrag(100);
      p->SetMwStSatz(0.19);
      p->RecalcAndStore(true);
      QString message;
      doc->Recalc(message);
      doc->Store(true);
      // SQLSTATE 40P01 on the first attempt only makes the action retry; the second attempt
      // finishes.
      if (attempts == 1) throw DatabaseError("deadlock detected", "40P01");
    });
    // One rollback and one successful run: two attempts in total.
    QCOMPARE(attempts, 2);
    auto count = [&](const QString &sql) { return s.h()->CalcSQL_Int(-1, sql, TVariantArray{doc->GetID()}); };
    // Exactly one active position row: the rolled-back attempt left no duplicate.
    QCOMPARE(count("SELECT COUNT(*) FROM [AngebotRechnungPosition] WHERE [AngebotRechnung_ID]=:p1 AND "
                   "[VersionHistoryActive]=1"),
             1);
    // 100 × 1.19 = 119, written by the second attempt.
    QCOMPARE(s.h()->CalcSQL_Real(-1, "SELECT [BetragBrutto] FROM [AngebotRechnung] WHERE [ID]=:p1 AND "
                                     "[VersionHistoryActive]=1",
                                 TVariantArray{doc->GetID()}),
             119.0);
    // A failure for good leaves the store state as it was before, too.
    p->SetBetrag(200);
    // A DatabaseError without a retry code is passed on after the rollback.
    QVERIFY_THROWS_EXCEPTION(DatabaseError, runDocumentAction(doc, [&] {
      p->RecalcAndStore(true);
      throw DatabaseError("disk I/O error");
    }));
    // After the failure the position counts as modified again, so the next store writes 200.
    QVERIFY(p->Modified(false));
    p->RecalcAndStore(true);
    QCOMPARE(s.h()->CalcSQL_Real(-1, "SELECT [Betrag] FROM [AngebotRechnungPosition] WHERE [ID]=:p1 AND "
                                     "[VersionHistoryActive]=1",
                                 TVariantArray{p->GetID()}),
             200.0);
  }

  // "Tabulatoren" of the frame's tool bar: stops typed in a unit, a bad
  // position refused, one deleted, written into the paragraph on OK only.
  void tabStopDialog() {
    // No database; only the rich edit frame and its tool bar are used.
    RecordingNotifier notifier;
    TFrameRichEdit frame;
    frame.resize(600, 300);
    frame.show();
    frame.editor()->setPlainText("Pos\tBetrag");
    QAction *tabs = frame.toolBar()->findChild<QAction *>("Tabulatoren");
    QVERIFY(tabs && tabs->isEnabled());
    QStringList shown, inches;
    bool seen = false;
    test::onModal<TFRichEditTabulatorEdit>(
        [&](TFRichEditTabulatorEdit &d) {
          // The default unit is centimetres, as the combo box and label show.
          QCOMPARE(d.findChild<QComboBox *>("cbEinheit")->currentText(), QString("Zentimenter"));
          QCOMPARE(d.findChild<QLabel *>("lEinheit")->text(), QString("cm"));
          auto *position = d.findChild<QLineEdit *>("ePosition");
          auto *list = d.findChild<QListWidget *>("lbTabulatoren");
          auto type = [&](const QString &text) {
            position->selectAll();
            QTest::keyClicks(position, text);
          };
          // 2,5 cm converts to 70.9 pt, kept as 71 pt (1420 twips); right-aligned with the leader
          // at index 1.
          type("2,5");
          d.findChild<QComboBox *>("cbAusrichtung")->setCurrentText("rechts");
          d.findChild<QComboBox *>("cbFuellzeichen")->setCurrentIndex(1);
          d.findChild<QPushButton *>("bUebernehmen")->click();
          // "abc" is no number, so kBadPosition is shown and nothing is added.
          type("abc");
          d.findChild<QPushButton *>("bUebernehmen")->click();
          // 5 cm is 141.7 pt, kept as 142 pt, which shows as 5,01 cm.
          type("5");
          d.findChild<QComboBox *>("cbAusrichtung")->setCurrentText("links");
          d.findChild<QComboBox *>("cbFuellzeichen")->setCurrentIndex(0);
          d.findChild<QPushButton *>("bUebernehmen")->click();
          for (int i = 0; i < list->count(); ++i) shown << list->item(i)->text();
          list->setCurrentRow(1);
          // Selecting row 1 loads that stop's position into the field.
          QCOMPARE(position->text(), QString("5,01"));  // 142 pt
          d.findChild<QPushButton *>("bLoeschen")->click();
          // After deleting the 5,01 cm stop, switching to inches shows the 71 pt stop as 71 / 72 =
          // 0,99 in.
          d.findChild<QComboBox *>("cbEinheit")->setCurrentIndex(mtInches);
          for (int i = 0; i < list->count(); ++i) inches << list->item(i)->text();
          d.findChild<QPushButton *>("bOK")->click();
        },
        &seen);
    tabs->trigger();
    QVERIFY(seen);
    QCOMPARE(shown, (QStringList{"2,5 cm", "5,01 cm"}));
    QCOMPARE(inches, QStringList{"0,99 in"});
    QCOMPARE(notifier.texts(), QStringList{TabStopEditor::kBadPosition});
    // The paragraph holds one stop: 71 pt × 20 = 1420 twips, right-aligned, with dots as leader.
    const QList<RtfTabStop> expected{{71 * 20, RtfTabKind::Right, RtfTabLeader::Dots}};
    QCOMPARE(rtfTabStops(frame.editor()->textCursor().blockFormat()), expected);
    // The stop and its leader are in the stored text.
    QTextDocument back;
    // Reading the frame's RTF back into a new document gives the same stop, so the stop and leader
    // are written into the RTF.
    QVERIFY(readRtf(frame.GetRtfText(), &back));
    QCOMPARE(rtfTabStops(back.begin().blockFormat()), expected);

    // "Alle Löschen", then "Abbrechen": the paragraph keeps its stop.
    test::onModal<TFRichEditTabulatorEdit>(
        [](TFRichEditTabulatorEdit &d) {
          // The dialog starts from the paragraph's stops; after "Alle Löschen" and "Abbrechen" the
          // paragraph keeps its stop.
          QCOMPARE(d.findChild<QListWidget *>("lbTabulatoren")->count(), 1);
          d.findChild<QPushButton *>("bAlleLoeschen")->click();
          QCOMPARE(d.findChild<QListWidget *>("lbTabulatoren")->count(), 0);
          d.findChild<QPushButton *>("bAbbrechen")->click();
        },
        &seen);
    tabs->trigger();
    QVERIFY(seen);
    QCOMPARE(rtfTabStops(frame.editor()->textCursor().blockFormat()), expected);
  }

  // "Bild einfügen": a picture wider than the text at 300 dpi is resampled
  // to that width and shown as wide as the text; a small one keeps its
  // bytes; a file that is no picture is refused.
  void insertPicture() {
    // Refusing the non-picture file raises a message, which is recorded here.
    RecordingNotifier notifier;
    const QString dir = test::freshTempDir("editor_pictures");
    TFrameRichEdit frame;
    frame.resize(700, 400);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    // The frame has to be shown and exposed before its text width is known.
    const int maxTwips = frame.textWidthTwips();
    QVERIFY(maxTwips > 1440);
    // Twips per inch is 1440, so for example a 9000-twip text width is 6.25 in, and at 300 dpi
    // that is 1875 pixels.
    const int maxPixels = int(std::lround(maxTwips / 1440.0 * 300));
    auto save = [&](const QString &name, QSize size, const char *format) {
      QImage image(size, QImage::Format_RGB32);
      image.fill(Qt::darkCyan);
      QVERIFY(image.save(dir + '/' + name, format));
    };
    // Twice the maximum width makes sure it must be resampled.
    save("wide.jpg", QSize(maxPixels * 2, 200), "JPEG");
    save("small.png", QSize(40, 20), "PNG");
    // A file with a picture extension but text contents.
    QFile text(dir + "/kein-bild.png");
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("kein Bild");
    text.close();

    QVERIFY(frame.insertPictureFile(dir + "/wide.jpg"));
    QVERIFY(frame.insertPictureFile(dir + "/small.png"));
    QVERIFY(!frame.insertPictureFile(dir + "/kein-bild.png"));
    QCOMPARE(notifier.texts(), QStringList{QString("Die Datei \"%1\" enthält kein lesbares Bild.").arg(dir + "/kein-bild.png")});
    std::vector<QTextImageFormat> pictures;
    for (QTextBlock b = frame.editor()->document()->begin(); b.isValid(); b = b.next())
      for (auto it = b.begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().isImageFormat()) pictures.push_back(it.fragment().charFormat().toImageFormat());
    // Two pictures in the text: the wide one, then the small one; the refused file adds none.
    QCOMPARE(pictures.size(), size_t(2));
    const QByteArray wide = pictures[0].property(RtfPictureBytesProperty).toByteArray();
    // The wide picture's stored bytes are checked for their leading marker and for a width equal
    // to maxPixels.
    QVERIFY(wide.startsWith("\xFF\xD8"));
    QCOMPARE(QImage::fromData(wide).width(), maxPixels);
    // Shown as wide as the text, within 5 twips of rounding.
    QVERIFY(std::abs(pictures[0].property(RtfPictureWidthTwipsProperty).toInt() - maxTwips) <= 5);
    QFile small(dir + "/small.png");
    QVERIFY(small.open(QIODevice::ReadOnly));
    // The small picture is stored with the file's exact bytes.
    QCOMPARE(pictures[1].property(RtfPictureBytesProperty).toByteArray(), small.readAll());
    // The clipboard is left alone.
    QVERIFY(QGuiApplication::clipboard()->image().isNull());
  }

  // The pictures in docs/screenshots: the editor with a three-level tree,
  // the texts dialog and the tab-stop dialog.
  void screenshots() {
    // Pictures are written into the source tree, so running the test changes the repository's
    // files.
    const QString folder = QStringLiteral(FV_SOURCE_DIR "/docs/screenshots/");
    const QStringList files{"offer-editor.png", "offer-texts-dialog.png", "tab-stop-dialog.png"};
    // Skipped when all three files exist, unless FELVARO_SCREENSHOTS=1 asks for them to be made
    // again.
    if (qEnvironmentVariableIntValue("FELVARO_SCREENSHOTS") != 1 &&
        std::all_of(files.begin(), files.end(), [&](const QString &f) { return QFile::exists(folder + f); }))
      QSKIP("Bildschirmfotos vorhanden (FELVARO_SCREENSHOTS=1 erneuert sie)");
    // Always SQLite, unlike the tests run on both engines.
    test::TestDatabase db("sqlite", "shots");
    auto station_ = station(db, "editor_shots", true, true);
    Station &s = *station_;
    RecordingNotifier notifier;
    auto *kunde = TEBKunde::Create(-1, s.h());
    kunde->SetName("Hansen Bau GmbH");
    kunde->Store(true);
    DocumentEditorController c = s.controller();
    c.initRechnungNew(nullptr, kunde);
    c.h.ueberschrift = "Rechnung Dachsanierung";
    c.h.vorlage = 0;
    c.save();
    TEBAngebotRechnung *doc = c.document();
    // Two "Ja" answers allow Dach and Dachrinne to be subdivided when their first children are
    // added.
    notifier.answer(mbYes);
    notifier.answer(mbYes);
    Pos *dach = addPosition(doc, nullptr, "Dach", 0);
    Pos *rinne = addPosition(doc, dach, "Dachrinne", 0);
    addPosition(doc, rinne, "Fallrohr DN 100", 240);
    addPosition(doc, rinne, "Rinnenhaken", 85.5);
    addPosition(doc, dach, "Ziegel neu eindecken", 3200);
    addPosition(doc, nullptr, "Gerüst", 650);
    addPosition(doc, nullptr, "Anfahrt", 45);
    // The greeting carries a font table and size, so the screenshot shows a set font.
    doc->SetAnrede("{\\rtf1{\\fonttbl{\\f0 DejaVu Sans;}}\\f0\\fs20 Sehr geehrte Damen und Herren,\\par wir berechnen "
                   "Ihnen f\\'fcr die Dachsanierung:\\par}");
    doc->Store(true);
    MemorySettings settings;
    DocumentEditorContext ctx;
    ctx.handler = s.h();
    ctx.config = &s.config;
    ctx.positionSettings = &settings;
    ctx.templates = &s.templates;
    TFAngebot dialog(ctx);
    QVERIFY(dialog.InitializeEdit(doc));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::qWait(50);
    QDir().mkpath(folder);
    QVERIFY(dialog.grab().save(folder + files[0]));

    TFAngebotRTFTexte texte;
    // The texts dialog takes the greeting and closing as Latin-1 RTF bytes; the third argument is
    // empty.
    QVERIFY(texte.Initialize(doc->GetAnrede().toLatin1(), "{\\rtf1\\f0\\fs20 Mit freundlichen Gr\\'fc\\'dfen\\par}", {}));
    texte.show();
    QVERIFY(QTest::qWaitForWindowExposed(&texte));
    QTest::qWait(50);
    QVERIFY(texte.grab().save(folder + files[1]));

    RichTextEdit edit;
    edit.setPlainText("Pos\tBetrag");
    QTextCursor cursor = edit.textCursor();
    QTextBlockFormat format = cursor.blockFormat();
    // Two stops, 71 pt left and 340 pt decimal with dots, each turned into twips by × 20.
    setRtfTabStops(format, {{71 * 20, RtfTabKind::Left, RtfTabLeader::None},
                            {340 * 20, RtfTabKind::Decimal, RtfTabLeader::Dots}});
    cursor.setBlockFormat(format);
    TFRichEditTabulatorEdit tabs(&edit);
    // Row 1 is selected, so the screenshot shows the decimal stop in the edit fields.
    tabs.findChild<QListWidget *>("lbTabulatoren")->setCurrentRow(1);
    tabs.show();
    QVERIFY(QTest::qWaitForWindowExposed(&tabs));
    QTest::qWait(50);
    QVERIFY(tabs.grab().save(folder + files[2]));
  }
};

FV_TEST_MAIN(EditorTest)
#include "tst_editor.moc"
