// The RTF codec against Qt's own HTML round trip of the same document: a
// 200-paragraph text with formats, tab stops, a list and a 500 KB picture,
// written and read back. Median of rounds; goal within 2x.
#include "bench/BenchUtil.h"
#include "platform/RtfCodec.h"
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <algorithm>
#include <vector>

using fv::bench::median;

namespace {

// A noisy picture compresses badly, so its PNG is about 500 KB.
QByteArray picturePng() {
  QImage image(420, 420, QImage::Format_RGB32);
  QRandomGenerator rng(7);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) image.setPixel(x, y, rng.generate() | 0xFF000000u);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

void build(QTextDocument &doc, const QByteArray &png) {
  QTextCursor c(&doc);
  QTextCharFormat plain, bold;
  plain.setFontFamilies({"Arial"});
  plain.setFontPointSize(10);
  bold = plain;
  bold.setFontWeight(QFont::Bold);
  QTextBlockFormat tabs;
  fv::setRtfTabStops(tabs, {{4000, fv::RtfTabKind::Left, fv::RtfTabLeader::Dots},
                            {9000, fv::RtfTabKind::Decimal, fv::RtfTabLeader::None}});
  c.insertImage(fv::rtfPictureFormat(&doc, png, fv::RtfPictureKind::Png, 9000).toImageFormat());
  QTextList *list = nullptr;
  for (int i = 0; i < 200; ++i) {
    c.insertBlock(tabs);
    if (i % 20 < 5) {
      if (!list) {
        QTextListFormat lf;
        lf.setStyle(QTextListFormat::ListDecimal);
        list = c.createList(lf);
      } else {
        list->add(c.block());
      }
    } else {
      list = nullptr;
    }
    c.insertText(QStringLiteral("Position %1 ").arg(i), bold);
    c.insertText(QStringLiteral("Beratung und Montage vor Ort, Überstunden\t%1 h\t%2,50 €").arg(i % 9).arg(i * 3), plain);
  }
}

} // namespace

int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QByteArray png = picturePng();
  QTextDocument source;
  build(source, png);
  std::printf("picture %lld bytes\n", qlonglong(png.size()));

  std::vector<double> ours, raw;
  for (int round = 0; round < 7; ++round) {
    ours.push_back(fv::bench::seconds([&] {
      QTextDocument back;
      fv::readRtf(fv::writeRtf(&source), &back);
    }));
    // Qt's HTML refers to the picture instead of holding it: the baseline
    // decodes the picture's bytes as our reader must to show it.
    raw.push_back(fv::bench::seconds([&] {
      QTextDocument back;
      back.setHtml(source.toHtml());
      back.addResource(QTextDocument::ImageResource, QUrl("rtfpict:bench"), QImage::fromData(png, "PNG"));
    }));
  }
  fv::bench::report("RTF write+read, 200 paragraphs, 500 KB picture", median(ours), median(raw), "2x");
  return 0;
}
