#pragma once
// Value types of element values. The numbers are stored in data (detail
// definitions) and must not change.
#include <QtGlobal>

enum TEBDataType : quint8 {
  dtInteger = 0,
  dtBoolean = 1,
  dtString = 2,
  dtMemo = 3,
  dtBlob = 4,
  dtPassword = 5,
  dtURL = 6,
  dtEMail = 7,
  dtREFERENCE = 8,
  dtDate = 9,
  dtTime = 10,
  dtDateTime = 11,
  dtFloat = 12,
  dtFloat1 = 13,
  dtFloat2 = 14,
  dtFloat3 = 15,
  dtFloat4 = 16,
  dtCurrency = 17,
  dtPercent = 18,
  dtEnumFix = 19,
  dtEnumFixSet = 20
};

// Rights on element classes, lowest first.
enum TEntityBeanRightEnum {
  erNone, erReadCaption, erRead, erCreate, erWrite, erWriteAndSetAssociations, erDelete, erFull
};
