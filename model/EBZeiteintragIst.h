#pragma once
// A time entry of an employee: work or an absence on one day, with or without
// begin and end times.
#include "model/EBBaseZeiteintragIst.h"

class TEBZeiteintragIst : public TEBBaseZeiteintragIst {
  FV_ENTITY_CLASS(TEBZeiteintragIst)
public:
  // True when begin, end or pause carry a time of day (more than 0.00001 days);
  // an entry without times stores the bare date in both.
  bool HasBeginnEnde();
  // End − begin − pause in days; 0 for a whole-day entry or without an end.
  static double CalcDauer(double beginn, double ende, double pause, bool ganztaegig);
  // Whole minutes of a day fraction, rounded: stored serials carry binary
  // noise, so truncation would lose a minute (7:45 read as 7:44).
  static qint64 Minutes(double dayFraction);
  // "h:mm" of a day fraction; negative values get a leading "-".
  static QString DauerText(double dayFraction);
};
