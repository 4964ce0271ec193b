#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QMarginsF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariant>

// A laid-out report: pages of positioned items, in millimetres. The engine
// lays a report out once; preview, printer, PDF, images and the file exports
// all read these pages, so every output breaks its pages alike.

namespace fv::reports {

struct ItemFont {
  QString family = QStringLiteral("Arial");
  double pointSize = 10.0;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  bool operator==(const ItemFont&) const = default;
};

struct ItemFrame {
  bool left = false, top = false, right = false, bottom = false;
  double widthMm = 0.2;
  QColor color = Qt::black;
  bool any() const { return left || top || right || bottom; }
  bool operator==(const ItemFrame&) const = default;
};

struct PreparedItem {
  enum class Kind { Text, RichText, Line, Rectangle, Picture };
  Kind kind = Kind::Text;
  QRectF rectMm;        // on the page; a line runs from topLeft to bottomRight
  QString name;         // the template object's name
  QString text;         // Text: as displayed; RichText: this page's part as plain text
  QString html;         // RichText only: this page's part as Qt rich text
  QByteArray rtf;       // RichText only: the same part as RTF, with the tab stops HTML cannot carry
  QVariant value;       // Text showing one value: the typed value (numbers stay numbers in tables)
  ItemFont font;
  QColor textColor = Qt::black;
  QColor fillColor;     // invalid: transparent
  ItemFrame frame;
  Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
  bool wordWrap = true;
  double lineWidthMm = 0.2;  // Line and Rectangle
  QColor lineColor = Qt::black;
  QImage picture;       // Picture
};

struct PreparedPage {
  QSizeF sizeMm{210.0, 297.0};
  QMarginsF marginsMm{10.0, 10.0, 10.0, 10.0};
  QList<PreparedItem> items;  // in painting order
};

struct PreparedReport {
  QString title;
  QList<PreparedPage> pages;
};

}  // namespace fv::reports
