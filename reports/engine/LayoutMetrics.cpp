/*
 * Resolves fonts, text flags and text heights against one shared 1×1 image whose resolution is set
 * to kDpi, so measuring here and painting in PagePainter use the same metrics. metrics() caches
 * font metrics per thread, keyed by every font attribute. textHeightMm and prepareDocument convert
 * millimetres to layout units through kUnitsPerMm.
 */
#include "reports/engine/LayoutMetrics.h"

#include "platform/RtfCodec.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QTextDocument>

#include <cmath>

namespace fv::reports::layout {

QPaintDevice* device() {
  // Built once, on the first call. Dots per metre are kDpi / 0.0254: 96 / 0.0254 ≈ 3779.5, rounded
  // to 3780, which Qt reports back as about 96 dpi.
  static QImage image = [] {
    QImage i(1, 1, QImage::Format_ARGB32_Premultiplied);
    i.setDotsPerMeterX(int(std::lround(kDpi / 0.0254)));
    i.setDotsPerMeterY(int(std::lround(kDpi / 0.0254)));
    return i;
  }();
  return &image;
}

QFont font(const ItemFont& f, double deviceDpi) {
  QFont font(f.family);
  // Scaling by kDpi / deviceDpi keeps the layout pixel size. On a 1200-dpi writer a 10-pt font
  // becomes 0.8 pt, which is 13.3 device pixels; paintPage's 12.5× scale then restores the 10-pt
  // look.
  font.setPointSizeF(f.pointSize * kDpi / deviceDpi);
  font.setBold(f.bold);
  font.setItalic(f.italic);
  font.setUnderline(f.underline);
  font.setStrikeOut(f.strikeOut);
  font.setHintingPreference(QFont::PreferNoHinting);
  font.setKerning(false);
  return font;
}

int textFlags(Qt::Alignment alignment, bool wordWrap) {
  int flags = int(alignment);
  if (wordWrap) flags |= Qt::TextWordWrap;
  return flags;
}

namespace {

const QFontMetricsF& metrics(const ItemFont& f) {
  // Never destroyed: font metrics must not outlive the application object at exit.
  thread_local auto* cache = new QHash<QString, QFontMetricsF>;
  // Family, size and all four style flags form the key, so fonts that differ only in underline get
  // separate entries.
  const QString key = QStringLiteral("%1|%2|%3%4%5%6")
                          .arg(f.family)
                          .arg(f.pointSize)
                          .arg(int(f.bold))
                          .arg(int(f.italic))
                          .arg(int(f.underline))
                          .arg(int(f.strikeOut));
  auto it = cache->find(key);
  // Metrics are made once per key and measured on the shared layout device.
  if (it == cache->end()) it = cache->insert(key, QFontMetricsF(font(f), device()));
  return *it;
}

}  // namespace

double textHeightMm(const ItemFont& f, const QString& text, double widthMm, bool wordWrap, Qt::Alignment alignment) {
  const QFontMetricsF& fm = metrics(f);
  const QRectF r = fm.boundingRect(QRectF(0, 0, widthMm * kUnitsPerMm, 1e7), textFlags(alignment, wordWrap), text);
  return r.height() / kUnitsPerMm;
}

void prepareDocument(QTextDocument* doc, double widthMm) {
  doc->documentLayout()->setPaintDevice(device());
  QFont base = doc->defaultFont();
  base.setHintingPreference(QFont::PreferNoHinting);
  base.setKerning(false);
  doc->setDefaultFont(base);
  doc->setDocumentMargin(0);
  doc->setTextWidth(widthMm * kUnitsPerMm);
}

}  // namespace fv::reports::layout
