/*
 * Converts element values between their declared types and the representations Value.h fixes,
 * checks whether a value can be stored, and compares and formats values. toDeclaredType is the
 * entry point: by kind it passes values of the right representation through, reinterprets other
 * numbers and dates, and sends text to floatFromText, integerFromText or dateFromText, which throw
 * EntityError on bad text. storableProblem is a separate check run before storing; it reads
 * numbers and texts in place through numberOf.
 */
#include "entity/Value.h"
#include "core/DateSerial.h"
#include "platform/GermanNumber.h"
#include <QDateTime>
#include <cmath>

namespace fv {

bool isIntegerKind(TEBDataType t) { return t == dtInteger || t == dtEnumFix || t == dtEnumFixSet; }
// The range tests depend on the declaration order of TEBDataType.
bool isFloatKind(TEBDataType t) { return t >= dtFloat && t <= dtPercent; }
bool isDateKind(TEBDataType t) { return t >= dtDate && t <= dtDateTime; }
bool isTextKind(TEBDataType t) { return t == dtString || t == dtMemo || (t >= dtPassword && t <= dtREFERENCE); }

QMetaType metaTypeFor(TEBDataType t) {
  if (isIntegerKind(t)) return QMetaType::fromType<qlonglong>();
  if (t == dtBoolean) return QMetaType::fromType<bool>();
  if (isFloatKind(t) || isDateKind(t)) return QMetaType::fromType<double>();
  if (t == dtBlob) return QMetaType::fromType<QByteArray>();
  return QMetaType::fromType<QString>();
}

QVariant emptyValueOf(TEBDataType t) {
  if (isIntegerKind(t)) return QVariant(qlonglong(0));
  if (t == dtBoolean) return QVariant(false);
  if (isFloatKind(t) || isDateKind(t)) return QVariant(0.0);
  if (t == dtBlob) return QVariant(QByteArray());
  return QVariant(QString());
}

QVariant typedNull(TEBDataType t) { return QVariant(metaTypeFor(t)); }

static bool isNumber(const QVariant &v) {
  switch (v.typeId()) {
  case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
  case QMetaType::Double: case QMetaType::Float: case QMetaType::Short: case QMetaType::UShort:
  case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar: case QMetaType::Long:
  case QMetaType::ULong: case QMetaType::Bool:
    return true;
  default:
    return false;
  }
}

static QString asText(const QVariant &v) {
  if (v.typeId() == QMetaType::QByteArray) return QString::fromUtf8(v.toByteArray());
  return v.toString();
}

// A plain number is taken as a day serial before any date format is tried, so "45000" gives 45000.
static double dateFromText(const QString &text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return 0;
  double d = 0;
  if (tryStrToFloat(t, &d)) return d;
  static const char *const dateTimeFormats[] = {"d.M.yyyy H:m:s", "d.M.yyyy H:m", "d.M.yyyy",
                                                "d.M.yy", "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd"};
  for (const char *f : dateTimeFormats) {
    const QDateTime dt = QDateTime::fromString(t, QString::fromLatin1(f));
    if (dt.isValid()) return dateTimeToSerial(dt);
  }
  // A time alone gives a fraction of a day: "12:00" gives 43200000 / 86400000 = 0.5.
  static const char *const timeFormats[] = {"H:m:s", "H:m"};
  for (const char *f : timeFormats) {
    const QTime tm = QTime::fromString(t, QString::fromLatin1(f));
    if (tm.isValid()) return tm.msecsSinceStartOfDay() / 86400000.0;
  }
  throw EntityError(QStringLiteral("\"%1\" ist kein gültiges Datum").arg(text));
}

QVariant toDeclaredType(QVariant v, TEBDataType t) {
  // Unassigned must stay invalid so callers can still tell it from null.
  if (!v.isValid()) return v;
  if (v.isNull()) return typedNull(t);
  if (isIntegerKind(t)) {
    if (v.typeId() == QMetaType::LongLong) return v;
    if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
      // A number no integer can hold stays as it is, for the store to refuse it.
      const double d = v.toDouble();
      // 9.2e18 lies just below the qlonglong limit. A value such as 1e19 comes back as a double,
      // and storableProblem then reports it as out of range.
      if (!std::isfinite(d) || std::abs(d) >= 9.2e18) return QVariant(d);
      // llround rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
      return QVariant(qlonglong(std::llround(d)));
    }
    if (isNumber(v)) return QVariant(v.toLongLong());
    // Text such as "1.234" keeps only its digits and gives 1234.
    return QVariant(integerFromText(asText(v)));
  }
  if (t == dtBoolean) {
    if (v.typeId() == QMetaType::Bool) return v;
    if (isNumber(v)) return QVariant(v.toLongLong() != 0);
    const QString s = asText(v).trimmed();
    if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return QVariant(true);
    if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || s.isEmpty()) return QVariant(false);
    // Other text counts by its digits: "2" gives true, while "yes" has no digits, reads as 0 and
    // gives false.
    return QVariant(integerFromText(s) != 0);
  }
  if (isFloatKind(t) || isDateKind(t)) {
    if (v.typeId() == QMetaType::Double) return v;
    if (isNumber(v)) return QVariant(v.toDouble());
    if (v.typeId() == QMetaType::QDateTime) return QVariant(dateTimeToSerial(v.toDateTime()));
    if (v.typeId() == QMetaType::QDate) return QVariant(dateToSerial(v.toDate()));
    if (v.typeId() == QMetaType::QTime) return QVariant(v.toTime().msecsSinceStartOfDay() / 86400000.0);
    return QVariant(isDateKind(t) ? dateFromText(asText(v)) : floatFromText(asText(v)));
  }
  if (t == dtBlob) {
    if (v.typeId() == QMetaType::QByteArray) return v;
    // Anything that is not already bytes goes through its text and is stored as UTF-8.
    return QVariant(v.toString().toUtf8());
  }
  if (v.typeId() == QMetaType::QString) return v;
  return QVariant(asText(v));
}

double floatFromText(const QString &text) {
  QString s = text.trimmed();
  if (s.isEmpty()) return 0;
  // A "." with exactly two characters after it is the decimal separator; any
  // other "." before the last two characters separates thousands.
  QString out;
  out.reserve(s.size());
  for (int i = 0; i < s.size(); ++i) {
    const QChar c = s.at(i);
    if (c == QLatin1Char('.')) {
      // Example "1.234,50": the "." at position 1 has 6 characters after it and is dropped, giving
      // "1234,50". In "1234.50" it has 2 after it and becomes ",". In "12.5" it has 1 after it and
      // is kept for tryStrToFloat to judge.
      const int after = int(s.size()) - i - 1;
      if (after == 2) {
        out += QLatin1Char(',');
        continue;
      }
      if (after > 2) continue;
    }
    out += c;
  }
  double d = 0;
  if (!tryStrToFloat(out, &d))
    throw EntityError(QStringLiteral("\"%1\" ist kein gültiger Gleitkommawert").arg(text));
  return d;
}

qlonglong integerFromText(const QString &text) {
  QString digits;
  // Signs anywhere count: "12-3" keeps "12-3", which toLongLong refuses, so it throws. A number
  // too large for qlonglong also throws.
  for (const QChar c : text.trimmed())
    if (c == QLatin1Char('+') || c == QLatin1Char('-') || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
      digits += c;
  if (digits.isEmpty()) return 0;
  bool ok = false;
  const qlonglong n = digits.toLongLong(&ok);
  if (!ok) throw EntityError(QStringLiteral("\"%1\" ist kein gültiger Integerwert").arg(text));
  return n;
}

int compareValues(const QVariant &a, const QVariant &b) {
  const bool ea = isEmptyValue(a), eb = isEmptyValue(b);
  // Empty values are equal to each other and sort before every non-empty value.
  if (ea || eb) return ea == eb ? 0 : (ea ? -1 : 1);
  // Booleans count as numbers here, so true compares as 1. A number against a text is compared as
  // text.
  if (isNumber(a) && isNumber(b)) {
    const double x = a.toDouble(), y = b.toDouble();
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  return QString::compare(asText(a), asText(b));
}

QString valueText(const QVariant &v) {
  if (isEmptyValue(v)) return QString();
  switch (v.typeId()) {
  case QMetaType::QString: return v.toString();
  case QMetaType::Bool: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
  case QMetaType::Double: case QMetaType::Float: return floatToStr(v.toDouble());
  case QMetaType::QByteArray: return QString::fromLatin1(v.toByteArray());
  default: return v.toString();
  }
}

double roundToMilliseconds(double daySerial) {
  return std::round(daySerial * 86400000.0) / 86400000.0;
}

namespace {

// The number a value holds, read in place for the types values are kept in:
// every store looks at every value, and QVariant's general conversion costs
// more than the check itself.
double numberOf(const QVariant &v) {
  switch (v.typeId()) {
  case QMetaType::Double: return *static_cast<const double *>(v.constData());
  case QMetaType::LongLong: return double(*static_cast<const qlonglong *>(v.constData()));
  case QMetaType::Int: return *static_cast<const int *>(v.constData());
  default: return v.toDouble();
  }
}

} // namespace

// An unassigned or null value always passes, because it binds as NULL.
QString storableProblem(const QVariant &v, TEBDataType t, int maxLength) {
  if (!v.isValid() || v.isNull()) return {};
  if (isIntegerKind(t)) {
    const double d = numberOf(v);
    if (!std::isfinite(d)) return QStringLiteral("keine gültige Zahl");
    // The bounds are those of a 32-bit signed integer, although the value itself is held as
    // qlonglong.
    if (d < -2147483648.0 || d > 2147483647.0)
      return QStringLiteral("die Zahl liegt nicht zwischen -2147483648 und 2147483647");
    return {};
  }
  if (isFloatKind(t) || isDateKind(t)) {
    const double d = numberOf(v);
    if (!std::isfinite(d)) return QStringLiteral("keine gültige Zahl");
    if (isDateKind(t)) {
      // last is the day after 31.12.9999, so the check is half-open and every time of day on the
      // last day still passes.
      static const double first = dateToSerial(QDate(100, 1, 1));
      static const double last = dateToSerial(QDate(9999, 12, 31)) + 1;
      if (d < first || d >= last) return QStringLiteral("das Datum liegt nicht zwischen dem 01.01.0100 und dem 31.12.9999");
    }
    return {};
  }
  if (isTextKind(t)) {
    // In place when it is a text already.
    const QString converted = v.typeId() == QMetaType::QString ? QString() : v.toString();
    const QString &text = v.typeId() == QMetaType::QString ? *static_cast<const QString *>(v.constData()) : converted;
    if (text.contains(QChar(0))) return QStringLiteral("der Text enthält ein Nullzeichen");
    // Memo has no length limit. Example: a 300-character dtString with the default maxLength of
    // 255 reports 300 and 255.
    if (t != dtMemo && text.size() > maxLength)
      return QStringLiteral("der Text ist mit %1 Zeichen länger als die erlaubten %2").arg(text.size()).arg(maxLength);
  }
  return {};
}

} // namespace fv
