/*
 * Parses report expressions into a tree of ExprNode and evaluates that tree against an
 * ExpressionScope. The Parser is recursive descent over a tokenizer with one token of lookahead;
 * the first error wins and is reported with its 1-based position. The Evaluator walks the tree,
 * asking the scope for fields, variables, aggregate results and any function it does not handle
 * itself, and its first failure sticks. aggregates() gives out every aggregate node so its slot
 * can be filled before evaluation. parseTextTemplate splits text with bracketed expressions, and
 * valueText, valueNumber and valueIsTrue define the conversions that all operators use.
 */
#include "reports/engine/Expression.h"

#include "core/Amounts.h"
#include "core/DateSerial.h"
#include "core/GermanFormat.h"
#include "platform/GermanNumber.h"

#include <cmath>

namespace fv::reports {

// Arity by kind: Literal, Field and Variable have no args; Not and Neg have one; the arithmetic,
// comparison, And and Or kinds have two; Iif has three; Call has any number; Aggregate has zero
// (Count) or one value argument once its band argument has been removed.
enum class Op {
  Literal, Field, Variable, Not, Neg, Add, Sub, Mul, Div, IntDiv, Mod, Concat,
  Eq, Ne, Lt, Gt, Le, Ge, And, Or, Call, Iif, Aggregate
};

// A node owns its children through args. slot stays -1 until set through the pointer that collect
// hands out, and evaluation of an Aggregate passes it to scope.aggregate.
struct ExprNode {
  Op op = Op::Literal;
  QVariant value;
  QString set, name;  // Field: set and field; Call/Aggregate: function name
  ReportVariable variable = ReportVariable::Page;
  AggregateKind aggregate = AggregateKind::Sum;
  QString bandName;
  mutable int slot = -1;
  std::vector<std::unique_ptr<ExprNode>> args;
};

namespace {

// Limits recursion depth, counted per grammar level. One level of parentheses costs nine steps
// (orExpr to primary and back to orExpr), so ten nested parentheses around a plain value fit and
// eleven fail.
constexpr int kMaxDepth = 100;

bool isDateType(const QVariant& v) {
  const int t = v.typeId();
  return t == QMetaType::QDate || t == QMetaType::QDateTime;
}

// Bool and dates count as numbers here, so they compare and compute as 0/1 and as date serials.
bool isNumericType(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Double: case QMetaType::Float: case QMetaType::Int: case QMetaType::UInt:
    case QMetaType::LongLong: case QMetaType::ULongLong: case QMetaType::Bool: case QMetaType::Long:
    case QMetaType::Short: case QMetaType::UShort:
      return true;
    default:
      return isDateType(v);
  }
}

bool isText(const QVariant& v) { return v.typeId() == QMetaType::QString; }

// pos is the index of the token's first character after skipped spaces; errors are reported from
// it.
struct Token {
  enum Kind { End, Number, Text, Name, Ident, Symbol } kind = End;
  QString text;
  double number = 0;
  int pos = 0;
};

class Parser {
 public:
  // Reads the first token at once, so tok_ always holds the current lookahead.
  explicit Parser(const QString& s) : s_(s) { advance(); }

  // Leftover tokens are an error. Example: "1 2" parses "1", then fails with Unerwartetes "2" an
  // Stelle 3, since the token's index 2 is shown 1-based.
  std::unique_ptr<ExprNode> parseAll(QString* error) {
    auto node = orExpr(0);
    if (error_.isEmpty() && tok_.kind != Token::End) fail(QStringLiteral("Unerwartetes \"%1\"").arg(tok_.text));
    if (!error_.isEmpty()) {
      if (error) *error = QStringLiteral("%1 an Stelle %2 im Ausdruck \"%3\".").arg(error_).arg(errorPos_ + 1).arg(s_);
      return nullptr;
    }
    return node;
  }

 private:
  // Only the first error and its position are kept. Later failures, often caused by the first, are
  // ignored.
  void fail(const QString& message, int pos = -1) {
    if (error_.isEmpty()) {
      error_ = message;
      errorPos_ = pos >= 0 ? pos : tok_.pos;
    }
  }

  void advance() {
    tok_ = next();
  }

  Token next() {
    Token t;
    while (pos_ < s_.size() && s_[pos_].isSpace()) ++pos_;
    t.pos = int(pos_);
    if (pos_ >= s_.size()) return t;
    const QChar c = s_[pos_];
    // Decimal point only when followed by a digit, and exponent only when digits follow it.
    // "1.5e3" gives 1500. "1." gives the number 1 and then the symbol ".", and "2e" gives 2 and
    // then the identifier "e".
    if (c.isDigit()) {
      qsizetype end = pos_;
      while (end < s_.size() && s_[end].isDigit()) ++end;
      if (end + 1 < s_.size() && s_[end] == u'.' && s_[end + 1].isDigit()) {
        ++end;
        while (end < s_.size() && s_[end].isDigit()) ++end;
      }
      if (end < s_.size() && (s_[end] == u'e' || s_[end] == u'E')) {
        qsizetype e = end + 1;
        if (e < s_.size() && (s_[e] == u'+' || s_[e] == u'-')) ++e;
        if (e < s_.size() && s_[e].isDigit()) {
          while (e < s_.size() && s_[e].isDigit()) ++e;
          end = e;
        }
      }
      t.kind = Token::Number;
      t.text = s_.mid(pos_, end - pos_);
      t.number = t.text.toDouble();
      pos_ = end;
      return t;
    }
    // Single quotes make a text and double quotes make a name. A doubled quote stands for one
    // quote character, so 'It''s' reads as It's. An unterminated quote fails but still returns a
    // symbol token, so the parse can stop.
    if (c == u'\'' || c == u'"') {
      QString text;
      qsizetype i = pos_ + 1;
      for (;;) {
        if (i >= s_.size()) {
          pos_ = i;
          t.kind = Token::Symbol;
          t.text = QString(c);
          fail(c == u'\'' ? QStringLiteral("Ein Text ist nicht mit ' abgeschlossen")
                          : QStringLiteral("Ein Name ist nicht mit \" abgeschlossen"));
          return t;
        }
        if (s_[i] == c) {
          if (i + 1 < s_.size() && s_[i + 1] == c) {
            text += c;
            i += 2;
            continue;
          }
          break;
        }
        text += s_[i++];
      }
      pos_ = i + 1;
      t.kind = c == u'\'' ? Token::Text : Token::Name;
      t.text = text;
      return t;
    }
    // Keywords such as and, or, not, div and mod are plain identifiers, told apart later by
    // case-insensitive comparison.
    if (c.isLetter() || c == u'_') {
      qsizetype end = pos_;
      while (end < s_.size() && (s_[end].isLetterOrNumber() || s_[end] == u'_')) ++end;
      t.kind = Token::Ident;
      t.text = s_.mid(pos_, end - pos_);
      pos_ = end;
      return t;
    }
    // Two-character operators are tried first, so "<=" is one token and not "<" followed by "=".
    // Any other character outside the listed set fails, yet it is still returned as a symbol.
    static const QStringList two = {QStringLiteral("<>"), QStringLiteral("<="), QStringLiteral(">=")};
    const QString pair = s_.mid(pos_, 2);
    t.kind = Token::Symbol;
    if (two.contains(pair)) {
      t.text = pair;
      pos_ += 2;
    } else {
      t.text = QString(c);
      ++pos_;
      if (!QStringLiteral("+-*/&=<>(),.").contains(c)) fail(QStringLiteral("Unerwartetes Zeichen \"%1\"").arg(c));
    }
    return t;
  }

  bool isSymbol(const char* s) const { return tok_.kind == Token::Symbol && tok_.text == QLatin1String(s); }
  bool isWord(const char* s) const {
    return tok_.kind == Token::Ident && tok_.text.compare(QLatin1String(s), Qt::CaseInsensitive) == 0;
  }

  void expect(const char* s) {
    if (isSymbol(s)) advance();
    else fail(QStringLiteral("\"%1\" erwartet").arg(QLatin1String(s)));
  }

  static std::unique_ptr<ExprNode> binary(Op op, std::unique_ptr<ExprNode> a, std::unique_ptr<ExprNode> b) {
    auto n = std::make_unique<ExprNode>();
    n->op = op;
    n->args.push_back(std::move(a));
    n->args.push_back(std::move(b));
    return n;
  }

  bool tooDeep(int depth) {
    if (depth <= kMaxDepth) return false;
    fail(QStringLiteral("Der Ausdruck ist zu tief verschachtelt"));
    return true;
  }

  // Precedence from loosest to tightest: or, and, not, one comparison, &, + and -, then * / div
  // mod, unary signs, and primaries. Each loop stops as soon as an error is recorded.
  std::unique_ptr<ExprNode> orExpr(int d) {
    if (tooDeep(d)) return nullptr;
    auto left = andExpr(d + 1);
    while (error_.isEmpty() && isWord("or")) {
      advance();
      left = binary(Op::Or, std::move(left), andExpr(d + 1));
    }
    return left;
  }

  std::unique_ptr<ExprNode> andExpr(int d) {
    auto left = notExpr(d + 1);
    while (error_.isEmpty() && isWord("and")) {
      advance();
      left = binary(Op::And, std::move(left), notExpr(d + 1));
    }
    return left;
  }

  std::unique_ptr<ExprNode> notExpr(int d) {
    if (tooDeep(d)) return nullptr;
    if (isWord("not")) {
      advance();
      auto n = std::make_unique<ExprNode>();
      n->op = Op::Not;
      n->args.push_back(notExpr(d + 1));
      return n;
    }
    return comparison(d + 1);
  }

  // At most one comparison per level. In "a = b = c" the second "=" is left over and parseAll
  // reports it as unexpected; parentheses are needed instead.
  std::unique_ptr<ExprNode> comparison(int d) {
    auto left = concat(d + 1);
    static const std::pair<const char*, Op> ops[] = {{"=", Op::Eq}, {"<>", Op::Ne}, {"<", Op::Lt},
                                                     {">", Op::Gt}, {"<=", Op::Le}, {">=", Op::Ge}};
    for (const auto& [s, op] : ops) {
      if (error_.isEmpty() && isSymbol(s)) {
        advance();
        return binary(op, std::move(left), concat(d + 1));
      }
    }
    return left;
  }

  std::unique_ptr<ExprNode> concat(int d) {
    auto left = additive(d + 1);
    while (error_.isEmpty() && isSymbol("&")) {
      advance();
      left = binary(Op::Concat, std::move(left), additive(d + 1));
    }
    return left;
  }

  std::unique_ptr<ExprNode> additive(int d) {
    auto left = multiplicative(d + 1);
    while (error_.isEmpty() && (isSymbol("+") || isSymbol("-"))) {
      const Op op = isSymbol("+") ? Op::Add : Op::Sub;
      advance();
      left = binary(op, std::move(left), multiplicative(d + 1));
    }
    return left;
  }

  // div and mod are words, matched case-insensitively like the other keywords.
  std::unique_ptr<ExprNode> multiplicative(int d) {
    auto left = unary(d + 1);
    for (;;) {
      if (!error_.isEmpty()) return left;
      Op op;
      if (isSymbol("*")) op = Op::Mul;
      else if (isSymbol("/")) op = Op::Div;
      else if (isWord("div")) op = Op::IntDiv;
      else if (isWord("mod")) op = Op::Mod;
      else return left;
      advance();
      left = binary(op, std::move(left), unary(d + 1));
    }
  }

  // A leading "+" is dropped and each "-" adds a Neg node, so "--1" becomes Neg(Neg(1)).
  std::unique_ptr<ExprNode> unary(int d) {
    if (tooDeep(d)) return nullptr;
    if (isSymbol("-") || isSymbol("+")) {
      const bool neg = isSymbol("-");
      advance();
      auto operand = unary(d + 1);
      if (!neg) return operand;
      auto n = std::make_unique<ExprNode>();
      n->op = Op::Neg;
      n->args.push_back(std::move(operand));
      return n;
    }
    return primary(d + 1);
  }

  std::unique_ptr<ExprNode> literal(QVariant v) {
    auto n = std::make_unique<ExprNode>();
    n->value = std::move(v);
    return n;
  }

  // A name or identifier followed by "." is a field, as in Kunden.Name or "Kunden"."Name". A
  // double-quoted name alone is an error. An identifier followed by "(" is a call, and otherwise
  // it becomes a word.
  std::unique_ptr<ExprNode> primary(int d) {
    if (!error_.isEmpty()) return nullptr;
    if (tok_.kind == Token::Number) {
      auto n = literal(tok_.number);
      advance();
      return n;
    }
    if (tok_.kind == Token::Text) {
      auto n = literal(tok_.text);
      advance();
      return n;
    }
    if (isSymbol("(")) {
      advance();
      auto n = orExpr(d + 1);
      expect(")");
      return n;
    }
    if (tok_.kind == Token::Name || tok_.kind == Token::Ident) {
      const Token first = tok_;
      advance();
      if (isSymbol(".")) {
        advance();
        if (tok_.kind != Token::Name && tok_.kind != Token::Ident) {
          fail(QStringLiteral("Nach \"%1\". fehlt der Feldname").arg(first.text));
          return nullptr;
        }
        auto n = std::make_unique<ExprNode>();
        n->op = Op::Field;
        n->set = first.text;
        n->name = tok_.text;
        advance();
        return n;
      }
      if (first.kind == Token::Name) {
        fail(QStringLiteral("Ein Feld wird als \"Datensatz\".\"Feld\" geschrieben"), first.pos);
        return nullptr;
      }
      if (isSymbol("(")) return call(first.text, d);
      return word(first);
    }
    fail(tok_.kind == Token::End ? QStringLiteral("Der Ausdruck endet unerwartet")
                                 : QStringLiteral("Unerwartetes \"%1\"").arg(tok_.text));
    return nullptr;
  }

  // true, false and the variable names match case-insensitively. Any other bare word becomes a
  // Call without arguments, resolved only at evaluation.
  std::unique_ptr<ExprNode> word(const Token& t) {
    static const std::pair<const char*, ReportVariable> vars[] = {{"Page", ReportVariable::Page},
                                                                  {"TotalPages", ReportVariable::TotalPages},
                                                                  {"Line", ReportVariable::Line},
                                                                  {"Date", ReportVariable::Date},
                                                                  {"Now", ReportVariable::Now}};
    if (t.text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return literal(true);
    if (t.text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return literal(false);
    for (const auto& [name, v] : vars) {
      if (t.text.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
        auto n = std::make_unique<ExprNode>();
        n->op = Op::Variable;
        n->variable = v;
        return n;
      }
    }
    // A function without arguments may be written without parentheses ("CR").
    auto n = std::make_unique<ExprNode>();
    n->op = Op::Call;
    n->name = t.text;
    return n;
  }

  // Arguments are full expressions separated by commas, and "()" gives an empty list. Names that
  // are not aggregates or IIF stay Call nodes and are checked when evaluated.
  std::unique_ptr<ExprNode> call(const QString& name, int d) {
    advance();  // "("
    auto n = std::make_unique<ExprNode>();
    n->op = Op::Call;
    n->name = name;
    if (!isSymbol(")")) {
      for (;;) {
        n->args.push_back(orExpr(d + 1));
        if (!error_.isEmpty()) return nullptr;
        if (isSymbol(",")) {
          advance();
          continue;
        }
        break;
      }
    }
    expect(")");
    if (!error_.isEmpty()) return nullptr;
    static const std::pair<const char*, AggregateKind> aggs[] = {{"Sum", AggregateKind::Sum},
                                                                 {"Count", AggregateKind::Count},
                                                                 {"Min", AggregateKind::Min},
                                                                 {"Max", AggregateKind::Max},
                                                                 {"Avg", AggregateKind::Avg}};
    for (const auto& [aggName, kind] : aggs) {
      if (name.compare(QLatin1String(aggName), Qt::CaseInsensitive) != 0) continue;
      n->op = Op::Aggregate;
      n->aggregate = kind;
      // Sum, Min, Max and Avg take one value plus an optional band, and Count takes only the
      // optional band. Example: Sum(x, 'Positionen', 3) has three args, more than 1 + 1, and
      // fails.
      const size_t valueArgs = kind == AggregateKind::Count ? 0 : 1;
      if (n->args.size() < valueArgs || n->args.size() > valueArgs + 1) {
        fail(QStringLiteral("%1 erwartet %2").arg(name, kind == AggregateKind::Count
                                                            ? QStringLiteral("höchstens den Namen eines Bandes")
                                                            : QStringLiteral("einen Wert und optional den Namen eines Bandes")));
        return nullptr;
      }
      // The band argument is removed from args after its name is read, so args[0], if present, is
      // always the value.
      if (n->args.size() > valueArgs) {
        // The band is named as text ('Positionen') or as a bare word.
        ExprNode* band = n->args.back().get();
        if (band->op == Op::Literal && isText(band->value)) n->bandName = band->value.toString();
        else if (band->op == Op::Call && band->args.empty()) n->bandName = band->name;
        else {
          fail(QStringLiteral("%1: der Bandname muss als Text angegeben werden").arg(name));
          return nullptr;
        }
        n->args.pop_back();
      }
      return n;
    }
    // IIF keeps its three arguments, and evaluation picks one branch from the first.
    if (name.compare(QLatin1String("IIF"), Qt::CaseInsensitive) == 0) {
      if (n->args.size() != 3) {
        fail(QStringLiteral("IIF erwartet drei Werte"));
        return nullptr;
      }
      n->op = Op::Iif;
    }
    return n;
  }

  const QString& s_;
  qsizetype pos_ = 0;
  Token tok_;
  QString error_;
  int errorPos_ = 0;
};

// Numbers and numeric text are read as date serials. Anything that does not convert gives an
// invalid QDateTime.
QDateTime toDateTime(const QVariant& v) {
  if (v.typeId() == QMetaType::QDateTime) return v.toDateTime();
  if (v.typeId() == QMetaType::QDate) return v.toDate().startOfDay();
  bool ok = false;
  const double serial = valueNumber(v, &ok);
  return ok ? serialToDateTime(serial) : QDateTime();
}

// Numbers, bools, dates and nulls compare numerically, with null as 0, so null = 0 is true. Text
// against a number compares numerically when the text parses, so '10' > 9. Otherwise both sides
// are compared as text, case-sensitively, so 'abc' is compared with the text of 9.
int compareValues(const QVariant& a, const QVariant& b) {
  const bool numeric = (isNumericType(a) || a.isNull()) && (isNumericType(b) || b.isNull()) && !(a.isNull() && b.isNull() && (isText(a) || isText(b)));
  if (numeric) {
    const double x = valueNumber(a), y = valueNumber(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  }
  if (isText(a) && isNumericType(b)) {
    bool ok = false;
    const double x = valueNumber(a, &ok);
    if (ok) return x < valueNumber(b) ? -1 : (x > valueNumber(b) ? 1 : 0);
  }
  if (isText(b) && isNumericType(a)) return -compareValues(b, a);
  return QString::compare(valueText(a), valueText(b));
}

// One Evaluator serves one evaluation. Once failed_ is set every eval returns an invalid QVariant,
// and the first message stays in *error.
class Evaluator {
 public:
  Evaluator(ExpressionScope& scope, QString* error) : scope_(scope), error_(error) {}

  bool failed() const { return failed_; }

  QVariant eval(const ExprNode* n) {
    if (failed_ || !n) return {};
    switch (n->op) {
      case Op::Literal: return n->value;
      case Op::Field: {
        QString err;
        QVariant v = scope_.field(n->set, n->name, &err);
        if (!err.isEmpty()) return fail(err);
        return v;
      }
      case Op::Variable: return scope_.variable(n->variable);
      // And, Or and Iif use C++ short-circuiting, so the unused operand or branch is never
      // evaluated and cannot fail.
      case Op::Not: return !valueIsTrue(eval(n->args[0].get()));
      case Op::Neg: return -number(eval(n->args[0].get()));
      case Op::And: return valueIsTrue(eval(n->args[0].get())) && valueIsTrue(eval(n->args[1].get()));
      case Op::Or: return valueIsTrue(eval(n->args[0].get())) || valueIsTrue(eval(n->args[1].get()));
      case Op::Iif: return valueIsTrue(eval(n->args[0].get())) ? eval(n->args[1].get()) : eval(n->args[2].get());
      case Op::Aggregate: return scope_.aggregate(n->slot);
      case Op::Call: return call(n);
      default: break;
    }
    // The kinds left here are all binary. Both operands are evaluated before any failure is
    // checked.
    const QVariant a = eval(n->args[0].get());
    const QVariant b = eval(n->args[1].get());
    if (failed_) return {};
    switch (n->op) {
      case Op::Concat: return valueText(a) + valueText(b);
      case Op::Add:
        // One text operand turns + into concatenation, while -, *, / and the rest need operands
        // that convert to numbers.
        if (isText(a) || isText(b)) return valueText(a) + valueText(b);
        return number(a) + number(b);
      case Op::Sub: return number(a) - number(b);
      case Op::Mul: return number(a) * number(b);
      case Op::Div: {
        const double y = number(b);
        if (y == 0) return fail(QStringLiteral("Division durch null im Ausdruck."));
        return number(a) / y;
      }
      case Op::IntDiv:
      case Op::Mod: {
        // Both operands are truncated first. Example: 7.9 div 2.5 is 7 div 2 = 3, and 7.9 mod 2.5
        // is 1. fmod keeps the dividend's sign, so -7 mod 2 is -1.
        const double x = std::trunc(number(a)), y = std::trunc(number(b));
        if (y == 0) return fail(QStringLiteral("Division durch null im Ausdruck."));
        return n->op == Op::IntDiv ? std::trunc(x / y) : std::fmod(x, y);
      }
      case Op::Eq: return compareValues(a, b) == 0;
      case Op::Ne: return compareValues(a, b) != 0;
      case Op::Lt: return compareValues(a, b) < 0;
      case Op::Gt: return compareValues(a, b) > 0;
      case Op::Le: return compareValues(a, b) <= 0;
      case Op::Ge: return compareValues(a, b) >= 0;
      default: return {};
    }
  }

 private:
  QVariant fail(const QString& message) {
    if (!failed_ && error_) *error_ = message;
    failed_ = true;
    return {};
  }

  // On a conversion failure it records the message and returns 0. The caller may go on computing,
  // but failed_ makes the final result invalid.
  double number(const QVariant& v) {
    bool ok = true;
    const double x = valueNumber(v, &ok);
    if (!ok) fail(QStringLiteral("\"%1\" ist keine Zahl.").arg(valueText(v)));
    return x;
  }

  // Every argument is evaluated before the name is looked at, so built-in function names match
  // case-insensitively only after all arguments succeeded.
  QVariant call(const ExprNode* n) {
    QVariantList args;
    for (const auto& a : n->args) args.append(eval(a.get()));
    if (failed_) return {};
    const QString& name = n->name;
    auto is = [&](const char* s) { return name.compare(QLatin1String(s), Qt::CaseInsensitive) == 0; };
    auto need = [&](qsizetype min, qsizetype max) {
      if (args.size() >= min && args.size() <= max) return true;
      fail(QStringLiteral("Die Funktion %1 erwartet %2 Werte, nicht %3.")
               .arg(name, min == max ? QString::number(min) : QStringLiteral("%1 bis %2").arg(min).arg(max))
               .arg(args.size()));
      return false;
    };
    if (is("FormatFloat")) {
      if (!need(2, 2)) return {};
      return formatFloat(valueText(args[0]), number(args[1]));
    }
    if (is("FormatDateTime")) {
      if (!need(2, 2)) return {};
      // An empty date formats as empty text instead of failing.
      if (args[1].isNull()) return QString();
      const QDateTime dt = toDateTime(args[1]);
      if (!dt.isValid()) return fail(QStringLiteral("\"%1\" ist kein Datum.").arg(valueText(args[1])));
      return formatDateTime(valueText(args[0]), dt);
    }
    if (is("FormatAmount")) {
      if (!need(1, 2)) return {};
      // Without a second argument, two decimals are used.
      return FormatAmount(args.size() > 1 ? int(number(args[1])) : 2, false, number(args[0]));
    }
    if (is("Length")) return need(1, 1) ? QVariant(double(valueText(args[0]).size())) : QVariant();
    if (is("UpperCase")) return need(1, 1) ? QVariant(valueText(args[0]).toUpper()) : QVariant();
    if (is("LowerCase")) return need(1, 1) ? QVariant(valueText(args[0]).toLower()) : QVariant();
    if (is("Trim")) return need(1, 1) ? QVariant(valueText(args[0]).trimmed()) : QVariant();
    if (is("Copy")) {
      if (!need(3, 3)) return {};
      const QString s = valueText(args[0]);
      // The start is 1-based. Copy('Hallo', 2, 3) reads from index 1 and gives "all". A start of 0
      // moves the window left, so Copy('Hallo', 0, 3) gives "Ha". A count of 0 or less, or a start
      // past the end, gives empty text.
      const qsizetype from = qsizetype(number(args[1])) - 1, count = qsizetype(number(args[2]));
      if (count <= 0 || from >= s.size()) return QString();
      return s.mid(std::max<qsizetype>(from, 0), count - (from < 0 ? -from : 0));
    }
    // The text to find comes first. The result is 1-based and 0 when the text is not found,
    // because indexOf returns -1.
    if (is("Pos")) return need(2, 2) ? QVariant(double(valueText(args[1]).indexOf(valueText(args[0])) + 1)) : QVariant();
    if (is("Replace")) return need(3, 3) ? QVariant(valueText(args[0]).replace(valueText(args[1]), valueText(args[2]))) : QVariant();
    // Truncates toward zero, so 3.9 gives "3" and -3.9 gives "-3".
    if (is("IntToStr")) return need(1, 1) ? QVariant(QString::number(qlonglong(std::trunc(number(args[0]))))) : QVariant();
    if (is("FloatToStr")) return need(1, 1) ? QVariant(floatToStr(number(args[0]))) : QVariant();
    if (is("StrToFloat")) {
      if (!need(1, 1)) return {};
      double v = 0;
      if (!tryStrToFloat(valueText(args[0]), &v)) return fail(QStringLiteral("\"%1\" ist keine Zahl.").arg(valueText(args[0])));
      return v;
    }
    if (is("DateToStr")) {
      if (!need(1, 1)) return {};
      const QDateTime dt = toDateTime(args[0]);
      return dt.isValid() ? formatDateTime(QString::fromLatin1(kShortDateFormat), dt) : QString();
    }
    // std::round rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3.
    if (is("Round")) return need(1, 1) ? QVariant(std::round(number(args[0]))) : QVariant();
    if (is("Trunc")) return need(1, 1) ? QVariant(std::trunc(number(args[0]))) : QVariant();
    if (is("Abs")) return need(1, 1) ? QVariant(std::fabs(number(args[0]))) : QVariant();
    QVariant result;
    QString err;
    // Unknown names go to the scope. If the scope declines without a message, the generic "gibt es
    // nicht" message is used.
    if (scope_.callFunction(name, args, &result, &err)) return result;
    return fail(err.isEmpty() ? QStringLiteral("Die Funktion \"%1\" gibt es nicht.").arg(name) : err);
  }

  ExpressionScope& scope_;
  QString* error_;
  bool failed_ = false;
};

// Walks the tree parent before children and records pointers to the value node and to the slot.
// Both stay valid only as long as the Expression that owns the tree.
void collect(const ExprNode* n, QList<AggregateCall>* out) {
  if (!n) return;
  if (n->op == Op::Aggregate)
    out->append({n->aggregate, n->args.empty() ? nullptr : n->args[0].get(), n->bandName, &n->slot});
  for (const auto& a : n->args) collect(a.get(), out);
}

// Searches the whole tree, including branches that evaluation might skip, such as an unused IIF
// branch.
bool uses(const ExprNode* n, ReportVariable v) {
  if (!n) return false;
  if (n->op == Op::Variable && n->variable == v) return true;
  for (const auto& a : n->args)
    if (uses(a.get(), v)) return true;
  return false;
}

}  // namespace

Expression::~Expression() = default;

// Returns null with *error set when parsing fails. The Expression keeps its source text next to
// the tree.
std::shared_ptr<Expression> Expression::parse(const QString& text, QString* error) {
  Parser parser(text);
  auto root = parser.parseAll(error);
  if (!root) return nullptr;
  std::shared_ptr<Expression> e(new Expression);
  e->root_ = std::move(root);
  e->source_ = text;
  return e;
}

// A failed evaluation always returns an invalid QVariant, never a partial value.
QVariant Expression::evaluate(ExpressionScope& scope, QString* error) const {
  Evaluator ev(scope, error);
  QVariant v = ev.eval(root_.get());
  return ev.failed() ? QVariant() : v;
}

// An aggregate's argument is evaluated on its own while rows are read.
QVariant evaluateNode(const ExprNode* node, ExpressionScope& scope, QString* error, bool* failed) {
  // The failure is reported separately because an invalid QVariant can also be an ordinary empty
  // result.
  Evaluator ev(scope, error);
  QVariant v = ev.eval(node);
  *failed = ev.failed();
  return v;
}

bool Expression::usesVariable(ReportVariable v) const { return uses(root_.get(), v); }

QList<AggregateCall> Expression::aggregates() const {
  QList<AggregateCall> out;
  collect(root_.get(), &out);
  return out;
}

// Example: "Seite [Page] von [TotalPages]" gives the text "Seite ", the expression Page, the text
// " von " and the expression TotalPages.
bool parseTextTemplate(const QString& text, QList<TextPart>* parts, QString* error) {
  parts->clear();
  QString literal;
  qsizetype i = 0;
  while (i < text.size()) {
    const QChar c = text[i];
    if (c != u'[') {
      literal += c;
      ++i;
      continue;
    }
    // "[[" stands for one literal "[". A lone "]" outside brackets stays literal text.
    if (i + 1 < text.size() && text[i + 1] == u'[') {
      literal += u'[';
      i += 2;
      continue;
    }
    // The closing bracket: quoted names and texts may hold brackets ("Kunden [alle]").
    qsizetype j = i + 1;
    // Nested brackets count toward the depth, and brackets inside quotes are skipped. A doubled
    // quote closes and reopens the quote, so it still works.
    int depth = 1;
    QChar quote;
    for (; j < text.size(); ++j) {
      const QChar d = text[j];
      if (!quote.isNull()) {
        if (d == quote) quote = QChar();
      } else if (d == u'\'' || d == u'"') {
        quote = d;
      } else if (d == u'[') {
        ++depth;
      } else if (d == u']' && --depth == 0) {
        break;
      }
    }
    // On any failure, parts keeps the pieces already added.
    if (j >= text.size()) {
      if (error) *error = QStringLiteral("Zu \"[\" an Stelle %1 fehlt die schließende \"]\" im Text \"%2\".").arg(i + 1).arg(text);
      return false;
    }
    if (!literal.isEmpty()) parts->append({literal, nullptr});
    literal.clear();
    auto e = Expression::parse(text.mid(i + 1, j - i - 1), error);
    if (!e) return false;
    parts->append({QString(), e});
    i = j + 1;
  }
  if (!literal.isEmpty()) parts->append({literal, nullptr});
  return true;
}

// Null and invalid values give empty text, bools give Ja/Nein, dates use the short date format,
// and date-times use the "c" format.
QString valueText(const QVariant& value) {
  if (value.isNull() || !value.isValid()) return {};
  switch (value.typeId()) {
    case QMetaType::QString: return value.toString();
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("Ja") : QStringLiteral("Nein");
    case QMetaType::Double:
    case QMetaType::Float: return floatToStr(value.toDouble());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return value.toString();
    case QMetaType::QDate: return formatDateTime(QString::fromLatin1(kShortDateFormat), value.toDate().startOfDay());
    case QMetaType::QDateTime: return formatDateTime(QStringLiteral("c"), value.toDateTime());
    case QMetaType::QByteArray: return QString::fromUtf8(value.toByteArray());
    default: return value.toString();
  }
}

// Text is false when blank, "0" or "false" in any case. Numbers, bools and dates are true when
// non-zero. Every other type, null included, is false.
bool valueIsTrue(const QVariant& value) {
  if (value.typeId() == QMetaType::QString) {
    const QString s = value.toString().trimmed();
    return !s.isEmpty() && s.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0 && s != QLatin1String("0");
  }
  if (isNumericType(value)) return valueNumber(value) != 0;
  return false;
}

double valueNumber(const QVariant& value, bool* ok) {
  if (ok) *ok = true;
  if (value.isNull() || !value.isValid()) return 0;
  switch (value.typeId()) {
    case QMetaType::QDate: return dateToSerial(value.toDate());
    case QMetaType::QDateTime: return dateTimeToSerial(value.toDateTime());
    case QMetaType::Bool: return value.toBool() ? 1 : 0;
    case QMetaType::QString: {
      const QString s = value.toString();
      double v = 0;
      if (s.trimmed().isEmpty()) return 0;
      if (tryStrToFloat(s, &v)) return v;
      bool dot = false;
      v = s.trimmed().toDouble(&dot);
      if (dot) return v;
      if (ok) *ok = false;
      return 0;
    }
    default: {
      bool converted = false;
      const double v = value.toDouble(&converted);
      if (ok) *ok = converted;
      return converted ? v : 0;
    }
  }
}

}  // namespace fv::reports
