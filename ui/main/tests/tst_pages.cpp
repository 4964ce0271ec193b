// The real element pages offscreen: every element type is created, shown,
// edited, saved and deleted through the widgets, on a SQLite file and on the
// PostgreSQL fixture; the customer pages are saved as screenshots.
#include "ui/main/tests/ElementTestCase.h"
#include "ui/main/tests/ElementPanelTestUtil.h"
#include "ui/main/tests/PresentationTestEnv.h"
#include "testsupport/Modal.h"
#include "core/DateSerial.h"
#include "entity/ClassRegistry.h"
#include "entity/EntityBeanAssociation.h"
#include "platform/Notifier.h"
#include "core/Config.h"
#include "db/DataServices.h"
#include "db/PasswordHash.h"
#include "entity/dialogs/RechteEditDialog.h"
#include "model/Data.h"
#include "ui/main/ChoiceListEditor.h"
#include "ui/main/ElementPanelWidget.h"
#include "ui/main/PanelEmailCache.h"
#include "ui/main/PanelFastSearch.h"
#include "ui/main/PanelPresentation.h"
#include "ui/main/Presentation.h"
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

using namespace fv;
using fv::test::cls;
using fv::test::countRows;
using fv::test::makeElement;

namespace {

// Looks on the page shown first and falls back to the whole widget, so a name present on more than
// one page resolves to the control of the current page.
template <class T> T *control(ElementPanelWidget &w, const QString &name) {
  T *c = w.currentPage()->findChild<T *>(name);
  if (!c) c = w.findChild<T *>(name);
  return c;
}

// Finds the button by object name anywhere in the widget and clicks it only if it exists and is
// enabled. A failing QVERIFY2 returns from this helper alone, so the caller's later steps still
// run.
void click(ElementPanelWidget &w, const char *name) {
  auto *b = w.findChild<QPushButton *>(QString::fromLatin1(name));
  QVERIFY2(b && b->isEnabled(), name);
  b->click();
}

// A stored customer category; its ID.
int category(TQVDatabaseHandler *h, const char *name, int parent = -1) {
  // makeElement stores a TEBKundeMerkmal with that name under the given parent (-1 meaning top
  // level), and only the ID is kept.
  return makeElement(h, "TEBKundeMerkmal", {{QStringLiteral("Name"), QString::fromUtf8(name)}}, parent)->GetID();
}

// IDs of the categories the tests assign; Handel is created but its ID is not needed.
struct CustomerCategories {
  int branche, handwerk, stamm;
};

// Branche with Handwerk and Handel below it, and Stammkunde.
CustomerCategories customerCategories(TQVDatabaseHandler *h) {
  // Created in this order: Branche, then Handwerk and Handel below it, then Stammkunde at top
  // level.
  CustomerCategories ids;
  ids.branche = category(h, "Branche");
  ids.handwerk = category(h, "Handwerk", ids.branche);
  category(h, "Handel", ids.branche);
  ids.stamm = category(h, "Stammkunde");
  return ids;
}

// Walks the whole category tree in pre-order and writes each item's name from column 1. The name
// gets one '>' per ancestor in front and a '*' after it when column 0 is checked. Items are joined
// by commas, e.g. "Branche*,>Handwerk*,Stammkunde*".
QString categoryTreeText(ElementPanelWidget &w) {
  QStringList out;
  auto *tree = w.findChild<QTreeWidget *>(QStringLiteral("TreeMerkmale"));
  for (QTreeWidgetItemIterator it(tree); *it; ++it) {
    QString text = (*it)->text(1);
    for (QTreeWidgetItem *p = (*it)->parent(); p; p = p->parent()) text.prepend(u'>');
    if ((*it)->checkState(0) == Qt::Checked) text += u'*';
    out << text;
  }
  return out.join(u',');
}

QTreeWidgetItem *categoryItem(ElementPanelWidget &w, const QString &name) {
  auto *tree = w.findChild<QTreeWidget *>(QStringLiteral("TreeMerkmale"));
  // The search is exact and recursive on the name column; value(0) gives nullptr when nothing
  // matches.
  const auto found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive, 1);
  return found.value(0);
}

using fv::test::onModal;

} // namespace

class TestPages : public fv::test::ElementTestCase {
  Q_OBJECT

private slots:
  // One row per engine and element type. nameControl and nameColumn name the edit field and the
  // table column it is saved to, and an empty extraControl means the type gets no extra field.
  // extraValue is the number expected in the column: dates as serial days, the appointment's half
  // past ten as 10.5/24 of a day, and "2,5" with a decimal comma as 2.5.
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
    // The project row types its date without leading zeros, and it must still come out as this
    // same serial day.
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
    // engineRow starts each row and names it after the engine and the table.
    for (const char *engine : fv::test::kEngines)
      for (const Row &r : rows)
        fv::test::engineRow(engine, r.table) << QString::fromLatin1(r.cls) << QString::fromLatin1(r.table)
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
    fv::test::PanelSetup setup(db);
    // The setup's three parts: the panel database, the handler, and notes, which records each
    // message shown and answers questions queued on it.
    auto &[pdb, h, notes] = setup;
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
    // Notes have their own memo on their page; the other types share eBemerkungen.
    w.findChild<QPlainTextEdit *>(page == QLatin1String("Notizen") ? QStringLiteral("NotizenEditBemerkungen")
                                                                     : QStringLiteral("eBemerkungen"))
        ->setPlainText(QStringLiteral("Zeile 1\nZeile 2"));
    w.findChild<QCheckBox *>(QStringLiteral("cArchiv"))->setChecked(true);
    click(w, "MenuBearbeitenEditSave");
    // An empty record means the save went through without any message.
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join(u'|')));
    QVERIFY(!w.controller().EditMode());
    // After the save, the type's display page is shown and edit mode is off.
    QCOMPARE(w.currentPage()->objectName(), page);
    TEntityBean *element = w.controller().SelectedElement();
    QVERIFY(element);
    const int id = element->GetID();
    // %1 takes the column. Only the active version of the element is read, so the same text checks
    // later versions too.
    const QString active = QStringLiteral("SELECT %1 FROM [") + table +
                           QStringLiteral("] WHERE [ID]=:p1 AND [VersionHistoryActive]=1");
    QCOMPARE(h->CalcSQL_String(QString(), active.arg(u'[' + nameColumn + u']'), TVariantArray{id}),
             QStringLiteral("Erster Wert"));
    QCOMPARE(h->CalcSQL_String(QString(), active.arg(QStringLiteral("[Bemerkungen]")), TVariantArray{id}),
             QStringLiteral("Zeile 1\nZeile 2"));
    // countRows returns the integer the query yields, so reading [Archiv] checks that the check
    // box was stored as 1.
    QCOMPARE(countRows(h, active.arg(QStringLiteral("[Archiv]")), {id}), 1);
    if (!extraColumn.isEmpty())
      QVERIFY(qAbs(h->CalcSQL_Real(0, active.arg(u'[' + extraColumn + u']'), TVariantArray{id}) - extraValue) < 1e-6);
    // Display labels share the edit control's name with "Edit" replaced by "Display", e.g.
    // KontakteEditFirma becomes KontakteDisplayFirma.
    QString displayName = nameControl;
    displayName.replace(QLatin1String("Edit"), QLatin1String("Display"));
    QCOMPARE(control<QLabel>(w, displayName)->text(), QStringLiteral("Erster Wert"));
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("lArchiv"))->text(), QStringLiteral("      Archiviert"));
    QVERIFY(w.findChild<QLabel *>(QStringLiteral("eInfoCreatedModified"))->text().startsWith(QLatin1String("angelegt am ")));

    // Edit under the lock, save: one new version.
    click(w, "MenuBearbeitenEditStart");
    // While editing, the row's Locked column holds this handler's session ID.
    QVERIFY(w.controller().EditMode());
    QCOMPARE(countRows(h, QStringLiteral("SELECT [Locked] FROM [") + table + QStringLiteral("] WHERE [ID]=:p1"), {id}),
             h->GetSessionID());
    QCOMPARE(control<QLineEdit>(w, nameControl)->text(), QStringLiteral("Erster Wert"));
    control<QLineEdit>(w, nameControl)->setText(QStringLiteral("Zweiter Wert"));
    click(w, "MenuBearbeitenEditSave");
    QVERIFY(!w.controller().EditMode());
    // The save adds a version instead of overwriting: two rows carry the ID and only the new one
    // is active.
    QCOMPARE(countRows(h, QStringLiteral("SELECT COUNT(*) FROM [") + table + QStringLiteral("] WHERE [ID]=:p1"), {id}), 2);
    QCOMPARE(h->CalcSQL_String(QString(), active.arg(u'[' + nameColumn + u']'), TVariantArray{id}),
             QStringLiteral("Zweiter Wert"));
    // No row of the table stays locked once the save is done.
    QCOMPARE(countRows(h, QStringLiteral("SELECT COUNT(*) FROM [") + table + QStringLiteral("] WHERE [Locked] IS NOT NULL")), 0);
    // indexed records the element ID on each save, so two saves give it twice.
    QCOMPARE(pdb.indexed, (QList<int>{id, id}));

    // Delete.
    notes.answer(mbYes);
    // The Yes queued just before answers the delete question. All versions go, and the panel falls
    // back to showing nothing selected.
    click(w, "MenuBearbeitenEditLoeschen");
    QCOMPARE(countRows(h, QStringLiteral("SELECT COUNT(*) FROM [") + table + QStringLiteral("] WHERE [ID]=:p1"), {id}), 0);
    QCOMPARE(w.findChild<QGroupBox *>(QStringLiteral("GroupBoxElement"))->title(), QStringLiteral("Es ist nichts ausgewählt."));
  }

  // Offers and invoices have a display page only; an invoice shows its offer.
  void offerInvoice_data() { fv::test::addEngines(); }
  // The invoice is an AngebotRechnung with Art 1, linked to the offer through the "Angebot"
  // association before Store. Showing it selects the offer on the display page and ignores
  // emStartEdit, since the type has only a display page.
  void offerInvoice() {
    FV_TEST_DATABASE(db);
    fv::test::PanelSetup setup(db);
    auto &[pdb, h, notes] = setup;
    TEntityBean *offer = makeElement(h, "TEBAngebotRechnung", {{QStringLiteral("Name"), QStringLiteral("Angebot 1")}});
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
    // The delete question names the offer and its invoices, and answering Yes removes the offer's
    // row.
    QCOMPARE(notes.texts().value(0),
             QStringLiteral("Sollen das Angebot \"Angebot 1\" und die zugehörigen Rechnungen endgültig gelöscht werden?"));
    QCOMPARE(countRows(h, QStringLiteral("SELECT COUNT(*) FROM [AngebotRechnung] WHERE [ID]=:p1"), {offer->GetID()}), 0);
  }

  // Parent picker, project state and progress, recurrence enabling on the real controls.
  void specialControls_data() { fv::test::addEngines(); }
  void specialControls() {
    FV_TEST_DATABASE(db);
    fv::test::PanelSetup setup(db);
    auto &[pdb, h, notes] = setup;
    TEntityBean *parent = makeElement(h, "TEBProjekt", {{QStringLiteral("Name"), QStringLiteral("Hauptprojekt")}});
    ElementPanelWidget w(pdb.services());
    // The picker is called with a class and the current parent. It returns -1 for the project
    // class when the current parent is the main project, which the page treats as removal, and the
    // main project's ID otherwise.
    w.setPicker([&](const TEntityBeanClass &c, int current) {
      return &c == &cls(QStringLiteral("TEBProjekt")) && current == parent->GetID() ? -1 : parent->GetID();
    });
    // The new project gets the main project as parent directly through ShowElement, so the label
    // shows it before the picker is ever used.
    QVERIFY(w.controller().ShowElement(nullptr, &cls(QStringLiteral("TEBProjekt")), parent->GetID(), emStartEdit));
    QCOMPARE(control<QLabel>(w, QStringLiteral("ProjektEditParent"))->text(), QStringLiteral("Hauptprojekt"));
    // The notes memo: editable with its own colour, all edges and no scroll bars ...
    auto *memo = w.findChild<QPlainTextEdit *>(QStringLiteral("eBemerkungen"));
    // The panel colour is read from the memo's parent, so the memo's background can be compared
    // with it in both modes.
    const QColor panelColour = memo->parentWidget()->palette().color(QPalette::Window);
    QVERIFY(!memo->isReadOnly());
    QCOMPARE(memo->frameShape(), QFrame::Box);
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QVERIFY(memo->palette().color(QPalette::Base) != panelColour);
    control<QLineEdit>(w, QStringLiteral("ProjektEditName"))->setText(QStringLiteral("Teilprojekt"));
    // Status index 5 is stored as 5 and shown as "In Bearbeitung". The slider's 40 is stored as
    // the fraction 0.4 and shown as "40 %".
    control<QComboBox>(w, QStringLiteral("ProjektEditStatus"))->setCurrentIndex(5);
    control<QSlider>(w, QStringLiteral("ProjektEditFortschritt"))->setValue(40);
    click(w, "MenuBearbeitenEditSave");
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join(u'|')));
    const int id = w.controller().SelectedElement()->GetID();
    const QString active = QStringLiteral("SELECT %1 FROM [Projekt] WHERE [ID]=:p1 AND [VersionHistoryActive]=1");
    QCOMPARE(countRows(h, active.arg(QStringLiteral("[Parent_ID]")), {id}), parent->GetID());
    QCOMPARE(countRows(h, active.arg(QStringLiteral("[Status]")), {id}), 5);
    // QCOMPARE on doubles compares fuzzily, so the 0.4 read back from the database passes.
    QCOMPARE(h->CalcSQL_Real(0, active.arg(QStringLiteral("[Fortschritt]")), TVariantArray{id}), 0.4);
    QCOMPARE(control<QLabel>(w, QStringLiteral("ProjektDisplayStatus"))->text(), QStringLiteral("In Bearbeitung"));
    QCOMPARE(control<QLabel>(w, QStringLiteral("ProjektDisplayFortschritt"))->text(), QStringLiteral("40 %"));
    QCOMPARE(control<QLabel>(w, QStringLiteral("ProjektDisplayParent"))->text(), QStringLiteral("Hauptprojekt"));
    // ... read-only in the panel's colour, without edges, with a vertical scroll bar.
    QVERIFY(memo->isReadOnly());
    // The memo pointer fetched in edit mode still holds after saving: the same widget changes its
    // look instead of being replaced.
    QCOMPARE(memo->frameShape(), QFrame::NoFrame);
    QCOMPARE(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    QCOMPARE(memo->palette().color(QPalette::Base), panelColour);

    // The picker's "remove" clears the parent.
    click(w, "MenuBearbeitenEditStart");
    // The current parent is now the main project, so the picker returns -1 and the label empties.
    w.findChild<QPushButton *>(QStringLiteral("ProjektEditParentButton"))->click();
    QCOMPARE(control<QLabel>(w, QStringLiteral("ProjektEditParent"))->text(), QString());
    click(w, "MenuBearbeitenEditSave");
    // COALESCE turns a null parent into 0 on both engines.
    QCOMPARE(countRows(h, active.arg(QStringLiteral("COALESCE([Parent_ID],0)")), {id}), 0);

    // Recurrence: end date and "endlos" follow the choice.
    QVERIFY(w.controller().ShowElement(nullptr, &cls(QStringLiteral("TEBTermin")), -1, emStartEdit));
    // A new appointment. With no recurrence chosen, both the "endlos" check box and the end date
    // are disabled.
    auto *choice = control<QComboBox>(w, QStringLiteral("TermineEditWiederholung"));
    auto *endlos = control<QCheckBox>(w, QStringLiteral("TermineEditWiederholungEndlos"));
    auto *ende = control<QLineEdit>(w, QStringLiteral("TermineEditWiederholungEnde"));
    QVERIFY(!endlos->isEnabled() && !ende->isEnabled());
    choice->setCurrentText(QStringLiteral("quartalsweise"));
    // Choosing a recurrence enables "endlos", which is checked, so the end date stays disabled
    // until "endlos" is unchecked.
    QVERIFY(endlos->isEnabled() && !ende->isEnabled());
    endlos->setChecked(false);
    QVERIFY(ende->isEnabled());

    // The main window's way in: by ID and class name; leaving the unsaved appointment asks.
    notes.clear();
    // No answers the save question raised by leaving the unsaved appointment, so nothing is stored
    // for it and the project is shown.
    notes.answer(mbNo);
    QVERIFY(w.ShowElementByID(id, QStringLiteral("TEBProjekt"), emShow, false));
    QCOMPARE(notes.texts(), QStringList{QString::fromUtf8(ElementPanelController::kSaveQuestion)});
    QCOMPARE(w.controller().SelectedElement()->GetID(), id);
    QVERIFY(!w.IsEditing());
    // CanShow holds only for the shown element together with its own class name.
    QVERIFY(w.CanShow(id, QStringLiteral("TEBProjekt")));
    QVERIFY(!w.CanShow(id, QStringLiteral("TEBKunde")));
    QCOMPARE(countRows(h, QStringLiteral("SELECT COUNT(*) FROM [Termin]")), 0);
  }

  // What the issue asks to see through the real pages: the lock against a
  // second workstation, no new version without a change, the two-line check
  // message, the parent cycle refusal and the trimmed password.
  void editRules_data() { fv::test::addEngines(); }
  void editRules() {
    FV_TEST_DATABASE(db);
    fv::test::PanelSetup setup(db);
    auto &[pdb, h, notes] = setup;
    fv::ElementPanelServices services = pdb.services();
    ElementPanelWidget *panel = nullptr;
    // The rights callback needs the panel as parent, but the panel needs the services when it is
    // built. So the callback captures a pointer that is set right after construction.
    services.editRights = [&](TEntityBean *e) {
      ElementPanelWidget::openEmployeeRights({[h] { return h; }, pdb.rights.get(), &pdb.typInfos, nullptr, nullptr},
                                             e->GetID(), panel);
    };
    ElementPanelWidget w(services);
    panel = &w;

    // Lock: a second workstation with its own connection and panel.
    TEntityBean *bau = makeElement(h, "TEBProjekt", {{QStringLiteral("Name"), QStringLiteral("Bau")}});
    // Keller is stored as a child of Bau, for the cycle check below.
    TEntityBean *keller =
        makeElement(h, "TEBProjekt", {{QStringLiteral("Name"), QStringLiteral("Keller")}}, bau->GetID());
    const int id = bau->GetID();
    QVERIFY(w.ShowElementByID(id, QStringLiteral("TEBProjekt"), emShow, false));
    click(w, "MenuBearbeitenEditStart");
    QCOMPARE(countRows(h, QStringLiteral("SELECT [Locked] FROM [Projekt] WHERE [ID]=:p1"), {id}), h->GetSessionID());
    // A second handler from the same database acts as another workstation with its own session,
    // and its panel shows its own copy of Bau, read through that connection.
    auto h2 = db.handler();
    fv::test::PanelDatabase second(db);
    fv::ElementPanelServices s2 = second.services();
    TQVDatabaseHandler *hh2 = h2.get();
    s2.handler = [hh2] { return hh2; };
    std::unique_ptr<TEntityBean> other(cls(QStringLiteral("TEBProjekt")).CreateUnregistered(id, hh2));
    other->Load();
    ElementPanelWidget w2(s2);
    QVERIFY(w2.controller().ShowElement(other.get(), nullptr, -1, emShow));
    click(w2, "MenuBearbeitenEditStart");
    // The lock held by the first panel refuses the edit. The message lands in the same notes
    // record, and the second panel stays out of edit mode.
    QCOMPARE(notes.texts(), QStringList{QString::fromUtf8(ElementPanelController::kLockedText)});
    QVERIFY(!w2.IsEditing());

    // Saving without a change writes no new version and releases the lock.
    notes.clear();
    // Saving without a change writes no new row and clears Locked.
    click(w, "MenuBearbeitenEditSave");
    QVERIFY(!w.IsEditing());
    QCOMPARE(countRows(h, QStringLiteral("SELECT COUNT(*) FROM [Projekt] WHERE [ID]=:p1"), {id}), 1);
    QCOMPARE(countRows(h, QStringLiteral("SELECT COUNT(*) FROM [Projekt] WHERE [ID]=:p1 AND [Locked] IS NULL"), {id}), 1);

    // The parent picker offers one of the project's own sub-projects: refused, edit mode stays.
    w.setPicker([&](const TEntityBeanClass &, int) { return keller->GetID(); });
    // The picker now returns Keller, a sub-project of Bau. The label accepts it, but saving is
    // refused with the message below: edit mode stays and the stored parent stays empty.
    click(w, "MenuBearbeitenEditStart");
    w.findChild<QPushButton *>(QStringLiteral("ProjektEditParentButton"))->click();
    QCOMPARE(control<QLabel>(w, QStringLiteral("ProjektEditParent"))->text(), QStringLiteral("Keller"));
    click(w, "MenuBearbeitenEditSave");
    QCOMPARE(notes.texts(), QStringList{QStringLiteral("\"Keller\" können Sie nicht als übergeordnetes Element für "
                                                       "\"Bau\" auswählen, weil es diesem bereits untergeordnet ist.")});
    QVERIFY(w.IsEditing());
    QCOMPARE(countRows(h, QStringLiteral("SELECT COALESCE([Parent_ID],0) FROM [Projekt] WHERE [ID]=:p1 AND "
                                         "[VersionHistoryActive]=1"),
                       {id}),
             0);
    notes.clear();
    // Cancel leaves edit mode without writing anything.
    click(w, "MenuBearbeitenEditCancel");
    QVERIFY(!w.IsEditing());

    // An employee with an empty surname and a 256-character first name: one message, two lines.
    QVERIFY(w.controller().ShowElement(nullptr, &cls(QStringLiteral("TEBMitarbeiter")), -1, emStartEdit));
    // The rights button on an unsaved employee only shows a message.
    click(w, "MitarbeiterEditRechte");
    QCOMPARE(notes.texts(), QStringList{QStringLiteral("Bitte speichern Sie den neuen Mitarbeiter zuerst. Danach "
                                                       "können Sie ihm Rechte zuweisen.")});
    notes.clear();
    // 256 characters is one over the limit. Together with the empty surname, both findings come in
    // one message joined by "\r\n", and nothing is stored.
    control<QLineEdit>(w, QStringLiteral("MitarbeiterEditVorname"))->setText(QString(256, u'a'));
    click(w, "MenuBearbeitenEditSave");
    QCOMPARE(notes.texts(),
             QStringList{QStringLiteral("Das Feld \"Nachname\" darf nicht leer sein.\r\n"
                                        "Der Wert im Feld \"Vorname\" ist zu lang. Er darf maximal 255 Zeichen haben.")});
    QVERIFY(w.IsEditing());
    QCOMPARE(countRows(h, QStringLiteral("SELECT COUNT(*) FROM [Mitarbeiter]")), 0);

    // The password " geheim " is stored in the safe form of "geheim".
    notes.clear();
    control<QLineEdit>(w, QStringLiteral("MitarbeiterEditVorname"))->setText(QStringLiteral("Anna"));
    control<QLineEdit>(w, QStringLiteral("MitarbeiterEditNachname"))->setText(QStringLiteral("Krause"));
    // The login is typed with spaces around it, and the display later shows it trimmed.
    control<QLineEdit>(w, QStringLiteral("MitarbeiterEditLogin"))->setText(QStringLiteral(" krause "));
    auto *password = control<QLineEdit>(w, QStringLiteral("MitarbeiterEditPasswort"));
    // The password field shows the placeholder "<leer>" and empties on a FocusIn event, which is
    // sent directly here.
    QCOMPARE(password->text(), QStringLiteral("<leer>"));
    password->setFocus();
    QCoreApplication::sendEvent(password, new QFocusEvent(QEvent::FocusIn));
    QCOMPARE(password->text(), QString());
    password->setText(QStringLiteral(" geheim "));
    click(w, "MenuBearbeitenEditSave");
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join(u'|')));
    const int employee = w.controller().SelectedElement()->GetID();
    const QString stored = h->CalcSQL_String(
        QString(), QStringLiteral("SELECT [Passwort] FROM [Mitarbeiter] WHERE [ID]=:p1 AND [VersionHistoryActive]=1"),
        TVariantArray{employee});
    // The stored value does not contain the typed text, yet it checks as a match against the
    // trimmed "geheim". The display shows five stars.
    QVERIFY(!stored.contains(QLatin1String("geheim")));
    QCOMPARE(fv::checkPassword(stored, QStringLiteral("geheim")), fv::PasswordCheck::Match);
    QCOMPARE(control<QLabel>(w, QStringLiteral("MitarbeiterDisplayPasswort"))->text(), QStringLiteral("*****"));
    QCOMPARE(control<QLabel>(w, QStringLiteral("MitarbeiterDisplayLogin"))->text(), QStringLiteral("krause"));

    // "Login und Nutzerrechte" opens the rights dialog on the saved employee.
    bool seen = false;
    int chosen = -1;
    // onModal registers a handler for the next TFRechte_Edit dialog and sets seen when it runs.
    // The handler records the current employee's ID only if the list's selected row agrees with
    // it.
    onModal<TFRechte_Edit>(
        [&](TFRechte_Edit &d) {
          const int row = d.Logic().CurrentEmployee();
          if (row >= 0 && d.Mitarbeiter()->currentRow() == row) chosen = d.Logic().Employees()[size_t(row)].ID;
        },
        &seen);
    click(w, "MitarbeiterDisplayRechte");
    QVERIFY(seen);
    // The dialog opened on the employee just saved.
    QCOMPARE(chosen, employee);
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join(u'|')));
  }

  // The category tree: display shows the assigned categories, edit all with
  // check marks that spread; saving writes the links.
  void categories_data() { fv::test::addEngines(); }
  void categories() {
    FV_TEST_DATABASE(db);
    fv::test::PanelSetup setup(db);
    auto &[pdb, h, notes] = setup;
    // The expected link lists below follow the query's ORDER BY on the category ID.
    const auto [branche, handwerk, stamm] = customerCategories(h);
    TEntityBean *k = cls(QStringLiteral("TEBKunde")).Create(-1, h, true);
    k->SetValue(QStringLiteral("Firma"), QStringLiteral("Alpha"));
    // The customer starts with Stammkunde only.
    k->Associations()->FindAssociation(QStringLiteral("Merkmal"))->Add(stamm);
    k->Store();
    const int id = k->GetID();
    auto links = [&] {
      QList<int> out;
      TQVDataSet *ds = h->OpenSQL(QStringLiteral("SELECT [Merkmal_ID] FROM [Merkmal_Kunde] WHERE [Kunde_ID]=:p1 "
                                                 "ORDER BY [Merkmal_ID]"),
                                  TVariantArray{id});
      for (; !ds->Eof(); ds->Next()) out << ds->FieldByName(QStringLiteral("Merkmal_ID")).AsInteger();
      ds->Close();
      return out;
    };

    ElementPanelWidget w(pdb.services());
    QVERIFY(w.controller().ShowElement(k, nullptr, -1, emShow));
    // In display mode only assigned categories appear, and the check column is hidden.
    QCOMPARE(categoryTreeText(w), QStringLiteral("Stammkunde*"));
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("lKennzeichen"))->text(), QStringLiteral("Kategorien und Merkmale:"));
    QVERIFY(w.findChild<QTreeWidget *>(QStringLiteral("TreeMerkmale"))->isColumnHidden(0));

    click(w, "MenuBearbeitenEditStart");
    // Edit mode lists all categories; Handel comes before Handwerk although it was created after
    // it.
    QCOMPARE(categoryTreeText(w), QStringLiteral("Branche,>Handel,>Handwerk,Stammkunde*"));
    QCOMPARE(w.findChild<QLabel *>(QStringLiteral("lKennzeichen"))->text(),
             QStringLiteral("Kategorien/Merkmale zuweisen:"));
    // Checking Handwerk also checks its parent Branche, and the panel counts that as a change.
    categoryItem(w, QStringLiteral("Handwerk"))->setCheckState(0, Qt::Checked);
    QCOMPARE(categoryTreeText(w), QStringLiteral("Branche*,>Handel,>Handwerk*,Stammkunde*"));
    QVERIFY(w.controller().EditChanged());
    click(w, "MenuBearbeitenEditSave");
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join(u'|')));
    // The parent that was checked along with its child is stored as a link too.
    QCOMPARE(links(), (QList<int>{branche, handwerk, stamm}));
    // After saving, display lists only the three assigned categories, so Handel drops out.
    QCOMPARE(categoryTreeText(w), QStringLiteral("Branche*,>Handwerk*,Stammkunde*"));

    // Unchecking a category unchecks its children; the links follow.
    click(w, "MenuBearbeitenEditStart");
    // Unchecking Branche unchecks Handwerk below it, and only the Stammkunde link stays.
    categoryItem(w, QStringLiteral("Branche"))->setCheckState(0, Qt::Unchecked);
    QCOMPARE(categoryTreeText(w), QStringLiteral("Branche,>Handel,>Handwerk,Stammkunde*"));
    click(w, "MenuBearbeitenEditSave");
    QCOMPARE(links(), QList<int>{stamm});

    // Types without categories hide the tree.
    QVERIFY(w.controller().ShowElement(nullptr, &cls(QStringLiteral("TEBAngebotRechnung")), -1, emShow));
    // Offers and invoices have no categories, so the tree is hidden for them.
    QVERIFY(w.findChild<QTreeWidget *>(QStringLiteral("TreeMerkmale"))->isHidden());
  }

  // Master numbers through the presentation object: automatic on save, the
  // "automatisch" and "halbautomatisch" buttons; the contact's web label.
  void stammnummerButtons_data() { fv::test::addEngines(); }
  void stammnummerButtons() {
    FV_TEST_DATABASE(db);
    fv::test::PanelSetup setup(db);
    auto &[pdb, h, notes] = setup;
    // With 10040 set, the first number drawn on save equals the 1000 set for 10070, and the next
    // one drawn is 1001. openUrl records addresses instead of opening them, and the options
    // callback only turns 10040 off.
    fv::test::PresentationEnv env(h, QStringLiteral("pages_app"));
    env.config.setValueB(10040, true);
    env.config.setValueI(10070, 1000);
    env.config.setValueI(10100, 5000);
    fv::ElementPanelServices s = pdb.services();
    fv::usePresentation(s, env.presentation, env.config, &env.backend.store);
    QList<QUrl> opened;
    s.openUrl = [&](const QUrl &u) { opened << u; };
    s.openStammnummerOptions = [&] { env.config.setValueB(10040, false); };
    ElementPanelWidget w(s);

    QVERIFY(w.controller().ShowElement(nullptr, &cls(QStringLiteral("TEBKunde")), -1, emStartEdit));
    auto *nr = control<QLineEdit>(w, QStringLiteral("KontakteEditStammnummer"));
    // With numbering on, the field shows "automatisch" and is disabled.
    QCOMPARE(nr->text(), QStringLiteral("automatisch"));
    QVERIFY(!nr->isEnabled());
    control<QLineEdit>(w, QStringLiteral("KontakteEditFirma"))->setText(QStringLiteral("Alpha GmbH"));
    control<QLineEdit>(w, QStringLiteral("KontakteEditNachname"))->setText(QStringLiteral("Berger"));
    control<QLineEdit>(w, QStringLiteral("KontakteEditWeb"))->setText(QStringLiteral("www.alpha.de"));
    click(w, "MenuBearbeitenEditSave");
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join(u'|')));
    const int first = w.controller().SelectedElement()->GetID();
    const QString row = QStringLiteral("SELECT %1 FROM [Kunde] WHERE [ID]=:p1 AND [VersionHistoryActive]=1");
    QCOMPARE(countRows(h, row.arg(QStringLiteral("[Stammnummer]")), {first}), 1000);
    // The stored Name is built from company and surname, and the group box title uses it.
    QCOMPARE(h->CalcSQL_String(QString(), row.arg(QStringLiteral("[Name]")), TVariantArray{first}),
             QStringLiteral("Alpha GmbH, Berger"));
    QCOMPARE(w.findChild<QGroupBox *>(QStringLiteral("GroupBoxElement"))->title(),
             QStringLiteral("Kunde \"Alpha GmbH, Berger\""));

    // The web label opens the address as http; other schemes are refused.
    auto *web = control<QLabel>(w, QStringLiteral("KontakteDisplayWeb"));
    QTest::mouseClick(web, Qt::LeftButton);
    QCOMPARE(opened, QList<QUrl>{QUrl(QStringLiteral("http://www.alpha.de"))});

    // "automatisch": the options switch numbering off; the edit opens for typing.
    QVERIFY(w.controller().ShowElement(nullptr, &cls(QStringLiteral("TEBKunde")), -1, emStartEdit));
    // The button runs the options callback. With numbering now off, the field is enabled and
    // empty.
    click(w, "KontakteEditStammnummerAutomatisch");
    nr = control<QLineEdit>(w, QStringLiteral("KontakteEditStammnummer"));
    QVERIFY(nr->isEnabled());
    QCOMPARE(nr->text(), QString());

    // "halbautomatisch" asks and draws from the pool although numbering is off.
    notes.answer(mbCancel);
    // Cancel leaves the field empty. Yes to the same question fills in 1001 from the pool, so the
    // question appears twice in the record.
    click(w, "KontakteEditStammnummerHalbautomatisch");
    QCOMPARE(nr->text(), QString());
    notes.answer(mbYes);
    click(w, "KontakteEditStammnummerHalbautomatisch");
    QCOMPARE(notes.texts(),
             (QStringList(2, QStringLiteral("Wollen Sie eine neue Stammnummer aus dem automatischen Pool vergeben?"))));
    QCOMPARE(nr->text(), QStringLiteral("1001"));
    notes.clear();
    control<QLineEdit>(w, QStringLiteral("KontakteEditFirma"))->setText(QStringLiteral("Beta"));
    click(w, "MenuBearbeitenEditSave");
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join(u'|')));
    // The number the button put into the field is what the save stores.
    QCOMPARE(countRows(h, row.arg(QStringLiteral("[Stammnummer]")), {w.controller().SelectedElement()->GetID()}), 1001);

    // A web text with another scheme opens nothing.
    click(w, "MenuBearbeitenEditStart");
    // A file address is stored, but clicking the label adds nothing to opened.
    control<QLineEdit>(w, QStringLiteral("KontakteEditWeb"))->setText(QStringLiteral("file:///etc/passwd"));
    click(w, "MenuBearbeitenEditSave");
    QTest::mouseClick(control<QLabel>(w, QStringLiteral("KontakteDisplayWeb")), Qt::LeftButton);
    QCOMPARE(opened.size(), 1);
  }

  // Saving puts the element's words into the word index and its addresses
  // into the e-mail address cache; deleting takes them out of both.
  void wordIndexAndAddressCache_data() { fv::test::addEngines(); }
  void wordIndexAndAddressCache() {
    FV_TEST_DATABASE(db);
    fv::test::PanelSetup setup(db);
    auto &[pdb, h, notes] = setup;
    // The word index table is created if needed first. TData gets the same handler, and both are
    // wired into the services before the panel is built.
    TFastSearch search(h);
    search.Index().CheckTable();
    TData::Context context;
    context.handler = [h] { return h; };
    TData data(context);
    fv::ElementPanelServices s = pdb.services();
    fv::useFastSearch(s, search);
    fv::useEmailAddressCache(s, &data);
    ElementPanelWidget w(s);
    QVERIFY(w.controller().ShowElement(nullptr, &cls(QStringLiteral("TEBKunde")), -1, emStartEdit));
    control<QLineEdit>(w, QStringLiteral("KontakteEditFirma"))->setText(QStringLiteral("Zaunreparatur Gartenhaus"));
    control<QLineEdit>(w, QStringLiteral("KontakteEditEmail1"))->setText(QStringLiteral("Max <Max@Garten.de>"));
    click(w, "MenuBearbeitenEditSave");
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join(u'|')));
    const int id = w.controller().SelectedElement()->GetID();
    // Search with the lower-case word returns the number of hits: the one new customer.
    QCOMPARE(search.Search(QStringLiteral("gartenhaus"), 10), 1);
    QCOMPARE(search.getResult(0)->GetID(), id);
    int foundID = -1, foundTyp = -1;
    QVERIFY(data.GetEmailAdressCacheElement(QStringLiteral("max@garten.DE"), foundID, foundTyp));
    QCOMPARE(foundID, id);
    QCOMPARE(foundTyp, 0);

    // A changed address replaces the old one.
    click(w, "MenuBearbeitenEditStart");
    control<QLineEdit>(w, QStringLiteral("KontakteEditEmail1"))->setText(QStringLiteral("buero@garten.de"));
    click(w, "MenuBearbeitenEditSave");
    // The old address is gone from the cache, and the new one is found whatever its case.
    QVERIFY(!data.GetEmailAdressCacheElement(QStringLiteral("max@garten.de"), foundID, foundTyp));
    QVERIFY(data.GetEmailAdressCacheElement(QStringLiteral("BUERO@garten.de"), foundID, foundTyp));

    notes.answer(mbYes);
    // Deleting takes the element out of the word index and empties the address cache table.
    click(w, "MenuBearbeitenEditLoeschen");
    QCOMPARE(search.Search(QStringLiteral("gartenhaus"), 10), 0);
    QCOMPARE(countRows(h, QStringLiteral("SELECT COUNT(*) FROM EmailAddressCache")), 0);
  }

  // The "..." beside a choice list opens the list editor; the combo box is
  // filled anew and keeps its text, a state kept by position its choice.
  void choiceLists_data() { fv::test::addEngines(); }
  void choiceLists() {
    FV_TEST_DATABASE(db);
    fv::test::PanelSetup setup(db);
    auto &[pdb, h, notes] = setup;
    fv::test::PresentationEnv env(h, QStringLiteral("pages_app"));
    fv::ElementPanelServices s = pdb.services();
    fv::usePresentation(s, env.presentation, env.config, &env.backend.store);
    ElementPanelWidget w(s);

    QVERIFY(w.controller().ShowElement(nullptr, &cls(QStringLiteral("TEBAktion")), -1, emStartEdit));
    // The box keeps "Besuch" as its text across the refill done when the editor closes.
    auto *art = control<QComboBox>(w, QStringLiteral("AktionEditArt"));
    QCOMPARE(art->itemText(0), QStringLiteral("Telefonat"));
    art->setCurrentText(QStringLiteral("Besuch"));
    auto *button = control<QPushButton>(w, QStringLiteral("AktionEditArtButton"));
    QCOMPARE(button->toolTip(), QStringLiteral("Die Werte in der Auswahlliste bearbeiten oder neue hinzufügen"));
    bool seen = false;
    // The handler runs once, when the "..." button opens the dialog. Three entries are tried, each
    // through the Wert field and a button, and the two messages they raise are checked after the
    // dialog closes.
    onModal<TFEditVorgabenListe>(
        [&](TFEditVorgabenListe &d) {
          QCOMPARE(d.windowTitle(), QStringLiteral("Listenvorgabeneditor"));
          auto enter = [&](const QString &text, QPushButton *b) {
            d.Wert()->setText(text);
            b->click();
          };
          enter(QStringLiteral(" Besuch "), d.Hinzufuegen());
          enter(QStringLiteral("telefonat"), d.Hinzufuegen());
          enter(QStringLiteral("Ausflug"), d.Entfernen());
          // A click copies the entry into the text.
          QListWidgetItem *treffen = d.Liste()->findItems(QStringLiteral("Treffen"), Qt::MatchExactly).value(0);
          // Clicking the centre of the row in the viewport copies "Treffen" into the Wert field,
          // so Entfernen then removes it.
          QVERIFY(treffen);
          QTest::mouseClick(d.Liste()->viewport(), Qt::LeftButton, {}, d.Liste()->visualItemRect(treffen).center());
          QCOMPARE(d.Wert()->text(), QStringLiteral("Treffen"));
          d.Entfernen()->click();
          d.accept();
        },
        &seen);
    button->click();
    QVERIFY(seen);
    QCOMPARE(notes.texts(),
             (QStringList{QStringLiteral("Der Wert ist in der Liste bereits vorhanden."),
                          QStringLiteral("Der Wert ist in der Liste nicht vorhanden und kann daher auch nicht "
                                         "entfernt werden.")}));
    QStringList stored;
    // The stored list is read back: 19 entries, "Besuch" kept and "Treffen" gone, and the box
    // items equal it one by one.
    env.backend.store.getConfigList(1005, stored, true);
    QVERIFY(stored.contains(QStringLiteral("Besuch")) && !stored.contains(QStringLiteral("Treffen")));
    QCOMPARE(stored.size(), 19);
    QStringList shown;
    for (int i = 0; i < art->count(); ++i) shown << art->itemText(i);
    QCOMPARE(shown, stored);
    QCOMPARE(art->currentText(), QStringLiteral("Besuch"));
    // The list's lock is free again.
    QCOMPARE(countRows(h, QStringLiteral("SELECT COUNT(*) FROM LockTable WHERE ID='List_1005' AND SessionID<>-1")), 0);

    // Cancel leaves list and box alone.
    notes.clear();
    // Rejecting discards the added value: the box keeps its 19 items and the stored list lacks it.
    onModal<TFEditVorgabenListe>(
        [&](TFEditVorgabenListe &d) {
          d.Wert()->setText(QStringLiteral("Verworfen"));
          d.Hinzufuegen()->click();
          d.reject();
        },
        &seen);
    button->click();
    QVERIFY(seen);
    QCOMPARE(art->count(), 19);
    env.backend.store.getConfigList(1005, stored, true);
    QVERIFY(!stored.contains(QStringLiteral("Verworfen")));

    // A list changed elsewhere is shown when editing starts again.
    env.backend.store.setConfigList(1005, stored + QStringList{QStringLiteral("Extern")}, true);
    // The list is changed in the store behind the panel. Leaving edit with emStopAndCancel and
    // starting again refills the box, so "Extern" appears as item 20.
    QVERIFY(w.controller().ShowElement(nullptr, &cls(QStringLiteral("TEBAktion")), -1, emStopAndCancel));
    QVERIFY(w.controller().ShowElement(nullptr, &cls(QStringLiteral("TEBAktion")), -1, emStartEdit));
    QCOMPARE(art->count(), 20);
    QCOMPARE(art->itemText(19), QStringLiteral("Extern"));

    // Where a caller lets the default be chosen, OK stores it; removing the
    // default entry clears it.
    {
      // Initialize with 1002 and both flags true shows the default box with four entries.
      // setCurrentIndex does not emit activated, so it is emitted by hand for the dialog to take
      // the choice; OK then stores "Offen" as the default.
      TFEditVorgabenListe d(env.backend.store);
      d.Initialize(1002, true, true);
      QVERIFY(d.Vorgabe()->isVisibleTo(&d));
      QCOMPARE(d.Vorgabe()->count(), 4);
      d.Vorgabe()->setCurrentIndex(d.Vorgabe()->findText(QStringLiteral("Offen")));
      d.Vorgabe()->activated(d.Vorgabe()->currentIndex());
      d.accept();
      QCOMPARE(env.backend.store.getConfigListDefaultValue(1002, true), QStringLiteral("Offen"));
      TFEditVorgabenListe again(env.backend.store);
      again.Initialize(1002, true, true);
      QCOMPARE(again.Vorgabe()->currentText(), QStringLiteral("Offen"));
      // Removing "offen" in lower case removes "Offen" and clears the default, leaving "Neu" and
      // "Erledigt".
      again.Wert()->setText(QStringLiteral("offen"));
      again.Entfernen()->click();
      again.accept();
      QCOMPARE(env.backend.store.getConfigListDefaultValue(1002, true), QString());
      QStringList notesList;
      env.backend.store.getConfigList(1002, notesList, true);
      QCOMPARE(notesList, (QStringList{QStringLiteral("Neu"), QStringLiteral("Erledigt")}));
    }

    // Project states are kept by position: removing "Neu" moves the chosen state.
    notes.answer(mbNo);
    // No answers the save question raised by leaving the unsaved action.
    QVERIFY(w.controller().ShowElement(nullptr, &cls(QStringLiteral("TEBProjekt")), -1, emStartEdit));
    notes.clear();
    control<QLineEdit>(w, QStringLiteral("ProjektEditName"))->setText(QStringLiteral("Dach"));
    auto *status = control<QComboBox>(w, QStringLiteral("ProjektEditStatus"));
    // Index 5 is "In Bearbeitung". After "Neu" is removed from the list, the same text sits at
    // index 4 and the box follows it, so the save stores 4.
    status->setCurrentIndex(5);
    QCOMPARE(status->currentText(), QStringLiteral("In Bearbeitung"));
    onModal<TFEditVorgabenListe>(
        [&](TFEditVorgabenListe &d) {
          d.Wert()->setText(QStringLiteral("Neu"));
          d.Entfernen()->click();
          d.accept();
        },
        &seen);
    control<QPushButton>(w, QStringLiteral("ProjektEditStatusButton"))->click();
    QVERIFY(seen);
    QCOMPARE(status->currentText(), QStringLiteral("In Bearbeitung"));
    QCOMPARE(status->currentIndex(), 4);
    click(w, "MenuBearbeitenEditSave");
    QVERIFY2(notes.texts().isEmpty(), qPrintable(notes.texts().join(u'|')));
    QCOMPARE(countRows(h, QStringLiteral("SELECT [Status] FROM [Projekt] WHERE [ID]=:p1 AND [VersionHistoryActive]=1"),
                       {w.controller().SelectedElement()->GetID()}),
             4);
    QCOMPARE(control<QLabel>(w, QStringLiteral("ProjektDisplayStatus"))->text(), QStringLiteral("In Bearbeitung"));
  }

  // The customer's display and edit page as pictures for the documentation;
  // written when asked for (FELVARO_SCREENSHOTS=1) or when missing, so that a
  // test run leaves the source tree alone.
  void screenshots() {
    // Both pictures go below the source tree's docs/screenshots, and this test runs on SQLite
    // only, unlike the engine rows of the others.
    const QString dir = QStringLiteral(FV_SOURCE_DIR) + QStringLiteral("/docs/screenshots");
    const QString display = dir + QStringLiteral("/customer-display.png");
    const QString edit = dir + QStringLiteral("/customer-edit.png");
    const bool wanted = qEnvironmentVariable("FELVARO_SCREENSHOTS") == QLatin1String("1");
    if (!wanted && QFile::exists(display) && QFile::exists(edit)) QSKIP("screenshots exist (FELVARO_SCREENSHOTS=1 renews them)");
    fv::test::TestDatabase db(QStringLiteral("sqlite"));
    fv::test::PanelSetup setup(db);
    auto &[pdb, h, notes] = setup;
    const auto [branche, handwerk, stamm] = customerCategories(h);
    // An extra unassigned category, so the edit picture shows unchecked entries as well.
    category(h, "Newsletter");
    TEntityBean *k = cls(QStringLiteral("TEBKunde")).Create(-1, h, true);
    const QList<std::pair<const char *, const char *>> values = {
        {"Name", "Berger Haustechnik GmbH, Berger, Thomas"}, {"Firma", "Berger Haustechnik GmbH"},
        {"FirmaZusatz", "Heizung und Sanitär"}, {"Anrede", "Herr"}, {"Nachname", "Berger"}, {"Vorname", "Thomas"},
        {"Strasse", "Lindenstraße 12"}, {"PLZ", "50667"}, {"Ort", "Köln"}, {"Land", "Deutschland"},
        {"Email1", "info@berger-haustechnik.de"}, {"Web", "www.berger-haustechnik.de"},
        {"TelefonFest", "0221 123456"}, {"TelefonMobil", "0171 9876543"},
        {"Bemerkungen", "Wartungsvertrag bis Ende 2025.\nAnsprechpartner im Büro: Frau Krause."}};
    // Field names are plain ASCII; the values hold umlauts and are decoded as UTF-8.
    for (const auto &[field, value] : values) k->SetValue(QString::fromLatin1(field), QString::fromUtf8(value));
    k->SetValue(QStringLiteral("Stammnummer"), 10023);
    k->SetValue(QStringLiteral("Erinnerung"), dateToSerial(QDate(2025, 3, 14)));
    for (int id : {branche, handwerk, stamm}) k->Associations()->FindAssociation(QStringLiteral("Merkmal"))->Add(id);
    k->Store();
    ElementPanelWidget w(pdb.services());
    w.resize(1000, 860);
    // The widget is shown and pending events are processed before each grab, so the picture shows
    // the page just selected.
    w.show();
    QVERIFY(QDir().mkpath(dir));
    QVERIFY(w.controller().ShowElement(k, nullptr, -1, emShow));
    QCoreApplication::processEvents();
    QVERIFY(w.grab().save(display));
    QVERIFY(w.controller().ShowElement(k, nullptr, -1, emStartEdit));
    QCoreApplication::processEvents();
    QVERIFY(w.grab().save(edit));
    // Leaves edit mode without saving.
    QVERIFY(w.controller().ShowElement(k, nullptr, -1, emStopAndCancel));
  }
};

FV_TEST_MAIN(TestPages)
#include "tst_pages.moc"
