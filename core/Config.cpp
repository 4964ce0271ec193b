/*
 * Parses the start arguments, derives the installation and data folders, reads and rewrites
 * "Pfade.ini", and reads and writes numbered settings through a ConfigBackend. The TConfig
 * constructor parses the arguments, loads the paths and, if a factory is registered, builds both
 * number ranges; the destructor writes the paths file back. Every setting or document-usage access
 * goes through Db(), so it throws until SetBackend has supplied a backend. Per-user settings also
 * need a logged-in user from that backend. An index packs a default digit above 100000 and a
 * setting number below it; TConfigIndex unpacks it into the stored parameter name.
 */
#include "core/Config.h"
#include "core/DateSerial.h"
#include "core/Exception.h"
#include "core/LogFile.h"
#include "platform/FileAccess.h"
#include "platform/GermanNumber.h"
#include "platform/IniFile.h"
#include "platform/Notifier.h"
#include "platform/Settings.h"
#include "platform/TextCodec.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

// ---------------------------------------------------------------- start parameters

TStartParameter TStartParameter::Parse(const QStringList &arguments) {
  // The match runs on upper-cased text, so a lower-case suffix is accepted and stored in upper
  // case: "dbsuffix=test" gives DBSuffix "_TEST".
  static const QRegularExpression validSuffix(QStringLiteral("^[A-Z0-9_]{1,32}$"));
  TStartParameter p;
  for (const QString &arg : arguments) {
    // Switches are compared without regard to case, and an argument that matches none of them is
    // ignored silently.
    const QString up = arg.toUpper();
    if (up == QLatin1String("DEBUG")) p.Debug = true;
    else if (up == QLatin1String("NOEX")) p.HideExceptions = true;
    else if (up == QLatin1String("UPDATE")) p.Update = true;
    else if (up == QLatin1String("ALLOWIMPORT")) p.AllowImport = true;
    else if (up == QLatin1String("NOCS")) p.ForceNoCS = true;
    else if (up == QLatin1String("CS")) p.ForceCS = true;
    else if (up == QLatin1String("ZNTLAYOUT")) p.ZNTLayout = true;
    else if (up.startsWith(QLatin1String("DBSUFFIX="))) {
      // The suffix becomes part of a database name: letters, digits and "_" only.
      const QString suffix = up.mid(9, 1000);
      // mid(9) skips the 9 characters of "DBSUFFIX="; the regex caps the length at 32. A refused
      // suffix is recorded in its original spelling, not upper-cased.
      if (validSuffix.match(suffix).hasMatch()) p.DBSuffix = '_' + suffix;
      else p.Rejected << arg;
    }
  }
  return p;
}

// ---------------------------------------------------------------- setting index

TConfigIndex TConfigIndex::Unpack(int index) {
  TConfigIndex i;
  // Example: 700177 gives Number 177, Default 7 and PerUser true; 10021 gives Number 10021,
  // Default 0 and a setting shared by all users.
  i.Number = index % 100000;
  i.Default = index / 100000;
  i.PerUser = i.Number < 10000;
  return i;
}

// Reads the value, using def when it is unset, writes the value plus one and returns the old
// value. Text that is not an integer throws before anything is written.
int fv::ConfigBackend::drawConfigParam(const QString &name, int def) {
  const QString text = getConfigParam(name, QString::number(def), false);
  int v;
  if (!fv::tryStrToInt(text.trimmed(), &v))
    throw fv::Exception(QStringLiteral("'%1' ist kein gültiger Integerwert").arg(text));
  setConfigParam(name, QString::number(v + 1), false);
  return v;
}

bool fv::ConfigBackend::putConfigParamIf(const QString &name, int def, int expected, int value) {
  // A negative expected value skips the check and always writes. Otherwise a stored text that
  // cannot be parsed, or that holds a different value, leaves the parameter unchanged and returns
  // false.
  if (expected >= 0) {
    const QString text = getConfigParam(name, QString::number(def), false);
    int v;
    if (!fv::tryStrToInt(text.trimmed(), &v) || v != expected) return false;
  }
  setConfigParam(name, QString::number(value), false);
  return true;
}

QString TConfigIndex::ParamName(int userId) const {
  // Example: Number 5 with user 12 gives "Config_5_12"; Number 10021 gives
  // "Config_10021_AllUsers", and userId is ignored.
  return QStringLiteral("Config_") + QString::number(Number) +
         (PerUser ? '_' + QString::number(userId) : QStringLiteral("_AllUsers"));
}

// ---------------------------------------------------------------- paths

namespace {

QString withSlash(QString path) {
  // An empty path stays empty, so callers can still test it with isEmpty after this call.
  if (!path.isEmpty() && !path.endsWith('/')) path += '/';
  return path;
}

QString ensureFolder(const QString &path) {
  // The result of mkpath is ignored; the path is returned even when the folder could not be
  // created.
  QDir().mkpath(path);
  return path;
}

bool startsWithPlaceholder(const QString &value, const QString &placeholder) {
  return value.startsWith(placeholder, Qt::CaseInsensitive);
}

} // namespace

QString TPaths::ToPlaceholder(const QString &path) const {
  // Both folders end with "/", so the rest starts after the separator: with Application "/opt/x/",
  // the path "/opt/x/Init" becomes "{Prog}/Init". The program folder is tested first.
  if (!Application.isEmpty() && path.startsWith(Application, Qt::CaseInsensitive))
    return QStringLiteral("{Prog}/") + path.mid(Application.size());
  if (!ApplicationData.isEmpty() && path.startsWith(ApplicationData, Qt::CaseInsensitive))
    return QStringLiteral("{ProgData}/") + path.mid(ApplicationData.size());
  return path;
}

QString TPaths::FromPlaceholder(const QString &value) const {
  // Files written on other systems separate folders with backslashes.
  auto rest = [&](int skip) {
    QString r = value.mid(skip);
    if (r.startsWith('\\') || r.startsWith('/')) r.remove(0, 1);
    return r.replace('\\', '/');
  };
  // There is no clash between the two tests: "{ProgData}" does not start with "{Prog}", because
  // the sixth character is "D", not "}".
  if (startsWithPlaceholder(value, QStringLiteral("{Prog}"))) return Application + rest(6);
  if (startsWithPlaceholder(value, QStringLiteral("{ProgData}"))) return ApplicationData + rest(10);
  return value;
}

QString TPaths::ReadPathsKey(const QStringList &lines, const QStringList &keys, bool *found) {
  QString value;
  bool any = false;
  for (const QString &line : lines) {
    const QString up = line.toUpper();
    for (const QString &key : keys)
      if (up.startsWith(key.toUpper())) {
        // The value starts one character past the key, which skips the "=" of "MainDB=x". Because
        // matching is by prefix, key "DB" also matches any other line that starts with "DB". The
        // break only leaves the key loop, so a later matching line still overwrites this value.
        value = line.mid(key.size() + 1);
        any = true;
        break;
      }
  }
  // found tells a key that is present with an empty value apart from a key that is absent; both
  // return an empty string.
  if (found) *found = any;
  return value;
}

QString TPaths::UserDataFolder(const fv::ProductValues &product) {
  return withSlash(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/felvaro/") +
                   product.DataFolderName);
}

void TPaths::Load(const QString &applicationFolder, const fv::ProductValues &product, bool showMessages) {
  // The program folder is made absolute and given a trailing slash. The prefix tests in
  // ToPlaceholder and the joins below depend on that.
  Application = withSlash(QDir(applicationFolder).absolutePath());
  const QString valueName = product.Module.RegistryValueName;
  const QString key = QString::fromLatin1(fv::kInstallPathKey);
  // Only an installation for all users names the data folder; without that
  // value the program runs as it is, on the user's own data folder.
  const bool configured = fv::Settings::valueExists(fv::SettingsScope::System, key, valueName);
  QString data = withSlash(fv::Settings::readString(fv::SettingsScope::System, key, valueName).trimmed());
  // The message appears only when the system value exists but is empty or names a folder that is
  // not there. A non-empty folder that does not exist is still used as the data folder; only an
  // empty value falls back to the user's folder.
  if (configured && showMessages && (data.isEmpty() || !QDir(data).exists()))
    fv::showMessage(QStringLiteral("Der Pfad für die Anwendungsdaten kann nicht gefunden werden (Name=") + valueName +
                    QStringLiteral(")\r\n\"") + data + '"');
  ApplicationData = data.isEmpty() ? UserDataFolder(product) : data;
  ApplicationData = withSlash(ApplicationData);
  Common = ApplicationData;
  InitData = Application + QStringLiteral("Init/");
  UpdateScripts = Application + QStringLiteral("DBUpdate/");
  Update = ApplicationData + QStringLiteral("Update/");
  // Only Log, Sicherung, Temp and Temp/Archiv are created here; the other folders are just named.
  Log = ensureFolder(ApplicationData + QStringLiteral("Log/"));
  Language = ApplicationData + QStringLiteral("Language/");
  DatenSicherung = ensureFolder(ApplicationData + QStringLiteral("Sicherung/"));
  Html = ApplicationData + QStringLiteral("Html/");
  // When the Html folder has a subfolder named after the module ID, that subfolder replaces it.
  if (!product.Module.ID.isEmpty() && QDir(Html + product.Module.ID).exists()) Html += product.Module.ID + '/';
  Temp = ensureFolder(ApplicationData + QStringLiteral("Temp/"));
  TempArchiv = ensureFolder(Temp + QStringLiteral("Archiv/"));
  // The language files come with the program; the data folder keeps its own
  // copy, since the texts may be changed there.
  const QDir shipped(Application + QStringLiteral("Language"));
  // Only *.ini files that are missing from the data folder are copied, so a copy that has been
  // edited there is never overwritten.
  for (const QString &name : shipped.entryList({QStringLiteral("*.ini")}, QDir::Files)) {
    if (QFileInfo::exists(Language + name)) continue;
    QDir().mkpath(Language);
    // A copy keeps the installed file's rights; the data folder's own apply.
    if (QFile::copy(shipped.filePath(name), Language + name))
      QFile::setPermissions(Language + name, fv::dataFilePermissions(Language));
    else
      LogFile()->Warning(nullptr, QStringLiteral("Load"),
                         QStringLiteral("Die Sprachdatei \"%1\" kann nicht nach \"%2\" kopiert werden.")
                             .arg(shipped.filePath(name), Language));
  }

  QStringList lines;
  // If "Pfade.ini" is missing or cannot be opened, lines stays empty and every folder below takes
  // its default.
  QFile f(PathsFileName());
  if (f.open(QIODevice::ReadOnly)) {
    QString text = fv::decodeText(f.readAll());
    // CRLF line ends are turned into LF first, so that splitting on "\n" leaves no trailing "\r"
    // in the values.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    lines = text.split('\n');
  }
  // Resolves one folder. A configured folder that does not exist is recorded in *missing, and the
  // default is used instead, without checking whether the default exists. Example:
  // "MainDB={ProgData}/DB2" with no such folder sets MissingDB to ApplicationData + "DB2/" and DB
  // to ApplicationData + "Database/".
  auto folder = [&](const QStringList &keys, const QString &def, QString *missing) {
    bool found = false;
    const QString value = ReadPathsKey(lines, keys, &found).trimmed();
    QString path = found ? FromPlaceholder(value) : QString();
    if (!path.isEmpty() && !QDir(path).exists() && missing) *missing = withSlash(path);
    if (path.isEmpty() || !QDir(path).exists()) path = FromPlaceholder(def);
    return withSlash(path);
  };
  // The file has always been written with "MainDB"; "DB" is what installers put there.
  MissingDB.clear();
  DB = folder({QStringLiteral("DB"), QStringLiteral("MainDB")}, QStringLiteral("{ProgData}/Database"), &MissingDB);
  // When the missing folder is the default itself, there is nothing to redirect, so MissingDB is
  // cleared.
  if (!MissingDB.isEmpty() && QDir(MissingDB).absolutePath() == QDir(DB).absolutePath()) MissingDB.clear();
  Dokumente = folder({QStringLiteral("Dokumente")}, QStringLiteral("{ProgData}/Dokumente"), nullptr);
}

bool TPaths::Store() const {
  // Without a data folder there is nowhere to write, so Store returns false at once.
  if (ApplicationData.isEmpty()) return false;
  // MissingDB is written in place of DB, so a configured folder that is absent survives the
  // rewrite. Load reads back only the MainDB/DB and Dokumente lines.
  const QStringList lines{
      QStringLiteral("# Diese Pfade dürfen nicht geändert werden."),
      QStringLiteral("# {Prog} = Installationspfad der Software (aktuell: \"") + Application + '"' + ')',
      QStringLiteral("# {ProgData} = Datenpfad des Software (aktuell: \"") + ApplicationData + '"' + ')',
      QStringLiteral("MainDB=") + ToPlaceholder(MissingDB.isEmpty() ? DB : MissingDB),
      QStringLiteral("CommonDB=") + ToPlaceholder(Common),
      QStringLiteral("Dokumente=") + ToPlaceholder(Dokumente),
      QStringLiteral("Temp=") + ToPlaceholder(Temp),
      QStringLiteral("DatenSicherung=") + ToPlaceholder(DatenSicherung),
  };
  // The data folder may be shared with others: a link planted under the name
  // is replaced, never written through.
  return fv::replaceFile(PathsFileName(), (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8(),
                         fv::dataFilePermissions(ApplicationData));
}

QString TPaths::MenuIniFilename() const { return ApplicationData + QStringLiteral("Menupos.ini"); }

QString TPaths::FormPlacementFilename() const { return ApplicationData + QStringLiteral("FormPos.ini"); }

QString TPaths::FrxPositionIniFilename() const {
  // Each call also removes the RecentFiles key from that section; the file is rewritten only when
  // the key was there.
  const QString name = ApplicationData + QStringLiteral("Frxposition.ini");
  if (QFile::exists(name)) {
    fv::IniFile ini(name);
    ini.deleteKey(QStringLiteral("Form4.TfrxDesignerForm"), QStringLiteral("RecentFiles"));
    if (ini.isModified()) ini.updateFile();
  }
  return name;
}

// ---------------------------------------------------------------- configuration

namespace {
TConfig::NumberRangeFactory &numberRangeFactory() {
  // Empty until SetNumberRangeFactory is called.
  static TConfig::NumberRangeFactory f;
  return f;
}
} // namespace

void TConfig::SetNumberRangeFactory(NumberRangeFactory factory) { numberRangeFactory() = std::move(factory); }

TConfig::TConfig(const QStringList &arguments, const QString &applicationFolder, const fv::ProductValues &product,
                 bool showMessages) {
  StartParameter = TStartParameter::Parse(arguments);
  Path.Load(applicationFolder, product, showMessages);
  // The factory has to be registered before TConfig is built; otherwise both number ranges stay
  // null. The five numbers are the setting indexes passed in as active, prefix, suffix, diggets
  // and lftNr.
  if (numberRangeFactory()) {
    FNummernkreisAngebot = numberRangeFactory()(*this, 198, 199, 200, 201, 202);
    FNummernkreisRechnung = numberRangeFactory()(*this, 203, 204, 205, 206, 207);
  }
}

TConfig::~TConfig() {
  Path.Store(); // a failure here must not stop the shutdown
  FNummernkreisAngebot.reset();
  FNummernkreisRechnung.reset();
}

fv::ConfigBackend &TConfig::Db() {
  // Every setting read or write passes through here, so all of them throw until SetBackend has
  // been given a non-null backend.
  if (!FBackend) throw fv::Exception(QStringLiteral("Config-Werte sind erst nach der Verbindung zur Datenbank verfügbar."));
  return *FBackend;
}

QString TConfig::ParamName(int index) {
  const TConfigIndex i = TConfigIndex::Unpack(index);
  int user = -1;
  // This runs before Db(), so a per-user index without a backend or a logged-in user shows a
  // message and throws. Shared settings pass user -1, which ParamName ignores.
  if (i.PerUser && !(FBackend && FBackend->currentUserId(&user))) {
    const QString text = QStringLiteral("Fehler beim Lesen/Schreiben von nutzerbezogenem Config-Wert (Index=") +
                         QString::number(i.Number) + QStringLiteral("), Nutzer ist noch nicht initialisiert.");
    fv::showMessage(text);
    throw fv::Exception(text);
  }
  return i.ParamName(user);
}

QString TConfig::Read(int index, const QString &def, bool isLong) {
  const QString name = ParamName(index);
  return Db().getConfigParam(name, def, isLong);
}

void TConfig::Write(int index, const QString &value, bool isLong) {
  const QString name = ParamName(index);
  Db().setConfigParam(name, value, isLong);
}

// The default is the digit above 100000: getValueI(110021) returns 1 while the setting is unset.
static int defaultOf(int index) { return TConfigIndex::Unpack(index).Default; }

QString TConfig::getValueS(int index) { return Read(index, QString(), false); }

QString TConfig::getValueSLong(int index) { return Read(index, QString(), true); }

int TConfig::getValueI(int index) {
  // The text is handed to tryStrToInt as stored, without trimming. Text that does not parse throws
  // instead of falling back to the default.
  const QString text = Read(index, QString::number(defaultOf(index)), false);
  int v;
  if (!fv::tryStrToInt(text, &v)) throw fv::Exception(QStringLiteral("'%1' ist kein gültiger Integerwert").arg(text));
  return v;
}

double TConfig::getValueR(int index) {
  // The default is the integer default digit formatted as floating-point text.
  const QString text = Read(index, fv::floatToStr(defaultOf(index)), false);
  double v;
  if (!fv::tryStrToFloat(text, &v))
    throw fv::Exception(QStringLiteral("'%1' ist kein gültiger Gleitkommawert").arg(text));
  return v;
}

double TConfig::getValueD(int index) { return getValueR(index); }

bool TConfig::getValueB(int index) {
  // Only exactly "1" after trimming counts as true. Any other text, such as "true" or "2", reads
  // as false.
  return Read(index, defaultOf(index) > 0 ? QStringLiteral("1") : QStringLiteral("0"), false).trimmed() ==
         QLatin1String("1");
}

void TConfig::setValueS(int index, const QString &value) { Write(index, value, false); }
void TConfig::setValueSLong(int index, const QString &value) { Write(index, value, true); }
void TConfig::setValueI(int index, int value) { Write(index, QString::number(value), false); }
void TConfig::setValueR(int index, double value) { Write(index, fv::floatToStr(value), false); }
void TConfig::setValueD(int index, double value) { Write(index, fv::floatToStr(value), false); }
void TConfig::setValueB(int index, bool value) { Write(index, value ? QStringLiteral("1") : QStringLiteral("0"), false); }

bool TConfig::getValueBArray(int arrayIndex, int index) { return getValueB(arrayIndex + index); }
// The integer reader applies % 100000 and so drops the default digit, while the writers pass the
// full index. Both reach the same name, because ParamName uses only Number. Example: base 300100
// plus 5 reads setting 105 with default 0.
int TConfig::getValueIArray(int arrayIndex, int index) { return getValueI((arrayIndex + index) % 100000); }
void TConfig::setValueBArray(int arrayIndex, int index, bool value) { setValueB(arrayIndex + index, value); }
void TConfig::setValueIArray(int arrayIndex, int index, int value) { setValueI(arrayIndex + index, value); }

int TConfig::DocumentUserId(bool allUsers) {
  // Usage counted for all users is stored under user ID -1.
  if (allUsers) return -1;
  int user = -1;
  if (!(FBackend && FBackend->currentUserId(&user)))
    throw fv::Exception(QStringLiteral("Die Dokumentnutzung kann erst nach der Anmeldung gespeichert werden."));
  return user;
}

// p1, p2 and p3 are bound in that order as docType, id and user.
static const char *const kUsageWhere = " FROM DocumentUsage WHERE DocType=:p1 AND ID=:p2 AND UserID=:p3";

double TConfig::GetDocumentUsedTime(const QString &id, const QString &docType, bool allUsers) {
  const QVariantList row = Db().selectFirstRow(QStringLiteral("SELECT UsedTime") + QLatin1String(kUsageWhere),
                                               {docType, id, DocumentUserId(allUsers)});
  // No row or a NULL time gives 0.
  if (row.isEmpty() || row.first().isNull()) return 0;
  const QVariant v = row.first();
  // A datetime column is converted to a day serial; any other type is read as a number.
  if (v.typeId() == QMetaType::QDateTime) return fv::dateTimeToSerial(v.toDateTime());
  return v.toDouble();
}

int TConfig::GetDocumentUsedCount(const QString &id, const QString &docType, bool allUsers) {
  const QVariantList row = Db().selectFirstRow(QStringLiteral("SELECT UsedCount") + QLatin1String(kUsageWhere),
                                               {docType, id, DocumentUserId(allUsers)});
  return row.isEmpty() ? 0 : row.first().toInt();
}

void TConfig::SetDocumentUsed(const QString &id, const QString &docType, bool allUsers) {
  const int user = DocumentUserId(allUsers);
  fv::ConfigBackend &db = Db();
  // A missing row is first inserted with count 0, so the first call ends with UsedCount 1 and the
  // current time. The insert and the update are separate statements.
  if (db.selectFirstRow(QStringLiteral("SELECT UsedCount") + QLatin1String(kUsageWhere), {docType, id, user}).isEmpty())
    db.execSql(QStringLiteral("INSERT INTO DocumentUsage (DocType,ID,UserID,UsedCount) values (:p1,:p2,:p3,0)"),
               {docType, id, user});
  db.execSql(QStringLiteral("UPDATE DocumentUsage SET UsedCount=UsedCount+1, UsedTime=:p0 WHERE DocType=:p1 AND ID=:p2 "
                            "AND UserID=:p3"),
             {fv::nowSerial(), docType, id, user});
}

void TConfig::CheckInitialValues() {
  // Setting 10006 is shared and unset reads as 0, so a fresh database gets every step. Each step
  // runs only below its level, and the value is then raised to 3, so later calls only write 3
  // again. Index 700177 writes per-user setting 177. Every call here needs a backend, and a
  // logged-in user for 700177.
  const int v = getValueI(10006);
  if (v <= 0) {
    setValueI(10021, 30);
    setValueI(10022, 1);
    setValueS(10025, QStringLiteral(";Alle Mitarbeiter;"));
  }
  if (v < 2) setValueI(10170, 1);
  if (v < 3) setValueI(700177, -1);
  setValueI(10006, 3);
}
