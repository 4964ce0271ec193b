/*
 * The constructor normalises the folder, registers the first master as the global instance and
 * selects a language. SetCurrentLanguage accepts a language only when the catalogue Languages.ini
 * gives it a Country, then keeps its "<id>.ini" in FIniFile. The GetValue and AddValue overloads
 * use that cached file for the current language and load any other language's file per call. The
 * DB variants delegate to a LanguageTableStore. FillPlaceholders and ValueText turn values into
 * display text for ":p" markers.
 */
#include "core/LanguageMaster.h"

#include "core/Amounts.h"
#include "core/DateSerial.h"
#include "core/GermanFormat.h"
#include "core/LogFile.h"
#include "platform/GermanNumber.h"
#include "platform/Notifier.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <cmath>

namespace {

// Only the first master constructed becomes the instance, and the destructor clears it only when
// it is that master.
TLanguageMaster *g_instance = nullptr;

const char *const kMonthNames[12] = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                                     "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
// Index 0 is Monday here, unlike shortDayName in GermanFormat.h, where 1 is Sunday.
const char *const kWeekDayNames[7] = {"Montag",  "Dienstag", "Mittwoch", "Donnerstag",
                                      "Freitag", "Samstag",  "Sonntag"};

constexpr TLogLevelType llLog = TLogLevelType::llLog;
constexpr TLogLevelType llError = TLogLevelType::llError;

void logLine(const QString &method, const QString &text, TLogLevelType level)
{
  LogFile()->Log(fv::LogSource::named("TLanguageMaster"), method, text, level);
}

} // namespace

TLanguageMaster::TLanguageMaster(const QString &LanguagePath, int CurrentLanguageID, fv::LanguageTableStore *store)
    : m_store(store)
{
  logLine("Create", "Creating: Path=\"" + LanguagePath + "\"", llLog);
  // The path gets forward slashes and a trailing '/' so that languageFileName can simply append,
  // e.g. "C:\Lang" becomes "C:/Lang/" and then "C:/Lang/1031.ini".
  FLanguagePath = QDir::fromNativeSeparators(LanguagePath);
  if (!FLanguagePath.endsWith('/'))
    FLanguagePath += '/';
  // The folder is created up front so that AddValue can later write new language files into it.
  QDir().mkpath(FLanguagePath);
  if (!g_instance)
    g_instance = this;

  // On failure FCurrentLanguageID stays -1 and FIniFile stays null, so GetValue for the current
  // language returns the caller's default text.
  if (!SetCurrentLanguage(CurrentLanguageID)) {
    const QString nr = QString::number(CurrentLanguageID);
    logLine("Create", "Die Sprache (" + nr + ") konnte nicht initialisiert werden.", llError);
    fv::showMessage("Die Sprache " + nr + " konnte nicht initialisiert werden. Es wird mit der Standardsprache "
                    "fortgefahren.\r\nSiehe Logfile für weitere Informationen\r\n"
                    + LogFile()->LogDateiName());
  }
  logLine("Create", "beendet", llLog);
  // Without a store passed to the constructor this does nothing.
  CheckTableExists();
}

TLanguageMaster::~TLanguageMaster()
{
  FIniFile.reset();
  if (g_instance == this)
    g_instance = nullptr;
}

TLanguageMaster *TLanguageMaster::Instance()
{
  return g_instance;
}

void TLanguageMaster::CheckTableExists(fv::LanguageTableStore *store)
{
  if (fv::LanguageTableStore *s = store ? store : m_store)
    s->checkTableExists();
}

QString TLanguageMaster::languageFileName(int LanguageID) const
{
  return FLanguagePath + QString::number(LanguageID) + ".ini";
}

bool TLanguageMaster::SetCurrentLanguage(int LanguageID)
{
  const QString nr = QString::number(LanguageID);
  logLine("SetCurrentLanguage", "Sprache " + nr, llLog);
  // GetLanguageProperty reloads Languages.ini on every call, so this and GetLanguageName read the
  // catalogue twice. An empty Country, including a missing catalogue, rejects the language and
  // keeps the previous settings untouched.
  const QString country = GetLanguageCountry(LanguageID);
  if (country.isEmpty()) {
    logLine("SetCurrentLanguage", "Sprache " + nr + " ist nicht verfügbar", llError);
    return false;
  }
  FCurrentLanguageID = LanguageID;
  FCurrentLanguageName = GetLanguageName(LanguageID);
  FCurrentLanguageCountry = country;
  FIniFile.reset();

  const QString fileName = languageFileName(LanguageID);
  const bool exists = QFileInfo::exists(fileName);
  logLine("SetCurrentLanguage",
          "Sprachdatei \"" + fileName + "\" " + (exists ? "vorhanden" : "nicht vorhanden"), llLog);
  // A missing file still yields an empty IniFile carrying the file name, so a later AddValue
  // creates the file. A load error is only logged, and the language still counts as set.
  FIniFile = std::make_unique<fv::IniFile>();
  if (exists && !FIniFile->load(fileName))
    logLine("SetCurrentLanguage", "Fehler beim Lesen aus \"" + fileName + "\"", llError);
  FIniFile->setFileName(fileName);
  logLine("SetCurrentLanguage", "abgeschlossen", llLog);
  return true;
}

QString TLanguageMaster::GetLanguageProperty(int LanguageID, const QString &Key) const
{
  const QString fileName = FLanguagePath + "Languages.ini";
  if (!QFileInfo::exists(fileName)) {
    logLine("GetLanguageProperty", "Datei \"" + fileName + "\" ist nicht vorhanden", llError);
    return {};
  }
  fv::IniFile catalogue;
  if (!catalogue.load(fileName)) {
    logLine("GetLanguageProperty", "Fehler beim Lesen aus \"" + fileName + "\": " + catalogue.errorString(),
            llError);
    return {};
  }
  return catalogue.readString(QString::number(LanguageID), Key);
}

QString TLanguageMaster::GetLanguageName(int LanguageID) const
{
  return GetLanguageProperty(LanguageID, "Name");
}

QString TLanguageMaster::GetLanguageCountry(int LanguageID) const
{
  return GetLanguageProperty(LanguageID, "Country");
}

QList<int> TLanguageMaster::GetLanguageIDs() const
{
  return {GermanLanguageID};
}

QString TLanguageMaster::GetValue(const QString &Section, const QString &Ident, const QString &DefaultValue,
                                  int LanguageID) const
{
  // Only the current language is cached. Other languages are loaded for each look-up and then
  // discarded.
  if (LanguageID == FCurrentLanguageID) {
    if (!FIniFile)
      return DefaultValue;
    return FIniFile->readString(Section, Ident, DefaultValue);
  }
  // Another language: its file is read for this look-up only.
  fv::IniFile other;
  const QString fileName = languageFileName(LanguageID);
  if (QFileInfo::exists(fileName))
    other.load(fileName);
  return other.readString(Section, Ident, DefaultValue);
}

QString TLanguageMaster::GetValue(const QString &Section, const QString &Ident, const QString &DefaultValue) const
{
  return GetValue(Section, Ident, DefaultValue, FCurrentLanguageID);
}

QString TLanguageMaster::GetValue(const QString &Section, const QString &Ident, const QString &DefaultValue,
                                  const QVariantList &Values) const
{
  return FillPlaceholders(GetValue(Section, Ident, DefaultValue), Values);
}

QString TLanguageMaster::GetValue(const QObject *module, const QString &Ident, const QString &DefaultValue) const
{
  return GetValue(QString::fromLatin1(module->metaObject()->className()), Ident, DefaultValue);
}

QString TLanguageMaster::GetValue(const QObject *module, const QString &Ident, const QString &DefaultValue,
                                  const QVariantList &Values) const
{
  return FillPlaceholders(GetValue(module, Ident, DefaultValue), Values);
}

QString TLanguageMaster::GetMonthName(int Month, bool OnlyThreeChars) const
{
  if (Month < 1 || Month > 12)
    return {};
  // Each name can be overridden in section "Listen". For example, Month 3 reads key
  // "Monatsnamen_3" with default "März", and its three-character form is "Mär".
  const QString name =
      GetValue("Listen", "Monatsnamen_" + QString::number(Month), QString::fromUtf8(kMonthNames[Month - 1]));
  return OnlyThreeChars ? name.left(3) : name;
}

QString TLanguageMaster::GetWeekDayName(int Day, bool OnlyTwoChars) const
{
  if (Day < 0 || Day > 6)
    return {};
  // For example, Day 0 reads "Wochentagnamen_0" with default "Montag", and its two-character form
  // is "Mo".
  const QString name =
      GetValue("Listen", "Wochentagnamen_" + QString::number(Day), QString::fromUtf8(kWeekDayNames[Day]));
  return OnlyTwoChars ? name.left(2) : name;
}

bool TLanguageMaster::AddValue(const QString &Section, const QString &Ident, const QString &Value, int LanguageID)
{
  fv::IniFile other;
  fv::IniFile *ini = nullptr;
  // Writing into the cached FIniFile makes the value visible to the next GetValue. For another
  // language the file is loaded, changed, saved and dropped.
  if (LanguageID == FCurrentLanguageID) {
    if (!FIniFile) {
      logLine("AddValue", "Keine Sprache eingestellt: [" + Section + "] " + Ident, llError);
      return false;
    }
    ini = FIniFile.get();
  } else {
    const QString fileName = languageFileName(LanguageID);
    // A missing file is not an error; updateFile below creates it.
    if (QFileInfo::exists(fileName) && !other.load(fileName)) {
      logLine("AddValue", "Fehler beim Lesen aus \"" + fileName + "\": " + other.errorString(), llError);
      return false;
    }
    other.setFileName(fileName);
    ini = &other;
  }
  ini->writeString(Section, Ident, Value);
  // On failure false is returned, but for the current language the writeString above has already
  // changed the cached object.
  if (!ini->updateFile()) {
    logLine("AddValue", "Fehler beim Schreiben in \"" + ini->fileName() + "\": " + ini->errorString(), llError);
    return false;
  }
  return true;
}

bool TLanguageMaster::AddValue(const QString &Section, const QString &Ident, const QString &Value)
{
  return AddValue(Section, Ident, Value, FCurrentLanguageID);
}

bool TLanguageMaster::AddValueDB(const QString &Section, const QString &Ident, const QString &Value, bool Memo,
                                 int LanguageConst, fv::LanguageTableStore *store)
{
  // An explicit store takes precedence over the installed one.
  fv::LanguageTableStore *s = store ? store : m_store;
  if (!s) {
    logLine("AddValueDB", "Keine Datenbank für LanguageTableV2", llError);
    return false;
  }
  // Exceptions from write pass through. Once write returns, the result is true.
  s->write(LanguageConst, Section, Ident, Value, Memo);
  return true;
}

bool TLanguageMaster::AddValueDB(const QString &Section, const QString &Ident, const QString &Value, bool Memo)
{
  return AddValueDB(Section, Ident, Value, Memo, FCurrentLanguageID);
}

QString TLanguageMaster::GetValueDB(const QString &Section, const QString &Ident, const QString &DefaultValue,
                                    bool Memo, int LanguageConst) const
{
  // Unlike AddValueDB, there is no store argument, and only the installed store is consulted.
  if (!m_store)
    return DefaultValue;
  // Without a matching row the caller's default is returned.
  return m_store->read(LanguageConst, Section, Ident, Memo).value_or(DefaultValue);
}

QString TLanguageMaster::GetValueDB(const QString &Section, const QString &Ident, const QString &DefaultValue,
                                    bool Memo) const
{
  return GetValueDB(Section, Ident, DefaultValue, Memo, FCurrentLanguageID);
}

QString TLanguageMaster::FillPlaceholders(QString text, const QVariantList &values)
{
  for (const QVariant &value : values) {
    // The search always starts at the beginning, so a value whose text itself contains ":p" is
    // filled by the next value. For example, "Von :p bis :p" with {1, 5} gives "Von 1 bis 5". Once
    // no ":p" is left, the remaining values are skipped.
    const qsizetype at = text.indexOf(QLatin1String(":p"));
    if (at < 0)
      continue;
    text.replace(at, 2, ValueText(value));
  }
  return text;
}

QString TLanguageMaster::ValueText(const QVariant &value)
{
  // Invalid or null values fill the placeholder with empty text.
  if (!value.isValid() || value.isNull())
    return {};
  // The custom currency type is checked before the switch because its type id matches none of the
  // built-in cases.
  if (value.metaType() == QMetaType::fromType<fv::CurrencyValue>())
    return FormatAmount(2, false, value.value<fv::CurrencyValue>().value);
  switch (value.metaType().id()) {
  case QMetaType::Bool:
    return value.toBool() ? QStringLiteral("wahr") : QStringLiteral("falsch");
  case QMetaType::Int:
  case QMetaType::Short:
  case QMetaType::Long:
  case QMetaType::LongLong:
  case QMetaType::SChar:
  case QMetaType::Char:
    // Signed types go through toLongLong and unsigned types through toULongLong, so large unsigned
    // values are not printed as negative.
    return QString::number(value.toLongLong());
  case QMetaType::UInt:
  case QMetaType::UShort:
  case QMetaType::ULong:
  case QMetaType::ULongLong:
  case QMetaType::UChar:
    return QString::number(value.toULongLong());
  case QMetaType::Double:
  case QMetaType::Float:
    return fv::floatToStr(value.toDouble());
  case QMetaType::QDate:
    return fv::formatDateTime("dd.mm.yyyy", QDateTime(value.toDate(), QTime(0, 0)));
  case QMetaType::QTime:
    // The pattern prints only the time, so the fixed date never shows.
    return fv::formatDateTime("hh:nn:ss", QDateTime(QDate(1899, 12, 30), value.toTime()));
  case QMetaType::QDateTime: {
    const double serial = fv::dateTimeToSerial(value.toDateTime());
    // A whole serial prints only the date. A fractional serial from 1000 up prints date and time,
    // and below 1000 only the time.
    const bool hasTime = serial != std::floor(serial);
    if (!hasTime)
      return fv::formatDateTime("dd.mm.yyyy", serial);
    if (serial >= 1000)
      return fv::formatDateTime("dd.mm.yyyy hh:nn:ss", serial);
    return fv::formatDateTime("hh:nn:ss", serial);
  }
  default:
    // Any other type, such as a QString, uses QVariant::toString.
    return value.toString();
  }
}
