#pragma once

#include "reports/ReportData.h"
#include "reports/designer/DesignerDocument.h"

#include <QByteArray>
#include <QWidget>

namespace fv::reports {

// The properties of the selection: one object, else the current band, else the
// page. Every change is one step on the document's undo stack.
QWidget* createPropertyEditor(DesignerDocument* doc, ReportDataProvider& data, QWidget* parent);

// Asks for a PNG or JPEG file; empty when cancelled or refused (with its message).
QByteArray choosePicture(QWidget* parent);

}  // namespace fv::reports
