#pragma once
// Number texts with the program's fixed German rules (decimal comma), never the
// system locale. core/GermanFormat.h builds the formatted forms on these.
#include <QString>

namespace fv {

// Shortest general form with up to 15 significant digits and a decimal comma:
// 0.5 -> "0,5", 1234.25 -> "1234,25", 1e20 -> "1E20", 1e-5 -> "1E-5".
QString floatToStr(double value);
// Blanks around, optional sign, digits with one decimal comma, optional
// exponent ("E-5"). No thousands separators, no decimal point.
bool tryStrToFloat(const QString &text, double *value);
double strToFloatDef(const QString &text, double def);
// Integer text as the ini and settings readers take it: optional sign,
// decimal digits or hex as "$FF" / "0xFF".
bool tryStrToInt(const QString &text, int *value);

} // namespace fv
