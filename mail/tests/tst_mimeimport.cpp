// Fetched messages turned into a mail's fields and flattened parts, one
// small message file per case (mail/tests/data, named after what it shows),
// and the header decoding.
#include "core/DateSerial.h"
#include "mail/retrieval/MimeImport.h"

#include <QtTest>

using namespace fv::mail;

namespace {

// Reads one case file from the directory compiled in as MAIL_TEST_DATA. A missing or unreadable
// file stops the whole run through qFatal instead of failing a single row, so a renamed data file
// shows up at once.
QByteArray readData(const QString &name)
{
  QFile f(QStringLiteral(MAIL_TEST_DATA "/") + name);
  if (!f.open(QIODevice::ReadOnly)) qFatal("missing test file");
  return f.readAll();
}

// "type:kind:parent[file]" per part, kinds T, A, H.
QString partsOf(const ImportedMail &m)
{
  QStringList out;
  for (const ImportedPart &p : m.parts) {
    // Any kind that is neither Textpart nor Attachment prints as H, so a further PartKind value
    // would also appear as H in the expected strings.
    const char kind = p.kind == PartKind::Textpart ? 'T' : p.kind == PartKind::Attachment ? 'A' : 'H';
    // parentPartPlus1 is printed as it stands. In the first row the top-level parts show 0 and the
    // two alternatives under the multipart/alternative part show 1.
    QString s = QStringLiteral("%1:%2:%3").arg(p.contentType).arg(QLatin1Char(kind)).arg(p.parentPartPlus1);
    // The bracketed name is added only when fileName is non-empty, so text parts print as
    // type:kind:parent alone.
    if (!p.fileName.isEmpty()) s += QLatin1Char('[') + p.fileName + QLatin1Char(']');
    out << s;
  }
  // Parts are joined by single blanks and compared as one string, so the expected part order
  // matters.
  return out.join(QLatin1Char(' '));
}

} // namespace

class TestMimeImport : public QObject {
  Q_OBJECT
private slots:
  void messages_data()
  {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("head");   // contentType|mime|textparts|attachments|subject
    QTest::addColumn<QString>("people"); // fromName|fromEmail|to|cc
    QTest::addColumn<QString>("parts");
    // Every multipart or non-text row expects an empty body. The single text/plain messages expect
    // their decoded text with the trailing CRLF kept.
    QTest::addColumn<QString>("body");
    // Three text parts here: the multipart/alternative part counts as a text part along with its
    // text/plain and text/html children, while the pdf is the one attachment.
    QTest::newRow("mixed, alternative, pdf")
        << "mixed-alternative-pdf.eml" << "multipart/mixed|1|3|1|Rechnung"
        << "Eva Muster|eva@muster.de|Max <max@firma.de>, info@kunde.de|chef@firma.de"
        << "multipart/alternative:T:0 text/plain:T:1 text/html:T:1 application/pdf:A:0[rechnung.pdf]" << "";
    QTest::newRow("8-bit Latin-1 body, Q words")
        << "latin1-8bit-body.eml" << "text/plain|0|0|0|Grüße aus Köln"
        << "Jürgen Müller|juergen@example.de|eva@muster.de|" << "" << "Schöne Grüße\r\n";
    // The image has kind H, and attachmentCount is 0, so a part of kind H is not counted as an
    // attachment.
    QTest::newRow("inline image by content id")
        << "inline-image-content-id.eml" << "multipart/related|1|1|0|Bild" << "|a@b.de|c@d.de|"
        << "text/html:T:0 image/png:H:0" << "";
    // The expected file name has underscores where the embedded subject checked in
    // contentsAndAddresses has ':' and '/'.
    QTest::newRow("forwarded message as .eml")
        << "forwarded-message-as-eml.eml" << "multipart/mixed|1|1|1|Fwd: Angebot" << "|a@b.de|c@d.de|"
        << "text/plain:T:0 message/rfc822:A:0[Angebot_ 12_2026.eml]" << "";
    // fromName comes without the quotes, while the to field keeps the quoted display name as
    // written.
    QTest::newRow("quoted comma in a display name")
        << "quoted-comma-in-display-name.eml" << "text/plain|0|0|0|Komma"
        << "Muster, Eva|eva@muster.de|\"Muster, Eva\" <eva@muster.de>, max@firma.de|" << "" << "Hallo\r\n";
    QTest::newRow("padded encoded words") << "padded-encoded-words.eml" << "text/plain|0|0|0|über"
                                          << "über|u@x.de|u@x.de|" << "" << "x\r\n";
    // Even with a charset the importer does not know, the body still reads "Grüße".
    QTest::newRow("unknown charset") << "unknown-charset-falls-back.eml" << "text/plain|0|0|0|Zeichensatz"
                                     << "|a@b.de|c@d.de|" << "" << "Grüße\r\n";
    // A message that is only a pdf has that type at the top and yields a single attachment part
    // with parent value 0, and no text parts.
    QTest::newRow("a pdf alone") << "single-pdf-without-text.eml" << "application/pdf|1|0|1|Scan" << "|a@b.de|c@d.de|"
                                 << "application/pdf:A:0[scan.pdf]" << "";
  }
  void messages()
  {
    QFETCH(QString, file);
    // The second argument is the fetch time, which missingDateIsFetchTime shows taking the place
    // of an absent Date header.
    const ImportedMail m = ImportMessage(readData(file), 1.0);
    // Fields are joined in the order declared for the head column, with mime printed as a number.
    const QString head = QStringList{m.contentType, QString::number(m.mime), QString::number(m.textpartCount),
                                     QString::number(m.attachmentCount), m.subject}
                             .join(QLatin1Char('|'));
    QTEST(head, "head");
    // An empty cc leaves a trailing '|' in the expected string, as in the first rows.
    QTEST(QStringList({m.fromName, m.fromEmail, m.to, m.cc}).join(QLatin1Char('|')), "people");
    QTEST(partsOf(m), "parts");
    QTEST(m.body, "body");
  }

  void contentsAndAddresses()
  {
    const ImportedMail m = ImportMessage(readData(QStringLiteral("mixed-alternative-pdf.eml")), 1.0);
    // Index 1 is the text/plain part in partsOf order, and its content is compared as UTF-8 bytes.
    QCOMPARE(m.parts[1].content, QStringLiteral("Grüße").toUtf8());
    // Index 3 is the pdf, whose content holds the decoded file bytes.
    QCOMPARE(m.parts[3].content, QByteArray("%PDF-1.4\n"));
    // The expected ID carries no angle brackets.
    QCOMPARE(m.messageID, QStringLiteral("abc@muster.de"));
    // 10:30 at +01:00 is 09:30 UTC, shown in the workstation's time.
    QCOMPARE(fv::serialToDateTime(m.messageDate).toUTC(), QDateTime(QDate(2026, 12, 15), QTime(9, 30), Qt::UTC));
    // Two entries, one for each address in the to field of the first row.
    QCOMPARE(m.toList.size(), size_t(2));
    const ImportedMail comma = ImportMessage(readData(QStringLiteral("quoted-comma-in-display-name.eml")), 1.0);
    // The comma inside the quoted display name does not split an entry, so there are still two.
    QCOMPARE(comma.toList.size(), size_t(2));
    // The entry's address is the bare address, without the display name.
    QCOMPARE(comma.toList[0].address, QStringLiteral("eva@muster.de"));
    const ImportedMail forwarded = ImportMessage(readData(QStringLiteral("forwarded-message-as-eml.eml")), 1.0);
    // The rfc822 part keeps the forwarded message as text, including its own header lines.
    QVERIFY(forwarded.parts[1].content.contains("Subject: Angebot: 12/2026"));
  }

  void missingDateIsFetchTime()
  {
    // The fetch time passed in comes back unchanged as messageDate.
    QCOMPARE(ImportMessage(readData(QStringLiteral("no-date-header.eml")), 46000.5).messageDate, 46000.5);
  }

  void garbageNeverThrows_data()
  {
    QTest::addColumn<QByteArray>("raw");
    QTest::newRow("empty") << QByteArray();
    // The length is given explicitly because the literal starts with a NUL byte, where the const
    // char * constructor alone would stop.
    QTest::newRow("binary") << QByteArray("\x00\xff\x01\r\n\r\n", 6);
    // The boundary is opened but never closed.
    QTest::newRow("open boundary") << QByteArray("Content-Type: multipart/mixed; boundary=x\r\n\r\n--x\r\n");
    // Builds 200 nested multipart headers, each opening its own boundary and never closing it.
    QTest::newRow("deep nesting") << [] {
      QByteArray r;
      for (int i = 0; i < 200; ++i) r += "Content-Type: multipart/mixed; boundary=b" + QByteArray::number(i) + "\r\n\r\n--b" + QByteArray::number(i) + "\r\n";
      return r;
    }();
  }
  void garbageNeverThrows()
  {
    QFETCH(QByteArray, raw);
    const ImportedMail m = ImportMessage(raw, 2.0);
    // A thrown exception would fail the row. The bound also checks that 200 nesting levels yield
    // fewer than 200 parts.
    QVERIFY(m.parts.size() < 200);
  }

  void decode_data()
  {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("B word, prefix in lower case") << "=?utf-8?B?w7xiZXI=?=" << "über";
    QTest::newRow("Q word UTF-8") << "=?UTF-8?Q?Gr=C3=BC=C3=9Fe?=" << "Grüße";
    QTest::newRow("Q words ISO-8859-1, underscore as blank") << "=?ISO-8859-1?Q?Gr=FC=DFe_aus_K=F6ln?=" << "Grüße aus Köln";
    // Two padded B words separated by a blank are joined without the blank.
    QTest::newRow("padded B words joined") << "=?UTF-8?B?w7w=?= =?UTF-8?B?YmVy?=" << "über";
    // The bytes of one UTF-8 character are split over two words, so they must be joined before
    // decoding for the result to be "ü".
    QTest::newRow("a character split over two words") << "=?UTF-8?Q?=C3?= =?UTF-8?Q?=BC?=" << "ü";
    QTest::newRow("plain text around words") << "Re: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?= von uns" << "Re: Grüße von uns";
    // Text that is UTF-8 mis-read as Latin-1 is turned back into the intended characters.
    QTest::newRow("UTF-8 read as Latin-1 repaired") << "GrÃ¼ÃŸe" << "Grüße";
    // Code point 128 is read in the Windows-1252 meaning, where that byte is the euro sign.
    QTest::newRow("Windows-1252 range") << QString(QChar(128)) + QStringLiteral(" 5") << "€ 5";
    // Text starting with "%PDF" is returned untouched, even though it looks like mis-read UTF-8.
    QTest::newRow("PDF signature untouched") << "%PDFÃ¼" << "%PDFÃ¼";
    QTest::newRow("plain") << "Angebot" << "Angebot";
    QTest::newRow("empty") << "" << "";
  }
  void decode()
  {
    QFETCH(QString, text);
    QTEST(DecodeEmailString(text), "expected");
  }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestMimeImport)
#include "tst_mimeimport.moc"
