/*
 * Reads and writes a backup's description as the Info section of an INI file, and decides from it
 * whether a backup may be restored here. LoadSave serves both directions with one table of keys,
 * so the same fields are always read and written; saving first stores the type number and its
 * name. checkArchiveInfo builds the display lines, then runs its refusals in a fixed order and
 * returns at the first one: validity, program file, client/server mode, backup kind, database
 * name, version. The remaining functions interpret the automatic backup settings, and period 1
 * asks the user first.
 */
#include "db/ArchiveInfo.h"

#include "core/DateSerial.h"
#include "platform/IniFile.h"
#include "platform/Notifier.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>

namespace fv {

namespace {
const QString kSection = QStringLiteral("Info");
}

// Any number outside the enum, including a value read from a foreign file, gets the atOther name.
QString TArchivInfo::typeName(int type) {
  switch (type) {
  case atScripts: return QStringLiteral("atScripts");
  case atDump: return QStringLiteral("atDump");
  case atMDB: return QStringLiteral("atMDB");
  default: return QStringLiteral("atOther");
  }
}

bool TArchivInfo::LoadFromFile(const QString &fileName) { return LoadSave(fileName, true, nullptr); }

// The type is stored in the member before LoadSave runs, so the written ArchivType and
// ArchivTypeName always follow the argument.
bool TArchivInfo::SaveToFile(const QString &fileName, TArchivType type, QString *error) {
  ArchivType = type;
  return LoadSave(fileName, false, error);
}

bool TArchivInfo::LoadSave(const QString &fileName, bool doLoad, QString *error) {
  IniFile ini;
  if (doLoad) {
    // A missing file or one that does not parse sets Valid to false and reads nothing more, so the
    // text fields keep whatever they held before.
    Valid = QFileInfo(fileName).isFile() && ini.load(fileName);
    if (!Valid) return false;
    bool ok = false;
    // A missing key reads as "1"; a value that is not a number also falls back to atDump (1).
    // Numbers outside the enum are kept unchanged.
    const int t = ini.readString(kSection, QStringLiteral("ArchivType"), QStringLiteral("1")).trimmed().toInt(&ok);
    ArchivType = ok ? t : atDump;
  } else {
    ini.setFileName(fileName);
    ini.writeString(kSection, QStringLiteral("ArchivType"), QString::number(ArchivType));
    ini.writeString(kSection, QStringLiteral("ArchivTypeName"), typeName(ArchivType));
  }
  // Each INI key is paired with the member it fills or is written from; the loop below uses this
  // one table for both loading and saving.
  const std::pair<const char *, QString *> keys[] = {
      {"Datum", &Datum},           {"Uhrzeit", &Uhrzeit},         {"ProgrammTitel", &ProgrammTitel},
      {"ProgrammDatei", &ProgrammDatei}, {"ProgrammVersion", &ProgrammVersion}, {"ClientServer", &ClientServer},
      {"DBName", &DBName},         {"DBServer", &DBServer},       {"UserName", &UserName},
      {"UserLogin", &UserLogin},   {"UserComputer", &UserComputer}};
  for (const auto &[key, field] : keys) {
    if (doLoad)
      *field = ini.readString(kSection, QLatin1String(key));
    else
      ini.writeString(kSection, QLatin1String(key), *field);
  }
  // Loading cannot fail past the Valid check; only saving reaches updateFile, which writes the
  // file to disk.
  if (doLoad) return true;
  if (!ini.updateFile()) {
    if (error) *error = ini.errorString();
    return false;
  }
  return true;
}

int compareVersions(const QString &a, const QString &b) {
  const QStringList pa = a.trimmed().split(u'.');
  const QStringList pb = b.trimmed().split(u'.');
  for (int i = 0; i < 4; ++i) {
    const qlonglong x = i < pa.size() ? pa[i].trimmed().toLongLong() : 0;  // non-numeric: 0
    const qlonglong y = i < pb.size() ? pb[i].trimmed().toLongLong() : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// The result of LoadFromFile is not checked here; a missing or broken file reaches the checks
// through info.Valid.
ArchiveInfoCheck checkArchiveInfo(const QString &infoFile, const ArchiveInfoTarget &target) {
  TArchivInfo info;
  info.LoadFromFile(infoFile);
  return checkArchiveInfo(info, target);
}

ArchiveInfoCheck checkArchiveInfo(const TArchivInfo &info, const ArchiveInfoTarget &target) {
  ArchiveInfoCheck r;
  // An invalid file or an empty program title is refused before any display lines are built.
  if (!info.Valid || info.ProgrammTitel.trimmed().isEmpty()) {
    r.error = QStringLiteral("Die Sicherung stammt nicht von diesem Programm oder ist fehlerhaft.");
    return r;
  }
  // The lines are filled before the remaining checks, so the window can show the backup's details
  // even when it is refused.
  r.lines << QStringLiteral("Erstellt am:     ") + info.Datum + u' ' + info.Uhrzeit
          << QStringLiteral("  Nutzer:        ") + info.UserName + QStringLiteral(" (") + info.UserLogin + u')'
          << QStringLiteral("  PC:            ") + info.UserComputer
          << QStringLiteral("  Servername:    ") + info.DBServer
          << QStringLiteral("Programm:        ") + info.ProgrammTitel
          << QStringLiteral("  Version:       ") + info.ProgrammVersion
          << QStringLiteral("Netzwerkversion: ") +
                 (info.ClientServer == QLatin1String("1") ? QStringLiteral("ja") : QStringLiteral("nein"));

  // The backup's program file may come from Windows: both separators end a folder.
  auto fileName = [](QString path) {
    path.replace(u'\\', u'/');
    return path.mid(path.lastIndexOf(u'/') + 1).toUpper();
  };
  // Only the bare file names are compared, in upper case. For example, "C:\App\main.exe" and
  // "/opt/app/MAIN.EXE" both give "MAIN.EXE".
  if (fileName(info.ProgrammDatei) != fileName(target.programFile)) {
    r.error = QStringLiteral("Die Sicherung wurde von einem anderen Programm erstellt (\"") + info.ProgrammDatei +
              QStringLiteral("\").");
    return r;
  }
  // ClientServer values other than "0" and "1" pass both mode checks.
  if (info.ClientServer == QLatin1String("1") && !target.clientServer) {
    r.error = QStringLiteral("Diese Sicherung wurde in der Netzwerkversion erstellt und kann nicht in der "
                             "Einzelplatzversion wiederhergestellt werden.");
    return r;
  }
  if (info.ClientServer == QLatin1String("0") && target.clientServer) {
    r.error = QStringLiteral("Diese Sicherung wurde in der Einzelplatzversion erstellt und kann nicht in der "
                             "Netzwerkversion wiederhergestellt werden.");
    return r;
  }
  // Table scripts and file snapshots are both restored; only a kind this
  // program cannot read goes to the hotline.
  const bool kindFits = target.clientServer ? info.ArchivType == atScripts : info.ArchivType == atMDB;
  if (!kindFits) {
    r.error = QStringLiteral("Diese Sicherung wurde in einem anderen Modus erstellt. Wenden Sie sich bitte an unsere "
                             "Hotline.");
    return r;
  }
  if (info.DBName != target.databaseName) {
    bool matched = false;
    // Tries each year from 2007 to 2012 as a rename to 2013 and stops at the first match. For
    // example, a backup of "Daten2011" matches a target "Daten2013" at year 2011. A declined
    // question returns with no error text and restorable still false.
    for (int year = 2007; year <= 2012 && !matched; ++year) {
      QString renamed = info.DBName;
      renamed.replace(QString::number(year), QStringLiteral("2013"));
      if (renamed != target.databaseName) continue;
      matched = true;
      if (ask(QStringLiteral("Die Sicherung stammt aus einer älteren Programmversion (Felvaro %1).").arg(year) +
                  QStringLiteral("\r\nWollen Sie fortfahren und die Daten in die neue Version übernehmen?"),
              mbYes | mbCancel, mbYes) != mbYes)
        return r;
    }
    if (!matched) {
      r.error = QStringLiteral("Die Sicherung wurde von einer anderen Datenbank erstellt (\"") + info.DBName +
                QStringLiteral("\") und kann nicht in die Datenbank (\"") + target.databaseName +
                QStringLiteral("\") wiederhergestellt werden.");
      return r;
    }
  }
  // Only a newer backup is refused. For example, "2013.2" against "2013.1.0" compares as 1, so it
  // is rejected; equal or older versions pass.
  if (compareVersions(info.ProgrammVersion, target.version) > 0) {
    r.error = QStringLiteral("Die Sicherung stammt aus einer neueren Programmversion (") + info.ProgrammVersion +
              QStringLiteral("). Sicherungen sind zwar abwärtskompatibel, d.h. sie können in neuere "
                             "Programmversionen eingelesen werden, aber nicht in ältere.");
    return r;
  }
  r.restorable = true;
  return r;
}

double autoBackupDueDay(int period, double today) {
  // Dropping the fraction turns a date-time serial into the serial of its day.
  today = std::floor(today);
  switch (period) {
  case 1:
    if (ask(QStringLiteral("Soll jetzt eine automatische Datensicherung durchgeführt werden?\r\nDie automatische "
                           "Datensicherung können Sie im Menü \"Einstellungen\\Optionen\\Datensicherung\" einstellen."),
            mbYes | mbNo, mbYes) != mbYes)
      return 0;
    // Period 1 asks every time; a yes returns tomorrow's day and any other answer returns 0.
    return today + 1;
  case 2: {
    const int d = serialToDate(today).dayOfWeek();  // Monday 1 ... Sunday 7
    const double friday = today - d + 5;
    // Gives the most recent Friday, today included. For example, on a Wednesday (d=3) friday is
    // two days ahead, so today-5, the Friday before, is returned; on a Saturday (d=6) friday is
    // yesterday.
    return friday > today ? today - d - 2 : friday;
  }
  case 3: {
    const QDate t = serialToDate(today);
    const double monthEnd = dateToSerial(QDate(t.year(), t.month(), t.daysInMonth()));
    // Gives the most recent month end. For example, on the 15th of a month it is the day before
    // that month's 1st, the last day of the previous month; on the month's last day it is today.
    return monthEnd > today ? dateToSerial(QDate(t.year(), t.month(), 1)) - 1 : monthEnd;
  }
  default:
    return 0;
  }
}

bool autoBackupAppliesTo(const QString &employees, const QString &login) {
  // The list is expected with a ';' before and after each name; the all-employees entry matches
  // any login.
  if (employees.contains(QStringLiteral(";Alle Mitarbeiter;"))) return true;
  // An empty login never matches a single name, only the all-employees entry.
  return !login.isEmpty() && employees.contains(u';' + login + u';');
}

} // namespace fv
