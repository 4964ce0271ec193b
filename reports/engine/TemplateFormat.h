#pragma once

#include "reports/engine/ReportTemplate.h"

#include <QByteArray>
#include <QString>

#include <memory>

// The template file format ".fvr", version 1 (docs/report-format.md): UTF-8
// XML with the root <report version="1">. Writing is canonical: a fixed order
// of elements and attributes, defaults left out, numbers with "." whatever the
// locale, so that write -> read -> write gives the same bytes.

namespace fv::reports {

struct TemplateParse {
  std::shared_ptr<const ReportTemplate> report;  // null when refused
  QString error;                                 // German, when refused
};

inline constexpr qsizetype kMaxTemplateBytes = 32 * 1024 * 1024;
inline constexpr int kMaxTemplateDepth = 32;  // band nesting

// Refuses a DOCTYPE, a foreign root, a newer version, unknown elements or
// attributes, files beyond kMaxTemplateBytes and bands nested deeper than
// kMaxTemplateDepth.
TemplateParse parseTemplate(const QByteArray &bytes);
QByteArray writeTemplate(const ReportTemplate &report);

}  // namespace fv::reports
