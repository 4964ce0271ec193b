/*
 * Serves report templates their data. TFastReportCalculator implements ReportDataProvider over a
 * shared catalogue of data-set descriptions, per-run state and a family of cursors. The catalogue
 * holds fixed sets, the offer/invoice document sets and two sets per element type; it is built
 * once and can be shared from a global calculator. description and dataSets filter the catalogue
 * by the calculator's Art and global flag, then add user-defined sets, which are loaded lazily.
 * open picks a cursor by the set's kind: fixed values, element rows read by SQL, document rows, or
 * positions that follow the enclosing position band. Report numbers and filter answers live in
 * State, which beginDocument resets.
 */
#include "reports/data/ReportCalculator.h"

#include "core/DateSerial.h"
#include "core/ScriptingInterface.h"
#include "db/DatabaseHandler.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBean.h"
#include "model/EBAngebotRechnung.h"
#include "model/EBAngebotRechnungPosition.h"
#include "model/EBKontakt.h"
#include "model/EBKunde.h"
#include "model/EBLieferant.h"
#include "model/EBMandant.h"
#include "platform/Notifier.h"
#include "reports/data/UserDataSets.h"
#include "ui/main/ElementPicker.h"
#include "ui/main/FilterList.h"

#include <QDateTime>
#include <QUuid>

namespace fv::reports {

namespace {

// Field list of the Allgemein set, in display order. The three report-number names must match
// kNrLang, kNrRandom and kNrKurz, which fixedValue answers itself; every other name goes to
// programValue.
const char *const kFixedAllgemein[] = {
    "Berichtnummer (weltweit eindeutig,fortlaufend)", "Berichtnummer (weltweit eindeutig,nicht fortlaufend)",
    "Berichtnummer (im Programm eindeutig,fortlaufend)", "Nutzerlogin", "Nutzername", "Windows-Nutzer",
    "Computername", "Programmversion", "Programmname", "Programm-URL", "Programm-URLHTTP", "Programm-Email",
    "Absender"};
const char *const kNrLang = "Berichtnummer (weltweit eindeutig,fortlaufend)";
const char *const kNrRandom = "Berichtnummer (weltweit eindeutig,nicht fortlaufend)";
const char *const kNrKurz = "Berichtnummer (im Programm eindeutig,fortlaufend)";

bool same(const QString &a, const char *b) { return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0; }

bool isDateType(TEBDataType t) { return t == dtDate || t == dtDateTime || t == dtTime; }
// Relies on dtFloat through dtPercent being contiguous in TEBDataType.
bool isFloatType(TEBDataType t) { return t >= dtFloat && t <= dtPercent; }

// A stored value as the template sees it: dates as dates (empty at 10000 or
// less), amounts as double, flags as bool.
QVariant typed(const QVariant &raw, TEBDataType type) {
  // Dates are stored as serial numbers. An empty one becomes a null QDate for date fields and a
  // null QDateTime for date-time and time fields.
  if (isDateType(type)) {
    const double serial = raw.toDouble();
    if (type == dtDate) return isEmptyDate(serial) ? QVariant(QDate()) : QVariant(serialToDate(serial));
    return isEmptyDate(serial) ? QVariant(QDateTime()) : QVariant(serialToDateTime(serial));
  }
  // Null numbers become 0, or 0.0 for floats, so exports keep a numeric column; a null of any
  // other type becomes empty text.
  if (isFloatType(type)) return raw.isNull() ? QVariant(0.0) : QVariant(raw.toDouble());
  if (type == dtBoolean) return QVariant(raw.toBool());
  if (type == dtInteger || type == dtEnumFix || type == dtREFERENCE) return raw.isNull() ? QVariant(0) : QVariant(raw.toLongLong());
  if (raw.isNull()) return QVariant(QString());
  return raw;
}

// The declared type of a value name or path of a bean; nullopt when unknown.
std::optional<TEBDataType> declaredType(TEntityBean *bean, const QString &path) {
  // A dotted path is split at its last dot: for "Adressat.Name" the bean reached by "Adressat"
  // must own "Name". CreatedTime and ModifiedTime are not in the structure but are treated as
  // date-time.
  TEntityBean *owner = bean;
  QString last = path;
  const int dot = int(path.lastIndexOf(u'.'));
  if (dot >= 0) {
    owner = bean->GetEntityBean(path.left(dot));
    last = path.mid(dot + 1);
  }
  if (!owner) return std::nullopt;
  const int idx = owner->Structure().indexOf(last.toLower());
  if (idx < 0) {
    if (same(last, "CreatedTime") || same(last, "ModifiedTime")) return dtDateTime;
    return std::nullopt;
  }
  return owner->Structure().Values[size_t(idx)].DataType;
}

// A bean's value typed; empty text when the bean has no such value.
QVariant beanValue(TEntityBean *bean, const QString &path) {
  if (!bean) return QString();
  // Any exception from reading, such as an unknown name, yields empty text rather than stopping
  // the run.
  try {
    const QVariant raw = bean->GetValue(path);
    const auto type = declaredType(bean, path);
    return type ? typed(raw, *type) : raw;
  } catch (...) {
    return QString();
  }
}

// Display names keep their order in fields, and valueByField is keyed by the lowercased display
// name, so lookups ignore case.
void addField(DataSetDescription &d, const QString &display, const QString &value) {
  d.fields << display;
  d.valueByField.insert(display.toLower(), value);
}

void addClassFields(DataSetDescription &d, const TEntityBeanClass &cls, const QString &prefix = {}) {
  for (const fv::ValueDecl &v : cls.Structure().Values)
    addField(d, prefix + displayFieldName(v.NameCaseSensitive), prefix + v.NameCaseSensitive);
}

} // namespace

// Parent and Child become their German display words. Every ASCII lowercase letter at the start or
// after a space, hyphen, dot or underscore is upper-cased, so "kunde.name_neu" gives
// "Kunde.Name_Neu".
QString displayFieldName(const QString &valueName) {
  if (valueName.compare(QLatin1String("Parent"), Qt::CaseInsensitive) == 0) return QStringLiteral("Übergeordnet");
  if (valueName.compare(QLatin1String("Child"), Qt::CaseInsensitive) == 0) return QStringLiteral("Untergeordnet");
  QString out = valueName;
  bool up = true;
  for (QChar &c : out) {
    if (up && c.unicode() < 128 && c.isLower()) c = c.toUpper();
    up = c == u' ' || c == u'-' || c == u'.' || c == u'_';
  }
  return out;
}

// Undoes only the Parent/Child renaming, one segment at a time; capitalisation stays, since value
// lookups in this file lowercase names.
QString valueNameFromDisplay(const QString &path) {
  QStringList parts = path.split(u'.');
  for (QString &p : parts) {
    if (p.compare(QStringLiteral("Übergeordnet"), Qt::CaseInsensitive) == 0) p = QStringLiteral("Parent");
    else if (p.compare(QStringLiteral("Untergeordnet"), Qt::CaseInsensitive) == 0) p = QStringLiteral("Child");
  }
  return parts.join(u'.');
}

QString captionFromClassName(const QString &className) {
  return className.startsWith(QLatin1String("TEB")) ? className.mid(3) : className;
}

// Collects every hex digit of the text into a 128-bit number, skipping braces and hyphens, and
// prints it in decimal padded to 39 digits, the length of the largest 128-bit value. For example,
// a GUID whose only nonzero digit is a final A gives 37 zeros followed by 10.
QString guidToDecimal(const QString &guid) {
  unsigned __int128 n = 0;
  for (QChar c : guid) {
    const int d = c.isDigit() ? c.unicode() - '0'
                  : (c >= u'a' && c <= u'f') ? c.unicode() - 'a' + 10
                  : (c >= u'A' && c <= u'F') ? c.unicode() - 'A' + 10
                                             : -1;
    if (d >= 0) n = (n << 4) | unsigned(d);
  }
  QString digits;
  do {
    digits.prepend(QChar(u'0' + int(n % 10)));
    n /= 10;
  } while (n != 0);
  return digits.rightJustified(39, u'0');
}

// ---------------------------------------------------------------------------

struct TFastReportCalculator::Catalogue {
  // This order is the order in which dataSets reports the catalogue sets.
  std::vector<DataSetDescription> sets;  // in catalogue order

  const DataSetDescription *byId(int id) const {
    for (const DataSetDescription &d : sets)
      if (d.id == id) return &d;
    return nullptr;
  }
  // Compares ignoring case and returns the first match, so a later duplicate caption is never
  // found.
  const DataSetDescription *byCaption(const QString &caption) const {
    for (const DataSetDescription &d : sets)
      if (d.caption.compare(caption, Qt::CaseInsensitive) == 0) return &d;
    return nullptr;
  }

  // Builds every set without regard to Art: fixed sets, then the document sets under their dataset
  // ids, then two sets per element type. Whether a calculator may use a set is decided later by
  // offered().
  static std::shared_ptr<const Catalogue> build(const TElementTypInfos *types) {
    auto c = std::make_shared<Catalogue>();
    // Fixed-set fields map to themselves, since fixedValue and programValue answer them by display
    // name.
    auto fixed = [&](int id, const char *caption, QStringList fields) {
      DataSetDescription d;
      d.id = id;
      d.caption = QString::fromUtf8(caption);
      for (const QString &f : fields) addField(d, f, f);
      c->sets.push_back(std::move(d));
    };
    QStringList allgemein;
    for (const char *f : kFixedAllgemein) allgemein << QString::fromUtf8(f);
    fixed(dataset::Allgemein, "Allgemein", allgemein);
    fixed(dataset::KopfFusszeile, "Kopf- und Fußzeile", {QStringLiteral("Kopfzeile (RTF)"), QStringLiteral("Fußzeile (RTF)")});

    const TEntityBeanClass &doc = TEBAngebotRechnung::StaticClass();
    const TEntityBeanClass &pos = TEBAngebotRechnungPosition::StaticClass();
    // Returns a reference to the element just pushed, which stays valid only until the next
    // push_back may reallocate, so each caller fills its set before creating the next one.
    auto document = [&](int id, const QString &caption) -> DataSetDescription & {
      DataSetDescription d;
      d.id = id;
      d.kind = DataSetDescription::Kind::Document;
      d.caption = caption;
      addField(d, QStringLiteral("ID"), QStringLiteral("ID"));
      c->sets.push_back(std::move(d));
      return c->sets.back();
    };
    {
      DataSetDescription &d = document(dataset::AngebotRechnung, QStringLiteral("Angebot/Rechnung"));
      addClassFields(d, doc);
      for (const char *f : {"Nummer", "Anrede (RTF)", "Abschluss (RTF)", "Anlagen (RTF)"})
        addField(d, QString::fromUtf8(f), QString::fromUtf8(f));
      QStringList kunde;
      // The Adressat fields come from the customer class plus the bookkeeping columns, whatever
      // class the actual addressee has.
      for (const fv::ValueDecl &v : TEBKunde::StaticClass().Structure().Values) kunde << v.NameCaseSensitive;
      kunde << QStringLiteral("CreatedTime") << QStringLiteral("CreatedUser") << QStringLiteral("ModifiedTime")
            << QStringLiteral("ModifiedUser") << QStringLiteral("OwnerUser") << QStringLiteral("ID");
      for (const QString &v : kunde) addField(d, "Adressat." + displayFieldName(v), "Adressat." + v);
    }
    const std::pair<int, const char *> single[] = {
        {dataset::Angebotsnummer, "Angebotsnummer"}, {dataset::Rechnungsnummer, "Rechnungsnummer"},
        {dataset::Angebotsdatum, "Angebotsdatum"},   {dataset::Rechnungsdatum, "Rechnungsdatum"},
        {dataset::Bindefrist, "Bindefrist"},         {dataset::Faelligkeit, "Faelligkeit"},
        {dataset::Leistungszeitraum, "Leistungszeitraum"}};
    // Parallel to single: entry i is the only field of set i, so Angebotsdatum gets the field
    // Datum.
    const char *singleField[] = {"Nummer", "Nummer", "Datum", "Datum", "Bindefrist", "Faelligkeit", "Leistungszeitraum"};
    for (size_t i = 0; i < std::size(single); ++i) {
      DataSetDescription &d = document(single[i].first, "Angebot/Rechnung-" + QString::fromUtf8(single[i].second));
      addField(d, QString::fromUtf8(singleField[i]), QString::fromUtf8(singleField[i]));
    }
    {
      DataSetDescription &d = document(dataset::MwStSplitting, QStringLiteral("Angebot/Rechnung-MwStSplitting"));
      for (const char *f : {"SplitNetto", "SplitMwSt", "SplitMwStSatz", "SplitBrutto"})
        addField(d, QString::fromUtf8(f), QString::fromUtf8(f));
    }
    // openDocumentSet derives the level as id minus PositionenEbene1, so the five position ids
    // must be consecutive.
    for (int level = 1; level <= 5; ++level) {
      DataSetDescription &d = document(dataset::PositionenEbene1 + level - 1,
                                       level <= 4 ? QStringLiteral("Positionen (Ebene %1)").arg(level)
                                                  : QStringLiteral("Positionen (alle weiteren Unterebenen)"));
      addClassFields(d, pos);
      addField(d, QStringLiteral("Nummer"), QStringLiteral("Nummer"));
      addField(d, QStringLiteral("Berechnung"), QStringLiteral("Berechnung"));
    }
    {
      DataSetDescription &d = document(dataset::OffeneForderungen, QStringLiteral("Offene Forderungen"));
      addClassFields(d, doc);
      for (const char *f : {"Nummer", "ist diese Rechnung", "Betrag offen"})
        addField(d, QString::fromUtf8(f), QString::fromUtf8(f));
    }

    if (types) {
      for (int i = 0; i < types->Count(); ++i) {
        const TElementTypInfo *t = types->getItem(i);
        const TEntityBeanClass *cls = t->EBClass();
        // The offer/invoice class is left out, since the document sets already cover it.
        if (!cls || cls == &doc) continue;
        for (bool ask : {false, true}) {
          DataSetDescription d;
          // The id encodes the type index: index i gives i*10000 for the "[alle]" set and
          // i*10000+1000 for the filter set. For example, index 3 gives 30000 and 31000, and open
          // finds the unfiltered set again by id - id % 10000.
          d.id = i * 10000 + (ask ? 1000 : 0);
          d.kind = DataSetDescription::Kind::Element;
          d.caption = t->FCaptionPlural + (ask ? QStringLiteral(" [mit Filterabfrage]") : QStringLiteral(" [alle]"));
          d.ebClass = cls;
          d.typeIndex = i;
          d.tableName = cls->Structure().TableName;
          d.sqlOrderBy = cls->Structure().SortFields;
          d.askFilter = ask;
          addField(d, QStringLiteral("ID"), QStringLiteral("ID"));
          addClassFields(d, *cls);
          c->sets.push_back(std::move(d));
        }
      }
    }
    return c;
  }
};

// Per run: report numbers and filter answers; forgotten at the begin of a document.
class TFastReportCalculator::State {
public:
  // Each number is drawn at its first read in a run and reused for every later read in that run.
  std::optional<QString> nrKurz, nrLang, nrRandom;
  // A stored nullopt records a cancelled or impossible question, so the user is not asked again in
  // the same run.
  QHash<int, std::optional<QList<int>>> filterAnswers;  // by type index
};

// ---------------------------------------------------------------------------
// Cursors

namespace {

class CursorBase : public DataCursor {
public:
  // Keeps the enclosing band's cursor without owning it, so position sets can walk outward to
  // their parent band.
  explicit CursorBase(DataCursor *outer) : m_outer(outer) {}
  DataCursor *outer() const { return m_outer; }

private:
  DataCursor *m_outer;
};

class FixedCursor : public CursorBase {
public:
  FixedCursor(DataCursor *outer, std::function<QVariant(const QString &)> value)
      : CursorBase(outer), m_value(std::move(value)) {}
  // first and next do nothing and eof is always false, so every read asks the value function
  // again.
  void first() override {}
  void next() override {}
  bool eof() const override { return false; }
  QVariant value(const QString &field) override { return m_value(field); }

private:
  std::function<QVariant(const QString &)> m_value;
};

// A walk over rows counted at its start; the value function reads row i.
class RowCursor : public CursorBase {
public:
  using Counter = std::function<int()>;
  using Reader = std::function<QVariant(int row, const QString &field)>;
  RowCursor(DataCursor *outer, Counter count, Reader read)
      : CursorBase(outer), m_count(std::move(count)), m_read(std::move(read)) {}
  // The row count is taken at first(), so rows added later are seen only when the band restarts.
  void first() override {
    m_row = 0;
    m_rows = m_count();
  }
  void next() override { ++m_row; }
  bool eof() const override { return m_row >= m_rows; }
  // Past the end the value is invalid, which the data contract reads as no such field.
  QVariant value(const QString &field) override { return eof() ? QVariant() : m_read(m_row, field); }

private:
  Counter m_count;
  Reader m_read;
  int m_row = 0, m_rows = 0;
};

class PositionCursor : public CursorBase {
public:
  PositionCursor(DataCursor *outer, int level, std::function<std::vector<TEBAngebotRechnungPosition *>()> fill,
                 const DataSetDescription *d)
      : CursorBase(outer), m_level(level), m_fill(std::move(fill)), m_desc(d) {}
  // The list is refilled on every first(), so a nested band re-reads the subpositions of its
  // parent's current row each time it restarts.
  void first() override {
    m_list = m_fill();
    m_row = 0;
  }
  void next() override { ++m_row; }
  bool eof() const override { return m_row >= int(m_list.size()); }
  TEBAngebotRechnungPosition *current() const { return eof() ? nullptr : m_list[size_t(m_row)]; }
  int level() const { return m_level; }
  // Nummer and Berechnung are computed by the position. Other fields map their display name to a
  // value name, falling back to the name as given.
  QVariant value(const QString &field) override {
    TEBAngebotRechnungPosition *p = current();
    if (!p) return {};
    if (same(field, "Nummer")) return p->GetFullPosNr();
    if (same(field, "Berechnung")) return p->GetBerechnung();
    return beanValue(p, m_desc->valueByField.value(field.toLower(), field));
  }

private:
  int m_level;
  std::function<std::vector<TEBAngebotRechnungPosition *>()> m_fill;
  const DataSetDescription *m_desc;
  std::vector<TEBAngebotRechnungPosition *> m_list;
  int m_row = 0;
};

// The nearest enclosing position band, at a given level or any (-1).
PositionCursor *enclosingPosition(DataCursor *outer, int level) {
  // Walks outward from the innermost band; a cursor not derived from CursorBase ends the walk, and
  // level -1 accepts the first position band found.
  for (DataCursor *c = outer; c;) {
    if (auto *p = dynamic_cast<PositionCursor *>(c); p && (level < 0 || p->level() == level)) return p;
    auto *b = dynamic_cast<CursorBase *>(c);
    c = b ? b->outer() : nullptr;
  }
  return nullptr;
}

// Depth-first, so each subposition comes directly before its own descendants.
void addDescendants(TEBAngebotRechnungPosition *p, std::vector<TEBAngebotRechnungPosition *> &out) {
  for (int i = 0; i < p->SubPositionCount(); ++i) {
    TEBAngebotRechnungPosition *s = p->SubPosition(i);
    out.push_back(s);
    addDescendants(s, out);
  }
}

class ElementCursor : public CursorBase {
public:
  ElementCursor(DataCursor *outer, const DataSetDescription *holder, TQVDatabaseHandler *h,
                std::function<ElementRows()> fetch)
      : CursorBase(outer), m_holder(holder), m_h(h), m_fetch(std::move(fetch)) {}
  // Fetches all rows at once and indexes the columns by lowercase name. The ID column, or -1, is
  // needed to load an element for path fields and for class values without a column.
  void first() override {
    m_rows = m_fetch();
    m_idColumn = -1;
    m_columnIndex.clear();
    for (int i = 0; i < m_rows.columns.size(); ++i) m_columnIndex.insert(m_rows.columns[i].toLower(), i);
    m_idColumn = m_columnIndex.value(QStringLiteral("id"), -1);
    m_row = 0;
  }
  void next() override {
    // The loaded element belongs to one row, so it is dropped on each move.
    ++m_row;
    m_bean.reset();
  }
  bool eof() const override { return m_row >= m_rows.rows.size(); }
  // Answers in this order: value paths through the loaded element; plain columns from the row,
  // typed by the class structure; then known fields of the class without a column, through the
  // element. Anything else is invalid.
  QVariant value(const QString &field) override {
    if (eof()) return {};
    const QString name = m_holder->valueByField.value(field.toLower(), valueNameFromDisplay(field));
    if (name.contains(u'.') || name.contains(u'(')) {
      // A value path: an element of its own for this row, answered by the element.
      TEntityBean *b = bean();
      return b ? beanValue(b, name) : QVariant(QString());
    }
    const int col = m_columnIndex.value(name.toLower(), -1);
    if (col >= 0) {
      const QVariant raw = m_rows.rows[m_row].value(col);
      const int idx = m_holder->ebClass->Structure().indexOf(name.toLower());
      if (idx >= 0) return typed(raw, m_holder->ebClass->Structure().Values[size_t(idx)].DataType);
      if (same(name, "CreatedTime") || same(name, "ModifiedTime")) return typed(raw, dtDateTime);
      return raw.isNull() ? QVariant(QString()) : raw;
    }
    if (!m_holder->valueByField.contains(field.toLower()) && !m_holder->ebClass->Structure().IndexByName.contains(name.toLower()))
      return {};
    return beanValue(bean(), name);
  }

private:
  TEntityBean *bean() {
    // Loads the row's element on demand and keeps it until the next move. Without an ID column
    // nothing is loaded, and a failed load leaves null and is tried again on the next read.
    if (!m_bean && m_idColumn >= 0) {
      const int id = m_rows.rows[m_row].value(m_idColumn).toInt();
      m_bean = m_holder->ebClass->CreateUnregistered(id, m_h);
      try {
        m_bean->Load();
      } catch (...) {
        m_bean.reset();
      }
    }
    return m_bean.get();
  }

  const DataSetDescription *m_holder;
  TQVDatabaseHandler *m_h;
  std::function<ElementRows()> m_fetch;
  ElementRows m_rows;
  QHash<QString, int> m_columnIndex;
  int m_idColumn = -1;
  int m_row = 0;
  std::unique_ptr<TEntityBean> m_bean;
};

} // namespace

// ---------------------------------------------------------------------------

TFastReportCalculator::TFastReportCalculator(CalculatorServices services, Art art, bool isGlobal,
                                             TEBAngebotRechnung *doc, const QString &name, bool ignoreAskFilters,
                                             const TFastReportCalculator *copyFrom)
    : m_services(std::move(services)), m_art(art), m_isGlobal(isGlobal), m_doc(doc), m_name(name),
      m_ignoreAskFilters(ignoreAskFilters), m_state(std::make_unique<State>()) {
  m_log << QDateTime::currentDateTime().toString(QStringLiteral("d.M.yyyy hh:mm:ss")) + " NAME=" + name;
  // With copyFrom the catalogue is shared rather than rebuilt, so it reflects copyFrom's type list
  // rather than services.types.
  m_catalogue = copyFrom ? copyFrom->m_catalogue : Catalogue::build(m_services.types);
}

TFastReportCalculator::~TFastReportCalculator() = default;

std::unique_ptr<TFastReportCalculator> TFastReportCalculator::CreateGlobal(CalculatorServices services,
                                                                           const QString &name, bool ignoreAskFilters) {
  return std::unique_ptr<TFastReportCalculator>(
      new TFastReportCalculator(std::move(services), FAQVFVBericht, true, nullptr, name, ignoreAskFilters, nullptr));
}

std::unique_ptr<TFastReportCalculator> TFastReportCalculator::CreateBericht(CalculatorServices services,
                                                                            const QString &name, bool ignoreAskFilters,
                                                                            bool isGlobalReport,
                                                                            const TFastReportCalculator *copyFromGlobal) {
  return std::unique_ptr<TFastReportCalculator>(new TFastReportCalculator(
      std::move(services), FAQVFVBericht, isGlobalReport, nullptr, name, ignoreAskFilters, copyFromGlobal));
}

std::unique_ptr<TFastReportCalculator> TFastReportCalculator::CreateAngebotRechnung(
    CalculatorServices services, TEBAngebotRechnung *angebotRechnung, const QString &name,
    const TFastReportCalculator *copyFromGlobal) {
  // Offer/invoice calculators are never global and always ignore ask filters.
  return std::unique_ptr<TFastReportCalculator>(new TFastReportCalculator(
      std::move(services), FAQVFVRechnung, false, angebotRechnung, name, true, copyFromGlobal));
}

namespace {
// Fixed sets are offered to every calculator, document sets to global or offer/invoice ones, and
// element and user sets to global or report ones.
bool offered(const DataSetDescription &d, bool global, TFastReportCalculator::Art art) {
  switch (d.kind) {
  case DataSetDescription::Kind::Fixed: return true;
  case DataSetDescription::Kind::Document: return global || art == TFastReportCalculator::FAQVFVRechnung;
  default: return global || art == TFastReportCalculator::FAQVFVBericht;
  }
}
} // namespace

// A catalogue caption this calculator may not offer gives null even when a user set has the same
// caption; only captions missing from the catalogue are looked up among the user sets.
const DataSetDescription *TFastReportCalculator::description(const QString &caption) const {
  const DataSetDescription *d = m_catalogue->byCaption(caption);
  if (d && offered(*d, m_isGlobal, m_art)) return d;
  if (d) return nullptr;
  for (const DataSetDescription &u : userSets())
    if (u.caption.compare(caption, Qt::CaseInsensitive) == 0) return &u;
  return nullptr;
}

const DataSetDescription *TFastReportCalculator::description(int id) const {
  const DataSetDescription *d = m_catalogue->byId(id);
  // An id found in the catalogue but not offered gives null without consulting the user sets.
  if (d) return offered(*d, m_isGlobal, m_art) ? d : nullptr;
  for (const DataSetDescription &u : userSets())
    if (u.id == id) return &u;
  return nullptr;
}

const std::vector<DataSetDescription> &TFastReportCalculator::userSets() const {
  // Loads once, on the first call, and marks the load done even when no handler is available at
  // that moment. User sets are read only for global or report calculators and may be based only on
  // element sets of the catalogue. Warnings go to services.warn, or to showWarning when that is
  // unset.
  if (!m_userSetsLoaded) {
    m_userSetsLoaded = true;
    TQVDatabaseHandler *h = m_services.handler ? m_services.handler() : nullptr;
    if (h && (m_isGlobal || m_art == FAQVFVBericht)) {
      auto warn = m_services.warn ? m_services.warn : [](const QString &t) { showWarning(t); };
      m_userSets = FastReportUserDataSet::Load(
          h,
          [this](const QString &caption) -> const DataSetDescription * {
            const DataSetDescription *d = m_catalogue->byCaption(caption);
            return d && d->kind == DataSetDescription::Kind::Element ? d : nullptr;
          },
          warn);
    }
  }
  return m_userSets;
}

QList<DataSetInfo> TFastReportCalculator::dataSets() const {
  QList<DataSetInfo> out;
  auto add = [&](const DataSetDescription &d) {
    DataSetInfo i;
    i.id = d.id;
    i.caption = d.caption;
    i.fields = d.fields;
    // Only fixed sets are reported as endless.
    i.endless = d.kind == DataSetDescription::Kind::Fixed;
    out << i;
  };
  for (const DataSetDescription &d : m_catalogue->sets)
    if (offered(d, m_isGlobal, m_art)) add(d);
  for (const DataSetDescription &d : userSets()) add(d);
  return out;
}

void TFastReportCalculator::beginDocument() {
  // Replacing State forgets the previous run's report numbers and filter answers.
  m_state = std::make_unique<State>();
}

QVariant TFastReportCalculator::fixedValue(const QString &field) {
  // Takes the next unique ID of the named counter from the database, or 0 without a handler.
  auto counter = [&](const QString &table) {
    TQVDatabaseHandler *h = m_services.handler ? m_services.handler() : nullptr;
    return h ? h->getUniqueID(table) : 0;
  };
  if (same(field, kNrKurz)) {
    if (!m_state->nrKurz) m_state->nrKurz = QString::number(counter(QStringLiteral("FastReportIDKurz")));
    return *m_state->nrKurz;
  }
  if (same(field, kNrLang)) {
    // The long number is the 39-digit decimal install GUID followed by the counter padded to 10
    // digits, so counter 42 appends 0000000042.
    if (!m_state->nrLang) {
      const QString install = guidToDecimal(m_services.installGuid ? m_services.installGuid() : QString());
      m_state->nrLang = install + QString::number(counter(QStringLiteral("FastReportIDLang"))).rightJustified(10, u'0');
    }
    return *m_state->nrLang;
  }
  if (same(field, kNrRandom)) {
    // A fresh random UUID for each run, in the same 39-digit decimal form.
    if (!m_state->nrRandom) m_state->nrRandom = guidToDecimal(QUuid::createUuid().toString());
    return *m_state->nrRandom;
  }
  return m_services.programValue ? m_services.programValue(field) : QVariant();
}

std::optional<QList<int>> TFastReportCalculator::filterAnswer(const DataSetDescription &d) {
  // Asked at most once per element type per run and keyed by type index, so the filter set and
  // user sets on that type share one answer. services.askFilter replaces the picker when it is
  // set.
  if (auto it = m_state->filterAnswers.constFind(d.typeIndex); it != m_state->filterAnswers.cend()) return *it;
  std::optional<QList<int>> answer;
  const TElementTypInfo *type = m_services.types ? m_services.types->getItem(d.typeIndex) : nullptr;
  if (type) answer = m_services.askFilter ? m_services.askFilter(*type, d.typeIndex) : askWithPicker(*type, d.typeIndex);
  m_state->filterAnswers.insert(d.typeIndex, answer);
  return answer;
}

std::optional<QList<int>> TFastReportCalculator::askWithPicker(const TElementTypInfo &type, int typeIndex) {
  Q_UNUSED(type);
  // Without an interactive session or a type list there is no answer, which fetchRows treats as an
  // empty selection.
  if (!interactiveSession() || !m_services.types) return std::nullopt;
  TQVDatabaseHandler *h = m_services.handler();
  FilterList filters(h, *m_services.types);
  TFSuche picker(*m_services.types, h, &filters);
  picker.InitializeSuche(true, {typeIndex}, typeIndex);
  // Cancelling or selecting nothing gives nullopt.
  if (picker.exec() != QDialog::Accepted || picker.FSelectedEBCount() <= 0) return std::nullopt;
  return picker.FSelectedEBIDs();
}

ElementRows TFastReportCalculator::fetchRows(const DataSetDescription &set) {
  m_log << QDateTime::currentDateTime().toString(QStringLiteral("d.M.yyyy hh:mm:ss")) + " frxUserDataSetFirst " +
               set.caption + ", NAME=" + m_name;
  const bool user = set.kind == DataSetDescription::Kind::UserDefined;
  // A user set reads through the catalogue set named by its sourceCaption, which supplies the
  // table, class and sort order.
  const DataSetDescription *holder = user ? m_catalogue->byCaption(set.sourceCaption) : &set;
  if (!holder) return {};
  QString condition;
  // An asked filter restricts rows to the chosen IDs, so 5 and 9 add " AND ID IN (5,9)". No answer
  // adds " AND (1=0)", so the band prints no rows. With ignoreAskFilters the question is skipped
  // and all rows are read.
  if (holder->ebClass && (set.askFilter || holder->askFilter) && !m_ignoreAskFilters) {
    const auto ids = filterAnswer(*holder);
    if (!ids || ids->isEmpty()) {
      condition = QStringLiteral(" AND (1=0)");
    } else {
      QStringList parts;
      for (int id : *ids) parts << QString::number(id);
      condition = " AND ID IN (" + parts.join(u',') + ")";
    }
  }
  TQVDatabaseHandler *h = m_services.handler();
  if (user) return FastReportUserDataSet::run(h, *holder, set, condition);
  // Reads only rows with VersionHistoryActive=1, then appends the holder's own where clause and
  // sort order when they are set.
  QString sql = "SELECT * FROM [" + holder->tableName + "] WHERE ([VersionHistoryActive]=1) " + condition;
  if (!holder->sqlWhere.isEmpty()) sql += " AND (" + holder->sqlWhere + ")";
  if (!holder->sqlOrderBy.isEmpty()) sql += " ORDER BY " + holder->sqlOrderBy;
  return readRows(h->OpenSQL(sql));
}

std::unique_ptr<DataCursor> TFastReportCalculator::open(const QString &caption, DataCursor *outer) {
  const DataSetDescription *d = description(caption);
  if (!d) return nullptr;
  using K = DataSetDescription::Kind;
  if (d->kind == K::Fixed)
    return std::make_unique<FixedCursor>(outer, [this](const QString &f) { return fixedValue(f); });
  if (d->kind == K::Element || d->kind == K::UserDefined) {
    // Element sets map to their unfiltered catalogue entry by id - id % 10000, for example 31000
    // to 30000, which supplies the class and columns; user sets map to their source. The fetch
    // still receives d, so d's filter flag and user query apply.
    const DataSetDescription *holder =
        d->kind == K::UserDefined ? m_catalogue->byCaption(d->sourceCaption) : m_catalogue->byId(d->id - d->id % 10000);
    if (!holder) return nullptr;
    return std::make_unique<ElementCursor>(outer, holder, m_services.handler(), [this, d] { return fetchRows(*d); });
  }
  return openDocumentSet(*d, outer);
}

std::unique_ptr<DataCursor> TFastReportCalculator::openDocumentSet(const DataSetDescription &d, DataCursor *outer) {
  TEBAngebotRechnung *doc = m_doc;
  const int id = d.id;
  // The level is 0 to 4: level 0 lists root positions, levels 1 to 3 follow the current row of the
  // enclosing band one level up, and level 4 lists all deeper descendants.
  if (id >= dataset::PositionenEbene1 && id <= dataset::PositionenWeitere) {
    const int level = id - dataset::PositionenEbene1;
    std::function<std::vector<TEBAngebotRechnungPosition *>()> fill;
    if (level == 0) {
      fill = [doc] {
        std::vector<TEBAngebotRechnungPosition *> out;
        if (doc)
          for (int i = 0; i < doc->RootPositionCount(); ++i) out.push_back(doc->RootPosition(i));
        return out;
      };
    } else if (level < 4) {
      // Below the current row of the enclosing band one level up.
      PositionCursor *parent = enclosingPosition(outer, level - 1);
      // The parent band is found when the cursor opens; without one, or without a current row, the
      // set is empty.
      fill = [parent] {
        std::vector<TEBAngebotRechnungPosition *> out;
        if (TEBAngebotRechnungPosition *p = parent ? parent->current() : nullptr)
          for (int i = 0; i < p->SubPositionCount(); ++i) out.push_back(p->SubPosition(i));
        return out;
      };
    } else {
      // Takes the nearest position band at any level and lists its current row's descendants; with
      // no band, it lists every root position followed by its descendants.
      PositionCursor *parent = enclosingPosition(outer, -1);
      fill = [doc, parent] {
        std::vector<TEBAngebotRechnungPosition *> out;
        if (parent) {
          if (TEBAngebotRechnungPosition *p = parent->current()) addDescendants(p, out);
        } else if (doc) {
          for (int i = 0; i < doc->RootPositionCount(); ++i) {
            out.push_back(doc->RootPosition(i));
            addDescendants(doc->RootPosition(i), out);
          }
        }
        return out;
      };
    }
    return std::make_unique<PositionCursor>(outer, level, std::move(fill), &d);
  }
  m_log << QDateTime::currentDateTime().toString(QStringLiteral("d.M.yyyy hh:mm:ss")) + " frxUserDataSetFirst " +
               d.caption + ", NAME=" + m_name;

  // Lists rows with Art 1 and RechnungStatus in 1, 3, 4, 5 or 6 that share the customer, client,
  // supplier or contact of this document (joined with OR) and whose ID is not above this
  // document's, sorted by date. With no partner the set is empty.
  if (id == dataset::OffeneForderungen) {
    auto list = std::make_shared<std::vector<TEBAngebotRechnung *>>();
    // The loaded list lives in a shared holder so the beans in list stay alive between count and
    // reads; each count reloads it.
    auto holder = std::make_shared<std::unique_ptr<TEBAngebotRechnungList>>();
    auto count = [doc, list, holder] {
      list->clear();
      if (!doc) return 0;
      QStringList parts;
      auto add = [&](const char *column, TEntityBean *partner) {
        if (partner) parts << QStringLiteral("([%1]=%2)").arg(QLatin1String(column)).arg(partner->GetID());
      };
      add("Kunde_ID", doc->GetKunde());
      add("Mandant_ID", doc->GetMandant());
      add("Lieferant_ID", doc->GetLieferant());
      add("Kontakt_ID", doc->GetKontakt());
      if (parts.isEmpty()) return 0;
      *holder = std::make_unique<TEBAngebotRechnungList>(doc->GetDBHandler());
      (*holder)->Load("([Art]=1)AND([RechnungStatus] IN (1,3,4,5,6))AND (" + parts.join(QStringLiteral("OR")) +
                          ")AND ([ID]<=:p1)",
                      QStringLiteral("[Datum]"), {doc->GetID()}, true);
      for (int i = 0; i < (*holder)->Count(); ++i) list->push_back((*holder)->getItem(i));
      return int(list->size());
    };
    auto read = [doc, list, &d](int row, const QString &field) -> QVariant {
      TEBAngebotRechnung *r = (*list)[size_t(row)];
      if (same(field, "Nummer")) return r->GetName();
      if (same(field, "ist diese Rechnung")) return doc && r->GetID() == doc->GetID();
      // The open amount is gross minus gross paid, for example 119.00 - 50.00 = 69.00.
      if (same(field, "Betrag offen")) return r->GetBetragBrutto() - r->GetBetragBruttoGezahlt();
      return beanValue(r, d.valueByField.value(field.toLower(), field));
    };
    return std::make_unique<RowCursor>(outer, count, read);
  }

  // Single-value sets have a row only when their value is present, so a band over Bindefrist
  // prints nothing for an empty date. GetArt() 0 counts as an offer, and MwStSplitting has one row
  // per split, at most 5.
  auto count = [doc, id]() -> int {
    if (!doc) return 0;
    const bool angebot = doc->GetArt() == 0;
    switch (id) {
    case dataset::AngebotRechnung: return 1;
    case dataset::Angebotsnummer: return angebot && !doc->GetName().trimmed().isEmpty() ? 1 : 0;
    case dataset::Rechnungsnummer: return !angebot && !doc->GetName().trimmed().isEmpty() ? 1 : 0;
    case dataset::Angebotsdatum: return angebot && !isEmptyDate(doc->GetDatum()) ? 1 : 0;
    case dataset::Rechnungsdatum: return !angebot && !isEmptyDate(doc->GetDatum()) ? 1 : 0;
    case dataset::Bindefrist: return !isEmptyDate(doc->GetBindefrist()) ? 1 : 0;
    case dataset::Faelligkeit: return !isEmptyDate(doc->GetFaelligkeit()) ? 1 : 0;
    case dataset::Leistungszeitraum: return doc->GetLeistungszeitraum().trimmed().isEmpty() ? 0 : 1;
    case dataset::MwStSplitting: return qBound(0, doc->GetSplitCount(), 5);
    default: return 0;
    }
  };
  auto read = [doc, &d](int row, const QString &field) -> QVariant {
    if (field.startsWith(QLatin1String("Adressat."), Qt::CaseInsensitive)) {
      // A field the addressee's class lacks (a supplier has no customer values) is empty.
      const QString value = d.valueByField.value(field.toLower(), field).mid(9);
      return beanValue(doc->Adressat(), value);
    }
    for (const char *split : {"SplitNetto", "SplitMwSt", "SplitMwStSatz", "SplitBrutto"})
      if (same(field, split)) return beanValue(doc, QStringLiteral("%1[%2]").arg(QLatin1String(split)).arg(row));
    if (same(field, "Anrede (RTF)")) return doc->GetAnrede();
    if (same(field, "Abschluss (RTF)")) return doc->GetAbschluss();
    if (same(field, "Anlagen (RTF)")) return doc->GetAnlagen();
    if (same(field, "Nummer")) return doc->GetName();
    // Names in neither the set nor the document structure are invalid, meaning no such field.
    if (!d.valueByField.contains(field.toLower()) && doc->Structure().indexOf(field.toLower()) < 0) return {};
    return beanValue(doc, d.valueByField.value(field.toLower(), field));
  };
  return std::make_unique<RowCursor>(outer, count, read);
}

// Each line from the script interface is declaration, category and description separated by "|";
// "#CR" in a description becomes a line break.
QList<FunctionInfo> TFastReportCalculator::functions() const {
  QList<FunctionInfo> out;
  if (!m_services.functions) return out;
  QStringList methods;
  m_services.functions->GetMethodInterface(methods, QStringLiteral("|"));
  for (const QString &m : methods) {
    const QStringList parts = m.split(u'|');
    FunctionInfo f;
    f.declaration = parts.value(0);
    f.category = parts.value(1);
    f.description = parts.value(2);
    f.description.replace(QLatin1String("#CR"), QLatin1String("\r\n"));
    out << f;
  }
  return out;
}

bool TFastReportCalculator::callFunction(const QString &name, const QVariantList &args, QVariant *result,
                                         QString *error) {
  // The name must match a declared function, ignoring case, before the call is made; the function
  // list is rebuilt on every call.
  bool known = false;
  for (const FunctionInfo &f : functions()) {
    // "function CurrencyToString(Value:real;...):String;" -> "CurrencyToString"
    QString decl = f.declaration.trimmed();
    if (decl.startsWith(QLatin1String("function "), Qt::CaseInsensitive)) decl = decl.mid(9);
    const QString fn = decl.section(u'(', 0, 0).section(u':', 0, 0).trimmed();
    if (fn.compare(name, Qt::CaseInsensitive) == 0) known = true;
  }
  if (!known) return false;
  // An exception still counts as a known function: the error text is set, the result becomes
  // invalid and true is returned.
  try {
    *result = m_services.functions->GetMethodValue(name, args);
  } catch (const std::exception &e) {
    if (error) *error = QString::fromUtf8(e.what());
    *result = QVariant();
  }
  return true;
}

} // namespace fv::reports
