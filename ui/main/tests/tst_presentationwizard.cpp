// Binding an element's values to a dialog's controls by name.
#include "core/DateSerial.h"
#include "core/Exception.h"
#include "platform/Notifier.h"
#include "testsupport/TestSupport.h"
#include "ui/main/PresentationWizard.h"
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QPlainTextEdit>
#include <QtTest>

namespace {

// Keys are stored in lower case and every lookup lowers the name, so "Name" and "NAME" reach the
// same entry. Unknown names report type -1.
class Element : public fv::PresentationValues {
public:
  struct V {
    int type;
    QVariant value;
  };
  QMap<QString, V> values; // keys in lower case
  QString className() const override { return "TEBKunde"; }
  QStringList valueNames() const override { return values.keys(); }
  int valueType(const QString &n) const override { return values.contains(n.toLower()) ? values[n.toLower()].type : -1; }
  QVariant value(const QString &n) override { return values.value(n.toLower()).value; }
  void setValue(const QString &n, const QVariant &v) override { values[n.toLower()].value = v; }
};

// Creates a widget with an object name under parent. Qt's parent ownership deletes it together
// with the form.
template <class W> W *add(QWidget *parent, const char *name) {
  auto *w = new W(parent);
  w->setObjectName(name);
  return w;
}

} // namespace

class PresentationWizardTest : public QObject {
  Q_OBJECT
  Element customer() {
    Element e;
    e.values["name"] = {fv::vt::String, "Meier Bau"};
    e.values["stammnummer"] = {fv::vt::Integer, 1061};
    e.values["rabatt"] = {fv::vt::Percent, 0.15};
    e.values["umsatz"] = {fv::vt::Currency, 1234.5};
    e.values["geburtstag"] = {fv::vt::Date, fv::dateToSerial(QDate(1970, 5, 17))};
    e.values["aktiv"] = {fv::vt::Boolean, true};
    e.values["status"] = {fv::vt::EnumFix, 2};
    e.values["bemerkungen"] = {fv::vt::Memo, "Zeile 1\nZeile 2"};
    e.values["ort"] = {fv::vt::String, "Berlin"};
    return e;
  }

private slots:
  // Controls are matched to values by the prefix "eEB" followed by the value name. A control with
  // no matching value, such as eEBTelefon, is left untouched.
  void fillAndWriteBack() {
    QWidget form;
    auto *name = add<QLineEdit>(&form, "eEBName");
    auto *nummer = add<QLineEdit>(&form, "EEBSTAMMNUMMER"); // names compare without case
    auto *rabatt = add<QLineEdit>(&form, "eEBRabatt");
    auto *umsatz = add<QDoubleSpinBox>(&form, "eEBUmsatz");
    umsatz->setMaximum(1e9);
    auto *geb = add<QDateEdit>(&form, "eEBGeburtstag");
    auto *aktiv = add<QCheckBox>(&form, "eEBAktiv");
    auto *status = add<QComboBox>(&form, "eEBStatus");
    status->addItems({"neu", "offen", "erledigt"});
    auto *memo = add<QPlainTextEdit>(&form, "eEBBemerkungen");
    auto *fremd = add<QLineEdit>(&form, "eEBTelefon"); // the element has no such value
    fremd->setText("bleibt");
    // Controls inside a group tagged kTagNoRights are skipped both when filling and when reading
    // back. eEBOrt therefore keeps "gesperrt", and the element keeps "Berlin".
    auto *rights = add<QGroupBox>(&form, "gbRechte");
    rights->setProperty("tag", fv::kTagNoRights);
    auto *ort = add<QLineEdit>(rights, "eEBOrt");
    ort->setText("gesperrt");

    Element e = customer();
    TEntityBeanPresentationWizard w;
    QVERIFY(w.SetEntityBeanValuesToForm(&e, &form, "eEB"));
    QCOMPARE(name->text(), QString("Meier Bau"));
    QCOMPARE(nummer->text(), QString("1061"));
    // A percent value of 0.15 is shown as "15".
    QCOMPARE(rabatt->text(), QString("15"));
    QCOMPARE(umsatz->value(), 1234.5);
    QCOMPARE(geb->date(), QDate(1970, 5, 17));
    QVERIFY(aktiv->isChecked());
    QCOMPARE(status->currentIndex(), 2);
    QCOMPARE(memo->toPlainText(), QString("Zeile 1\nZeile 2"));
    QCOMPARE(fremd->text(), QString("bleibt"));
    QCOMPARE(ort->text(), QString("gesperrt"));

    name->setText("Meier Bau GmbH");
    // The comma is read as the decimal separator: "7,5" is 7.5 percent, which is stored as 0.075.
    rabatt->setText("7,5");
    nummer->setText("1062");
    aktiv->setChecked(false);
    status->setCurrentIndex(0);
    ort->setText("Hamburg");
    QVERIFY(w.GetEntityBeanValuesFromForm(e, &form, "eEB"));
    QCOMPARE(e.value("Name").toString(), QString("Meier Bau GmbH"));
    QCOMPARE(e.value("Rabatt").toDouble(), 0.075);
    QCOMPARE(e.value("Stammnummer").toInt(), 1062);
    QCOMPARE(e.value("Aktiv").toBool(), false);
    QCOMPARE(e.value("Status").toInt(), 0);
    // The birthday was not edited, so it must come back as the same serial.
    QCOMPARE(e.value("Geburtstag").toDouble(), fv::dateToSerial(QDate(1970, 5, 17)));
    QCOMPARE(e.value("Ort").toString(), QString("Berlin")); // tagged controls are not read
  }

  void percentRoundTrip() {
    QWidget form;
    auto *rabatt = add<QLineEdit>(&form, "eEBRabatt");
    Element e = customer();
    TEntityBeanPresentationWizard w;
    w.SetEntityBeanValuesToForm(&e, &form, "eEB");
    QCOMPARE(rabatt->text(), QString("15"));
    QVERIFY(w.GetEntityBeanValuesFromForm(e, &form, "eEB"));
    QCOMPARE(e.value("Rabatt").toDouble(), 0.15);
  }

  // Filling with no element clears text edits and unchecks boxes. A date serial of 0 must come
  // back as 0 rather than as some real date.
  void noElementEmptiesAndSmallDatesAreEmpty() {
    QWidget form;
    auto *name = add<QLineEdit>(&form, "eEBName");
    auto *aktiv = add<QCheckBox>(&form, "eEBAktiv");
    auto *geb = add<QDateEdit>(&form, "eEBGeburtstag");
    name->setText("x");
    aktiv->setChecked(true);
    TEntityBeanPresentationWizard w;
    w.SetEntityBeanValuesToForm(nullptr, &form, "eEB");
    QVERIFY(name->text().isEmpty());
    QVERIFY(!aktiv->isChecked());
    Element e = customer();
    e.values["geburtstag"].value = 0.0;
    w.SetEntityBeanValuesToForm(&e, &form, "eEB");
    QVERIFY(w.GetEntityBeanValuesFromForm(e, &form, "eEB"));
    QCOMPARE(e.value("Geburtstag").toDouble(), 0.0); // an empty date stays empty
  }

  // Each row puts invalid text into a line edit bound to a typed value. The message names the
  // value as spelled after the prefix in the control's name. The date message keeps its double
  // space.
  void badInput_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("integer") << "stammnummer" << "12a"
                             << "Der Wert für \"stammnummer\" ist ungültig. Bitte tragen Sie einen ganzzahligen Wert ein.";
    QTest::newRow("float") << "umsatz" << "viel"
                           << "Der Wert für \"umsatz\" ist ungültig. Bitte tragen Sie einen Zahlenwert ein.";
    QTest::newRow("date") << "geburtstag" << "31.02.x"
                          << "Der Wert für \"geburtstag\" ist ungültig. Bitte tragen Sie ein Datum/eine Uhrzeit  ein.";
    QTest::newRow("boolean") << "aktiv" << "vielleicht" << "Der Wert für \"aktiv\" ist ungültig.";
  }
  void badInput() {
    QFETCH(QString, value);
    QFETCH(QString, text);
    QFETCH(QString, message);
    QWidget form;
    auto *name = add<QLineEdit>(&form, "eEBName");
    // Built by hand because the object name depends on the row.
    auto *bad = new QLineEdit(&form);
    bad->setObjectName("eEB" + value);
    Element e = customer();
    const QVariant before = e.value(value);
    name->setText("Neuer Name");
    bad->setText(text);
    fv::RecordingNotifier notes;
    TEntityBeanPresentationWizard w;
    // Reading is all or nothing. The valid new name is not written either, and exactly one message
    // is shown.
    QVERIFY(!w.GetEntityBeanValuesFromForm(e, &form, "eEB"));
    QCOMPARE(notes.texts(), QStringList{message});
    QCOMPARE(e.value("Name").toString(), QString("Meier Bau")); // nothing written
    QCOMPARE(e.value(value), before);
  }

  // A QListWidget is not a supported input kind. Filling throws, and the message names both the
  // control and its class.
  void unknownControlKind() {
    QWidget form;
    add<QListWidget>(&form, "eEBName");
    Element e = customer();
    TEntityBeanPresentationWizard w;
    try {
      w.SetEntityBeanValuesToForm(&e, &form, "eEB");
      QFAIL("no exception");
    } catch (const fv::Exception &ex) {
      QCOMPARE(ex.message(), QString("TEntityBeanPresentationWizard.SetEntityBeanValuesToForm: Unbekannte "
                                     "Eingabekomponente \"eEBName\" (QListWidget)"));
    }
  }

  // With 4 rows each fact gets its own line, with 2 the date and user share a line, and with 1
  // everything is joined by " | ". 3 is not a supported layout and gives an empty text.
  void createdModified_data() {
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("text");
    QTest::newRow("4") << 4
                       << "angelegt am 01.02.2024 08:30:00\r\nangelegt von Meier\r\ngeändert am 03.02.2024 "
                          "17:05:09\r\ngeändert von Schulz";
    QTest::newRow("2") << 2
                       << "angelegt am 01.02.2024 08:30:00 von Meier\r\ngeändert am 03.02.2024 17:05:09 von Schulz";
    QTest::newRow("1") << 1
                       << "angelegt am 01.02.2024 08:30:00 von Meier | zuletzt geändert am 03.02.2024 17:05:09 von "
                          "Schulz";
    QTest::newRow("3") << 3 << "";
  }
  void createdModified() {
    QFETCH(int, rows);
    QFETCH(QString, text);
    fv::CreatedModified i{fv::dateTimeToSerial(QDateTime(QDate(2024, 2, 1), QTime(8, 30))), "Meier",
                          fv::dateTimeToSerial(QDateTime(QDate(2024, 2, 3), QTime(17, 5, 9))), "Schulz"};
    QCOMPARE(TEntityBeanPresentationWizard::getCreatedModifiedInfo(i, rows), text);
  }
};

FV_TEST_MAIN(PresentationWizardTest)
#include "tst_presentationwizard.moc"
