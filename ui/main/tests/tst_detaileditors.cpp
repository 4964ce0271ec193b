// The UI-free parts of the definition and category editors: the two-list
// chooser's moves and refusals, the group choice, shown fields as captions,
// and on both engines the category tree with its parent check and the
// subtree delete.
#include "db/DatabaseFactory.h"
#include "db/tests/DbTestUtil.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "model/ElementDetailGruppenDefinition.h"
#include "model/ModelClasses.h"
#include "ui/main/EditElementDetails.h"
#include "ui/main/EditElementMerkmale.h"
#include "ui/main/ListenMultiAuswahl.h"
#include "ui/main/DokumentViewer.h"
#include "ui/main/ElementEmailTab.h"
#include "ui/main/AngebotRechnungSums.h"
#include <QImage>
#include <QUrlQuery>
#include "ui/main/ElementDetailEditoren.h"
#include "ui/main/ElementDetailTabs.h"
#include "testsupport/TestSupport.h"
#include <QtTest>

using fv::ElementMerkmaleEdit;

// Each private slot runs as one Qt test; a slot ending in _data fills the rows for the slot of the
// same name, and the ones calling fv::test::addEngines run that test once per database engine.
class DetailEditorsTest : public QObject {
  Q_OBJECT
private slots:
  // Runs once before any test, so the standard database classes and the model classes are
  // registered for every test that follows.
  void initTestCase() {
    TQVDatabaseFactory::registerStandardClasses();
    fv::model::RegisterModelClasses();
  }
  // Runs after each test. Emptying the global entity list stops beans that one test loaded, or
  // changed in memory, from being found by FindOrCreate in the next test.
  void cleanup() { TEntityBeanGlobalList::Instance().Clear(); }

  // The chooser splits the full field list into chosen and available. Each call returns an empty
  // string on success, or the German message it shows instead of acting.
  void twoListChooser() {
    // "Unbekannt" is not among the fields, so it is dropped from the chosen list. "Art" is chosen,
    // so it leaves the available list.
    fv::ListenMultiAuswahl l({"ID", "Bezeichnung", "Datum", "Art"}, {"Art", "Unbekannt"});
    QCOMPARE(l.Chosen(), QStringList{"Art"});
    QCOMPARE(l.Available(), (QStringList{"ID", "Bezeichnung", "Datum"}));
    QVERIFY(l.Add({}).startsWith("Bitte wählen Sie zuerst in der linken Liste"));
    // The indexes point into the available list [ID, Bezeichnung, Datum]. They arrive as {2, 1},
    // yet the entries are appended in list order: Bezeichnung, then Datum.
    QCOMPARE(l.Add({2, 1}), QString());
    QCOMPARE(l.Chosen(), (QStringList{"Art", "Bezeichnung", "Datum"}));
    QList<int> rows{0};
    QCOMPARE(l.MoveUp(rows), QString("Der Eintrag steht bereits ganz vorn."));
    rows = {2};
    QCOMPARE(l.MoveDown(rows), QString("Der Eintrag steht bereits ganz hinten."));
    rows = {1, 2};
    // Moving rows 1 and 2 up turns [Art, Bezeichnung, Datum] into [Bezeichnung, Datum, Art]. The
    // rows list is rewritten to {0, 1}, so the caller's selection follows the moved entries.
    QCOMPARE(l.MoveUp(rows), QString());
    QCOMPARE(rows, (QList<int>{0, 1}));
    QCOMPARE(l.Chosen(), (QStringList{"Bezeichnung", "Datum", "Art"}));
    rows = {};
    QVERIFY(l.MoveDown(rows).startsWith("Bitte wählen Sie zuerst einen oder mehrere Einträge aus"));
    QVERIFY(l.Remove({}).startsWith("Bitte wählen Sie zuerst in der rechten Liste"));
    // Both selected entries go in one call: removing indexes 0 and 2 from [Bezeichnung, Datum,
    // Art] leaves only Datum.
    QCOMPARE(l.Remove({0, 2}), QString());
    QCOMPARE(l.Chosen(), QStringList{"Datum"});
  }

  void groupChoice() {
    // Fixed list groups are never offered; the definition's own new names are prefilled.
    fv::DetailGruppenAuswahl g({"Adresse, Bank", "Liste: Hobbys", "Bank\r\nPrivat"}, "Privat, Neu");
    // Group strings are split at ", " and at CRLF. Duplicates collapse: "Bank" appears twice but
    // is listed once. The result here is sorted, and the "Liste:" entry is absent.
    QCOMPARE(g.Used(), (QStringList{"Adresse", "Bank", "Privat"}));
    // "Privat" from the definition's own text is already in use, so it is checked rather than
    // offered as a new name. "Neu" is unused, so it lands in NewNames.
    QCOMPARE(g.Checked(), QStringList{"Privat"});
    QCOMPARE(g.NewNames(), QStringList{"Neu"});
    // The checked groups come first, then the new names, trimmed. The empty name and the duplicate
    // "Bank" are dropped, and the rest are joined with CRLF: "Bank\r\nNeu".
    QCOMPARE(fv::DetailGruppenAuswahl::Result({"Bank"}, {"", " Neu ", "Bank"}), QString("Bank\r\nNeu"));
  }

  // Captions come from the TEBAktion class: the field "Caption" is shown as "Bezeichnung", and the
  // names are joined with ", ". The choices list starts with ID, then Caption.
  void shownFields() {
    QCOMPARE(fv::showValuesCaption("Datum,Art,Caption", "TEBAktion"), QString("Datum, Art, Bezeichnung"));
    const auto choices = fv::showValueChoices("TEBAktion");
    QCOMPARE(choices.first().first, QString("ID"));
    QCOMPARE(choices.at(1), qMakePair(QString("Caption"), QString("Bezeichnung")));
    QVERIFY(std::any_of(choices.begin(), choices.end(), [](const auto &c) { return c.first == "Datum"; }));
    QCOMPARE(fv::detailGroupBoxTitle(true, {}), QString("Neue Verknüpfung anlegen"));
    QCOMPARE(fv::detailGroupBoxTitle(false, "Hobby"), QString("Zusatzdatenfeld \"Hobby\" bearbeiten"));
    QCOMPARE(fv::counterpartListCaption("Kontakt", "Kunden"), QString("Liste (1 Kontakt hat beliebig viele Kunden)"));
    QCOMPARE(fv::counterpartSingleCaption("Kontakt", "Kunde"), QString("Einzelwert (1 Kontakt hat 1 Kunde)"));
  }

  // The type IDs are looked up in TElementTypInfos. The expected texts follow the German article
  // of each type: "Neuen/vorhandenem" for der, "Neue/vorhandener" for die, "Neues/vorhandenem" for
  // das. The row with no type falls back to "Element".
  void buttonCaptions_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("captions");
    QTest::newRow("Kontakt (der)") << 3 << QStringList{"Neuen Kontakt anlegen", "Mit vorhandenem Kontakt verknüpfen",
                                                         "Verknüpfung ändern", "Verknüpfung aufheben", "Kontakt löschen"};
    QTest::newRow("Aktion (die)") << 8 << QStringList{"Neue Aktion anlegen", "Mit vorhandener Aktion verknüpfen",
                                                        "Verknüpfung ändern", "Verknüpfung aufheben", "Aktion löschen"};
    QTest::newRow("Projekt (das)") << 5 << QStringList{"Neues Projekt anlegen", "Mit vorhandenem Projekt verknüpfen",
                                                         "Verknüpfung ändern", "Verknüpfung aufheben", "Projekt löschen"};
    QTest::newRow("none") << -1 << QStringList{"Neues Element anlegen", "Mit vorhandenem Element verknüpfen",
                                                "Verknüpfung ändern", "Verknüpfung aufheben", "Element löschen"};
  }
  void buttonCaptions() {
    QFETCH(int, type);
    QFETCH(QStringList, captions);
    TElementTypInfos types;
    // A negative type passes nullptr, which is how the "none" row gets the generic "Element"
    // captions.
    const fv::ReferenceButtonCaptions c = fv::referenceButtonCaptions(type < 0 ? nullptr : types.FindItemForID(type));
    QCOMPARE((QStringList{c.neu, c.add, c.change, c.unlink, c.remove}), captions);
  }

  // Each row gives a data type number, a stored value, the extra text (a file path for stored
  // files), the edit flag, and the expected text. The rows are named by the case they cover.
  void valueTexts_data() {
    QTest::addColumn<int>("datentyp");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("zusatz");
    QTest::addColumn<bool>("edit");
    QTest::addColumn<QString>("text");
    // The base name is taken from a backslash path as well as from a slash path. In display mode
    // the double-click hint follows it after two spaces; in edit mode the hint is left out.
    QTest::newRow("stored file, display") << 12 << QVariant(QByteArray("%PDF")) << "C:\\Daten\\Vertrag.pdf" << false
                                          << "Vertrag.pdf  (Doppelklick zum anzeigen)";
    QTest::newRow("stored file, edit") << 12 << QVariant(QByteArray("%PDF")) << "/tmp/Vertrag.pdf" << true << "Vertrag.pdf";
    // An empty byte array shows "<leer>" even though a file name is given.
    QTest::newRow("stored file, empty") << 21 << QVariant(QByteArray()) << "/tmp/Bild.png" << false << "<leer>";
    QTest::newRow("file name") << 13 << QVariant("/srv/akten/Plan.odt") << "" << false << "Plan.odt  (Doppelklick zum anzeigen)";
    // A numeric zero shows as empty. So does a date of 0.0, while 41000.0 shows as 01.04.2012.
    QTest::newRow("integer 0") << 2 << QVariant(0) << "" << false << "";
    // The currency text uses German separators and two decimals: 1234.5 becomes "1.234,50".
    QTest::newRow("currency") << 5 << QVariant(1234.5) << "" << false << "1.234,50";
    QTest::newRow("date") << 7 << QVariant(41000.0) << "" << false << "01.04.2012";
    QTest::newRow("empty date") << 7 << QVariant(0.0) << "" << false << "";
    // The lookup returns an empty string for 4711, and -1 never finds a caption; both show the
    // placeholder. ID 7 resolves to "Muster".
    QTest::newRow("reference gone") << 15 << QVariant(4711) << "" << false << "<Noch kein Element zugewiesen>";
    QTest::newRow("reference none") << 15 << QVariant(-1) << "" << false << "<Noch kein Element zugewiesen>";
    QTest::newRow("reference") << 15 << QVariant(7) << "" << false << "Muster";
  }
  void valueTexts() {
    QFETCH(int, datentyp);
    QFETCH(QVariant, value);
    QFETCH(QString, zusatz);
    QFETCH(bool, edit);
    QFETCH(QString, text);
    // The stub resolves only ID 7 and gives an empty string for any other ID. That is what drives
    // the placeholder rows.
    QCOMPARE(fv::detailValueText(datentyp, value, zusatz, edit, [](int id) { return id == 7 ? QString("Muster") : QString(); }),
             text);
  }

  void rowNamesAndWidths() {
    // The number is right-aligned in three places after one space: 2 gives "Telefon   2" and 123
    // gives "Telefon 123".
    QCOMPARE(fv::listRowName("Telefon", 2), QString("Telefon   2"));
    QCOMPARE(fv::listRowName("Telefon", 123), QString("Telefon 123"));
    // The width depends on the type, not only on the given length: for length 20, currency gives
    // 50 and date gives 120, while a string of length 200 gives 215.
    QCOMPARE(fv::shownFieldWidth(dtCurrency, 20), 50);
    QCOMPARE(fv::shownFieldWidth(dtDate, 20), 120);
    QCOMPARE(fv::shownFieldWidth(dtString, 200), 215);
  }

  void farben() {
    const QString dir = fv::test::freshTempDir("farben");
    // A missing file reads as an empty list, not an error.
    QCOMPARE(fv::readFarben(dir + "/Farben.txt").size(), 0);
    QFile f(dir + "/Farben.txt");
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The lines mix CRLF and LF. One line starts with no number and one is blank; both are
    // skipped, which leaves three entries.
    f.write("255        Rot\r\n$FF0000    Blau\r\nkeine Zahl Grau\r\n\r\n32768      Dunkelgrün\n");
    f.close();
    const QList<fv::FarbenEntry> colors = fv::readFarben(dir + "/Farben.txt");
    QCOMPARE(colors.size(), 3);
    // Number 255 is red and $FF0000 (hex) is blue, so the red part sits in the low byte.
    // farbenNumber reverses this: green 128 gives 128 * 256 = 32768.
    QCOMPARE(colors.at(0).color(), QColor(255, 0, 0));
    QCOMPARE(colors.at(1).name, QString("Blau"));
    QCOMPARE(colors.at(1).color(), QColor(0, 0, 255));
    QCOMPARE(colors.at(2).name, QString("Dunkelgrün"));
    QCOMPARE(fv::farbenNumber(QColor(0, 128, 0)), 32768);
    // The shipped list reads.
    QVERIFY(fv::readFarben(QStringLiteral(FV_SOURCE_DIR "/data/Farben.txt")).size() >= 16);
  }

  void fileValues() {
    // The filter is built from the file's extension. In image mode, "jpeg" gives "JPEG-Bilder". A
    // name with no extension gets the catch-all filter.
    QCOMPARE(fv::exportFilter("/tmp/Vertrag.pdf", false), QString("PDF-Dateien (*.pdf)"));
    QCOMPARE(fv::exportFilter("Foto.jpeg", true), QString("JPEG-Bilder (*.jpeg)"));
    QCOMPARE(fv::exportFilter("ohne", false), QString("Alle Dateien (*)"));
    // The open filter appends the catch-all entry after the given filter, separated by ";;".
    QCOMPARE(fv::openFilter("PDF-Dateien (*.pdf)", false), QString("PDF-Dateien (*.pdf);;Alle Dateien (*)"));
    const QString dir = fv::test::freshTempDir("filevalues");
    QByteArray bytes;
    // Every byte value from 0 to 255 goes through export and load. Any newline conversion, or a
    // cut at a zero byte, would show in the comparison.
    for (int b = 0; b < 256; ++b) bytes.append(char(b));
    QString error;
    QVERIFY(fv::exportFileValue(bytes, dir + "/a.bin", &error));
    QByteArray back;
    QVERIFY(fv::loadFileValue(dir + "/a.bin", &back, &error));
    QCOMPARE(back, bytes);
    // A missing file fails, and the error names the full path.
    QVERIFY(!fv::loadFileValue(dir + "/fehlt.bin", &back, &error));
    QCOMPARE(error, QString("Die Datei \"%1\" konnte nicht gelesen werden.").arg(dir + "/fehlt.bin"));
    // The export does not create missing folders; it fails with a message that names no path.
    QVERIFY(!fv::exportFileValue(bytes, dir + "/kein/ordner/a.bin", &error));
    QCOMPARE(error, QString("Die Datei konnte nicht gespeichert werden."));
  }

  // The kind is chosen by extension without regard to case ("PNG" is a picture), while
  // safeExtension keeps the original case.
  void viewerDispatch_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("extension");
    QTest::newRow("png") << "Foto.PNG" << int(fv::ViewerKind::Picture) << "PNG";
    QTest::newRow("jpeg") << "C:\\Bilder\\a.jpeg" << int(fv::ViewerKind::Picture) << "jpeg";
    QTest::newRow("text") << "liesmich.txt" << int(fv::ViewerKind::Text) << "txt";
    QTest::newRow("rtf") << "Brief.rtf" << int(fv::ViewerKind::Shell) << "rtf";
    QTest::newRow("pdf") << "Vertrag.pdf" << int(fv::ViewerKind::RichText) << "pdf";
    // After a path part nothing usable is left, so the extension is empty. In the last row ";",
    // the space and "-" are dropped, leaving "rmrf".
    QTest::newRow("path in extension") << "x.p/../../df" << int(fv::ViewerKind::RichText) << "";
    QTest::newRow("odd characters") << "a.r;m -rf" << int(fv::ViewerKind::RichText) << "rmrf";
  }
  void viewerDispatch() {
    QFETCH(QString, name);
    QFETCH(int, kind);
    QFETCH(QString, extension);
    QCOMPARE(int(fv::viewerKindFor(name)), kind);
    QCOMPARE(fv::safeExtension(name), extension);
  }

  void viewerLines() {
    const QString dir = fv::test::freshTempDir("viewer");
    // The image is 3 x 2 pixels, so the info lines can check "3 x 2 Pixel" and the exact byte size
    // of the saved PNG.
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(dir + "/Bild.png"));
    QFile png(dir + "/Bild.png");
    QVERIFY(png.open(QIODevice::ReadOnly));
    const QByteArray pngBytes = png.readAll();

    // Stored contents: a private copy with the stored extension, gone with the viewer.
    QString copy;
    {
      // The block limits the viewer's lifetime, so the check after it can see that its private
      // copy is deleted with it.
      fv::DokumentViewerLogic v;
      QVERIFY(v.Initialize(fv::ddBildBlob, pngBytes, "C:\\Fotos\\Bild.png"));
      QCOMPARE(v.InfoLine(), QString("Bild (Bild.png): 3 x 2 Pixel, %1 Byte").arg(pngBytes.size()));
      copy = v.FilePath();
      QVERIFY(copy.endsWith(".png"));
      // The copy is placed outside the test folder, with the extension of the stored name, not
      // next to any source file.
      QVERIFY(!copy.startsWith(dir));
      QVERIFY(QFile::exists(copy));
    }
    QVERIFY(!QFile::exists(copy));
    fv::DokumentViewerLogic text;
    // For stored text the info line gives the type word, the base name and the byte count: "Hallo"
    // is 5 bytes.
    QVERIFY(text.Initialize(fv::ddFileBlob, QByteArray("Hallo"), "/tmp/notiz.txt"));
    QCOMPARE(text.Kind(), fv::ViewerKind::Text);
    QCOMPARE(text.InfoLine(), QString("Textdatei (notiz.txt): 5 Byte"));
    // A linked file puts its path in front; a missing one says so.
    fv::DokumentViewerLogic linked;
    QVERIFY(linked.Initialize(fv::ddBildFileName, dir + "/Bild.png", QString()));
    QCOMPARE(linked.InfoLine(), dir + "/Bild.png  " + QString("Bild (Bild.png): 3 x 2 Pixel, %1 Byte").arg(pngBytes.size()));
    fv::DokumentViewerLogic missing;
    // A missing linked file still initializes successfully; Missing() reports it, and the info
    // line becomes the not-found message.
    QVERIFY(missing.Initialize(fv::ddFileName, dir + "/fehlt.pdf", QString()));
    QVERIFY(missing.Missing());
    QCOMPARE(missing.InfoLine(), QString("Die Datei \"%1\" ist nicht vorhanden.").arg(dir + "/fehlt.pdf"));
    fv::DokumentViewerLogic other;
    // A plain string value is not a document, so Initialize refuses it.
    QVERIFY(!other.Initialize(fv::ddString, "x", QString()));
  }

  // "Speichern unter": a linked file is copied, stored contents are written,
  // an existing file only replaced when asked, a missing one fails. Only
  // stored text files can be edited; the edit reaches the private copy.
  void viewerSaveAndEdit() {
    const QString dir = fv::test::freshTempDir("viewer_save");
    // An unreadable file yields "-", which never equals the expected contents, so a missing target
    // fails the comparison.
    auto readFile = [](const QString &path) {
      QFile f(path);
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("-");
    };
    {
      // The scope closes the file, so "verlinkt" is on disk before the viewer copies it.
      QFile f(dir + "/quelle.txt");
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("verlinkt");
    }
    using R = fv::DokumentViewerLogic::SaveResult;
    fv::DokumentViewerLogic linked;
    QVERIFY(linked.Initialize(fv::ddFileName, dir + "/quelle.txt", QString()));
    QVERIFY(!linked.Editable());
    // A linked file cannot be edited, but it can be saved by copying it to the target.
    QCOMPARE(linked.SaveTo(dir + "/kopie.txt", false), R::Saved);
    fv::DokumentViewerLogic stored;
    QByteArray bytes;
    for (int b = 0; b < 256; ++b) bytes.append(char(b));
    QVERIFY(stored.Initialize(fv::ddFileBlob, bytes, "C:\\Daten\\notiz.txt"));
    QVERIFY(stored.Editable());
    // Without permission to replace, an existing target yields Exists and keeps its old contents,
    // as the next check shows.
    QCOMPARE(stored.SaveTo(dir + "/kopie.txt", false), R::Exists);
    QCOMPARE(readFile(dir + "/kopie.txt"), QByteArray("verlinkt"));
    QCOMPARE(stored.SaveTo(dir + "/kopie.txt", true), R::Saved);
    QCOMPARE(readFile(dir + "/kopie.txt"), bytes);
    // Saving into a folder that does not exist yields Failed, even with replace allowed.
    QCOMPARE(stored.SaveTo(dir + "/fehlt/kopie.txt", true), R::Failed);
    // TakeEdited returns the edited text as UTF-8 bytes and writes the same bytes into the
    // viewer's private copy, as the next read shows.
    QCOMPARE(stored.TakeEdited(QString::fromUtf8("Grüße")), QString::fromUtf8("Grüße").toUtf8());
    QCOMPARE(readFile(stored.FilePath()), QString::fromUtf8("Grüße").toUtf8());
    fv::DokumentViewerLogic pdf;
    QVERIFY(pdf.Initialize(fv::ddFileBlob, bytes, "Vertrag.pdf"));
    QVERIFY(!pdf.Editable());
    fv::DokumentViewerLogic missing;
    QVERIFY(missing.Initialize(fv::ddFileName, dir + "/fehlt.txt", QString()));
    // A linked file that is missing cannot be copied: the result is Failed and no target file
    // appears.
    QCOMPARE(missing.SaveTo(dir + "/neu.txt", false), R::Failed);
    QVERIFY(!QFile::exists(dir + "/neu.txt"));
  }

  // Adds one row per engine, so the e-mail test runs on both databases.
  void emailRows_data() { fv::test::addEngines(); }
  // Rows written directly: only the element's mails, oldest first, with the
  // date as the grid shows it; account rights hide level-0 accounts.
  void emailRows() {
    FV_TEST_DATABASE(db);
    auto hp = db.handler();
    TQVDatabaseHandler *h = hp.get();
    fv::model::ElementSchema().EnsureTables(h);
    // The helper writes one mail row with a fixed sender address and raw message bytes. Account,
    // subject, sender name, date and attachment count come from the arguments.
    auto mail = [h](int id, int account, const QString &subject, const QString &name, double date, int attachments) {
      h->ExecSQL("INSERT INTO Email (ID, VersionHistoryActive, EmailAccount_ID, Subject, FromName, FromEmail, MessageDate, "
                 "AttachmentCount, MessageRaw) VALUES (:p1, 1, :p2, :p3, :p4, :p5, :p6, :p7, :p8)",
                 TVariantArray{id, account, subject, name, QString("absender@example.org"), date, attachments,
                               QByteArray("roh")});
    };
    // The helper assigns a mail to an element, given by element type and element ID.
    auto assign = [h](int id, int email, int type, int element) {
      h->ExecSQL("INSERT INTO EmailAssignment (ID, VersionHistoryActive, Email_ID, ElementType, ElementID) "
                 "VALUES (:p1, 1, :p2, :p3, :p4)",
                 TVariantArray{id, email, type, element});
    };
    // Mails 1, 2 and 4 go to type 0, element 7. Mail 3 goes to type 3 with the same ID and must
    // not show up. Account 10 has rights level 1 for employee 5; account 20 has level 0.
    mail(1, 10, "Angebot", "Anna Muster", 41000.5, 2);
    mail(2, 20, "Geheim", "Chef", 40000.25, 0);
    mail(3, 10, "Fremd", "X", 40500.0, 0);
    mail(4, 10, "Rückfrage", "", 40999.0, 0);
    assign(100, 1, 0, 7);
    assign(101, 2, 0, 7);
    assign(102, 3, 3, 7);  // a contact with the same ID
    assign(103, 4, 0, 7);
    h->ExecSQL("INSERT INTO MitarbeiterEmailAccountAssignment (ID, VersionHistoryActive, EmailAccount_ID, Mitarbeiter_ID, "
               "EmailRights) VALUES (200, 1, 10, 5, 1), (201, 1, 20, 5, 0)");
    auto texts = [](const QList<fv::EmailRow> &rows) {
      QStringList out;
      for (const auto &r : rows) out << QString("%1|%2|%3|%4").arg(r.subject, r.sender, r.date).arg(r.hasAttachments);
      return out;
    };
    // The rows are sorted by date, oldest first: 40000.25 shows as "06.07.2009 06:00:00". Mail 4
    // has an empty sender name, so the address is shown instead. The flag is 1 when the attachment
    // count is above zero.
    QCOMPARE(texts(fv::loadElementEmails(h, 0, 7, 5, false)),
             (QStringList{"Geheim|Chef|06.07.2009 06:00:00|0", "Rückfrage|absender@example.org|31.03.2012 00:00:00|0",
                          "Angebot|Anna Muster|01.04.2012 12:00:00|1"}));
    // With rights on, the mail from account 20 (level 0) drops out.
    QCOMPARE(texts(fv::loadElementEmails(h, 0, 7, 5, true)),
             (QStringList{"Rückfrage|absender@example.org|31.03.2012 00:00:00|0", "Angebot|Anna Muster|01.04.2012 12:00:00|1"}));
    // Employee 6 has no account assignment, so with rights on no mail is shown.
    QCOMPARE(fv::loadElementEmails(h, 0, 7, 6, true).size(), 0);
    // The raw message is never read.
    QStringList sql;
    // SQL logging is switched on only around this one call. The hook and the log level are reset
    // before the asserts, so the handler is left clean even if a check fails.
    h->setLogLevel(llSQL);
    h->setOnLogEvent([&sql](TQVDatabaseHandler *, bool, bool, bool, const QString &text, const std::exception *) { sql << text; });
    fv::loadElementEmails(h, 0, 7, 5, true);
    h->setOnLogEvent({});
    h->setLogLevel(llNone);
    QVERIFY(!sql.isEmpty());
    QVERIFY2(!sql.join('\n').contains("MessageRaw", Qt::CaseInsensitive), qPrintable(sql.join('\n')));
  }

  void mailto_data() {
    // The salutation is trimmed and compared without regard to case: " frau " gives "Sehr
    // geehrte". "Herr", or an empty salutation, gives "Sehr geehrter". Blank first and last names
    // give "Damen und Herren" even with a title.
    QTest::addColumn<QString>("anrede");
    QTest::addColumn<QString>("titel");
    QTest::addColumn<QString>("vorname");
    QTest::addColumn<QString>("nachname");
    QTest::addColumn<QString>("first");
    QTest::newRow("Frau Dr.") << " frau " << "Dr." << "Anna" << "Muster" << "Sehr geehrte Dr. Anna Muster,";
    QTest::newRow("Herr") << "Herr" << "" << "Max" << "Muster" << "Sehr geehrter Max Muster,";
    QTest::newRow("no names") << "Frau" << "Dr." << "" << " " << "Sehr geehrte Damen und Herren,";
    QTest::newRow("ampersand") << "" << "" << "Anna & Max" << "Muster" << "Sehr geehrter Anna & Max Muster,";
  }
  void mailto() {
    QFETCH(QString, anrede);
    QFETCH(QString, titel);
    QFETCH(QString, vorname);
    QFETCH(QString, nachname);
    QFETCH(QString, first);
    const QString body = fv::emailSalutationBody(anrede, titel, vorname, nachname);
    // The body is the first line, five CRLFs, the closing phrase, and a final CRLF.
    QCOMPARE(body, first + QString("\r\n").repeated(5) + "Mit freundlichen Grüßen\r\n");
    const QUrl url = fv::mailtoUrl("anna@example.org", body);
    QVERIFY(url.isValid());
    QCOMPARE(url.scheme(), QString("mailto"));
    QCOMPARE(url.path(), QString("anna@example.org"));
    // The body decodes back unchanged, and there is one query item only, so the "&" in a name does
    // not split the body into further parameters.
    QCOMPARE(QUrlQuery(url).queryItemValue("body", QUrl::FullyDecoded), body);
    QCOMPARE(QUrlQuery(url).queryItems().size(), 1);
  }
  void mailtoRefusesHeaders() {
    // An address containing a line break, or made only of blanks, gives an empty URL, so no extra
    // header line can come through the address.
    QVERIFY(fv::mailtoUrl("a@example.org\r\nBcc: b@example.org", "x").isEmpty());
    QVERIFY(fv::mailtoUrl("a@example.org\nCc: b", "x").isEmpty());
    QVERIFY(fv::mailtoUrl("  ", "x").isEmpty());
  }

  void sums() {
    using S = fv::AngebotRechnungSums;
    // Offer 1000 net at 19 %, one invoice of 600 net, paid 714.
    const S s = fv::angebotRechnungSums(fv::DocumentAmounts{1000, 190, 1190, 0}, {fv::DocumentAmounts{600, 114, 714, 714}});
    // Columns 0 to 2 hold net, tax and gross. Offer minus invoices: 1000 − 600 = 400, 190 − 114 =
    // 76, and 1190 − 714 = 476.
    QCOMPARE((QStringList{s.text(0, S::AngebotOffen), s.text(1, S::AngebotOffen), s.text(2, S::AngebotOffen)}),
             (QStringList{"400,00", "76,00", "476,00"}));
    QCOMPARE(s.text(2, S::Gezahlt), QString("714,00"));
    // The invoice's gross 714 is fully paid: 714 − 714 = 0, and a zero prints as an empty string.
    // Paid has a value only in column 2.
    QCOMPARE(s.text(2, S::Offen), QString());
    QCOMPARE(s.text(0, S::Gezahlt), QString());
    QCOMPARE(s.text(2, S::Angebot), QString("1.190,00"));
    // 0.30 offered, 0.10 + 0.20 invoiced: nothing open, in cents.
    const S cents = fv::angebotRechnungSums(fv::DocumentAmounts{0.30, 0, 0.30, 0},
                                            {fv::DocumentAmounts{0.10, 0, 0.10, 0}, fv::DocumentAmounts{0.20, 0, 0.20, 0.05}});
    // 0.30 − 0.10 − 0.20 must come out as exactly zero, hence empty. The open amount is 0.30 gross
    // minus 0.05 paid, which is 0,25.
    QCOMPARE(cents.text(0, S::AngebotOffen), QString());
    QCOMPARE(cents.text(2, S::Offen), QString("0,25"));
    // An invoice without offer: the offer columns stay empty.
    const S alone = fv::angebotRechnungSums(std::nullopt, {fv::DocumentAmounts{100, 19, 119, 50}});
    QCOMPARE(alone.text(2, S::Angebot), QString());
    QCOMPARE(alone.text(2, S::AngebotOffen), QString());
    QCOMPARE(alone.text(2, S::Offen), QString("69,00"));
  }

  // Adds one row per engine, so the references tab is read on both databases.
  void linkedRows_data() { fv::test::addEngines(); }
  // The references tab reads the shown fields of the linked elements: dates,
  // Booleans, list values, captions, standard fields and employees as the
  // grid shows them; an element changed in memory shows its changes, a
  // deleted one no caption, an empty link no row. A field the class lacks
  // (read through whole elements) leaves the other cells as they are.
  void linkedRows() {
    FV_TEST_DATABASE(db);
    auto hp = db.handler();
    TQVDatabaseHandler *h = hp.get();
    fv::model::ElementSchema().EnsureTables(h);
    TElementTypInfos types;
    const TElementTypInfo &kundeType = *types.FindItemForID(0);
    // The definitions belong to the type with ID 0 (kundeType). The form below describes a list
    // reference to TEBAktion.
    fv::ElementDetailDefinitions refs(h, types, kundeType, true);
    fv::DetailDefinitionForm f;
    f.name = "Aktionen";
    f.datentyp = fv::ddReference;
    f.listTyp = true;
    f.referenzTyp = "TEBAktion";
    // The same setup runs twice. The second pass adds "Unbekannt", a field the action class lacks,
    // which should give one extra empty cell per row.
    const QString kinds[] = {"Datum,Art,Caption,Erledigt,ID,CreatedUser", "Datum,Art,Caption,Erledigt,ID,CreatedUser,Unbekannt"};
    for (const QString &shown : kinds) {
      const bool unknown = shown.endsWith("Unbekannt");
      f.name = unknown ? "Aktionen mit Unbekannt" : "Aktionen";
      f.counterpartName = unknown ? "Kunden mit Unbekannt" : "Kunden";
      f.referenzShowValues = shown;
      // Saving the form creates the detail definition. Its ID keys the link rows and seeds the
      // element IDs.
      TEntityBean *d = refs.Save(f, nullptr);
      const int detail = d->GetID();
      // The IDs derive from the detail ID, so the two passes never collide. For detail 3: customer
      // 903000, actions 903001–903004, links 903051–903055.
      const int kunde = 900000 + detail * 1000;
      h->ExecSQL("INSERT INTO [Kunde] ([ID],[VersionHistory],[VersionHistoryActive],[Name]) VALUES (:p1,1,1,'K')",
                 TVariantArray{kunde});
      auto aktion = [&](int id, const QString &name, const QString &art, double datum, int erledigt, int user) {
        h->ExecSQL("INSERT INTO [Aktion] ([ID],[VersionHistory],[VersionHistoryActive],[Name],[Art],[Datum],[Erledigt],"
                   "[CreatedUser]) VALUES (:p1,1,1,:p2,:p3,:p4,:p5,:p6)",
                   TVariantArray{kunde + id, name, art, datum, erledigt, user});
      };
      auto link = [&](int id, int target) {
        h->ExecSQL("INSERT INTO [KundeDetailWert] ([ID],[VersionHistory],[VersionHistoryActive],[Kunde_ID],[Detail_ID],"
                   "[WertInt]) VALUES (:p1,1,1,:p2,:p3,:p4)",
                   TVariantArray{kunde + 50 + id, kunde, detail, target > 0 ? kunde + target : 0});
      };
      aktion(1, "Anruf", "Telefon", 41000.5, 1, 7);
      aktion(2, "Besuch vor Ort", "", 0.0, 0, 0);
      aktion(3, "Schreiben", "E-Mail", 41001.0, 0, 0);
      aktion(4, "Gelöscht", "Telefon", 41002.0, 0, 0);
      for (int i = 1; i <= 4; ++i) link(i, i);
      link(5, 0);
      // Action 4 is deleted after being linked, so its link points to a missing element. That is
      // the placeholder row with all cells empty.
      h->ExecSQL("DELETE FROM [Aktion] WHERE [ID]=:p1", TVariantArray{kunde + 4});

      // The global list is emptied so the beans below are loaded fresh. Action 3 is then changed
      // in memory only ("Brief"), never stored, and its row must show "Brief".
      TEntityBeanGlobalList::Instance().Clear();
      TEntityBean *changed = TEntityBeanGlobalList::Instance().FindOrCreate(
          kunde + 3, *types.FindItemForEBClassName("TEBAktion")->EBClass(), h);
      changed->Load();
      changed->SetValue(QStringLiteral("Art"), QStringLiteral("Brief"));
      TEntityBean *k = TEntityBeanGlobalList::Instance().FindOrCreate(kunde, *kundeType.EBClass(), h);
      k->Load();
      fv::ElementDetailTabsModel model(h, types);
      // The stub names employee 7 "Mitarbeiter 7". Action 2 has user 0 and shows an empty cell.
      model.employeeName = [](int id) { return QString("Mitarbeiter %1").arg(id); };
      model.Extract(k, &kundeType);
      QStringList got;
      for (int group = 0; group < model.TabCaptions(true).size(); ++group)
        for (const fv::DetailRow &r : model.Rows(true, group, false)) got << r.text + " = " + r.cells.join('|');
      got.sort();
      const QString extra = unknown ? "|" : "";
      // 41000.5 shows as "01.04.2012 12:00", and a 0.0 date is empty. Erledigt 1 shows as "Ja", 0
      // as "Nein". The ID cell holds the action's own ID.
      const QStringList want{
          "<Noch kein Element zugewiesen> = |||||" + extra,
          "Anruf = 01.04.2012 12:00|Telefon|Anruf|Ja|" + QString::number(kunde + 1) + "|Mitarbeiter 7" + extra,
          "Besuch vor Ort = ||Besuch vor Ort|Nein|" + QString::number(kunde + 2) + "|" + extra,
          "Schreiben = 02.04.2012 00:00|Brief|Schreiben|Nein|" + QString::number(kunde + 3) + "|" + extra,
      };
      QCOMPARE(got, want);
    }
  }

  void categories_data() { fv::test::addEngines(); }
  void categories() {
    FV_TEST_DATABASE(db);
    auto hp = db.handler();
    TQVDatabaseHandler *h = hp.get();
    fv::model::ElementSchema().EnsureTables(h);
    TElementTypInfos types;
    // The editor works on the categories of the type with ID 0. Reload reads the current tree
    // before any change.
    ElementMerkmaleEdit edit(h, *types.FindItemForID(0));
    edit.Reload();
    auto form = [](const QString &name, int parent) {
      ElementMerkmaleEdit::Form f;
      f.name = name;
      f.parentId = parent;
      return f;
    };
    // A name made only of blanks is refused with the name message.
    QCOMPARE(edit.CheckSave(form(" ", -1), -1), QString("Bitte tragen Sie einen Namen für die Kategorie bzw. das Merkmal ein."));
    // Save returns the new ID, and a parent of -1 makes a root. Region gets two children, and Nord
    // gets Hamburg below it.
    const int region = edit.Save(form("Region", -1), -1);
    const int sued = edit.Save(form("Süd", region), -1);
    const int nord = edit.Save(form("Nord", region), -1);
    const int hamburg = edit.Save(form("Hamburg", nord), -1);
    const int other = edit.Save(form("Andere", -1), -1);
    QVERIFY(edit.Changed());
    const auto tree = edit.Tree();
    // The roots come back sorted by name, "Andere" before "Region", and the children too, "Nord"
    // before "Süd".
    QCOMPARE(tree.size(), 2);
    QCOMPARE(tree.at(0).name, QString("Andere"));
    QCOMPARE(tree.at(1).children.size(), 2);
    QCOMPARE(tree.at(1).children.at(0).name, QString("Nord"));
    QCOMPARE(tree.at(1).children.at(0).children.at(0).id, hamburg);

    // Neither itself nor a descendant can become the parent; a sibling can.
    const QString self = "Sie können die Kategorie bzw. das Merkmal nicht sich selbst unterordnen.\r\n"
                         "Lassen Sie ggfs. den Punkt \"unterordnen unter\" frei.";
    QCOMPARE(edit.CheckSave(form("Region", region), region), self);
    // Hamburg is a grandchild of Region, so it is refused with the same message as Region itself.
    QCOMPARE(edit.CheckSave(form("Region", hamburg), region), self);
    // With an empty name, the parent check still returns the cycle message, not the name message.
    QCOMPARE(edit.CheckSave(form("", hamburg), region), self);
    // Süd is Nord's sibling, not its descendant, so it is accepted as Nord's new parent.
    QCOMPARE(edit.CheckSave(form("Nord", sued), nord), QString());
    // Save does not rely on a prior CheckSave: given the same cycling form, it throws.
    QVERIFY_THROWS_EXCEPTION(std::exception, edit.Save(form("Region", hamburg), region));

    // Deepest first; the whole subtree goes, the other root stays.
    const QList<int> order = edit.Subtree(region);
    QCOMPARE(order.first(), hamburg);
    QCOMPARE(order.last(), region);
    QCOMPARE(order.size(), 4);
    edit.Remove(region);
    // Only "Andere" remains in the type's category table.
    QCOMPARE(h->CalcSQL_Int(-1, "SELECT COUNT(*) FROM KundeMerkmal"), 1);
    QCOMPARE(edit.Tree().size(), 1);
    QCOMPARE(edit.Tree().first().id, other);
  }
};

// Supplies main(), which creates the Qt application object and runs every private slot of
// DetailEditorsTest.
QTEST_MAIN(DetailEditorsTest)
#include "tst_detaileditors.moc"
