#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

// Report expressions: literals ('Text', 12.5, true), fields "Set"."Field",
// the variables Page, TotalPages, Line, Date and Now, arithmetic, comparisons,
// and/or/not, & for text, IIF, aggregates, formatting and text functions; any
// other function goes to the data provider. An expression only computes: it
// reaches no file, network or code beyond its own functions.

namespace fv::reports {

enum class ReportVariable { Page, TotalPages, Line, Date, Now };
enum class AggregateKind { Sum, Count, Min, Max, Avg };

struct ExprNode;

// One aggregate call inside an expression. The engine binds it to the band
// that feeds it (slot) before a run.
struct AggregateCall {
  AggregateKind kind;
  const ExprNode* argument = nullptr;  // null for Count()
  QString bandName;                    // empty: the enclosing group or data band
  int* slot = nullptr;
};

// What an expression reads while it is evaluated.
class ExpressionScope {
 public:
  virtual ~ExpressionScope() = default;
  // Invalid QVariant with *error set when there is no such set or field.
  virtual QVariant field(const QString& set, const QString& name, QString* error) = 0;
  virtual QVariant variable(ReportVariable v) = 0;
  virtual QVariant aggregate(int slot) = 0;
  virtual bool callFunction(const QString& name, const QVariantList& args, QVariant* result, QString* error) = 0;
};

class Expression {
 public:
  // Null with a German *error when the text is no expression.
  static std::shared_ptr<Expression> parse(const QString& text, QString* error);
  ~Expression();
  // An invalid QVariant with *error set when evaluation fails.
  QVariant evaluate(ExpressionScope& scope, QString* error) const;
  bool usesVariable(ReportVariable v) const;
  QList<AggregateCall> aggregates() const;
  QString source() const { return source_; }

 private:
  Expression() = default;
  std::unique_ptr<ExprNode> root_;
  QString source_;
};

// Evaluates one node on its own (an aggregate's argument while rows are read).
QVariant evaluateNode(const ExprNode* node, ExpressionScope& scope, QString* error, bool* failed);

// A text with "[…]" expressions; "[[" stands for a literal "[".
struct TextPart {
  QString literal;
  std::shared_ptr<Expression> expression;  // null: literal
};
// False with a German *error when a bracket is open or an expression bad.
bool parseTextTemplate(const QString& text, QList<TextPart>* parts, QString* error);

// The text a value prints as: numbers with a decimal comma, dates as
// "dd.mm.yyyy", Booleans as "Ja"/"Nein", empty for null.
QString valueText(const QVariant& value);
bool valueIsTrue(const QVariant& value);
// Numbers, dates (as day serials), Booleans and numeric texts as double.
double valueNumber(const QVariant& value, bool* ok = nullptr);

}  // namespace fv::reports
