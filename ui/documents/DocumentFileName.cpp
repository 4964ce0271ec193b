/*
 * Builds the file name for a produced document from its number. documentFileBase blanks every
 * character outside the allowed set and trims the result. documentFileName then tries the base and
 * numbered variants in the folder until taken reports one free.
 */
#include "ui/documents/DocumentFileName.h"
#include <QDir>

namespace fv {

QString documentFileBase(const QString &number) {
  QString base = number;
  for (QChar &c : base) {
    const char16_t u = c.unicode();
    const bool keep = u == '-' || u == '_' || (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') ||
                      (u >= 'a' && u <= 'z') || u == 0xC4 || u == 0xD6 || u == 0xDC || u == 0xDF;
    if (!keep) c = u' ';
  }
  base = base.trimmed();
  return base.isEmpty() ? QStringLiteral("Dokument ") : base;
}

QString documentFileName(const QString &number, const QString &extension, const QString &folder,
                         const std::function<bool(const QString &path)> &taken) {
  const QString base = documentFileBase(number);
  const QDir dir(folder);
  // The loop ends only when taken returns false.
  for (int i = 0;; ++i) {
    const QString candidate = dir.filePath((i == 0 ? base : base + u' ' + QString::number(i)) + extension);
    if (!taken(candidate)) return candidate;
  }
}

} // namespace fv
