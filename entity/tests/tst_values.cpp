// Values of elements without a database: conversions to the declared type,
// the float text rule, declarations, captions and formatted values.
#include "entity/EntityBean.h"
#include "entity/EntityBeanAssociation.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "platform/Notifier.h"
#include <QtTest>

// A bean class with values chosen for the tests: two caption fields, an array of three, an empty
// array, three defaults of the wrong type and a blob.
class TEBTestElement : public TEntityBean {
  FV_ENTITY_CLASS(TEBTestElement)
protected:
  void DefineStructure() override {
    SetTableName(QStringLiteral("TestElement"));
    SetCaptionFields(QStringLiteral("Vorname,Nachname"));
    AddValue(QStringLiteral("Nachname"), dtString, QString());
    AddValue(QStringLiteral("Vorname"), dtString, QString());
    AddValue(QStringLiteral("Betrag[1..3]"), dtCurrency, 0.0);
    // The range 2..1 is empty, so Leer yields no value names at all.
    AddValue(QStringLiteral("Leer[2..1]"), dtFloat, 0.0);
    // The defaults "x" for an integer, 1 for a boolean and "0" for a percent are each reported
    // once when an instance is built.
    AddValue(QStringLiteral("Zahl"), dtInteger, QStringLiteral("x"));
    AddValue(QStringLiteral("Flag"), dtBoolean, 1);
    AddValue(QStringLiteral("Anteil"), dtPercent, QStringLiteral("0"));
    AddValue(QStringLiteral("Datum"), dtDate, 0.0);
    AddValue(QStringLiteral("Bild"), dtBlob, QByteArray());
  }
};

// The class object is built once on first use and carries the factory that makes new instances.
const TEntityBeanClass &TEBTestElement::StaticClass() {
  static const TEntityBeanClass cls("TEBTestElement", []() -> TEntityBean * { return new TEBTestElement; });
  return cls;
}

// A class whose table would hold 250 columns.
class TEBTooWide : public TEntityBean {
  FV_ENTITY_CLASS(TEBTooWide)
protected:
  void DefineStructure() override {
    SetTableName(QStringLiteral("TooWide"));
    // 240 array columns; with the remaining columns the table reaches the 250 that columnLimit
    // checks.
    AddValue(QStringLiteral("Wert[1..240]"), dtInteger, 0);
  }
};

const TEntityBeanClass &TEBTooWide::StaticClass() {
  static const TEntityBeanClass cls("TEBTooWide", []() -> TEntityBean * { return new TEBTooWide; });
  return cls;
}

class TestValues : public QObject {
  Q_OBJECT

private slots:
  void floatText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("ok");
    // As the rows show, a point before three digits reads as a thousands mark, before two digits
    // as the decimal point, and before one digit is refused; the comma is the decimal mark.
    QTest::newRow("thousands and comma") << "1.234,56" << 1234.56 << true;
    QTest::newRow("point before two") << "1234.56" << 1234.56 << true;
    QTest::newRow("two thousands") << "1.234.567,5" << 1234567.5 << true;
    QTest::newRow("point before one") << "12.5" << 0.0 << false;
    QTest::newRow("comma") << " 12,5 " << 12.5 << true;
    // Blank text gives 0 rather than an error.
    QTest::newRow("empty") << "  " << 0.0 << true;
    QTest::newRow("negative") << "-1.000,01" << -1000.01 << true;
    QTest::newRow("word") << "abc" << 0.0 << false;
  }
  void floatText() {
    QFETCH(QString, text);
    QFETCH(double, value);
    QFETCH(bool, ok);
    // Failing rows must throw fv::EntityError whose message quotes the input.
    if (!ok) {
      try {
        fv::floatFromText(text);
        QFAIL("no error");
      } catch (const fv::EntityError &e) {
        QCOMPARE(e.message(), QStringLiteral("\"%1\" ist kein gültiger Gleitkommawert").arg(text));
      }
      return;
    }
    QCOMPARE(fv::floatFromText(text), value);
  }

  // What the engines hand back becomes the declared representation.
  void declaredType_data() {
    QTest::addColumn<QVariant>("in");
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("out");
    // SQLite hands back a 64-bit integer and PostgreSQL a plain int for booleans; both become
    // bool.
    QTest::newRow("sqlite boolean") << QVariant(qlonglong(1)) << int(dtBoolean) << QVariant(true);
    QTest::newRow("pg smallint boolean") << QVariant(int(0)) << int(dtBoolean) << QVariant(false);
    QTest::newRow("integer from double") << QVariant(3.0) << int(dtInteger) << QVariant(qlonglong(3));
    // Only the digits of " +1 2a3 " survive, giving 123.
    QTest::newRow("integer text") << QVariant(QStringLiteral(" +1 2a3 ")) << int(dtInteger) << QVariant(qlonglong(123));
    // Empty text for an integer-like type becomes 0, not an error.
    QTest::newRow("empty integer text") << QVariant(QStringLiteral("")) << int(dtEnumFix) << QVariant(qlonglong(0));
    // A date held as an integer becomes a double of the same value.
    QTest::newRow("date integer") << QVariant(qlonglong(45000)) << int(dtDateTime) << QVariant(45000.0);
    // 31.12.1899 maps to 1.0, so date text becomes a day count held as a double.
    QTest::newRow("date text") << QVariant(QStringLiteral("31.12.1899")) << int(dtDate) << QVariant(1.0);
    QTest::newRow("float text") << QVariant(QStringLiteral("1.234,50")) << int(dtCurrency) << QVariant(1234.5);
    // Memo bytes become a QString, while blob bytes, the zero byte included, stay a QByteArray.
    QTest::newRow("memo bytes") << QVariant(QByteArray("007")) << int(dtMemo) << QVariant(QStringLiteral("007"));
    QTest::newRow("blob") << QVariant(QByteArray("\x00\x01", 2)) << int(dtBlob) << QVariant(QByteArray("\x00\x01", 2));
    // An invalid QVariant stays invalid whatever the declared type.
    QTest::newRow("unassigned stays") << QVariant() << int(dtString) << QVariant();
  }
  void declaredType() {
    QFETCH(QVariant, in);
    QFETCH(int, type);
    QFETCH(QVariant, out);
    const QVariant v = fv::toDeclaredType(in, TEBDataType(type));
    // The type is checked separately because QVariants of different numeric types can still
    // compare equal.
    QCOMPARE(v.typeId(), out.typeId());
    QCOMPARE(v, out);
  }

  void nullKeepsItsType() {
    // A null QVariant typed int, as a driver returns for SQL NULL, becomes a null QString: it
    // stays null but takes the declared type.
    const QVariant sqlNull(QMetaType::fromType<int>());
    const QVariant v = fv::toDeclaredType(sqlNull, dtString);
    QVERIFY(fv::isNullValue(v));
    QCOMPARE(v.typeId(), QMetaType::QString);
    // Unassigned and null are distinct states: an invalid QVariant is unassigned but not a null
    // value.
    QVERIFY(fv::isUnassigned(QVariant()));
    QVERIFY(!fv::isNullValue(QVariant()));
  }

  void compareValues() {
    // Numbers compare numerically across int and double, so qlonglong 3 equals 3.0.
    QVERIFY(fv::compareValues(QVariant(2), QVariant(10.5)) < 0);
    QVERIFY(fv::compareValues(QStringLiteral("B"), QStringLiteral("A")) > 0);
    // An unassigned value sorts before any text.
    QVERIFY(fv::compareValues(QVariant(), QStringLiteral("A")) < 0);
    QCOMPARE(fv::compareValues(QVariant(qlonglong(3)), QVariant(3.0)), 0);
  }

  // Declaration: arrays, wrong defaults reported, class-level type checks.
  void declaration() {
    fv::RecordingNotifier notes;
    // Building the instance runs DefineStructure, which posts the three default warnings in
    // declaration order.
    auto bean = TEBTestElement::CreateUnregistered(-1, nullptr);
    QCOMPARE(notes.texts(),
             (QStringList{"Falscher Datentyp des DefaultValues für TEBTestElement.Zahl (DataType=ftInteger).",
                          "Falscher Datentyp des DefaultValues für TEBTestElement.Flag (DataType=ftBoolean).",
                          "Falscher Datentyp des DefaultValues für TEBTestElement.Anteil (DataType=ftFloat)."}));
    QStringList names;
    bean->GetValueNames(names, false);
    // Leer is absent because its range is empty, and Betrag expands to three indexed names.
    QCOMPARE(names, (QStringList{"Nachname", "Vorname", "Betrag[1]", "Betrag[2]", "Betrag[3]", "Zahl", "Flag",
                                 "Anteil", "Datum", "Bild"}));
    // Index 3 is Betrag[2], after Nachname, Vorname and Betrag[1]; its column drops the brackets.
    QCOMPARE(bean->Structure().Values[3].Column, QStringLiteral("Betrag2"));
    // The boolean default 1 was reported yet still reads as true.
    QCOMPARE(bean->GetValue(QStringLiteral("Flag")), QVariant(true));
    // URL counts as a string type and memo does not; with the second argument true, blob counts
    // too.
    QVERIFY(TEntityBean::GetValueTypeIsStringType(dtURL, false));
    QVERIFY(!TEntityBean::GetValueTypeIsStringType(dtMemo, false));
    QVERIFY(TEntityBean::GetValueTypeIsStringType(dtBlob, true));
    QVERIFY(TEntityBean::GetValueTypeIsFloatType(dtPercent));
    QVERIFY(!TEntityBean::GetValueTypeIsFloatType(dtEnumFix));
    QVERIFY(TEntityBean::GetValueTypeIsDateTimeType(dtTime));
    TEntityBeanValue v;
    v.Name = QStringLiteral("unverändert");
    // An unknown name returns false and leaves the passed value untouched.
    QVERIFY(!bean->GetValueType(QStringLiteral("gibtsnicht"), v));
    QCOMPARE(v.Name, QStringLiteral("unverändert"));
    // Lookup ignores case, and "id" reaches the ID given at creation, here -1.
    QVERIFY(bean->GetValueType(QStringLiteral("BETRAG[2]"), v));
    QCOMPARE(v.DataType, dtCurrency);
    QVERIFY(bean->GetValueType(QStringLiteral("id"), v));
    QCOMPARE(v.Value.toInt(), -1);
  }

  void valuesAndCaption() {
    auto bean = TEBTestElement::CreateUnregistered(-1, nullptr);
    bean->SetValue(QStringLiteral("Nachname"), QStringLiteral("Meier"));
    // The name is matched without regard to case, and "<nachname>" is stored as a plain value.
    bean->SetValue(QStringLiteral("vorname"), QStringLiteral("<nachname>"));
    // The caption joins the caption fields in declared order, Vorname then Nachname, with one
    // space.
    QCOMPARE(bean->GetCaption(), QStringLiteral("<nachname> Meier"));
    // Placeholders are replaced once: the value "<nachname>" put in for <Vorname> is not expanded
    // again.
    QCOMPARE(bean->GetFormatedValues(QStringLiteral("<Nachname>, <Vorname>!")), QStringLiteral("Meier, <nachname>!"));
    QCOMPARE(bean->GetFormatedValues(QStringLiteral("<caption>")), bean->GetCaption());
    // An array element is addressed by name plus index; the German text arrives as 1234.56.
    bean->SetValue(QStringLiteral("Betrag"), QStringLiteral("1.234,56"), 2, false);
    QCOMPARE(bean->GetValue(QStringLiteral("Betrag"), 2).toDouble(), 1234.56);
    bean->SetValue(QStringLiteral("Anteil"), QStringLiteral("19,5"), true);
    QCOMPARE(bean->GetValue(QStringLiteral("Anteil")).toDouble(), 19.5);
    // "12.5", refused by the float rule, throws and leaves 19.5 in place.
    QVERIFY_THROWS_EXCEPTION(fv::EntityError, bean->SetValue(QStringLiteral("Anteil"), QStringLiteral("12.5"), true));
    QCOMPARE(bean->GetValue(QStringLiteral("Anteil")).toDouble(), 19.5);
    try {
      // SetValue on an unknown name throws with the class name in the message.
      bean->SetValue(QStringLiteral("Gibtsnicht"), 1);
      QFAIL("no error");
    } catch (const fv::EntityError &e) {
      QCOMPARE(e.message(), QStringLiteral("Property \"Gibtsnicht\" in EntityBean \"TEBTestElement\" nicht vorhanden"));
    }
    // CAPTION and LevelIndent are readable through GetValue although the class never declares
    // them.
    QCOMPARE(bean->GetValue(QStringLiteral("CAPTION")).toString(), bean->GetCaption());
    QCOMPARE(bean->GetValue(QStringLiteral("LevelIndent")).toString(), QString());
    // SetToDefaultValues resets every value, array elements included.
    bean->SetToDefaultValues();
    QCOMPARE(bean->GetValue(QStringLiteral("Nachname")).toString(), QString());
    QCOMPARE(bean->GetValue(QStringLiteral("Betrag[2]")).toDouble(), 0.0);

    // Clones are new registered elements with the same values.
    bean->SetValue(QStringLiteral("Nachname"), QStringLiteral("Kopie"));
    // A clone is new and already in the global list, so the test frees it through that list.
    TEntityBean *clone = bean->Clone();
    QVERIFY(clone->IsNew());
    QVERIFY(clone->IsAddedToGlobalList());
    QCOMPARE(clone->GetValue(QStringLiteral("Nachname")).toString(), QStringLiteral("Kopie"));
    TEntityBeanGlobalList::Instance().Free(clone);
  }

  // A table over the column limit is an error, not silently skipped.
  void columnLimit() {
    TEntitySchema schema;
    schema.AddClass(TEBTooWide::StaticClass());
    // 250 columns is refused because the limit allows fewer than 250.
    QCOMPARE(int(schema.Tables().front().Columns.size()), 250);
    try {
      // A null handler is enough, since the column check throws before any table is touched.
      schema.EnsureTables(nullptr);
      QFAIL("no error");
    } catch (const fv::EntityError &e) {
      QCOMPARE(e.message(), QStringLiteral("Die Tabelle \"TooWide\" hätte 250 Spalten; erlaubt sind weniger als 250."));
    }
  }

  // The identity map: one registered object per ID; freeing and clearing
  // leave no dangling references.
  void globalList() {
    TEntityBeanGlobalList &g = TEntityBeanGlobalList::Instance();
    // Cleared first so beans left by earlier tests do not change the counts.
    g.Clear();
    TEntityBean *a = TEBTestElement::Create(5, nullptr);
    // The same ID returns the object already registered instead of a second one.
    QCOMPARE(g.FindOrCreate(5, TEBTestElement::StaticClass(), nullptr), a);
    // ID -1 never matches, so each call creates a fresh object.
    TEntityBean *n1 = g.FindOrCreate(-1, TEBTestElement::StaticClass(), nullptr);
    TEntityBean *n2 = g.FindOrCreate(-1, TEBTestElement::StaticClass(), nullptr);
    QVERIFY(n1 != n2);
    QCOMPARE(g.Count(), 3);
    QCOMPARE(g.getEntityBean(0), a);
    TEntityBeanRef ref(5, nullptr);
    // A reference resolves by ID through the global list, so after Free it resolves to null.
    QCOMPARE(ref.GetEntityBean(), a);
    g.Free(a);
    QVERIFY(!ref.GetEntityBean());
    QCOMPARE(g.Count(), 2);
    // Freeing shifts the remaining objects down, so n1 moves to index 0.
    QCOMPARE(g.getEntityBean(0), n1);
    g.Clear();
    QCOMPARE(g.Count(), 0);
  }
};

QTEST_GUILESS_MAIN(TestValues)
#include "tst_values.moc"
