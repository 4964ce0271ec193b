#pragma once

#include <QList>
#include <QString>

// The report outputs. The values are stored in settings 161 (report menu and
// manager) and 196 (offers and invoices) and carried as menu entries' tags.

namespace fv::reports {

enum class ExportTarget {
  Standard = 0,  // preview; the produced file is a PDF
  Rtf = 1,
  Xlsx = 2,
  Pdf = 3,
  Bmp = 4,
  Jpg = 5,
  Tif = 6,
  Gif = 7,
  Csv = 8,
  Txt = 9,
  Prn = 10,
  Html = 11,
  Xml = 12,
  Email = 13,
  Old = 14,
  Odt = 15,
  Ods = 16,
};

struct ExportTargetInfo {
  ExportTarget target;
  QString menuEntry;    // empty: not in the menu
  bool menuHidden;      // in the menu but not shown
  QString buttonText;   // "Bericht erstellen (" + buttonText + ")"
  QString extension;    // of produced files, without the dot
  bool imagePerPage;    // one file per page; the folder is opened afterwards
  bool openedAfterExport;
  bool storedInDocuments;  // kept in the document store of offers and invoices
};

// All targets in value order.
const QList<ExportTargetInfo>& exportTargets();
// The entry for a stored value; an unknown value gives the "Standard" entry.
const ExportTargetInfo& exportTargetInfo(int value);
inline const ExportTargetInfo& exportTargetInfo(ExportTarget t) { return exportTargetInfo(int(t)); }

}  // namespace fv::reports
