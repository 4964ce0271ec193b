/*
 * Builds the test data for a two-page invoice into a TableProvider: one endless row of general
 * data, the invoice header with its totals, small lookup sets, a two-row VAT split, position
 * tables on four levels and a set for all further levels. fillInvoice adds every set by caption
 * and then marks the sub-level sets as details. A cursor opened inside an outer position row then
 * keeps only that row's children. The level-1 set is never linked, so all its rows are served.
 */
#pragma once
// The data of a two-page invoice as the calculator serves it: the document,
// its numbers, the VAT split (19 % and 7 %) and positions on three levels
// (1, 2, 2.1, 2.1.1, 2.1.2, 2.2, 3 …), with a rich salutation.

#include "reports/tests/TableProvider.h"

#include <QDate>

namespace fv::reports::test {

// Column order shared by every position table; position() fills its rows in exactly this order, so
// the two must change together.
inline const QStringList kPositionFields = {QStringLiteral("ID"),       QStringLiteral("Parent_ID"),
                                            QStringLiteral("Nummer"),   QStringLiteral("Name"),
                                            QStringLiteral("Anzahl"),   QStringLiteral("Einheit"),
                                            QStringLiteral("Betrag"),   QStringLiteral("MwStSatz"),
                                            QStringLiteral("BetragNetto"), QStringLiteral("Berechnung")};

// Row in kPositionFields order: the unit is always "Stk.", BetragNetto is count times price and
// Berechnung stays empty; for example count 2 at 150 gives 300.
inline QVariantList position(int id, int parent, const QString& nr, const QString& name, double count, double price,
                             double rate) {
  return {id, parent, nr, name, count, QStringLiteral("Stk."), price, rate, count * price, QString()};
}

// rootPositions: the positions 3, 4, … after 1 and 2 (with its levels).
inline void fillInvoice(TableProvider& p, int rootPositions = 30) {
  // With endless set, the provider's cursor never advances and never reports eof, so this single
  // row answers every read.
  p.add(QStringLiteral("Allgemein"), {QStringLiteral("Absender"), QStringLiteral("Nutzername")},
        {{QStringLiteral("Muster GmbH · Hauptstraße 1 · 12345 Musterstadt"), QStringLiteral("Anna Beispiel")}})
      .info.endless = true;
  const QByteArray anrede =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0 Arial;}}\\pard\\tx4535\\f0\\fs20 "
      "Sehr geehrte Frau M\\'fcller,\\tab Kundennummer 4711\\par "
      "f\\'fcr Ihren Auftrag danken wir Ihnen und berechnen \\'e4u\\'dferst gern:\\par}";
  p.add(QStringLiteral("Angebot/Rechnung"),
        {QStringLiteral("Nummer"), QStringLiteral("Ueberschrift"), QStringLiteral("Datum"), QStringLiteral("BetragNetto"),
         QStringLiteral("BetragMwSt"), QStringLiteral("BetragBrutto"), QStringLiteral("Anrede (RTF)"),
         QStringLiteral("Abschluss (RTF)"), QStringLiteral("Adressat.Firma"), QStringLiteral("Adressat.Strasse"),
         QStringLiteral("Adressat.PLZ"), QStringLiteral("Adressat.Ort")},
        {{QStringLiteral("R-2026-0042"), QStringLiteral("Rechnung"), QDate(2026, 3, 14), 1200.0, 204.0, 1404.0,
          QString::fromLatin1(anrede), QStringLiteral("Mit freundlichen Grüßen"), QStringLiteral("Müller & Söhne KG"),
          QStringLiteral("Lindenallee 7"), QStringLiteral("54321"), QStringLiteral("Köln")}});
  p.add(QStringLiteral("Angebot/Rechnung-Rechnungsnummer"), {QStringLiteral("Nummer")}, {{QStringLiteral("R-2026-0042")}});
  // Fields but no rows: its cursor is at eof at once, and a read gives an empty string-typed
  // value.
  p.add(QStringLiteral("Angebot/Rechnung-Angebotsnummer"), {QStringLiteral("Nummer")});
  // Due fourteen days after the document date.
  p.add(QStringLiteral("Angebot/Rechnung-Faelligkeit"), {QStringLiteral("Faelligkeit")}, {{QDate(2026, 3, 28)}});
  // Each split row is net, VAT, rate, gross: 1000 at 19 gives 190 and 1190, 200 at 7 gives 14 and
  // 214; together they make the header's 1200, 204 and 1404.
  p.add(QStringLiteral("Angebot/Rechnung-MwStSplitting"),
        {QStringLiteral("SplitNetto"), QStringLiteral("SplitMwSt"), QStringLiteral("SplitMwStSatz"), QStringLiteral("SplitBrutto")},
        {{1000.0, 190.0, 19.0, 1190.0}, {200.0, 14.0, 7.0, 214.0}});
  QList<QVariantList> level1 = {position(1, 0, QStringLiteral("1"), QStringLiteral("Beratung vor Ort"), 2, 150, 19),
                                position(2, 0, QStringLiteral("2"), QStringLiteral("Ausstattung"), 1, 0, 19)};
  // Root positions follow 1 and 2 with IDs from 100 and numbers from 3; i = 0 gives ID 100, number
  // "3", "Anlage 1" and 22.5 net.
  for (int i = 0; i < rootPositions; ++i)
    level1.append(position(100 + i, 0, QString::number(3 + i),
                           QStringLiteral("Wartungsarbeiten an Anlage %1 gemäß Vertrag").arg(i + 1), 1, 22.5, 19));
  p.add(QStringLiteral("Positionen (Ebene 1)"), kPositionFields, level1);
  // Children of position 2 (Parent_ID 2); 2.1 costs nothing itself and carries the 7 % rate.
  p.add(QStringLiteral("Positionen (Ebene 2)"), kPositionFields,
        {position(21, 2, QStringLiteral("2.1"), QStringLiteral("Bücher und Zeitschriften"), 1, 0, 7),
         position(22, 2, QStringLiteral("2.2"), QStringLiteral("Regal"), 1, 100, 19)});
  // Children of 2.1 (Parent_ID 21), both at 7 %.
  p.add(QStringLiteral("Positionen (Ebene 3)"), kPositionFields,
        {position(211, 21, QStringLiteral("2.1.1"), QStringLiteral("Fachbuch Steuerrecht"), 2, 50, 7),
         position(212, 21, QStringLiteral("2.1.2"), QStringLiteral("Jahresabo Fachzeitschrift"), 1, 100, 7)});
  // Level 4 and the further levels have fields but no rows, so a report can open them and find
  // them empty.
  p.add(QStringLiteral("Positionen (Ebene 4)"), kPositionFields);
  p.add(QStringLiteral("Positionen (alle weiteren Unterebenen)"), kPositionFields);
  // A detail cursor opened with an outer cursor keeps rows whose Parent_ID equals the outer row's
  // ID: outer ID 2 yields 2.1 and 2.2, outer ID 21 yields 2.1.1 and 2.1.2. table() finds these
  // captions, matching case-insensitively, because they were added above.
  for (const QString& level : {QStringLiteral("Positionen (Ebene 2)"), QStringLiteral("Positionen (Ebene 3)"),
                               QStringLiteral("Positionen (Ebene 4)"), QStringLiteral("Positionen (alle weiteren Unterebenen)")}) {
    p.table(level)->linkField = QStringLiteral("Parent_ID");
    p.table(level)->masterKeyField = QStringLiteral("ID");
  }
}

}  // namespace fv::reports::test
