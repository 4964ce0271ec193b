#pragma once
// Program-wide amount arithmetic: commercial rounding, amount texts and amount
// input. Everything is computed in long double; values stored as double widen
// exactly, so the rounding sees the same binary value the database holds.
// Texts use "." for thousands and "," for decimals, independent of the system
// locale.
#include <QString>

// Rounds to Digits decimals; negative Digits round to tens, hundreds, ...
// Positive values a hundred-millionth short of the half still round up, so
// 1.005 gives 1.01; a negative value exactly on the half rounds towards zero.
long double RoundCommercial(int Digits, long double Value);

// Rounded text with thousands separators, e.g. 1.234.567,50 or -1.234,00;
// with PlusSign a positive non-zero amount gets a leading "+". A value that
// rounds to zero never shows a minus sign.
QString FormatAmount(int Digits, bool PlusSign, long double Value);

// Reads an amount typed by a user ("1.234,56"); with StripForeign every
// character other than digits, ",", "-" and "." is dropped first. Unreadable
// text gives 0.
long double ParseAmount(const QString &Text, bool StripForeign);

namespace fv {

// Amount in whole cents after commercial rounding to two decimals; the one
// way to compare amounts for equality.
qint64 amountCents(long double value);

} // namespace fv
