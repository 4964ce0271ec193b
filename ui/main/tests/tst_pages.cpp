// The real element pages offscreen: every element type is created, shown,
// edited, saved and deleted through the widgets, on a SQLite file and on the
// PostgreSQL fixture; the customer pages are saved as screenshots.
#include "ui/main/tests/ElementPanelTestUtil.h"
#include "core/DateSerial.h"
#include "entity/ClassRegistry.h"
#include "entity/EntityBeanAssociation.h"
#include "platform/Notifier.h"
#include "ui/main/ElementPanelWidget.h"
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace fv;
using fv::test::countRows;

namespace {

const TEntityBeanClass &cls(const QString &name) { return *TEBClasses::Instance().Find(name); }

template <class T> T *control(ElementPanelWidget &w, const QString &name) {
  T *c = w.currentPage()->findChild<T *>(name);
  if (!c) c = w.findChild<T *>(name);
  return c;
}

void click(ElementPanelWidget &w, const char *name) {
  auto *b = w.findChild<QPushButton *>(QString::fromLatin1(name));
  QVERIFY2(b && b->isEnabled(), name);
  b->click();
}

} // namespace

class TestPages : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() {
    TQVDatabaseFactory::registerStandardClasses();
    fv::model::RegisterModelClasses();
  }
  void cleanup() { TEntityBeanGlobalList::Instance().Clear(); }

  void everyType_data() {
    fv::test::addEngineColumn();
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("nameControl");
    QTest::addColumn<QString>("nameColumn");
    QTest::addColumn<QString>("extraControl");
    QTest::addColumn<QString>("extraText");
    QTest::addColumn<QString>("extraColumn");
    QTest::addColumn<double>("extraValue");
    struct Row {
      const char *cls, *table, *page, *nameControl, *nameColumn, *extraControl, *extraText, *extraColumn;
      double extraValue;
    };
    const double feb1 = dateToSerial(QDate(2024, 2, 1));
    const Row rows[] = {
        {"TEBKunde", "Kunde", "Kontakte", "KontakteEditFirma", "Firma", "KontakteEditStammnummer", "17", "Stammnummer", 17},
        {"TEBMandant", "Mandant", "Kontakte", "KontakteEditFirma", "Firma", "", "", "", 0},
        {"TEBLieferant", "Lieferant", "Kontakte", "KontakteEditFirma", "Firma", "", "", "", 0},
        {"TEBKontakt", "Kontakt", "Kontakte", "KontakteEditNachname", "Nachname", "", "", "", 0},
        {"TEBMitarbeiter", "Mitarbeiter", "Mitarbeiter", "MitarbeiterEditNachname", "Nachname",
         "MitarbeiterEditGeburtsdatum", "01.02.2024", "Geburtsdatum", feb1},
        {"TEBProjekt", "Projekt", "Projekte", "ProjektEditName", "Name", "ProjektEditSollAnfang", "1.2.2024",
         "SollBeginn", feb1},
        {"TEBObjekt", "Objekt", "Objekte", "ObjektEditName", "Name", "ObjektEditAnzahl", "2,5", "Anzahl", 2.5},
        {"TEBRessource", "Ressource", "Ressourcen", "RessourcenEditName", "Name", "RessourcenEditAnzahl", "3", "Anzahl", 3},
        {"TEBAktion", "Aktion", "Aktionen", "AktionEditName", "Name", "", "", "", 0},
        {"TEBTermin", "Termin", "Termine", "TermineEditName", "Name", "TermineEditBeginn", "01.02.2024 10:30",
         "Beginn", feb1 + 10.5 / 24},
        {"TEBDokument", "Dokument", "Dokumente", "DokumenteEditName", "Name", "DokumenteEditSeitenanzahl", "12",
         "Seitenanzahl", 12},
        {"TEBNotiz", "Notiz", "Notizen", "NotizenEditName", "Name", "", "", "", 0},
        {"TEBAufgabe", "Aufgabe", "Aufgaben", "AufgabenEditName", "Name", "", "", "", 0},
    };
    for (const char *engine : {"sqlite", "postgres"})
      for (const Row &r : rows)
        QTest::addRow("%s-%s", engine, r.table)
            << QString::fromLatin1(engine) << QString::fromLatin1(r.cls) << QString::fromLatin1(r.table)
            << QString::fromUtf8(r.page) << QString::fromLatin1(r.nameControl) << QString::fromLatin1(r.nameColumn)
            << QString::fromLatin1(r.extraControl) << QString::fromUtf8(r.extraText)
            << QString::fromLatin1(r.extraColumn) << r.extraValue;
  }
  void everyType() {
    FV_TEST_DATABASE(db);
    QFETCH(QString, className);
    QFETCH(QString, table);
    QFETCH(QString, page);
    QFETCH(QString, nameControl);
    QFETCH(QString, nameColumn);
    QFETCH(QString, extraControl);
    QFETCH(QString, extraText);
    QFETCH(QString, extraColumn);
    QFETCH(double, extraValue);
    fv::test::PanelDatabase pdb(db);
    RecordingNotifier notes;
    TQVDatabaseHandler *h = pdb.handler.get();
    ElementPanelWidget w(pdb.services());
    w.resize(900, 700);

    // New element: the edit page of its type.
    QVERIFY(w.controller().ShowElement(nullptr, &cls(className), -1, emStartEdit));
    QCOMPARE(w.currentPage()->objectName(), page + QStringLiteral("_Edit"));
    auto *name = control<QLineEdit>(w, nameControl);
    QVERIFY2(name, qPrintable(nameControl));
    name->setText(QStringLiteral("Erster Wert"));
    if (!extraControl.isEmpty()) {
      auto *extra = control<QLineEdit>(w, extraControl);
      QVERIFY2(extra, qPrintable(extraControl));
      extra->setText(extraText);
    }
    w.findChild<QPlainTextEdit *>(page == QLatin1String("Notizen") ? QStringLiteral("NotizenEditBemerkungen")
                                                                     : QStringLiteral("eBemerkungen"))
        ->setPlainText(QStringLiteral("Zeile 1\nZeile 2"));
    w.findChild<QCheckBox *>(QStringLiteral("cArchiv"))->setChecked(true);
    click(w, "MenuBearbeitenEditSave");
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join(u'|')));
    QVERIFY(!w.controller().EditMode());
    QCOMPARE(w.currentPage()->objectName(), page);
    TEntityBean *element = w.controller().SelectedElement();
    QVERIFY(element);
    const int id = element->GetID();
    const QString active = QStringLiteral("SELECT %1 FROM [") + table +
                           QStringLiteral("] WHERE [ID]=:p1 AND [VersionHistoryActive]=1");
    QCOMPARE(h->CalcSQL_String(QString(), active.arg(u'[' + nameColumn + u']'), TVariantArray{id}),
             QStringLiteral("Erster Wert"));
    QCOMPARE(h->CalcSQL_String(QString(), active.arg(QStringLiteral("[Bemerkungen]")), TVariantArray{id}),
             QStringLiteral("Zeile 1\nZeile 2"));
    QCOMPARE(countRows(h, active.arg(QStringLiteral("[Archiv]")), {id}), 1);
    if (!extraColumn.isEmpty())
      QVERIFY(qAbs(h->CalcSQL_Real(0, active.arg(u'[' + extraColumn + u']'), TVariantArray{id}) - extraValue) < 1e-6);
    QString displayName = nameControl;
    displayName.replace(QLatin1String("Edit"), QLatin1String("Display"));
    QCOMPARE(control<QLabel>(w, displayName)->text(), QStringLiteral("Erster Wert"));
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("lArchiv"))->text(), QStringLiteral("      Archiviert"));

    // Edit under the lock, save: one new version.
    click(w, "MenuBearbeitenEditStart");
    QVERIFY(w.controller().EditMode());
    QCOMPARE(countRows(h, QStringLiteral("SELECT [Locked] FROM [") + table + QStringLiteral("] WHERE [ID]=:p1"), {id}),
             h->GetSessionID());
    QCOMPARE(control<QLineEdit>(w, nameControl)->text(), QStringLiteral("Erster Wert"));
    control<QLineEdit>(w, nameControl)->setText(QStringLiteral("Zweiter Wert"));
    click(w, "MenuBearbeitenEditSave");
    QVERIFY(!w.controller().EditMode());
    QCOMPARE(countRows(h, QStringLiteral("SELECT COUNT(*) FROM [") + table + QStringLiteral("] WHERE [ID]=:p1"), {id}), 2);
    QCOMPARE(h->CalcSQL_String(QString(), active.arg(u'[' + nameColumn + u']'), TVariantArray{id}),
             QStringLiteral("Zweiter Wert"));
    QCOMPARE(countRows(h, QStringLiteral("SELECT COUNT(*) FROM [") + table + QStringLiteral("] WHERE [Locked] IS NOT NULL")), 0);
    QCOMPARE(pdb.indexed, (QList<int>{id, id}));

    // Delete.
    notes.answer(mbYes);
    click(w, "MenuBearbeitenEditLoeschen");
    QCOMPARE(countRows(h, QStringLiteral("SELECT COUNT(*) FROM [") + table + QStringLiteral("] WHERE [ID]=:p1"), {id}), 0);
    QCOMPARE(w.findChild<QGroupBox *>(QStringLiteral("GroupBoxElement"))->title(), QStringLiteral("Es ist nichts ausgewählt."));
  }

  // Offers and invoices have a display page only; an invoice shows its offer.
  void offerInvoice_data() { fv::test::addEngines(); }
  void offerInvoice() {
    FV_TEST_DATABASE(db);
    fv::test::PanelDatabase pdb(db);
    RecordingNotifier notes;
    TQVDatabaseHandler *h = pdb.handler.get();
    TEntityBean *offer = cls(QStringLiteral("TEBAngebotRechnung")).Create(-1, h, true);
    offer->SetValue(QStringLiteral("Name"), QStringLiteral("Angebot 1"));
    offer->Store();
    TEntityBean *invoice = cls(QStringLiteral("TEBAngebotRechnung")).Create(-1, h, true);
    invoice->SetValue(QStringLiteral("Name"), QStringLiteral("Rechnung 1"));
    invoice->SetValue(QStringLiteral("Art"), 1);
    invoice->Associations()->FindAssociation(QStringLiteral("Angebot"))->SetItem(offer->GetID());
    invoice->Store();
    ElementPanelWidget w(pdb.services());
    QVERIFY(w.controller().ShowElement(invoice, nullptr, -1, emStartEdit));
    QVERIFY(!w.controller().EditMode());
    QCOMPARE(w.controller().SelectedElement(), offer);
    QCOMPARE(w.currentPage()->objectName(), QStringLiteral("Angebote/Rechnungen"));
    QCOMPARE(w.findChild<QGroupBox *>(QStringLiteral("GroupBoxElement"))->title(),
             QStringLiteral("Angebot/Rechnung \"Angebot 1\""));
    notes.answer(mbYes);
    click(w, "MenuBearbeitenEditLoeschen");
    QCOMPARE(notes.texts().value(0),
             QStringLiteral("Sollen das Angebot \"Angebot 1\" und die zugehörigen Rechnungen endgültig gelöscht werden ?"));
    QCOMPARE(countRows(h, QStringLiteral("SELECT COUNT(*) FROM [AngebotRechnung] WHERE [ID]=:p1"), {offer->GetID()}), 0);
  }

  // Parent picker, project state and progress, recurrence enabling on the real controls.
  void specialControls_data() { fv::test::addEngines(); }
  void specialControls() {
    FV_TEST_DATABASE(db);
    fv::test::PanelDatabase pdb(db);
    RecordingNotifier notes;
    TQVDatabaseHandler *h = pdb.handler.get();
    TEntityBean *parent = cls(QStringLiteral("TEBProjekt")).Create(-1, h, true);
    parent->SetValue(QStringLiteral("Name"), QStringLiteral("Hauptprojekt"));
    parent->Store();
    ElementPanelWidget w(pdb.services());
    w.setPicker([&](const TEntityBeanClass &c, int current) {
      return &c == &cls(QStringLiteral("TEBProjekt")) && current == parent->GetID() ? -1 : parent->GetID();
    });
    QVERIFY(w.controller().ShowElement(nullptr, &cls(QStringLiteral("TEBProjekt")), parent->GetID(), emStartEdit));
    QCOMPARE(control<QLabel>(w, QStringLiteral("ProjektEditParent"))->text(), QStringLiteral("Hauptprojekt"));
    control<QLineEdit>(w, QStringLiteral("ProjektEditName"))->setText(QStringLiteral("Teilprojekt"));
    control<QComboBox>(w, QStringLiteral("ProjektEditStatus"))->setCurrentIndex(5);
    control<QSlider>(w, QStringLiteral("ProjektEditFortschritt"))->setValue(40);
    click(w, "MenuBearbeitenEditSave");
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join(u'|')));
    const int id = w.controller().SelectedElement()->GetID();
    const QString active = QStringLiteral("SELECT %1 FROM [Projekt] WHERE [ID]=:p1 AND [VersionHistoryActive]=1");
    QCOMPARE(countRows(h, active.arg(QStringLiteral("[Parent_ID]")), {id}), parent->GetID());
    QCOMPARE(countRows(h, active.arg(QStringLiteral("[Status]")), {id}), 5);
    QCOMPARE(h->CalcSQL_Real(0, active.arg(QStringLiteral("[Fortschritt]")), TVariantArray{id}), 0.4);
    QCOMPARE(control<QLabel>(w, QStringLiteral("ProjektDisplayStatus"))->text(), QStringLiteral("In Bearbeitung"));
    QCOMPARE(control<QLabel>(w, QStringLiteral("ProjektDisplayFortschritt"))->text(), QStringLiteral("40 %"));
    QCOMPARE(control<QLabel>(w, QStringLiteral("ProjektDisplayParent"))->text(), QStringLiteral("Hauptprojekt"));

    // The picker's "remove" clears the parent.
    click(w, "MenuBearbeitenEditStart");
    w.findChild<QPushButton *>(QStringLiteral("ProjektEditParentButton"))->click();
    QCOMPARE(control<QLabel>(w, QStringLiteral("ProjektEditParent"))->text(), QString());
    click(w, "MenuBearbeitenEditSave");
    QCOMPARE(countRows(h, active.arg(QStringLiteral("COALESCE([Parent_ID],0)")), {id}), 0);

    // Recurrence: end date and "endlos" follow the choice.
    QVERIFY(w.controller().ShowElement(nullptr, &cls(QStringLiteral("TEBTermin")), -1, emStartEdit));
    auto *choice = control<QComboBox>(w, QStringLiteral("TermineEditWiederholung"));
    auto *endlos = control<QCheckBox>(w, QStringLiteral("TermineEditWiederholungEndlos"));
    auto *ende = control<QLineEdit>(w, QStringLiteral("TermineEditWiederholungEnde"));
    QVERIFY(!endlos->isEnabled() && !ende->isEnabled());
    choice->setCurrentText(QStringLiteral("quartalsweise"));
    QVERIFY(endlos->isEnabled() && !ende->isEnabled());
    endlos->setChecked(false);
    QVERIFY(ende->isEnabled());

    // The main window's way in: by ID and class name; leaving the unsaved appointment asks.
    notes.clear();
    notes.answer(mbNo);
    QVERIFY(w.ShowElementByID(id, QStringLiteral("TEBProjekt"), emShow, false));
    QCOMPARE(notes.texts(), QStringList{QString::fromUtf8(ElementPanelController::kSaveQuestion)});
    QCOMPARE(w.controller().SelectedElement()->GetID(), id);
    QVERIFY(!w.IsEditing());
    QVERIFY(w.CanShow(id, QStringLiteral("TEBProjekt")));
    QVERIFY(!w.CanShow(id, QStringLiteral("TEBKunde")));
    QCOMPARE(countRows(h, QStringLiteral("SELECT COUNT(*) FROM [Termin]")), 0);
  }

  void screenshots() {
    fv::test::TestDatabase db(QStringLiteral("sqlite"));
    fv::test::PanelDatabase pdb(db);
    RecordingNotifier notes;
    TQVDatabaseHandler *h = pdb.handler.get();
    TEntityBean *k = cls(QStringLiteral("TEBKunde")).Create(-1, h, true);
    const QList<std::pair<const char *, const char *>> values = {
        {"Name", "Berger Haustechnik GmbH"}, {"Firma", "Berger Haustechnik GmbH"}, {"FirmaZusatz", "Heizung und Sanitär"},
        {"Anrede", "Herr"}, {"Nachname", "Berger"}, {"Vorname", "Thomas"}, {"Strasse", "Lindenstraße 12"},
        {"PLZ", "50667"}, {"Ort", "Köln"}, {"Land", "Deutschland"}, {"Email1", "info@berger-haustechnik.de"},
        {"Web", "www.berger-haustechnik.de"}, {"TelefonFest", "0221 123456"}, {"TelefonMobil", "0171 9876543"},
        {"Bemerkungen", "Wartungsvertrag bis Ende 2025.\nAnsprechpartner im Büro: Frau Krause."}};
    for (const auto &[field, value] : values) k->SetValue(QString::fromLatin1(field), QString::fromUtf8(value));
    k->SetValue(QStringLiteral("Stammnummer"), 10023);
    k->Store();
    ElementPanelWidget w(pdb.services());
    w.resize(1000, 720);
    w.show();
    const QString dir = QStringLiteral(FV_SOURCE_DIR) + QStringLiteral("/docs/screenshots");
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(w.controller().ShowElement(k, nullptr, -1, emShow));
    QCoreApplication::processEvents();
    QVERIFY(w.grab().save(dir + QStringLiteral("/kunde_anzeigen.png")));
    QVERIFY(w.controller().ShowElement(k, nullptr, -1, emStartEdit));
    QCoreApplication::processEvents();
    QVERIFY(w.grab().save(dir + QStringLiteral("/kunde_bearbeiten.png")));
    QVERIFY(w.controller().ShowElement(k, nullptr, -1, emStopAndCancel));
  }
};

FV_TEST_MAIN(TestPages)
#include "tst_pages.moc"
