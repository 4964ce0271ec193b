// The element panel without widgets: lock, rights, check messages, value
// transfer and save order, on a SQLite file and on the PostgreSQL fixture.
#include "ui/main/tests/ElementTestCase.h"
#include "ui/main/tests/ElementPanelTestUtil.h"
#include "entity/ClassRegistry.h"
#include "entity/EntityBeanAssociation.h"
#include "db/PasswordHash.h"
#include "platform/Notifier.h"
#include <QSignalSpy>
#include <QtTest>

using namespace fv;
using fv::test::cls;
using fv::test::countRows;
using fv::test::makeElement;

namespace {

// Holds what the panel shows; "typed" values stand for user input over them.
class MapView : public ElementPanelView {
public:
  // Keeps the page pointer and the edit flag, so tests can check which page was last shown and in
  // which mode.
  void showPage(const ElementPage *p, bool e) override {
    page = p;
    edit = e;
  }
  void setCaption(const QString &c) override { caption = c; }
  // A redraw replaces the shown values and drops everything typed. Input typed before a redraw is
  // lost, just as widgets would be refilled.
  void setValues(const ElementPage &, const PageValues &v, bool) override {
    shown = v;
    typed.clear();
  }
  // Typed values override shown ones field by field; fields not typed come back exactly as shown.
  PageValues editValues(const ElementPage &) const override {
    PageValues out = shown;
    for (auto it = typed.begin(); it != typed.end(); ++it) out.insert(it.key(), it.value());
    return out;
  }
  // The four flags are kept in call order. In edit mode the tests expect {false, true, true,
  // true}.
  void setCommandStates(bool e, bool s, bool c, bool r) override { states = {e, s, c, r}; }

  const ElementPage *page = nullptr;
  bool edit = false;
  QString caption;
  PageValues shown, typed;
  QList<bool> states;
};

// One controller on a map view over the panel database; `adjust` changes the
// services before the controller gets them.
struct PanelFixture {
  // Members initialize in declaration order: pdb first, then h from pdb's handler, then notes and
  // view. Only after that is panel built from view and the adjusted services, so reordering the
  // members would hand the controller unbuilt parts.
  explicit PanelFixture(fv::test::TestDatabase &db, const std::function<void(ElementPanelServices &)> &adjust = {})
      : pdb(db), h(pdb.handler.get()), panel(view, services(adjust)) {}
  // The services are copied from pdb and handed to adjust, so a test can swap single services
  // without touching pdb.
  ElementPanelServices services(const std::function<void(ElementPanelServices &)> &adjust) {
    ElementPanelServices s = pdb.services();
    if (adjust) adjust(s);
    return s;
  }
  fv::test::PanelDatabase pdb;
  TQVDatabaseHandler *h;
  RecordingNotifier notes;
  MapView view;
  ElementPanelController panel;
};

// Types a value into the edit page and marks the panel changed.
void type(MapView &view, ElementPanelController &c, const QString &field, const QVariant &value) {
  // The value reaches the controller only when it next reads editValues. MarkChanged makes the
  // panel treat the page as edited, which drives the save question and the new version.
  view.typed.insert(field, value);
  c.MarkChanged();
}

} // namespace

// Each slot runs its scenario against the panel controller through MapView, with no widgets. Slots
// that take engine rows run once per database.
class TestElementPanel : public fv::test::ElementTestCase {
  Q_OBJECT

private slots:
  // "Bearbeiten" takes the row lock with the session ID; a second workstation
  // gets the lock message; saving without a change writes no new version and
  // a change writes exactly one.
  void lockAndVersions_data() { fv::test::addEngines(); }
  void lockAndVersions() {
    FV_TEST_DATABASE(db);
    PanelFixture f(db);
    auto &[pdb, h, notes, view, panel] = f;
    TEntityBean *k = makeElement(h, "TEBKunde", {{QStringLiteral("Name"), QStringLiteral("Alpha GmbH")}});
    const int id = k->GetID();

    // emStartEdit on a stored element takes the row lock and switches the view to edit mode.
    QVERIFY(panel.ShowElement(k, nullptr, -1, emStartEdit));
    QVERIFY(panel.EditMode());
    QCOMPARE(view.caption, QStringLiteral("Kunde \"Alpha GmbH\" bearbeiten"));
    QCOMPARE(view.states, (QList<bool>{false, true, true, true}));
    // countRows returns the query's integer result; here that is the lock holder, which must equal
    // this handler's session ID.
    QCOMPARE(countRows(h, QStringLiteral("SELECT [Locked] FROM [Kunde] WHERE [ID]=:p1"), {id}), h->GetSessionID());

    // A second handler stands for a second workstation with its own session. The bean is created
    // unregistered, so it is a separate object from k, not a lookup in the global list.
    auto h2 = db.handler();
    std::unique_ptr<TEntityBean> other(cls("TEBKunde").CreateUnregistered(id, h2.get()));
    other->Load();
    MapView view2;
    fv::ElementPanelServices s2 = pdb.services();
    TQVDatabaseHandler *hh2 = h2.get();
    // The panel2 services return the second handler, so this controller locks and stores as the
    // other session.
    s2.handler = [hh2] { return hh2; };
    ElementPanelController panel2(view2, s2);
    QVERIFY(!panel2.ShowElement(other.get(), nullptr, -1, emStartEdit));
    QCOMPARE(notes.texts(), QStringList{QString::fromUtf8(ElementPanelController::kLockedText)});
    QVERIFY(!panel2.EditMode());

    // A save with no change leaves one row (no new version) and clears the lock.
    QVERIFY(panel.ShowElement(k, nullptr, -1, emStopAndSave));
    QVERIFY(!panel.EditMode());
    QCOMPARE(countRows(h, QStringLiteral("SELECT COUNT(*) FROM [Kunde] WHERE [ID]=:p1"), {id}), 1);
    QCOMPARE(countRows(h, QStringLiteral("SELECT COUNT(*) FROM [Kunde] WHERE [ID]=:p1 AND [Locked] IS NULL"), {id}), 1);
    QCOMPARE(view.caption, QStringLiteral("Kunde \"Alpha GmbH\""));

    // Now the second workstation may edit; a change makes one new version.
    QVERIFY(panel2.ShowElement(other.get(), nullptr, -1, emStartEdit));
    // Typing one field marks the panel changed, so the save adds exactly one version row.
    type(view2, panel2, QStringLiteral("Ort"), QStringLiteral("Bonn"));
    QVERIFY(panel2.ShowElement(other.get(), nullptr, -1, emStopAndSave));
    QCOMPARE(countRows(h, QStringLiteral("SELECT COUNT(*) FROM [Kunde] WHERE [ID]=:p1"), {id}), 2);
    // After the store: first the address cache, then the word index.
    QCOMPARE(pdb.hooks, (QStringList{QStringLiteral("cache stored"), QStringLiteral("index")}));
    QCOMPARE(h->CalcSQL_String(QString(), QStringLiteral("SELECT [Ort] FROM [Kunde] WHERE [ID]=:p1 AND [VersionHistoryActive]=1"),
                            TVariantArray{id}),
             QStringLiteral("Bonn"));
    QCOMPARE(view2.shown.value(QStringLiteral("Ort")).toString(), QStringLiteral("Bonn"));

    // The first workstation still shows the old version; a refresh draws the new one once.
    QCOMPARE(panel.SelectedElement(), k);
    // The first panel still shows the version it loaded: Ort is empty.
    QVERIFY(view.shown.value(QStringLiteral("Ort")).toString().isEmpty());
    QSignalSpy changed(&panel, &ElementPanelController::StateChanged);
    QVERIFY(panel.IsStale(k));
    // The first refresh redraws once and emits StateChanged once. A second refresh finds nothing
    // newer and returns false.
    QVERIFY(panel.RefreshIfStale());
    QCOMPARE(view.shown.value(QStringLiteral("Ort")).toString(), QStringLiteral("Bonn"));
    QCOMPARE(changed.count(), 1);
    QVERIFY(!panel.RefreshIfStale());
    // Without version history a store keeps the number: the time tells.
    TEntityBeanGlobalList &global = TEntityBeanGlobalList::Instance();
    // With version history off, the store updates the row in place. The switch is turned back on
    // before the QVERIFY, so a failed store cannot leave it off for later tests.
    global.FEntityBeanVersionHistoryOnOff = false;
    QVERIFY(panel2.ShowElement(other.get(), nullptr, -1, emStartEdit));
    type(view2, panel2, QStringLiteral("Ort"), QStringLiteral("Köln"));
    // The 20 ms wait makes the store's modification time later than the first panel's copy; that
    // time is how staleness shows without a new version number.
    QTest::qWait(20);  // a later modification time
    const bool stored = panel2.ShowElement(other.get(), nullptr, -1, emStopAndSave);
    global.FEntityBeanVersionHistoryOnOff = true;
    QVERIFY(stored);
    // Still two rows: the store changed the active row instead of adding one.
    QCOMPARE(countRows(h, QStringLiteral("SELECT COUNT(*) FROM [Kunde] WHERE [ID]=:p1"), {id}), 2);
    // Shown again: drawn anew.
    QVERIFY(panel.ShowElement(k, nullptr, -1, emShow));
    // Showing the element again draws the stored value "Köln".
    QCOMPARE(view.shown.value(QStringLiteral("Ort")).toString(), QStringLiteral("Köln"));
    // While editing nothing is reloaded under the user's hands.
    QVERIFY(panel.ShowElement(k, nullptr, -1, emStartEdit));
    // While the panel is editing, RefreshIfStale returns false and reloads nothing.
    QVERIFY(!panel.RefreshIfStale());
    // The cancel releases the lock, so no lock is left behind by this test.
    QVERIFY(panel.ShowElement(k, nullptr, -1, emStopAndCancel));
  }

  // Leaving an edited element asks; Cancel stays, No drops the edits, Yes saves.
  void saveQuestion_data() {
    // Each engine gets three rows: the answer given to the save question, whether the panel leaves
    // the element, and the name expected in the database afterwards.
    fv::test::addEngineColumn();
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("left");
    QTest::addColumn<QString>("stored");
    for (const char *engine : fv::test::kEngines) {
      fv::test::engineRow(engine, "cancel") << int(mbCancel) << false << "Alt";
      fv::test::engineRow(engine, "no") << int(mbNo) << true << "Alt";
      fv::test::engineRow(engine, "yes") << int(mbYes) << true << "Neu";
    }
  }
  void saveQuestion() {
    FV_TEST_DATABASE(db);
    QFETCH(int, answer);
    QFETCH(bool, left);
    QFETCH(QString, stored);
    PanelFixture f(db);
    auto &[pdb, h, notes, view, panel] = f;
    TEntityBean *a = makeElement(h, "TEBNotiz", {{QStringLiteral("Name"), QStringLiteral("Alt")}});
    TEntityBean *b = makeElement(h, "TEBNotiz", {{QStringLiteral("Name"), QStringLiteral("Andere")}});
    QVERIFY(panel.ShowElement(a, nullptr, -1, emStartEdit));
    type(view, panel, QStringLiteral("Name"), QStringLiteral("Neu"));
    // The answer is the reply to the next question the panel asks through the notifier.
    notes.answer(MsgButton(answer));
    // ShowElement returns whether it left the edited element. Cancel stays on a; No and Yes move
    // to b.
    QCOMPARE(panel.ShowElement(b, nullptr, -1, emShow), left);
    QCOMPARE(notes.texts(), QStringList{QString::fromUtf8(ElementPanelController::kSaveQuestion)});
    QCOMPARE(panel.SelectedElement(), left ? b : a);
    QCOMPARE(panel.EditMode(), !left);
    QCOMPARE(h->CalcSQL_String(QString(), QStringLiteral("SELECT [Name] FROM [Notiz] WHERE [ID]=:p1 AND [VersionHistoryActive]=1"),
                            TVariantArray{a->GetID()}),
             stored);
    // After Cancel the lock is still held, so no unlocked active row exists. After No or Yes the
    // lock is released.
    QCOMPARE(countRows(h, QStringLiteral("SELECT COUNT(*) FROM [Notiz] WHERE [ID]=:p1 AND [Locked] IS NULL AND [VersionHistoryActive]=1"), {a->GetID()}),
             left ? 1 : 0);
    // The bean in memory matches the database in every case, so No discards the edit and does not
    // leave "Neu" in the bean.
    QCOMPARE(a->GetValue(QStringLiteral("Name")).toString(), stored);
  }

  // All check messages of one save come in one message, one per line; nothing
  // is written and edit mode stays on.
  void checkMessages_data() { fv::test::addEngines(); }
  void checkMessages() {
    FV_TEST_DATABASE(db);
    PanelFixture f(db);
    auto &[pdb, h, notes, view, panel] = f;
    // A null element together with a class starts a new, unsaved element of that class.
    QVERIFY(panel.ShowElement(nullptr, &cls("TEBMitarbeiter"), -1, emStartEdit));
    QCOMPARE(view.caption, QStringLiteral("Mitarbeiter neu anlegen"));
    type(view, panel, QStringLiteral("Nachname"), QString());
    // 256 characters is one too many; 255 in Vorname2 passes. Only two messages result, joined by
    // CRLF in one note.
    type(view, panel, QStringLiteral("Vorname"), QString(256, u'x'));
    type(view, panel, QStringLiteral("Vorname2"), QString(255, u'y'));
    QVERIFY(!panel.StoreEditedElement());
    QCOMPARE(notes.texts(),
             QStringList{QStringLiteral("Das Feld \"Nachname\" darf nicht leer sein.\r\n"
                                        "Der Wert im Feld \"Vorname\" ist zu lang. Er darf maximal 255 Zeichen haben.")});
    QVERIFY(panel.EditMode());
    // Nothing was written, and the panel stays in edit mode for corrections.
    QCOMPARE(countRows(h, QStringLiteral("SELECT COUNT(*) FROM [Mitarbeiter]")), 0);

    // A wrong master number and the e-mail warnings of an address.
    notes.clear();
    // Starting a new customer while the new employee is edited raises the save question. The "No"
    // prepared here discards the employee unsaved.
    notes.answer(mbNo);
    QVERIFY(panel.ShowElement(nullptr, &cls("TEBKunde"), -1, emStartEdit));
    QCOMPARE(notes.texts(), QStringList{QString::fromUtf8(ElementPanelController::kSaveQuestion)});
    QCOMPARE(countRows(h, QStringLiteral("SELECT COUNT(*) FROM [Mitarbeiter]")), 0);
    notes.clear();
    type(view, panel, QStringLiteral("Stammnummer"), QStringLiteral("12a"));
    type(view, panel, QStringLiteral("Email1"), QStringLiteral("info.example.de"));
    type(view, panel, QStringLiteral("Email2"), QStringLiteral("info@"));
    QVERIFY(!panel.StoreEditedElement());
    // These checks arrive as three separate notes: the two e-mail warnings first, then the master
    // number.
    QCOMPARE(notes.texts(), (QStringList{QStringLiteral("Die Emailadresse \"info.example.de\" ist nicht korrekt. Sie "
                                                        "enthält kein @-Zeichen."),
                                         QStringLiteral("Die Emailadresse \"info@\" ist nicht korrekt."),
                                         QStringLiteral("Die Stammnummer muss eine Zahl ohne Text sein.")}));
    QCOMPARE(countRows(h, QStringLiteral("SELECT COUNT(*) FROM [Kunde]")), 0);
  }

  // A parent may not be the element itself or one of its descendants.
  void parentCycle_data() {
    // Each engine gets one row per candidate parent. Only the unrelated root Verwaltung is
    // accepted.
    fv::test::addEngineColumn();
    QTest::addColumn<QString>("picked");
    QTest::addColumn<bool>("accepted");
    for (const char *engine : fv::test::kEngines) {
      fv::test::engineRow(engine, "self") << "Bau" << false;
      fv::test::engineRow(engine, "child") << "Keller" << false;
      fv::test::engineRow(engine, "grandchild") << "Heizung" << false;
      fv::test::engineRow(engine, "other") << "Verwaltung" << true;
    }
  }
  void parentCycle() {
    FV_TEST_DATABASE(db);
    QFETCH(QString, picked);
    QFETCH(bool, accepted);
    PanelFixture f(db);
    auto &[pdb, h, notes, view, panel] = f;
    QHash<QString, int> ids;
    // makeElement's fourth argument sets the parent, giving Bau > Keller > Heizung, with
    // Verwaltung as a separate root.
    TEntityBean *bau = makeElement(h, "TEBProjekt", {{QStringLiteral("Name"), QStringLiteral("Bau")}});
    ids[QStringLiteral("Bau")] = bau->GetID();
    ids[QStringLiteral("Keller")] =
        makeElement(h, "TEBProjekt", {{QStringLiteral("Name"), QStringLiteral("Keller")}}, bau->GetID())->GetID();
    ids[QStringLiteral("Heizung")] =
        makeElement(h, "TEBProjekt", {{QStringLiteral("Name"), QStringLiteral("Heizung")}}, ids[QStringLiteral("Keller")])
            ->GetID();
    ids[QStringLiteral("Verwaltung")] =
        makeElement(h, "TEBProjekt", {{QStringLiteral("Name"), QStringLiteral("Verwaltung")}})->GetID();
    // The global list is emptied and Bau is loaded fresh, so the panel works on a clean bean
    // rather than the one makeElement created.
    TEntityBeanGlobalList::Instance().Clear();
    TEntityBean *project = TEntityBeanGlobalList::Instance().FindOrCreate(ids[QStringLiteral("Bau")], cls("TEBProjekt"), h);
    project->Load();

    QVERIFY(panel.ShowElement(project, nullptr, -1, emStartEdit));
    // The parent is typed as the picked element's ID.
    type(view, panel, QStringLiteral("Parent"), ids[picked]);
    QCOMPARE(panel.StoreEditedElement(), accepted);
    // StoreEditedElement leaves edit mode on, whether the store succeeds or not.
    QCOMPARE(panel.EditMode(), true);
    if (accepted) {
      QVERIFY(notes.texts().isEmpty());
      QCOMPARE(countRows(h, QStringLiteral("SELECT [Parent_ID] FROM [Projekt] WHERE [ID]=:p1 AND [VersionHistoryActive]=1"),
                         {project->GetID()}),
               ids[picked]);
    } else {
      // The message names the picked element and the edited one. The row count stays at one, so no
      // version was written.
      QCOMPARE(notes.texts(), QStringList{QStringLiteral("\"%1\" können Sie nicht als übergeordnetes Element für \"Bau\" "
                                                         "auswählen, weil es diesem bereits untergeordnet ist.")
                                              .arg(picked)});
      QCOMPARE(countRows(h, QStringLiteral("SELECT COUNT(*) FROM [Projekt] WHERE [ID]=:p1"), {project->GetID()}), 1);
    }
  }

  void recurrenceTable_data() {
    // Base 1 goes with day counts (1, 7, 14, 28) and base 2 with month counts, as the texts show.
    // The last column says whether parsing the text gives the pair back.
    QTest::addColumn<int>("base");
    QTest::addColumn<int>("factor");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("both");
    QTest::newRow("none") << 0 << 0 << "" << true;
    QTest::newRow("daily") << 1 << 1 << "täglich" << true;
    QTest::newRow("weekly") << 1 << 7 << "wöchentlich" << true;
    QTest::newRow("2 weeks") << 1 << 14 << "alle 2 Wochen" << true;
    QTest::newRow("4 weeks") << 1 << 28 << "alle 4 Wochen" << true;
    QTest::newRow("monthly") << 2 << 1 << "monatlich" << true;
    QTest::newRow("2 months") << 2 << 2 << "alle 2 Monate" << true;
    QTest::newRow("quarterly") << 2 << 3 << "quartalsweise" << true;
    QTest::newRow("half-yearly") << 2 << 6 << "halbjährlich" << true;
    QTest::newRow("yearly") << 2 << 12 << "jährlich" << true;
    // The pair 1/3 has no text. Its empty text still parses, but it yields the "none" pair, not
    // 1/3, so the pair is not checked.
    QTest::newRow("unknown pair") << 1 << 3 << "" << false;
  }
  void recurrenceTable() {
    QFETCH(int, base);
    QFETCH(int, factor);
    QFETCH(QString, text);
    QFETCH(bool, both);
    QCOMPARE(wiederholungText(base, factor), text);
    int b = -1, f = -1;
    // Every expected text parses, the empty text included, which stands for no recurrence.
    QVERIFY(wiederholungPair(text, &b, &f));
    if (both) QCOMPARE((QList<int>{b, f}), (QList<int>{base, factor}));
    QVERIFY(!wiederholungPair(QStringLiteral("stündlich"), &b, &f));
  }

  // Appointment recurrence through the panel: stored pair, end date, "endlos".
  void recurrenceStored_data() { fv::test::addEngines(); }
  void recurrenceStored() {
    FV_TEST_DATABASE(db);
    PanelFixture f(db);
    auto &[pdb, h, notes, view, panel] = f;
    const double end = 46000.0; // 09.12.2025
    QVERIFY(panel.ShowElement(nullptr, &cls("TEBTermin"), -1, emStartEdit));
    // A new appointment starts with "endlos" set.
    QCOMPARE(view.shown.value(QStringLiteral("WiederholungEndlos")).toBool(), true);
    type(view, panel, QStringLiteral("Name"), QStringLiteral("Wartung"));
    type(view, panel, QStringLiteral("Wiederholung"), QStringLiteral("quartalsweise"));
    type(view, panel, QStringLiteral("WiederholungEndlos"), false);
    type(view, panel, QStringLiteral("WiederholungEnde"), end);
    QVERIFY(panel.ShowElement(nullptr, &cls("TEBTermin"), -1, emStopAndSave));
    TEntityBean *t = panel.SelectedElement();
    QVERIFY(t);
    const QString row = QStringLiteral("SELECT %1 FROM [Termin] WHERE [ID]=:p1 AND [VersionHistoryActive]=1");
    // "quartalsweise" is stored as base 2 and factor 3. The end date is stored as the number typed
    // and shown as "09.12.2025".
    QCOMPARE(countRows(h, row.arg(QStringLiteral("[WiederholungBase]")), {t->GetID()}), 2);
    QCOMPARE(countRows(h, row.arg(QStringLiteral("[WiederholungFaktor]")), {t->GetID()}), 3);
    QCOMPARE(h->CalcSQL_Real(0, row.arg(QStringLiteral("[WiederholungEnde]")), TVariantArray{t->GetID()}), end);
    QCOMPARE(view.shown.value(QStringLiteral("Wiederholung")).toString(), QStringLiteral("quartalsweise"));
    QCOMPARE(view.shown.value(QStringLiteral("WiederholungEnde")).toString(), QStringLiteral("09.12.2025"));

    // An unknown pair shows no recurrence and is stored as none on the next save.
    t->SetValue(QStringLiteral("WiederholungBase"), 1);
    t->SetValue(QStringLiteral("WiederholungFaktor"), 3);
    t->Store();
    QVERIFY(panel.ShowElement(t, nullptr, -1, emStartEdit));
    // The panel shows no recurrence for the unknown pair. Saving through the panel then writes
    // base 0, factor 0 and end 0.0.
    QCOMPARE(view.shown.value(QStringLiteral("Wiederholung")).toString(), QString());
    type(view, panel, QStringLiteral("Name"), QStringLiteral("Wartung 2"));
    QVERIFY(panel.ShowElement(t, nullptr, -1, emStopAndSave));
    QCOMPARE(countRows(h, row.arg(QStringLiteral("[WiederholungBase]")), {t->GetID()}), 0);
    QCOMPARE(countRows(h, row.arg(QStringLiteral("[WiederholungFaktor]")), {t->GetID()}), 0);
    QCOMPARE(h->CalcSQL_Real(-1, row.arg(QStringLiteral("[WiederholungEnde]")), TVariantArray{t->GetID()}), 0.0);
  }

  // Login and password are trimmed; the password is stored in the safe form,
  // never in the clear; the placeholders keep it; a taken login is refused;
  // an empty password needs a Yes. Rights are edited for stored employees only.
  void employeePassword_data() { fv::test::addEngines(); }
  void employeePassword() {
    FV_TEST_DATABASE(db);
    QList<int> rightsOf;
    // The adjusted rights service records the ID of each employee whose rights it is asked to
    // edit.
    PanelFixture f(db, [&](ElementPanelServices &s) {
      s.editRights = [&](TEntityBean *e) { rightsOf << e->GetID(); };
    });
    auto &[pdb, h, notes, view, panel] = f;
    const QString storedSql =
        QStringLiteral("SELECT [Passwort] FROM [Mitarbeiter] WHERE [ID]=:p1 AND [VersionHistoryActive]=1");

    // A new employee has no rights to edit yet.
    QVERIFY(panel.ShowElement(nullptr, &cls("TEBMitarbeiter"), -1, emStartEdit));
    // An unsaved employee has no ID yet: EditRights refuses with the message below and never calls
    // the service.
    QVERIFY(!panel.EditRights());
    QCOMPARE(notes.texts(), QStringList{QStringLiteral("Bitte speichern Sie den neuen Mitarbeiter zuerst. Danach "
                                                       "können Sie ihm Rechte zuweisen.")});
    QVERIFY(rightsOf.isEmpty());
    notes.clear();
    // An empty password shows as "<leer>".
    QCOMPARE(view.shown.value(QStringLiteral("Passwort")).toString(), QStringLiteral("<leer>"));
    type(view, panel, QStringLiteral("Nachname"), QStringLiteral("Müller"));
    type(view, panel, QStringLiteral("Login"), QStringLiteral("  mueller "));
    type(view, panel, QStringLiteral("Passwort"), QStringLiteral(" geheim "));
    QVERIFY(panel.ShowElement(nullptr, &cls("TEBMitarbeiter"), -1, emStopAndSave));
    TEntityBean *m = panel.SelectedElement();
    const QString stored = h->CalcSQL_String(QString(), storedSql, TVariantArray{m->GetID()});
    // The stored value holds no clear text and differs from the legacy digest. It matches "geheim"
    // with or without the surrounding blanks, but not "Geheim".
    QVERIFY(!stored.contains(QLatin1String("geheim")));
    QCOMPARE(fv::checkPassword(stored, QStringLiteral("geheim")), fv::PasswordCheck::Match);
    QCOMPARE(fv::checkPassword(stored, QStringLiteral(" geheim ")), fv::PasswordCheck::Match);
    QCOMPARE(fv::checkPassword(stored, QStringLiteral("Geheim")), fv::PasswordCheck::Mismatch);
    QVERIFY(stored != fv::legacyPasswordDigest(QStringLiteral("geheim")));
    // The login is stored trimmed.
    QCOMPARE(h->CalcSQL_String(QString(), QStringLiteral("SELECT [Login] FROM [Mitarbeiter] WHERE [ID]=:p1"),
                            TVariantArray{m->GetID()}),
             QStringLiteral("mueller"));
    // After the store the password shows as "*****". EditRights now calls the service with the new
    // ID.
    QCOMPARE(view.shown.value(QStringLiteral("Passwort")).toString(), QStringLiteral("*****"));
    QVERIFY(panel.EditRights());
    QCOMPARE(rightsOf, QList<int>{m->GetID()});

    // Editing something else keeps the password.
    QVERIFY(panel.ShowElement(m, nullptr, -1, emStartEdit));
    QCOMPARE(view.shown.value(QStringLiteral("Passwort")).toString(), QStringLiteral("*****"));
    type(view, panel, QStringLiteral("Vorname"), QStringLiteral("Anna"));
    QVERIFY(panel.ShowElement(m, nullptr, -1, emStopAndSave));
    QCOMPARE(h->CalcSQL_String(QString(), storedSql, TVariantArray{m->GetID()}), stored);

    // A second employee with the same login (other case) is refused.
    notes.clear();
    QVERIFY(panel.ShowElement(nullptr, &cls("TEBMitarbeiter"), -1, emStartEdit));
    type(view, panel, QStringLiteral("Nachname"), QStringLiteral("Meier"));
    // The login check ignores case, so "MUELLER" clashes with "mueller".
    type(view, panel, QStringLiteral("Login"), QStringLiteral("MUELLER"));
    QVERIFY(!panel.StoreEditedElement());
    QCOMPARE(notes.texts(), QStringList{QStringLiteral("Das Login ist bereits vergeben.")});

    // An empty password needs a Yes; Cancel fails silently.
    notes.clear();
    type(view, panel, QStringLiteral("Login"), QStringLiteral("meier"));
    // A password of blanks counts as empty and raises the question. Cancel makes the store fail,
    // with that question as the only note.
    type(view, panel, QStringLiteral("Passwort"), QStringLiteral("  "));
    notes.answer(mbCancel);
    QVERIFY(!panel.StoreEditedElement());
    QCOMPARE(notes.texts(),
             QStringList{QStringLiteral("Sind Sie sicher, dass Sie ein leeres Passwort vergeben wollen?")});
    notes.answer(mbYes);
    QVERIFY(panel.StoreEditedElement());
    // The default "x" keeps a missing row from passing as an empty password, and COALESCE makes
    // NULL and '' compare the same.
    QCOMPARE(h->CalcSQL_String(QStringLiteral("x"),
                            QStringLiteral("SELECT COALESCE([Passwort],'') FROM [Mitarbeiter] WHERE [ID]=:p1"),
                            TVariantArray{panel.SelectedElement()->GetID()}),
             QString());
  }

  // Display shows only the assigned categories under their nearest shown
  // ancestor; edit shows all. Checking spreads up, unchecking down.
  void categoryTree() {
    CategoryTree t;
    // Bau > Keller > Heizung, Bau > Dach; Verwaltung; Waise has a missing parent.
    t.reset({{1, -1, QStringLiteral("Bau")}, {2, 1, QStringLiteral("Keller")}, {3, 2, QStringLiteral("Heizung")},
             {4, 1, QStringLiteral("Dach")}, {5, 0, QStringLiteral("Verwaltung")}, {6, 99, QStringLiteral("Waise")}},
            {1, 3, 6});
    // The inner function calls itself through the reference it captures, printing children in
    // brackets after their parent's name.
    auto render = [](const QList<CategoryTree::Node> &nodes) {
      std::function<QString(const QList<CategoryTree::Node> &)> r = [&](const QList<CategoryTree::Node> &ns) {
        QStringList parts;
        for (const auto &n : ns) parts << (n.children.isEmpty() ? n.name : n.name + u'(' + r(n.children) + u')');
        return parts.join(u',');
      };
      return r(nodes);
    };
    QCOMPARE(render(t.nodes(true)), QStringLiteral("Bau(Keller(Heizung),Dach),Verwaltung,Waise"));
    // In display mode only checked nodes appear. Heizung hangs under Bau because Keller, its
    // parent, is not checked.
    QCOMPARE(render(t.nodes(false)), QStringLiteral("Bau(Heizung),Waise"));

    // Checking a node checks its unchecked ancestors. Heizung and Bau are already checked, so only
    // Keller (2) is returned.
    QCOMPARE(t.setChecked(3, true), QList<int>{2});
    // Unchecking Bau unchecks every checked descendant: 1, 2 and 3. Dach was unchecked and is not
    // returned.
    QCOMPARE(t.setChecked(1, false), (QList<int>{1, 2, 3}));
    QVERIFY(t.isChecked(6) && !t.isChecked(4));
    // Checking Dach checks Bau again, so the node comes first and then its ancestor.
    QCOMPARE(t.setChecked(4, true), (QList<int>{4, 1}));
    // The lists are the difference from the initial set {1, 3, 6}: checked now are 1, 4 and 6.
    // Keller was checked and unchecked again, so it is in neither list.
    QCOMPARE(t.toAdd(), QList<int>{4});
    QCOMPARE(t.toRemove(), QList<int>{3});

    // A parent cycle in the data neither hangs nor loses the check spreading.
    t.reset({{1, 2, QStringLiteral("A")}, {2, 1, QStringLiteral("B")}}, {});
    // With 1 and 2 as each other's parent, checking 1 stops after both IDs instead of looping.
    QCOMPARE(t.setChecked(1, true), (QList<int>{1, 2}));
    QCOMPARE(t.setChecked(2, false).size(), 2);
  }

  // The web label opens http and https only.
  void webAddress_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("url");
    QTest::newRow("bare host") << " www.example.de " << "http://www.example.de";
    QTest::newRow("with path") << "example.de/kontakt?a=1" << "http://example.de/kontakt?a=1";
    QTest::newRow("http") << "http://example.de" << "http://example.de";
    QTest::newRow("https") << "HTTPS://example.de/x" << "https://example.de/x";
    QTest::newRow("empty") << "  " << "";
    QTest::newRow("javascript") << "javascript:alert(1)" << "";
    QTest::newRow("file") << "file:///etc/passwd" << "";
    QTest::newRow("space in host") << "exa mple.de" << "";
  }
  void webAddress() {
    QFETCH(QString, text);
    QFETCH(QString, url);
    QCOMPARE(webAddressUrl(text).toString(), url);
  }

  void randomPassword() {
    QSet<QString> seen;
    for (int i = 0; i < 20; ++i) {
      const QString p = ElementPanelController::randomPassword();
      // Each of the 20 draws has 8 ASCII letters or digits. At least 16 must differ, which allows
      // a few repeats.
      QCOMPARE(p.size(), 8);
      for (QChar c : p) QVERIFY(c.isLetterOrNumber() && c.unicode() < 128);
      seen.insert(p);
    }
    QVERIFY(seen.size() > 15);
  }

  // Master numbers by hand and automatic.
  void stammnummer_data() { fv::test::addEngines(); }
  void stammnummer() {
    FV_TEST_DATABASE(db);
    PanelFixture f(db);
    auto &[pdb, h, notes, view, panel] = f;
    // "kept" starts with number 7; "zero" has none, and its number 0 shows as an empty field.
    TEntityBean *kept = makeElement(h, "TEBKunde", {{QStringLiteral("Name"), QStringLiteral("A")}, {QStringLiteral("Stammnummer"), 7}});
    TEntityBean *zero = makeElement(h, "TEBKunde", {{QStringLiteral("Name"), QStringLiteral("B")}});
    QVERIFY(panel.ShowElement(zero, nullptr, -1, emShow));
    QCOMPARE(view.shown.value(QStringLiteral("Stammnummer")).toString(), QString());
    QVERIFY(panel.ShowElement(zero, nullptr, -1, emStartEdit));
    QCOMPARE(view.shown.value(QStringLiteral("StammnummerEnabled")).toBool(), true);
    // The typed " 42 " is trimmed and stored as 42.
    type(view, panel, QStringLiteral("Stammnummer"), QStringLiteral(" 42 "));
    QVERIFY(panel.ShowElement(zero, nullptr, -1, emStopAndSave));
    QCOMPARE(zero->GetValue(QStringLiteral("Stammnummer")).toInt(), 42);

    // With automatic numbers on, the field is disabled in edit mode. A number that is already set
    // (7) stays, while a zero becomes the fixture's next number, 101 here.
    pdb.automaticNumbers = true;
    zero->SetValue(QStringLiteral("Stammnummer"), 0);
    zero->Store();
    for (TEntityBean *b : {kept, zero}) {
      QVERIFY(panel.ShowElement(b, nullptr, -1, emStartEdit));
      QCOMPARE(view.shown.value(QStringLiteral("StammnummerEnabled")).toBool(), false);
      type(view, panel, QStringLiteral("Ort"), QStringLiteral("Köln"));
      QVERIFY(panel.ShowElement(b, nullptr, -1, emStopAndSave));
    }
    QCOMPARE(kept->GetValue(QStringLiteral("Stammnummer")).toInt(), 7);
    QCOMPARE(zero->GetValue(QStringLiteral("Stammnummer")).toInt(), 101);
    QVERIFY(panel.ShowElement(nullptr, &cls("TEBKunde"), -1, emStartEdit));
    // A new customer shows "automatisch" in place of a number.
    QCOMPARE(view.shown.value(QStringLiteral("Stammnummer")).toString(), QStringLiteral("automatisch"));
    QVERIFY(notes.texts().isEmpty());
  }

  // Rights: without right 2 no edit, without right 1 nothing shown, without
  // right 3 no delete; delete asks and removes the element and its index entry.
  void rightsAndDelete_data() { fv::test::addEngines(); }
  void rightsAndDelete() {
    FV_TEST_DATABASE(db);
    // The fixture's controller has all rights; `panel` only those given to "hans".
    PanelFixture f(db);
    auto &[pdb, h, notes, view, admin] = f;
    TEntityBean *k = makeElement(h, "TEBKunde", {{QStringLiteral("Name"), QStringLiteral("Alpha")}});
    TEntityBean *p = makeElement(h, "TEBProjekt", {{QStringLiteral("Name"), QStringLiteral("Bau")}});
    // Employee 5 ("hans") gets only the view right for type 0, so this controller may show that
    // type but not edit it, and may not show the project.
    TUserRights limited(h, QStringLiteral("hans"), QStringLiteral("Hans"), 5);
    limited.SetRechte(5, {TUserRights::RechtIDEB(reAnzeigen, 0)});
    limited.Reload();
    fv::ElementPanelServices s = pdb.services();
    s.rights = &limited;
    ElementPanelController panel(view, s);

    QVERIFY(panel.ShowElement(k, nullptr, -1, emShow));
    // Editing is refused and no lock is taken. Together with the refused project, that gives two
    // notes.
    QVERIFY(!panel.ShowElement(k, nullptr, -1, emStartEdit));
    QVERIFY(!panel.EditMode());
    QVERIFY(!panel.ShowElement(p, nullptr, -1, emShow));
    QCOMPARE(notes.texts().size(), 2);
    QCOMPARE(countRows(h, QStringLiteral("SELECT COUNT(*) FROM [Kunde] WHERE [Locked] IS NOT NULL")), 0);
    notes.clear();
    QVERIFY(panel.ShowElement(k, nullptr, -1, emShow));
    // Without the delete right, deleting fails with one note and the row stays.
    QVERIFY(!panel.DeleteSelectedElement());
    QCOMPARE(notes.texts().size(), 1);
    QCOMPARE(countRows(h, QStringLiteral("SELECT COUNT(*) FROM [Kunde]")), 1);

    notes.clear();
    // With nothing selected, delete refuses with its own message before anything else.
    QVERIFY(!admin.DeleteSelectedElement());
    QCOMPARE(notes.texts(), QStringList{QStringLiteral("Es ist kein Element zum Löschen ausgewählt.")});
    QVERIFY(admin.ShowElement(k, nullptr, -1, emStartEdit));
    notes.clear();
    // The confirmation names the element. Cancel keeps it.
    notes.answer(mbCancel);
    QVERIFY(!admin.DeleteSelectedElement());
    QCOMPARE(notes.texts(), QStringList{QStringLiteral("Soll \"Alpha\" endgültig gelöscht werden?")});
    const int id = k->GetID();
    notes.answer(mbYes);
    pdb.hooks.clear();
    QVERIFY(admin.DeleteSelectedElement());
    // The element leaves the index and the address cache before its rows go.
    QCOMPARE(pdb.hooks, (QStringList{QStringLiteral("unindex"), QStringLiteral("uncache stored")}));
    QCOMPARE(countRows(h, QStringLiteral("SELECT COUNT(*) FROM [Kunde] WHERE [ID]=:p1"), {id}), 0);
    QCOMPARE(pdb.unindexed, QList<int>{id});
    QVERIFY(!admin.SelectedElement());
    QCOMPARE(view.caption, QStringLiteral("Es ist nichts ausgewählt."));

    // The administrator employee cannot be deleted.
    TEntityBean *root = makeElement(h, "TEBMitarbeiter", {{QStringLiteral("Name"), QStringLiteral("Administrator")},
                                                          {QStringLiteral("IsReadOnly"), true}});
    // An employee with IsReadOnly set is refused with the administrator message, even for the
    // controller with all rights.
    QVERIFY(admin.ShowElement(root, nullptr, -1, emShow));
    notes.clear();
    QVERIFY(!admin.DeleteSelectedElement());
    QCOMPARE(notes.texts(), QStringList{QStringLiteral("Das ist das Administrator-Login und kann nicht gelöscht werden.")});
  }

  // A shown field of a linked list edited in its cell goes into the linked
  // element under its lock, checked like a save of that field; another
  // workstation's lock refuses it, and what that workstation stored stays.
  void linkedField_data() { fv::test::addEngines(); }
  void linkedField() {
    FV_TEST_DATABASE(db);
    PanelFixture f(db);
    auto &[pdb, h, notes, view, panel] = f;
    const TElementTypInfo &aktionen = *pdb.typInfos.FindItemForEBClassName(QStringLiteral("TEBAktion"));
    const TElementTypInfo &mitarbeiter = *pdb.typInfos.FindItemForEBClassName(QStringLiteral("TEBMitarbeiter"));
    // Field names match without regard to case ("art"). Caption and CreatedUser are not editable
    // this way, and neither is an employee's Login.
    QVERIFY(ElementPanelController::LinkedField(aktionen, QStringLiteral("art")));
    QVERIFY(ElementPanelController::LinkedField(aktionen, QStringLiteral("Erinnerung")));
    QVERIFY(!ElementPanelController::LinkedField(aktionen, QStringLiteral("Caption")));
    QVERIFY(!ElementPanelController::LinkedField(aktionen, QStringLiteral("createduser")));
    QVERIFY(!ElementPanelController::LinkedField(mitarbeiter, QStringLiteral("Login")));

    TEntityBean *a = makeElement(h, "TEBAktion", {{QStringLiteral("Name"), QStringLiteral("Anruf")},
                                                  {QStringLiteral("Art"), QStringLiteral("Telefon")}});
    const int id = a->GetID();
    auto active = [&](const char *field) {
      return h->CalcSQL_String(QString(), QStringLiteral("SELECT [%1] FROM [Aktion] WHERE [ID]=:p1 AND [VersionHistoryActive]=1")
                                              .arg(QLatin1String(field)),
                               TVariantArray{id});
    };
    const QString unlocked =
        QStringLiteral("SELECT COUNT(*) FROM [Aktion] WHERE [ID]=:p1 AND [VersionHistoryActive]=1 AND [Locked] IS NULL");

    // A store through a linked cell locks the action, writes it and releases the lock again. It
    // runs the same cache and index hooks as a panel save.
    QVERIFY(panel.StoreLinkedField(a, aktionen, QStringLiteral("art"), QStringLiteral("Besuch")));
    QCOMPARE(active("Art"), QStringLiteral("Besuch"));
    QCOMPARE(countRows(h, unlocked, {id}), 1);
    QCOMPARE(pdb.hooks, (QStringList{QStringLiteral("cache stored"), QStringLiteral("index")}));
    QVERIFY(notes.texts().isEmpty());

    // Another workstation edits the action: refused, nothing written.
    auto h2 = db.handler();
    std::unique_ptr<TEntityBean> other(cls("TEBAktion").CreateUnregistered(id, h2.get()));
    other->Load();
    // The second session holds the lock, so the write is refused with the lock message and "Art"
    // keeps its value.
    QVERIFY(other->Lock());
    QVERIFY(!panel.StoreLinkedField(a, aktionen, QStringLiteral("Art"), QStringLiteral("Brief")));
    QCOMPARE(notes.texts(), QStringList{QString::fromUtf8(ElementPanelController::kLockedText)});
    QCOMPARE(active("Art"), QStringLiteral("Besuch"));
    // It stores its own change and leaves; the next value goes on top of that.
    other->SetValue(QStringLiteral("Name"), QStringLiteral("Rückruf"));
    other->Store();
    other->UnLock();
    notes.clear();
    // Name is still "Rückruf" afterwards, so this store did not write back the older name the bean
    // held in memory.
    QVERIFY(panel.StoreLinkedField(a, aktionen, QStringLiteral("Erledigt"), true));
    QCOMPARE(active("Name"), QStringLiteral("Rückruf"));
    QCOMPARE(active("Erledigt").toInt(), 1);
    QCOMPARE(active("Art"), QStringLiteral("Besuch"));

    // The save checks of the field: nothing written, the element as stored, no lock left.
    const int versions = countRows(h, QStringLiteral("SELECT COUNT(*) FROM [Aktion] WHERE [ID]=:p1"), {id});
    // An empty Name and 256 characters are refused with the messages of a normal save, which name
    // the field by its caption "Bezeichnung".
    QVERIFY(!panel.StoreLinkedField(a, aktionen, QStringLiteral("Name"), QString()));
    QVERIFY(!panel.StoreLinkedField(a, aktionen, QStringLiteral("Name"), QString(256, u'x')));
    QCOMPARE(notes.texts(), (QStringList{QStringLiteral("Das Feld \"Bezeichnung\" darf nicht leer sein."),
                                         QStringLiteral("Der Wert im Feld \"Bezeichnung\" ist zu lang. Er darf maximal "
                                                        "255 Zeichen haben.")}));
    // No version was added, the bean holds the stored value again with no pending change, and the
    // action is unlocked.
    QCOMPARE(countRows(h, QStringLiteral("SELECT COUNT(*) FROM [Aktion] WHERE [ID]=:p1"), {id}), versions);
    QCOMPARE(a->GetValue(QStringLiteral("Name")).toString(), QStringLiteral("Rückruf"));
    QVERIFY(!a->Modified());
    QCOMPARE(countRows(h, unlocked, {id}), 1);

    // A lock the caller holds stays with it.
    QVERIFY(a->Lock());
    QVERIFY(panel.StoreLinkedField(a, aktionen, QStringLiteral("Datum"), 46000.0));
    QCOMPARE(countRows(h, QStringLiteral("SELECT [Locked] FROM [Aktion] WHERE [ID]=:p1 AND [VersionHistoryActive]=1"), {id}),
             h->GetSessionID());
    a->UnLock();

    // Without the right to edit actions: the rights message, nothing written.
    TUserRights limited(h, QStringLiteral("hans"), QStringLiteral("Hans"), 5);
    limited.SetRechte(5, {TUserRights::RechtIDEB(reAnzeigen, aktionen.FID)});
    limited.Reload();
    fv::ElementPanelServices s = pdb.services();
    s.rights = &limited;
    ElementPanelController hans(view, s);
    notes.clear();
    QVERIFY(!hans.StoreLinkedField(a, aktionen, QStringLiteral("Art"), QStringLiteral("Fax")));
    QCOMPARE(notes.texts().size(), 1);
    QCOMPARE(active("Art"), QStringLiteral("Besuch"));
    QCOMPARE(countRows(h, unlocked, {id}), 1);
  }

  // Cancelling a new element leaves the empty display page of its type.
  void cancelNew_data() { fv::test::addEngines(); }
  void cancelNew() {
    FV_TEST_DATABASE(db);
    PanelFixture f(db);
    auto &[pdb, h, notes, view, panel] = f;
    // A new task starts with Priority 2.
    QVERIFY(panel.ShowElement(nullptr, &cls("TEBAufgabe"), -1, emStartEdit));
    QCOMPARE(view.shown.value(QStringLiteral("Priority")).toInt(), 2);
    type(view, panel, QStringLiteral("Name"), QStringLiteral("Entwurf"));
    // Cancelling a new element leaves edit mode but keeps that type's page and its "neu anlegen"
    // caption. Nothing is written to the table.
    QVERIFY(panel.ShowElement(nullptr, &cls("TEBAufgabe"), -1, emStopAndCancel));
    QVERIFY(!panel.EditMode());
    QVERIFY(!view.edit);
    QCOMPARE(view.page->name, QStringLiteral("Aufgaben"));
    QCOMPARE(view.caption, QStringLiteral("Aufgabe neu anlegen"));
    QCOMPARE(countRows(h, QStringLiteral("SELECT COUNT(*) FROM [Aufgabe]")), 0);
    QVERIFY(notes.texts().isEmpty());
  }
};

FV_TEST_MAIN(TestElementPanel)
#include "tst_elementpanel.moc"
