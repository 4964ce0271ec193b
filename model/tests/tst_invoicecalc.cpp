// Amount arithmetic and the money rules of offers and invoices as one table of
// cases: each row names an operation, its arguments and the expected result
// rendered as text.
#include "core/Amounts.h"
#include "model/InvoiceCalc.h"

#include <QtTest>

using namespace fv;

namespace {

// Converts to double and prints at most 15 significant digits in 'g' form, so binary noise such as
// 2.67999999999 shows as 2.68 and trailing zeros vanish ("100", not "100.00"); every numeric
// expectation in the table is written in this form.
QString num(long double v)
{
  return QString::number(double(v), 'g', 15);
}

// Table numbers are doubles held in QVariant; widening them to long double keeps each argument at
// the binary double value. A value that does not convert gives 0.
long double ld(const QVariant &v)
{
  return v.toDouble();
}

// Field order matches the header comment of the position rows. Einheit is printed as stored, so an
// empty unit leaves two adjacent bars.
QString renderPosition(const PositionAmounts &p)
{
  return QStringList{QString::number(p.Typ), num(p.Betrag),  num(p.BetragNetto), num(p.BetragMwSt),
                     num(p.BetragBrutto),    num(p.Anzahl),  p.Einheit,          num(p.Grundbetrag)}
      .join('|');
}

// Net positions given as rate, amount pairs, in walk order.
QString renderTotals(const QVariantList &args)
{
  TotalsBuilder b;
  // The i + 1 < size bound stops before a lone trailing rate, so an odd last value is ignored. An
  // empty list adds nothing and yields the "no positions" row.
  for (int i = 0; i + 1 < args.size(); i += 2) {
    PositionAmounts p;
    p.MwStSatz = ld(args[i]);
    p.Betrag = ld(args[i + 1]);
    // Each pair is first computed as a lump net position with no sub-positions, so the builder
    // receives rounded net, VAT and gross values rather than raw input.
    calcPosition(p, false, 0);
    b.addPosition(p.MwStSatz, p.BetragNetto, p.BetragMwSt, p.BetragBrutto);
  }
  const DocumentTotals t = b.result();
  QStringList keys;
  long double splitSum = 0;
  // Only split entries are summed here. In "six rates" the sixth rate (0.19, 100 net, 119 gross)
  // reaches the totals (657) but no split, so the split sum is 657 - 119 = 538.
  for (const TSplit &s : t.Splits) {
    keys << QString::number(s.MwStSatz);
    splitSum += s.Brutto;
  }
  return QStringList{QString::number(t.SplitCount()), t.Ok ? QStringLiteral("ok") : t.ErrorMessage,
                     num(t.BetragNetto), num(t.BetragMwSt), num(t.BetragBrutto), keys.join(','), num(splitSum)}
      .join('|');
}

// Arguments are read by position per operation. An unknown name returns a text that can never
// equal an expectation, so a misspelt op fails with a readable value.
QString evaluate(const QString &op, const QVariantList &a)
{
  if (op == "round")
    return num(RoundCommercial(a[0].toInt(), ld(a[1])));
  if (op == "format")
    return FormatAmount(a[0].toInt(), a[1].toBool(), ld(a[2]));
  if (op == "parse")
    return num(ParseAmount(a[0].toString(), a[1].toBool()));
  // "position" and "parent" share one argument layout. Arguments from index 7 on are summed as the
  // sub-position amount, but calcPosition treats the position as a parent only for "parent".
  if (op == "position" || op == "parent") {
    PositionAmounts p;
    p.Typ = a[0].toInt();
    p.IsBrutto = a[1].toBool();
    p.Betrag = ld(a[2]);
    p.MwStSatz = ld(a[3]);
    p.Anzahl = ld(a[4]);
    p.Einheit = a[5].toString();
    p.Grundbetrag = ld(a[6]);
    long double sum = 0;
    for (int i = 7; i < a.size(); ++i)
      sum += ld(a[i]);
    calcPosition(p, op == "parent", sum);
    return renderPosition(p);
  }
  if (op == "berechnung") {
    PositionAmounts p;
    p.Typ = a[0].toInt();
    p.Anzahl = ld(a[1]);
    p.Einheit = a[2].toString();
    p.Grundbetrag = ld(a[3]);
    return berechnungText(p);
  }
  if (op == "totals")
    return renderTotals(a);
  // Index 3 onward are payments. A row with no payments passes a sum of 0.
  if (op == "paid") {
    long double sum = 0;
    for (int i = 3; i < a.size(); ++i)
      sum += ld(a[i]);
    const PaymentState s = paymentState(a[0].toInt(), a[1].toInt(), ld(a[2]), sum);
    return num(s.BetragBruttoGezahlt) + '|' + rechnungStatusCaption(s.RechnungStatus);
  }
  // In the rows each stored level number is shown one higher and joined by dots: {2, 1} gives
  // "3.2".
  if (op == "posnr") {
    std::vector<int> nrs;
    for (const QVariant &v : a)
      nrs.push_back(v.toInt());
    return fullPosNr(nrs);
  }
  if (op == "newroot") {
    std::vector<int> nrs;
    for (const QVariant &v : a)
      nrs.push_back(v.toInt());
    // In the rows an empty list gives 0 and {0, 3, 1} gives 4, one past the largest number rather
    // than the first gap.
    return QString::number(newRootPosNr(nrs));
  }
  // The rows show the rate scaled by 100000 and rounded: 0.19 gives 19000, 0.1900051 gives 19001.
  if (op == "key")
    return QString::number(vatRateKey(ld(a[0])));
  if (op == "caption")
    return a[0].toString() == "typ" ? positionTypText(a[1].toInt())
        : a[0].toString() == "angebot" ? angebotStatusCaption(a[1].toInt())
                                       : rechnungStatusCaption(a[1].toInt());
  return QStringLiteral("unknown op ") + op;
}

// Enum values are stored as plain ints so they fit into the QVariantList arguments and compare as
// numbers.
const int invoice = int(AngebotRechnungArt::AARechnung);
const int offer = int(AngebotRechnungArt::AAAngebot);
const int bezahlt = int(RechnungStatus::ARBezahlt);
const int angelegt = int(RechnungStatus::ARCreated);

} // namespace

class InvoiceCalcTest : public QObject {
  Q_OBJECT
private slots:
  void cases_data();
  void cases();
};

void InvoiceCalcTest::cases_data()
{
  QTest::addColumn<QString>("op");
  QTest::addColumn<QVariantList>("args");
  QTest::addColumn<QString>("expected");

  // Every row has the same three columns. The operation name is converted with fromLatin1, so it
  // must stay ASCII.
  auto row = [](const char *name, const char *op, QVariantList args, const QString &expected) {
    QTest::newRow(name) << QString::fromLatin1(op) << args << expected;
  };

  // Commercial rounding, on the binary values the database holds (double).
  row("round 2.675", "round", {2, 2.675}, "2.68");
  row("round -2.675", "round", {2, -2.675}, "-2.67");
  row("round 1.005", "round", {2, 1.005}, "1.01");
  row("round -0.025", "round", {2, -0.025}, "-0.03");
  row("round -0.125 exact half", "round", {2, -0.125}, "-0.12");
  row("round 2.5 to integer", "round", {0, 2.5}, "3");
  row("round -2.5 to integer", "round", {0, -2.5}, "-2");
  // 0.4999999999 is accepted as a half and rounds up, while 0.49999998 is not, so the tolerance
  // lies between these two shortfalls.
  row("round just short of half", "round", {0, 0.4999999999}, "1");
  row("round below tolerance", "round", {0, 0.49999998}, "0");
  row("round three digits", "round", {3, 1.0005}, "1.001");
  row("round four digits", "round", {4, 1.23455}, "1.2346");
  // Negative digit counts round to tens or hundreds: 1250 goes to 1300, and -125 goes to -120.
  row("round to hundreds", "round", {-2, 1250}, "1300");
  row("round to tens negative", "round", {-1, -125}, "-120");

  // Amount texts.
  row("format zero", "format", {2, false, 0}, "0,00");
  row("format plus", "format", {2, true, 5}, "+5,00");
  row("format plus zero", "format", {2, true, 0}, "0,00");
  row("format plus negative", "format", {2, true, -5}, "-5,00");
  row("format integer thousands", "format", {0, false, 1234567}, "1.234.567");
  row("format millions", "format", {2, false, 1234567.5}, "1.234.567,50");
  row("format negative thousands", "format", {2, false, -1234}, "-1.234,00");
  row("format negative three digits", "format", {2, false, -123}, "-123,00");
  // The sign is judged after rounding, so -0.004 prints without a minus and a plus sign appears
  // only for a positive rounded value.
  row("format negative rounds to zero", "format", {2, false, -0.004}, "0,00");
  row("format negative zero with plus", "format", {2, true, -0.001}, "0,00");
  // Rounding happens before grouping: 999.995 becomes 1000.00 and only then gets its thousands
  // dot.
  row("format rounds up into thousands", "format", {2, false, 999.995}, "1.000,00");
  row("format hundreds", "format", {-2, false, 123456}, "123.500");
  row("format three decimals", "format", {3, false, 1234.5}, "1.234,500");
  row("format 2.675", "format", {2, false, 2.675}, "2,68");

  // Amount input.
  row("parse with euro", "parse", {"1.234,56 €", true}, "1234.56");
  row("parse letters", "parse", {"abc", true}, "0");
  // With the flag false the euro sign is not removed, and any text that does not parse gives 0
  // rather than an error.
  row("parse euro unstripped", "parse", {"12,50 €", false}, "0");
  row("parse negative", "parse", {"-1.234,5", false}, "-1234.5");
  row("parse blanks", "parse", {" 7 ", false}, "7");
  row("parse two commas", "parse", {"1,2,3", true}, "0");
  row("parse empty", "parse", {"", true}, "0");
  row("parse lone minus", "parse", {"-", true}, "0");
  row("parse leading comma", "parse", {",5", false}, "0.5");
  row("parse inner minus", "parse", {"1-2", true}, "0");

  // Positions: typ, IsBrutto, Betrag, MwStSatz, Anzahl, Einheit, Grundbetrag
  // -> Typ|Betrag|Netto|MwSt|Brutto|Anzahl|Einheit|Grundbetrag
  row("net 100 at 19%", "position", {1, false, 100, 0.19, 0, "", 0}, "1|100|100|19|119|0||0");
  row("gross 119 at 19%", "position", {1, true, 119, 0.19, 0, "", 0}, "1|119|100|19|119|0||0");
  // 10 / 1.07 = 9.3458 rounds to 9.35 net, and VAT is the remainder of 0.65, so net plus VAT
  // equals the gross input.
  row("gross 10 at 7%", "position", {1, true, 10, 0.07, 0, "", 0}, "1|10|9.35|0.65|10|0||0");
  // Typ 1 rounds Betrag to 12.35, and 12.35 * 0.19 = 2.3465 gives 2.35 VAT; quantity, unit and
  // base amount are cleared.
  row("lump sum clears quantity", "position", {1, false, 12.345, 0.19, 5, "kg", 3},
      "1|12.35|12.35|2.35|14.7|0||0");
  // 3 * 33.333 = 99.999 rounds to 100. Typ 3 and 4 force their units to "h" and "M" whatever was
  // given.
  row("quantity 3 x 33.333", "position", {2, false, 0, 0.19, 3, "Stk", 33.333},
      "2|100|100|19|119|3|Stk|33.333");
  row("hours", "position", {3, false, 0, 0.19, 2.5, "", 80}, "3|200|200|38|238|2.5|h|80");
  row("months", "position", {4, true, 0, 0.07, 3, "x", 12.5}, "4|37.5|35.05|2.45|37.5|3|M|12.5");
  // As a parent, the own Betrag of 7 is ignored, Betrag becomes 50 + 30, Typ becomes 0 and the
  // quantity fields are cleared.
  row("parent of 50 and 30", "parent", {2, false, 7, 0.19, 4, "h", 9, 50, 30}, "0|80|80|15.2|95.2|0||0");
  row("parent without sub-positions", "position", {0, false, 12, 0.19, 0, "", 0}, "0|0|0|0|0|0||0");

  // Calculation texts: typ, Anzahl, Einheit, Grundbetrag.
  row("text hours", "berechnung", {3, 3, "h", 80}, "3 h x 80,00€/h");
  row("text fractional quantity", "berechnung", {2, 2.5, "kg", 4}, "2,5 kg x 4,00€/kg");
  // A blank unit is printed as is and the "/unit" suffix is dropped.
  row("text without unit", "berechnung", {2, 0.1, " ", 10}, "0,1   x 10,00€");
  row("text lump sum", "berechnung", {1, 3, "h", 80}, "");

  // Totals: net positions as rate, amount -> SplitCount|Ok or message|Netto|MwSt|Brutto|keys|sum of split gross.
  row("rates within tolerance share a split", "totals", {0.19, 100, 0.190000001, 100},
      "1|ok|200|38|238|19000|238");
  // 0.1900051 keys to 19001, so it gets its own split while totals still add up to 238.
  row("close rates get own splits", "totals", {0.19, 100, 0.1900051, 100},
      "2|ok|200|38|238|19000,19001|238");
  row("splits by first occurrence", "totals", {0.07, 10, 0.19, 100, 0.07, 20},
      "2|ok|130|21.1|151.1|7000,19000|151.1");
  row("six rates", "totals", {0.0, 100, 0.05, 100, 0.07, 100, 0.10, 100, 0.16, 100, 0.19, 100},
      "5|" + tooManyVatRatesMessage() + "|600|57|657|0,5000,7000,10000,16000|538");
  row("no positions", "totals", {}, "0|ok|0|0|0||0");

  // Paid state: Art, RechnungStatus, BetragBrutto, payments... -> paid|status caption.
  row("paid marked without payments", "paid", {invoice, bezahlt, 119, }, "119|bezahlt");
  row("payments equal gross", "paid", {invoice, angelegt, 119, 100, 19}, "119|bezahlt");
  row("a cent short", "paid", {invoice, angelegt, 119, 100, 18.99}, "118.99|angelegt");
  // 0.1 + 0.2 differs from 0.3 in binary, but the comparison is made on rounded sums.
  row("rounded sums compare equal", "paid", {invoice, angelegt, 0.3, 0.1, 0.2}, "0.3|bezahlt");
  row("gross of one cent", "paid", {invoice, angelegt, 0.01, 0.01}, "0.01|angelegt");
  row("dunning level paid", "paid", {invoice, int(RechnungStatus::ARMahnung1), 50, 50}, "50|bezahlt");
  // A status already set to paid is kept even though only 50 of 119 has come in.
  row("partial payment keeps paid mark", "paid", {invoice, bezahlt, 119, 50}, "50|bezahlt");
  row("overpaid stays open", "paid", {invoice, angelegt, 100, 120}, "120|angelegt");
  row("offer unchanged", "paid", {offer, angelegt, 100, 100}, "100|angelegt");

  // Numbering.
  row("full number", "posnr", {2, 1}, "3.2");
  row("full number three levels", "posnr", {1, 0, 2}, "2.1.3");
  row("first root", "newroot", {}, "0");
  row("root after gap", "newroot", {0, 3, 1}, "4");

  // Rate keys and captions.
  row("key 19%", "key", {0.19}, "19000");
  row("key rounds", "key", {0.1900051}, "19001");
  row("caption typ", "caption", {"typ", 3}, "Stunden");
  row("caption offer", "caption", {"angebot", 6}, "abgebrochen");
  row("caption invoice", "caption", {"rechnung", 4}, "1. Mahnung");
  // A status number without a caption yields an empty text.
  row("caption unknown", "caption", {"rechnung", 8}, "");
}

void InvoiceCalcTest::cases()
{
  QFETCH(QString, op);
  QFETCH(QVariantList, args);
  QFETCH(QString, expected);
  // Comparing rendered text makes a failure print both strings side by side.
  QCOMPARE(evaluate(op, args), expected);
}

QTEST_APPLESS_MAIN(InvoiceCalcTest)
#include "tst_invoicecalc.moc"
