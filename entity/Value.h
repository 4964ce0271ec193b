#pragma once
// Element values are QVariants with two states besides a value: unassigned
// (an invalid QVariant: never given a value) and null (a valid but null
// QVariant, as read from a NULL column). Every stored value carries the
// representation of its declared type:
//   integer kinds (dtInteger, dtEnumFix, dtEnumFixSet) -> qlonglong
//   dtBoolean -> bool; float and date kinds -> double (day serials)
//   text kinds -> QString; dtBlob -> QByteArray
#include "entity/EBDataType.h"
#include <QVariant>
#include <QString>
#include <stdexcept>

namespace fv {

// Errors of the element layer carry a German message.
class EntityError : public std::runtime_error {
public:
  explicit EntityError(const QString &message)
      : std::runtime_error(message.toStdString()), m_message(message) {}
  const QString &message() const { return m_message; }

private:
  QString m_message;
};

inline bool isUnassigned(const QVariant &v) { return !v.isValid(); }
inline bool isNullValue(const QVariant &v) { return v.isValid() && v.isNull(); }
// Unassigned or null: "empty" in the sense of the value conversions.
inline bool isEmptyValue(const QVariant &v) { return !v.isValid() || v.isNull(); }

bool isIntegerKind(TEBDataType t);
bool isFloatKind(TEBDataType t);     // 12..18
bool isDateKind(TEBDataType t);      // 9..11
bool isTextKind(TEBDataType t);      // 2, 3, 5..8

// The metatype that holds values of the type.
QMetaType metaTypeFor(TEBDataType t);
// The empty value of the type: 0, false, empty text, empty bytes.
QVariant emptyValueOf(TEBDataType t);
// A null of the type, so that it binds as a typed SQL NULL.
QVariant typedNull(TEBDataType t);
// Brings a value read from a database (SQLite gives integers for Booleans and
// doubles or integers for dates) or passed by a caller into the type's
// representation. Unassigned stays unassigned, null becomes a typed null,
// bytes of a text value are read as UTF-8. Throws EntityError when a text
// cannot be converted.
QVariant toDeclaredType(QVariant v, TEBDataType t);

// Why a value cannot be stored in a column of its type the same way on every
// engine; empty when it can. Integers fit the integer column (32 bits), floats
// and dates are numbers (no NaN or infinity), dates lie between 01.01.0100
// and 31.12.9999, texts hold no NUL character and short texts at most
// `maxLength` characters.
QString storableProblem(const QVariant &v, TEBDataType t, int maxLength = 255);

// Float text by the program's rule: "1.234,50" and "1234.50" both give
// 1234.5 ("." followed by exactly two characters is the decimal separator,
// other "." before the last two characters are thousands separators); the
// rest is read with the German rules. Empty text gives 0. Throws EntityError
// with the parser's message on bad text ("12.5").
double floatFromText(const QString &text);
// Integer text: only "+", "-" and digits of the trimmed text count; empty gives 0.
qlonglong integerFromText(const QString &text);

// Comparison of two values as variants: numbers numerically, texts as text
// (case-sensitive), empty before anything. Returns <0, 0, >0.
int compareValues(const QVariant &a, const QVariant &b);

// Value as text for captions: numbers without locale, dates as day serials,
// bytes as Latin-1 text.
QString valueText(const QVariant &v);

// Rounds a day serial to whole milliseconds.
double roundToMilliseconds(double daySerial);

} // namespace fv
