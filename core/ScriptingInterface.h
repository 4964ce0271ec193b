#pragma once
// Functions an object offers to report scripts: their declarations and their
// evaluation by name.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

class TCustomScriptingInterface {
public:
  virtual ~TCustomScriptingInterface() = default;
  // Appends the function declarations (script syntax) to MethodList.
  virtual void GetMethodInterface(QStringList &MethodList, const QString &CategoryDescriptionSeparator) = 0;
  // The value of a call; a null variant for an unknown name.
  virtual QVariant GetMethodValue(const QString &MethodName, const QVariantList &Params) = 0;
};
