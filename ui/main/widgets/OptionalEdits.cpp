/*
 * Line edits for values that may be left empty: empty text reads as 0 and unreadable text reads as
 * NaN, so callers can tell "nothing entered" from "bad entry". The date edit writes a day serial
 * through formatDateTime and reads it back by trying several Qt patterns in turn. The number edit
 * reads an integer or a float depending on its mode. The time edit converts between "h:mm" text
 * and a fraction of a day.
 */
#include "ui/main/widgets/OptionalEdits.h"
#include "core/DateSerial.h"
#include "core/GermanFormat.h"
#include "model/EBZeiteintragIst.h"
#include <cmath>
#include <limits>

namespace fv {

OptionalDateEdit::OptionalDateEdit(bool withTime, QWidget *parent) : QLineEdit(parent), m_withTime(withTime) {
  // The placeholder shows the pattern serial() accepts, with or without the time part.
  setPlaceholderText(withTime ? QStringLiteral("TT.MM.JJJJ hh:mm") : QStringLiteral("TT.MM.JJJJ"));
}

void OptionalDateEdit::setSerial(double serial) {
  // Serials that isEmptyDate accepts leave the edit blank, so serial() then reads them back as 0.
  if (isEmptyDate(serial)) clear();
  else setText(formatDateTime(m_withTime ? QStringLiteral("dd.mm.yyyy hh:nn") : QStringLiteral("dd.mm.yyyy"), serial));
}

double OptionalDateEdit::serial() const {
  const QString t = text().trimmed();
  if (t.isEmpty()) return 0.0;
  // Patterns are tried in order and the first valid one wins, so "1.2.2024 8:30" keeps its time
  // before the date-only patterns are tried; "d.M.yy" comes last, for two-digit years.
  for (const char *format : {"d.M.yyyy H:mm", "d.M.yyyy H:mm:ss", "d.M.yyyy", "d.M.yy"}) {
    const QDateTime dt = QDateTime::fromString(t, QString::fromLatin1(format));
    if (dt.isValid()) {
      QDateTime value = dt;
      // Qt reads "yy" as 1900 to 1999, so years before 1950 move up a century: "1.2.24" gives 1924
      // and then 2024, while "1.2.75" stays 1975.
      if (QString::fromLatin1(format) == QLatin1String("d.M.yy") && value.date().year() < 1950)
        value = value.addYears(100);
      // Without time, only the date part is converted, so a time that was typed is dropped.
      return m_withTime ? dateTimeToSerial(value) : dateToSerial(value.date());
    }
  }
  return std::numeric_limits<double>::quiet_NaN();
}

OptionalNumberEdit::OptionalNumberEdit(bool integer, QWidget *parent) : QLineEdit(parent), m_integer(integer) {}

void OptionalNumberEdit::setNumber(double value) {
  // In integer mode the value is rounded to the nearest whole number, halves away from zero: 2.5
  // shows as "3".
  setText(m_integer ? QString::number(qint64(std::llround(value))) : floatToStr(value));
}

double OptionalNumberEdit::number() const {
  const QString t = text().trimmed();
  if (t.isEmpty()) return 0.0;
  if (m_integer) {
    int v = 0;
    // Text that tryStrToInt rejects, such as a decimal in integer mode, gives NaN rather than a
    // truncated value.
    if (tryStrToInt(t, &v)) return v;
    return std::numeric_limits<double>::quiet_NaN();
  }
  double v = 0;
  if (tryStrToFloat(t, &v)) return v;
  return std::numeric_limits<double>::quiet_NaN();
}

OptionalTimeEdit::OptionalTimeEdit(QWidget *parent) : QLineEdit(parent) {
  setPlaceholderText(QStringLiteral("h:mm"));
}

QString OptionalTimeEdit::format(double dayFraction) { return TEBZeiteintragIst::DauerText(dayFraction); }

// Accepts "h" or "h:mm" with exactly two minute digits from 00 to 59; hours have no upper bound,
// so durations over a day read too. "1:30" gives 90 / 1440 = 0.0625, "8" gives 8/24, and "1:5" or
// "1:30:00" give NaN.
double OptionalTimeEdit::parse(const QString &text) {
  const QString t = text.trimmed();
  if (t.isEmpty()) return 0.0;
  const QStringList parts = t.split(u':');
  // okM starts true so that text without a colon passes the minute check.
  bool okH = false, okM = true;
  const int h = parts.value(0).toInt(&okH);
  const int m = parts.size() > 1 ? parts.value(1).toInt(&okM) : 0;
  if (parts.size() > 2 || !okH || !okM || h < 0 || m < 0 || m > 59 || (parts.size() > 1 && parts[1].size() != 2))
    return std::numeric_limits<double>::quiet_NaN();
  return (h * 60 + m) / (24.0 * 60.0);
}

void OptionalTimeEdit::setFraction(double dayFraction) { setText(format(dayFraction)); }

double OptionalTimeEdit::fraction() const { return parse(text()); }

} // namespace fv
