// Writing and sending mail on both engines against the SMTP sink of the test
// run (STARTTLS, SSL/TLS, logins): what is saved (the four part layouts,
// images, filings), what goes over the wire (envelope, headers, charsets,
// the bytes kept as MessageRaw), where a sent mail lands, the server's
// refusals, the account's connection test and the mailto text.
#include "core/DateSerial.h"
#include "db/SecretStore.h"
#include "db/tests/DbTestUtil.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "mail/AccountPasswords.h"
#include "mail/sending/EmailComposer.h"
#include "model/Data.h"
#include "model/EBEmail.h"
#include "model/EBEmailAccount.h"
#include "model/EBEmailAssignment.h"
#include "model/EBEmailAttachment.h"
#include "model/EBEmailFolder.h"
#include "model/EBKontakt.h"
#include "model/ModelClasses.h"
#include "platform/Notifier.h"
#include "testsupport/TestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include <QTextCursor>
#include <QtTest>

using namespace fv::mail;
using fv::test::TestDatabase;

namespace {

// Shortcut to the process-wide bean list. `cleanup()` and `draftAndAsNew()` clear it so that beans
// are loaded again from the database instead of being found in memory from an earlier test or
// session.
TEntityBeanGlobalList &global() { return TEntityBeanGlobalList::Instance(); }

// Builds a 4x3 green PNG in memory. `layouts()` compares a stored image part against a fresh call,
// so the tests rely on every call giving equal bytes.
QByteArray png()
{
  QImage image(4, 3, QImage::Format_RGB32);
  image.fill(Qt::green);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Writes the bytes to dir/name, overwriting any earlier file of that name, and returns the full
// path that the composer receives as an image or attachment source.
QString writeFile(const QString &dir, const QString &name, const QByteArray &bytes)
{
  QFile f(dir + QLatin1Char('/') + name);
  f.open(QIODevice::WriteOnly);
  f.write(bytes);
  return f.fileName();
}

// Minimal quoted-printable decoder for checking bodies. "=" followed by CRLF is a soft line break
// and is dropped. "=XX" becomes one byte from two hex digits, so "Gr=FCe" gives 'G','r',0xFC,'e'.
// Any other byte, and an "=" with fewer than two bytes after it, is copied unchanged.
QByteArray decodeQuotedPrintable(const QByteArray &in)
{
  QByteArray out;
  for (qsizetype i = 0; i < in.size(); ++i) {
    // The soft break must be tested first, because otherwise "\r\n" would be parsed as two hex
    // digits and yield a zero byte.
    if (in[i] == '=' && i + 2 < in.size() && in[i + 1] == '\r' && in[i + 2] == '\n') {
      i += 2;
    } else if (in[i] == '=' && i + 2 < in.size()) {
      // Base-16 parse of the two characters after "=", e.g. "A4" gives 164. Skipping two more
      // positions moves past them.
      out += char(in.mid(i + 1, 2).toInt(nullptr, 16));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

// Returns the header block up to and including the CRLF of the last header line, but not the empty
// line. Callers therefore find the body at size()+2. If there is no CRLFCRLF, indexOf gives -1 and
// only the first byte is returned.
QByteArray headersOf(const QByteArray &message) { return message.left(message.indexOf("\r\n\r\n") + 2); }

// One database with an account on the sink; its sending context trusts the
// sink's certificate.
struct World {
  // Owns the database connection. Every other member uses it through `h`, so it has to outlive
  // `data`, the account and any composer made on this World.
  std::unique_ptr<TQVDatabaseHandler> handler;
  TQVDatabaseHandler *h;
  // `data` is built from this context. Its handler lambda captures `this`, so the context points
  // back into this World object.
  TData::Context context;
  std::unique_ptr<TData> data;
  std::unique_ptr<fv::SecretStore> secrets;
  // A copy of the sink's ports, credentials and certificate path. `newAccount()` and the refusal
  // tests read it.
  fv::test::SmtpSink sink;
  // Passed to every composer and to `OutgoingConnectionTest()`. It carries the transport factory,
  // the secret store, the module URL and the timeout.
  SendContext send;
  TEBEmailAccount *account = nullptr;

  World(const TestDatabase &db, const fv::test::SmtpSink &s, const QString &dir) : sink(s)
  {
    handler = db.handler();
    h = handler.get();
    // Tables are ensured before any bean below is created or stored.
    fv::model::ElementSchema().EnsureTables(h);
    context.handler = [this] { return h; };
    data = std::make_unique<TData>(context);
    // Account passwords are kept in a key file inside the shared temporary directory.
    secrets = std::make_unique<fv::SecretStore>(dir + QStringLiteral("/secrets.key"));
    const QList<QSslCertificate> trusted = QSslCertificate::fromPath(sink.certFile);
    // Each call makes a new SSL socket transport that accepts only the sink's certificate. This
    // lets STARTTLS and implicit TLS to localhost succeed.
    send.transport = [trusted] { return MakeSslSocketTransport(trusted); };
    send.secrets = secrets.get();
    // This URL appears in the X-Mailer header line that `sendToSink()` checks.
    send.moduleUrl = QStringLiteral("https://www.felvaro.example");
    // The SMTP timeout is 20000 ms, i.e. 20 seconds.
    send.timeoutMs = 20000;
    // Every test starts with this account as its default sender.
    account = newAccount(QStringLiteral("Büro"), QStringLiteral("Anna Muster"), QStringLiteral("anna@firma.example"));
  }

  // Points a new account at the sink's STARTTLS port with TLS required and a login. The password
  // goes into the secret store, and the account is stored before its default folders are created.
  // The tests later look up the draft, sent and inbox folders by type.
  TEBEmailAccount *newAccount(const QString &name, const QString &sender, const QString &address,
                              const QString &signature = {})
  {
    auto *a = TEBEmailAccount::Create(-1, h);
    a->SetName(name);
    a->SetSmtpSenderName(sender);
    a->SetSmtpSenderEmail(address);
    a->SetSmtpAttachment(signature);
    a->SetSmtpHost(QStringLiteral("localhost"));
    a->SetSmtpPort(sink.starttlsPort);
    a->SetSmtpTLS(int(SmtpSecurity::Required));
    a->SetSmtpLoginRequired(true);
    a->SetSmtpUser(sink.user);
    // With timespan folders set, a sent mail is filed in a child folder of the sent folder.
    // `sendToSink()` and `draftAndAsNew()` check exactly that parent.
    a->SetSmtpMakeTimespanFolders(2); // month
    WritePassword(*secrets, a, AccountPassword::Smtp, sink.password);
    a->Store();
    a->CreateDefaultFolders();
    return a;
  }

  // The parts as "content type|parent|kind" (parent "top" or the index).
  QStringList layout(TEBEmail *mail)
  {
    QStringList out;
    for (const MailPart &p : PartsOf(mail))
      out << QStringLiteral("%1|%2|%3")
                 .arg(p.contentType.section(QLatin1Char('/'), 0, 0) == QLatin1String("image") ? QStringLiteral("image")
                                                                                             : p.contentType)
                 .arg(p.parentPartPlus1 == 0 ? QStringLiteral("top") : QString::number(p.parentPartPlus1 - 1))
                 .arg(p.type);
    return out;
  }

  // The one mail the sink received with this subject.
  std::optional<fv::test::ReceivedMail> received(const QString &subject)
  {
    // The sink is shared by all tests, engines and runs, so the match is on an exact "Subject:
    // ...CRLF" line. This works only with subjects made by `uniqueSubject()`.
    for (const auto &m : fv::test::receivedMails(sink))
      if (m.bytes.contains("Subject: " + subject.toUtf8() + "\r\n")) return m;
    return std::nullopt;
  }
};

QString uniqueSubject(const QString &what)
{
  // Appends a random 64-bit number written in base 36. Mails from other rows or earlier runs that
  // are still in the sink therefore cannot match.
  return what + QLatin1Char(' ') + QString::number(QRandomGenerator::global()->generate64(), 36);
}

} // namespace

// Qt test class. Each slot builds its own database and World against one SMTP sink that is looked
// up once for the run.
class MailSendingTest : public QObject {
  Q_OBJECT

  std::optional<fv::test::SmtpSink> m_sink;
  // Shared temporary directory for written files and the secrets key.
  QString m_dir;

private slots:
  void initTestCase()
  {
    // Classes are registered before any database or bean is made.
    TQVDatabaseFactory::registerStandardClasses();
    fv::model::RegisterModelClasses();
    QString why;
    m_sink = fv::test::smtpSink(&why);
    // A missing sink fails the run only under CI. Elsewhere `m_sink` stays empty and `init()`
    // skips each test.
    if (!m_sink && fv::test::inCi()) QFAIL(qPrintable(why));
    m_dir = fv::test::freshTempDir(QStringLiteral("mailsending"));
  }
  void init()
  {
    // Runs before every test function. Without a sink, each test is skipped instead of crashing on
    // `*m_sink`.
    if (!m_sink) QSKIP("Kein SMTP-Sink");
  }
  // Drops all cached beans, so the next test's database does not see beans of the previous one.
  void cleanup() { global().Clear(); }

  // The four layouts of a saved HTML mail; an inserted image becomes a cid:
  // part, a file: source of the mail is dropped unread.
  void layouts_data()
  {
    // Each row gives the engine, whether an image and an attachment are added, the expected top
    // content type, and the part list in `World::layout()` form.
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("image");
    QTest::addColumn<bool>("attachment");
    QTest::addColumn<QString>("contentType");
    QTest::addColumn<QStringList>("parts");
    for (const QString &engine : {QStringLiteral("sqlite"), QStringLiteral("postgres")}) {
      // Names the row "<engine> <name>" and fills the engine column, leaving the remaining columns
      // to the caller.
      const auto row = [&](const char *name) -> QTestData & { return QTest::newRow(qPrintable(engine + QLatin1Char(' ') + name)) << engine; };
      row("plain html") << false << false << "multipart/alternative"
                        << QStringList{"text/plain|top|0", "text/html|top|0"};
      row("html, attachment") << false << true << "multipart/mixed"
                              << QStringList{"multipart/alternative|top|0", "text/plain|0|0", "text/html|0|0",
                                             "application/pdf|top|1"};
      // With an image, multipart/related wraps the HTML part and the image (parent index 1). The
      // image carries kind 2, the kind `layouts()` looks up as PartHtmlContent.
      row("html, image") << true << false << "multipart/alternative"
                         << QStringList{"text/plain|top|0", "multipart/related|top|0", "text/html|1|0", "image|1|2"};
      row("html, image, attachment") << true << true << "multipart/mixed"
                                     << QStringList{"multipart/alternative|top|0", "text/plain|0|0",
                                                    "multipart/related|0|0", "text/html|2|0", "image|2|2",
                                                    "application/pdf|top|1"};
    }
  }
  // Some engine rows may have no server. The TestDatabase constructor throws a QString, which
  // fails the row under CI and skips it elsewhere.
  void layouts()
  {
    QFETCH(QString, engine);
    QFETCH(bool, image);
    QFETCH(bool, attachment);
    QFETCH(QString, contentType);
    QFETCH(QStringList, parts);
    std::unique_ptr<TestDatabase> db;
    try {
      db = std::make_unique<TestDatabase>(engine);
    } catch (const QString &why) {
      if (fv::test::inCi()) QFAIL(qPrintable(why));
      QSKIP(qPrintable(why));
    }
    World w(*db, *m_sink, m_dir);
    fv::RecordingNotifier notifier;
    EmailComposer c(w.h, w.send);
    // Starts a new mail with one To address and no other preset fields.
    QVERIFY(c.InitializeNewEmail(nullptr, {}, {}, QStringLiteral("kunde@example.org"), {}));
    c.subject = QStringLiteral("Layout");
    c.setHtmlMode(true);
    QTextCursor cursor(&c.document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("Hallo"));
    if (image) QVERIFY(c.insertImage(cursor, writeFile(m_dir, QStringLiteral("logo.png"), png())));
    // The upper-case ".PDF" extension is still expected to give application/pdf.
    if (attachment) QVERIFY(c.addAttachment(writeFile(m_dir, QStringLiteral("Angebot.PDF"), "%PDF-1.4")));
    QVERIFY(c.Save());
    TEBEmail *mail = c.mail();
    QCOMPARE(mail->GetContentType(), contentType);
    QCOMPARE(mail->GetEncoding(), int(TEBEmail::EEMIME));
    QCOMPARE(w.layout(mail), parts);
    QCOMPARE(mail->GetAttachmentCount(), attachment ? 1 : 0);
    // The inline image must get a one- to four-digit Content-ID, keep the PNG bytes, and be
    // referenced from the HTML as src="cid:<id>".
    if (image) {
      const std::vector<MailPart> stored = PartsOf(mail);
      const MailPart &img = *std::find_if(stored.begin(), stored.end(), [](const MailPart &p) { return p.type == PartHtmlContent; });
      QVERIFY(QRegularExpression(QStringLiteral("^\\d{1,4}$")).match(img.contentID).hasMatch());
      QCOMPARE(img.content, png());
      const MailContent html = GetContent(stored, {}, {}, false);
      QVERIFY(html.text.contains(QStringLiteral("src=\"cid:") + img.contentID + QLatin1Char('"')));
    }
    // Saving a normal layout must not raise any notification.
    QCOMPARE(int(notifier.messages().size()), 0);
  }

  // To a, CC b, BCC c over STARTTLS with a login: the envelope, the headers,
  // the bytes kept, the folder it lands in, the BCC filing.
  void sendToSink_data() { fv::test::addEngines(); }
  // Sends to a To, a CC and a BCC row and compares the SMTP envelope and the wire bytes with what
  // is stored.
  void sendToSink()
  {
    FV_TEST_DATABASE(db);
    World w(db, *m_sink, m_dir);
    fv::RecordingNotifier notifier;
    // The contact's Email1 is the address a tied row sends to. It shows up as the third envelope
    // recipient.
    auto *kontakt = TEBKontakt::Create(-1, w.h);
    kontakt->SetValue(QStringLiteral("Name"), QStringLiteral("Carla Geheim"));
    kontakt->SetValue(QStringLiteral("Email1"), QStringLiteral("c@example.org"));
    kontakt->Store();
    EmailComposer c(w.h, w.send);
    QVERIFY(c.InitializeNewEmail(nullptr, {}, {}, {}, {}));
    const QString subject = uniqueSubject(QStringLiteral("Angebot"));
    c.subject = subject;
    // Includes a Latin-9 euro sign and a line starting with '.'. After decoding, the body must
    // still start that line with the dot and gain a final CRLF.
    c.plainText = QStringLiteral("Grüße €\r\n.Punkt am Anfang");
    // Writes into the first three rows, which relies on a new composer offering at least three
    // empty rows.
    c.rows()[0] = {RecipientTo, QStringLiteral("Alf <a@example.org>")};
    c.rows()[1] = {RecipientCC, QStringLiteral("b@example.org")};
    c.rows()[2].kind = RecipientBCC;
    QVERIFY(c.tieRow(2, kontakt));
    // On failure, the notifier texts are printed as the reason.
    QVERIFY2(c.Send(), qPrintable(notifier.texts().join(QLatin1Char('\n'))));
    TEBEmail *mail = c.mail();
    const auto got = w.received(subject);
    QVERIFY(got);
    QCOMPARE(got->from, QStringLiteral("anna@firma.example"));
    // The BCC address is in the envelope but must be absent from the headers, as checked below.
    QCOMPARE(got->recipients, (QStringList{"a@example.org", "b@example.org", "c@example.org"}));
    QCOMPARE(got->bytes, mail->GetMessageRaw());
    const QByteArray headers = headersOf(got->bytes);
    QVERIFY(!headers.contains("\nBcc:") && !headers.contains("c@example.org"));
    QVERIFY(headers.contains("\r\nX-Mailer: Felvaro 2013, https://www.felvaro.example\r\n"));
    QVERIFY(headers.contains("From: Anna Muster <anna@firma.example>\r\n"));
    QVERIFY(headers.contains("charset=ISO-8859-15"));
    QVERIFY(got->bytes.endsWith("\r\n"));
    // The body starts after the headers plus the CRLF of the empty line.
    const QByteArray body = got->bytes.mid(headers.size() + 2);
    QCOMPARE(FromLatin9(decodeQuotedPrintable(body)), QStringLiteral("Grüße €\r\n.Punkt am Anfang\r\n"));

    QCOMPARE(mail->GetSentReceived(), int(TEBEmail::ESSent));
    TEBEmailFolder *sent = w.account->GetFolderByType(TEBEmailFolder::EFSent);
    TEBEmailFolder *folder = mail->GetEmailFolder();
    // Because timespan folders are on, the mail lands in a child of the sent folder, not in the
    // sent folder itself.
    QVERIFY(folder && folder != sent);
    QCOMPARE(folder->Getparent(), sent);
    QCOMPARE(folder->GetEmailCount(), 1);
    QCOMPARE(w.account->GetFolderByType(TEBEmailFolder::EFDraft)->GetEmailCount(), 0);
    // Exactly one active filing of kind BCC must link the mail to the tied contact.
    QCOMPARE(w.h->CalcSQL_Int(-1, QStringLiteral("SELECT COUNT(*) FROM [EmailAssignment] WHERE [Email_ID]=:p1 AND "
                                                 "[RecipentKind]=:p2 AND [ElementID]=:p3 AND [VersionHistoryActive]=1"),
                              TVariantArray{mail->GetID(), int(TEBEmailAssignment::ERBCC), kontakt->GetID()}),
             1);
  }

  // Text parts go as ISO-8859-15 when they fit, else UTF-8; both come back equal.
  void charsets_data()
  {
    // Each row gives the text used as both subject and body, and the charset expected in the
    // headers.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("charset");
    QTest::newRow("latin-9") << QStringLiteral("Grüße €") << QByteArray("ISO-8859-15");
    QTest::newRow("beyond latin-9") << QStringLiteral("Łódź „x“") << QByteArray("UTF-8");
    // ISO-8859-15 puts other characters at the Latin-1 positions of these two signs, so text that
    // only fits Latin-1 must go as UTF-8.
    QTest::newRow("latin-1 sign not in latin-9") << QStringLiteral("¤ und ½") << QByteArray("UTF-8");
  }
  void charsets()
  {
    QFETCH(QString, text);
    QFETCH(QByteArray, charset);
    // Builds the message directly, with no database, account or sink.
    OutgoingMail m;
    m.fromEmail = QStringLiteral("a@x.de");
    m.to = QStringLiteral("b@y.de");
    m.subject = text;
    m.body = text;
    const BuiltMessage built = BuildMessage(m);
    QVERIFY(built.error.isEmpty());
    const QByteArray headers = headersOf(built.bytes);
    QVERIFY(headers.contains("charset=" + charset));
    // An encoded subject never contains the raw UTF-8 bytes of the text.
    QVERIFY(!headers.contains(text.toUtf8())); // the subject is encoded
    const QByteArray raw = decodeQuotedPrintable(built.bytes.mid(headers.size() + 2));
    // The body is decoded with the charset the header named, and must equal the text with a CRLF
    // appended.
    QCOMPARE(charset == "UTF-8" ? QString::fromUtf8(raw) : FromLatin9(raw), text + QStringLiteral("\r\n"));
  }

  // Line breaks in a header field are refused before anything is built.
  void headerInjection()
  {
    OutgoingMail m;
    m.fromEmail = QStringLiteral("a@x.de");
    m.to = QStringLiteral("b@y.de");
    // A CRLF inside the subject would start a new header line.
    m.subject = QStringLiteral("Hallo\r\nBcc: opfer@example.org");
    const BuiltMessage built = BuildMessage(m);
    // Refused input gives no bytes at all, only the error text.
    QVERIFY(built.bytes.isEmpty());
    QCOMPARE(built.error, QStringLiteral("Betreff, Namen und Adressen dürfen keine Zeilenumbrüche enthalten."));
  }

  // Refusals of the sink, each leaving the mail a draft.
  void refusals_data()
  {
    // "change" picks what goes wrong: "password" stores a wrong password, "plain" points the
    // account at the sink's port without STARTTLS while TLS is required, and "bad" addresses a
    // recipient the sink answers with 501. "message" is the first notifier text expected.
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("message");
    const QString login = QStringLiteral("Die Login-Daten sind NICHT korrekt. Überprüfen Sie Login, Passwort und die "
                                         "Verschlüsselung.\r\nNutzername oder Passwort sind falsch "
                                         "(Authentifizierung fehlgeschlagen)");
    for (const QString &engine : {QStringLiteral("sqlite"), QStringLiteral("postgres")}) {
      QTest::newRow(qPrintable(engine + " 535")) << engine << "password" << login;
      QTest::newRow(qPrintable(engine + " required without STARTTLS"))
          << engine << "plain"
          << QStringLiteral("Es trat ein Fehler bei der Verbindung auf. Überprüfen Sie Server und Port.\r\n"
                            "Fehlermeldung: Der Server bietet keine verschlüsselte Verbindung (STARTTLS) an.");
      QTest::newRow(qPrintable(engine + " 501"))
          << engine << "bad"
          << QStringLiteral("Beim Versenden der Email trat ein Fehler auf:\r\nDas Format der Empfängeradresse ist "
                            "ungültig. Es kann helfen, nur die reine Emailadresse zu verwenden und auf zusätzliche "
                            "Namenstexte zu verzichten.\r\n501 5.1.3 Bad recipient address syntax");
    }
  }
  void refusals()
  {
    QFETCH(QString, engine);
    QFETCH(QString, change);
    QFETCH(QString, message);
    std::unique_ptr<TestDatabase> db;
    try {
      db = std::make_unique<TestDatabase>(engine);
    } catch (const QString &why) {
      if (fv::test::inCi()) QFAIL(qPrintable(why));
      QSKIP(qPrintable(why));
    }
    World w(*db, *m_sink, m_dir);
    fv::RecordingNotifier notifier;
    // Only the secret store changes. The account fields keep the sink user.
    if (change == QLatin1String("password")) WritePassword(*w.secrets, w.account, AccountPassword::Smtp, QStringLiteral("falsch"));
    if (change == QLatin1String("plain")) w.account->SetSmtpPort(m_sink->plainPort);
    // Stored in every row so the composer reads the changed account.
    w.account->Store();
    EmailComposer c(w.h, w.send);
    c.InitializeNewEmail(nullptr, {}, {}, change == QLatin1String("bad") ? QStringLiteral("bad@example.org")
                                                                          : QStringLiteral("ok@example.org"), {});
    c.subject = QStringLiteral("Abgelehnt");
    // Every refusal must fail the send, raise the message, and leave the mail as a draft in the
    // draft folder.
    QVERIFY(!c.Send());
    QCOMPARE(notifier.texts().value(0), message);
    QCOMPARE(c.mail()->GetSentReceived(), int(TEBEmail::ESDraft));
    QCOMPARE(c.mail()->GetEmailFolder()->GetFolderType(), int(TEBEmailFolder::EFDraft));
  }

  // SSL/TLS from the start with CRAM-MD5.
  void implicitTlsCramMd5()
  {
    TestDatabase db(QStringLiteral("sqlite"));
    World w(db, *m_sink, m_dir);
    fv::RecordingNotifier notifier;
    // Implicit TLS on the SSL port, with SASL switched on for the login.
    w.account->SetSmtpPort(m_sink->sslPort);
    w.account->SetSmtpTLS(int(SmtpSecurity::SslTls));
    w.account->SetSmtpSASL(true);
    w.account->Store();
    EmailComposer c(w.h, w.send);
    c.InitializeNewEmail(nullptr, {}, {}, QStringLiteral("x@example.org"), {});
    c.subject = uniqueSubject(QStringLiteral("TLS"));
    QVERIFY2(c.Send(), qPrintable(notifier.texts().join(QLatin1Char('\n'))));
    QVERIFY(w.received(c.subject));
  }

  // A draft sent moves itself; "as new" leaves the original and its
  // attachment alone and sends a copy.
  void draftAndAsNew_data() { fv::test::addEngines(); }
  // Covers a draft saved, edited in place and sent, then sent again as a new copy.
  void draftAndAsNew()
  {
    FV_TEST_DATABASE(db);
    World w(db, *m_sink, m_dir);
    fv::RecordingNotifier notifier;
    EmailComposer first(w.h, w.send);
    first.InitializeNewEmail(nullptr, {}, {}, QStringLiteral("x@example.org"), {});
    first.subject = uniqueSubject(QStringLiteral("Entwurf"));
    QVERIFY(first.addAttachment(writeFile(m_dir, QStringLiteral("a.txt"), "Anhang")));
    // The first save files the mail in the draft folder.
    QVERIFY(first.Save());
    const int draftID = first.mail()->GetID();
    QCOMPARE(first.mail()->GetEmailFolder()->GetFolderType(), int(TEBEmailFolder::EFDraft));

    EmailComposer again(w.h, w.send);
    // Passing false edits the same mail, so the composer is in esEdit mode and keeps the draft's
    // ID.
    QVERIFY(again.InitializeEditEmail(first.mail(), false));
    QCOMPARE(again.mode(), esEdit);
    // Re-saving leaves no orphan parts: the text part and the attachment.
    QVERIFY(again.Save());
    QCOMPARE(w.layout(again.mail()), (QStringList{"text/plain|top|0", "text/plain|top|1"}));
    // The table is counted across the database, which holds only this mail. Two rows mean the
    // re-save replaced the text part and the attachment instead of adding new ones.
    QCOMPARE(w.h->CalcSQL_Int(-1, QStringLiteral("SELECT COUNT(*) FROM [EmailAttachment]"), TVariantArray{}), 2);
    QVERIFY(again.Send());
    QCOMPARE(again.mail()->GetID(), draftID);
    // After sending, the draft sits in a child of the sent folder.
    QCOMPARE(again.mail()->GetEmailFolder()->Getparent()->GetFolderType(), int(TEBEmailFolder::EFSent));

    EmailComposer copy(w.h, w.send);
    // Passing true starts a new mail from the sent one. It gets a new ID and its own copy of the
    // attachment.
    QVERIFY(copy.InitializeEditEmail(again.mail(), true));
    copy.subject = uniqueSubject(QStringLiteral("Kopie"));
    QVERIFY(copy.Send());
    QVERIFY(copy.mail()->GetID() != draftID);
    QCOMPARE(copy.mail()->GetAttachmentCount(), 1);
    // Reloads the original from the database to prove the copy left its subject and both parts
    // unchanged.
    global().Clear();
    auto *original = TEBEmail::Create(draftID, w.h);
    QCOMPARE(original->GetSubject(), first.subject);
    QCOMPARE(PartsOf(original).size(), size_t(2));
    QCOMPARE(PartsOf(original).back().content, QByteArray("Anhang"));
    const auto got = w.received(copy.subject);
    QVERIFY(got && got->bytes.contains("filename=a.txt"));
  }

  // A received HTML mail naming a local file: edited as new and sent, the
  // file never becomes a part.
  void localFileNotEmbedded()
  {
    // Builds a received HTML mail in the inbox whose img src is a file: URL of a real PNG on disk.
    TestDatabase db(QStringLiteral("sqlite"));
    World w(db, *m_sink, m_dir);
    fv::RecordingNotifier notifier;
    const QString secret = writeFile(m_dir, QStringLiteral("geheim.png"), png());
    auto *received = TEBEmail::Create(-1, w.h);
    received->SetSubject(QStringLiteral("Empfangen"));
    received->SetEncoding(TEBEmail::EEMIME);
    received->SetContentType(QStringLiteral("text/html"));
    received->SetBody(QStringLiteral("<html><head></head><body>Bild <img src=\"%1\"></body></html>")
                          .arg(QUrl::fromLocalFile(secret).toString()));
    received->SetEmailAccount(w.account);
    received->SetRecipentTo(QStringLiteral("x@example.org"));
    // The mail is stored, then filed into the inbox and stored again.
    received->Store();
    received->SetEmailFolder(w.account->GetFolderByType(TEBEmailFolder::EFInbox));
    received->Store();
    EmailComposer c(w.h, w.send);
    // Edited as new, the composer switches to HTML mode from the text/html content type.
    QVERIFY(c.InitializeEditEmail(received, true));
    QVERIFY(c.htmlMode());
    c.subject = uniqueSubject(QStringLiteral("Weiter"));
    QVERIFY(c.Send());
    // The only notification is the one about the dropped image, and it names the file URL.
    QCOMPARE(int(notifier.messages().size()), 1); // the dropped image
    QVERIFY(notifier.texts().first().contains(QUrl::fromLocalFile(secret).toString()));
    for (const MailPart &p : PartsOf(c.mail())) QVERIFY(p.type != PartHtmlContent && p.content != png());
    const auto got = w.received(c.subject);
    // The first 40 base64 characters of the PNG must not appear in the bytes sent.
    QVERIFY(got && !got->bytes.contains(png().toBase64().left(40)));
  }

  // Switching to a sender without a signature removes the old one, in
  // either mode.
  void signature_data()
  {
    QTest::addColumn<bool>("html");
    QTest::newRow("plain") << false;
    QTest::newRow("html") << true;
  }
  void signature()
  {
    QFETCH(bool, html);
    TestDatabase db(QStringLiteral("sqlite"));
    World w(db, *m_sink, m_dir);
    fv::RecordingNotifier notifier;
    // The signature has spaces around it. `InitializeNewEmail()` is expected to trim it and put
    // two CRLFs before it.
    w.account->SetSmtpAttachment(QStringLiteral("  Anna Muster\r\nFirma GmbH "));
    w.account->Store();
    // A second account without a signature, so the composer has exactly two senders to switch
    // between.
    w.newAccount(QStringLiteral("Zweit"), {}, QStringLiteral("zweit@firma.example"));
    EmailComposer c(w.h, w.send);
    c.InitializeNewEmail(nullptr, QStringLiteral("anna@firma.example"), {}, {}, {});
    QCOMPARE(c.plainText, QStringLiteral("\r\n\r\nAnna Muster\r\nFirma GmbH"));
    c.plainText.prepend(QStringLiteral("Hallo"));
    c.setHtmlMode(html);
    // Picks whichever of indexes 0 and 1 is not the current sender.
    const int other = c.senderIndex() == 0 ? 1 : 0;
    c.setSenderIndex(other);
    // Switching to the sender without a signature removes the old signature and leaves only the
    // typed text.
    const QString text = html ? c.document().toPlainText() : c.plainText;
    QCOMPARE(text, QStringLiteral("Hallo"));
    c.setSenderIndex(1 - other);
    // Switching back adds the signature again. The HTML document's plain text uses "\n" where the
    // plain body uses CRLF.
    QCOMPARE(html ? c.document().toPlainText() : c.plainText,
             html ? QStringLiteral("Hallo\n\nAnna Muster\nFirma GmbH") : QStringLiteral("Hallo\r\n\r\nAnna Muster\r\nFirma GmbH"));
  }

  // The account dialog's outgoing test: the test mail reaches the sink and is
  // gone afterwards; without a sent folder nothing is sent.
  void connectionTest_data() { fv::test::addEngines(); }
  // Runs the account dialog's outgoing test against the sink and checks that no mail is left
  // behind in the database.
  void connectionTest()
  {
    FV_TEST_DATABASE(db);
    World w(db, *m_sink, m_dir);
    // A random support address, so the sink mail can be matched by its single envelope recipient.
    const QString support = QStringLiteral("support-%1@felvaro.example").arg(QRandomGenerator::global()->generate());
    QCOMPARE(OutgoingConnectionTest(w.account, support, w.send),
             QStringLiteral("Die Verbindung konnte erfolgreich hergestellt werden und die Test-Email wurde verschickt."));
    bool found = false;
    // Every sink mail sent only to that address must carry the test subject and text.
    for (const auto &m : fv::test::receivedMails(*m_sink))
      if (m.recipients == QStringList{support}) {
        found = true;
        QVERIFY(m.bytes.contains("Subject: Test-Email\r\n"));
        QVERIFY(m.bytes.contains("Dies ist eine Email zum Testen der Verbindung zum Email-Ausgangs-Server."));
      }
    QVERIFY(found);
    // The test mail is not kept: no active Email rows remain and the sent folder is empty.
    QCOMPARE(w.h->CalcSQL_Int(-1, QStringLiteral("SELECT COUNT(*) FROM [Email] WHERE [VersionHistoryActive]=1"), TVariantArray{}), 0);
    QCOMPARE(w.account->GetFolderByType(TEBEmailFolder::EFSent)->GetEmailCount(), 0);
    // Without a sent folder, the connection test returns kNoSentFolderText instead of the success
    // text.
    w.account->GetFolderByType(TEBEmailFolder::EFSent)->Remove();
    QCOMPARE(OutgoingConnectionTest(w.account, support, w.send), kNoSentFolderText);
  }

  // A stored mail read-only: captions, the rows from its lists and filings,
  // and the filings panel.
  void readOnly_data() { fv::test::addEngines(); }
  // Opens a stored mail read-only and checks how its recipient rows and filings are built from
  // address lists and assignments.
  void readOnly()
  {
    FV_TEST_DATABASE(db);
    World w(db, *m_sink, m_dir);
    fv::RecordingNotifier notifier;
    EmailComposer none(w.h, w.send);
    // A null mail is refused and reported with kNoMailSelectedText.
    QVERIFY(!none.InitializeReadOnlyEmail(nullptr));
    QCOMPARE(notifier.texts(), QStringList{kNoMailSelectedText});
    notifier.clear();

    const auto kontakt = [&](const QString &name) {
      auto *k = TEBKontakt::Create(-1, w.h);
      k->SetValue(QStringLiteral("Name"), name);
      k->Store();
      return k;
    };
    TEntityBean *bea = kontakt(QStringLiteral("Bea")), *cleo = kontakt(QStringLiteral("Cleo")),
                *gone = kontakt(QStringLiteral("Weg")), *dora = kontakt(QStringLiteral("Dora"));
    // The element type ID of the contact class, which the assignments below need.
    const int kontaktTyp = w.data->GetElementTypInfos()->FindItemForEBClass(bea->EntityBeanClass())->FID;
    auto *mail = TEBEmail::Create(-1, w.h);
    mail->SetSubject(QStringLiteral("Gelesen"));
    // The trailing ", " yields no extra row. Only the two addresses become To rows.
    mail->SetRecipentTo(QStringLiteral("a@x.de, Bea <B@X.DE>, "));
    mail->SetEmailAccount(w.account);
    mail->Store();
    // Files the mail to a contact with the given address and recipient kind, and returns the new
    // assignment's ID.
    const auto file = [&](TEntityBean *e, const QString &address, int kind) {
      auto *a = TEBEmailAssignment::Create(-1, w.h);
      a->SetElementType(kontaktTyp);
      a->SetElementID(e->GetID());
      a->SetRecipentEmail(address);
      a->SetRecipentKind(kind);
      a->SetEmail(mail);
      a->Store();
      return a->GetID();
    };
    file(bea, QStringLiteral("b@x.de"), TEBEmailAssignment::ERTo);
    file(cleo, QStringLiteral("c@x.de"), TEBEmailAssignment::ERCC);
    file(dora, QStringLiteral("d@x.de"), TEBEmailAssignment::ERFrom);
    file(gone, QStringLiteral("g@x.de"), TEBEmailAssignment::ERUnknown);
    // The contact is removed after being filed, so its assignment points at an element that no
    // longer loads.
    gone->Remove();
    // As another session sees it: the removed element is not in memory.
    const int mailID = mail->GetID(), doraID = dora->GetID();
    // Clears the cache and reloads the mail and `dora`, so that `gone` is not in memory.
    global().Clear();
    mail = TEBEmail::Create(mailID, w.h);
    dora = TEBKontakt::Create(doraID, w.h);

    EmailComposer c(w.h, w.send);
    QVERIFY(c.InitializeReadOnlyEmail(mail));
    QCOMPARE(c.mode(), esReadOnly);
    QCOMPARE(c.caption(), QStringLiteral("Email anzeigen"));
    QVERIFY(c.detail().startsWith(QStringLiteral("Email anzeigen: Sie können die Email bestimmten Kunden")));
    QCOMPARE(int(c.rows().size()), 6);
    QStringList rows;
    for (const RecipientRow &r : c.rows()) rows << QStringLiteral("%1|%2|%3").arg(r.kind).arg(r.address, r.reference);
    QCOMPARE(rows, (QStringList{"0|a@x.de|", "0|Bea <B@X.DE>|Bea", "1|c@x.de|Cleo", "0||", "0||", "0||"}));
    // Saving is refused in read-only mode.
    QVERIFY(!c.Save());

    QStringList captions;
    for (const FilingEntry &f : c.filings()) captions << f.caption;
    // The filing of the removed contact is left out of the panel.
    QCOMPARE(captions, (QStringList{"Bea", "Cleo", "Dora"}));
    // Filing `dora` again adds a second assignment of kind ERUnknown next to her From filing.
    QVERIFY(c.addFiling(dora));
    QCOMPARE(w.h->CalcSQL_Int(-1, QStringLiteral("SELECT COUNT(*) FROM [EmailAssignment] WHERE [Email_ID]=:p1 AND "
                                                 "[RecipentKind]=:p2 AND [ElementID]=:p3"),
                              TVariantArray{mail->GetID(), int(TEBEmailAssignment::ERUnknown), doraID}),
             1);
    // -1 stands for no selection. The call is refused with a request to pick a filing first.
    QVERIFY(!c.deleteFiling(-1));
    QCOMPARE(notifier.texts().last(),
             QStringLiteral("Bitte wählen Sie zuerst die Zuordnung aus der Liste aus, die Sie löschen möchten."));
    // Index 1 is the CC filing, following the caption order checked above.
    const int cleoFiling = c.filings()[1].assignmentID;
    // The confirmation question is answered yes in advance, so the deletion goes ahead.
    notifier.answer(fv::mbYes);
    QVERIFY(c.deleteFiling(cleoFiling));
    QCOMPARE(notifier.texts().last(), QStringLiteral("Soll die Zuordnung zu \"Cleo\" gelöscht werden?"));
    captions.clear();
    for (const FilingEntry &f : c.filings()) captions << f.caption;
    QCOMPARE(captions, (QStringList{"Bea", "Dora", "Dora"}));
  }

  // 10176 = 2: the mailto body of a contact.
  void mailto_data()
  {
    QTest::addColumn<QString>("anrede");
    QTest::addColumn<QString>("titel");
    QTest::addColumn<QString>("vorname");
    QTest::addColumn<QString>("nachname");
    QTest::addColumn<QString>("first");
    QTest::newRow("Frau Dr.") << "Frau" << "Dr." << "Eva" << "Muster" << "Sehr geehrte Dr. Eva Muster,\r\n";
    // The salutation is trimmed before use. An empty title leaves only first and last name after
    // it.
    QTest::newRow("Herr") << " Herr " << "" << "Max" << "Muster" << "Sehr geehrter Max Muster,\r\n";
    // Without names, the generic salutation is used.
    QTest::newRow("no names") << "Frau" << "" << "" << "" << "Sehr geehrte Damen und Herren,\r\n";
  }
  void mailto()
  {
    QFETCH(QString, anrede);
    QFETCH(QString, titel);
    QFETCH(QString, vorname);
    QFETCH(QString, nachname);
    QFETCH(QString, first);
    TestDatabase db(QStringLiteral("sqlite"));
    World w(db, *m_sink, m_dir);
    auto *k = TEBKontakt::Create(-1, w.h);
    k->SetValue(QStringLiteral("Anrede"), anrede);
    k->SetValue(QStringLiteral("Titel"), titel);
    k->SetValue(QStringLiteral("Vorname"), vorname);
    k->SetValue(QStringLiteral("Nachname"), nachname);
    // The contact is never stored. MailtoUrl works from the values set in memory.
    const QUrl url = MailtoUrl(QStringLiteral("eva@example.org"), k);
    QCOMPARE(url.scheme(), QStringLiteral("mailto"));
    QCOMPARE(url.path(), QStringLiteral("eva@example.org"));
    // The body is the salutation line, four CRLFs, then the closing line ending in CRLF.
    QCOMPARE(QUrlQuery(url).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded),
             first + QStringLiteral("\r\n\r\n\r\n\r\nMit freundlichen Grüßen\r\n"));
  }
};

QTEST_MAIN(MailSendingTest)
#include "tst_mailsending.moc"
