#pragma once
// The program's reversible text scrambler for connection secrets and some
// configuration parameters. It hides a value from a casual look, nothing more:
// the files holding scrambled values are private to the user (mode 0600), and
// scrambled values are never logged or shown.
#include <QString>

namespace fv {

// Scrambled texts start with this two-character marker.
inline constexpr char16_t kScrambleMarker[] = u"~Q";

QString Scramble(const QString &plain);
// A text without the marker comes back unchanged; a marked text that does not
// decode sets *ok to false and gives an empty text.
QString Unscramble(const QString &text, bool *ok = nullptr);
bool IsScrambled(const QString &text);

} // namespace fv
