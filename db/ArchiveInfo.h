#pragma once
// The description inside every backup ("_info_.ini"), the comparison of
// program versions, the checks that decide whether a backup may be restored
// here, and when the automatic backup is due.
#include <QString>
#include <QStringList>
#include <functional>

namespace fv {

enum TArchivType { atScripts = 0, atDump = 1, atMDB = 2, atOther = 3 };

class TArchivInfo {
public:
  QString Datum, Uhrzeit, ProgrammTitel, ProgrammDatei, ProgrammVersion, ClientServer, DBName, DBServer, UserName,
      UserLogin, UserComputer;
  int ArchivType = atDump;  // a missing value reads as 1
  bool Valid = false;       // false when the file to read does not exist

  bool LoadFromFile(const QString &fileName);
  // False (with error) when the file cannot be written.
  bool SaveToFile(const QString &fileName, TArchivType type, QString *error = nullptr);
  static QString typeName(int type);

private:
  bool LoadSave(const QString &fileName, bool doLoad, QString *error);
};

// Four numbers separated by "."; missing or non-numeric parts count as 0.
// Negative when a is older than b, 0 when equal, positive when newer.
int compareVersions(const QString &a, const QString &b);

// What the information window shows and decides about one backup.
struct ArchiveInfoCheck {
  QStringList lines;  // the seven lines
  QString error;      // the refusal, empty when none
  bool restorable = false;
};

struct ArchiveInfoTarget {
  QString programFile;   // the running program
  bool clientServer = false;
  QString databaseName;  // DestDatabaseName
  QString version;       // CurrentVersion
};

// Reads the description and runs the checks in their order; the question on
// a backup of an older program version goes through the notifier.
ArchiveInfoCheck checkArchiveInfo(const QString &infoFile, const ArchiveInfoTarget &target);
ArchiveInfoCheck checkArchiveInfo(const TArchivInfo &info, const ArchiveInfoTarget &target);

// The day on or after which an automatic backup is due for the period of
// setting 10022 (0 none, 1 every close, 2 Fridays, 3 month ends); 0 when
// none is due. Period 1 asks first (through the notifier).
double autoBackupDueDay(int period, double today);
// Setting 10025 names the current login or all employees.
bool autoBackupAppliesTo(const QString &employees, const QString &login);

} // namespace fv
