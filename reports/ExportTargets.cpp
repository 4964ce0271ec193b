/*
 * Holds one fixed description for every report output in a static table whose row order matches
 * the ExportTarget values, so a stored setting number indexes it directly. exportTargetInfo turns
 * such a number into a row and falls back to the first row when the number is out of range.
 */
#include "reports/ExportTargets.h"

namespace fv::reports {

// The table is a function-local static, so it is built on the first call and the returned
// reference stays valid for the rest of the run. Rows must stay in enum value order, because
// exportTargetInfo indexes by value and a row out of place shifts every later target. The four
// bools are, in order, menuHidden, imagePerPage, openedAfterExport and storedInDocuments.
const QList<ExportTargetInfo>& exportTargets() {
  using T = ExportTarget;
  // Excel gets the XLSX format: nothing on this platform writes the old one.
  static const QList<ExportTargetInfo> table{
      {T::Standard, QStringLiteral("Standard"), false, QStringLiteral("Standard"), QStringLiteral("pdf"), false, true, true},
      {T::Rtf, QStringLiteral("Word (RTF-Datei)"), false, QStringLiteral("Word"), QStringLiteral("rtf"), false, true, true},
      {T::Xlsx, QStringLiteral("Excel (XLSX-Datei)"), false, QStringLiteral("Excel"), QStringLiteral("xlsx"), false, true, true},
      {T::Pdf, QStringLiteral("PDF"), false, QStringLiteral("PDF"), QStringLiteral("pdf"), false, true, true},
      {T::Bmp, QStringLiteral("BMP (Bilddateien)"), false, QStringLiteral("BMP"), QStringLiteral("bmp"), true, true, false},
      {T::Jpg, QStringLiteral("JPG (Bilddateien)"), false, QStringLiteral("JPG"), QStringLiteral("jpg"), true, true, false},
      {T::Tif, QStringLiteral("TIFF (Bilddateien)"), false, QStringLiteral("TIFF"), QStringLiteral("tif"), true, true, false},
      {T::Gif, QStringLiteral("GIF (Bilddateien)"), false, QStringLiteral("GIF"), QStringLiteral("gif"), true, true, false},
      {T::Csv, QStringLiteral("CSV (Daten mit Semikolon getrennt)"), false, QStringLiteral("CSV"), QStringLiteral("csv"), false, true, true},
      {T::Txt, QStringLiteral("Text (ohne Formatierung)"), false, QStringLiteral("Text"), QStringLiteral("txt"), false, true, true},
      {T::Prn, QStringLiteral("PRN"), false, QStringLiteral("PRN"), QStringLiteral("prn"), false, false, true},
      {T::Html, QStringLiteral("Html"), false, QStringLiteral("Html"), QStringLiteral("html"), false, true, false},
      {T::Xml, QStringLiteral("XML"), true, QStringLiteral("XML"), QStringLiteral("xml"), false, false, true},
      {T::Email, QStringLiteral("Email"), true, QStringLiteral("Email"), QStringLiteral("pdf"), false, false, true},
      {T::Old, QString(), false, QStringLiteral("alt"), QStringLiteral("xxxold"), false, false, false},
      {T::Odt, QStringLiteral("ODT (Open Document Text)"), false, QStringLiteral("ODT"), QStringLiteral("odt"), false, true, true},
      {T::Ods, QStringLiteral("ODS (Open Document Tabelle)"), false, QStringLiteral("ODS"), QStringLiteral("ods"), false, true, true},
  };
  return table;
}

const ExportTargetInfo& exportTargetInfo(int value) {
  const auto& table = exportTargets();
  // Values out of range, such as -1 or 17, return the front row, which is Standard. An in-range
  // value such as 8 returns the CSV row.
  if (value < 0 || value >= table.size()) return table.front();
  return table[value];
}

}  // namespace fv::reports
