// The POP3 and IMAP clients against scripted servers, byte for byte: the
// rare turns of a conversation that a real server seldom shows (TLS
// upgrade, CRAM-MD5, LOGINDISABLED, replies cut anywhere, untagged
// responses in between, refusals, dropped and silent servers), and the
// reply parsers on their own.
#include "mail/protocol/Imap.h"
#include "mail/protocol/Pop3.h"
#include "mail/tests/ScriptedTransport.h"

#include <QtTest>

using namespace fv::mail;
using fv::mail::test::Script;
using fv::mail::test::ScriptedTransport;

namespace {

MailboxLogin loginFor(TlsMode tls, bool cram = false, const QString &password = QStringLiteral("geheim"))
{
  MailboxLogin l;
  l.host = QStringLiteral("mail.example.org");
  l.port = 110;
  l.tls = tls;
  l.cramMd5 = cram;
  l.user = QStringLiteral("eva");
  l.password = password;
  return l;
}

// The script is held through a shared_ptr so the test can still read script->failure and
// script->steps after the transport has played it; trace collects every line the session hands to
// its log callback.
struct Pop3Fixture {
  std::shared_ptr<Script> script = std::make_shared<Script>();
  QStringList trace;
  std::unique_ptr<Pop3Session> session;
  Pop3Session &start()
  {
    // start() replaces any earlier session, and the transport shares the same Script, so steps
    // appended through f.script before this call are the ones the session meets; the lambda
    // captures this, which is safe because the session is a member destroyed with the fixture.
    session = std::make_unique<Pop3Session>(std::make_unique<ScriptedTransport>(script),
                                            [this](const QString &l) { trace << l; });
    return *session;
  }
};

// Same shape as Pop3Fixture, only the session type differs, so IMAP tests read failure, steps and
// trace the same way.
struct ImapFixture {
  std::shared_ptr<Script> script = std::make_shared<Script>();
  QStringList trace;
  std::unique_ptr<ImapSession> session;
  ImapSession &start()
  {
    session = std::make_unique<ImapSession>(std::make_unique<ScriptedTransport>(script),
                                            [this](const QString &l) { trace << l; });
    return *session;
  }
};

// The RFC 2195 example exchange.
const QByteArray kCramChallenge = "PDE4OTYuNjk3MTcwOTUyQHBvc3RvZmZpY2UucmVzdG9uLm1jaS5uZXQ+";
const QByteArray kCramAnswer = "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw";

// Returns the first ProtocolError f throws; if f returns normally it hands back an Other error
// with a fixed text, so the caller's comparisons of kind and message fail loudly instead of
// passing; exceptions of any other type propagate.
template <class F> ProtocolError expectError(F &&f)
{
  try {
    f();
  } catch (const ProtocolError &e) {
    return e;
  }
  return ProtocolError(ProtocolError::Other, QStringLiteral("kein Fehler"));
}

} // namespace

class TestMailProtocol : public QObject {
  Q_OBJECT
private slots:
  // Capabilities are asked twice: before the upgrade the list offers STLS, after it offers TOP,
  // and the asserts show the second list replaces the first; the post-TLS reply is delivered in
  // pieces split inside "UIDL", so the reader must join chunks before cutting lines.
  void pop3WholeSessionWithStls()
  {
    Pop3Fixture f;
    f.script->s("+OK bereit").c("CAPA").s("+OK").s("USER").s("UIDL").s("STLS").s(".")
        .c("STLS").s("+OK los").tls()
        .c("CAPA").raw("+OK\r\nUSER\r\nUID").raw("L\r\nTOP\r\n.\r\n")
        .c("USER eva").s("+OK").c("PASS geheim").s("+OK drin")
        .c("UIDL").s("+OK").s("1 aaa").s("2 bbb").s("3 ccc").s(".")
        .c("RETR 2").s("+OK 40 octets").s("Subject: x").s("").s("..punkt am Anfang").s("..").s(".")
        .c("DELE 2").s("+OK")
        .c("QUIT").s("+OK tschüss");
    Pop3Session &s = f.start();
    const MailboxLogin login = loginFor(TlsMode::IfPossible);
    Pop3Connect::run(s, login);
    QVERIFY(s.transport().isEncrypted());
    QVERIFY(pop3::hasCapability(s.capabilities, QStringLiteral("TOP")));
    QVERIFY(!pop3::hasCapability(s.capabilities, QStringLiteral("STLS")));
    Pop3Login::run(s, login);
    const QList<pop3::UidEntry> list = Pop3UidList::run(s);
    // The server lists 1, 2, 3 but the result comes back highest message number first.
    QCOMPARE(list, (QList<pop3::UidEntry>{{3, "ccc"}, {2, "bbb"}, {1, "aaa"}}));
    // Dot-unstuffing traced: "..punkt am Anfang" loses one dot, the ".." line becomes ".", the
    // lone "." terminator is dropped, and the remaining lines are rejoined with CRLF.
    QCOMPARE(Pop3Retrieve::run(s, 2), QByteArray("Subject: x\r\n\r\n.punkt am Anfang\r\n.\r\n"));
    Pop3Delete::run(s, 2);
    Pop3Quit::run(s);
    // No recorded failure plus an empty step list means the client sent exactly the scripted
    // commands, in order, and consumed every reply.
    QCOMPARE(f.script->failure, QString());
    QVERIFY(f.script->steps.empty());
    // The password travels in PASS but the trace shows it masked, and the plain password occurs
    // nowhere in the joined trace.
    QVERIFY(f.trace.contains(QStringLiteral("C: PASS ****")));
    QVERIFY(!f.trace.join(QLatin1Char('\n')).contains(QStringLiteral("geheim")));
  }

  // With the CRAM flag set and SASL CRAM-MD5 advertised, login must choose AUTH CRAM-MD5 and
  // answer the challenge with exactly kCramAnswer for this user and password; the final check
  // keeps that computed answer out of the trace.
  void pop3CramMd5()
  {
    Pop3Fixture f;
    f.script->s("+OK").c("CAPA").s("+OK").s("SASL CRAM-MD5").s(".")
        .c("AUTH CRAM-MD5").s("+ " + kCramChallenge).c(kCramAnswer).s("+OK");
    Pop3Session &s = f.start();
    MailboxLogin login = loginFor(TlsMode::None, true, QStringLiteral("tanstaaftanstaaf"));
    login.user = QStringLiteral("tim");
    Pop3Connect::run(s, login);
    Pop3Login::run(s, login);
    QCOMPARE(f.script->failure, QString());
    QVERIFY(f.script->steps.empty());
    QVERIFY(!f.trace.join(QLatin1Char('\n')).contains(QString::fromLatin1(kCramAnswer)));
  }

  // kind selects which script tail pop3Failures appends; a socketError of 0 means the error must
  // carry no socket code.
  void pop3Failures_data()
  {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("errorKind");
    QTest::addColumn<int>("socketError");
    QTest::addColumn<QString>("text");
    QTest::newRow("required without STLS") << "required" << int(ProtocolError::Tls) << 0
                                            << "Der Server bietet keine Verschlüsselung (STLS) an.";
    QTest::newRow("wrong password") << "password" << int(ProtocolError::AuthFailed) << 0 << "[AUTH] falsches Passwort";
    QTest::newRow("silent server") << "silent" << int(ProtocolError::Socket) << 10060
                                   << "Zeitüberschreitung: Der Server hat nicht rechtzeitig geantwortet.";
    QTest::newRow("dropped in RETR") << "dropped" << int(ProtocolError::Socket) << 0
                                     << "Die Verbindung wurde vom Server getrennt.";
    QTest::newRow("line break in password") << "crlf" << int(ProtocolError::Other) << 0
                                            << "Das Passwort darf keinen Zeilenumbruch enthalten.";
  }
  void pop3Failures()
  {
    QFETCH(QString, kind);
    QFETCH(int, errorKind);
    QFETCH(int, socketError);
    QFETCH(QString, text);
    Pop3Fixture f;
    // Every case starts with CAPA refused, so the session has no capability list; for "required"
    // that alone must stop Connect with a Tls error, since STLS was never offered.
    f.script->s("+OK").c("CAPA").s("-ERR unbekannt");
    MailboxLogin login = loginFor(kind == QLatin1String("required") ? TlsMode::Required : TlsMode::None);
    if (kind == QLatin1String("password")) f.script->c("USER eva").s("+OK").c("PASS geheim").s("-ERR [AUTH] falsches Passwort");
    if (kind == QLatin1String("silent")) f.script->c("USER eva").silent();
    // The message is cut mid-line without the terminating dot and the connection closed; this must
    // surface as a Socket disconnect, not as a shortened message.
    if (kind == QLatin1String("dropped"))
      f.script->c("USER eva").s("+OK").c("PASS geheim").s("+OK").c("RETR 1").s("+OK").raw("Subject: x\r\nhalb").close();
    // The password carries CRLF plus another command; no PASS step is scripted, and the empty
    // failure check below shows nothing of it reached the wire.
    if (kind == QLatin1String("crlf")) login.password = QStringLiteral("geheim\r\nDELE 1");
    Pop3Session &s = f.start();
    // All three steps run in one lambda because each kind fails at a different step; the first
    // thrown error ends the sequence.
    const ProtocolError e = expectError([&] {
      Pop3Connect::run(s, login);
      Pop3Login::run(s, login);
      Pop3Retrieve::run(s, 1);
    });
    QCOMPARE(f.script->failure, QString());
    QCOMPARE(int(e.kind()), errorKind);
    QCOMPARE(e.socketError(), socketError);
    QCOMPARE(e.message(), text);
  }

  void pop3UidLines_data()
  {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("uid");
    // parseUidLine splits at the first blank: the number before it, everything after it (blanks
    // and case kept) as the UID; it fails with no blank, a non-numeric number or an empty UID.
    QTest::newRow("plain") << QByteArray("1 abc") << true << 1 << "abc";
    QTest::newRow("blank inside uid") << QByteArray("12 a b") << true << 12 << "a b";
    QTest::newRow("case kept") << QByteArray("3 AbC") << true << 3 << "AbC";
    QTest::newRow("no blank") << QByteArray("7") << false << 7 << "";
    QTest::newRow("no number") << QByteArray("x abc") << false << 0 << "abc";
    QTest::newRow("empty uid") << QByteArray("4 ") << false << 4 << "";
  }
  void pop3UidLines()
  {
    QFETCH(QByteArray, line);
    QFETCH(bool, ok);
    pop3::UidEntry e;
    QCOMPARE(pop3::parseUidLine(line, e), ok);
    // Fields are compared only on success; the values given in failing rows are never checked.
    if (ok) {
      QTEST(e.number, "number");
      QTEST(e.uid, "uid");
    }
  }

  void imapWholeSessionWithStartTls()
  {
    ImapFixture f;
    // Tags count up per command across the whole session (A1 to A12); LOGINDISABLED before TLS
    // forces STARTTLS, the capability list is fetched again after the upgrade and after login, and
    // the second LIST name arrives as a literal {6} followed by "Archiv".
    f.script->s("* OK [CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED] bereit")
        .c("A1 CAPABILITY").s("* CAPABILITY IMAP4rev1 STARTTLS LOGINDISABLED").s("A1 OK")
        .c("A2 STARTTLS").s("A2 OK los").tls()
        .c("A3 CAPABILITY").s("* CAPABILITY IMAP4rev1 UIDPLUS").s("A3 OK")
        .c("A4 LOGIN \"eva\" \"ge\\\"h\\\\eim\"").s("A4 OK [CAPABILITY IMAP4rev1 UIDPLUS] drin")
        .c("A5 CAPABILITY").s("* CAPABILITY IMAP4rev1 UIDPLUS").s("A5 OK")
        .c("A6 LIST \"\" \"*\"").s("* LIST (\\HasNoChildren) \".\" INBOX").s("* LIST () \".\" {6}").s("Archiv").s("A6 OK")
        .c("A7 SELECT \"INBOX\"").s("* 3 EXISTS").s("* OK [UIDVALIDITY 1700] ok").s("* FLAGS (\\Seen)")
        .s("A7 OK [READ-WRITE] done")
        .c("A8 UID SEARCH ALL").s("* SEARCH 12 10 11").s("A8 OK")
        .c("A9 UID FETCH 11 (UID BODY.PEEK[])")
        .s("* 4 EXISTS").raw("* 2 FETCH (UID 11 BODY[] {2").raw("3}\r\nSubject: a\r\n\r\nHa").raw("llo\r\n\r\n)\r\n")
        .s("* 2 FETCH (FLAGS (\\Seen))").s("A9 OK")
        .c("A10 UID STORE 11 +FLAGS.SILENT (\\Deleted)").s("A10 OK")
        .c("A11 UID EXPUNGE 11").s("* 2 EXPUNGE").s("A11 OK")
        .c("A12 LOGOUT").s("* BYE").s("A12 OK");
    ImapSession &s = f.start();
    // The password holds a quote and a backslash; LOGIN must send both as quoted strings with
    // backslash escapes, as the A4 line shows.
    MailboxLogin login = loginFor(TlsMode::Required, false, QStringLiteral("ge\"h\\eim"));
    ImapConnect::run(s, login);
    QVERIFY(s.transport().isEncrypted());
    ImapLogin::run(s, login);
    QCOMPARE(ImapListFolders::run(s), (QStringList{QStringLiteral("INBOX"), QStringLiteral("Archiv")}));
    const SelectedFolder sel = ImapSelect::run(s, QStringLiteral("INBOX"));
    QCOMPARE(sel.exists, 3);
    QCOMPARE(sel.uidValidity, QStringLiteral("1700"));
    // SEARCH answers 12 10 11; the result comes back sorted ascending.
    QCOMPARE(ImapUidSearch::run(s), (QList<qint64>{10, 11, 12}));
    // An unrelated EXISTS arrives first, the literal size is split across chunks ("{2" and "3}")
    // to give 23 bytes, which is exactly "Subject: a\r\n\r\nHallo\r\n\r\n"; the later FETCH
    // carrying only FLAGS does not change the result.
    QCOMPARE(ImapFetch::run(s, 11), QByteArray("Subject: a\r\n\r\nHallo\r\n\r\n"));
    ImapDelete::run(s, 11);
    ImapLogout::run(s);
    QCOMPARE(f.script->failure, QString());
    QVERIFY(f.script->steps.empty());
    QVERIFY(f.trace.contains(QStringLiteral("C: A4 LOGIN ****")));
    // Checking the substring "eim" covers the escaped form on the wire as well as the plain
    // password.
    QVERIFY(!f.trace.join(QLatin1Char('\n')).contains(QStringLiteral("eim")));
  }

  void imapLoginDisabledWithoutTls()
  {
    ImapFixture f;
    f.script->s("* OK bereit").c("A1 CAPABILITY").s("* CAPABILITY IMAP4rev1 LOGINDISABLED").s("A1 OK");
    ImapSession &s = f.start();
    const MailboxLogin login = loginFor(TlsMode::None);
    ImapConnect::run(s, login);
    // With TlsMode::None and LOGINDISABLED the login must fail as AuthFailed on the client side,
    // without sending a LOGIN command.
    const ProtocolError e = expectError([&] { ImapLogin::run(s, login); });
    QCOMPARE(int(e.kind()), int(ProtocolError::AuthFailed));
    QVERIFY(f.script->steps.empty()); // nothing of the password left the house
  }

  void imapCramMd5AndLiteralLogin()
  {
    ImapFixture f;
    // The mailbox name is not plain ASCII, so SELECT sends it as a synchronizing literal: "Entwü"
    // is 6 bytes in UTF-8, and the bytes go only after the "+" continuation; the NO reply becomes
    // ServerRefused with the response code stripped from the message.
    f.script->s("* PREAUTH").c("A1 CAPABILITY").s("A1 OK")
        .c("A2 AUTHENTICATE CRAM-MD5").s("+ " + kCramChallenge).c(kCramAnswer).s("A2 OK").c("A3 CAPABILITY").s("A3 OK")
        .c("A4 SELECT {6}").s("+ weiter").c("Entwü").s("A4 NO [NONEXISTENT] gibt es nicht");
    ImapSession &s = f.start();
    MailboxLogin login = loginFor(TlsMode::None, true, QStringLiteral("tanstaaftanstaaf"));
    login.user = QStringLiteral("tim");
    ImapConnect::run(s, login);
    ImapLogin::run(s, login);
    const ProtocolError e = expectError([&] { ImapSelect::run(s, QStringLiteral("Entwü")); });
    QCOMPARE(f.script->failure, QString());
    QCOMPARE(int(e.kind()), int(ProtocolError::ServerRefused));
    QCOMPARE(e.message(), QStringLiteral("gibt es nicht"));
  }

  void imapFailures_data()
  {
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<int>("errorKind");
    QTest::addColumn<int>("socketError");
    QTest::addColumn<QString>("text");
    // Each tail follows the UID FETCH and the connection then closes; BYE, BAD and NO all map to
    // ServerRefused with only the human text, and a literal announcing 10^12 bytes ends in the
    // same disconnect error as a plainly cut one.
    QTest::newRow("BYE inside a fetch") << QByteArray("* BYE Wartung\r\n") << int(ProtocolError::ServerRefused) << 0
                                        << "Wartung";
    QTest::newRow("BAD") << QByteArray("A2 BAD Syntax\r\n") << int(ProtocolError::ServerRefused) << 0 << "Syntax";
    QTest::newRow("NO") << QByteArray("A2 NO [UNAVAILABLE] besetzt\r\n") << int(ProtocolError::ServerRefused) << 0
                        << "besetzt";
    QTest::newRow("dropped") << QByteArray("* 1 FETCH (UID 5 BODY[] {10}\r\nabc") << int(ProtocolError::Socket) << 0
                             << "Die Verbindung wurde vom Server getrennt.";
    QTest::newRow("literal of 10^12 bytes") << QByteArray("* 1 FETCH (UID 5 BODY[] {1000000000000}\r\nabc")
                                            << int(ProtocolError::Socket) << 0 << "Die Verbindung wurde vom Server getrennt.";
    QTest::newRow("garbage") << QByteArray("A2 (\r\n") << int(ProtocolError::Other) << 0
                             << "Ungültige Antwort des IMAP-Servers (Status fehlt).";
  }
  void imapFailures()
  {
    QFETCH(QByteArray, tail);
    QFETCH(int, errorKind);
    QFETCH(int, socketError);
    QFETCH(QString, text);
    ImapFixture f;
    // Connect runs without login, so the FETCH is the second tagged command, A2.
    f.script->s("* OK").c("A1 CAPABILITY").s("A1 OK").c("A2 UID FETCH 5 (UID BODY.PEEK[])").raw(tail).close();
    ImapSession &s = f.start();
    ImapConnect::run(s, loginFor(TlsMode::None));
    const ProtocolError e = expectError([&] { ImapFetch::run(s, 5); });
    QCOMPARE(f.script->failure, QString());
    QCOMPARE(int(e.kind()), errorKind);
    QCOMPARE(e.socketError(), socketError);
    QCOMPARE(e.message(), text);
  }

  void imapSilentServer()
  {
    ImapFixture f;
    f.script->s("* OK").c("A1 CAPABILITY").silent();
    ImapSession &s = f.start();
    const ProtocolError e = expectError([&] { ImapConnect::run(s, loginFor(TlsMode::None)); });
    // The silent server after CAPABILITY gives the same timeout socket code as the silent POP3
    // row.
    QCOMPARE(e.socketError(), 10060);
  }

  void imapResponses_data()
  {
    QTest::addColumn<QByteArray>("bytes");
    // number is -1 when the response has none and values counts top-level values: a LIST has three
    // (flags, delimiter, name, with NIL counting as one) while a FETCH has one parenthesized list.
    QTest::addColumn<QString>("shape"); // kind|tag|status|number|name|code|values
    QTest::newRow("tagged ok") << QByteArray("A1 OK [READ-WRITE] fertig") << "T|A1|OK|-1||READ-WRITE|0";
    QTest::newRow("exists") << QByteArray("* 23 EXISTS") << "U|*||23|EXISTS||0";
    QTest::newRow("continuation") << QByteArray("+ bereit") << "C|||-1|||0";
    QTest::newRow("list quoted") << QByteArray("* LIST (\\Noselect) \"/\" \"a \\\"b\\\"\"") << "U|*||-1|LIST||3";
    QTest::newRow("fetch nested") << QByteArray("* 1 FETCH (UID 4 BODY[HEADER.FIELDS (TO)] {3}\r\nabc FLAGS ())")
                                  << "U|*||1|FETCH||1";
    QTest::newRow("nil") << QByteArray("* LIST () NIL INBOX") << "U|*||-1|LIST||3";
  }
  void imapResponses()
  {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shape);
    const imap::Response r = imap::parseResponse(bytes);
    // Any kind other than Tagged or Untagged prints as "C".
    const QString kind = r.kind == imap::Response::Tagged ? "T" : r.kind == imap::Response::Untagged ? "U" : "C";
    const QString got = QStringList{kind, QString::fromLatin1(r.tag), QString::fromLatin1(r.status), QString::number(r.number),
                                    QString::fromLatin1(r.name), QString::fromLatin1(r.code), QString::number(r.values.size())}
                            .join(QLatin1Char('|'));
    QCOMPARE(got, shape);
  }

  // fetchItem finds an item by its name inside the FETCH list and returns the value after it; a
  // literal yields its raw bytes, an absent item yields null, and quoted strings come back
  // unescaped, so "a \"b\"" reads as a "b".
  void imapFetchItems()
  {
    const imap::Response r = imap::parseResponse("* 1 FETCH (UID 4 BODY[HEADER.FIELDS (TO)] {3}\r\nabc FLAGS ())");
    QCOMPARE(imap::fetchItem(r, "UID")->text, QByteArray("4"));
    QCOMPARE(imap::fetchItem(r, "BODY[HEADER.FIELDS (TO)]")->text, QByteArray("abc"));
    QVERIFY(!imap::fetchItem(r, "BODY[]"));
    const imap::Response list = imap::parseResponse("* LIST (\\Noselect) \"/\" \"a \\\"b\\\"\"");
    QCOMPARE(list.values[2].text, QByteArray("a \"b\""));
  }

  void imapMalformed_data()
  {
    QTest::addColumn<QByteArray>("bytes");
    // Each input must throw: an unclosed list, a literal shorter than its {10}, an unclosed quote,
    // 200 nested open parentheses, empty input and a close parenthesis with no opener.
    QTest::newRow("open list") << QByteArray("* 1 FETCH (UID 4");
    QTest::newRow("short literal") << QByteArray("* 1 FETCH (BODY[] {10}\r\nabc)");
    QTest::newRow("open quote") << QByteArray("* LIST () \"/ x");
    QTest::newRow("deep nesting") << QByteArray("* X ") + QByteArray(200, '(');
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("stray paren") << QByteArray("* X )");
  }
  void imapMalformed()
  {
    QFETCH(QByteArray, bytes);
    QVERIFY_THROWS_EXCEPTION(ProtocolError, imap::parseResponse(bytes));
  }

  void imapTrailingLiteral_data()
  {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<qint64>("size");
    // trailingLiteral reads a {n} or {n+} at the end of a line and returns n, else -1; twenty
    // nines exceed qint64's range, so that row must also give -1.
    QTest::newRow("plain") << QByteArray("* 1 FETCH (BODY[] {12}") << qint64(12);
    QTest::newRow("non-sync") << QByteArray("x {3+}") << qint64(3);
    QTest::newRow("none") << QByteArray("A1 OK") << qint64(-1);
    QTest::newRow("not a number") << QByteArray("x {a}") << qint64(-1);
    QTest::newRow("absurd") << QByteArray("x {99999999999999999999}") << qint64(-1);
  }
  void imapTrailingLiteral()
  {
    QFETCH(QByteArray, line);
    QTEST(imap::trailingLiteral(line), "size");
  }
};

QTEST_GUILESS_MAIN(TestMailProtocol)
#include "tst_mailprotocol.moc"
