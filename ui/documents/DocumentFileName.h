#pragma once
// The file name a produced document gets: the document number with every
// character outside "-", digits, A–Z, a–z, "_", "Ä", "Ö", "Ü", "ß" turned into
// a blank, then the first of base, base + " 1", base + " 2" … that is taken
// neither in the documents folder nor, in client/server mode, among the
// stored files.
#include <QString>
#include <functional>

namespace fv {

// "RE/2013-001" → "RE 2013-001"; an empty result is "Dokument " (with its blank).
QString documentFileBase(const QString &number);
// extension with its dot (".pdf"); taken(path) says whether a candidate is in use.
QString documentFileName(const QString &number, const QString &extension, const QString &folder,
                         const std::function<bool(const QString &path)> &taken);

} // namespace fv
