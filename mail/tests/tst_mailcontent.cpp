// Reading a stored mail: the content types, the header-text decoding, which
// text a mail shows, and the browser that shows it: cid: images from the
// mail's own parts without temporary files, remote images only while allowed
// and never a file from the disk, links only to the web and mail.
#include "mail/content/ContentTypes.h"
#include "mail/content/EmailBrowser.h"
#include "mail/content/EmailContent.h"
#include "testsupport/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace fv::mail;

namespace {

// Encodes a solid-colour image as PNG bytes, so the size of a loaded resource shows which image
// arrived.
QByteArray png(int w, int h, QColor color = Qt::red)
{
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(color);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

MailPart textPart(const QString &type, const QString &text)
{
  MailPart p;
  p.type = PartText;
  p.contentType = type;
  p.content = text.toUtf8();
  return p;
}

// An inline image part whose content ID is what a cid: source in the HTML refers to.
MailPart imagePart(const QString &cid, const QByteArray &bytes)
{
  MailPart p;
  p.type = PartHtmlContent;
  p.contentID = cid;
  p.contentType = QStringLiteral("image/png");
  p.fileName = QStringLiteral("bild.png");
  p.content = bytes;
  return p;
}

// Counts what the browser asks the network for.
class CountingNetwork : public QNetworkAccessManager {
public:
  QList<QUrl> requested;

protected:
  QNetworkReply *createRequest(Operation op, const QNetworkRequest &request, QIODevice *data) override
  {
    // Records every URL before passing the request on, so a test can prove no request happened.
    requested << request.url();
    return QNetworkAccessManager::createRequest(op, request, data);
  }
};

// A loopback web server answering every request with one fixed response.
class OneAnswerServer : public QTcpServer {
public:
  explicit OneAnswerServer(QByteArray response) : m_response(std::move(response))
  {
    connect(this, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket *s = nextPendingConnection()) {
        connect(s, &QTcpSocket::readyRead, s, [this, s] {
          // Answers only once the data read contains the blank line ending the headers, then
          // closes the connection.
          if (!s->readAll().contains("\r\n\r\n")) return;
          s->write(m_response);
          s->disconnectFromHost();
        });
      }
    });
    // Listens on loopback with a free port; url() builds addresses from that port.
    listen(QHostAddress::LocalHost);
  }
  QUrl url(const QString &path) const
  {
    return QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(serverPort()).arg(path));
  }

private:
  QByteArray m_response;
};

// Content-Length is the real body size unless announced is given, which lets a row claim more
// bytes than it sends.
QByteArray httpResponse(const QByteArray &body, qint64 announced = -1)
{
  return "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: " +
         QByteArray::number(announced < 0 ? body.size() : announced) + "\r\n\r\n" + body;
}

// Asks the document for the resource the browser supplied; in these tests a blocked or missing
// image comes back as 1x1.
QImage resourceImage(EmailBrowser &browser, const QString &source)
{
  return browser.document()->resource(QTextDocument::ImageResource, QUrl(source)).value<QImage>();
}

} // namespace

class TestMailContent : public QObject {
  Q_OBJECT

private slots:
  void initTestCase()
  {
    // Anything written to the temporary folder would show up here.
    m_temp = fv::test::freshTempDir(QStringLiteral("mailcontent-tmp"));
    // QDir::tempPath() follows TMPDIR on Unix; the check confirms the redirect before any test
    // relies on it.
    qputenv("TMPDIR", QFile::encodeName(m_temp));
    QCOMPARE(QDir::tempPath(), QDir(m_temp).absolutePath());
  }

  void contentTypes_data()
  {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("type");
    QTest::newRow("upper case") << "A.PDF" << "application/pdf";
    QTest::newRow("last extension") << "x.tar.gz" << "application/gzip";
    QTest::newRow("unknown") << "bericht.xyz" << "default/x";
    QTest::newRow("no extension") << "README" << "default/x";
    // Only a dot in the last path part counts as an extension, so the folder's ".pdf" is ignored.
    QTest::newRow("dot in folder only") << "ordner.pdf/datei" << "default/x";
    QTest::newRow("eps before ps") << "plan.eps" << "application/postscript";
    QTest::newRow("rtf: first pair wins") << "brief.rtf" << "application/rtf";
    QTest::newRow("xml: first pair wins") << "daten.xml" << "application/xml";
    QTest::newRow("jpeg") << "foto.Jpeg" << "image/jpeg";
    QTest::newRow("mov") << "film.mov" << "video/quicktime";
    // Extensions match whole, so "xgz" is not taken for "gz".
    QTest::newRow("ending in a known name") << "x.xgz" << "default/x";
  }
  void contentTypes()
  {
    QFETCH(QString, file);
    QFETCH(QString, type);
    QCOMPARE(GetContentTypeFromFileName(file, QStringLiteral("default/x")), type);
  }

  void decode_data()
  {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("plain") << "Angebot" << "Angebot";
    // Encoded words are decoded regardless of the case of the charset name; two words and the
    // plain text between them are joined.
    QTest::newRow("base64 words") << "=?utf-8?B?R3LDvMOfZQ==?= und =?UTF-8?B?w6Q=?=" << "Grüße und ä";
    QTest::newRow("quoted word") << "=?UTF-8?Q?Gr=C3=BC=C3=9Fe_dich?=" << "Grüße_dich";
    // UTF-8 bytes that were read as Latin-1 are turned back into the intended characters.
    QTest::newRow("utf-8 read as latin-1") << "Gr\u00c3\u00bc\u00c3\u009fe sch\u00c3\u00b6n" << "Grüße schön";
    QTest::newRow("cp1252 range") << "5 \u0080 \u0084x\u0093 \u0081" << "5 € „x“ \u0081";
    QTest::newRow("binary kept") << "%PDF-1.4 \u0080" << "%PDF-1.4 \u0080";
    QTest::newRow("empty result keeps text") << "=?UTF-8?B?\?=" << "=?UTF-8?B?\?=";
  }
  void decode()
  {
    QFETCH(QString, text);
    QFETCH(QString, decoded);
    QCOMPARE(DecodeStoredEmailString(text), decoded);
  }

  void content_data()
  {
    QTest::addColumn<QList<int>>("partKinds"); // 0 plain, 1 html, 2 "text", 3 attachment
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<bool>("noHtml");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isHtml");
    // With several HTML parts the last one wins: html2 at index 2.
    QTest::newRow("last html part") << QList<int>{0, 1, 1} << "" << "multipart/alternative" << false << "<p>html2</p>"
                                    << true;
    // noHtml set: the plain and "text" parts are joined in order, while the HTML part and the
    // attachment are skipped.
    QTest::newRow("no html: plain parts joined") << QList<int>{0, 1, 2, 3} << "" << "multipart/mixed" << true
                                                 << "plain0text2" << false;
    QTest::newRow("no parts: body") << QList<int>{} << "Hallo" << "text/plain" << false << "Hallo" << false;
    QTest::newRow("only attachment: body") << QList<int>{3} << "Text" << "multipart/mixed" << false << "Text" << false;
    QTest::newRow("single-part html by type") << QList<int>{} << "<p>Hallo</p>" << "text/html; charset=utf-8" << false
                                              << "<p>Hallo</p>" << true;
    // A <head> tag in the body marks it as HTML, regardless of case and even with an empty content
    // type and noHtml set.
    QTest::newRow("<head> in the body") << QList<int>{} << "<html><Head></head>x</html>" << "" << true
                                        << "<html><Head></head>x</html>" << true;
    // Only the exact type text/html counts; text/htmlx stays plain.
    QTest::newRow("html type not a prefix") << QList<int>{} << "x" << "text/htmlx" << false << "x" << false;
  }
  void content()
  {
    QFETCH(QList<int>, partKinds);
    QFETCH(QString, body);
    QFETCH(QString, contentType);
    QFETCH(bool, noHtml);
    QFETCH(QString, text);
    QFETCH(bool, isHtml);
    std::vector<MailPart> parts;
    for (int i = 0; i < partKinds.size(); ++i) {
      switch (partKinds[i]) {
      case 0: parts.push_back(textPart(QStringLiteral("text/plain"), QStringLiteral("plain%1").arg(i))); break;
      case 1: parts.push_back(textPart(QStringLiteral("TEXT/HTML"), QStringLiteral("<p>html%1</p>").arg(i))); break;
      case 2: parts.push_back(textPart(QStringLiteral("text"), QStringLiteral("text%1").arg(i))); break;
      default: {
        MailPart a;
        a.type = PartAttachment;
        a.contentType = QStringLiteral("text/plain");
        a.content = "anhang";
        parts.push_back(a);
      }
      }
    }
    const MailContent c = GetContent(parts, body, contentType, noHtml);
    QCOMPARE(c.text, text);
    QCOMPARE(c.isHtml, isHtml);
  }

  // cid: images come from the parts, in memory; nothing lands in the
  // temporary folder. Missing ones are named in the warning.
  void cidImagesFromParts()
  {
    EmailBrowser browser;
    browser.resize(400, 300);
    const std::vector<MailPart> parts{
        textPart(QStringLiteral("text/html"),
                 QStringLiteral("<html><body><img src=\"cid:1234\"><img src=\"cid:bild@x\"><img src=\"cid:fehlt\">"
                                "</body></html>")),
        imagePart(QStringLiteral("1234"), png(7, 5)), imagePart(QStringLiteral("<BILD@X>"), png(3, 2, Qt::blue))};
    const ShownMail shown = browser.showMail(parts, {}, QStringLiteral("multipart/related"));
    QVERIFY(shown.content.isHtml);
    QCOMPARE(shown.usedParts, (QList<int>{1, 2}));
    QCOMPARE(shown.errorText, QStringLiteral("Grafikdatei \"cid:fehlt\" nicht gefunden."));
    QVERIFY(!shown.hasExternalImages);
    // Rendering makes the document ask for its image resources.
    browser.grab();
    QCOMPARE(resourceImage(browser, QStringLiteral("cid:1234")).size(), QSize(7, 5));
    QCOMPARE(resourceImage(browser, QStringLiteral("cid:bild@x")).size(), QSize(3, 2));
    // Hidden entries are listed too, so no file of any kind may land in the temporary folder.
    QCOMPARE(QDir(m_temp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
  }

  // A file: or relative source is never read, even when the file exists.
  void localFilesNeverLoaded()
  {
    const QString dir = fv::test::freshTempDir(QStringLiteral("mailcontent-local"));
    const QString file = dir + QStringLiteral("/geheim.png");
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(png(9, 9));
    f.close();
    const QString fileUrl = QUrl::fromLocalFile(file).toString();
    EmailBrowser browser;
    // The folder is a search path, so "geheim.png" would resolve there if local loading were
    // allowed.
    browser.setSearchPaths({dir});
    browser.resize(400, 300);
    const QString html = QStringLiteral("<html><body><img src=\"%1\"><img src=\"geheim.png\"><img src=\"%2\"></body></html>")
                             .arg(fileUrl, file);
    const ShownMail shown = browser.showMail({textPart(QStringLiteral("text/html"), html)}, {}, {});
    browser.grab();
    for (const QString &source : {fileUrl, QStringLiteral("geheim.png"), file})
      QCOMPARE(resourceImage(browser, source).size(), QSize(1, 1));
    QCOMPARE(shown.errorText, QStringList({MissingImageText(fileUrl), MissingImageText(QStringLiteral("geheim.png")),
                                           MissingImageText(file)})
                                  .join(QStringLiteral("\r\n")));
    // A stylesheet link is not fetched from the disk either.
    QCOMPARE(browser.document()->resource(QTextDocument::StyleSheetResource, QUrl::fromLocalFile(file)).toString(),
             QString());
  }

  // 175 off: no request at all, and the warning says so.
  void remoteImagesBlocked()
  {
    // The server would answer, so an empty request list shows the block and not a server failure.
    OneAnswerServer server(httpResponse(png(4, 4)));
    CountingNetwork network;
    EmailBrowser browser;
    browser.setNetworkAccessManager(&network);
    browser.resize(400, 300);
    const QUrl url = server.url(QStringLiteral("pixel.png"));
    const ShownMail shown = browser.showMail(
        {textPart(QStringLiteral("text/html"), QStringLiteral("<p>x<img src=\"%1\"></p>").arg(url.toString()))}, {}, {});
    browser.grab();
    // Gives any request that might start time to reach the network manager.
    QTest::qWait(50);
    QVERIFY(shown.hasExternalImages);
    QVERIFY(network.requested.isEmpty());
    QCOMPARE(shown.warningText(false), kExternalImagesBlockedText);
    QCOMPARE(shown.warningText(true), QString());
  }

  // 175 on: the program fetches the image; an image beyond the limit is dropped.
  void remoteImagesFetchedWithinLimit_data()
  {
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<bool>("ok");
    QTest::newRow("small image") << httpResponse(png(6, 4)) << true;
    QTest::newRow("announced too large")
        << httpResponse(png(6, 4), EmailBrowser::kMaxRemoteImageBytes + 1) << false;
  }
  void remoteImagesFetchedWithinLimit()
  {
    QFETCH(QByteArray, response);
    QFETCH(bool, ok);
    OneAnswerServer server(response);
    CountingNetwork network;
    EmailBrowser browser;
    browser.setNetworkAccessManager(&network);
    browser.setRemoteImagesAllowed(true);
    browser.resize(400, 300);
    QSignalSpy finished(&browser, &EmailBrowser::remoteImageFinished);
    const QUrl url = server.url(QStringLiteral("bild.png"));
    browser.showMail({textPart(QStringLiteral("text/html"), QStringLiteral("<img src=\"%1\">").arg(url.toString()))},
                     {}, {});
    browser.grab();
    // Waits up to ten seconds for the fetch result; argument 1 of the signal tells whether the
    // image was taken.
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.first().at(1).toBool(), ok);
    QCOMPARE(network.requested, QList<QUrl>{url});
    QCOMPARE(resourceImage(browser, url.toString()).size(), ok ? QSize(6, 4) : QSize(1, 1));
  }

  // HTML while 174 says "as text": the text of the document, no markup.
  void htmlShownAsText()
  {
    EmailBrowser browser;
    browser.setHtmlAllowed(false);
    const ShownMail shown = browser.showMail(
        {textPart(QStringLiteral("text/plain"), QStringLiteral("Nur Text")),
         textPart(QStringLiteral("text/html"), QStringLiteral("<b>fett</b>"))},
        {}, {});
    QCOMPARE(browser.toPlainText(), QStringLiteral("Nur Text"));
    QVERIFY(!shown.content.isHtml);
    browser.showMail({}, QStringLiteral("<html><head></head><body><b>fett</b></body></html>"), QStringLiteral("text/html"));
    QCOMPARE(browser.toPlainText(), QStringLiteral("fett"));
    // The HTML is shown as its text only, so no bold weight appears in the document.
    QVERIFY(!browser.toHtml().contains(QLatin1String("font-weight:700")));
  }

  void links_data()
  {
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("opens");
    QTest::newRow("http") << "http://example.org/a" << true;
    QTest::newRow("https") << "HTTPS://example.org/" << true;
    QTest::newRow("mailto") << "mailto:a@b.de?subject=x" << true;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("relative") << "../start.exe" << false;
    QTest::newRow("anchor") << "#oben" << false;
    QTest::newRow("javascript") << "javascript:alert(1)" << false;
    QTest::newRow("smb") << "smb://server/freigabe" << false;
    // Has a scheme but no host, so it is not opened.
    QTest::newRow("http without host") << "http:/etc/passwd" << false;
  }
  void links()
  {
    QFETCH(QString, url);
    QFETCH(bool, opens);
    EmailBrowser browser;
    QList<QUrl> opened;
    browser.setLinkOpener([&](const QUrl &u) {
      opened << u;
      return true;
    });
    browser.showMail({textPart(QStringLiteral("text/html"), QStringLiteral("<a href=\"%1\">x</a>").arg(url))}, {}, {});
    // Emitting the signal directly stands for a user's click, without any mouse event.
    emit browser.anchorClicked(QUrl(url));
    QCOMPARE(opened.size(), opens ? 1 : 0);
    QCOMPARE(EmailBrowser::IsOpenableLink(QUrl(url)), opens);
  }

private:
  QString m_temp;
};

QTEST_MAIN(TestMailContent)
#include "tst_mailcontent.moc"
