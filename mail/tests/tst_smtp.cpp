// The SMTP client against scripted servers, byte for byte: the reply parser,
// EHLO with its HELO fallback, STARTTLS and what the security settings demand,
// the three logins, the transaction with dot-stuffing and each recipient once,
// refusals and a server that stops answering.
#include "mail/protocol/SmtpClient.h"

#include <QtTest>
#include <deque>

using namespace fv::mail;

namespace {

// Plays the server's lines in order and records the conversation as
// "S: …" and "C: …" lines; the end of the script is a server that keeps quiet.
class ScriptedTransport : public SmtpTransport {
public:
  // Each script entry gets CRLF appended, so scripts are written without line ends, and one
  // readLine hands out one entry.
  explicit ScriptedTransport(QList<QByteArray> serverLines)
  {
    for (const QByteArray &l : serverLines) m_server.push_back(l + "\r\n");
  }
  // Client bytes get a "C: " prefix only at the start of a run of writes with no read between
  // them. That is why the message lines of DATA show no prefix of their own.
  QByteArray transcript;
  // Set by the client's calls and checked after SendSmtp returns.
  bool tlsStarted = false, implicitTls = false, closed = false;
  // Set by a test before SendSmtp to make the handshake or the connect fail.
  bool tlsFails = false, openFails = false;

  // Records only whether TLS was asked for from the start. Host, port and timeout are ignored.
  bool open(const QString &, quint16, bool tls, int) override
  {
    implicitTls = tls;
    return !openFails;
  }
  bool startTls(int) override
  {
    // The marker shows in the transcript exactly where the handshake happened.
    transcript += "-- TLS --\r\n";
    tlsStarted = !tlsFails;
    return tlsStarted;
  }
  // Never fails, so every failure in these tests comes from the script or the TLS flags.
  bool write(const QByteArray &bytes, int) override
  {
    if (!m_lastWasClient) transcript += "C: ";
    transcript += bytes;
    m_lastWasClient = true;
    return true;
  }
  QByteArray readLine(int) override
  {
    // Resets the run flag, so the next write starts a new "C: " line.
    m_lastWasClient = false;
    // An exhausted script returns an empty line and adds nothing to the transcript. The silence
    // rows in failures rely on this and expect the errorString text at the end of their message.
    if (m_server.empty()) return {};
    const QByteArray line = m_server.front();
    m_server.pop_front();
    transcript += "S: " + line;
    return line;
  }
  void close() override { closed = true; }
  // The text depends only on tlsFails: a failed handshake yields the certificate text, and every
  // other case yields the timeout text.
  QString errorString() const override { return tlsFails ? QStringLiteral("Zertifikat abgelehnt") : QStringLiteral("Zeit abgelaufen"); }
  QString clientName() const override { return QStringLiteral("[127.0.0.1]"); }

private:
  std::deque<QByteArray> m_server;
  bool m_lastWasClient = false;
};

// The user and password set here are what the PLAIN and LOGIN rows answer with. Port and timeout
// keep their defaults except in timeoutOnRealSocket.
SmtpSettings settings(SmtpSecurity security = SmtpSecurity::None, SmtpLogin login = SmtpLogin::None)
{
  SmtpSettings s;
  s.host = QStringLiteral("smtp.example.org");
  s.security = security;
  s.login = login;
  s.user = QStringLiteral("anna");
  s.password = QStringLiteral("geheim");
  return s;
}

// One line starts with a single dot and one with two. plainTransaction expects each leading dot
// doubled on the wire.
const QByteArray kMessage = "Subject: x\r\n\r\n.Punkt\r\nZeile\r\n..zwei\r\n";
const QByteArray kData = "C: DATA\r\nS: 354 go\r\nC: Subject: x\r\n\r\n..Punkt\r\nZeile\r\n...zwei\r\n.\r\nS: 250 ok\r\n";

// Each line gets CRLF, the last one included, so results compare byte for byte with transcript
// prefixes.
QByteArray conversation(std::initializer_list<const char *> lines)
{
  QByteArray out;
  for (const char *l : lines) out += QByteArray(l) + "\r\n";
  return out;
}

} // namespace

class TestSmtp : public QObject {
  Q_OBJECT

private slots:
  void replyParser_data()
  {
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<bool>("failed");
    QTest::newRow("single") << QList<QByteArray>{"250 OK\r\n"} << 250 << QStringList{"OK"} << false;
    QTest::newRow("multi-line") << QList<QByteArray>{"250-mail.x\r\n", "250-PIPELINING\r\n", "250 AUTH PLAIN\r\n"} << 250
                                << QStringList{"mail.x", "PIPELINING", "AUTH PLAIN"} << false;
    // A reply of only a code gives one empty text line.
    QTest::newRow("code only") << QList<QByteArray>{"354\r\n"} << 354 << QStringList{""} << false;
    // A bare LF ending is accepted like CRLF.
    QTest::newRow("lf only") << QList<QByteArray>{"221 bye\n"} << 221 << QStringList{"bye"} << false;
    // A continuation line and a final line with different codes make the parser fail and return no
    // reply.
    QTest::newRow("changing code") << QList<QByteArray>{"250-a\r\n", "251 b\r\n"} << 0 << QStringList{} << true;
    QTest::newRow("not a code") << QList<QByteArray>{"25x ok\r\n"} << 0 << QStringList{} << true;
    // Only '-' or a blank may follow the code.
    QTest::newRow("bad separator") << QList<QByteArray>{"250+ok\r\n"} << 0 << QStringList{} << true;
  }
  void replyParser()
  {
    QFETCH(QList<QByteArray>, lines);
    QFETCH(int, code);
    QFETCH(QStringList, texts);
    QFETCH(bool, failed);
    SmtpReplyParser parser;
    std::optional<SmtpReply> reply;
    // reply keeps the result of the last feed, so each row checks what the parser returns for its
    // final line.
    for (const QByteArray &l : lines) reply = parser.feed(l);
    // A failed parse and a returned reply never occur together in these rows.
    QCOMPARE(parser.failed(), failed);
    QCOMPARE(reply.has_value(), !failed);
    if (reply) {
      QCOMPARE(reply->code, code);
      QCOMPARE(reply->lines, texts);
    }
  }

  void dotStuffing_data()
  {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<QByteArray>("data");
    // A line that is a lone "." becomes "..", and the end-of-data line "." is appended after the
    // final CRLF.
    QTest::newRow("leading dots") << QByteArray(".a\r\nb\r\n.\r\n") << QByteArray("..a\r\nb\r\n..\r\n.\r\n");
    // A bare LF and a bare CR each become CRLF, and the missing final line end is added before the
    // terminator.
    QTest::newRow("bare lf and cr") << QByteArray("a\nb\rc") << QByteArray("a\r\nb\r\nc\r\n.\r\n");
    QTest::newRow("dot inside a line") << QByteArray("a.b\r\n") << QByteArray("a.b\r\n.\r\n");
    // An empty message sends only the end-of-data line.
    QTest::newRow("empty") << QByteArray() << QByteArray(".\r\n");
  }
  void dotStuffing()
  {
    QFETCH(QByteArray, message);
    QFETCH(QByteArray, data);
    QCOMPARE(SmtpMailTransaction::dotStuffed(message), data);
  }

  // The common way without TLS and login, with multi-line replies; the BCC
  // address given twice goes out once.
  void plainTransaction()
  {
    // Script order: a two-line greeting, a three-line EHLO reply, then four "250 ok" for MAIL FROM
    // and the three distinct RCPT TO commands.
    ScriptedTransport t({"220-mail.example.org ESMTP", "220 willkommen", "250-mail.example.org", "250-SIZE 1000",
                         "250 8BITMIME", "250 ok", "250 ok", "250 ok", "250 ok", "354 go", "250 queued", "221 bye"});
    const SmtpResult r = SendSmtp(t, settings(), QStringLiteral("anna@x.de"),
                                  {QStringLiteral("a@y.de"), QStringLiteral("b@y.de"), QStringLiteral("A@Y.de"),
                                   QStringLiteral("c@y.de")},
                                  kMessage);
    QVERIFY2(r.ok, qPrintable(r.message()));
    // There is no AUTH step, since login is None, and no STARTTLS, since security is None.
    QCOMPARE(t.transcript, conversation({"S: 220-mail.example.org ESMTP", "S: 220 willkommen", "C: EHLO [127.0.0.1]",
                                         "S: 250-mail.example.org", "S: 250-SIZE 1000", "S: 250 8BITMIME",
                                         "C: MAIL FROM:<anna@x.de>", "S: 250 ok", "C: RCPT TO:<a@y.de>", "S: 250 ok",
                                         "C: RCPT TO:<b@y.de>", "S: 250 ok", "C: RCPT TO:<c@y.de>", "S: 250 ok",
                                         "C: DATA", "S: 354 go", "C: Subject: x", "", "..Punkt", "Zeile", "...zwei",
                                         ".", "S: 250 queued", "C: QUIT", "S: 221 bye"}));
    // The transport is closed after QUIT.
    QVERIFY(t.closed);
    QVERIFY(!t.tlsStarted);
  }

  void heloFallback()
  {
    // EHLO is refused with 502, so HELO follows, and the transaction still completes.
    ScriptedTransport t({"220 alt", "502 unbekannt", "250 hallo", "250 ok", "250 ok", "354 go", "250 ok", "221 bye"});
    QVERIFY(SendSmtp(t, settings(), QStringLiteral("a@x.de"), {QStringLiteral("b@y.de")}, "x\r\n").ok);
    // Only the prefix is checked, so the rest of the transaction is left to the other tests.
    QVERIFY(t.transcript.startsWith(conversation(
        {"S: 220 alt", "C: EHLO [127.0.0.1]", "S: 502 unbekannt", "C: HELO [127.0.0.1]", "S: 250 hallo"})));
  }

  // STARTTLS when offered, then EHLO again; "Required" without it fails;
  // a failed handshake never goes on in the clear.
  void startTls_data()
  {
    // Enum values are stored as int columns and cast back to SmtpSecurity in startTls.
    QTest::addColumn<int>("security");
    QTest::addColumn<bool>("offered");
    QTest::addColumn<bool>("tlsFails");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("message");
    // After the handshake, EHLO is sent again and its new capability reply is read. MAIL FROM
    // follows with no AUTH, since login is None.
    const QByteArray upgraded = conversation({"S: 220 x", "C: EHLO [127.0.0.1]", "S: 250-x", "S: 250 STARTTLS",
                                              "C: STARTTLS", "S: 220 go ahead", "-- TLS --", "C: EHLO [127.0.0.1]",
                                              "S: 250-x", "S: 250 AUTH PLAIN", "C: MAIL FROM:<a@x.de>", "S: 250 ok"});
    QTest::newRow("if possible, offered") << int(SmtpSecurity::IfPossible) << true << false << upgraded << QString();
    QTest::newRow("required, offered") << int(SmtpSecurity::Required) << true << false << upgraded << QString();
    // With IfPossible and no STARTTLS offered, the session goes on in the clear.
    QTest::newRow("if possible, not offered")
        << int(SmtpSecurity::IfPossible) << false << false
        << conversation({"S: 220 x", "C: EHLO [127.0.0.1]", "S: 250-x", "S: 250 SIZE", "C: MAIL FROM:<a@x.de>",
                         "S: 250 ok"})
        << QString();
    // Required without the offer stops right after the EHLO reply: no STARTTLS is sent and nothing
    // follows.
    QTest::newRow("required, not offered")
        << int(SmtpSecurity::Required) << false << false
        << conversation({"S: 220 x", "C: EHLO [127.0.0.1]", "S: 250-x", "S: 250 SIZE"})
        << QStringLiteral("Es trat ein Fehler bei der Verbindung auf. Überprüfen Sie Server und Port.\r\n"
                          "Fehlermeldung: Der Server bietet keine verschlüsselte Verbindung (STARTTLS) an.");
    // After the failed handshake nothing more is written, and the message ends with the
    // transport's errorString.
    QTest::newRow("handshake fails")
        << int(SmtpSecurity::IfPossible) << true << true
        << conversation({"S: 220 x", "C: EHLO [127.0.0.1]", "S: 250-x", "S: 250 STARTTLS", "C: STARTTLS",
                         "S: 220 go ahead", "-- TLS --"})
        << QStringLiteral("Es trat ein Fehler bei der Verbindung auf. Überprüfen Sie Server und Port.\r\n"
                          "Fehlermeldung: Zertifikat abgelehnt");
  }
  void startTls()
  {
    QFETCH(int, security);
    QFETCH(bool, offered);
    QFETCH(bool, tlsFails);
    QFETCH(QByteArray, expected);
    QFETCH(QString, message);
    // When STARTTLS is offered, the script adds the "220 go ahead" reply and the second EHLO reply
    // before the transaction replies.
    QList<QByteArray> server{"220 x", "250-x", offered ? "250 STARTTLS" : "250 SIZE"};
    if (offered) server += {"220 go ahead", "250-x", "250 AUTH PLAIN"};
    server += {"250 ok", "250 ok", "354 go", "250 ok", "221 bye"};
    ScriptedTransport t(server);
    t.tlsFails = tlsFails;
    const SmtpResult r =
        SendSmtp(t, settings(SmtpSecurity(security)), QStringLiteral("a@x.de"), {QStringLiteral("b@y.de")}, "x\r\n");
    // Checked as a prefix, so unused script lines left over after a failure do not matter.
    QVERIFY(t.transcript.startsWith(expected));
    QCOMPARE(r.message(), message);
    // ok holds exactly when no message is expected.
    QCOMPARE(r.ok, message.isEmpty());
  }

  void implicitTls()
  {
    // A single-line EHLO reply with no STARTTLS in it, since TLS is asked for at connect time.
    ScriptedTransport t({"220 x", "250 x", "250 ok", "250 ok", "354 go", "250 ok", "221 bye"});
    // The message "x" has no line end, which the dot-stuffing adds.
    QVERIFY(SendSmtp(t, settings(SmtpSecurity::SslTls), QStringLiteral("a@x.de"), {QStringLiteral("b@y.de")}, "x").ok);
    QVERIFY(t.implicitTls);
    QVERIFY(!t.transcript.contains("STARTTLS"));
  }

  void logins_data()
  {
    QTest::addColumn<int>("login");
    QTest::addColumn<QByteArray>("offer");
    QTest::addColumn<QList<QByteArray>>("server");
    QTest::addColumn<QByteArray>("expected");
    // Both LOGIN and PLAIN are offered here, and the exchange expected is a single AUTH PLAIN line
    // with the credentials.
    QTest::newRow("plain") << int(SmtpLogin::Standard) << QByteArray("250 AUTH LOGIN PLAIN")
                           << QList<QByteArray>{"235 ok"}
                           << conversation({"C: AUTH PLAIN AGFubmEAZ2VoZWlt", "S: 235 ok"});
    // When only LOGIN is offered, the client answers two 334 challenges with one line each.
    QTest::newRow("login") << int(SmtpLogin::Standard) << QByteArray("250 AUTH LOGIN")
                           << QList<QByteArray>{"334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6", "235 ok"}
                           << conversation({"C: AUTH LOGIN", "S: 334 VXNlcm5hbWU6", "C: YW5uYQ==",
                                            "S: 334 UGFzc3dvcmQ6", "C: Z2VoZWlt", "S: 235 ok"});
    // The challenge and answer of RFC 2195 with its user and password.
    QTest::newRow("cram-md5") << int(SmtpLogin::CramMd5) << QByteArray("250 AUTH CRAM-MD5")
                              << QList<QByteArray>{"334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+",
                                                   "235 ok"}
                              << conversation({"C: AUTH CRAM-MD5",
                                               "S: 334 PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+",
                                               "C: dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw", "S: 235 ok"});
  }
  void logins()
  {
    QFETCH(int, login);
    QFETCH(QByteArray, offer);
    QFETCH(QList<QByteArray>, server);
    QFETCH(QByteArray, expected);
    // Script: greeting, an EHLO reply whose last line is the offer, the login replies, then the
    // replies for the transaction.
    ScriptedTransport t(QList<QByteArray>{"220 x", "250-x", offer} + server +
                        QList<QByteArray>{"250 ok", "250 ok", "354 go", "250 ok", "221 bye"});
    SmtpSettings s = settings(SmtpSecurity::None, SmtpLogin(login));
    // The CRAM-MD5 row swaps in the user and password that match its expected answer line.
    if (login == int(SmtpLogin::CramMd5)) {
      s.user = QStringLiteral("tim");
      s.password = QStringLiteral("tanstaaftanstaaf");
    }
    const SmtpResult r = SendSmtp(t, s, QStringLiteral("a@x.de"), {QStringLiteral("b@y.de")}, "x\r\n");
    QVERIFY2(r.ok, qPrintable(r.message()));
    // head is the exact transcript up to the offer line, so the login exchange is compared from
    // the very next byte.
    const QByteArray head = conversation({"S: 220 x", "C: EHLO [127.0.0.1]", "S: 250-x"}) + "S: " + offer + "\r\n";
    QCOMPARE(t.transcript.mid(head.size(), expected.size()), expected);
    // MAIL FROM must follow the successful login directly.
    QVERIFY(t.transcript.mid(head.size() + expected.size()).startsWith("C: MAIL FROM:<a@x.de>\r\n"));
  }

  // Refusals and silence, each with the user's message.
  void failures_data()
  {
    QTest::addColumn<QList<QByteArray>>("server");
    QTest::addColumn<int>("login");
    QTest::addColumn<QString>("message");
    // A single-line EHLO reply offering PLAIN. Code 535 maps to a fixed explanation, while other
    // login errors get the server's reply line instead.
    QTest::newRow("535") << QList<QByteArray>{"220 x", "250 AUTH PLAIN", "535 5.7.8 nope"} << int(SmtpLogin::Standard)
                         << QStringLiteral("Die Login-Daten sind NICHT korrekt. Überprüfen Sie Login, Passwort und die "
                                           "Verschlüsselung.\r\nNutzername oder Passwort sind falsch "
                                           "(Authentifizierung fehlgeschlagen)");
    QTest::newRow("other login error")
        << QList<QByteArray>{"220 x", "250 AUTH PLAIN", "454 temporary"} << int(SmtpLogin::Standard)
        << QStringLiteral("Die Login-Daten sind NICHT korrekt. Überprüfen Sie Login, Passwort und die "
                          "Verschlüsselung.\r\n454 temporary");
    // Refused at RCPT TO, so the sending-error form applies with its own text for 501, followed by
    // the server's reply.
    QTest::newRow("501 recipient")
        << QList<QByteArray>{"220 x", "250 x", "250 ok", "501 5.1.3 bad address"} << int(SmtpLogin::None)
        << QStringLiteral("Beim Versenden der Email trat ein Fehler auf:\r\nDas Format der Empfängeradresse ist "
                          "ungültig. Es kann helfen, nur die reine Emailadresse zu verwenden und auf zusätzliche "
                          "Namenstexte zu verzichten.\r\n501 5.1.3 bad address");
    QTest::newRow("554 recipient")
        << QList<QByteArray>{"220 x", "250 x", "250 ok", "554 relay denied"} << int(SmtpLogin::None)
        << QStringLiteral("Beim Versenden der Email trat ein Fehler auf:\r\nDas Senden wurde verweigert. Evtl. ist "
                          "beim Versenden eine Anmeldung mit Nutzername und Passwort notwendig.\r\n554 relay denied");
    // EHLO gets no answer, which yields the connection-error form with the no-answer text and
    // errorString.
    QTest::newRow("silent after greeting")
        << QList<QByteArray>{"220 x"} << int(SmtpLogin::None)
        << QStringLiteral("Es trat ein Fehler bei der Verbindung auf. Überprüfen Sie Server und Port.\r\n"
                          "Fehlermeldung: Der Server anwortet nicht. Eventuell ist der Port falsch oder der Server ist "
                          "momentan ausgelastet.\r\nZeit abgelaufen");
    // Silence after 354 gives the same no-answer text, but in the sending-error form, so the phase
    // decides the first line.
    QTest::newRow("silent after data")
        << QList<QByteArray>{"220 x", "250 x", "250 ok", "250 ok", "354 go"} << int(SmtpLogin::None)
        << QStringLiteral("Beim Versenden der Email trat ein Fehler auf:\r\nDer Server anwortet nicht. Eventuell ist "
                          "der Port falsch oder der Server ist momentan ausgelastet.\r\nZeit abgelaufen");
    // A refused greeting uses the same text as the 554 recipient row, but in the connection-error
    // form.
    QTest::newRow("no greeting")
        << QList<QByteArray>{"554 go away"} << int(SmtpLogin::None)
        << QStringLiteral("Es trat ein Fehler bei der Verbindung auf. Überprüfen Sie Server und Port.\r\n"
                          "Fehlermeldung: Das Senden wurde verweigert. Evtl. ist beim Versenden eine Anmeldung mit "
                          "Nutzername und Passwort notwendig.\r\n554 go away");
  }
  void failures()
  {
    QFETCH(QList<QByteArray>, server);
    QFETCH(int, login);
    QFETCH(QString, message);
    ScriptedTransport t(server);
    const SmtpResult r = SendSmtp(t, settings(SmtpSecurity::None, SmtpLogin(login)), QStringLiteral("a@x.de"),
                                  {QStringLiteral("b@y.de")}, "x\r\n");
    QVERIFY(!r.ok);
    QCOMPARE(r.message(), message);
    // Every failure closes the transport and leaves out QUIT.
    QVERIFY(t.closed);
    QVERIFY(!t.transcript.contains("QUIT"));
  }

  // A real socket that never answers: the timeout ends the wait.
  void timeoutOnRealSocket()
  {
    // Listens without ever writing, so the client waits for a greeting that never comes.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    SmtpSettings s = settings();
    s.host = QStringLiteral("127.0.0.1");
    s.port = silent.serverPort();
    // The 300 ms timeout keeps the wait short.
    s.timeoutMs = 300;
    // SendSmtpOnWorker gets a factory for the transport instead of a transport object.
    const SmtpResult r = SendSmtpOnWorker([] { return MakeSslSocketTransport(); }, s, QStringLiteral("a@x.de"),
                                          {QStringLiteral("b@y.de")}, "x");
    QVERIFY(!r.ok);
    // The no-answer text must appear; the full message is printed when it does not.
    QVERIFY2(r.message().contains(QLatin1String("Der Server anwortet nicht.")), qPrintable(r.message()));
  }
};

// Unlike tst_mimeimport, this test uses QTEST_MAIN, which creates a full application object.
QTEST_MAIN(TestSmtp)
#include "tst_smtp.moc"
