/*
 * Bridges RTF tab stops and pictures to QTextDocument formats, and paints what Qt's layout leaves
 * out. Tab stops are kept twice: the full list with kinds and leaders in RtfTabStopsProperty, and
 * the subset Qt can lay out in its tab positions. rtfTabStops prefers the full list.
 * paintRtfTabDecorations reads the stops back per laid-out block to draw bar lines and leader
 * fills.
 */
#include "platform/RtfCodec.h"
#include "platform/RtfPictures.h"
#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QUrl>
#include <QUuid>
#include <cmath>

namespace fv {

QList<RtfTabStop> rtfTabStops(const QTextBlockFormat &format) {
  QList<RtfTabStop> tabs;
  const QVariantList stored = format.property(RtfTabStopsProperty).toList();
  if (!stored.isEmpty()) {
    for (const QVariant &v : stored) {
      const QVariantList t = v.toList();
      if (t.size() == 3)
        tabs.append({t[0].toInt(), RtfTabKind(qBound(0, t[1].toInt(), 4)), RtfTabLeader(qBound(0, t[2].toInt(), 5))});
    }
    return tabs;
  }
  // Tabs set by Qt alone (a pasted HTML text) have no leaders.
  for (const QTextOption::Tab &t : format.tabPositions()) {
    RtfTabKind kind = RtfTabKind::Left;
    if (t.type == QTextOption::RightTab) kind = RtfTabKind::Right;
    else if (t.type == QTextOption::CenterTab) kind = RtfTabKind::Center;
    else if (t.type == QTextOption::DelimiterTab) kind = RtfTabKind::Decimal;
    // Qt positions are layout units: 40 units × 15 = 600 twips.
    tabs.append({int(std::lround(t.position * kTwipsPerUnit)), kind, RtfTabLeader::None});
  }
  return tabs;
}

void setRtfTabStops(QTextBlockFormat &format, const QList<RtfTabStop> &tabs) {
  QVariantList stored;
  QList<QTextOption::Tab> qtTabs;
  for (const RtfTabStop &t : tabs) {
    stored.append(QVariant(QVariantList{t.twips, int(t.kind), int(t.leader)}));
    const qreal pos = t.twips / kTwipsPerUnit;
    switch (t.kind) {
    case RtfTabKind::Left: qtTabs.append(QTextOption::Tab(pos, QTextOption::LeftTab)); break;
    case RtfTabKind::Center: qtTabs.append(QTextOption::Tab(pos, QTextOption::CenterTab)); break;
    case RtfTabKind::Right: qtTabs.append(QTextOption::Tab(pos, QTextOption::RightTab)); break;
    case RtfTabKind::Decimal: qtTabs.append(QTextOption::Tab(pos, QTextOption::DelimiterTab, QLatin1Char(','))); break;
    case RtfTabKind::Bar: break;  // a line, not a stop
    }
  }
  // An empty list clears both properties, so no stale list or Qt tabs remain on the format.
  if (tabs.isEmpty()) {
    format.clearProperty(RtfTabStopsProperty);
    format.clearProperty(QTextFormat::TabPositions);
    return;
  }
  format.setProperty(RtfTabStopsProperty, stored);
  format.setTabPositions(qtTabs);
}

QTextFormat rtfPictureFormat(QTextDocument *doc, const QByteArray &bytes, RtfPictureKind kind, int maxWidthTwips) {
  const QImage image = rtf::imageFromEncoded(bytes, RtfReadLimits{}.maxPictureSide);
  if (image.isNull()) return {};
  // Pictures without a resolution of their own count as 96 dpi.
  const double dpi = image.dotsPerMeterX() > 0 ? image.dotsPerMeterX() * 0.0254 : 96.0;
  int w = int(std::lround(image.width() * 1440.0 / dpi));
  // The height is scaled by the ratio of the x to the y resolution, since the x resolution alone
  // is used for the twips.
  int h = int(std::lround(image.height() * 1440.0 / dpi * (image.dotsPerMeterY() > 0 ? double(image.dotsPerMeterX()) / image.dotsPerMeterY() : 1.0)));
  // Example: w = 14400 with a maximum of 9000 scales h by 9000/14400 = 0.625.
  if (maxWidthTwips > 0 && w > maxWidthTwips) {
    h = int(std::lround(double(h) * maxWidthTwips / w));
    w = maxWidthTwips;
  }
  // A new UUID name keeps the resources of several pictures in one document apart.
  const QUrl name(QStringLiteral("rtfpict:%1").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
  doc->addResource(QTextDocument::ImageResource, name, image);
  QTextImageFormat f;
  f.setName(name.toString());
  f.setWidth(w / kTwipsPerUnit);
  f.setHeight(h / kTwipsPerUnit);
  f.setProperty(RtfPictureBytesProperty, bytes);
  f.setProperty(RtfPictureKindProperty, kind == RtfPictureKind::Png ? QStringLiteral("pngblip") : QStringLiteral("jpegblip"));
  // Here the extent holds the pixel size.
  f.setProperty(RtfPictureExtentProperty, image.size());
  f.setProperty(RtfPictureWidthTwipsProperty, w);
  f.setProperty(RtfPictureHeightTwipsProperty, h);
  return f;
}

void paintRtfTabDecorations(QPainter *painter, const QTextDocument *doc, const QPointF &offset, const QRectF &clip) {
  QAbstractTextDocumentLayout *layout = doc->documentLayout();
  for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
    const QList<RtfTabStop> tabs = rtfTabStops(block.blockFormat());
    const bool decorated = std::any_of(tabs.begin(), tabs.end(), [](const RtfTabStop &t) {
      return t.kind == RtfTabKind::Bar || t.leader != RtfTabLeader::None;
    });
    if (!decorated || !block.layout()) continue;
    const QRectF rect = layout->blockBoundingRect(block).translated(offset);
    if (!rect.intersects(clip)) continue;
    const QTextLayout *tl = block.layout();
    const QString text = block.text();
    // Tab positions count from the left edge of the block's frame.
    const qreal origin = rect.left() - block.blockFormat().leftMargin() + tl->position().x() - layout->blockBoundingRect(block).left();
    painter->save();
    for (int i = 0; i < tl->lineCount(); ++i) {
      const QTextLine line = tl->lineAt(i);
      const qreal top = rect.top() + line.y();
      for (const RtfTabStop &t : tabs)
        if (t.kind == RtfTabKind::Bar) {
          const qreal x = origin + t.twips / kTwipsPerUnit;
          painter->setPen(QPen(Qt::black, 0.75));
          painter->drawLine(QPointF(x, top), QPointF(x, top + line.height()));
        }
      // The text.size() bound keeps pos inside the block's text.
      for (int pos = line.textStart(); pos < line.textStart() + line.textLength() && pos < text.size(); ++pos) {
        if (text[pos] != QLatin1Char('\t')) continue;
        const qreal x0 = rect.left() + line.cursorToX(pos);
        const qreal x1 = rect.left() + line.cursorToX(pos + 1);
        // The stop this tab runs to: the first beyond the tab's start.
        const RtfTabStop *stop = nullptr;
        for (const RtfTabStop &t : tabs)
          if (t.kind != RtfTabKind::Bar && origin + t.twips / kTwipsPerUnit > x0 + 0.5) {
            stop = &t;
            break;
          }
        // Gaps under 2 units get no leader.
        if (!stop || stop->leader == RtfTabLeader::None || x1 - x0 < 2) continue;
        QTextCursor c(block);
        // A cursor's character format belongs to the character before it, so pos + 1 gives the
        // tab's own font and colour.
        c.setPosition(block.position() + pos + 1);
        const QFont font = c.charFormat().font();
        painter->setFont(font);
        painter->setPen(c.charFormat().foreground().style() == Qt::NoBrush ? QColor(Qt::black) : c.charFormat().foreground().color());
        const qreal baseline = top + line.ascent();
        if (stop->leader == RtfTabLeader::Underline || stop->leader == RtfTabLeader::Thick) {
          painter->setPen(QPen(painter->pen().color(), stop->leader == RtfTabLeader::Thick ? 2.0 : 0.75));
          painter->drawLine(QPointF(x0 + 1, baseline + 1), QPointF(x1 - 1, baseline + 1));
          continue;
        }
        const QChar fill = stop->leader == RtfTabLeader::Dots ? QLatin1Char('.')
                           : stop->leader == RtfTabLeader::Hyphens ? QLatin1Char('-') : QLatin1Char('=');
        const QFontMetricsF fm(font);
        // Marks repeat every 1.5 advances of the fill character, at least 1 unit: a 4-unit dot
        // gives marks 6 units apart.
        const qreal step = qMax<qreal>(1.0, fm.horizontalAdvance(fill) * 1.5);
        // Leader marks sit on a grid so that leaders of stacked lines align.
        for (qreal x = std::ceil((x0 + 2) / step) * step; x + step <= x1 - 1; x += step)
          painter->drawText(QPointF(x, baseline), QString(fill));
      }
    }
    painter->restore();
  }
}

} // namespace fv
