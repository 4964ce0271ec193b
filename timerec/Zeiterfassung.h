#pragma once
// The working-time window's rules without a window: which rows and grid
// columns the toggles show, whose entries the user may see and write, the
// day list, and saving and deleting entries. Messages go through the notifier.
#include <QList>
#include <QString>
#include <QStringList>

class TConfig;
class TQVDatabaseHandler;
class TUserRights;
class TEBZeiteintragIst;

namespace fv::timerec {

inline constexpr int kRechtEigene = 10011;
inline constexpr int kRechtAlleEinsehen = 10012;
inline constexpr int kRechtAlleEintragen = 10013;
// Settings 10187 to 10191: task, project, object, begin/end, remarks shown.
inline constexpr int kToggleSettings = 10187;

struct Toggles {
  bool aufgabe = false;
  bool projekt = false;
  bool objekt = false;
  bool beginnEnde = false;
  bool bemerkungen = false;
  bool operator==(const Toggles &) const = default;
};

enum class Row { Datum, Mitarbeiter, Aufgabe, Projekt, Objekt, Typ, Beginn, Ende, Pause, Dauer, Bemerkungen };

// Shown rows from the top and grid columns, left to right.
struct Layout {
  QList<Row> rows;
  QStringList columns;
};
Layout layoutFor(const Toggles &toggles);

// The activity text of a type: empty for work (0), else "Feiertag" … "Krankheit".
QString typText(int typ);
QStringList typTexts();

struct EmployeeItem {
  int id = 0;
  QString caption;
  bool operator==(const EmployeeItem &) const = default;
};

struct DayRow {
  int id = 0;
  QString aufgabe, projekt, objekt, taetigkeit, beginn, ende, pause, dauer, bemerkungen;
};

// What the form holds. Times and durations are day fractions.
struct Entry {
  double datum = 0;
  int mitarbeiterId = 0;
  int aufgabeId = 0;
  int projektId = 0;
  int objektId = 0;
  int typ = 0;
  QString taetigkeit;
  bool beginnEnde = false;
  double beginn = 0, ende = 0, pause = 0;
  bool ganztaegigBE = false;  // "Ganztägig" beside begin and end
  double dauer = 0;           // the duration-only field
  bool ganztaegig = false;    // "Ganztägig" beside the single duration
  QString bemerkungen;
};

class TZeiterfassung {
public:
  TZeiterfassung(TQVDatabaseHandler *handler, TConfig &config, const TUserRights &rights, int currentUserId);

  int CurrentUserId() const { return FUserId; }
  // Right 10011, with its message when missing.
  bool CanOpen() const;
  // An entry of another employee needs 10012 or 10013 (with the message).
  bool CanOpenEntry(int entryId) const;
  bool SeesAll() const;

  Toggles LoadToggles() const;
  void StoreToggles(const Toggles &toggles);

  // With 10012 or 10013 every employee, else the user. Unless `showFormer`,
  // archived employees and those not employed on `datum` stay out.
  // `mustHaveId` (an opened entry's employee) is always in the list.
  QList<EmployeeItem> Employees(double datum, bool showFormer, int mustHaveId = 0) const;

  // The employee's entries of that day, ordered by begin; none before day 10000.
  QList<DayRow> DayEntries(double datum, int mitarbeiterId) const;

  // The form for a stored entry (toggles as the entry needs them switched on).
  Entry EntryForm(int entryId, Toggles &toggles) const;

  // Duration in the begin/end layout: end − begin − pause, 0 when whole day
  // or without an end.
  static double Dauer(const Entry &e);

  // Checks and stores; `entryId` 0 makes a new entry. Returns the entry's ID,
  // 0 when refused (the message was shown). Stores the toggles on success.
  int Save(const Entry &e, int entryId, const Toggles &toggles);
  // Asks "Soll der Zeiteintrag gelöscht werden?" and deletes the entry with
  // its invoice position links. True when deleted.
  bool Delete(int entryId);

private:
  bool mayWrite(int formEmployeeId, int entryId) const;
  TEBZeiteintragIst *entry(int id) const;

  TQVDatabaseHandler *FHandler;
  TConfig &FConfig;
  const TUserRights &FRights;
  int FUserId;
};

} // namespace fv::timerec
