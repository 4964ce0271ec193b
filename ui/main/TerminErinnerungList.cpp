/*
 * Builds the reminder list from the database in three passes. The first takes reminders from each
 * list class in kSources, the second expands appointments with repeat rules into one entry per
 * occurrence, and the third adds unfinished tasks as one entry per day they span. Day bounds are
 * day serials in which 0 means open, and any value below 10000 is no date. Each pass loads an
 * entity list, copies ID, class, day, times and text into owned items, then clears the list. The
 * row functions turn an item into grid values against a today that tests can override.
 */
#include "ui/main/TerminErinnerungList.h"
#include "core/DateSerial.h"
#include "core/GermanFormat.h"
#include "entity/ClassRegistry.h"
#include "entity/EntityBeanList.h"
#include <QDateTime>
#include <algorithm>
#include <cmath>
#include <climits>

namespace {

// A function-local static, so an empty std::function means the system date is used.
std::function<QDate()> &clockFunction() {
  static std::function<QDate()> clock;
  return clock;
}

constexpr int kNoDate = 10000;

int wholeDays(double serial) { return int(std::floor(serial)); }

// A NULL reads as 0, which counts as no date.
double dateValue(TEntityBean *bean, const QString &name) {
  const QVariant v = bean->GetValue(name);
  return v.isNull() ? 0.0 : v.toDouble();
}

QString dateText(int day) { return fv::formatDateTime(QStringLiteral("dd.mm.yyyy"), double(day)); }

// The lists whose reminders are listed, in this order, with the values that
// give an entry its start, end and text (empty text: the caption).
struct ReminderSource {
  const char *listClass;
  const char *beginValue;
  const char *endValue;
  const char *textValue;
};
// Reminders are appended source by source in this order; a null begin or end value gives 0 (no
// date), and a null text value uses the element's caption.
constexpr ReminderSource kSources[] = {
    {"TEBKundeList", nullptr, nullptr, nullptr},      {"TEBMandantList", nullptr, nullptr, nullptr},
    {"TEBLieferantList", nullptr, nullptr, nullptr},  {"TEBKontaktList", nullptr, nullptr, nullptr},
    {"TEBMitarbeiterList", nullptr, nullptr, nullptr}, {"TEBProjektList", nullptr, nullptr, nullptr},
    {"TEBObjektList", nullptr, nullptr, nullptr},     {"TEBRessourceList", nullptr, nullptr, nullptr},
    {"TEBAktionList", "Datum", nullptr, "Name"},      {"TEBDokumentList", nullptr, nullptr, nullptr},
    {"TEBNotizList", nullptr, nullptr, nullptr},      {"TEBTerminList", "Beginn", "Ende", "Name"},
    {"TEBAufgabeList", "Beginn", "Ende", "Name"},
};

// A list class missing from the registry yields null, and the caller skips that source.
std::unique_ptr<TEntityBeanList> createList(TQVDatabaseHandler *h, const char *listClass) {
  const TEntityBeanListClass *cls = TEBClasses::Instance().FindList(QString::fromLatin1(listClass));
  if (!cls) return nullptr;
  return cls->Create(h);
}

} // namespace

namespace fv {

int reminderToday() {
  const auto &clock = clockFunction();
  const QDate today = clock ? clock() : QDate::currentDate();
  return int(dateToSerial(today));
}

void setReminderClock(std::function<QDate()> clock) { clockFunction() = std::move(clock); }

// A category outside the enum gives an empty caption.
QString reminderCategoryCaption(int category, int today) {
  switch (category) {
  case ekErinnerungen: return QStringLiteral("Erinnerungen");
  case ekVergangen: return QStringLiteral("Vergangen");
  case ekHeute: return QStringLiteral("HEUTE (") + dateText(today) + QLatin1Char(')');
  case ekMorgen: return QStringLiteral("Morgen (") + dateText(today + 1) + QLatin1Char(')');
  case ekUebermorgen: return QStringLiteral("Übermorgen (") + dateText(today + 2) + QLatin1Char(')');
  case ekZukuenftig: return QStringLiteral("Zukünftig");
  case ekOhneDatum: return QStringLiteral("Ohne Datum");
  }
  return {};
}

} // namespace fv

// ------------------------------------------------------------------ item

int TTerminErinnerungListItem::BeginnDatum() const { return Beginn >= kNoDate ? wholeDays(Beginn) : 0; }
double TTerminErinnerungListItem::BeginnZeit() const { return Beginn >= kNoDate ? Beginn - wholeDays(Beginn) : 0; }
int TTerminErinnerungListItem::EndeDatum() const { return Ende >= kNoDate ? wholeDays(Ende) : 0; }
double TTerminErinnerungListItem::EndeZeit() const { return Ende >= kNoDate ? Ende - wholeDays(Ende) : 0; }

// Returns nothing when there is no start date. With ExcludeDatum equal to a timed start day and no
// other end day, only times appear: start 45000.5, end 45000.75 and ExcludeDatum 45000 give
// "12:00-18:00". An end on another day adds its day, and its time when it has one.
QString TTerminErinnerungListItem::GetTimeSpan(bool ForceHideDatum, int ExcludeDatum) const {
  const int beginDay = BeginnDatum();
  if (beginDay == 0) return {};
  const bool beginTime = BeginnZeit() != 0;
  const int endDay = EndeDatum();
  QString result;
  if (ForceHideDatum) {
    if (beginTime) result = fv::formatDateTime(QStringLiteral("hh:nn"), Beginn);
  } else if (beginTime && ExcludeDatum == beginDay && (endDay == 0 || endDay == beginDay)) {
    result = fv::formatDateTime(QStringLiteral("hh:nn"), Beginn);
  } else if (beginTime) {
    result = fv::formatDateTime(QStringLiteral("dd.mm.yyyy hh:nn"), Beginn);
  } else {
    result = fv::formatDateTime(QStringLiteral("dd.mm.yyyy"), Beginn);
  }
  if (endDay > 0) {
    const bool endTime = EndeZeit() != 0;
    if (endDay != beginDay)
      result += QLatin1Char('-') +
                fv::formatDateTime(endTime ? QStringLiteral("dd.mm. hh:nn") : QStringLiteral("dd.mm.yyyy"), Ende);
    else if (endTime)
      result += QLatin1Char('-') + fv::formatDateTime(QStringLiteral("hh:nn"), Ende);
  }
  return result;
}

// Reminders form their own group whatever their date; other entries are grouped by start day, e.g.
// today 45000 and start day 45001 gives ekMorgen.
int TTerminErinnerungListItem::Kategorie(int today) const {
  if (Art == eaErinnerung) return ekErinnerungen;
  const int day = BeginnDatum();
  if (day == 0) return ekOhneDatum;
  if (day < today) return ekVergangen;
  if (day == today) return ekHeute;
  if (day == today + 1) return ekMorgen;
  if (day == today + 2) return ekUebermorgen;
  return ekZukuenftig;
}

// ------------------------------------------------------------------ list

TTerminErinnerungListItem *TTerminErinnerungList::Add(TTerminErinnerungListItemArt Art, int ID,
                                                       const TEntityBeanClass *EBClass, int DatumShow,
                                                       double Beginn, double Ende, const QString &Text) {
  // The list owns every item; the returned pointer stays valid until Clear.
  auto item = std::make_unique<TTerminErinnerungListItem>();
  item->Art = Art;
  item->ID = ID;
  item->EBClass = EBClass;
  item->DatumShow = DatumShow;
  item->Beginn = Beginn;
  item->Ende = Ende;
  item->Text = Text;
  m_items.push_back(std::move(item));
  return m_items.back().get();
}

void TTerminErinnerungList::LoadTermine(TQVDatabaseHandler *h, const Window &window) {
  const int today = fv::reminderToday();
  // A negative look-back leaves reminders unbounded in the past; the upper bound today+1 is
  // exclusive, so reminders run through today.
  const int erinnerungVon = window.lookBackDays >= 0 ? today - window.lookBackDays : 0;
  // With days 7 and today 45000, appointments and tasks are bounded by 44993 and 45008, the latter
  // exclusive.
  LoadTermine(h, erinnerungVon, today + 1, today - window.days, today + window.days + 1);
}

void TTerminErinnerungList::LoadTermine(TQVDatabaseHandler *h, int ErinnerungVon, int ErinnerungBis,
                                        int TermineAufgabenVon, int TermineAufgabenBis) {
  // Any bound below 10000 becomes 0, which the loaders read as an open side.
  const auto bound = [](int v) { return v < kNoDate ? 0 : v; };
  loadErinnerungen(h, bound(ErinnerungVon), bound(ErinnerungBis));
  loadTermine(h, bound(TermineAufgabenVon), bound(TermineAufgabenBis));
  loadAufgaben(h, bound(TermineAufgabenVon), bound(TermineAufgabenBis));
}

void TTerminErinnerungList::loadErinnerungen(TQVDatabaseHandler *h, int von, int bis) {
  // This bound, written as it is, lets the engines use the index over the set reminders.
  QString where = QStringLiteral("(Erinnerung>10000)");
  TVariantArray params;
  if (von) {
    params.push_back(von);
    where += QStringLiteral("and(Erinnerung>=:p%1)").arg(params.size());
  }
  if (bis) {
    params.push_back(bis);
    where += QStringLiteral("and(Erinnerung<:p%1)").arg(params.size());
  }
  for (const ReminderSource &source : kSources) {
    auto list = createList(h, source.listClass);
    if (!list) continue;
    const TEntityBeanClass &cls = list->getEntityBeanClass();
    // Classes the show right rejects are skipped before any query runs.
    if (canShow && !canShow(cls)) continue;
    list->Load(where, QStringLiteral("Erinnerung"), params, true);
    for (int i = 0; i < list->Count(); ++i) {
      TEntityBean *bean = list->getItem(i);
      const double beginn = source.beginValue ? dateValue(bean, QString::fromLatin1(source.beginValue)) : 0.0;
      const double ende = source.endValue ? dateValue(bean, QString::fromLatin1(source.endValue)) : 0.0;
      const QString text =
          source.textValue ? bean->GetValue(QString::fromLatin1(source.textValue)).toString() : bean->GetCaption();
      // The reminder's own day is the entry's DatumShow; start and end only feed the span text.
      Add(eaErinnerung, bean->GetID(), &cls, wholeDays(dateValue(bean, QStringLiteral("Erinnerung"))), beginn, ende,
          text);
    }
    // Items keep only copied values and the class pointer, so the loaded beans are released here.
    list->Clear();
  }
}

void TTerminErinnerungList::loadTermine(TQVDatabaseHandler *h, int von, int bis) {
  auto list = createList(h, "TEBTerminList");
  if (!list) return;
  const TEntityBeanClass &cls = list->getEntityBeanClass();
  if (canShow && !canShow(cls)) return;
  QString where;
  TVariantArray params;
  // With both sides open the filter stays empty and every appointment is loaded.
  if (von || bis) {
    QStringList parts;
    if (von) {
      params.push_back(von);
      parts << QStringLiteral("(Beginn>=:p%1)").arg(params.size());
    }
    if (bis) {
      params.push_back(bis);
      parts << QStringLiteral("(Beginn<:p%1)").arg(params.size());
    }
    // Repeating appointments are always loaded: their occurrences may fall in the window.
    where = QStringLiteral("(") + parts.join(QStringLiteral("and")) + QStringLiteral(")or(WiederholungBase>0)");
  }
  list->Load(where, QStringLiteral("Beginn"), params, true);
  const int today = fv::reminderToday();
  // Without an upper bound, repetitions are expanded up to a year ahead, today+366 being
  // exclusive.
  const int end = bis ? bis : today + 366;
  for (int i = 0; i < list->Count(); ++i) {
    TEntityBean *bean = list->getItem(i);
    const double beginn = dateValue(bean, QStringLiteral("Beginn"));
    const double ende = dateValue(bean, QStringLiteral("Ende"));
    const QString name = bean->GetValue(QStringLiteral("Name")).toString();
    const int base = bean->GetValue(QStringLiteral("WiederholungBase")).toInt();
    // A non-repeating appointment is listed once, on its start day.
    if (base == 0) {
      Add(eaTermin, bean->GetID(), &cls, wholeDays(beginn), beginn, ende, name);
      continue;
    }
    // A repeating appointment without a start date cannot be expanded and is left out.
    if (beginn <= kNoDate) continue;
    const int firstDay = wholeDays(beginn);
    const double time = beginn - firstDay;
    // Only the span within a day is carried to each occurrence's end.
    // An appointment without an end gives occurrences without one.
    const bool hasEnd = ende > kNoDate;
    // For start 45000.375 and end 45002.5 the difference is 2.125, so each occurrence ends 0.125
    // days (3 hours) after its start.
    const double length = hasEnd ? (ende - beginn) - std::floor(ende - beginn) : 0.0;
    const int factor = bean->GetValue(QStringLiteral("WiederholungFaktor")).toInt();
    const double repeatEnd = dateValue(bean, QStringLiteral("WiederholungEnde"));
    // The repetition's last day is included.
    const int lastDay = repeatEnd > kNoDate ? wholeDays(repeatEnd) : INT_MAX;
    // Returns false once a day passes the window or the repetition's end, which stops the caller's
    // loop; days before von are not added but do not stop it.
    const auto addOccurrence = [&](int day) {
      if (day >= end || day > lastDay) return false;
      if (!von || von <= day) Add(eaTermin, bean->GetID(), &cls, day, day + time, hasEnd ? day + time + length : 0.0, name);
      return true;
    };
    // Base 1 steps by factor days and base 2 by factor months; any other base or a factor below 1
    // lists only the first date.
    if (factor < 1 || (base != 1 && base != 2)) {
      // Imported data may carry no usable step: the first date alone.
      addOccurrence(firstDay);
      continue;
    }
    if (base == 1) {
      // The first occurrence inside the window, without walking from the first date.
      int k = 0;
      // Rounds up to the first step at or after von: first day 45000, factor 7 and von 45010 give
      // k = 2, day 45014.
      if (von > firstDay) k = (von - firstDay + factor - 1) / factor;
      // Computed in 64 bits so adding the step cannot overflow int.
      for (qint64 day = qint64(firstDay) + qint64(k) * factor; day < end; day += factor)
        if (!addOccurrence(int(day))) break;
    } else {
      // Each occurrence counts from the first date, so 31.01 gives 28.02 and then 31.03.
      const QDate first = fv::serialToDate(firstDay);
      int k = 0;
      if (von > firstDay) {
        const QDate from = fv::serialToDate(von);
        const int months = (from.year() - first.year()) * 12 + from.month() - first.month();
        // Starts one step early, because month lengths can put the computed occurrence before or
        // after von; earlier dates are skipped below. First 31.01, von in May, factor 1: months 4,
        // k 3, 30.04 is skipped, 31.05 added.
        k = std::max(0, months / factor - 1);
      }
      for (;; ++k) {
        const QDate date = first.addMonths(k * factor);
        // addMonths yields an invalid date once past the range QDate supports, which ends the
        // walk.
        if (!date.isValid()) break;
        const int day = int(fv::dateToSerial(date));
        if (von && day < von) continue;
        if (!addOccurrence(day)) break;
      }
    }
  }
  list->Clear();
}

void TTerminErinnerungList::loadAufgaben(TQVDatabaseHandler *h, int von, int bis) {
  auto list = createList(h, "TEBAufgabeList");
  if (!list) return;
  const TEntityBeanClass &cls = list->getEntityBeanClass();
  if (canShow && !canShow(cls)) return;
  // A NULL start, end or status (rows written by SQL) counts as no date and as open.
  QString where;
  TVariantArray params;
  if (bis) {
    params.push_back(bis);
    where += QStringLiteral("((Beginn is null)or(Beginn<10000)or(Beginn<:p%1))and").arg(params.size());
  }
  if (von) {
    params.push_back(von);
    where += QStringLiteral("((Ende is null)or(Ende<10000)or(Ende>=:p%1))and").arg(params.size());
  }
  where += QStringLiteral("((Status is null)or(Status<4)or(Status>5))");
  list->Load(where, QStringLiteral("Beginn"), params, true);
  // The engines place NULL apart (SQLite first, PostgreSQL last): NULL sorts as 0
  // on both, equal starts by ID.
  std::vector<TEntityBean *> beans;
  for (int i = 0; i < list->Count(); ++i) beans.push_back(list->getItem(i));
  // Sorting again in memory gives both engines one order: NULL counts as 0 and equal starts follow
  // the ID.
  std::stable_sort(beans.begin(), beans.end(), [](TEntityBean *a, TEntityBean *b) {
    const double x = dateValue(a, QStringLiteral("Beginn")), y = dateValue(b, QStringLiteral("Beginn"));
    return x != y ? x < y : a->GetID() < b->GetID();
  });
  for (TEntityBean *bean : beans) {
    const double beginn = dateValue(bean, QStringLiteral("Beginn"));
    const double ende = dateValue(bean, QStringLiteral("Ende"));
    const QString name = bean->GetValue(QStringLiteral("Name")).toString();
    const int s = wholeDays(beginn);
    int e = wholeDays(ende);
    // An end before the start, or none, makes the task span its start day only.
    if (s >= e) e = s;
    // An undated task is listed once with DatumShow 0, which places it in the no-date group.
    if (s < kNoDate + 1) {
      Add(eaAufgabe, bean->GetID(), &cls, 0, 0, 0, name);
      continue;
    }
    const int from = von ? std::max(s, von) : s;
    const int to = bis ? std::min(e, bis) : e;
    // One entry per day of the span clipped to the bounds: start 45000, end 45003 and von 45001
    // give days 45001 to 45003.
    for (int f = from; f <= to; ++f) Add(eaAufgabe, bean->GetID(), &cls, f, beginn, ende, name);
  }
  list->Clear();
}

// ------------------------------------------------------------------ rows

namespace {
TReminderRow baseRow(const TTerminErinnerungListItem &item, int today) {
  TReminderRow row;
  row.ID = item.ID;
  row.EBClass = item.EBClass ? item.EBClass->ClassName() : QString();
  row.Kategorie = item.Kategorie(today);
  row.Art = item.Art;
  // An entry without a day gets 1000000 so it sorts after every real day.
  row.Erinnerung = item.DatumShow < 1 ? 1000000 : item.DatumShow;
  // The today, tomorrow and day-after groups name their day in the caption, so their span shows
  // times only.
  const bool dated = row.Kategorie == ekHeute || row.Kategorie == ekMorgen || row.Kategorie == ekUebermorgen;
  row.DatumText = item.GetTimeSpan(dated, 0);
  // Day plus start time, e.g. 45000 + 0.5, orders entries of one day by time.
  row.Sort = item.DatumShow + item.BeginnZeit();
  return row;
}
} // namespace

TReminderRow fv::reminderRow(const TTerminErinnerungListItem &item, int today) {
  TReminderRow row = baseRow(item, today);
  // Without a span the text stands alone; otherwise it reads "span: text".
  row.Text = row.DatumText.isEmpty() ? item.Text : row.DatumText + QStringLiteral(": ") + item.Text;
  return row;
}

TReminderRow fv::terminAufgabeRow(const TTerminErinnerungListItem &item, int today) {
  TReminderRow row = baseRow(item, today);
  row.Text = item.Text;
  return row;
}
