// The report engine against raw painting in the same run: a 10,000-row
// customer list and a 1,000-position invoice, each laid out from its standard
// template and written to PDF, against the same lines drawn with QPainter
// into QPdfWriter; each figure the median of several rounds. The data come
// from a table provider (the database-backed calculator is measured at
// integration); the invoice also prints the share of time spent in data access.
#include "bench/BenchUtil.h"
#include "reports/engine/PagePainter.h"
#include "reports/engine/ReportEngine.h"
#include "reports/engine/TemplateFormat.h"
#include "reports/tests/InvoiceFixture.h"

#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

using namespace fv::reports;

namespace {

constexpr int kRounds = 3;
constexpr int kCustomers = 10000;

// Loads a shipped template from the Qt resources by its base name: "kundenliste" becomes
// :/reports/templates/kundenliste.fvr. Only the report part of the parse result is kept. Each
// template is parsed once, before the timed rounds, so parsing is not part of any figure.
std::shared_ptr<const ReportTemplate> standard(const QString& name) {
  QFile f(QStringLiteral(":/reports/templates/%1.fvr").arg(name));
  f.open(QIODevice::ReadOnly);
  return parseTemplate(f.readAll()).report;
}

// Counts the time the engine spends asking the provider.
class TimedProvider : public ReportDataProvider {
 public:
  // Holds a reference to the wrapped provider, so that provider must outlive this object. In main
  // the TableProvider invoice is declared before the wrapper that reads it.
  explicit TimedProvider(ReportDataProvider& inner) : inner_(inner) {}
  // Converts the summed nanoseconds to seconds: 250,000,000 ns gives 0.25 s.
  double seconds() const { return double(nanos_) / 1e9; }
  // Called at the start of each invoice round, so the share printed later covers one round and not
  // the sum of all rounds.
  void reset() { nanos_ = 0; }

  QList<DataSetInfo> dataSets() const override { return inner_.dataSets(); }
  // Times the inner open and adds it to the shared total. When the engine passes an outer cursor,
  // that cursor came from this provider, so it is unwrapped to the inner cursor the wrapped
  // provider knows.
  std::unique_ptr<DataCursor> open(const QString& caption, DataCursor* outer) override {
    QElapsedTimer t;
    t.start();
    // Precondition: a non-null outer must be a cursor returned by this provider's own open, since
    // it is cast to Cursor without a check.
    DataCursor* innerOuter = outer ? static_cast<Cursor*>(outer)->inner.get() : nullptr;
    auto c = inner_.open(caption, innerOuter);
    // The time is added before the null check, so an open that yields no cursor still counts as
    // data access.
    nanos_ += t.nsecsElapsed();
    if (!c) return nullptr;
    // The new cursor refers to the same counter, so its later reads add to the total the opens
    // feed.
    return std::make_unique<Cursor>(std::move(c), nanos_);
  }
  // Document start, the function list and function calls pass straight through untimed. Only opens
  // and cursor first, next and value count as data access.
  void beginDocument() override { inner_.beginDocument(); }
  QList<FunctionInfo> functions() const override { return inner_.functions(); }
  bool callFunction(const QString& name, const QVariantList& args, QVariant* result, QString* error) override {
    return inner_.callFunction(name, args, result, error);
  }

 private:
  // Wraps one inner cursor and adds the time of each first, next and value call to the provider's
  // counter.
  struct Cursor : DataCursor {
    Cursor(std::unique_ptr<DataCursor> c, qint64& n) : inner(std::move(c)), nanos(n) {}
    // Runs f under a local guard whose destructor adds the elapsed time after f has returned. The
    // same code therefore serves calls with a result (value) and without one (first, next), and
    // passes the result straight through.
    template <typename F>
    auto timed(F f) {
      QElapsedTimer t;
      t.start();
      struct Add {
        QElapsedTimer& t;
        qint64& n;
        ~Add() { n += t.nsecsElapsed(); }
      } add{t, nanos};
      return f();
    }
    void first() override { timed([&] { inner->first(); }); }
    void next() override { timed([&] { inner->next(); }); }
    bool eof() const override { return inner->eof(); }
    QVariant value(const QString& field) override { return timed([&] { return inner->value(field); }); }
    std::unique_ptr<DataCursor> inner;
    // Refers to the provider's nanos_, so the provider must outlive every cursor it hands out.
    qint64& nanos;
  };
  ReportDataProvider& inner_;
  qint64 nanos_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // The offscreen platform lets QApplication start where no display is present.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Every PDF goes into this temporary folder, which is removed when dir is destroyed at the end
  // of main.
  QTemporaryDir dir;

  // --- customer list -----------------------------------------------------
  test::TableProvider customers;
  // Each row holds ID, name, street, postcode and town. The street number cycles 1..200. The
  // postcode is 10000 + i % 89999 padded to five digits, so i = 5 gives 10005.
  QList<QVariantList> rows;
  for (int i = 0; i < kCustomers; ++i)
    rows.append({i + 1, QStringLiteral("Kunde %1 GmbH & Co. KG").arg(i + 1), QStringLiteral("Hauptstraße %1").arg(i % 200 + 1),
                 QStringLiteral("%1").arg(10000 + i % 89999, 5, 10, QLatin1Char('0')), QStringLiteral("Musterstadt")});
  customers.add(QStringLiteral("Kunden [alle]"),
                {QStringLiteral("ID"), QStringLiteral("Name"), QStringLiteral("Strasse"), QStringLiteral("PLZ"), QStringLiteral("Ort")},
                rows);
  const auto list = standard(QStringLiteral("kundenliste"));
  int listPages = 0;
  // Each round lays out the whole list and writes it to the same path, replacing the previous
  // round's file. The page count kept for the summary is that of the last round.
  const double oursList = fv::bench::medianSeconds(kRounds, [&] {
    const PrepareResult r = prepareReport(*list, customers);
    listPages = int(r.prepared.pages.size());
    writePdf(r.prepared, dir.filePath(QStringLiteral("liste.pdf")), nullptr);
  });
  // Raw: the same rows, four columns each, the page head and foot, as many pages.
  const double rawList = fv::bench::medianSeconds(kRounds, [&] {
    QPdfWriter writer(dir.filePath(QStringLiteral("liste-raw.pdf")));
    // At 1200 dpi with zero margins, painter coordinates are device dots from the page edge. s
    // turns millimetres into dots: 1200 / 25.4 ≈ 47.24 dots per mm. All positions below are
    // written in mm times s.
    writer.setResolution(1200);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&writer);
    const double s = 1200 / 25.4;
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(10);
    QFont head = f;
    head.setBold(true);
    int page = 1;
    // y is in mm. Rows start at 32 mm, just below the rule drawn at 30.5 mm under the column
    // heads.
    double y = 15 + 17;
    // Draws title, four column heads, rule and page number, then leaves the body font set for the
    // rows. It is called for the first page and again after every page break.
    auto pageFrame = [&] {
      p.setFont(head);
      p.drawText(QRectF(20 * s, 15 * s, 120 * s, 8 * s), Qt::AlignLeft, QStringLiteral("Kundenliste"));
      for (const auto& [t, x] : {std::pair{QStringLiteral("Name"), 0}, {QStringLiteral("Straße"), 62}, {QStringLiteral("PLZ"), 114},
                                 {QStringLiteral("Ort"), 130}})
        p.drawText(QRectF((20 + x) * s, 25 * s, 50 * s, 5 * s), Qt::AlignLeft, t);
      p.drawLine(QPointF(20 * s, 30.5 * s), QPointF(195 * s, 30.5 * s));
      p.setFont(f);
      p.drawText(QRectF(20 * s, 276 * s, 175 * s, 5 * s), Qt::AlignHCenter, QStringLiteral("Seite %1").arg(page));
    };
    pageFrame();
    for (const QVariantList& r : rows) {
      // A page break comes when the next 5 mm row would pass 275 mm (297 minus 15 minus 7). From y
      // = 32, rows at 32..267 fit, so each page holds 48 rows and 10,000 rows need 209 pages.
      if (y + 5 > 297 - 15 - 7) {
        writer.newPage();
        ++page;
        y = 15 + 17;
        pageFrame();
      }
      // The ID in column 0 is not drawn. Only name, street, postcode and town are drawn, the four
      // columns named in the head.
      p.drawText(QRectF(20 * s, y * s, 60 * s, 5 * s), Qt::AlignLeft, r[1].toString());
      p.drawText(QRectF(82 * s, y * s, 50 * s, 5 * s), Qt::AlignLeft, r[2].toString());
      p.drawText(QRectF(134 * s, y * s, 14 * s, 5 * s), Qt::AlignLeft, r[3].toString());
      p.drawText(QRectF(150 * s, y * s, 45 * s, 5 * s), Qt::AlignLeft, r[4].toString());
      y += 5;
    }
  });
  std::printf("customer list: %d rows, %d pages\n", kCustomers, listPages);
  fv::bench::report("10,000-row customer list to PDF", oursList, rawList, "2x");

  // --- invoice ----------------------------------------------------------------
  test::TableProvider invoice;
  test::fillInvoice(invoice, 994);  // 1, 2, 2.1, 2.1.1, 2.1.2, 2.2 and 994 more: 1,000 positions
  // The engine reads through the timing wrapper, so data access can be told apart from layout and
  // PDF writing.
  TimedProvider timed(invoice);
  const auto tmpl = standard(QStringLiteral("angebot-rechnung"));
  int invoicePages = 0;
  double dataShare = 0;
  // Each round resets the counter, then times prepare and write together.
  const double oursInvoice = fv::bench::medianSeconds(kRounds, [&] {
    timed.reset();
    QElapsedTimer t;
    t.start();
    const PrepareResult r = prepareReport(*tmpl, timed);
    writePdf(r.prepared, dir.filePath(QStringLiteral("rechnung.pdf")), nullptr);
    // The share is provider time over the round's total: 0.2 s of 1.0 s gives 20 %. Only the last
    // round's value survives to be printed.
    dataShare = timed.seconds() / (double(t.nsecsElapsed()) / 1e9);
    invoicePages = int(r.prepared.pages.size());
  });
  QList<QStringList> lines;
  // Takes columns 2 and 3 of each fixture row and adds fixed texts for quantity, unit, price, tax
  // and total, giving the seven cells drawn per line.
  auto addLevel = [&](const QString& caption) {
    for (const QVariantList& r : invoice.table(caption)->rows)
      lines.append({r[2].toString(), r[3].toString(), QStringLiteral("1,00"), QStringLiteral("Stk."), QStringLiteral("22,50"),
                    QStringLiteral("19 %"), QStringLiteral("22,50")});
  };
  // Lines are appended level by level: all of level 1, then level 2, then level 3.
  for (const char* c : {"Positionen (Ebene 1)", "Positionen (Ebene 2)", "Positionen (Ebene 3)"}) addLevel(QString::fromLatin1(c));
  const double rawInvoice = fv::bench::medianSeconds(kRounds, [&] {
    QPdfWriter writer(dir.filePath(QStringLiteral("rechnung-raw.pdf")));
    writer.setResolution(1200);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter p(&writer);
    const double s = 1200 / 25.4;
    QFont f(QStringLiteral("Arial"));
    f.setPointSizeF(10);
    p.setFont(f);
    // Column x offsets and widths are in mm from the 20 mm left edge, each with its alignment.
    // Only the second column wraps its text.
    static const double xs[] = {0, 18, 88, 106, 120, 141, 153};
    static const double ws[] = {16, 68, 16, 14, 21, 12, 22};
    static const int align[] = {Qt::AlignLeft, Qt::AlignLeft | Qt::TextWordWrap, Qt::AlignRight, Qt::AlignLeft,
                                Qt::AlignRight, Qt::AlignRight, Qt::AlignRight};
    // The first page starts at 80 mm, later pages at 23 mm. Each line takes a fixed 10 mm.
    double y = 80;
    for (const QStringList& line : lines) {
      // The break uses the same 275 mm limit as the list. The first page holds lines at 80..260
      // (19 lines) and later pages hold lines at 23..263 (25 lines).
      if (y + 10 > 297 - 15 - 7) {
        writer.newPage();
        y = 23;
      }
      for (int c = 0; c < 7; ++c) p.drawText(QRectF((20 + xs[c]) * s, y * s, ws[c] * s, 10 * s), align[c], line[c]);
      y += 10;
    }
  });
  std::printf("invoice: %lld positions, %d pages, data access %.1f %% of our time\n", qlonglong(lines.size()), invoicePages,
              dataShare * 100);
  fv::bench::report("1,000-position invoice to PDF", oursInvoice, rawInvoice, "3x");
  return 0;
}
