#pragma once

#include "reports/PreparedReport.h"

#include <QFont>
#include <QString>

class QPaintDevice;
class QTextDocument;

// The one resolution every report is laid out at. Fonts are resolved for a
// 96-dpi device with hinting off, and every output paints through a transform
// from these units, so preview, printer, PDF and images break lines and pages
// alike. 96 units per inch are also the rich-text codec's document units.

namespace fv::reports::layout {

inline constexpr double kDpi = 96.0;
inline constexpr double kUnitsPerMm = kDpi / 25.4;

QPaintDevice* device();
// The font for painting on a device of deviceDpi (already scaled by
// deviceDpi / kDpi): its pixel size equals the layout font's.
QFont font(const ItemFont& f, double deviceDpi = kDpi);
int textFlags(Qt::Alignment alignment, bool wordWrap);
// The height the text needs at this width.
double textHeightMm(const ItemFont& f, const QString& text, double widthMm, bool wordWrap, Qt::Alignment alignment);
// Lays a rich text out on the layout device at this width, hinting off.
void prepareDocument(QTextDocument* doc, double widthMm);

}  // namespace fv::reports::layout
