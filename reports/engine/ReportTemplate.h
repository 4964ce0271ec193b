#pragma once

#include "reports/PreparedReport.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QRectF>
#include <QString>

// A report template as the engine reads it: the page, and bands holding
// objects. Geometry is in millimetres; object positions are relative to the
// band's top-left corner inside the page margins.

namespace fv::reports {

struct TemplatePage {
  double widthMm = 210.0;   // of the sheet as printed (already turned for landscape)
  double heightMm = 297.0;
  bool landscape = false;
  double leftMm = 20.0, topMm = 10.0, rightMm = 10.0, bottomMm = 10.0;
  bool operator==(const TemplatePage&) const = default;
};

enum class DisplayFormat {
  None,    // the value's own text
  Number,  // pattern: decimals (default 2), "." between thousands
  Amount,  // FormatAmount with two decimals
  Date,    // pattern: the program's date pattern (default "dd.mm.yyyy")
  Float,   // pattern: a FormatFloat pattern ("#,##0.00")
};

struct ReportObject {
  enum class Kind { Text, RichText, Picture, Line, Rectangle };
  Kind kind = Kind::Text;
  QString name;
  QRectF geometryMm;  // a line runs from topLeft to bottomRight
  // Text: literal text with "[…]" expressions. RichText: one expression whose
  // value is RTF (or plain text).
  QString text;
  DisplayFormat format = DisplayFormat::None;
  QString pattern;
  ItemFont font;
  QColor textColor = Qt::black;
  QColor fillColor;  // invalid: transparent
  ItemFrame frame;
  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
  bool wordWrap = true;
  bool stretch = false;  // grows with its text, and its band with it
  double lineWidthMm = 0.2;
  QColor lineColor = Qt::black;
  QByteArray picture;  // PNG or JPEG bytes
  QString visible;     // an expression; empty: always shown
  bool operator==(const ReportObject&) const = default;
};

// Bands nest: a data band holds its header, footer, group headers (outer to
// inner, each holding its group footer) and detail data bands; any band may
// hold one child band printed right after it.
struct ReportBand {
  enum class Kind {
    Title, PageHeader, PageFooter, DataHeader, Data, DataFooter, GroupHeader, GroupFooter, Child, Summary
  };
  Kind kind = Kind::Data;
  QString name;
  double heightMm = 10.0;
  bool stretch = false;       // grows with its stretching objects
  bool keepTogether = false;  // with its child and details on one page where it fits
  bool startNewPage = false;  // begins on a new page (not before the first band of a page)
  bool repeat = false;        // DataHeader: printed again at the top of each page its band continues on
  QString visible;            // an expression; empty: always printed
  QString dataSet;            // Data: the set's caption; empty: no set
  int rowCount = 0;           // Data: rows without a set or on an endless set (0: one)
  QString condition;          // GroupHeader: a new group begins when its value changes
  QList<ReportObject> objects;
  QList<ReportBand> bands;
  bool operator==(const ReportBand& o) const;  // member by member, the nested bands included
};

struct ReportTemplate {
  static constexpr int kFormatVersion = 1;
  QString name;
  TemplatePage page;
  QList<ReportBand> bands;  // top level: title, page header/footer, data, summary
  bool operator==(const ReportTemplate&) const = default;
};

}  // namespace fv::reports
