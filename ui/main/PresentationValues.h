#pragma once
// What the presentation object and the form binding need of an element: its
// class name and its declared values by name. The element layer adapts its
// beans to this; value types use the element value type numbers (0 integer,
// 1 Boolean, 2 string ... 18 percent, 19 enumeration, 20 enumeration set).
#include <QString>
#include <QStringList>
#include <QVariant>

namespace fv {

namespace vt {
inline constexpr int Integer = 0, Boolean = 1, String = 2, Memo = 3, Blob = 4, Date = 9, Time = 10,
                     DateTime = 11, Float = 12, Float4 = 16, Currency = 17, Percent = 18, EnumFix = 19,
                     EnumFixSet = 20;
bool isFloat(int type);     // Float .. Float4, Currency, Percent
bool isDateTime(int type);  // Date, Time, DateTime
} // namespace vt

class PresentationValues {
public:
  virtual ~PresentationValues() = default;
  virtual QString className() const = 0;
  // Declared value names as declared (case kept).
  virtual QStringList valueNames() const = 0;
  // -1 when the element has no value of that name (compared without case).
  virtual int valueType(const QString &name) const = 0;
  virtual QVariant value(const QString &name) = 0;
  virtual void setValue(const QString &name, const QVariant &value) = 0;
};

} // namespace fv
