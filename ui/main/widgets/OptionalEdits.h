#pragma once
// Inputs that can be empty: a date (or date and time) and a number. Values
// are day serials and doubles; empty gives 0 and a text that cannot be read
// gives NaN, so that the check can name the field instead of losing the input.
#include <QLineEdit>

namespace fv {

class OptionalDateEdit : public QLineEdit {
  Q_OBJECT
public:
  explicit OptionalDateEdit(bool withTime, QWidget *parent = nullptr);
  // 10000 or less clears the edit.
  void setSerial(double serial);
  double serial() const;

private:
  bool m_withTime;
};

class OptionalNumberEdit : public QLineEdit {
  Q_OBJECT
public:
  explicit OptionalNumberEdit(bool integer, QWidget *parent = nullptr);
  void setNumber(double value);
  double number() const;

private:
  bool m_integer;
};

// A time of day or a duration as "h:mm" (day fraction). Empty reads as 0;
// a text that cannot be read gives NaN. Minutes are rounded, never truncated.
class OptionalTimeEdit : public QLineEdit {
  Q_OBJECT
public:
  explicit OptionalTimeEdit(QWidget *parent = nullptr);
  void setFraction(double dayFraction);
  double fraction() const;
  // "h:mm" of a day fraction; with an hour above 23 as well (durations).
  static QString format(double dayFraction);
  static double parse(const QString &text);
};

} // namespace fv
