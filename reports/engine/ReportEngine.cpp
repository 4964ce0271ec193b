/*
 * Lays a ReportTemplate out into a PreparedReport. Engine first compiles every band's and object's
 * expressions and binds each aggregate call to a slot. layoutPass then prints title bands,
 * top-level data bands (with their headers, groups, details and footers) and summary bands in
 * turn, placing bands top to bottom and starting a new page when one overflows. If any expression
 * reads TotalPages, the pass runs twice, the second time with the first pass's page count. Engine
 * is also the ExpressionScope: fields come from the innermost running data band of that set,
 * otherwise from a cursor opened once per set. Errors and cancellation are thrown and turned into
 * a PrepareResult at the top of run.
 */
#include "reports/engine/ReportEngine.h"

#include "core/Amounts.h"
#include "core/GermanFormat.h"
#include "platform/RtfCodec.h"
#include "reports/engine/Expression.h"
#include "reports/engine/LayoutMetrics.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QDateTime>
#include <QHash>
#include <QImageReader>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <cmath>

namespace fv::reports {

namespace {

using BandKind = ReportBand::Kind;
using ObjKind = ReportObject::Kind;

// startPage checks this limit before adding each page.
constexpr int kMaxPages = 100000;
// Passed to QImageReader as its allocation limit, in megabytes.
constexpr int kPictureAllocationMb = 64;
constexpr int kMaxPictureSide = 12000;

// Raised inside a run; caught once at its top.
struct RunError {
  QString message;
};
// Thrown when the progress callback returns false.
struct Cancelled {};

struct CompiledObject {
  QList<TextPart> parts;                   // Text
  std::shared_ptr<Expression> expression;  // RichText
  std::shared_ptr<Expression> visible;
  QImage picture;
};

struct CompiledBand {
  std::shared_ptr<Expression> visible;
  std::shared_ptr<Expression> condition;  // GroupHeader
};

struct Aggregate {
  AggregateKind kind;
  const ExprNode* argument = nullptr;
  const ReportBand* data = nullptr;   // the data band whose rows feed it
  const ReportBand* group = nullptr;  // null: the whole run of the data band
  double sum = 0;
  qint64 count = 0;
  // Hold the row's original value and stay invalid until the first non-null row.
  QVariant min, max;
  void reset() {
    sum = 0;
    count = 0;
    min = max = QVariant();
  }
};

// One running data band.
struct Frame {
  const ReportBand* band = nullptr;
  QString caption;
  // Not owned: it points at runData's cursor and, while group keys are compared, briefly at its
  // peek cursor.
  DataCursor* cursor = nullptr;
  int line = 0;
  bool rowsPrinted = false;  // its header is repeated on the pages that follow
};

class Engine final : public ExpressionScope {
 public:
  Engine(const ReportTemplate& report, ReportDataProvider& data, const std::function<bool(int)>& progress)
      : t_(report), data_(data), progress_(progress) {}

  // The template-free use: no bands, no pages.
  explicit Engine(ReportDataProvider& data) : t_(empty()), data_(data) { page_ = 1, totalPages_ = 1; }

  PrepareResult run() {
    PrepareResult result;
    try {
      sets_ = data_.dataSets();
      compileAll();
      now_ = QDateTime::currentDateTime();
      data_.beginDocument();
      // Read before the first pass; compileAll set it if any expression reads TotalPages.
      const bool twoPasses = usesTotalPages_;
      layoutPass();
      if (twoPasses) {
        // If the first pass produced 7 pages, TotalPages reads 7 throughout the second pass.
        totalPages_ = int(out_.pages.size());
        layoutPass();
      }
      // A cancel at 100 % still discards the prepared report.
      if (progress_ && !progress_(100)) throw Cancelled{};
      result.ok = true;
      result.prepared = std::move(out_);
      result.prepared.title = t_.name;
    } catch (const RunError& e) {
      result.error = e.message;
    } catch (const Cancelled&) {
      result.error = QStringLiteral("Die Berichterstellung wurde abgebrochen.");
    }
    return result;
  }

  QVariant evaluate(const QString& expression, QString* error) {
    QString err;
    auto e = Expression::parse(expression, &err);
    if (!e) {
      if (error) *error = err;
      return {};
    }
    // Free expressions have no band to feed an aggregate and no bound slot, so aggregates are
    // rejected.
    if (!e->aggregates().isEmpty()) {
      if (error) *error = QStringLiteral("Summen und Zählungen gibt es nur in Berichtsvorlagen.");
      return {};
    }
    try {
      sets_ = data_.dataSets();
      now_ = QDateTime::currentDateTime();
      QVariant v = e->evaluate(*this, &err);
      // The value is returned only if no error was reported.
      if (!err.isEmpty() && error) *error = err;
      return err.isEmpty() ? v : QVariant();
    } catch (const RunError& ex) {
      if (error) *error = ex.message;
      return {};
    }
  }

  // ExpressionScope
  QVariant field(const QString& set, const QString& name, QString* error) override {
    DataCursor* cursor = nullptr;
    // Searches from the innermost running band outwards, so a nested band over the same set hides
    // the outer one.
    for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
      if (it->caption.compare(set, Qt::CaseInsensitive) == 0) {
        cursor = it->cursor;
        break;
      }
    }
    // Outside any running band of that set, the field is read from that set's first row.
    if (!cursor) cursor = freeCursor(set, error);
    if (!cursor) return {};
    // Past the last row a field is a null string and prints empty rather than failing.
    if (cursor->eof()) return QVariant(QMetaType(QMetaType::QString));
    QVariant v = cursor->value(name);
    // An invalid value from the cursor means there is no such field.
    if (!v.isValid()) *error = QStringLiteral("Das Feld \"%1\" gibt es im Datensatz \"%2\" nicht.").arg(name, set);
    return v;
  }

  QVariant variable(ReportVariable v) override {
    switch (v) {
      case ReportVariable::Page: return double(page_);
      case ReportVariable::TotalPages: return double(totalPages_);
      // The row number, counted from 1, of the innermost running data band; 0 outside any band.
      case ReportVariable::Line: return double(frames_.isEmpty() ? 0 : frames_.back().line);
      case ReportVariable::Date: return now_.date();
      case ReportVariable::Now: return now_;
    }
    return {};
  }

  QVariant aggregate(int slot) override {
    if (slot < 0 || slot >= aggregates_.size()) return {};
    const Aggregate& a = aggregates_[slot];
    switch (a.kind) {
      case AggregateKind::Sum: return a.sum;
      case AggregateKind::Count: return double(a.count);
      case AggregateKind::Min: return a.min;
      case AggregateKind::Max: return a.max;
      // Avg over no rows is 0, while Min and Max stay invalid.
      case AggregateKind::Avg: return a.count ? a.sum / double(a.count) : 0.0;
    }
    return {};
  }

  bool callFunction(const QString& name, const QVariantList& args, QVariant* result, QString* error) override {
    return data_.callFunction(name, args, result, error);
  }

 private:
  static const ReportTemplate& empty() {
    static const ReportTemplate t;
    return t;
  }

  [[noreturn]] void fail(const QString& message) { throw RunError{message}; }

  const DataSetInfo* setInfo(const QString& caption) const {
    for (const DataSetInfo& s : sets_)
      if (s.caption.compare(caption, Qt::CaseInsensitive) == 0) return &s;
    return nullptr;
  }

  DataCursor* freeCursor(const QString& set, QString* error) {
    // Lowercased so that lookups ignore case, like setInfo. Each cursor is opened without an outer
    // cursor, moved to its first row and kept until layoutPass clears it.
    const QString key = set.toLower();
    auto it = freeCursors_.find(key);
    if (it == freeCursors_.end()) {
      auto cursor = data_.open(set, nullptr);
      if (!cursor) {
        *error = QStringLiteral("Den Datensatz \"%1\" gibt es nicht.").arg(set);
        return nullptr;
      }
      cursor->first();
      it = freeCursors_.emplace(key, std::move(cursor)).first;
    }
    return it->second.get();
  }

  // ---- compiling -------------------------------------------------------

  std::shared_ptr<Expression> compileExpression(const QString& text, const QString& where) {
    // Blank text yields no expression, which isVisible treats as always visible.
    if (text.trimmed().isEmpty()) return nullptr;
    QString err;
    auto e = Expression::parse(text, &err);
    if (!e) fail(QStringLiteral("%1: %2").arg(where, err));
    noteExpression(*e);
    return e;
  }

  void noteExpression(const Expression& e) {
    if (e.usesVariable(ReportVariable::TotalPages)) usesTotalPages_ = true;
    // Each aggregate is stored with the stack of enclosing bands at this moment, which compileAll
    // later uses to find its data band and group.
    for (const AggregateCall& call : e.aggregates()) pendingAggregates_.append({call, ancestry_});
  }

  static QString describe(const ReportBand& b) {
    return b.name.isEmpty() ? QStringLiteral("Band") : QStringLiteral("Band \"%1\"").arg(b.name);
  }

  void compileBand(const ReportBand& b) {
    ancestry_.append(&b);
    // Compiled results are keyed by addresses inside the template, so the template must stay
    // unchanged while the Engine exists.
    CompiledBand& cb = bands_[&b];
    cb.visible = compileExpression(b.visible, describe(b));
    if (b.kind == BandKind::GroupHeader) {
      if (b.condition.trimmed().isEmpty()) fail(QStringLiteral("%1: Der Gruppenkopf braucht eine Bedingung.").arg(describe(b)));
      cb.condition = compileExpression(b.condition, describe(b));
    }
    // A data band without a set is allowed; runData prints it as a fixed number of rows.
    if (b.kind == BandKind::Data && !b.dataSet.isEmpty() && !setInfo(b.dataSet))
      fail(QStringLiteral("%1: Den Datensatz \"%2\" gibt es nicht.").arg(describe(b), b.dataSet));
    for (const ReportObject& o : b.objects) {
      const QString where = QStringLiteral("Objekt \"%1\"").arg(o.name.isEmpty() ? QStringLiteral("ohne Namen") : o.name);
      CompiledObject& co = objects_[&o];
      co.visible = compileExpression(o.visible, where);
      if (o.kind == ObjKind::Text) {
        QString err;
        if (!parseTextTemplate(o.text, &co.parts, &err)) fail(QStringLiteral("%1: %2").arg(where, err));
        for (const TextPart& p : co.parts)
          if (p.expression) noteExpression(*p.expression);
      } else if (o.kind == ObjKind::RichText) {
        co.expression = compileExpression(o.text, where);
      } else if (o.kind == ObjKind::Picture && !o.picture.isEmpty()) {
        co.picture = readPicture(o.picture, where);
      }
    }
    // Children are compiled while this band is still on the ancestry stack.
    for (const ReportBand& child : b.bands) compileBand(child);
    ancestry_.removeLast();
  }

  QImage readPicture(const QByteArray& bytes, const QString& where) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(kPictureAllocationMb);
    // The format is detected from the bytes. Only PNG and JPEG are accepted, before anything is
    // decoded.
    const QByteArray format = reader.format();
    if (format != "png" && format != "jpeg" && format != "jpg")
      fail(QStringLiteral("%1: Bilder müssen PNG- oder JPEG-Dateien sein.").arg(where));
    const QSize size = reader.size();
    // The size is read from the header, so oversized pictures are rejected without being decoded.
    if (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide)
      fail(QStringLiteral("%1: Das Bild ist zu groß (%2 × %3 Punkte).").arg(where).arg(size.width()).arg(size.height()));
    QImage image = reader.read();
    if (image.isNull()) fail(QStringLiteral("%1: Das Bild ist nicht lesbar (%2).").arg(where, reader.errorString()));
    return image;
  }

  const ReportBand* findBand(const QList<ReportBand>& bands, const QString& name) const {
    for (const ReportBand& b : bands) {
      // Depth-first in template order; only data bands and group headers can be named, and the
      // first case-insensitive match wins.
      if ((b.kind == BandKind::Data || b.kind == BandKind::GroupHeader) && b.name.compare(name, Qt::CaseInsensitive) == 0)
        return &b;
      if (const ReportBand* inner = findBand(b.bands, name)) return inner;
    }
    return nullptr;
  }

  // The data band a group header belongs to: its nearest data ancestor.
  const ReportBand* dataOf(const ReportBand* group) const {
    QList<const ReportBand*> path;
    // Builds the chain of bands from the top level down to the group. If the group is not in the
    // template, the path stays empty and the result is null.
    std::function<bool(const QList<ReportBand>&)> walk = [&](const QList<ReportBand>& bands) {
      for (const ReportBand& b : bands) {
        path.append(&b);
        if (&b == group || walk(b.bands)) return true;
        path.removeLast();
      }
      return false;
    };
    walk(t_.bands);
    for (auto it = path.rbegin(); it != path.rend(); ++it)
      if ((*it)->kind == BandKind::Data) return *it;
    return nullptr;
  }

  void compileAll() {
    for (const ReportBand& b : t_.bands) compileBand(b);
    // Resolves each aggregate. An explicit band name selects that data band, or the group and its
    // data band. Otherwise the enclosing bands are walked innermost first. Example: a Sum in
    // footer F under group header G under data band D has ancestry [D, G, F], so it resets with G
    // and sums D's rows. With no enclosing data band, the first top-level data band is used.
    for (const auto& [call, ancestry] : pendingAggregates_) {
      Aggregate a;
      a.kind = call.kind;
      a.argument = call.argument;
      if (!call.bandName.isEmpty()) {
        const ReportBand* b = findBand(t_.bands, call.bandName);
        if (!b) fail(QStringLiteral("Das Band \"%1\" für eine Summe gibt es nicht.").arg(call.bandName));
        if (b->kind == BandKind::GroupHeader) a.group = b, a.data = dataOf(b);
        else a.data = b;
      } else {
        for (auto it = ancestry.rbegin(); it != ancestry.rend() && !a.data; ++it) {
          const ReportBand* b = *it;
          if (b->kind == BandKind::GroupHeader && !a.group) a.group = b;
          if (b->kind == BandKind::Data) a.data = b;
        }
        if (!a.data) {
          for (const ReportBand& b : t_.bands)
            if (b.kind == BandKind::Data && !a.data) a.data = &b;
        }
      }
      if (!a.data) fail(QStringLiteral("Eine Summe oder Zählung braucht ein Datenband."));
      *call.slot = int(aggregates_.size());
      aggregates_.append(a);
    }
  }

  // ---- pages -----------------------------------------------------------

  double contentLeft() const { return t_.page.leftMm; }
  double contentWidth() const { return t_.page.widthMm - t_.page.leftMm - t_.page.rightMm; }
  // The combined height of all page footers, reserved at the bottom of every page.
  double footerHeight() const {
    double h = 0;
    for (const ReportBand& b : t_.bands)
      if (b.kind == BandKind::PageFooter) h += b.heightMm;
    return h;
  }

  void layoutPass() {
    // Each pass starts from scratch: free cursors are reopened, aggregates are reset and page
    // numbering restarts at 1.
    out_ = PreparedReport();
    freeCursors_.clear();
    frames_.clear();
    page_ = 0;
    for (Aggregate& a : aggregates_) a.reset();
    startPage();
    for (const ReportBand& b : t_.bands)
      if (b.kind == BandKind::Title) printBand(b);
    for (const ReportBand& b : t_.bands)
      if (b.kind == BandKind::Data) runData(b, nullptr);
    for (const ReportBand& b : t_.bands)
      if (b.kind == BandKind::Summary) printBand(b);
    endPage();
  }

  void startPage() {
    if (out_.pages.size() >= kMaxPages) fail(QStringLiteral("Der Bericht hätte mehr als %1 Seiten.").arg(kMaxPages));
    PreparedPage p;
    p.sizeMm = QSizeF(t_.page.widthMm, t_.page.heightMm);
    p.marginsMm = QMarginsF(t_.page.leftMm, t_.page.topMm, t_.page.rightMm, t_.page.bottomMm);
    out_.pages.append(p);
    ++page_;
    y_ = t_.page.topMm;
    // Page 297 mm high, 10 mm bottom margin and 15 mm of footers gives a usable bottom of 272 mm.
    bottom_ = t_.page.heightMm - t_.page.bottomMm - footerHeight();
    if (progress_) {
      // With two passes, the first reports 0–49 % and the second 50–99 % (page 30 gives 50 + 15 =
      // 65). With one pass the range is 0–99 %.
      const int base = usesTotalPages_ && totalPages_ > 0 ? 50 : 0;
      const int span = usesTotalPages_ ? 49 : 99;
      if (!progress_(std::min(base + span, base + page_ / 2))) throw Cancelled{};
    }
    // While this is set, printBand neither breaks pages nor splits bands, so header bands cannot
    // recurse into startPage.
    inPageHeader_ = true;
    for (const ReportBand& b : t_.bands)
      if (b.kind == BandKind::PageHeader) printBand(b);
    // Column heads of the data bands still running, outer first.
    for (const Frame& f : frames_)
      if (f.rowsPrinted)
        for (const ReportBand* h : childrenOf(*f.band, BandKind::DataHeader))
          if (h->repeat) printBand(*h);
    inPageHeader_ = false;
    // Marks where the body starts; pageFresh compares y_ against it.
    pageTop_ = y_;
  }

  void endPage() {
    // Footers stack down from the reserved area in template order. A hidden footer still takes up
    // its height.
    double y = t_.page.heightMm - t_.page.bottomMm - footerHeight();
    for (const ReportBand& b : t_.bands) {
      if (b.kind != BandKind::PageFooter) continue;
      if (isVisible(bands_[&b].visible)) emitObjects(b, y);
      y += b.heightMm;
    }
  }

  void newPage() {
    endPage();
    startPage();
  }

  // True while nothing has been printed below the page headers; 1e-6 absorbs rounding.
  bool pageFresh() const { return y_ <= pageTop_ + 1e-6; }

  bool isVisible(const std::shared_ptr<Expression>& e) {
    if (!e) return true;
    QString err;
    const QVariant v = e->evaluate(*this, &err);
    // An evaluation error aborts the whole run.
    if (!err.isEmpty()) fail(err);
    return valueIsTrue(v);
  }

  // ---- bands -----------------------------------------------------------

  struct Measured {
    double height = 0;
    const ReportObject* rich = nullptr;  // a rich text that may continue on the next page
    QTextDocument* richDoc = nullptr;
    std::vector<std::unique_ptr<QTextDocument>> richDocs;  // owns every rich text of the band
    QHash<const ReportObject*, QString> texts;
    QHash<const ReportObject*, QVariant> values;
    QHash<const ReportObject*, double> heights;
    QSet<const ReportObject*> hidden;
  };

  QString formatValue(const ReportObject& o, const QVariant& v) {
    // A null value prints empty in every format.
    if (v.isNull()) return QString();
    switch (o.format) {
      case DisplayFormat::None: return valueText(v);
      case DisplayFormat::Number: {
        bool ok = false;
        const double x = valueNumber(v, &ok);
        if (!ok) return valueText(v);
        // The pattern gives the number of decimals, clamped to 0–15: "3" gives 3 decimals, and a
        // non-numeric pattern gives 0.
        const int decimals = o.pattern.isEmpty() ? 2 : std::clamp(o.pattern.toInt(), 0, 15);
        return formatNumber(x, decimals, true);
      }
      case DisplayFormat::Amount: {
        bool ok = false;
        const double x = valueNumber(v, &ok);
        return ok ? FormatAmount(2, false, x) : valueText(v);
      }
      case DisplayFormat::Float: {
        bool ok = false;
        const double x = valueNumber(v, &ok);
        return ok ? formatFloat(o.pattern.isEmpty() ? QStringLiteral("0.00") : o.pattern, x) : valueText(v);
      }
      case DisplayFormat::Date: {
        const QString pattern = o.pattern.isEmpty() ? QString::fromLatin1(kShortDateFormat) : o.pattern;
        if (v.typeId() == QMetaType::QDate) return formatDateTime(pattern, v.toDate().startOfDay());
        if (v.typeId() == QMetaType::QDateTime) return formatDateTime(pattern, v.toDateTime());
        bool ok = false;
        const double serial = valueNumber(v, &ok);
        if (!ok) return valueText(v);
        // Numeric dates up to 10000 print as empty text.
        return serial <= 10000 ? QString() : formatDateTime(pattern, serial);
      }
    }
    return valueText(v);
  }

  Measured measure(const ReportBand& b) {
    Measured m;
    m.height = b.heightMm;
    for (const ReportObject& o : b.objects) {
      const CompiledObject& co = objects_[&o];
      // Hidden objects take no space and are never emitted.
      if (!isVisible(co.visible)) {
        m.hidden.insert(&o);
        continue;
      }
      double h = o.geometryMm.height();
      if (o.kind == ObjKind::Text) {
        QString text;
        QVariant single;
        for (const TextPart& p : co.parts) {
          if (!p.expression) {
            text += p.literal;
            continue;
          }
          QString err;
          const QVariant v = p.expression->evaluate(*this, &err);
          if (!err.isEmpty()) fail(QStringLiteral("Objekt \"%1\": %2").arg(o.name, err));
          text += formatValue(o, v);
          // Keeps the last expression's value. It is stored only when the whole text is exactly
          // one expression, so the prepared item can carry that raw value.
          single = v;
        }
        m.texts.insert(&o, text);
        if (co.parts.size() == 1 && co.parts[0].expression) m.values.insert(&o, single);
        // Stretching only makes an object taller, never shorter than its designed height.
        if (o.stretch && !text.isEmpty())
          h = std::max(h, layout::textHeightMm(o.font, text, o.geometryMm.width(), o.wordWrap, o.alignment));
      } else if (o.kind == ObjKind::RichText && co.expression) {
        QString err;
        const QVariant v = co.expression->evaluate(*this, &err);
        if (!err.isEmpty()) fail(QStringLiteral("Objekt \"%1\": %2").arg(o.name, err));
        auto doc = std::make_unique<QTextDocument>();
        const QString source = valueText(v);
        // Text starting with "{\rtf" after trimming is read as RTF. Anything else becomes plain
        // text in the object's font and colour.
        if (source.trimmed().startsWith(QLatin1String("{\\rtf"))) {
          if (!readRtf(source.toLatin1(), doc.get(), &err))
            fail(QStringLiteral("Objekt \"%1\": %2").arg(o.name, err));
        } else {
          doc->setPlainText(source);
          QTextCursor c(doc.get());
          c.select(QTextCursor::Document);
          QTextCharFormat f;
          f.setFont(layout::font(o.font));
          f.setForeground(o.textColor);
          c.mergeCharFormat(f);
        }
        layout::prepareDocument(doc.get(), o.geometryMm.width());
        if (o.stretch) {
          h = std::max(h, doc->size().height() / layout::kUnitsPerMm);
          // Among stretching rich texts, the tallest one so far becomes the one allowed to
          // continue on the next page.
          if (!m.rich || h > m.heights.value(m.rich)) m.rich = &o;
        }
        // The document's address is stored as void*; richDocs owns it, so it is valid only while
        // this Measured exists.
        m.values.insert(&o, QVariant::fromValue(static_cast<void*>(doc.get())));
        if (m.rich == &o) m.richDoc = doc.get();
        m.richDocs.push_back(std::move(doc));
      }
      m.heights.insert(&o, h);
      // The band grows to the bottom of its lowest stretching object. An object at y 5 mm that
      // grows to 30 mm in a 20 mm band makes the band 35 mm.
      if (b.stretch && (o.stretch || o.kind == ObjKind::RichText)) m.height = std::max(m.height, o.geometryMm.y() + h);
    }
    return m;
  }

  PreparedItem baseItem(const ReportObject& o, const QRectF& rect) {
    PreparedItem it;
    it.rectMm = rect;
    it.name = o.name;
    it.font = o.font;
    it.textColor = o.textColor;
    it.fillColor = o.fillColor;
    it.frame = o.frame;
    it.alignment = o.alignment;
    it.wordWrap = o.wordWrap;
    it.lineWidthMm = o.lineWidthMm;
    it.lineColor = o.lineColor;
    return it;
  }

  static void setRichItem(PreparedItem& it, const QTextDocument& doc) {
    it.kind = PreparedItem::Kind::RichText;
    it.text = doc.toPlainText();
    it.html = doc.toHtml();
    it.rtf = writeRtf(&doc);
  }

  void emitMeasured(const ReportBand& b, Measured& m, double y, bool skipRich) {
    QList<PreparedItem>& items = out_.pages.back().items;
    for (const ReportObject& o : b.objects) {
      if (m.hidden.contains(&o)) continue;
      if (skipRich && &o == m.rich) continue;
      // Measured heights apply only when both the band and the object stretch; otherwise the
      // designed height is used.
      const double h = b.stretch && o.stretch ? m.heights.value(&o, o.geometryMm.height()) : o.geometryMm.height();
      QRectF rect(contentLeft() + o.geometryMm.x(), y + o.geometryMm.y(), o.geometryMm.width(), h);
      // Lines are rebuilt from their two corners, so the line is drawn from the designed top-left
      // to the designed bottom-right.
      if (o.kind == ObjKind::Line) rect = QRectF(QPointF(contentLeft() + o.geometryMm.left(), y + o.geometryMm.top()),
                                                QPointF(contentLeft() + o.geometryMm.right(), y + o.geometryMm.bottom()));
      PreparedItem it = baseItem(o, rect);
      switch (o.kind) {
        case ObjKind::Text:
          it.kind = PreparedItem::Kind::Text;
          it.text = m.texts.value(&o);
          it.value = m.values.value(&o);
          break;
        case ObjKind::RichText: {
          const auto* doc = static_cast<const QTextDocument*>(m.values.value(&o).value<void*>());
          if (doc) setRichItem(it, *doc);
          break;
        }
        case ObjKind::Picture:
          it.kind = PreparedItem::Kind::Picture;
          it.picture = objects_[&o].picture;
          break;
        case ObjKind::Line: it.kind = PreparedItem::Kind::Line; break;
        case ObjKind::Rectangle: it.kind = PreparedItem::Kind::Rectangle; break;
      }
      items.append(std::move(it));
    }
  }

  void emitObjects(const ReportBand& b, double y) {
    Measured m = measure(b);
    emitMeasured(b, m, y, false);
  }

  double childHeight(const ReportBand& b) const {
    double h = 0;
    for (const ReportBand& c : b.bands)
      if (c.kind == BandKind::Child) h += c.heightMm + childHeight(c);
    return h;
  }

  void printChildren(const ReportBand& b) {
    for (const ReportBand& c : b.bands)
      if (c.kind == BandKind::Child) printBand(c);
  }

  // A part of doc from line-start position `from` that fits into `available`
  // millimetres; returns the position where the rest begins (end: all fit).
  static int splitPosition(QTextDocument& doc, int from, double available, double* usedMm) {
    const double fromY = lineTop(doc, from);
    // The limit is in layout units, measured from the top of the line at from.
    const double limit = fromY + available * layout::kUnitsPerMm;
    int split = -1;
    double bottom = fromY;
    for (QTextBlock block = doc.findBlock(from); block.isValid(); block = block.next()) {
      QTextLayout* l = block.layout();
      const QPointF origin = l->position();
      for (int i = 0; i < l->lineCount(); ++i) {
        const QTextLine line = l->lineAt(i);
        const int pos = block.position() + line.textStart();
        // Skips lines in the first block that begin before from.
        if (pos < from) continue;
        const double lineBottom = origin.y() + line.y() + line.height();
        // The first line whose bottom passes the limit starts the rest. With 16-unit lines and 20
        // mm (75.6 units) available, four lines fit (64 units, about 16.9 mm used) and the split
        // is at the fifth line; if every line fits, split stays -1.
        if (lineBottom > limit + 1e-6) {
          split = pos;
          break;
        }
        bottom = lineBottom;
      }
      if (split >= 0) break;
    }
    *usedMm = (bottom - fromY) / layout::kUnitsPerMm;
    return split;
  }

  static double lineTop(QTextDocument& doc, int pos) {
    const QTextBlock block = doc.findBlock(pos);
    // A position past the end maps to the document's full height.
    if (!block.isValid()) return doc.size().height();
    QTextLayout* l = block.layout();
    const QTextLine line = l->lineForTextPosition(pos - block.position());
    return l->position().y() + (line.isValid() ? line.y() : 0);
  }

  // The characters [from, to) of doc as a document of their own; formats and tab stops stay.
  static std::unique_ptr<QTextDocument> part(const QTextDocument& doc, int from, int to, double widthMm) {
    // The clone keeps all formats. The tail is removed first so that position from is still valid
    // when the head is removed.
    std::unique_ptr<QTextDocument> p(doc.clone());
    QTextCursor c(p.get());
    const int end = p->characterCount() - 1;
    if (to >= 0 && to < end) {
      c.setPosition(to);
      c.setPosition(end, QTextCursor::KeepAnchor);
      c.removeSelectedText();
    }
    if (from > 0) {
      c.setPosition(0);
      c.setPosition(from, QTextCursor::KeepAnchor);
      c.removeSelectedText();
    }
    layout::prepareDocument(p.get(), widthMm);
    return p;
  }

  void printBand(const ReportBand& b) {
    const CompiledBand& cb = bands_[&b];
    if (!isVisible(cb.visible)) return;
    // startNewPage breaks only if something is already on the page, and never inside page headers.
    if (b.startNewPage && !pageFresh() && !inPageHeader_) newPage();
    Measured m = measure(b);
    double height = m.height;
    // keepTogether adds the Child bands' heights, so the band moves to a new page together with
    // its children.
    const double needed = height + (b.keepTogether ? childHeight(b) : 0);
    if (!inPageHeader_ && y_ + needed > bottom_ + 1e-6 && !pageFresh()) {
      // A rich text that starts here may continue on the next page.
      const bool continues = m.rich && b.stretch && y_ + m.rich->geometryMm.y() + 10.0 <= bottom_ && !b.keepTogether;
      if (!continues) {
        newPage();
        // Measured again because values such as Page have changed on the new page.
        m = measure(b);
        height = m.height;
      }
    }
    if (m.rich && b.stretch && y_ + height > bottom_ + 1e-6 && !inPageHeader_) {
      printContinuing(b, m);
    } else {
      emitMeasured(b, m, y_, false);
      y_ += height;
    }
    // Child bands follow directly below, with their own page-break checks.
    printChildren(b);
  }

  void printContinuing(const ReportBand& b, Measured& m) {
    const ReportObject& o = *m.rich;
    QTextDocument& doc = *m.richDoc;
    // Every other object is emitted at the band's first position; only the rich text is split
    // across pages.
    emitMeasured(b, m, y_, true);
    // The band's space below the rich text, added once after the last part.
    const double fixedBelow = m.height - (o.geometryMm.y() + m.heights.value(&o));
    int from = 0;
    double top = y_ + o.geometryMm.y();
    for (;;) {
      double used = 0;
      const int split = splitPosition(doc, from, bottom_ - top, &used);
      // If no line fits, a fresh page aborts the run; otherwise a page break follows and the same
      // position is tried again.
      if (split == from) {  // not even one line fits on a fresh page: print it anyway
        if (pageFresh()) fail(QStringLiteral("Objekt \"%1\": Eine Zeile ist höher als die Seite.").arg(o.name));
      }
      if (split != from) {
        auto p = part(doc, from, split, o.geometryMm.width());
        PreparedItem it = baseItem(o, QRectF(contentLeft() + o.geometryMm.x(), top, o.geometryMm.width(), used));
        setRichItem(it, *p);
        out_.pages.back().items.append(std::move(it));
      }
      if (split < 0) {
        y_ = top + used + std::max(0.0, fixedBelow);
        return;
      }
      newPage();
      // Advances only when a part was printed; otherwise the same text is retried on the new page.
      from = split == from ? from : split;
      top = y_;
    }
  }

  // ---- data bands ------------------------------------------------------

  QList<const ReportBand*> childrenOf(const ReportBand& b, BandKind kind) const {
    QList<const ReportBand*> out;
    for (const ReportBand& c : b.bands)
      if (c.kind == kind) out.append(&c);
    return out;
  }

  QVariantList groupKeys(const QList<const ReportBand*>& groups) {
    QVariantList keys;
    for (const ReportBand* g : groups) {
      QString err;
      const QVariant v = bands_[g].condition->evaluate(*this, &err);
      if (!err.isEmpty()) fail(QStringLiteral("%1: %2").arg(describe(*g), err));
      keys.append(v);
    }
    return keys;
  }

  void accumulate(const ReportBand* band) {
    for (Aggregate& a : aggregates_) {
      if (a.data != band) continue;
      if (a.kind == AggregateKind::Count) {
        ++a.count;
        continue;
      }
      QString err;
      bool failed = false;
      const QVariant v = evaluateNode(a.argument, *this, &err, &failed);
      if (failed) fail(err);
      if (v.isNull()) continue;
      bool ok = false;
      const double x = valueNumber(v, &ok);
      if (ok) a.sum += x;
      ++a.count;
      if (!a.min.isValid() || (ok ? x < valueNumber(a.min) : valueText(v) < valueText(a.min))) a.min = v;
      if (!a.max.isValid() || (ok ? x > valueNumber(a.max) : valueText(v) > valueText(a.max))) a.max = v;
    }
  }

  void resetAggregates(const ReportBand* band, const ReportBand* group) {
    for (Aggregate& a : aggregates_)
      if (a.data == band && (group ? a.group == group : true)) a.reset();
  }

  void printGroupFooters(const QList<const ReportBand*>& groups, int from) {
    for (int g = int(groups.size()) - 1; g >= from; --g)
      for (const ReportBand* f : childrenOf(*groups[g], BandKind::GroupFooter)) printBand(*f);
  }

  void runData(const ReportBand& band, DataCursor* outer) {
    std::unique_ptr<DataCursor> cursor, peek;
    const DataSetInfo* info = band.dataSet.isEmpty() ? nullptr : setInfo(band.dataSet);
    // Without a set, or with an endless set, rows are not limited by end of data but by rowCount,
    // at least 1.
    const bool bounded = !info || info->endless;
    if (info) {
      cursor = data_.open(info->caption, outer);
      if (!cursor) fail(QStringLiteral("Den Datensatz \"%1\" gibt es nicht.").arg(band.dataSet));
      cursor->first();
    }
    const QList<const ReportBand*> groups = childrenOf(band, BandKind::GroupHeader);
    // A second cursor one row ahead, opened only when there are groups, so that the next row's
    // group keys can be compared.
    if (!groups.isEmpty() && info && !bounded) {
      peek = data_.open(info->caption, outer);
      if (peek) peek->first(), peek->next();
    }
    // A bounded band with rowCount 0 prints 1 row; an unbounded one with rowCount 0 prints until
    // end of data.
    const int limit = bounded ? std::max(1, band.rowCount) : (band.rowCount > 0 ? band.rowCount : INT_MAX);
    // An empty set prints nothing, not even headers or footers.
    if (!bounded && cursor->eof()) return;
    frames_.append({&band, info ? info->caption : QString(), cursor.get(), 0});
    resetAggregates(&band, nullptr);
    for (const ReportBand* h : childrenOf(band, BandKind::DataHeader)) printBand(*h);
    int groupFrom = 0;
    for (int row = 0; row < limit; ++row) {
      if (!bounded && cursor->eof()) break;
      frames_.back().line = row + 1;
      // groupFrom is the outermost group that changed. The first row opens all groups; later rows
      // reset and reprint only that group and the ones inside it.
      for (int g = groupFrom; g < groups.size(); ++g) {
        resetAggregates(&band, groups[g]);
        printBand(*groups[g]);
      }
      // Runs before the band prints, so the row's own value is already included in the band's
      // aggregates.
      accumulate(&band);
      frames_.back().rowsPrinted = true;
      printBand(band);
      // Details follow the innermost band that has a set, also through bands without one.
      for (const ReportBand* detail : childrenOf(band, BandKind::Data)) runData(*detail, cursor ? cursor.get() : outer);
      // Which groups end after this row: compare with the next row through the peek cursor.
      const bool last = row + 1 >= limit || (bounded ? true : (peek ? peek->eof() : false));
      if (!groups.isEmpty()) {
        groupFrom = 0;
        if (!last && peek) {
          // Keys are evaluated on the current row, then on the next one by pointing the frame at
          // the peek cursor, then the cursor is restored. Keys [1, "A"] against [1, "B"] give
          // groupFrom 1, so only the inner group closes and reopens.
          const QVariantList now = groupKeys(groups);
          frames_.back().cursor = peek.get();
          const QVariantList next = groupKeys(groups);
          frames_.back().cursor = cursor.get();
          groupFrom = int(groups.size());
          for (int g = 0; g < groups.size(); ++g) {
            if (valueText(now[g]) != valueText(next[g])) {
              groupFrom = g;
              break;
            }
          }
        }
        // Footers print innermost first, down to groupFrom; on the last row groupFrom is 0, so
        // every group closes.
        printGroupFooters(groups, groupFrom);
      }
      if (cursor) cursor->next();
      if (peek) peek->next();
      // Checks for cancellation every 200 rows.
      if (progress_ && (row % 200) == 199 && !progress_(std::min(99, page_ / 2))) throw Cancelled{};
      if (bounded && row + 1 >= limit) break;
    }
    // Cleared so that data footers forcing a new page do not repeat this band's column heads.
    frames_.back().rowsPrinted = false;
    for (const ReportBand* f : childrenOf(band, BandKind::DataFooter)) printBand(*f);
    frames_.removeLast();
  }

  const ReportTemplate& t_;
  ReportDataProvider& data_;
  std::function<bool(int)> progress_;
  QList<DataSetInfo> sets_;
  QHash<const ReportObject*, CompiledObject> objects_;
  QHash<const ReportBand*, CompiledBand> bands_;
  QList<const ReportBand*> ancestry_;
  QList<std::pair<AggregateCall, QList<const ReportBand*>>> pendingAggregates_;
  QList<Aggregate> aggregates_;
  bool usesTotalPages_ = false;
  QList<Frame> frames_;
  // Free cursors, keyed by lowercased set name.
  std::map<QString, std::unique_ptr<DataCursor>> freeCursors_;
  QDateTime now_;
  PreparedReport out_;
  int page_ = 0;
  int totalPages_ = 0;
  // y_ is the next free position in mm, bottom_ the last usable position above the footers, and
  // pageTop_ the position just below the page headers.
  double y_ = 0, bottom_ = 0, pageTop_ = 0;
  bool inPageHeader_ = false;
};

}  // namespace

PrepareResult prepareReport(const ReportTemplate& report, ReportDataProvider& data,
                            const std::function<bool(int percent)>& progress) {
  Engine engine(report, data, progress);
  return engine.run();
}

// No template is used: Page and TotalPages are 1, and fields come from each set's first row.
QVariant evaluateExpression(const QString& expression, ReportDataProvider& data, QString* error) {
  Engine engine(data);
  return engine.evaluate(expression, error);
}

}  // namespace fv::reports
