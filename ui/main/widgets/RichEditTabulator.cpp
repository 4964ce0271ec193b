/*
 * Converts tab-stop positions, kept as whole points, to and from the tab-stop dialog's units and
 * to and from RTF twips at 20 per point. TabStopEditor holds the stops of one paragraph together
 * with the dialog's field values. select copies a stop into the fields, apply writes the fields
 * back as a replacement or a new stop, and result hands the list back as RtfTabStops in list
 * order.
 */
#include "ui/main/widgets/RichEditTabulator.h"
#include "core/Amounts.h"
#include "core/Exception.h"
#include "core/GermanFormat.h"
#include "platform/GermanNumber.h"
#include "platform/Notifier.h"
#include <cmath>

namespace fv {

const MeasurementUnit &measurementUnit(int measurement) {
  // "Zentimenter" is how the unit list has always spelt it.
  static const MeasurementUnit units[] = {{"Zoll", "in", 72.0},
                                          {"Zentimenter", "cm", 28.3464567},
                                          {"Millimeter", "mm", 2.83464567},
                                          {"Punkt", "pt", 1.0},
                                          {"Picas", "pi", 12.0}};
  if (measurement < mtInches || measurement > mtPicas) throw Exception(QStringLiteral("Invalid measurement unit"));
  // The array is indexed by the TMeasurement value, so its order must match the enum.
  return units[measurement];
}

double TRichEditTabulator::GetPositionAsMeasurement(int measurement) const {
  // Points are divided by the unit and rounded to two decimals: 71 pt in centimetres is 71 /
  // 28.346 = 2.5047, shown as 2.50.
  return double(RoundCommercial(2, FPosition / measurementUnit(measurement).pointsPerUnit));
}

void TRichEditTabulator::SetPositionAsMeasurement(int measurement, double value) {
  // Rounded to whole points: 2.5 cm is 70.87 pt, stored as 71.
  FPosition = int(std::lround(value * measurementUnit(measurement).pointsPerUnit));
}

QString TRichEditTabulator::AsText(int measurement) const {
  const double v = GetPositionAsMeasurement(measurement);
  int decimals = 2;
  // Near-whole values drop their decimals and one-decimal values keep one: 2.50 cm gives "2,5 cm"
  // and 72 pt in inches gives "1 in".
  if (std::fabs(v - std::round(v)) < 0.005) decimals = 0;
  else if (std::fabs(v * 10 - std::round(v * 10)) < 0.05) decimals = 1;
  return formatNumber(v, decimals, false) + u' ' + QString::fromLatin1(measurementUnit(measurement).abbreviation);
}

RtfTabStop TRichEditTabulator::toRtf() const {
  // Leaders outside 1 to 5 become None and the alignment is clamped to 0 to 4; 71 pt becomes 1420
  // twips.
  const RtfTabLeader leader = FLeader >= 1 && FLeader <= 5 ? RtfTabLeader(FLeader) : RtfTabLeader::None;
  return {FPosition * 20, RtfTabKind(qBound(0, FAlignment, 4)), leader};
}

TRichEditTabulator TRichEditTabulator::fromRtf(const RtfTabStop &stop) {
  // Twips are rounded to the nearest point, halves away from zero: 1430 twips gives 71.5 and then
  // 72.
  return TRichEditTabulator(int(std::lround(stop.twips / 20.0)), int(stop.kind), int(stop.leader));
}

const char *const TabStopEditor::kBadPosition = "Bitte geben Sie die Position als Zahl ein.";

const QStringList &TabStopEditor::alignmentNames() {
  static const QStringList names = {"links", "zentriert", "rechts", "dezimal", "vertikal"};
  return names;
}

const QStringList &TabStopEditor::leaderNames() {
  static const QStringList names = {"Ohne", "......", "------", "____", "==="};
  return names;
}

// Fill index 4 stands for leader 5, and indexes 0 to 3 map to themselves. In reverse, leader 4 and
// any unknown leader show as index 0, "Ohne".
int TabStopEditor::leaderOfIndex(int index) { return index == 4 ? 5 : qBound(0, index, 3); }
int TabStopEditor::indexOfLeader(int leader) { return leader == 5 ? 4 : (leader >= 0 && leader <= 3 ? leader : 0); }

TabStopEditor::TabStopEditor(const QList<RtfTabStop> &stops) {
  for (const RtfTabStop &t : stops) m_stops << TRichEditTabulator::fromRtf(t);
  clearSelection();
}

QStringList TabStopEditor::texts() const {
  QStringList out;
  for (const TRichEditTabulator &t : m_stops) out << t.AsText(unit);
  return out;
}

void TabStopEditor::select(int index) {
  if (index < 0 || index >= m_stops.size()) {
    clearSelection();
    return;
  }
  m_selected = index;
  const TRichEditTabulator &t = m_stops.at(index);
  // Only the number before the space goes into the field, so "2,5 cm" becomes "2,5".
  position = t.AsText(unit).section(u' ', 0, 0);
  alignment = qBound(0, t.FAlignment, 4);
  leaderIndex = indexOfLeader(t.FLeader);
}

void TabStopEditor::clearSelection() {
  m_selected = -1;
  position = QStringLiteral("0");
  alignment = 0;
  leaderIndex = 0;
}

bool TabStopEditor::apply() {
  double value = 0;
  // A position that does not parse, or is negative, shows the message and leaves both the list and
  // the fields unchanged.
  if (!tryStrToFloat(position.trimmed(), &value) || value < 0) {
    showInfo(QString::fromUtf8(kBadPosition));
    return false;
  }
  TRichEditTabulator t;
  t.SetPositionAsMeasurement(unit, value);
  t.FAlignment = alignment;
  t.FLeader = leaderOfIndex(leaderIndex);
  // A selected stop is replaced in place; otherwise the stop is appended. The list is not sorted,
  // and equal positions are allowed.
  if (m_selected >= 0) m_stops[m_selected] = t;
  else m_stops << t;
  clearSelection();
  return true;
}

void TabStopEditor::remove() {
  // With nothing selected, only the fields are reset.
  if (m_selected >= 0) m_stops.removeAt(m_selected);
  clearSelection();
}

void TabStopEditor::removeAll() {
  m_stops.clear();
  clearSelection();
}

QList<RtfTabStop> TabStopEditor::result() const {
  QList<RtfTabStop> out;
  for (const TRichEditTabulator &t : m_stops) out << t.toRtf();
  return out;
}

} // namespace fv
