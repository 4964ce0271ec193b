#pragma once
// The reminder list: for a window of days around today, the due reminders of
// the element lists, the appointments with their repetitions expanded and the
// open tasks (one entry per day) gathered into one list. The reminder grid of
// the main window and the info centre show it; both build it anew on every
// refresh. Nothing here needs a widget.
#include <QDate>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TEntityBeanClass;
class TQVDatabaseHandler;

enum TTerminErinnerungListItemArt { eaErinnerung = 0, eaTermin = 1, eaAufgabe = 2 };

// Grouping of an entry against today.
enum TTerminErinnerungKategorie {
  ekErinnerungen = 0,
  ekVergangen = 1,
  ekHeute = 2,
  ekMorgen = 3,
  ekUebermorgen = 4,
  ekZukuenftig = 5,
  ekOhneDatum = 6
};

namespace fv {
// "Today" of the reminder views as a day serial; tests set their own day.
int reminderToday();
// An empty function returns to the system clock.
void setReminderClock(std::function<QDate()> clock);

// The caption of a category group, the dated ones with their day.
QString reminderCategoryCaption(int category, int today);
} // namespace fv

class TTerminErinnerungListItem {
public:
  TTerminErinnerungListItemArt Art = eaErinnerung;
  int ID = 0;
  const TEntityBeanClass *EBClass = nullptr;
  double Beginn = 0;
  double Ende = 0;
  int DatumShow = 0;
  QString Text;

  // A value below 10000 is no date.
  int BeginnDatum() const;
  double BeginnZeit() const;
  int EndeDatum() const;
  double EndeZeit() const;

  QString GetTimeSpan(bool ForceHideDatum, int ExcludeDatum) const;
  int Kategorie(int today) const;
};

class TTerminErinnerungList {
public:
  // Reminder look-back (700177) and days around today (700179).
  struct Window {
    int lookBackDays = 7;
    int days = 7;
  };

  TTerminErinnerungListItem *Add(TTerminErinnerungListItemArt Art, int ID, const TEntityBeanClass *EBClass,
                                 int DatumShow, double Beginn, double Ende, const QString &Text);
  int Count() const { return int(m_items.size()); }
  TTerminErinnerungListItem *getItem(int index) const { return m_items[size_t(index)].get(); }
  void Clear() { m_items.clear(); }

  // The default window around fv::reminderToday().
  void LoadTermine(TQVDatabaseHandler *h, const Window &window);
  // Bounds below 10000 leave that side open.
  void LoadTermine(TQVDatabaseHandler *h, int ErinnerungVon, int ErinnerungBis, int TermineAufgabenVon,
                   int TermineAufgabenBis);

  // Only elements of classes this says yes to are listed (the show right);
  // unset: all.
  std::function<bool(const TEntityBeanClass &)> canShow;

private:
  void loadErinnerungen(TQVDatabaseHandler *h, int von, int bis);
  void loadTermine(TQVDatabaseHandler *h, int von, int bis);
  void loadAufgaben(TQVDatabaseHandler *h, int von, int bis);
  std::vector<std::unique_ptr<TTerminErinnerungListItem>> m_items;
};

// The values of one grid row.
struct TReminderRow {
  int ID = 0;
  QString EBClass;
  int Kategorie = 0;
  int Art = 0;
  int Erinnerung = 0;  // DatumShow, 1000000 without a day (sorts last)
  QString DatumText;
  QString Text;
  double Sort = 0;     // DatumShow plus the start's time of day
};

namespace fv {
// A row of the main window's grid and of the info centre's reminder grid:
// the text leads with the time span; the dated groups show only the time.
TReminderRow reminderRow(const TTerminErinnerungListItem &item, int today);
// A row of the info centre's appointment and task grids: span and text apart.
TReminderRow terminAufgabeRow(const TTerminErinnerungListItem &item, int today);
} // namespace fv
