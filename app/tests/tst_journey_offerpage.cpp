// Journeys through the offers and invoices of the composed main window, on
// SQLite and on the PostgreSQL fixture: the "Angebote && Rechnungen" tab of a
// customer, a double-click into the offer/invoice page, its details, invoice
// tree and sums, and "Zahlungseingang..." opening the payment dialog of the
// registry; the offer/invoice editor from the tab and the page.
#include "app/tests/JourneyFixture.h"
#include "ui/documents/AngebotDialog.h"
#include "ui/documents/AngebotRTFTexte.h"
#include "ui/main/widgets/RichEditFrame.h"
#include "ui/main/widgets/TabulatorDialog.h"
#include <QAction>
#include <QToolBar>
#include "ui/documents/PositionDialog.h"
#include <QComboBox>
#include <QFileDialog>
#include <QImage>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QRadioButton>
#include "entity/EntityBean.h"
#include "model/EBAngebotRechnung.h"
#include "model/EBAngebotRechnungPosition.h"
#include "model/EBProjekt.h"
#include "platform/Notifier.h"
#include "ui/main/AngebotRechnungListe.h"
#include "ui/main/FastSearch.h"
#include "ui/main/CommandIds.h"
#include "model/Data.h"
#include "ui/main/ElementPanelWidget.h"
#include "entity/ElementTypInfo.h"
#include "model/ElementDetailGruppen.h"
#include <QTabBar>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>

using fv::test::EngineJourney;
using fv::test::Journey;
using fv::test::startEngineJourney;
using fv::test::onModal;

namespace {

// Stores an offer or invoice straight through the entity, without the editor. Gross is net plus
// tax. Only an invoice with a payment gets the paid status, and the offer link is set only when
// one is given.
TEBAngebotRechnung *document(TQVDatabaseHandler *h, bool rechnung, const QString &nummer, TEntityBean *adressat,
                             double netto, double mwst, double gezahlt, TEBAngebotRechnung *offer) {
  auto *doc = TEBAngebotRechnung::Create(-1, h);
  doc->SetArt(int(rechnung ? fv::AngebotRechnungArt::AARechnung : fv::AngebotRechnungArt::AAAngebot));
  doc->SetName(nummer);
  doc->SetUeberschrift(QStringLiteral("Überschrift ") + nummer);
  // Datum is stored as a day count, so the date is turned into the number of days from the fixed
  // start date; the grids show it formatted.
  doc->SetDatum(double(QDate(1899, 12, 30).daysTo(QDate(2026, 12, 1))));
  doc->SetAdressat(adressat);
  doc->SetBetragNetto(netto);
  doc->SetBetragMwSt(mwst);
  doc->SetBetragBrutto(netto + mwst);
  doc->SetBetragBruttoGezahlt(gezahlt);
  if (rechnung && gezahlt > 0) doc->SetRechnungStatus(int(fv::RechnungStatus::ARBezahlt));
  if (offer) doc->SetAngebot(offer);
  doc->Store(true);
  return doc;
}

// A customer, made as a user makes it: the shown element afterwards.
TEntityBean *newCustomer(Journey &j, const QString &firma) {
  j.clickTree("Kunden");
  j.toolBar("MenuBearbeitenNeu");
  j.click(j.find("KontakteEditFirma"));
  j.type(firma);
  j.key(Qt::Key_S, Qt::ControlModifier);
  return j.panel().SelectedElement();
}

// Yields an empty string when the query returns nothing.
QString scalarText(TQVDatabaseHandler *h, const QString &sql) { return h->CalcSQL_String(QString(), sql); }

// Reads one column top to bottom. A row without an item gives "-", so a missing cell differs from
// an empty text.
QStringList column(QTableWidget *g, int c) {
  QStringList out;
  for (int r = 0; r < g->rowCount(); ++r) out << (g->item(r, c) ? g->item(r, c)->text() : QString("-"));
  return out;
}

// Joins each row's cells with '|', so empty cells show as bars with nothing between them, e.g.
// "1.000,00|600,00|||400,00".
QStringList sumRows(QTableWidget *g) {
  QStringList out;
  for (int r = 0; r < g->rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < g->columnCount(); ++c) cells << g->item(r, c)->text();
    out << cells.join('|');
  }
  return out;
}

} // namespace

class JourneyOfferPageTest : public QObject {
  Q_OBJECT

  void start(EngineJourney &e, const QString &name) { startEngineJourney(e, name, QStringLiteral("O")); }

private slots:
  // The row tags matter: offers reads the tag to learn whether it runs on PostgreSQL.
  void offers_data() {
    QTest::addColumn<bool>("postgres");
    QTest::newRow("SQLite") << false;
    QTest::newRow("PostgreSQL") << true;
  }
  void offers() {
    EngineJourney e;
    start(e, QStringLiteral("journey_offers"));
    if (!e.j) return;
    Journey &j = *e.j;
    TQVDatabaseHandler *h = j.handler();
    fv::RecordingNotifier notes;

    TEntityBean *kunde = newCustomer(j, "Kunde A");
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));
    QVERIFY(kunde);

    // The documents, as the (not yet contributed) editor would store them:
    // offer 1000 net at 19 %, invoice 600 net paid 714, and a second offer.
    TEBAngebotRechnung *offer = document(h, false, "AN-1", kunde, 1000, 190, 0, nullptr);
    // Gross is net plus tax: AN-1 1000+190=1190; RE-1 600+114=714, fully paid and linked to AN-1;
    // AN-2 0.30+0.06=0.36; RE-2 100+19=119, unpaid and without an offer.
    TEBAngebotRechnung *invoice = document(h, true, "RE-1", kunde, 600, 114, 714, offer);
    document(h, false, "AN-2", kunde, 0.30, 0.06, 0, nullptr);
    TEBAngebotRechnung *single = document(h, true, "RE-2", kunde, 100, 19, 0, nullptr);
    const int offerID = offer->GetID(), singleID = single->GetID();

    // The UI-free rows and sums.
    const QList<fv::AngebotRechnungRow> rows = fv::loadElementAngebotRechnungen(h, "TEBKunde", kunde->GetID());
    QStringList texts;
    for (const auto &r : rows)
      texts << QStringList{r.art, r.nummer, r.ueberschrift, r.status, r.brutto, r.gezahlt, r.datum, r.faelligkeit}.join('|');
    // The rows come grouped by kind, then by number: AN-1, AN-2, RE-1, RE-2, although they were
    // stored as AN-1, RE-1, AN-2, RE-2. Paid and due stay empty unless set, and 0.36 shows as
    // "0,36".
    QCOMPARE(texts, (QStringList{"Angebot|AN-1|Überschrift AN-1|angelegt|1.190,00||01.12.2026|",
                                 "Angebot|AN-2|Überschrift AN-2|angelegt|0,36||01.12.2026|",
                                 "Rechnung|RE-1|Überschrift RE-1|bezahlt|714,00|714,00|01.12.2026|",
                                 "Rechnung|RE-2|Überschrift RE-2|angelegt|119,00||01.12.2026|"}));
    // Rows are selected by element type as well as ID, so the customer's ID under the project type
    // finds none.
    QCOMPARE(fv::loadElementAngebotRechnungen(h, "TEBProjekt", kunde->GetID()).size(), 0);
    // The page of RE-1 has an offer. Its open offer sums are offer minus invoices: 1000-600=400,
    // 190-114=76 and 1190-714=476. Paid is 714, and Offen is empty because the one invoice is
    // fully paid.
    const fv::AngebotRechnungPage page = fv::angebotRechnungPage(invoice);
    QVERIFY(page.hasOffer && page.isInvoice);
    QCOMPARE(page.buttonCaption, QString("Angebot bearbeiten"));
    QCOMPARE(page.adressat, QString("Kunde A"));
    QCOMPARE(page.rechnungen.size(), 1);
    QCOMPARE(page.sums.text(0, fv::AngebotRechnungSums::AngebotOffen), QString("400,00"));
    QCOMPARE(page.sums.text(1, fv::AngebotRechnungSums::AngebotOffen), QString("76,00"));
    QCOMPARE(page.sums.text(2, fv::AngebotRechnungSums::AngebotOffen), QString("476,00"));
    QCOMPARE(page.sums.text(2, fv::AngebotRechnungSums::Gezahlt), QString("714,00"));
    QCOMPARE(page.sums.text(2, fv::AngebotRechnungSums::Offen), QString());
    // With no document, the page offers to create an offer.
    QCOMPARE(fv::angebotRechnungPage(nullptr).buttonCaption, QString("Angebot erstellen"));

    // The tab of the customer, opened as a user opens it.
    j.toolBar("MenuBearbeitenAktualisieren");
    // The refresh, followed by processing events, lets the customer's tab see documents stored
    // outside the UI.
    QCoreApplication::processEvents();
    auto *area = j.find<QTabWidget>("cxPageControl1");
    QWidget *sheet = j.window().ElementPanel()->tabSheet("cxTabSheetRechnung");
    QVERIFY(area->isTabVisible(area->indexOf(sheet)));
    QCOMPARE(area->tabText(area->indexOf(sheet)), QString("Angebote && Rechnungen"));
    area->setCurrentWidget(sheet);
    QCoreApplication::processEvents();
    auto *grid = j.find<QTableWidget>("GridRechnungen");
    QVERIFY(grid);
    QCOMPARE(column(grid, 1), (QStringList{"Angebot", "Angebot", "Rechnung", "Rechnung"}));
    QCOMPARE(column(grid, 2), (QStringList{"AN-1", "AN-2", "RE-1", "RE-2"}));
    // Column 6 holds the paid amount, set only for RE-1.
    QCOMPARE(column(grid, 6), (QStringList{"", "", "714,00", ""}));
    QVERIFY(j.find<QPushButton>("bNeueRechnung")->isEnabled());
    QVERIFY(j.find<QPushButton>("bRechnungDuplizieren")->isEnabled());
    const QString screens = QStringLiteral(FV_SOURCE_DIR "/docs/screenshots/");
    // One picture, from the SQLite run.
    const bool postgres = QTest::currentDataTag() == QByteArray("PostgreSQL");
    // The pictures are taken only in the SQLite run, and only when requested or missing.
    auto screenshot = [&](const QString &name) {
      if (!postgres && (qEnvironmentVariableIntValue("FELVARO_SCREENSHOTS") == 1 || !QFile::exists(screens + name))) {
        QTest::qWait(50);
        j.window().ElementPanel()->grab().save(screens + name);
      }
    };
    screenshot("tab-angebote-rechnungen.png");

    // A double-click on the invoice shows it on the offer/invoice page, as its offer.
    grid->scrollToItem(grid->item(2, 2));
    QCoreApplication::processEvents();
    // The cell is scrolled into view first so its rectangle lies inside the viewport. A click then
    // a double-click imitate the user's gesture.
    const QRect cell = grid->visualItemRect(grid->item(2, 2));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QCoreApplication::processEvents();
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));
    QVERIFY(j.panel().SelectedElement());
    // Double-clicking the invoice shows its offer, AN-1, not the invoice itself. The customer's
    // tab area hides and the offer/invoice page appears.
    QCOMPARE(j.panel().SelectedElement()->GetID(), offerID);
    QVERIFY(!area->isVisible());
    QVERIFY(j.find("Angebote/Rechnungen")->isVisible());

    // Details, tree and sums of the page.
    QCOMPARE(j.find<QLabel>("lAdressat")->text(), QString("Kunde A"));
    QCOMPARE(j.find<QLabel>("lNummer")->text(), QString("AN-1"));
    QCOMPARE(j.find<QLabel>("lDatum")->text(), QString("01.12.2026"));
    auto *tree = j.find<QTreeWidget>("TreeAngebotRechnungen");
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(tree->topLevelItem(0)->text(0), QString("RE-1"));
    QCOMPARE(tree->topLevelItem(0)->text(3), QString("bezahlt"));
    // Sum rows are net, tax and gross. Each row lists the offer, the invoices, the payment, an
    // empty column and what is left open: 1190-714=476 in the last row.
    QCOMPARE(sumRows(j.find<QTableWidget>("GridSummen")),
             (QStringList{"1.000,00|600,00|||400,00", "190,00|114,00|||76,00", "1.190,00|714,00|714,00||476,00"}));
    auto *angebot = j.find<QPushButton>("ButtonAngebotNewEdit");
    QCOMPARE(angebot->text(), QString("Angebot bearbeiten"));
    QVERIFY(angebot->isEnabled());
    QVERIFY(j.find<QPushButton>("ButtonRechnungDuplicate")->isEnabled());
    screenshot("angebot-rechnung-seite.png");

    // "Zahlungseingang..." without a focused invoice refuses; with one, the
    // registry's payment dialog opens.
    auto *pay = j.find<QPushButton>("ButtonZahlungseingang");
    // With no current or selected item in the invoice tree, the payment button shows only the
    // refusal notice.
    QVERIFY(pay->isEnabled());
    tree->setCurrentItem(nullptr);
    tree->clearSelection();
    j.click(pay);
    QCOMPARE(notes.texts(), (QStringList{"Bitte wählen zuerst die Rechnung aus, zu der Sie eine Zahlung eintragen möchten."}));
    notes.clear();
    // The offer's invoice chosen in the tree: the payment dialog is that invoice's.
    tree->setCurrentItem(tree->topLevelItem(0));
    // Each call clears the amount and registers a new handler before the dialog opens, so a value
    // read from an earlier dialog cannot satisfy the next check.
    bool paySeen = false;
    QString payAmount;
    auto readPayment = [&] {
      payAmount.clear();
      onModal<QDialog>(
          [&](QDialog &d) {
            if (auto *l = d.findChild<QLabel *>("lRechnungsbetrag")) payAmount = l->text();
          },
          &paySeen);
    };
    readPayment();
    j.click(pay);
    QTRY_VERIFY(paySeen);
    QVERIFY2(payAmount.contains("714,00"), qPrintable(payAmount));
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));
    QCOMPARE(j.panel().SelectedElement()->GetID(), offerID);
    // The menu's command acts on the chosen invoice as well.
    readPayment();
    // The menu command opens the same dialog for the chosen invoice, and the page keeps showing
    // the offer.
    j.window().findChild<QAction *>(fv::cmd::Zahlungseingang)->trigger();
    QTRY_VERIFY(paySeen);
    QVERIFY2(payAmount.contains("714,00"), qPrintable(payAmount));
    QCOMPARE(j.panel().SelectedElement()->GetID(), offerID);

    // The single invoice from the customer's tab: its own amounts, and the
    // registry's payment dialog for it.
    j.window().ElementPanel()->ShowElement(kunde, nullptr, -1, emShow, true);
    // Back on the customer's tab, row 3 is RE-2 in the kind-then-number order. Double-clicking it
    // shows that invoice itself, because it has no offer.
    QCoreApplication::processEvents();
    area->setCurrentWidget(sheet);
    QCoreApplication::processEvents();
    QCOMPARE(grid->rowCount(), 4);
    grid->scrollToItem(grid->item(3, 2));
    const QRect last = grid->visualItemRect(grid->item(3, 2));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, last.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, last.center());
    QCoreApplication::processEvents();
    QCOMPARE(j.panel().SelectedElement()->GetID(), singleID);
    // RE-2 fills only the invoice column: 100, 19, 119. The whole 119 stays open because nothing
    // is paid.
    QCOMPARE(j.find<QPushButton>("ButtonAngebotNewEdit")->text(), QString("Angebot erstellen"));
    QCOMPARE(sumRows(j.find<QTableWidget>("GridSummen")),
             (QStringList{"|100,00|||", "|19,00|||", "|119,00||119,00|"}));
    QCOMPARE(tree->topLevelItemCount(), 1);
    tree->setCurrentItem(tree->topLevelItem(0));
    bool seen = false;
    QString dialogName;
    onModal<QDialog>([&](QDialog &d) { dialogName = d.objectName(); }, &seen);
    j.click(pay);
    QTRY_VERIFY(seen);
    // For the single invoice, the dialog is identified by its object name.
    QCOMPARE(dialogName, QString("FRechnungZahlung"));
    QCoreApplication::processEvents();
    QCOMPARE(j.panel().SelectedElement()->GetID(), singleID);
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));

    // "Löschen" on the offer's invoice: asked, deleted with its word index and
    // address cache entries, the offer redrawn without it.
    const int invoiceID = invoice->GetID();
    // A search index entry and an address cache row are planted for RE-1 first, so the delete can
    // be shown to remove both.
    TFastSearch search(h);
    search.Add(invoice);
    QCOMPARE(search.Search("Überschrift", 10), 1);
    // The program's shared data (the fixture makes it as main() does) holds the address cache.
    QVERIFY(TData::Instance());
    TData &data = *TData::Instance();
    data.CheckEmailAddressCacheTable();
    // The cache row carries the invoice's ID, which is what the count after deletion filters on.
    h->ExecSQL("INSERT INTO EmailAddressCache (Email,EmailOriginal,ElementID,ElementTyp) VALUES ('RE@KUNDE.DE','re@kunde.de',:p1,13)",
               TVariantArray{invoiceID});
    j.window().ElementPanel()->ShowElementByID(offerID, "TEBAngebotRechnung", emShow, true);
    QCoreApplication::processEvents();
    QCOMPARE(tree->topLevelItemCount(), 1);
    tree->setCurrentItem(tree->topLevelItem(0));
    // Yes is queued before the click. The question names the invoice, and afterwards the offer is
    // still shown with an empty invoice tree.
    notes.answer(fv::mbYes);
    j.click(j.find<QPushButton>("ButtonRechnungDelete"));
    QCoreApplication::processEvents();
    QCOMPARE(notes.texts(), (QStringList{"Möchten Sie die Rechnung \"RE-1\" löschen?"}));
    QCOMPARE(j.panel().SelectedElement()->GetID(), offerID);
    QCOMPARE(tree->topLevelItemCount(), 0);
    QCOMPARE(h->CalcSQL_Int(-1, "SELECT COUNT(*) FROM [AngebotRechnung] WHERE [VersionHistoryActive]=1 AND [Name]='RE-1'", TVariantArray{}), 0);
    // Without the invoice, the offer's gross 1.190,00 is open in full and the invoice and paid
    // columns are empty.
    QCOMPARE(sumRows(j.find<QTableWidget>("GridSummen")).last(), QString("1.190,00||||1.190,00"));
    QCOMPARE(search.Search("Überschrift", 10), 0);
    QCOMPARE(h->CalcSQL_Int(-1, "SELECT COUNT(*) FROM EmailAddressCache WHERE ElementID=:p1", TVariantArray{invoiceID}), 0);
  }

  // The editor reached as a user reaches it: "Neue Rechnung" on the
  // customer's tab, a position entered in it, the texts with a tab stop set
  // through the frame's tool bar, "Rechnung duplizieren", the
  // page's "Bearbeiten" with a double-click on a position, and a new offer
  // from the page of an invoice without offer.
  void editor_data() { offers_data(); }
  void editor() {
    EngineJourney e;
    start(e, QStringLiteral("journey_editor"));
    if (!e.j) return;
    Journey &j = *e.j;
    TQVDatabaseHandler *h = j.handler();
    fv::RecordingNotifier notes;

    TEntityBean *kunde = newCustomer(j, "Kunde E");
    QVERIFY(kunde);
    auto *area = j.find<QTabWidget>("cxPageControl1");
    QWidget *sheet = j.window().ElementPanel()->tabSheet("cxTabSheetRechnung");
    area->setCurrentWidget(sheet);
    QCoreApplication::processEvents();
    auto *grid = j.find<QTableWidget>("GridRechnungen");
    QCOMPARE(grid->rowCount(), 0);

    // "Neue Rechnung": the editor for the customer; "Neue Position" stores first.
    auto enterPosition = [](const QString &name, const QString &amount, bool *seen) {
      // Fills the position dialog with a name, a flat amount and 19 % tax, then confirms with OK.
      onModal<fv::TFAngebotsPosition>(
          [name, amount](fv::TFAngebotsPosition &p) {
            QTest::keyClicks(p.findChild<QLineEdit *>("eEBName"), name);
            p.findChild<QRadioButton *>("rbPauschal")->click();
            QTest::keyClicks(p.findChild<QLineEdit *>("ePauschal"), amount);
            auto *mwst = p.findChild<QComboBox *>("cbMwSt");
            mwst->setCurrentText("19 %");
            p.findChild<QPushButton *>("bOK")->click();
          },
          seen);
    };
    bool seenEditor = false, seenPosition = false, seenTexts = false, seenTabs = false, seenFiles = false;
    int pictures = 0;
    // A 6×4 red PNG in a fresh temporary directory gives the file dialog a real picture to insert.
    const QString picture = fv::test::freshTempDir("journey_editor_picture") + "/Logo.png";
    {
      QImage logo(6, 4, QImage::Format_RGB32);
      logo.fill(QColor(200, 30, 30));
      QVERIFY(logo.save(picture, "PNG"));
    }
    QString title, adressat, brutto;
    int rows = -1;
    onModal<fv::TFAngebot>(
        [&](fv::TFAngebot &d) {
          title = d.windowTitle();
          adressat = d.findChild<QLineEdit *>("eAdressat")->text();
          QTest::keyClicks(d.findChild<QLineEdit *>("eNummer"), "RE-100");
          // Yes is queued for the notice that the new invoice is stored first. "Neue Position" on
          // an unsaved document shows that notice before the position dialog.
          notes.answer(fv::mbYes);
          enterPosition("Dachrinne", "100", &seenPosition);
          d.findChild<QPushButton *>("bNeuePosition")->click();
          // One position: a flat 100 plus 19 % gives a gross of 119,00.
          rows = d.findChild<QTreeWidget *>("TreePositionen")->topLevelItemCount();
          brutto = d.findChild<QLabel *>("lBetragBrutto")->text();
          // The texts: the opening typed, a right tab stop with dots set through the tool bar.
          onModal<fv::TFAngebotRTFTexte>(
              [&](fv::TFAngebotRTFTexte &t) {
                auto *frame = t.findChild<fv::TFrameRichEdit *>("FrameAnrede");
                QTest::keyClicks(frame->editor(), "Sehr geehrte Damen und Herren");
                // The tab dialog sets a stop at 15, aligned right, with fill index 1. The stored
                // Anrede RTF is later checked for the matching control words.
                onModal<fv::TFRichEditTabulatorEdit>(
                    [](fv::TFRichEditTabulatorEdit &tabs) {
                      auto *position = tabs.findChild<QLineEdit *>("ePosition");
                      position->selectAll();
                      QTest::keyClicks(position, "15");
                      tabs.findChild<QComboBox *>("cbAusrichtung")->setCurrentText("rechts");
                      tabs.findChild<QComboBox *>("cbFuellzeichen")->setCurrentIndex(1);
                      tabs.findChild<QPushButton *>("bUebernehmen")->click();
                      tabs.findChild<QPushButton *>("bOK")->click();
                    },
                    &seenTabs);
                QToolBar *bar = frame->toolBar();
                QTest::mouseClick(bar->widgetForAction(bar->findChild<QAction *>("Tabulatoren")), Qt::LeftButton);
                // "Bild einfügen": the picture chosen in the file dialog, typed as a user does.
                onModal<QFileDialog>(
                    [&](QFileDialog &files) {
                      // The name is put into the dialog's own file-name field when it exists, then
                      // the dialog is accepted as if the user confirmed.
                      if (auto *name = files.findChild<QLineEdit *>("fileNameEdit")) name->setText(picture);
                      static_cast<QDialog &>(files).accept();
                    },
                    &seenFiles);
                QTest::mouseClick(bar->widgetForAction(bar->findChild<QAction *>("BildEinfuegen")), Qt::LeftButton);
                // Counts image fragments in the opening text's document; exactly one means the
                // picture was inserted once.
                for (QTextBlock b = frame->editor()->document()->begin(); b.isValid(); b = b.next())
                  for (auto it = b.begin(); !it.atEnd(); ++it)
                    if (it.fragment().charFormat().isImageFormat()) ++pictures;
                t.findChild<QPushButton *>("bOK")->click();
              },
              &seenTexts);
          d.findChild<QPushButton *>("bTexte")->click();
          d.findChild<QPushButton *>("bOK")->click();
        },
        &seenEditor);
    j.click(j.find<QPushButton>("bNeueRechnung"));
    QTRY_VERIFY(seenEditor);
    QVERIFY2(seenPosition, qPrintable(notes.texts().join(QLatin1Char(0x7c))));
    QCOMPARE(title, QString("Rechnung erstellen"));
    QCOMPARE(adressat, QString("Kunde E"));
    QCOMPARE(rows, 1);
    QCOMPARE(brutto, QString("119,00"));
    QCOMPARE(notes.texts(), QStringList{"Die Rechnung wird zuerst gespeichert."});
    QVERIFY(seenTexts && seenTabs && seenFiles);
    QCOMPARE(pictures, 1);
    notes.clear();
    QCoreApplication::processEvents();
    QCOMPARE(column(grid, 2), QStringList{"RE-100"});
    const QString anrede =
        scalarText(h, "SELECT [Anrede] FROM [AngebotRechnung] WHERE [Name]='RE-100' AND [VersionHistoryActive]=1");
    // The stored Anrede must hold the tab stop words, the typed text and the PNG picture data.
    for (const char *part : {"\\tx8500", "\\tldot", "\\tqr", "Sehr geehrte Damen und Herren", "\\pngblip"})
      QVERIFY2(anrede.contains(QLatin1String(part)), qPrintable(anrede));
    QCOMPARE(column(grid, 5), QStringList{"119,00"});
    // The position's word finds the invoice.
    TFastSearch search(h);
    // The position's name is indexed with the invoice, so the search finds one hit.
    QCOMPARE(search.Search("Dachrinne", 10), 1);

    // "Rechnung duplizieren": the copy opens in the editor; the tab lists both.
    grid->setCurrentCell(0, 2);
    // The duplicate opens in the editor with an empty number and a copy of the one position. After
    // OK the tab lists both invoices and there are two active position rows.
    grid->selectRow(0);
    seenEditor = false;
    QString copyNumber;
    onModal<fv::TFAngebot>(
        [&](fv::TFAngebot &d) {
          copyNumber = d.findChild<QLineEdit *>("eNummer")->text();
          rows = d.findChild<QTreeWidget *>("TreePositionen")->topLevelItemCount();
          QTest::keyClicks(d.findChild<QLineEdit *>("eNummer"), "RE-101");
          d.findChild<QPushButton *>("bOK")->click();
        },
        &seenEditor);
    j.click(j.find<QPushButton>("bRechnungDuplizieren"));
    QTRY_VERIFY(seenEditor);
    QCOMPARE(copyNumber, QString());
    QCOMPARE(rows, 1);
    QCoreApplication::processEvents();
    QCOMPARE(column(grid, 2), (QStringList{"RE-100", "RE-101"}));
    QCOMPARE(h->CalcSQL_Int(-1, "SELECT COUNT(*) FROM [AngebotRechnungPosition] WHERE [VersionHistoryActive]=1",
                            TVariantArray{}),
             2);

    // The invoice's page: "Bearbeiten" on the focused invoice, a double-click on its position.
    const QRect cell = grid->visualItemRect(grid->item(0, 2));
    // A double-click on RE-100 shows that invoice's page. "Bearbeiten" then opens the editor for
    // it.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QCoreApplication::processEvents();
    TEntityBean *invoice = j.panel().SelectedElement();
    QVERIFY(invoice);
    QCOMPARE(invoice->GetCaption(), QString("RE-100"));
    auto *tree = j.find<QTreeWidget>("TreeAngebotRechnungen");
    QCOMPARE(tree->topLevelItemCount(), 1);
    tree->setCurrentItem(tree->topLevelItem(0));
    seenEditor = false;
    bool seenEdit = false;
    QString positionName;
    onModal<fv::TFAngebot>(
        [&](fv::TFAngebot &d) {
          // Waiting until the editor is exposed makes sure the tree has laid out before its item
          // rectangle is used for the double-click.
          QVERIFY(QTest::qWaitForWindowExposed(&d));
          auto *positions = d.findChild<QTreeWidget *>("TreePositionen");
          positions->setCurrentItem(positions->topLevelItem(0));
          onModal<fv::TFAngebotsPosition>(
              [&](fv::TFAngebotsPosition &p) {
                positionName = p.findChild<QLineEdit *>("eEBName")->text();
                p.findChild<QLineEdit *>("ePauschal")->selectAll();
                QTest::keyClicks(p.findChild<QLineEdit *>("ePauschal"), "200");
                p.findChild<QPushButton *>("bOK")->click();
              },
              &seenEdit);
          // Double-clicking the position opens the handler registered above. A flat 200 replaces
          // 100, and 200 plus 19 % gives 238,00.
          QCOMPARE(positions->topLevelItemCount(), 1);
          const QRect r = positions->visualItemRect(positions->topLevelItem(0));
          QTest::mouseClick(positions->viewport(), Qt::LeftButton, {}, r.center());
          QTest::mouseDClick(positions->viewport(), Qt::LeftButton, {}, r.center());
          brutto = d.findChild<QLabel *>("lBetragBrutto")->text();
          d.findChild<QPushButton *>("bOK")->click();
        },
        &seenEditor);
    j.click(j.find<QPushButton>("ButtonRechnungEdit"));
    QTRY_VERIFY(seenEditor);
    QVERIFY2(seenEdit, qPrintable(notes.texts().join(QLatin1Char(0x7c))));
    QCOMPARE(positionName, QString("Dachrinne"));
    QCOMPARE(brutto, QString("238,00"));
    QCoreApplication::processEvents();
    QCOMPARE(j.panel().SelectedElement(), invoice);
    QCOMPARE(sumRows(j.find<QTableWidget>("GridSummen")).last(), QString("|238,00||238,00|"));
    // After the editor closes, no AngebotRechnung row keeps a Locked value above 0.
    QCOMPARE(h->CalcSQL_Int(-1, "SELECT COUNT(*) FROM [AngebotRechnung] WHERE [Locked]>0", TVariantArray{}), 0);

    // "Angebot erstellen" on an invoice without offer: asked, then a new offer.
    notes.answer(fv::mbYes);
    // Yes answers the warning that an offer cannot be made for an existing invoice. The new offer
    // AN-7 is then shown, and its button switches to "Angebot bearbeiten".
    seenEditor = false;
    onModal<fv::TFAngebot>(
        [&](fv::TFAngebot &d) {
          title = d.windowTitle();
          QTest::keyClicks(d.findChild<QLineEdit *>("eNummer"), "AN-7");
          d.findChild<QPushButton *>("bOK")->click();
        },
        &seenEditor);
    j.click(j.find<QPushButton>("ButtonAngebotNewEdit"));
    QTRY_VERIFY(seenEditor);
    QCOMPARE(title, QString("Angebot erstellen"));
    QCOMPARE(notes.texts().size(), 1);
    QVERIFY(notes.texts().value(0).startsWith("Sie können nicht nachträglich ein Angebot zu einer Rechnung erstellen."));
    QCoreApplication::processEvents();
    QVERIFY(j.panel().SelectedElement());
    QCOMPARE(j.panel().SelectedElement()->GetCaption(), QString("AN-7"));
    QCOMPARE(j.find<QPushButton>("ButtonAngebotNewEdit")->text(), QString("Angebot bearbeiten"));
  }

  // A new offer from a customer's reference tab: the page of the new offer
  // offers "Angebot erstellen", and the editor starts with the customer as
  // addressee; its first position is assigned to a project.
  void offerFromReference_data() { offers_data(); }
  void offerFromReference() {
    EngineJourney e;
    start(e, QStringLiteral("journey_offer_ref"));
    if (!e.j) return;
    Journey &j = *e.j;
    fv::RecordingNotifier notes;
    {
      // The wizard names only types with extra data as targets; a stored
      // definition naming offers still leads to the offer page.
      TElementTypInfos types;
      // Stores a detail definition for type ID 0 that lists references to TEBAngebotRechnung. Its
      // group text becomes the reference tab's caption.
      TEntityBean *d = types.FindItemForID(0)->DetailClass()->Create(-1, j.handler(), true);
      d->SetValue("Name", QString("Angebote"));
      d->SetValue("Gruppen", QString("Verknüpfungen: Angebote"));
      d->SetValue("Datentyp", int(fv::ddReference));
      d->SetValue("ListTyp", true);
      d->SetValue("Standardfeld", true);
      d->SetValue("Referenztyp", QString("TEBAngebotRechnung"));
      d->SetValue("ReferenzShowValues", QString("Name,Datum"));
      d->SetValue("ReferenzDetailID", -1);
      d->Store(true);
    }
    TEntityBean *kunde = newCustomer(j, "Kunde R");
    QVERIFY(kunde);
    const int kundeID = kunde->GetID();
    auto *area = j.find<QTabWidget>("cxPageControl1");
    area->setCurrentWidget(j.window().ElementPanel()->tabSheet("cxTabSheetRef"));
    auto *refTabs = j.find<QTabBar>("TabControlRef");
    // The reference tab is found by its caption, since its index depends on the other tabs
    // present.
    for (int i = 0; i < refTabs->count(); ++i)
      if (refTabs->tabText(i) == "Verknüpfungen: Angebote") refTabs->setCurrentIndex(i);
    QCoreApplication::processEvents();
    auto *neu = j.find<QPushButton>("bDetailReferenceNew");
    QVERIFY(neu->isEnabled());
    // "Neu" on the offers reference tab opens the page of a new, unsaved offer without any notice.
    j.click(neu);
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join('|')));
    QVERIFY(j.find("Angebote/Rechnungen")->isVisible());
    auto *angebot = j.find<QPushButton>("ButtonAngebotNewEdit");
    QCOMPARE(angebot->text(), QString("Angebot erstellen"));

    // The project is stored before the editor opens, so the position dialog's project combo can
    // list it.
    auto *projekt = TEBProjekt::Create(-1, j.handler());
    projekt->SetName("Projekt Halle");
    projekt->Store();
    const int projektID = projekt->GetID();

    // In the editor a position gets its project in the position dialog.
    bool seen = false, seenPosition = false;
    // A disabled project combo rejects the position dialog. The project name then stays empty and
    // the comparison below fails.
    QString title, adressat, positionProjekt;
    onModal<fv::TFAngebot>(
        [&](fv::TFAngebot &d) {
          title = d.windowTitle();
          adressat = d.findChild<QLineEdit *>("eAdressat")->text();
          QTest::keyClicks(d.findChild<QLineEdit *>("eNummer"), "AN-R1");
          notes.answer(fv::mbYes);
          onModal<fv::TFAngebotsPosition>(
              [&](fv::TFAngebotsPosition &p) {
                auto *box = p.findChild<QComboBox *>("cbProjekt");
                if (!box->isEnabled()) return p.reject();
                box->setCurrentIndex(box->findText("Projekt Halle", Qt::MatchContains));
                QTest::keyClicks(p.findChild<QLineEdit *>("eEBName"), "Statik");
                p.findChild<QRadioButton *>("rbPauschal")->click();
                QTest::keyClicks(p.findChild<QLineEdit *>("ePauschal"), "300");
                p.findChild<QComboBox *>("cbMwSt")->setCurrentText("19 %");
                p.findChild<QPushButton *>("bOK")->click();
              },
              &seenPosition);
          // The project is read from the document's single root position while the editor is still
          // open, before OK.
          d.findChild<QPushButton *>("bNeuePosition")->click();
          if (auto *doc = d.document(); doc && doc->RootPositionCount() == 1 && doc->RootPosition(0)->GetProjekt())
            positionProjekt = doc->RootPosition(0)->GetProjekt()->GetName();
          d.findChild<QPushButton *>("bOK")->click();
        },
        &seen);
    j.click(angebot);
    QVERIFY(seen);
    QVERIFY(seenPosition);
    QCOMPARE(title, QString("Angebot erstellen"));
    QCOMPARE(adressat, QString("Kunde R"));
    QCOMPARE(positionProjekt, QString("Projekt Halle"));
    QCoreApplication::processEvents();
    QCOMPARE(notes.texts(), QStringList{"Das Angebot wird zuerst gespeichert."});
    notes.clear();
    // The stored position row carries the chosen project's ID.
    QCOMPARE(j.handler()->CalcSQL_Int(-1, "SELECT [Projekt_ID] FROM [AngebotRechnungPosition] WHERE [Name]='Statik' "
                                          "AND [VersionHistoryActive]=1"),
             projektID);
    // The new offer is shown, addressed to the customer.
    auto *offer = dynamic_cast<TEBAngebotRechnung *>(j.panel().SelectedElement());
    // The page now shows the stored offer, addressed to the customer, no longer in edit mode, with
    // its button switched to "Angebot bearbeiten".
    QVERIFY(offer);
    QCOMPARE(offer->GetName(), QString("AN-R1"));
    QVERIFY(offer->Adressat());
    QCOMPARE(offer->Adressat()->GetID(), kundeID);
    QCOMPARE(j.find<QLabel>("lAdressat")->text(), QString("Kunde R"));
    QCOMPARE(angebot->text(), QString("Angebot bearbeiten"));
    QVERIFY(!j.panel().EditMode());
  }
};

QTEST_MAIN(JourneyOfferPageTest)
#include "tst_journey_offerpage.moc"
