#pragma once
// Tab stops of the rich-text editor's paragraphs in the units the tab-stop
// dialog offers: positions are whole points (1/72 inch), shown rounded in
// the chosen unit.
#include "platform/RtfCodec.h"
#include <QList>
#include <QString>

namespace fv {

enum TMeasurement { mtInches = 0, mtCentimeters = 1, mtMillimeters = 2, mtPoints = 3, mtPicas = 4 };

struct MeasurementUnit {
  const char *name;          // "Zentimenter" as the unit list shows it
  const char *abbreviation;  // "cm"
  double pointsPerUnit;
};
// Throws fv::Exception "Invalid measurement unit" outside the five units.
const MeasurementUnit &measurementUnit(int measurement);

class TRichEditTabulator {
public:
  TRichEditTabulator(int position = 0, int alignment = 0, int leader = 0)
      : FPosition(position), FAlignment(alignment), FLeader(leader) {}
  int FPosition;   // points
  int FAlignment;  // 0 links, 1 zentriert, 2 rechts, 3 dezimal, 4 vertikal
  int FLeader;     // 0 Ohne, 1 ......, 2 ------, 3 ____, 5 ===

  double GetPositionAsMeasurement(int measurement) const;
  void SetPositionAsMeasurement(int measurement, double value);
  // "2,5 cm", "1 in", "12,25 mm".
  QString AsText(int measurement) const;

  // The stop as the RTF codec keeps it (twips) and back.
  RtfTabStop toRtf() const;
  static TRichEditTabulator fromRtf(const RtfTabStop &stop);
};

// The rules of the tab-stop dialog ("Tabulatoren") over the stops of one
// paragraph: the list in a unit, the selected stop's fields, "Neu",
// "Übernehmen", "Löschen", "Alle Löschen".
class TabStopEditor {
public:
  static const char *const kBadPosition;
  static const QStringList &alignmentNames();  // "links" ... "vertikal"
  static const QStringList &leaderNames();     // "Ohne" ... "==="
  // The leader of a fill-character index and back (4 is not offered).
  static int leaderOfIndex(int index);
  static int indexOfLeader(int leader);

  explicit TabStopEditor(const QList<RtfTabStop> &stops = {});

  int unit = mtCentimeters;
  // The fields: position as typed in the unit, alignment 0..4, fill-character index 0..4.
  QString position;
  int alignment = 0;
  int leaderIndex = 0;

  QStringList texts() const;  // each stop's AsText in the unit
  int selected() const { return m_selected; }
  void select(int index);
  void clearSelection();  // "Neu": position 0, "links", "Ohne"
  // "Übernehmen"; false with the message for a position that is no number.
  bool apply();
  void remove();
  void removeAll();
  const QList<TRichEditTabulator> &stops() const { return m_stops; }
  QList<RtfTabStop> result() const;

private:
  QList<TRichEditTabulator> m_stops;
  int m_selected = -1;
};

} // namespace fv
