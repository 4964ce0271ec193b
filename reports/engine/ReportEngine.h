#pragma once

#include "reports/PreparedReport.h"
#include "reports/ReportData.h"
#include "reports/engine/ReportTemplate.h"

#include <QString>
#include <QVariant>

#include <functional>

// Lays a template out over a data provider into pages, once per run; every
// output reads the result.

namespace fv::reports {

struct PrepareResult {
  bool ok = false;
  PreparedReport prepared;
  QString error;  // German, when not ok
};

// progress gets a percentage that grows with the pages laid out (100 at the
// end); returning false cancels the run. A template that reads TotalPages is
// laid out twice; the provider's beginDocument runs once before the first.
PrepareResult prepareReport(const ReportTemplate& report, ReportDataProvider& data,
                            const std::function<bool(int percent)>& progress = {});

// One expression without a template: fields read their set's first row, Page
// and TotalPages are 1, Line is 0; aggregates are refused.
QVariant evaluateExpression(const QString& expression, ReportDataProvider& data, QString* error);

}  // namespace fv::reports
