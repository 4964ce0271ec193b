/*
 * Turns prepared pages into output. paintPage draws one page's items onto any QPainter. writePdf,
 * printReport, renderPage and writePageImages each open a device, call paintPage once per page and
 * handle page layouts and file errors. Item rectangles arrive in millimetres; units() converts
 * them to 96-dpi layout units, and paintPage scales the painter from those units to the device's
 * dpi. GIF files are written directly through giflib, the other image formats through
 * QImageWriter.
 */
#include "reports/engine/PagePainter.h"

#include "platform/RtfCodec.h"
#include "reports/engine/LayoutMetrics.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <QTextDocument>

#include <gif_lib.h>

#include <cmath>

namespace fv::reports {

namespace {

constexpr double U = layout::kUnitsPerMm;

// Millimetres to layout units: 10 mm becomes 10 × 96 / 25.4 ≈ 37.8 units.
QRectF units(const QRectF& mm) { return QRectF(mm.x() * U, mm.y() * U, mm.width() * U, mm.height() * U); }

QPen pen(const QColor& color, double widthMm) {
  QPen p(color);
  // Negative widths clamp to zero, and Qt draws a zero-width pen one device pixel wide. Flat caps
  // stop frame lines from overhanging their ends by half the pen width.
  p.setWidthF(std::max(0.0, widthMm) * U);
  p.setCapStyle(Qt::FlatCap);
  return p;
}

void paintFrame(QPainter& p, const PreparedItem& it) {
  // Each side is drawn as a separate line, so any subset of the four sides can be framed.
  if (!it.frame.any()) return;
  const QRectF r = units(it.rectMm);
  p.setPen(pen(it.frame.color, it.frame.widthMm));
  if (it.frame.left) p.drawLine(r.topLeft(), r.bottomLeft());
  if (it.frame.top) p.drawLine(r.topLeft(), r.topRight());
  if (it.frame.right) p.drawLine(r.topRight(), r.bottomRight());
  if (it.frame.bottom) p.drawLine(r.bottomLeft(), r.bottomRight());
}

void paintRich(QPainter& p, const PreparedItem& it) {
  QTextDocument doc;
  // RTF takes precedence over HTML. The document is laid out through prepareDocument at the item's
  // width, the same call the engine used when measuring it.
  if (!it.rtf.isEmpty()) readRtf(it.rtf, &doc);
  else doc.setHtml(it.html);
  layout::prepareDocument(&doc, it.rectMm.width());
  const QRectF r = units(it.rectMm);
  p.save();
  p.translate(r.topLeft());
  // The clip is at least as tall as the laid-out document, so text taller than the item's
  // rectangle is still drawn.
  const QRectF clip(0, 0, r.width(), std::max(r.height(), doc.size().height()));
  QAbstractTextDocumentLayout::PaintContext context;
  context.palette.setColor(QPalette::Text, it.textColor);
  context.clip = clip;
  doc.documentLayout()->draw(&p, context);
  paintRtfTabDecorations(&p, &doc, QPointF(0, 0), clip);
  p.restore();
}

QPageLayout pageLayout(const QSizeF& sizeMm) {
  // The page size is always passed upright plus an orientation. A 297 × 210 mm page becomes a 210
  // × 297 size marked Landscape.
  const bool landscape = sizeMm.width() > sizeMm.height();
  const QSizeF portrait = landscape ? sizeMm.transposed() : sizeMm;
  return QPageLayout(QPageSize(portrait, QPageSize::Millimeter), landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                     QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
}

bool writeGif(const QImage& page, const QString& path, QString* error) {
  // Quantises the page to an 8-bit palette without dithering. Up to 256 palette entries are copied
  // into giflib's colour map; unused entries stay zero.
  const QImage indexed = page.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
  GifColorType colors[256] = {};
  const QList<QRgb> table = indexed.colorTable();
  for (int i = 0; i < table.size() && i < 256; ++i)
    colors[i] = {GifByteType(qRed(table[i])), GifByteType(qGreen(table[i])), GifByteType(qBlue(table[i]))};
  int err = 0;
  GifFileType* gif = EGifOpenFileName(QFile::encodeName(path).constData(), false, &err);
  if (!gif) {
    *error = QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden (%2).").arg(path, QString::fromUtf8(GifErrorString(err)));
    return false;
  }
  ColorMapObject* map = GifMakeMapObject(256, colors);
  // Writes the screen and image descriptors, then one EGifPutLine per scanline. The loop stops at
  // the first failing call.
  bool ok = map && EGifPutScreenDesc(gif, indexed.width(), indexed.height(), 8, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, indexed.width(), indexed.height(), false, nullptr) == GIF_OK;
  for (int y = 0; ok && y < indexed.height(); ++y)
    ok = EGifPutLine(gif, const_cast<GifPixelType*>(indexed.constScanLine(y)), indexed.width()) == GIF_OK;
  // Read before EGifCloseFile, which releases the handle. The message prefers this write error and
  // falls back to the close error.
  const int writeError = gif->Error;
  GifFreeMapObject(map);
  if (EGifCloseFile(gif, &err) != GIF_OK) ok = false;
  if (!ok) *error = QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden (%2).")
                        .arg(path, QString::fromUtf8(GifErrorString(writeError ? writeError : err)));
  return ok;
}

}  // namespace

void paintPage(QPainter& painter, const PreparedPage& page) {
  QPaintDevice* device = painter.device();
  // Without a device the scale below is 1.
  const double dpiX = device ? device->logicalDpiX() : layout::kDpi;
  const double dpiY = device ? device->logicalDpiY() : layout::kDpi;
  painter.save();
  // On a 1200-dpi PDF writer the scale is 12.5, so one layout unit (1/96 inch) covers 12.5 device
  // pixels.
  painter.scale(dpiX / layout::kDpi, dpiY / layout::kDpi);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  QFont current;
  bool fontSet = false;
  for (const PreparedItem& it : page.items) {
    const QRectF r = units(it.rectMm);
    switch (it.kind) {
      case PreparedItem::Kind::Text: {
        if (it.fillColor.isValid()) painter.fillRect(r, it.fillColor);
        if (!it.text.isEmpty()) {
          const QFont f = layout::font(it.font, dpiY);
          // The font is set only when it differs from the last one, so runs of items in the same
          // font skip resolving it again.
          if (!fontSet || f != current) {
            painter.setFont(f);
            current = f;
            fontSet = true;
          }
          painter.setPen(it.textColor);
          painter.drawText(r, layout::textFlags(it.alignment, it.wordWrap), it.text);
        }
        paintFrame(painter, it);
        break;
      }
      case PreparedItem::Kind::RichText:
        if (it.fillColor.isValid()) painter.fillRect(r, it.fillColor);
        paintRich(painter, it);
        paintFrame(painter, it);
        break;
      case PreparedItem::Kind::Line:
        painter.setPen(pen(it.lineColor, it.lineWidthMm));
        painter.drawLine(r.topLeft(), r.bottomRight());
        break;
      case PreparedItem::Kind::Rectangle:
        // A zero line width means no outline, not a hairline.
        painter.setPen(it.lineWidthMm > 0 ? pen(it.lineColor, it.lineWidthMm) : QPen(Qt::NoPen));
        painter.setBrush(it.fillColor.isValid() ? QBrush(it.fillColor) : QBrush(Qt::NoBrush));
        painter.drawRect(r);
        // The brush is cleared so that later frames and lines are not filled.
        painter.setBrush(Qt::NoBrush);
        break;
      case PreparedItem::Kind::Picture: {
        if (it.fillColor.isValid()) painter.fillRect(r, it.fillColor);
        if (!it.picture.isNull()) {
          // Fits the picture into the item and centres it. A 200×100 image in a 50×50 box becomes
          // 50×25, placed 12.5 units down.
          QSizeF s = QSizeF(it.picture.size()).scaled(r.size(), Qt::KeepAspectRatio);
          const QRectF target(r.x() + (r.width() - s.width()) / 2, r.y() + (r.height() - s.height()) / 2, s.width(), s.height());
          painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
          painter.drawImage(target, it.picture);
        }
        paintFrame(painter, it);
        break;
      }
    }
  }
  painter.restore();
}

bool writePdf(const PreparedReport& report, const QString& path, QString* error) {
  // QSaveFile writes to a temporary file and replaces the target only on commit.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) {
    if (error) *error = QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden (%2).").arg(path, file.errorString());
    return false;
  }
  {
    QPdfWriter writer(&file);
    writer.setResolution(1200);
    writer.setCreator(QStringLiteral("Felvaro"));
    writer.setTitle(report.title);
    // An empty report still produces one A4 portrait page (210 × 297 mm).
    const QSizeF first = report.pages.isEmpty() ? QSizeF(210, 297) : report.pages.first().sizeMm;
    writer.setPageLayout(pageLayout(first));
    QPainter painter(&writer);
    if (!painter.isActive()) {
      // Discards the temporary file, so nothing is left at the path.
      file.cancelWriting();
      if (error) *error = QStringLiteral("Die PDF-Datei \"%1\" kann nicht angelegt werden.").arg(path);
      return false;
    }
    for (int i = 0; i < report.pages.size(); ++i) {
      if (i > 0) {
        // The layout must be set before newPage so that the new page gets this page's size and
        // orientation.
        writer.setPageLayout(pageLayout(report.pages[i].sizeMm));
        writer.newPage();
      }
      paintPage(painter, report.pages[i]);
    }
    painter.end();
  }
  if (!file.commit()) {
    if (error) *error = QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden (%2).").arg(path, file.errorString());
    return false;
  }
  return true;
}

void printReport(const PreparedReport& report, QPrinter& printer) {
  // Full-page mode puts the origin at the paper corner rather than at the printable area.
  printer.setFullPage(true);
  if (!report.pages.isEmpty()) printer.setPageLayout(pageLayout(report.pages.first().sizeMm));
  if (printer.docName().isEmpty()) printer.setDocName(report.title);
  int from = 1, to = int(report.pages.size());
  // A dialog range of 3–10 on a 6-page report prints pages 3 to 6; a to-page of 0 means up to the
  // last page.
  if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
    from = std::max(1, printer.fromPage());
    to = std::min(to, printer.toPage() > 0 ? printer.toPage() : to);
  }
  QPainter painter(&printer);
  // If the printer cannot be opened, the function prints nothing and returns without reporting it.
  if (!painter.isActive()) return;
  for (int n = from; n <= to; ++n) {
    if (n > from) {
      printer.setPageLayout(pageLayout(report.pages[n - 1].sizeMm));
      printer.newPage();
    }
    paintPage(painter, report.pages[n - 1]);
  }
}

QString pageImagesMessage(ExportTarget target, const QString& path) {
  const ExportTargetInfo& info = exportTargetInfo(target);
  return QStringLiteral("Die %1-Bilder wurden erstellt (1 Bild pro Seite) und unter %2.*.%3 gespeichert.")
      .arg(info.buttonText, QFileInfo(path).completeBaseName(), info.extension);
}

QImage renderPage(const PreparedPage& page, int dpi) {
  // A4 at 150 dpi: 210 / 25.4 × 150 ≈ 1240.2 rounds to 1240, and 297 gives 1754 pixels.
  const QSize size(int(std::lround(page.sizeMm.width() / 25.4 * dpi)), int(std::lround(page.sizeMm.height() / 25.4 * dpi)));
  QImage image(size, QImage::Format_RGB32);
  // paintPage reads the dpi back from these values: 150 dpi gives a scale of 150 / 96 ≈ 1.56.
  image.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
  image.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
  image.fill(Qt::white);
  QPainter painter(&image);
  paintPage(painter, page);
  painter.end();
  return image;
}

bool writePageImages(const PreparedReport& report, ExportTarget target, const QString& path, QStringList* files,
                     QString* error) {
  QByteArray format;
  switch (target) {
    case ExportTarget::Bmp: format = "bmp"; break;
    case ExportTarget::Jpg: format = "jpeg"; break;
    case ExportTarget::Tif: format = "tiff"; break;
    case ExportTarget::Gif: format = "gif"; break;
    default:
      if (error) *error = QStringLiteral("Das Ausgabeziel \"%1\" schreibt keine Bilder.").arg(exportTargetInfo(target).buttonText);
      return false;
  }
  // GIF goes through giflib, not through Qt's image plugins, so only the other formats are checked
  // here.
  if (format != "gif" && !QImageWriter::supportedImageFormats().contains(format)) {
    if (error) *error = QStringLiteral("Bilder im Format %1 können nicht geschrieben werden (das Qt-Modul dafür fehlt).")
                            .arg(QString::fromLatin1(format).toUpper());
    return false;
  }
  const QFileInfo info(path);
  const QString stem = info.dir().filePath(info.completeBaseName());
  const QString ext = exportTargetInfo(target).extension;
  QStringList written;
  QString err;
  bool ok = true;
  for (int i = 0; ok && i < report.pages.size(); ++i) {
    // For stem ".../Bericht" and extension "bmp", the first page (i = 0) goes to
    // ".../Bericht.1.bmp".
    const QString file = QStringLiteral("%1.%2.%3").arg(stem).arg(i + 1).arg(ext);
    const QImage image = renderPage(report.pages[i], kPageImageDpi);
    if (format == "gif") {
      ok = writeGif(image, file, &err);
    } else {
      QImageWriter writer(file, format);
      // Quality is on QImageWriter's 0–100 scale.
      if (format == "jpeg") writer.setQuality(90);
      if (format == "tiff") writer.setCompression(1);
      ok = writer.write(image);
      if (!ok) err = QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden (%2).").arg(file, writer.errorString());
    }
    if (ok) written.append(file);
    else QFile::remove(file);
  }
  if (!ok) {
    // The pages already written in this call are deleted as well, so a failure leaves no images
    // behind.
    for (const QString& f : written) QFile::remove(f);
    if (error) *error = err;
    return false;
  }
  if (files) *files = written;
  return true;
}

}  // namespace fv::reports
