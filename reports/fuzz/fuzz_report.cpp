// Feeds arbitrary bytes to the template reader (what reads must write and read
// back to the same bytes) and, as text, to the expression parser and
// evaluator: none may crash, hang or read out of bounds.
#include "reports/engine/Expression.h"
#include "reports/engine/TemplateFormat.h"

#include <cstdlib>

namespace {

// Every field and function answers, so that evaluation goes deep.
class Scope : public fv::reports::ExpressionScope {
 public:
  QVariant field(const QString& set, const QString& name, QString*) override { return set.size() % 2 ? QVariant(name) : QVariant(1.5); }
  QVariant variable(fv::reports::ReportVariable) override { return 2.0; }
  QVariant aggregate(int) override { return 3.0; }
  bool callFunction(const QString& name, const QVariantList&, QVariant* result, QString*) override {
    *result = name;
    return name.size() % 2 == 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  const fv::reports::TemplateParse parsed = fv::reports::parseTemplate(input);
  if (parsed.report) {
    const QByteArray once = fv::reports::writeTemplate(*parsed.report);
    const fv::reports::TemplateParse again = fv::reports::parseTemplate(once);
    if (!again.report || fv::reports::writeTemplate(*again.report) != once) std::abort();  // our own output must read back
  }
  const QString text = QString::fromUtf8(input);
  QString error;
  Scope scope;
  if (const auto e = fv::reports::Expression::parse(text, &error)) e->evaluate(scope, &error);
  QList<fv::reports::TextPart> parts;
  fv::reports::parseTextTemplate(text, &parts, &error);
  return 0;
}
