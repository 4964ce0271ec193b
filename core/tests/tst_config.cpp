// Module file, product values, start parameters, folders, "Pfade.ini" and the
// numbered settings.
#include "core/Config.h"
#include "core/DateSerial.h"
#include "core/Exception.h"
#include "platform/Notifier.h"
#include "platform/Settings.h"
#include "testsupport/TestSupport.h"
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <map>

// Creates the parent folders first, so a test can write into a folder that does not yet exist. If
// the file cannot be opened, QVERIFY marks the test failed and returns from this helper only, and
// the caller goes on.
static void writeFile(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// Returns an empty list when the file cannot be opened. One trailing CRLF is removed first, so a
// file ending in a line break gives no empty last element. Only CRLF separates lines, so a file
// with bare LF breaks comes back as a single element.
static QStringList readLines(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QString s = QString::fromUtf8(f.readAll());
  if (s.endsWith("\r\n")) s.chop(2);
  return s.split("\r\n");
}

// The configuration's view of the database, on a real SQLite file.
class SqliteBackend : public fv::ConfigBackend {
public:
  // Opens a named SQLite connection on the given file and creates the DocumentUsage table that the
  // document-usage calls read and write. The fixed connection name "config" allows only one
  // instance at a time.
  explicit SqliteBackend(const QString &file) {
    db = QSqlDatabase::addDatabase("QSQLITE", "config");
    db.setDatabaseName(file);
    db.open();
    QSqlQuery(db).exec("CREATE TABLE DocumentUsage (DocType VARCHAR(250), ID VARCHAR(250), UserID INTEGER, "
                       "UsedCount INTEGER, UsedTime DOUBLE)");
  }
  // Closes the database and drops the local handle before removing the named connection, because
  // QSqlDatabase::removeDatabase warns while a handle to the connection still exists.
  ~SqliteBackend() override {
    db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("config");
  }
  // Each read is recorded in reads, with " long" added for long reads, so tests can count which
  // settings reached the backend. Lookups use the upper-cased name, so the stored keys look like
  // "CONFIG_31_42" even though ParamName gives "Config_31_42".
  QString getConfigParam(const QString &name, const QString &def, bool isLong) override {
    reads << name + (isLong ? " long" : "");
    auto it = params.find(name.toUpper());
    return it == params.end() ? def : it->second;
  }
  // Stores under the upper-cased name and ignores the long flag, so long and short values share
  // one map.
  void setConfigParam(const QString &name, const QString &value, bool) override { params[name.toUpper()] = value; }
  // A negative user means no user is logged in. The configuration then gets false and must not
  // read or write per-user values.
  bool currentUserId(int *id) const override {
    if (user < 0) return false;
    *id = user;
    return true;
  }
  // Values are bound in the order in which ":pN" markers appear in the SQL, not by the number N.
  // Prepare and exec failures become fv::Exception, and the exec message also carries the
  // statement.
  QSqlQuery run(const QString &sql, const QVariantList &values) {
    QSqlQuery q(db);
    if (!q.prepare(sql)) throw fv::Exception(q.lastError().text());
    static const QRegularExpression marker(":p\\d+");
    int i = 0;
    for (auto m = marker.globalMatch(sql); m.hasNext();) q.bindValue(m.next().captured(), values.value(i++));
    if (!q.exec()) throw fv::Exception(q.lastError().text() + "\n" + sql);
    return q;
  }
  // Returns an empty list when the query yields no row. Otherwise it returns every column of the
  // first row only.
  QVariantList selectFirstRow(const QString &sql, const QVariantList &values) override {
    QSqlQuery q = run(sql, values);
    QVariantList row;
    if (q.next())
      for (int c = 0; c < q.record().count(); ++c) row << q.value(c);
    return row;
  }
  void execSql(const QString &sql, const QVariantList &values) override { run(sql, values); }

  QSqlDatabase db;
  std::map<QString, QString> params;
  QStringList reads;
  int user = -1;
};

// Each test starts in a fresh root folder. The two configuration folder variables point below it,
// so settings written by one test are not seen by the next.
class ConfigTest : public QObject {
  Q_OBJECT
  QString root;
private slots:
  void init() {
    root = fv::test::freshTempDir("cfg");
    qputenv("FELVARO_CONFIG_DIR", (root + "/user").toUtf8());
    qputenv("FELVARO_SYSTEM_CONFIG_DIR", (root + "/system").toUtf8());
  }

  void productValues_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QStringList>("expected");
    // help file, data folder, mutex, database prefix, FAQ link, titles
    QTest::newRow("module ABC") << "ABC"
                                << QStringList{"fv2013abc.chm", "FV2013ABC_Daten/", "QVFelvaro2013abcMutex", "QVFV2013ABC",
                                               "https://www.x.example/?s=support-faq&software=qvfv2013abc",
                                               "Büro 2013 ", "Büro 2013 Einzelplatz"};
    QTest::newRow("base product") << ""
                                  << QStringList{"fv2013.chm", "FV2013_Daten/", "QVFelvaro2013Mutex", "QVFV2013",
                                                 "https://www.x.example/?s=support-faq&software=qvfv2013",
                                                 "Büro 2013 ", "Büro 2013 Einzelplatz"};
  }
  // Reads a module file whose ID is taken from the data row, then checks the derived names. With
  // ID "ABC" the ID is lower-cased into the help file "fv2013abc.chm", ID_ becomes "abc_" and _ID
  // becomes "_abc". An empty ID leaves both affixes empty. The module file sets no ClientServer,
  // so ProgramTitle is the single-user title.
  void productValues() {
    QFETCH(QString, id);
    QFETCH(QStringList, expected);
    writeFile(root + "/prog/Modul_Test.ini",
              ("[Module]\r\nCaption=Büro\r\nID=" + id + "\r\nURL=https://www.x.example/\r\nEmail=a@x.example\r\n").toUtf8());
    const TProgramModule m = fv::ReadProgramModule(root + "/prog", {}, true);
    const fv::ProductValues v = fv::computeProductValues(m);
    QCOMPARE((QStringList{v.HelpFileName, v.DataFolderName, v.MutexName, v.DatabaseNamePrefix, v.SupportFaqUrl,
                          v.TitleClientServer, v.TitleSingleUser}),
             expected);
    QCOMPARE(v.ProgramTitle, v.TitleSingleUser);
    QCOMPARE(v.HelpFileNameDefault, QString("fv2013.chm"));
    QCOMPARE(v.DatabaseSection, QString("QVFV2013"));
    QCOMPARE(v.ProductSignature, QString("Felvaro 2013, https://www.x.example/"));
    QVERIFY(v.ShopUrl.endsWith("?s=shop&" + v.SoftwareQuery));
    QCOMPARE(m.ID_, id.isEmpty() ? QString() : id.toLower() + "_");
    QCOMPARE(m._ID, id.isEmpty() ? QString() : "_" + id.toLower());
  }

  // With no module file, defaults come back and no message is shown. With two files, Modul_A.ini
  // is chosen, and the "several files" notice appears only when the third argument is true.
  void moduleFileChoice() {
    const QString prog = root + "/prog";
    fv::RecordingNotifier rec;
    QCOMPARE(fv::ReadProgramModule(prog, {}, true).Caption, QString()); // none: defaults, no message
    writeFile(prog + "/Modul_B.ini", "[module]\nclientserver=1\nRegistryValueName=FVB\nModuleType=3\nID=Bee\n");
    writeFile(prog + "/Modul_A.ini", "[Module]\nClientServer=2\nID=a\n");
    QString used;
    TProgramModule m = fv::ReadProgramModule(prog, {}, true, &used);
    QCOMPARE(QFileInfo(used).fileName(), QString("Modul_A.ini"));
    // The value 2 is not accepted as client/server.
    QVERIFY(!m.ClientServer); // only 1 means client/server
    QCOMPARE(rec.messages().size(), size_t(1));
    QCOMPARE(rec.messages().front().text, QString("Es sind mehrere Modul_*.ini-Dateien vorhanden."));
    QCOMPARE(rec.messages().front().title, QString("Initialisierung"));
    rec.clear();
    fv::ReadProgramModule(prog, {}, false);
    QVERIFY(rec.messages().empty());

    // An explicit module file argument overrides the choice. Keys are matched regardless of case,
    // the ID is lower-cased to "bee" and ModuleType=3 maps to pmBranche3. NOCS among the arguments
    // does not change the module's own ClientServer flag.
    m = fv::ReadProgramModule(prog, {"Modul_B.ini", "NOCS"}, true);
    QVERIFY(m.ClientServer);
    QCOMPARE(m.ID, QString("bee"));
    QCOMPARE(m.RegistryValueName, QString("FVB"));
    QCOMPARE(m.Typ, pmBranche3);
    // Lower-case prefix and paths are no module file arguments.
    QVERIFY(!fv::isModuleFileArgument("modul_B.ini"));
    QVERIFY(!fv::isModuleFileArgument("Modul_/../../etc/x.ini"));
    // The traversal argument is not accepted, so the lookup falls back to the first file,
    // Modul_A.ini.
    QCOMPARE(QFileInfo(fv::findModuleFile(prog, {"Modul_x/../../Modul_B.ini"}, false)).fileName(), QString("Modul_A.ini"));
  }

  // Parameters match whole words and ignore case. A DBSUFFIX value is upper-cased and gets a
  // leading "_". The last one given wins. An empty value, one with a quote, or one of 33
  // characters is rejected.
  void startParameters_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");
    QTest::newRow("none") << QStringList{} << "";
    QTest::newRow("module file is no parameter") << QStringList{"Modul_X.ini"} << "";
    QTest::newRow("NOCS") << QStringList{"nocs"} << "NOCS";
    QTest::newRow("CS") << QStringList{"CS"} << "CS";
    QTest::newRow("both") << QStringList{"NOCS", "CS"} << "NOCS CS";
    QTest::newRow("debug") << QStringList{"Debug"} << "DEBUG";
    QTest::newRow("noex") << QStringList{"NOEX"} << "NOEX";
    QTest::newRow("update") << QStringList{"update"} << "UPDATE";
    QTest::newRow("import") << QStringList{"AllowImport"} << "ALLOWIMPORT";
    QTest::newRow("znt") << QStringList{"ZNTLAYOUT"} << "ZNTLAYOUT";
    QTest::newRow("suffix upper-cased") << QStringList{"dbsuffix=test"} << "SUFFIX=_TEST";
    QTest::newRow("later suffix wins") << QStringList{"DBSUFFIX=a", "DBSUFFIX=b_2"} << "SUFFIX=_B_2";
    QTest::newRow("suffix with quote refused") << QStringList{"DBSUFFIX=x\";DROP"} << "REJECTED";
    QTest::newRow("suffix too long") << QStringList{"DBSUFFIX=" + QString(33, 'a')} << "REJECTED";
    QTest::newRow("empty suffix refused") << QStringList{"DBSUFFIX="} << "REJECTED";
    QTest::newRow("whole words only") << QStringList{"DEBUGX", "-CS"} << "";
  }
  // The flags are collected in a fixed order, so the expected strings do not depend on argument
  // order.
  void startParameters() {
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    const TStartParameter p = TStartParameter::Parse(args);
    QStringList got;
    if (p.ForceNoCS) got << "NOCS";
    if (p.ForceCS) got << "CS";
    if (p.Debug) got << "DEBUG";
    if (p.HideExceptions) got << "NOEX";
    if (p.Update) got << "UPDATE";
    if (p.AllowImport) got << "ALLOWIMPORT";
    if (p.ZNTLayout) got << "ZNTLAYOUT";
    if (!p.DBSuffix.isEmpty()) got << "SUFFIX=" + p.DBSuffix;
    if (!p.Rejected.isEmpty()) got << "REJECTED";
    QCOMPARE(got.join(' '), expected);
  }

  // The rows show the packing: index = default * 100000 + number. For example, 700177 gives
  // default 7 and number 177. Numbers up to 9999 are per user and take the user id as suffix.
  // Numbers from 10000 up are shared and take "AllUsers".
  void indexPacking_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("def");
    QTest::addColumn<QString>("name");
    QTest::newRow("per user with default") << 700177 << 177 << 7 << "Config_177_42";
    QTest::newRow("per user") << 30 << 30 << 0 << "Config_30_42";
    QTest::newRow("all users") << 10006 << 10006 << 0 << "Config_10006_AllUsers";
    QTest::newRow("all users with default") << 110201 << 10201 << 1 << "Config_10201_AllUsers";
    QTest::newRow("last per-user number") << 9999 << 9999 << 0 << "Config_9999_42";
  }
  void indexPacking() {
    QFETCH(int, index);
    QFETCH(int, number);
    QFETCH(int, def);
    QFETCH(QString, name);
    const TConfigIndex i = TConfigIndex::Unpack(index);
    QCOMPARE(i.Number, number);
    QCOMPARE(i.Default, def);
    QCOMPARE(i.ParamName(42), name);
  }

  // The system setting named by the module's RegistryValueName gives the data folder. Html gets
  // the module id as a subfolder because data/Html/abc exists. InitData stays below the program
  // folder. Load creates the log, backup and temp folders.
  void dataFolderFromSystemSettings() {
    fv::RecordingNotifier rec;
    const QString data = root + "/daten";
    QDir().mkpath(data);
    fv::Settings::writeString(fv::SettingsScope::System, fv::kInstallPathKey, "FVABC", data);
    TProgramModule m;
    m.RegistryValueName = "FVABC";
    m.ID = "abc";
    QDir().mkpath(data + "/Html/abc");
    TPaths p;
    p.Load(root + "/prog", fv::computeProductValues(m));
    QVERIFY(rec.messages().empty());
    QCOMPARE(p.Application, root + "/prog/");
    QCOMPARE(p.ApplicationData, data + "/");
    QCOMPARE(p.Common, data + "/");
    QCOMPARE(p.InitData, root + "/prog/Init/");
    QCOMPARE(p.Update, data + "/Update/");
    QCOMPARE(p.Language, data + "/Language/");
    QCOMPARE(p.Html, data + "/Html/abc/");
    QCOMPARE(p.TempArchiv, data + "/Temp/Archiv/");
    QCOMPARE(p.DB, data + "/Database/");
    QCOMPARE(p.Dokumente, data + "/Dokumente/");
    for (const QString &made : {p.Log, p.DatenSicherung, p.Temp, p.TempArchiv}) QVERIFY2(QDir(made).exists(), qPrintable(made));
  }

  void missingDataFolder_data() {
    QTest::addColumn<QString>("value"); // "-": no value, no system settings file
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("folder");
    QTest::newRow("no installation for all users: the user's own folder, silently")
        << "-" << "" << "xdg/felvaro/FV2013X_Daten/";
    QTest::newRow("empty value: told, the user's own folder")
        << "" << "Der Pfad für die Anwendungsdaten kann nicht gefunden werden (Name=FVX)\r\n\"\""
        << "xdg/felvaro/FV2013X_Daten/";
    QTest::newRow("folder missing: told, still used")
        << "ROOT/neu" << "Der Pfad für die Anwendungsdaten kann nicht gefunden werden (Name=FVX)\r\n\"ROOT/neu/\""
        << "neu/";
  }
  // XDG_DATA_HOME is pointed below root so the fallback folder lands in the test root. It is
  // restored before the comparisons, because a failing QCOMPARE returns at once and would
  // otherwise leave it changed for later tests.
  void missingDataFolder() {
    QFETCH(QString, value);
    QFETCH(QString, message);
    QFETCH(QString, folder);
    const QByteArray xdgBefore = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", (root + "/xdg").toUtf8());
    if (value != "-")
      fv::Settings::writeString(fv::SettingsScope::System, fv::kInstallPathKey, "FVX", QString(value).replace("ROOT", root));
    fv::RecordingNotifier rec;
    TProgramModule m;
    m.RegistryValueName = "FVX";
    m.ID = "x";
    TPaths p;
    p.Load(root + "/prog", fv::computeProductValues(m));
    qputenv("XDG_DATA_HOME", xdgBefore);
    QCOMPARE(rec.texts(), message.isEmpty() ? QStringList() : QStringList{QString(message).replace("ROOT", root)});
    QCOMPARE(p.ApplicationData, root + "/" + folder);
    QVERIFY(QDir(p.Log).exists());
  }

  // Load copies the shipped language files into the data folder's Language folder. A file that
  // already exists there is kept, so a text edited in the data folder survives. value(2) is the
  // third line, because readLines splits on CRLF.
  void shippedLanguageFilesReachTheDataFolder() {
    const QString data = root + "/daten";
    fv::Settings::writeString(fv::SettingsScope::System, fv::kInstallPathKey, "FVL", data);
    writeFile(root + "/prog/Language/Languages.ini", "[1031]\r\nName=Deutsch\r\nCountry=Deutschland\r\n");
    writeFile(root + "/prog/Language/1031.ini", "[Listen]\r\nMonatsnamen_3=März\r\n");
    writeFile(data + "/Language/1031.ini", "[Listen]\r\nMonatsnamen_3=Maerz (geändert)\r\n");
    TProgramModule m;
    m.RegistryValueName = "FVL";
    TPaths p;
    p.Load(root + "/prog", fv::computeProductValues(m));
    QCOMPARE(readLines(p.Language + "Languages.ini").value(2), QString("Country=Deutschland"));
    // A text changed in the data folder stays.
    QCOMPARE(readLines(p.Language + "1031.ini").value(1), QString("Monatsnamen_3=Maerz (geändert)"));
  }

  // The paths file names a database folder that does not exist. Load keeps it in MissingDB and
  // uses data/Database/. The inner scope destroys the configuration before the file is read, and
  // destruction writes the missing folder back as MainDB so it is not lost.
  void missingDatabaseFolderIsKeptInThePathsFile() {
    const QString data = root + "/data";
    fv::Settings::writeString(fv::SettingsScope::System, fv::kInstallPathKey, "FVP", data);
    writeFile(data + "/Pfade.ini", "DB=/mnt/netz/Firma\r\n");
    TProgramModule m;
    m.RegistryValueName = "FVP";
    {
      TConfig config({}, root + "/prog", fv::computeProductValues(m));
      QCOMPARE(config.Path.MissingDB, QString("/mnt/netz/Firma/"));
      QCOMPARE(config.Path.DB, data + "/Database/");
    }
    QVERIFY(readLines(data + "/Pfade.ini").contains("MainDB=/mnt/netz/Firma/"));
  }

  void pathsFile_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("db");
    QTest::newRow("installer line, folder exists") << QByteArray("DB={ProgData}\\MyDb\r\n") << "MyDb/";
    QTest::newRow("installer line, folder missing") << QByteArray("DB={ProgData}\\Fehlt\r\n") << "Database/";
    QTest::newRow("written by us") << QByteArray("MainDB={ProgData}/MyDb/\r\n") << "MyDb/";
    QTest::newRow("last line wins") << QByteArray("db={progdata}\\Fehlt\r\nMAINDB={ProgData}\\MyDb\r\n") << "MyDb/";
    QTest::newRow("program placeholder") << QByteArray("DB={Prog}\\..\\data\\MyDb") << "MyDb/";
  }
  // The rows cover the installer's "DB=" key and the program's own "MainDB=" key. They also cover
  // both {ProgData} and {Prog} placeholders, backslashes, keys in any case, the last line winning,
  // and a fallback to Database/ when the named folder is missing. The canonical paths are compared
  // because {Prog}\..\data still contains "..".
  void pathsFile() {
    QFETCH(QByteArray, content);
    QFETCH(QString, db);
    const QString data = root + "/data";
    QDir().mkpath(data + "/MyDb");
    fv::Settings::writeString(fv::SettingsScope::System, fv::kInstallPathKey, "FVP", data);
    QDir().mkpath(root + "/prog");
    writeFile(data + "/Pfade.ini", content);
    TProgramModule m;
    m.RegistryValueName = "FVP";
    TPaths p;
    p.Load(root + "/prog", fv::computeProductValues(m));
    QCOMPARE(QDir(p.DB).canonicalPath() + "/", QDir(data + "/" + db).canonicalPath() + "/");
    QVERIFY(p.DB.endsWith('/'));
  }

  // Destroying the first configuration writes the paths file. Paths under the data folder are
  // stored with {ProgData} and paths under the program folder with {Prog}. A second configuration
  // reads back the changed database and document folders.
  void pathsFileSurvivesARestart() {
    const QString data = root + "/data";
    QDir().mkpath(data + "/EigeneDb");
    QDir().mkpath(root + "/prog/Docs");
    fv::Settings::writeString(fv::SettingsScope::System, fv::kInstallPathKey, "FVP", data);
    TProgramModule m;
    m.RegistryValueName = "FVP";
    const fv::ProductValues product = fv::computeProductValues(m);
    {
      TConfig config({}, root + "/prog", product);
      config.Path.DB = data + "/EigeneDb/";
      config.Path.Dokumente = root + "/prog/Docs/";
    } // stores the paths file
    QCOMPARE(readLines(data + "/Pfade.ini"),
             (QStringList{"# Diese Pfade dürfen nicht geändert werden.",
                          "# {Prog} = Installationspfad der Software (aktuell: \"" + root + "/prog/\")",
                          "# {ProgData} = Datenpfad des Software (aktuell: \"" + data + "/\")",
                          "MainDB={ProgData}/EigeneDb/", "CommonDB={ProgData}/", "Dokumente={Prog}/Docs/",
                          "Temp={ProgData}/Temp/", "DatenSicherung={ProgData}/Sicherung/"}));
    TConfig again({}, root + "/prog", product);
    QCOMPARE(again.Path.DB, data + "/EigeneDb/");
    QCOMPARE(again.Path.Dokumente, root + "/prog/Docs/");
  }

  // Asking for the designer's position file removes the RecentFiles line from the designer section
  // and keeps the other keys.
  void designerRecentFilesAreDropped() {
    TPaths p;
    p.ApplicationData = root + "/";
    writeFile(root + "/Frxposition.ini", "[Form4.TfrxDesignerForm]\r\nRecentFiles=a,b\r\nLeft=5\r\n");
    QCOMPARE(p.FrxPositionIniFilename(), root + "/Frxposition.ini");
    QCOMPARE(readLines(root + "/Frxposition.ini"), (QStringList{"[Form4.TfrxDesignerForm]", "Left=5"}));
    QCOMPARE(p.MenuIniFilename(), root + "/Menupos.ini");
    QCOMPARE(p.FormPlacementFilename(), root + "/FormPos.ini");
  }

  // The fourth argument false is passed on all four configurations built in the tests that use a
  // backend. Before a user exists, shared reads fall back to the packed default (110201 gives 1,
  // 310123 gives 3.0). Per-user reads and writes throw, and each one raises one message, two in
  // all. Nothing is written, and only the three shared reads reach the backend.
  void numberedSettings() {
    fv::RecordingNotifier rec;
    TConfig config({}, root + "/prog", fv::computeProductValues({}), false);
    SqliteBackend db(root + "/s.db");
    config.SetBackend(&db);
    QCOMPARE(config.getValueI(110201), 1); // all users, missing: default 1
    QCOMPARE(config.getValueR(310123), 3.0);
    QCOMPARE(config.getValueS(10020), QString());
    QVERIFY_THROWS_EXCEPTION(fv::Exception, config.getValueB(10));
    QVERIFY_THROWS_EXCEPTION(fv::Exception, config.setValueI(700177, 3));
    QCOMPARE(rec.texts().value(0), QString("Fehler beim Lesen/Schreiben von nutzerbezogenem Config-Wert (Index=10), "
                                           "Nutzer ist noch nicht initialisiert."));
    QCOMPARE(rec.texts().size(), 2);
    QVERIFY(db.params.empty());
    QCOMPARE(db.reads.size(), 3);

    // With user 42, per-user names take the suffix _42. Booleans are stored as "1", and reals and
    // dates use a decimal comma. An array element goes under the base number plus its index, so
    // element 3 of 10500 is Config_10503.
    db.user = 42;
    QCOMPARE(config.getValueB(100010), true); // per user, missing: default 1
    QCOMPARE(config.getValueB(10), false);
    config.setValueB(31, true);
    config.setValueR(10300, 1234.5);
    config.setValueD(10301, 41275.75);
    config.setValueI(10302, -7);
    config.setValueSLong(10193, "lang");
    config.setValueIArray(10500, 3, 9);
    QCOMPARE(db.params["CONFIG_31_42"], QString("1"));
    QCOMPARE(db.params["CONFIG_10300_ALLUSERS"], QString("1234,5"));
    QCOMPARE(db.params["CONFIG_10301_ALLUSERS"], QString("41275,75"));
    QCOMPARE(db.params["CONFIG_10302_ALLUSERS"], QString("-7"));
    QCOMPARE(db.params["CONFIG_10503_ALLUSERS"], QString("9"));
    QCOMPARE(config.getValueR(10300), 1234.5);
    QCOMPARE(config.getValueD(10301), 41275.75);
    QCOMPARE(config.getValueI(10302), -7);
    QCOMPARE(config.getValueIArray(10500, 3), 9);
    QCOMPARE(config.getValueIArray(110500, 4), 0);  // the integer array read ignores the packed default
    QCOMPARE(config.getValueBArray(110500, 4), true); // the Boolean one takes it
    db.reads.clear();
    QCOMPARE(config.getValueSLong(10193), QString("lang"));
    QCOMPARE(db.reads, QStringList{"Config_10193_AllUsers long"});

    // Stored text is converted strictly. "abc" is no integer, and "1.5" with a point is no real,
    // since reals are written with a decimal comma.
    db.params["CONFIG_10400_ALLUSERS"] = "abc";
    db.params["CONFIG_10401_ALLUSERS"] = "1.5";
    try {
      config.getValueI(10400);
      QFAIL("no conversion error");
    } catch (const fv::Exception &e) {
      QCOMPARE(e.message(), QString("'abc' ist kein gültiger Integerwert"));
    }
    QVERIFY_THROWS_EXCEPTION(fv::Exception, config.getValueR(10401));
  }

  // On an empty database the initial run writes six values, one of them per user for user 7. With
  // version 2 stored, the second run leaves the changed 10021 and 10170 values as they are and
  // sets 10006 back to "3".
  void initialValuesOnAnEmptyDatabase() {
    TConfig config({}, root + "/prog", fv::computeProductValues({}), false);
    SqliteBackend db(root + "/s.db");
    db.user = 7;
    config.SetBackend(&db);
    config.CheckInitialValues();
    const std::map<QString, QString> expected{
        {"CONFIG_10006_ALLUSERS", "3"}, {"CONFIG_10021_ALLUSERS", "30"},
        {"CONFIG_10022_ALLUSERS", "1"}, {"CONFIG_10025_ALLUSERS", ";Alle Mitarbeiter;"},
        {"CONFIG_10170_ALLUSERS", "1"}, {"CONFIG_177_7", "-1"}};
    QCOMPARE(db.params, expected);
    db.params["CONFIG_10021_ALLUSERS"] = "12";
    db.params["CONFIG_10006_ALLUSERS"] = "2";
    db.params["CONFIG_10170_ALLUSERS"] = "0";
    config.CheckInitialValues(); // version 2: only the reminder days are set again
    QCOMPARE(db.params["CONFIG_10021_ALLUSERS"], QString("12"));
    QCOMPARE(db.params["CONFIG_10170_ALLUSERS"], QString("0"));
    QCOMPARE(db.params["CONFIG_10006_ALLUSERS"], QString("3"));
  }

  // Recording a use needs a logged-in user. Uses are counted separately for the flag false and
  // true. The single use with the flag set is stored in a row with UserID -1. The time check
  // allows 1e-6 of rounding.
  void documentUsage() {
    TConfig config({}, root + "/prog", fv::computeProductValues({}), false);
    SqliteBackend db(root + "/s.db");
    config.SetBackend(&db);
    QVERIFY_THROWS_EXCEPTION(fv::Exception, config.SetDocumentUsed("12", "Bericht", false));
    db.user = 5;
    QCOMPARE(config.GetDocumentUsedCount("12", "Bericht", false), 0);
    QCOMPARE(config.GetDocumentUsedTime("12", "Bericht", false), 0.0);
    const double before = fv::nowSerial();
    config.SetDocumentUsed("12", "Bericht", false);
    config.SetDocumentUsed("12", "Bericht", false);
    config.SetDocumentUsed("12", "Bericht", true);
    QCOMPARE(config.GetDocumentUsedCount("12", "Bericht", false), 2);
    QCOMPARE(config.GetDocumentUsedCount("12", "Bericht", true), 1);
    QVERIFY(config.GetDocumentUsedTime("12", "Bericht", false) >= before - 1e-6);
    QCOMPARE(db.selectFirstRow("SELECT COUNT(*) FROM DocumentUsage WHERE UserID=:p1", {-1}).value(0).toInt(), 1);
  }

  // The factory is static and is called while the configuration is built, once per number range,
  // with five consecutive indexes. It is reset right after construction so later tests build
  // configurations without it.
  void numberRangesComeFromTheRegisteredFactory() {
    struct Range : fv::ConfigOwnedObject {
      QList<int> indexes;
    };
    TConfig::SetNumberRangeFactory([](TConfig &, int a, int p, int s, int d, int l) {
      auto r = std::make_unique<Range>();
      r->indexes = {a, p, s, d, l};
      return std::unique_ptr<fv::ConfigOwnedObject>(std::move(r));
    });
    TConfig config({}, root + "/prog", fv::computeProductValues({}), false);
    TConfig::SetNumberRangeFactory(nullptr);
    QCOMPARE(static_cast<Range *>(config.NummernkreisAngebot())->indexes, (QList<int>{198, 199, 200, 201, 202}));
    QCOMPARE(static_cast<Range *>(config.NummernkreisRechnung())->indexes, (QList<int>{203, 204, 205, 206, 207}));
  }
};

FV_TEST_MAIN(ConfigTest)
#include "tst_config.moc"
