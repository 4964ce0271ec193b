// The report designer: its document's commands with undo and redo, and the
// window offscreen over the standard customer list: move with the mouse, drop
// a field, save, the refused "save as" and the question when closing.
#include "platform/Notifier.h"
#include "reports/designer/DesignerDocument.h"
#include "reports/designer/ReportDesigner.h"
#include "reports/engine/ReportEngine.h"
#include "reports/engine/TemplateFormat.h"
#include "reports/preview/ReportPreview.h"
#include "reports/tests/TableProvider.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTreeWidget>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

using namespace fv::reports;

namespace {

// Reads the customer list template from the Qt resource and parses it; the tests below rely on its
// layout: band 1 holds the data objects with "Name" first at (0, 0, 60, 5) mm, band 2 is the
// summary and band 3 the page footer.
ReportTemplate customerList() {
  QFile f(QStringLiteral(":/reports/templates/kundenliste.fvr"));
  f.open(QIODevice::ReadOnly);
  return *parseTemplate(f.readAll()).report;
}

// The same resource as raw bytes, for designReport, which takes and hands back file contents
// rather than a parsed template.
QByteArray customerListBytes() {
  QFile f(QStringLiteral(":/reports/templates/kundenliste.fvr"));
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

// Registers one data set under the name the template's data band uses, with five columns and two
// rows; the two phone numbers are what the saved report must print once the phone field is
// dropped.
void fillCustomers(test::TableProvider& p) {
  p.add(QStringLiteral("Kunden [alle]"),
        {QStringLiteral("Name"), QStringLiteral("Strasse"), QStringLiteral("PLZ"), QStringLiteral("Ort"),
         QStringLiteral("Telefon")},
        {{QStringLiteral("Müller GmbH"), QStringLiteral("Hauptstr. 1"), QStringLiteral("70173"),
          QStringLiteral("Stuttgart"), QStringLiteral("0711 123456")},
         {QStringLiteral("Schmidt KG"), QStringLiteral("Ring 5"), QStringLiteral("80331"), QStringLiteral("München"),
          QStringLiteral("089 654321")}});
}

// Flattens the items of every page into one list of texts, so a check only asks whether a value
// was printed somewhere, not where.
QStringList printedTexts(const PreparedReport& r) {
  QStringList out;
  for (const PreparedPage& page : r.pages)
    for (const PreparedItem& item : page.items) out << item.text;
  return out;
}

// A top-level band path with index 1; nested bands add further indices, as {1, 0} for the first
// band inside it.
const BandPath kDataBand{1};  // "Kunden" in the customer list

// Walks bands in the document's order and their objects by index; the first object with that name
// wins, and a default-constructed ObjectRef comes back when none matches.
ObjectRef named(const DesignerDocument& doc, const QString& name) {
  for (const BandPath& p : doc.bandsInOrder())
    for (int i = 0; i < doc.band(p)->objects.size(); ++i)
      if (doc.band(p)->objects[i].name == name) return {p, i};
  return {};
}

// Only the kind is set; the name stays empty, so addBand gives it a numbered default, "Datenkopf1"
// here.
ReportBand dataHeader() {
  ReportBand b;
  b.kind = ReportBand::Kind::DataHeader;
  return b;
}

}  // namespace

// Each private slot is one QTest case; a slot ending in _data feeds rows to the slot of the same
// name without that suffix.
class TestReportDesigner : public QObject {
  Q_OBJECT

 private slots:
  // Seven edits, each its own undo step, are undone and redone as a whole; "Name" starts at (0, 0,
  // 60, 5) mm, so a move by (5, 2) gives (5, 2, 60, 5).
  void commandsUndoAndRedo() {
    DesignerDocument doc(customerList());
    // Kept as a value copy to compare against once every step is undone.
    const ReportTemplate original = doc.report();
    QVERIFY(!doc.isModified());

    const ObjectRef name = named(doc, QStringLiteral("Name"));
    doc.setSelection({name});
    doc.moveSelection(5, 2);
    QCOMPARE(doc.object(name)->geometryMm, QRectF(5, 2, 60, 5));
    doc.setGeometry(name, QRectF(5, 2, 70, 6));
    // An empty object gets a numbered default name and becomes the only selection, which is why
    // deleteSelection right after removes it again.
    const ObjectRef added = doc.addObject(kDataBand, ReportObject{});
    QCOMPARE(doc.selection(), QList<ObjectRef>{added});
    QCOMPARE(doc.object(added)->name, QStringLiteral("Text1"));
    doc.deleteSelection();
    // Four objects were there before; the added fifth is gone again.
    QCOMPARE(doc.band(kDataBand)->objects.size(), 4);
    // Adding a band under kDataBand nests it: its path is the parent's index followed by the child
    // index 0.
    const BandPath header = doc.addBand(kDataBand, dataHeader());
    QCOMPARE(header, (BandPath{1, 0}));
    QCOMPARE(doc.band(header)->name, QStringLiteral("Datenkopf1"));
    doc.changeBand(kDataBand, QStringLiteral("Band ändern"), [](ReportBand& b) { b.rowCount = 3; });
    doc.changeObject(name, QStringLiteral("Eigenschaft ändern"), [](ReportObject& o) { o.font.bold = true; });
    QVERIFY(doc.isModified());
    const ReportTemplate edited = doc.report();
    // The seven steps: move, setGeometry, addObject, deleteSelection, addBand, changeBand,
    // changeObject.
    QCOMPARE(doc.undoStack()->count(), 7);

    // Undo goes back step by step to the very template read; redo replays all.
    doc.undoStack()->undo();
    QVERIFY(!doc.object(name)->font.bold);
    doc.undoStack()->undo();
    QCOMPARE(doc.band(kDataBand)->rowCount, 0);
    doc.undoStack()->undo();
    QVERIFY(!doc.band(header));
    doc.undoStack()->undo();
    // Undoing the delete puts the fifth object back into the band.
    QCOMPARE(doc.band(kDataBand)->objects.size(), 5);
    QCOMPARE(doc.selection(), QList<ObjectRef>{added});  // the deleted object comes back selected
    while (doc.undoStack()->canUndo()) doc.undoStack()->undo();
    // Back at the first step the report equals the template as read and counts as unmodified, even
    // though commands ran.
    QVERIFY(doc.report() == original);
    QVERIFY(!doc.isModified());
    while (doc.undoStack()->canRedo()) doc.undoStack()->redo();
    QVERIFY(doc.report() == edited);

    // The saved state is the clean one; the bytes read back to the same template.
    const QByteArray bytes = doc.save();
    // save() marks the current undo index as clean; writing the parsed template again must give
    // the same bytes, so the format round-trips without loss.
    QVERIFY(!doc.isModified());
    const TemplateParse back = parseTemplate(bytes);
    QVERIFY2(back.report, qPrintable(back.error));
    QVERIFY(*back.report == doc.report());
    QCOMPARE(writeTemplate(*back.report), bytes);

    // The page: margins that leave no room change nothing.
    TemplatePage page = doc.report().page;
    // 150 + 60 = 210 mm of margins leave no printable width on the 210 mm wide portrait page, so
    // setPage returns false and the left margin stays at 20.
    page.leftMm = 150;
    page.rightMm = 60;
    QVERIFY(!doc.setPage(page));
    QCOMPARE(doc.report().page.leftMm, 20.0);
    // 25 + 60 = 85 mm leaves room, so the page is taken as one undoable step, which is undone
    // right after.
    page.leftMm = 25;
    QVERIFY(doc.setPage(page));
    QCOMPARE(doc.report().page.leftMm, 25.0);
    doc.undoStack()->undo();

    // Deleting a band takes its nested bands along, and undo brings them back.
    doc.deleteBand(kDataBand);
    // Top-level bands go from four to three; the header nested at {1, 0} goes with its parent, and
    // one undo restores both.
    QCOMPARE(doc.report().bands.size(), 3);
    doc.undoStack()->undo();
    QVERIFY(doc.report() == edited);
  }

  // Moves and resizes with true as third argument merge with the previous step of the same kind,
  // while a plain move starts a step of its own.
  void arrowMovesAreOneStep() {
    DesignerDocument doc(customerList());
    const ObjectRef name = named(doc, QStringLiteral("Name"));
    doc.setSelection({name});
    // Four moves of 1 mm take x from 0 to 4.
    for (int i = 0; i < 4; ++i) doc.moveSelection(1, 0, true);
    doc.moveSelection(0, -3, true);  // never above the band's top edge
    QCOMPARE(doc.object(name)->geometryMm.topLeft(), QPointF(4, 0));
    QCOMPARE(doc.undoStack()->count(), 1);
    // x goes from 4 to 6 as a second step.
    doc.moveSelection(2, 0);  // a mouse move is a step of its own
    QCOMPARE(doc.undoStack()->count(), 2);
    doc.resizeSelection(1, 0, true);
    // The height would be 5 - 10 = -5 and stops at 0, the width becomes 60 + 1 = 61; both resizes
    // share the third step.
    doc.resizeSelection(0, -10, true);  // never below nothing
    QCOMPARE(doc.object(name)->geometryMm, QRectF(6, 0, 61, 0));
    QCOMPARE(doc.undoStack()->count(), 3);
    while (doc.undoStack()->canUndo()) doc.undoStack()->undo();
    // Three undos take all three steps back to the template's geometry.
    QCOMPARE(doc.object(name)->geometryMm, QRectF(0, 0, 60, 5));
  }

  // Each row is an operation code, mapped to a call in align(), and the expected rectangle of the
  // second object.
  void align_data() {
    QTest::addColumn<int>("op");
    QTest::addColumn<QRectF>("second");
    // The first selected object (10, 4, 30x6) is the reference for the second (50, 1, 20x3).
    QTest::newRow("links") << 0 << QRectF(10, 1, 20, 3);
    // Right edges meet: x = 10 + 30 - 20 = 20.
    QTest::newRow("rechts") << 1 << QRectF(20, 1, 20, 3);
    QTest::newRow("oben") << 2 << QRectF(50, 4, 20, 3);
    // Bottom edges meet: y = 4 + 6 - 3 = 7.
    QTest::newRow("unten") << 3 << QRectF(50, 7, 20, 3);
    QTest::newRow("gleiche Breite") << 4 << QRectF(50, 1, 30, 3);
    QTest::newRow("gleiche Höhe") << 5 << QRectF(50, 1, 20, 6);
  }
  // Builds a one-band template in memory so both geometries are known; the reference object must
  // stay put and the change must be one undo step.
  void align() {
    QFETCH(int, op);
    QFETCH(QRectF, second);
    ReportTemplate t;
    ReportBand b;
    b.name = QStringLiteral("Daten");
    ReportObject a, c;
    a.name = QStringLiteral("A");
    a.geometryMm = QRectF(10, 4, 30, 6);
    c.name = QStringLiteral("B");
    c.geometryMm = QRectF(50, 1, 20, 3);
    b.objects = {a, c};
    t.bands = {b};
    DesignerDocument doc(t);
    doc.setSelection({{{0}, 0}, {{0}, 1}});
    switch (op) {
      case 0: doc.align(AlignEdge::Left); break;
      case 1: doc.align(AlignEdge::Right); break;
      case 2: doc.align(AlignEdge::Top); break;
      case 3: doc.align(AlignEdge::Bottom); break;
      case 4: doc.sameWidth(); break;
      case 5: doc.sameHeight(); break;
    }
    QCOMPARE(doc.object({{0}, 1})->geometryMm, second);
    // The reference object keeps its rectangle in every case.
    QCOMPARE(doc.object({{0}, 0})->geometryMm, QRectF(10, 4, 30, 6));
    doc.undoStack()->undo();
    // One undo restores B, so each alignment is a single step.
    QCOMPARE(doc.object({{0}, 1})->geometryMm, QRectF(50, 1, 20, 3));
  }

  // Set and field names holding brackets, quotes and dots, each of which must survive quoting into
  // the bracketed expression.
  void droppedFieldReadsItsValue_data() {
    QTest::addColumn<QString>("set");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expression");
    QTest::newRow("Klammern im Namen") << QStringLiteral("Kunden [alle]") << QStringLiteral("Name")
                                       << QStringLiteral(R"x(["Kunden [alle]"."Name"])x");
    // An inner double quote is doubled: Preise "brutto" becomes "Preise ""brutto""", then joined
    // by a dot to the quoted field name.
    QTest::newRow("Anführungszeichen") << QStringLiteral("Preise \"brutto\"") << QStringLiteral("Betrag (€)")
                                       << QStringLiteral(R"x(["Preise ""brutto"""."Betrag (€)"])x");
    QTest::newRow("Punkt im Feld") << QStringLiteral("Angebot/Rechnung") << QStringLiteral("Adressat.Name")
                                   << QStringLiteral(R"x(["Angebot/Rechnung"."Adressat.Name"])x");
  }
  // Drops each field, checks the generated text and position, then evaluates the text against a
  // provider holding just that set and field.
  void droppedFieldReadsItsValue() {
    QFETCH(QString, set);
    QFETCH(QString, field);
    QFETCH(QString, expression);
    DesignerDocument doc(customerList());
    // The drop point (100, 0.5) mm becomes the new object's top-left corner.
    const ObjectRef ref = doc.dropField(kDataBand, QPointF(100, 0.5), set, field);
    const ReportObject* o = doc.object(ref);
    QCOMPARE(o->text, expression);
    QCOMPARE(o->geometryMm.topLeft(), QPointF(100, 0.5));
    // The engine reads the expression back to the field's value.
    test::TableProvider p;
    p.add(set, {field}, {{QStringLiteral("Wert 1")}});
    QString error;
    // mid(1, size - 2) strips the outer brackets, leaving the bare expression the engine
    // evaluates; the error string must stay empty.
    QCOMPARE(evaluateExpression(expression.mid(1, expression.size() - 2), p, &error).toString(),
             QStringLiteral("Wert 1"));
    QVERIFY2(error.isEmpty(), qPrintable(error));
  }

  // functionCall takes the function name from the declaration and appends empty parentheses; the
  // parameters Value and CurrencySymbol are not filled in.
  void droppedFunctionInsertsItsCall() {
    DesignerDocument doc(customerList());
    FunctionInfo f;
    f.declaration = QStringLiteral("function CurrencyToString(Value:real;CurrencySymbol:boolean=true):String;");
    QCOMPARE(DesignerDocument::functionCall(f), QStringLiteral("CurrencyToString()"));
    const ObjectRef ref = doc.dropFunction(kDataBand, QPointF(0, 0), f);
    QCOMPARE(doc.object(ref)->text, QStringLiteral("[CurrencyToString()]"));
    f.declaration = QStringLiteral("no declaration");
    // A declaration from which no function name can be read gives no object: the returned ref has
    // index -1.
    QCOMPARE(doc.dropFunction(kDataBand, QPointF(0, 0), f).index, -1);
  }

  // Format name for QImage::save, image size in pixels and the expected message; an empty message
  // means the picture is accepted.
  void pictures_data() {
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("error");
    QTest::newRow("PNG") << QByteArray("PNG") << QSize(40, 20) << QString();
    QTest::newRow("JPEG") << QByteArray("JPG") << QSize(40, 20) << QString();
    // BMP is refused for its format even though the size is fine.
    QTest::newRow("BMP") << QByteArray("BMP") << QSize(40, 20)
                         << QStringLiteral("Bilder müssen PNG- oder JPEG-Dateien sein.");
    // 12001 × 1 pixels is refused for its size, and the message names both dimensions.
    QTest::newRow("zu groß") << QByteArray("PNG") << QSize(12001, 1)
                             << QStringLiteral("Das Bild ist zu groß (12001 × 1 Punkte).");
  }
  // Saves a red image in the given format to a temporary file, loads it through loadPictureFile
  // and, when accepted, carries it through saving, parsing and preparing a report.
  void pictures() {
    QFETCH(QByteArray, format);
    QFETCH(QSize, size);
    QFETCH(QString, error);
    QImage img(size, QImage::Format_RGB32);
    img.fill(Qt::red);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bild.") + QString::fromLatin1(format).toLower());
    QVERIFY(img.save(path, format.constData()));
    QString message;
    const QByteArray bytes = DesignerDocument::loadPictureFile(path, &message);
    QCOMPARE(message, error);
    // Bytes and message exclude each other: an error leaves the bytes empty.
    QCOMPARE(bytes.isEmpty(), !error.isEmpty());
    if (bytes.isEmpty()) return;
    // A picture object goes through the file format and the engine.
    DesignerDocument doc(customerList());
    ReportObject o;
    o.kind = ReportObject::Kind::Picture;
    o.picture = bytes;
    o.geometryMm = QRectF(0, 0, 20, 10);
    // Added to band 2, the summary, so it becomes that band's last object.
    doc.addObject(BandPath{2}, o);
    const TemplateParse back = parseTemplate(doc.save());
    QVERIFY2(back.report, qPrintable(back.error));
    // The picture bytes come back unchanged from the write and parse round trip.
    QCOMPARE(back.report->bands[2].objects.last().picture, bytes);
    test::TableProvider data;
    fillCustomers(data);
    const PrepareResult r = prepareReport(*back.report, data);
    QVERIFY2(r.ok, qPrintable(r.error));
  }

  // A fresh template, written and parsed back, prepares without any data sets and prints its page
  // number text.
  void newTemplateRendersAsItIs() {
    const ReportTemplate t = newTemplate(QStringLiteral("Umsatz"));
    const TemplateParse back = parseTemplate(writeTemplate(t));
    QVERIFY2(back.report, qPrintable(back.error));
    test::TableProvider p;
    const PrepareResult r = prepareReport(*back.report, p);
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(printedTexts(r.prepared).contains(QStringLiteral("Seite 1 von 1")));
  }

  // Drives the real window with mouse, keys and editor widgets; at 96 px per inch one millimetre
  // is 96 / 25.4 ≈ 3.78 px, which turns the pixel offsets below into the expected millimetres.
  void windowMoveDropSaveAndClose() {
    // Records messages and answers questions instead of showing dialogs; the answer set beforehand
    // decides how each question of the window goes.
    fv::RecordingNotifier notifier;
    test::TableProvider data;
    fillCustomers(data);
    ReportDesignerWindow w(customerList(), data);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    // The key events further down need the window to be active.
    QVERIFY(QTest::qWaitForWindowActive(&w));
    DesignerDocument* doc = w.document();
    DesignerCanvas* canvas = w.canvas();

    // Narrow "Name" by its handle to 20 mm, and drag "Titel" 10 mm to the
    // right and 1 mm down (at zoom 1, 96 px per inch; moves snap to 0.5 mm).
    const ObjectRef name = named(*doc, QStringLiteral("Name"));
    // A click on the object's centre selects it without changing the document.
    QPoint at = canvas->objectRect(name).center();
    QTest::mouseClick(canvas, Qt::LeftButton, {}, at);
    QCOMPARE(doc->selection(), QList<ObjectRef>{name});
    QVERIFY(!doc->isModified());
    // The bottom-right resize handle, one pixel inside the object's rectangle.
    at = canvas->objectRect(name).bottomRight() - QPoint(1, 1);
    QTest::mousePress(canvas, Qt::LeftButton, {}, at);
    // 151 px ≈ 39.95 mm to the left, snapped to 40, so the width falls from 60 to 20 mm.
    QTest::mouseMove(canvas, at - QPoint(151, 0));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, at - QPoint(151, 0));
    QCOMPARE(doc->object(name)->geometryMm, QRectF(0, 0, 20, 5));

    const ObjectRef title = named(*doc, QStringLiteral("Titel"));
    const QPoint from = canvas->objectRect(title).center();
    // 38 px ≈ 10.05 mm and 4 px ≈ 1.06 mm snap to 10 and 1 mm; the object keeps its size of 120 ×
    // 8 mm.
    const QPoint to = from + QPoint(38, 4);
    QTest::mousePress(canvas, Qt::LeftButton, {}, from);
    QTest::mouseMove(canvas, from + QPoint(10, 1));
    QTest::mouseMove(canvas, to);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
    QCOMPARE(doc->object(title)->geometryMm, QRectF(10, 1, 120, 8));
    QCOMPARE(doc->selection(), QList<ObjectRef>{title});
    // Ctrl adds to the selection.
    QTest::mouseClick(canvas, Qt::LeftButton, Qt::ControlModifier, canvas->objectRect(name).center());
    // A Ctrl click appends to the selection in click order, so the newly clicked object comes
    // second.
    QCOMPARE(doc->selection(), (QList<ObjectRef>{title, name}));

    // The summary's bottom edge drags its height (8 mm, 2 mm more).
    const QRect summary = canvas->bandRect(BandPath{2});
    // A press on the band's bottom pixel row grabs the band edge instead of an object.
    const QPoint edge(summary.center().x(), summary.bottom());
    QTest::mousePress(canvas, Qt::LeftButton, {}, edge);
    // 8 px ≈ 2.1 mm, snapped to 2, so the height goes from 8 to 10 mm.
    QTest::mouseMove(canvas, edge + QPoint(0, 8));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, edge + QPoint(0, 8));
    QCOMPARE(doc->band(BandPath{2})->heightMm, 10.0);
    // 10 mm × 96 / 25.4 ≈ 37.8, rounded to 38 px: the canvas lays the band out at its new height.
    QCOMPARE(canvas->bandRect(BandPath{2}).height(), qRound(10 * 96 / 25.4));
    // Restores the summary height so later checks see the template's bands.
    doc->undoStack()->undo();

    // What the data pane drags: the field with its expression as text, a
    // function with its call.
    auto* pane = w.findChild<DataPane*>(QStringLiteral("designerDaten"));
    // MatchRecursive also searches child items, where the fields hang below their data set.
    const QList<QTreeWidgetItem*> phoneItem =
        pane->findItems(QStringLiteral("Telefon"), Qt::MatchExactly | Qt::MatchRecursive);
    QCOMPARE(phoneItem.size(), 1);
    std::unique_ptr<QMimeData> dragged(pane->mimeData(phoneItem));
    // The field mime holds set and field separated by a newline, while the plain text holds the
    // ready bracketed expression.
    QCOMPARE(dragged->data(QLatin1String(kFieldMime)), QByteArray("Kunden [alle]\nTelefon"));
    QCOMPARE(dragged->text(), QStringLiteral(R"x(["Kunden [alle]"."Telefon"])x"));
    // A function item's plain text is its call in brackets.
    dragged.reset(pane->mimeData(pane->findItems(QStringLiteral("CR()"), Qt::MatchExactly | Qt::MatchRecursive)));
    QCOMPARE(dragged->text(), QStringLiteral("[CR()]"));

    // A field dragged from the data pane onto the data band, right of "Name".
    const QRect band = canvas->bandRect(kDataBand);
    // Built by hand in the same form the pane produces for a field.
    QMimeData mime;
    mime.setData(QLatin1String(kFieldMime), QStringLiteral("Kunden [alle]\nTelefon").toUtf8());
    // 84 px ≈ 22.2 mm right of the band's left edge, which snaps to x = 22, just right of "Name",
    // which is now 20 mm wide.
    const QPoint dropAt = band.topLeft() + QPoint(84, 0);
    QDragEnterEvent enter(dropAt, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(canvas, &enter);
    // The canvas must accept the enter event; Qt only delivers a drop to a widget that accepted
    // the drag entering it.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(dropAt), Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(canvas, &drop);
    QVERIFY(drop.isAccepted());
    // The dropped object becomes the selection.
    const ObjectRef phone = doc->selection().value(0);
    QCOMPARE(doc->object(phone)->text, QStringLiteral(R"x(["Kunden [alle]"."Telefon"])x"));
    // A dropped field gets a default size of 40 × 5 mm.
    QCOMPARE(doc->object(phone)->geometryMm, QRectF(22, 0, 40, 5));

    // Strg+C, Strg+V on the canvas: a copy 2 mm further, under a name of its own.
    canvas->setFocus();
    // The copy and paste shortcuts act on the canvas, which has the focus.
    QTest::keyClick(canvas, Qt::Key_C, Qt::ControlModifier);
    QTest::keyClick(canvas, Qt::Key_V, Qt::ControlModifier);
    const ObjectRef copy = doc->selection().value(0);
    // The paste appends after the five objects, at index 5, and the copy's name gets a number.
    QCOMPARE(copy.index, 5);
    QCOMPARE(doc->object(copy)->name, QStringLiteral("Telefon2"));
    // 22 + 2 and 0 + 2: the copy is shifted 2 mm right and 2 mm down.
    QCOMPARE(doc->object(copy)->geometryMm, QRectF(24, 2, 40, 5));
    QCOMPARE(doc->object(copy)->text, doc->object(phone)->text);
    // Undoing the paste also restores the selection from before it.
    QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(doc->selection(), QList<ObjectRef>{phone});

    // Ctrl+Z takes the drop back, Ctrl+Y brings it again.
    canvas->setFocus();
    // The window's shortcuts reach the same undo stack: four objects after undoing the drop, five
    // again after redo.
    QTest::keyClick(&w, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(doc->band(kDataBand)->objects.size(), 4);
    QTest::keyClick(&w, Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(doc->band(kDataBand)->objects.size(), 5);

    // The property editor changes the selected object in one step and leaves
    // what it did not touch: the font family stays, 15,125 mm stays.
    doc->changeObject(phone, QStringLiteral("Eigenschaft ändern"),
                      [](ReportObject& o) { o.geometryMm.setWidth(15.125); });
    // The bold box is shown while a text object is selected.
    auto* bold = w.findChild<QCheckBox*>(QStringLiteral("chkFett"));
    QVERIFY(bold->isVisibleTo(&w));
    // The width shows three decimals with a decimal comma, so 15.125 mm is not rounded in the
    // editor.
    QCOMPARE(w.findChild<QDoubleSpinBox*>(QStringLiteral("edBreite"))->text(), QStringLiteral("15,125 mm"));
    doc->changeObject(phone, QStringLiteral("Eigenschaft ändern"),
                      [](ReportObject& o) { o.text = QStringLiteral("Telefon:\n[\"Kunden [alle]\".\"Telefon\"]"); });
    // Remembers the index so the checkbox change can be counted as exactly one step.
    const int steps = doc->undoStack()->index();
    // Checking bold writes the whole object back; text, font family and the width 15.125 must come
    // back as they were.
    bold->setChecked(true);
    QVERIFY(doc->object(phone)->font.bold);
    QCOMPARE(doc->object(phone)->text, QStringLiteral("Telefon:\n[\"Kunden [alle]\".\"Telefon\"]"));
    QCOMPARE(doc->object(phone)->font.family, QStringLiteral("Arial"));
    QCOMPARE(doc->object(phone)->geometryMm, QRectF(22, 0, 15.125, 5));
    QCOMPARE(doc->undoStack()->index(), steps + 1);
    auto* pattern = w.findChild<QLineEdit*>(QStringLiteral("edMuster"));
    pattern->setText(QStringLiteral("#,##0.00"));
    // editingFinished is emitted by hand; the pattern is taken then, not while typing.
    emit pattern->editingFinished();
    QCOMPARE(doc->object(phone)->pattern, QStringLiteral("#,##0.00"));
    // The text field takes lines and is read when it is left.
    auto* text = w.findChild<QPlainTextEdit*>(QStringLiteral("edText"));
    text->setFocus();
    // The focus must be inside the text field before its text is set, so moving the focus to the
    // canvas counts as leaving it.
    QVERIFY(QTest::qWaitFor([text] { return text->hasFocus(); }));
    text->setPlainText(QStringLiteral("Tel.\n[CR()]"));
    canvas->setFocus();
    QCOMPARE(doc->object(phone)->text, QStringLiteral("Tel.\n[CR()]"));
    // Five undos in all: the typed text, pattern, bold, text and width changes, back to the
    // dropped geometry.
    doc->undoStack()->undo();
    for (int i = 0; i < 4; ++i) doc->undoStack()->undo();
    QCOMPARE(doc->object(phone)->geometryMm, QRectF(22, 0, 40, 5));
    // The editor follows the undo, so the bold box is cleared again.
    QVERIFY(!bold->isChecked());

    // Only with this environment variable set to 1 is a screenshot of the window written, with the
    // phone field selected.
    if (qEnvironmentVariableIntValue("FELVARO_SCREENSHOTS") == 1) {
      doc->setSelection({phone});
      QVERIFY(w.grab().save(QStringLiteral(FV_SOURCE_DIR "/docs/screenshots/report-designer.png")));
    }

    // "Speichern unter" is refused with its hint and changes nothing.
    w.findChild<QAction*>(QStringLiteral("actSpeichernUnter"))->trigger();
    // The refusal is shown through the notifier as the only message.
    QCOMPARE(notifier.texts(), QStringList{QStringLiteral(
                                   "Bitte benutzen den Button \"Umbenennen\" oder \"Duplizieren\" in der "
                                   "Vorlagenverwaltung, um die Vorlage unter einem anderen Namen zu speichern.")});
    QVERIFY(!w.saved());

    // "Speichern": the bytes read back and render the new column.
    w.findChild<QAction*>(QStringLiteral("actSpeichern"))->trigger();
    // After saving, saved() is true and the undo stack is clean.
    QVERIFY(w.saved());
    QVERIFY(!doc->isModified());
    const TemplateParse back = parseTemplate(w.savedBytes());
    QVERIFY2(back.report, qPrintable(back.error));
    // The first object of band 0 keeps the dragged position, and "Name" keeps its narrowed width.
    QCOMPARE(back.report->bands[0].objects[0].geometryMm, QRectF(10, 1, 120, 8));
    const ReportBand& kunden = back.report->bands[1];
    QCOMPARE(kunden.objects[0].geometryMm, QRectF(0, 0, 20, 5));
    // The phone field is the fifth object of the data band, since the pasted copy was undone.
    QCOMPARE(kunden.objects[4].text, QStringLiteral(R"x(["Kunden [alle]"."Telefon"])x"));
    // Preparing the saved template over the two customer rows must print both phone numbers.
    const PrepareResult r = prepareReport(*back.report, data);
    QVERIFY2(r.ok, qPrintable(r.error));
    const QStringList printed = printedTexts(r.prepared);
    QVERIFY(printed.contains(QStringLiteral("0711 123456")));
    QVERIFY(printed.contains(QStringLiteral("089 654321")));

    // The preview tab lays the template out over the same data; an
    // expression the engine refuses shows its message there instead.
    auto* previewError = w.findChild<QLabel*>(QStringLiteral("lblVorschauFehler"));
    // Tab 1 is the preview; switching to it lays out the current template, here on a single page.
    w.findChild<QTabWidget*>(QStringLiteral("designerTabs"))->setCurrentIndex(1);
    QVERIFY(!previewError->isVisibleTo(&w));
    QCOMPARE(w.findChild<ReportPreviewPane*>()->pageCount(), 1);
    // An incomplete expression makes preparing fail, and refreshPreview shows the engine's message
    // in the label.
    doc->changeObject(phone, QStringLiteral("Eigenschaft ändern"), [](ReportObject& o) { o.text = QStringLiteral("[1 +]"); });
    w.refreshPreview();
    QVERIFY(previewError->isVisibleTo(&w));
    QVERIFY(!previewError->text().isEmpty());
    doc->undoStack()->undo();
    w.refreshPreview();
    // After the undo the text is valid again and the label hides.
    QVERIFY(!previewError->isVisibleTo(&w));
    w.findChild<QTabWidget*>(QStringLiteral("designerTabs"))->setCurrentIndex(0);

    // The tree's "Seite" item edits the page: turning it swaps the sides.
    auto* tree = w.findChild<QTreeWidget*>(QStringLiteral("designerStruktur"));
    // A click on the first top-level item clears both object and band selection, so the editor
    // shows the page.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(tree->topLevelItem(0)).center());
    QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("Seite"));
    QVERIFY(doc->selection().isEmpty());
    QVERIFY(doc->currentBand().isEmpty());
    // Index 1 turns the page to landscape: 210 × 297 becomes 297 × 210 mm.
    w.findChild<QComboBox*>(QStringLiteral("cbAusrichtung"))->setCurrentIndex(1);
    QCOMPARE(doc->report().page.widthMm, 297.0);
    QCOMPARE(doc->report().page.heightMm, 210.0);
    QVERIFY(doc->report().page.landscape);
    // The band spans the width between the margins: 297 - 20 - 15 = 262 mm ≈ 990 px.
    QCOMPARE(canvas->bandRect(kDataBand).width(), qRound((297 - 20 - 15) * 96 / 25.4));
    doc->undoStack()->undo();

    // A band's data set, typed: one step when the entry is done.
    doc->setCurrentBand(kDataBand);
    // Making kDataBand current fills the combo with that band's data set.
    auto* dataSet = w.findChild<QComboBox*>(QStringLiteral("cbDatenmenge"));
    QCOMPARE(dataSet->currentText(), QStringLiteral("Kunden [alle]"));
    const int before = doc->undoStack()->index();
    dataSet->lineEdit()->selectAll();
    QTest::keyClicks(dataSet->lineEdit(), QStringLiteral("Lieferanten"));
    // Typing pushes nothing; only the end of editing does, as one step.
    QCOMPARE(doc->undoStack()->index(), before);
    emit dataSet->lineEdit()->editingFinished();
    QCOMPARE(doc->band(kDataBand)->dataSet, QStringLiteral("Lieferanten"));
    QCOMPARE(doc->undoStack()->index(), before + 1);
    doc->undoStack()->undo();
    // The combo follows the undo back to the old name, and the document is clean again because
    // every change after saving has been undone.
    QCOMPARE(dataSet->currentText(), QStringLiteral("Kunden [alle]"));
    QVERIFY(!doc->isModified());

    // "Band löschen" asks first; Abbrechen keeps the band.
    doc->setSelection({});
    // Band 2, the summary, becomes the current band that the delete action works on.
    doc->setCurrentBand(BandPath{2});
    notifier.clear();
    // The recorded answer takes the place of the user's click in the question.
    notifier.answer(fv::mbCancel);
    w.findChild<QAction*>(QStringLiteral("actBandLoeschen"))->trigger();
    QCOMPARE(notifier.texts(),
             QStringList{QStringLiteral("Soll das Band \"Zusammenfassung\" mit seinem Inhalt gelöscht werden?")});
    // Still four top-level bands after Abbrechen.
    QCOMPARE(doc->report().bands.size(), 4);
    notifier.answer(fv::mbYes);
    w.findChild<QAction*>(QStringLiteral("actBandLoeschen"))->trigger();
    // With mbYes the band and its content are deleted in one step, undone next.
    QCOMPARE(doc->report().bands.size(), 3);
    doc->undoStack()->undo();
    QVERIFY(!doc->isModified());

    // Closing with changes asks: Abbrechen stays, Nein closes without saving.
    notifier.clear();
    doc->setSelection({name});
    // The Right arrow moves "Name" by 1 mm, from 0 to 1, which marks the document modified.
    QTest::keyClick(canvas, Qt::Key_Right);
    QVERIFY(doc->isModified());
    notifier.answer(fv::mbCancel);
    // reject asks one question with the buttons Yes, No and Cancel; with Cancel the window stays
    // open.
    w.reject();
    QCOMPARE(notifier.messages().size(), size_t(1));
    QCOMPARE(notifier.messages().front().buttons, fv::mbYes | fv::mbNo | fv::mbCancel);
    QVERIFY(w.isVisible());
    notifier.answer(fv::mbNo);
    // With No the window closes; the document keeps the moved object, but the saved bytes still
    // hold left 0 from the last save.
    w.reject();
    QVERIFY(!w.isVisible());
    QCOMPARE(doc->object(name)->geometryMm.left(), 1.0);
    QCOMPARE(parseTemplate(w.savedBytes()).report->bands[1].objects[0].geometryMm.left(), 0.0);
  }

  // One row for each template shipped as a resource.
  void openingChangesNothing_data() {
    QTest::addColumn<QString>("file");
    for (const char* name : {"angebot-rechnung", "zahlungserinnerung", "kundenliste", "kundenliste-auswahl"})
      QTest::newRow(name) << QStringLiteral(":/reports/templates/%1.fvr").arg(QLatin1String(name));
  }
  // Every object and band shown in the property editor, and the page: saving
  // then gives the very bytes read.
  void openingChangesNothing() {
    QFETCH(QString, file);
    fv::RecordingNotifier notifier;
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    test::TableProvider data;
    ReportDesignerWindow w(*parseTemplate(bytes).report, data);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    DesignerDocument* doc = w.document();
    // A half-transparent fill, which the file keeps as "#aarrggbb".
    doc->changeObject({{0}, 0}, QStringLiteral("Eigenschaft ändern"),
                      [](ReportObject& o) { o.fillColor = QColor(255, 0, 0, 128); });
    // The filled state is the reference that every editor round trip below must reproduce.
    const ReportTemplate original = doc->report();
    auto* bold = w.findChild<QCheckBox*>(QStringLiteral("chkFett"));
    auto* keep = w.findChild<QCheckBox*>(QStringLiteral("chkZusammenhalten"));
    // Each property stored through the editor writes back all the others as read.
    for (const BandPath& path : doc->bandsInOrder()) {
      doc->setSelection({});
      doc->setCurrentBand(path);
      // Two toggles store the band through the editor twice and end where they began; a property
      // the editor lost would show in the comparison below.
      keep->toggle();
      keep->toggle();
      for (int i = 0; i < doc->band(path)->objects.size(); ++i) {
        doc->setSelection({{path, i}});
        // The same double toggle for each object in the band.
        bold->toggle();
        bold->toggle();
      }
    }
    doc->setSelection({});
    // No band and no selection make the editor show the page with its margins.
    doc->setCurrentBand({});
    auto* margin = w.findChild<QDoubleSpinBox*>(QStringLiteral("edRandLinks"));
    // Plus one, then minus one, stores the page twice with the left margin back at its value.
    margin->setValue(margin->value() + 1);
    margin->setValue(margin->value() - 1);
    QVERIFY(doc->report() == original);
    // More than the fill step is on the stack, so the toggles did go through the document, yet the
    // report is unchanged.
    QVERIFY(doc->undoStack()->count() > 1);
    // Index 0 undoes the fill too, back to the template as read, so the saved bytes must equal the
    // file.
    doc->undoStack()->setIndex(0);
    w.save();
    QCOMPARE(w.savedBytes(), bytes);
    // Neither a question nor an error was raised.
    QVERIFY(notifier.messages().empty());
  }

  // designReport runs the window modally on a byte array; it returns false and leaves the array as
  // it was for a file it cannot read.
  void designReportSavesOnYesAndRefusesForeignFiles() {
    fv::RecordingNotifier notifier;
    test::TableProvider data;
    fillCustomers(data);

    // An XML document that is not in the template format.
    QByteArray foreign = "<?xml version=\"1.0\"?><!DOCTYPE x><report version=\"1\"/>";
    const QByteArray before = foreign;
    QVERIFY(!designReport(foreign, data, nullptr));
    QCOMPARE(foreign, before);
    QCOMPARE(notifier.messages().size(), size_t(1));
    // Exactly one message, an error, with some text.
    QCOMPARE(notifier.messages().front().kind, fv::MsgKind::Error);
    QVERIFY(!notifier.messages().front().text.isEmpty());

    // A change, then closing with "Ja": the modal run hands back the saved bytes.
    notifier.clear();
    notifier.answer(fv::mbYes);
    QByteArray bytes = customerListBytes();
    // The zero-delay timer fires once designReport's modal loop runs, so the active modal widget
    // is the designer window.
    QTimer::singleShot(0, [] {
      auto* w = qobject_cast<ReportDesignerWindow*>(QApplication::activeModalWidget());
      QVERIFY(w);
      w->document()->deleteBand(BandPath{3});  // the page footer
      // Closing after the change asks to save; the answer Yes saves, and designReport writes the
      // saved bytes into bytes and returns true.
      w->reject();
    });
    QVERIFY(designReport(bytes, data, nullptr));
    const TemplateParse back = parseTemplate(bytes);
    QVERIFY2(back.report, qPrintable(back.error));
    // Three top-level bands remain without the page footer.
    QCOMPARE(back.report->bands.size(), 3);
    QCOMPARE(notifier.texts(),
             QStringList{QStringLiteral("Die Vorlage wurde geändert. Sollen die Änderungen gespeichert werden?")});
  }
};

QTEST_MAIN(TestReportDesigner)
#include "tst_reportdesigner.moc"
