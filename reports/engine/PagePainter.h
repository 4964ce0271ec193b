#pragma once

#include "reports/ExportTargets.h"
#include "reports/PreparedReport.h"

#include <QString>
#include <QStringList>

class QPainter;
class QPrinter;

// Paints laid-out pages. Every output goes through paintPage, which maps the
// engine's fixed layout units onto the device, so that all of them show the
// same lines and pages.

namespace fv::reports {

// Paints the page with its top-left paper corner at the painter's origin, at
// the device's resolution.
void paintPage(QPainter& painter, const PreparedPage& page);
// Written through a QSaveFile: an unwritable path leaves no half file.
bool writePdf(const PreparedReport& report, const QString& path, QString* error);
// The printer's page range (from the print dialog) is honoured; all pages
// without one. Paper and orientation follow the first page.
void printReport(const PreparedReport& report, QPrinter& printer);

// The resolution of page images.
inline constexpr int kPageImageDpi = 150;
// One image per page for the targets Bmp, Jpg, Tif and Gif. For path
// "<folder>/<name>.<ext>" page n (from 1) goes to "<folder>/<name>.<n>.<ext>"
// with the target's extension, so "Bericht.bmp" gives "Bericht.1.bmp",
// "Bericht.2.bmp", … (what the message "… unter Bericht.*.bmp gespeichert."
// names). *files receives the paths in page order; on failure the files of
// this call are removed again.
bool writePageImages(const PreparedReport& report, ExportTarget target, const QString& path, QStringList* files,
                     QString* error);
// "Die BMP-Bilder wurden erstellt (1 Bild pro Seite) und unter Bericht.*.bmp
// gespeichert." for path "…/Bericht.bmp" (TIFF, JPG, GIF likewise).
QString pageImagesMessage(ExportTarget target, const QString& path);

// The image of one page at dpi, white background.
QImage renderPage(const PreparedPage& page, int dpi);

}  // namespace fv::reports
