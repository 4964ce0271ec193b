/*
 * Tests the login, password-change, server and server-list dialogs by calling their tryAccept
 * methods directly, so no modal event loop runs. An in-memory EmployeeDirectory holds a single
 * administrator account for the login logic. Each test creates a RecordingNotifier and checks the
 * last text it recorded against the message the dialog shows. The tests also check that changing a
 * password stores a PBKDF2 hash, that forbidden characters in a server password are refused, and
 * the text that ServerSetup builds for a probe duration.
 */
#include "db/PasswordHash.h"
#include "db/dialogs/LoginDialogs.h"
#include "db/dialogs/ServerDialogs.h"
#include "platform/Notifier.h"
#include "testsupport/TestSupport.h"
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QtTest>

namespace {
// One employee row: ID 7, login "Admin", with the legacy digest of "geheim" as the stored
// password. storePassword writes into this row so the tests can inspect the new value.
class Employees : public fv::EmployeeDirectory {
public:
  std::vector<fv::EmployeeInfo> rows{{7, "Admin", "Administrator", fv::legacyPasswordDigest("geheim"), true, false}};
  // Logins are compared without regard to case, so "admin" finds the "Admin" row.
  std::vector<fv::EmployeeInfo> findByLogin(const QString &login) override {
    std::vector<fv::EmployeeInfo> out;
    for (const auto &e : rows)
      if (e.Login.compare(login, Qt::CaseInsensitive) == 0) out.push_back(e);
    return out;
  }
  std::optional<fv::EmployeeInfo> load(int id) override {
    for (const auto &e : rows)
      if (e.ID == id) return e;
    return std::nullopt;
  }
  void storePassword(int id, const QString &stored) override {
    for (auto &e : rows)
      if (e.ID == id) e.Passwort = stored;
  }
  // Reports the existing ID 7 without adding a row.
  int createAdministrator() override { return 7; }
};
} // namespace

class TestDialogs : public QObject {
  Q_OBJECT
private slots:
  void loginDialog();
  void passwordDialog();
  void serverDialog();
  void serverList();
};

void TestDialogs::loginDialog() {
  Employees emp;
  fv::LoginLogic logic(emp);
  fv::RecordingNotifier notes;
  TFLoginDialog dlg(logic);
  QCOMPARE(dlg.windowTitle(), QString("Login"));
  dlg.loginEdit()->setText("admin");
  QTest::keyClicks(dlg.passwordEdit(), "GEHEIM");  // capitals without Shift: Caps Lock is on
  // The letters typed without Shift arrive as capitals, so the stored password does not match. The
  // message then adds a Caps Lock hint.
  QVERIFY(!dlg.tryAccept());
  QCOMPARE(notes.texts().last(), QString("Das Login oder Passwort ist nicht korrekt.\nBitte beachten Sie, dass die "
                                         "Feststelltaste für Großschreibung (Caps-Lock) aktiviert ist."));
  // keyClicks appends to the field, so the field is cleared before the correct password is typed.
  dlg.passwordEdit()->clear();
  QTest::keyClicks(dlg.passwordEdit(), "geheim");
  // After a successful login, UserID returns the ID of the matched row.
  QVERIFY(dlg.tryAccept());
  QCOMPARE(dlg.UserID(), 7);
}

void TestDialogs::passwordDialog() {
  Employees emp;
  fv::LoginLogic logic(emp);
  fv::RecordingNotifier notes;
  TFPasswortAendern dlg(logic);
  QCOMPARE(dlg.windowTitle(), QString("Passwort ändern"));
  // setLogin supplies the login and the old password. Both new-password fields must hold the same
  // text.
  dlg.setLogin("Admin", "geheim");
  dlg.findChild<QLineEdit *>("eNeuPasswort")->setText("neu");
  dlg.findChild<QLineEdit *>("eNeuPasswort2")->setText("neu");
  QVERIFY(dlg.tryAccept());
  QCOMPARE(notes.texts().last(), QString("Das Passwort wurde geändert."));
  // The new password replaces the legacy digest with a "$pbkdf2-sha256$" value, and checkPassword
  // confirms that it matches "neu".
  QVERIFY(emp.rows[0].Passwort.startsWith("$pbkdf2-sha256$"));
  QCOMPARE(fv::checkPassword(emp.rows[0].Passwort, "neu"), fv::PasswordCheck::Match);
}

void TestDialogs::serverDialog() {
  TQVDatabaseConfig mainCfg, commonCfg;
  fv::ServerSetup::Context ctx;
  ctx.mainConfig = &mainCfg;
  ctx.commonConfig = &commonCfg;
  fv::ServerSetup setup(ctx);
  fv::RecordingNotifier notes;
  // The server name starts empty, so the first tryAccept below has to fail.
  TFServer dlg(setup, fv::ServerSettings{"", false, "u", "p", false});
  QCOMPARE(dlg.windowTitle(), QString("Datenbankserver"));
  auto *cb = dlg.findChild<QCheckBox *>("cbLoeschen");
  // cbLoeschen starts hidden, and pressing F8 in eLogin shows it.
  QVERIFY(cb->isHidden());
  QTest::keyClick(dlg.findChild<QLineEdit *>("eLogin"), Qt::Key_F8);
  QVERIFY(!cb->isHidden());
  // Refused because no server name is set. The notice asks for the computer that holds the
  // database.
  QVERIFY(!dlg.tryAccept());
  QVERIFY(notes.texts().last().startsWith("Bitte tragen Sie den Computer ein, auf dem sich die Datenbank befindet"));
  dlg.findChild<QLineEdit *>("eServer")->setText("server");
  // A semicolon in the password is refused, and the message names the character.
  dlg.findChild<QLineEdit *>("ePasswort")->setText("a;b");
  QVERIFY(!dlg.tryAccept());
  QCOMPARE(notes.texts().last(), QString("Passwort: Das/die Sonderzeichen ; sind nicht zulässig. Bitte überprüfen Sie "
                                         "die Eingabe oder ändern Sie sie am SQL-Server."));
  // No Windows sign-on on this platform: not offered, and never handed on.
  for (QAbstractButton *b : dlg.findChildren<QAbstractButton *>()) QVERIFY(!b->text().contains("Windows"));
  // Even when the second setting is true, eLogin stays enabled and the settings report
  // osAuthentication as false.
  TFServer earlier(setup, fv::ServerSettings{"server", true, "u", "p", false});
  QVERIFY(earlier.findChild<QLineEdit *>("eLogin")->isEnabled());
  QVERIFY(!earlier.settings().osAuthentication);
}

void TestDialogs::serverList() {
  fv::RecordingNotifier notes;
  // With an empty first argument nothing is selected, so the dialog cannot be accepted.
  TFServerAuswahl list("", "meinpc");
  QVERIFY(!list.tryAccept());
  QCOMPARE(notes.texts().last(), QString("Bitte wählen Sie zuerst einen Computer aus."));
  // The match ignores case: "MEINPC" selects the listed "meinpc", and selectedServer returns the
  // spelling from the list.
  TFServerAuswahl chosen("MEINPC", "meinpc");
  QVERIFY(chosen.tryAccept());
  QCOMPARE(chosen.selectedServer(), QString("meinpc"));
  // probeDuration turns a count into text: 1 gives seconds, 3 gives whole minutes.
  QCOMPARE(fv::ServerSetup::probeDuration(1), QString("50 Sekunden"));
  QCOMPARE(fv::ServerSetup::probeDuration(3), QString("2 Minute(n)"));
}

FV_TEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
