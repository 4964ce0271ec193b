/*
 * Converts a tab stop held in whole points (FPosition) to and from a user's measurement unit and
 * to and from the RTF codec's twips. A typed value is rounded to the nearest point, so the value
 * read back can differ slightly from the one typed, and AsText shows it with no more decimals than
 * it needs.
 */
#include "ui/documents/RichEditTabulator.h"
#include "core/Amounts.h"
#include "core/Exception.h"
#include "core/GermanFormat.h"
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
  // The unit number indexes the table directly, so its order must match the measurement constants.
  return units[measurement];
}

double TRichEditTabulator::GetPositionAsMeasurement(int measurement) const {
  // Rounded to two decimals: 14 points in centimetres is 14 / 28.3464567 = 0.4939, shown as 0.49.
  return double(RoundCommercial(2, FPosition / measurementUnit(measurement).pointsPerUnit));
}

void TRichEditTabulator::SetPositionAsMeasurement(int measurement, double value) {
  FPosition = int(std::lround(value * measurementUnit(measurement).pointsPerUnit));
}

QString TRichEditTabulator::AsText(int measurement) const {
  const double v = GetPositionAsMeasurement(measurement);
  int decimals = 2;
  // Whole numbers lose their decimals and tenths keep one: 2.50 prints "2,5", 12.35 keeps two
  // decimals.
  if (std::fabs(v - std::round(v)) < 0.005) decimals = 0;
  else if (std::fabs(v * 10 - std::round(v * 10)) < 0.05) decimals = 1;
  return formatNumber(v, decimals, false) + u' ' + QString::fromLatin1(measurementUnit(measurement).abbreviation);
}

RtfTabStop TRichEditTabulator::toRtf() const {
  // Leader values outside 1 to 5 become no leader, and the alignment is clamped to 0 to 4, so any
  // stored integers give a valid RTF tab stop.
  const RtfTabLeader leader = FLeader >= 1 && FLeader <= 5 ? RtfTabLeader(FLeader) : RtfTabLeader::None;
  return {FPosition * 20, RtfTabKind(qBound(0, FAlignment, 4)), leader};
}

TRichEditTabulator TRichEditTabulator::fromRtf(const RtfTabStop &stop) {
  // Twips are divided by 20 and rounded: 1420 twips give back 71 points.
  return TRichEditTabulator(int(std::lround(stop.twips / 20.0)), int(stop.kind), int(stop.leader));
}

} // namespace fv
