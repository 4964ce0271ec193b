/*
 * Keeps program state in database tables: named parameters in ConfigParams, lists built from
 * numbered parameters, named locks in LockTable, and files stored as blobs in ServerFiles. Each
 * store takes its handler from m_session, and need() turns a missing handler into a DatabaseError,
 * so no method runs without a connection. Tables are created on first use by CheckTable or
 * CheckLockTable. The typed getters and setters all go through the string forms, and
 * drawConfigParam and putConfigParamIf wrap their read and write in one transaction under a write
 * lock. In single-user mode the file-store methods pass names through or act on local files
 * instead.
 */
#include "db/DataServices.h"
#include "core/Config.h"
#include "core/DateSerial.h"
#include "core/LogFile.h"
#include "db/Scrambler.h"
#include "platform/GermanNumber.h"
#include "platform/Notifier.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace fv {
namespace {

const QString kTable = QStringLiteral("ConfigParams");

// Long values go into the memo column; short ones go into the 250-character column, so a value
// must be read with the same isLong it was written with.
QString column(bool isLong) { return isLong ? QStringLiteral("paramvaluelong") : QStringLiteral("paramvalue"); }

TQVDatabaseHandler *need(TQVDatabaseHandler *h) {
  if (!h) throw DatabaseError(QStringLiteral("Keine Datenbankverbindung vorhanden."));
  return h;
}

} // namespace

// ---------------------------------------------------------------- parameters

void ConfigParamStore::CheckTable() {
  TQVDatabaseHandler *h = need(m_session.mainHandler());
  if (h->TableExists(kTable)) return;
  h->createTable(kTable, {TParamInfo(QStringLiteral("paramname"), ftString, 250),
                          TParamInfo(QStringLiteral("paramvalue"), ftString, 250),
                          TParamInfo(QStringLiteral("paramvaluelong"), ftMemo),
                          TParamInfo(QStringLiteral("ModifiedTime"), ftDateTime),
                          TParamInfo(QStringLiteral("ModifiedByUser"), ftInteger)});
}

// Names stored scrambled cannot be matched in SQL, so every row is read and unscrambled. The loop
// does not stop at a match, so the last matching row wins. A row counts only when both its name
// and its value unscramble. Returns the raw stored name, which callers use as the key in later
// WHERE clauses, or empty when nothing matched.
QString ConfigParamStore::findScrambledName(TQVDatabaseHandler *h, const QString &name, const QString &col,
                                            QString *value) {
  QString stored;
  TQVDataSet *ds = h->OpenSQL(QStringLiteral("SELECT paramname,") + col + QStringLiteral(" FROM ConfigParams"));
  DataSetCloser closer(ds);
  for (; !ds->Eof(); ds->Next()) {
    bool ok = false;
    const QString rowName = Unscramble(ds->Fields(0).AsString(), &ok);
    if (!ok || rowName.compare(name, Qt::CaseInsensitive) != 0) continue;
    bool valueOk = false;
    const QString v = Unscramble(ds->Fields(1).AsString(), &valueOk);
    if (!valueOk) continue;  // a row that does not unscramble is skipped
    stored = ds->Fields(0).AsString();
    if (value) *value = v;
  }
  return stored;
}

// Every value passes through Unscramble, and a value that fails it gives def, as does a missing
// row. setConfigParam stores names upper-cased, so the single-user query can compare paramname
// directly with upperSimple(name).
QString ConfigParamStore::getConfigParam(const QString &name, const QString &def, bool scrambledName, bool isLong) {
  TQVDatabaseHandler *h = need(m_session.mainHandler());
  const QString col = column(isLong);
  if (scrambledName) {
    QString value;
    // An empty stored name means no match, so value was never set and def is returned.
    return findScrambledName(h, name, col, &value).isEmpty() ? def : value;
  }
  const QString sql = m_session.clientServer()
                          ? QStringLiteral("SELECT ") + col + QStringLiteral(" FROM ConfigParams WHERE upper(paramname)=:pParam")
                          : QStringLiteral("SELECT ") + col + QStringLiteral(" FROM ConfigParams WHERE paramname=:pParam");
  TQVDataSet *ds = h->OpenSQL(sql, TParamInfoArray{TParamInfo(QStringLiteral("pParam"), ftString, 250, upperSimple(name))});
  DataSetCloser closer(ds);
  if (ds->Eof()) return def;
  bool ok = false;
  const QString v = Unscramble(ds->Fields(0).AsString(), &ok);
  return ok ? v : def;
}

// The default travels as text through the string getter, so a missing parameter parses back to
// def. Surrounding blanks are trimmed, so " 42 " gives 42, while a stored "abc" throws instead of
// falling back to def.
int ConfigParamStore::getConfigParam(const QString &name, int def, bool scrambledName) {
  const QString s = getConfigParam(name, QString::number(def), scrambledName, false);
  int v = 0;
  if (!tryStrToInt(s.trimmed(), &v)) throw Exception(QStringLiteral("'%1' ist kein gültiger Integerwert").arg(s));
  return v;
}

// Unlike the integer form, the text is not trimmed before parsing, and any text that will not
// parse throws.
double ConfigParamStore::getConfigParam(const QString &name, double def, bool scrambledName) {
  const QString s = getConfigParam(name, floatToStr(def), scrambledName, false);
  double v = 0;
  if (!tryStrToFloat(s, &v)) throw Exception(QStringLiteral("'%1' ist kein gültiger Gleitkommawert").arg(s));
  return v;
}

// Only the exact text "1" reads as true, so a stored "true" or "2" gives false.
bool ConfigParamStore::getConfigParam(const QString &name, bool def, bool scrambledName) {
  return getConfigParam(name, QString(def ? QStringLiteral("1") : QStringLiteral("0")), scrambledName, false) ==
         QLatin1String("1");
}

// Works as an upsert. A missing row is first inserted with only its name, and then one UPDATE sets
// the value, the time and the user for both the new and the existing case. Names are always
// upper-cased, and a scrambled name is stored as Scramble of the upper-cased name.
void ConfigParamStore::setConfigParam(const QString &name, const QString &value, bool scrambledName,
                                      bool scrambledValue, bool isLong) {
  TQVDatabaseHandler *h = need(m_session.mainHandler());
  const QString col = column(isLong);
  const QString upper = upperSimple(name);
  const QString stored = scrambledValue ? Scramble(value) : value;
  QString key = upper;
  // With a scrambled name, the full scan finds the existing row and gives back its stored key, or
  // empty when there is none.
  if (scrambledName) key = findScrambledName(h, upper, col, nullptr);
  bool exists = !key.isEmpty();
  if (!scrambledName) {
    // A plain name is looked up by exact match on the upper-cased key, which matches how rows are
    // inserted below.
    TQVDataSet *ds = h->OpenSQL(QStringLiteral("SELECT ") + col + QStringLiteral(" FROM ConfigParams WHERE paramname=:pParam"),
                                TParamInfoArray{TParamInfo(QStringLiteral("pParam"), ftString, 250, key)});
    DataSetCloser closer(ds);
    exists = !ds->Eof();
  }
  if (!exists) {
    if (scrambledName) key = Scramble(upper);
    h->ExecSQL(QStringLiteral("INSERT INTO ConfigParams (paramname) values (:pParam)"),
               TParamInfoArray{TParamInfo(QStringLiteral("pParam"), ftString, 250, key)});
  }
  const int user = m_session.currentUserId();
  h->ExecSQL(QStringLiteral("UPDATE ConfigParams SET ") + col +
                 QStringLiteral("=:p1, ModifiedTime=:p2, ModifiedByUser=%1 WHERE paramname=:pParam").arg(user),
             TParamInfoArray{TParamInfo(QStringLiteral("p1"), isLong ? ftMemo : ftString, 250, stored),
                             TParamInfo(QStringLiteral("p2"), ftDateTime, -1, nowSerial()),
                             TParamInfo(QStringLiteral("pParam"), ftString, 250, key)});
}

// Hands out counter values. It returns the current value and stores that value plus one. For
// example, a stored "7" returns 7 and leaves 8, and a missing parameter returns def and leaves
// def+1. The write lock on the hash of the name makes concurrent draws wait, so two sessions never
// receive the same value.
int ConfigParamStore::drawConfigParam(const QString &name, int def) {
  TQVDatabaseHandler *h = need(m_session.mainHandler());
  int drawn = def;
  h->RunInTransaction([&] {
    h->LockForWrite(QStringLiteral("ConfigParams"), TQVDatabaseHandler::StableHash(upperSimple(name)));
    const QString text = getConfigParam(name, QString::number(def), false, false);
    if (!tryStrToInt(text.trimmed(), &drawn))
      throw Exception(QStringLiteral("'%1' ist kein gültiger Integerwert").arg(text));
    setConfigParam(name, QString::number(drawn + 1), false, false, false);
  });
  return drawn;
}

// Compare-and-set on an integer parameter. A negative expected writes without checking. Otherwise
// the value is written only when the current value, or def if the parameter is missing, equals
// expected. Returns whether it wrote.
bool ConfigParamStore::putConfigParamIf(const QString &name, int def, int expected, int value) {
  TQVDatabaseHandler *h = need(m_session.mainHandler());
  bool written = false;
  h->RunInTransaction([&] {
    h->LockForWrite(QStringLiteral("ConfigParams"), TQVDatabaseHandler::StableHash(upperSimple(name)));
    if (expected >= 0) {
      const QString text = getConfigParam(name, QString::number(def), false, false);
      int current = def;
      // Leaving the lambda here ends the transaction without a write, and written stays false.
      if (!tryStrToInt(text.trimmed(), &current) || current != expected) return;
    }
    setConfigParam(name, QString::number(value), false, false, false);
    written = true;
  });
  return written;
}

void ConfigParamStore::setConfigParam(const QString &name, int value, bool scrambledName, bool scrambledValue) {
  setConfigParam(name, QString::number(value), scrambledName, scrambledValue, false);
}

void ConfigParamStore::setConfigParam(const QString &name, double value, bool scrambledName, bool scrambledValue) {
  setConfigParam(name, floatToStr(value), scrambledName, scrambledValue, false);
}

// Stores "1" or "0", the only forms the bool getter reads back.
void ConfigParamStore::setConfigParam(const QString &name, bool value, bool scrambledName, bool scrambledValue) {
  setConfigParam(name, QString(value ? QStringLiteral("1") : QStringLiteral("0")), scrambledName, scrambledValue, false);
}

// Reports whether listId is a known list and fills items with its built-in entries. Ids 1000, 1001
// and 1003 are known but have no entries. Any unknown id clears items and returns false. items may
// be null when only the id needs checking.
bool ConfigParamStore::builtInList(int listId, QStringList *items) {
  QString builtIn;
  switch (listId) {
  case 1000: case 1001: case 1003: break;
  case 1002: builtIn = QStringLiteral("Neu;Offen;Erledigt"); break;
  case 1004:
    builtIn = QStringLiteral("Neu;Angebot erstellt;Auftrag erhalten;Auftrag abgelehnt;Abgebrochen;In Bearbeitung;"
                             "Ruhend;Abgeschlossen");
    break;
  case 1005:
    builtIn = QStringLiteral(
        "Telefonat;Gespräch;Treffen;Fax (Eingang);Fax (Ausgang);Email (Eingang);Email (Ausgang);Brief (Eingang);"
        "Brief (Ausgang);Paket (Eingang);Paket (Ausgang);Lieferung (Eingang);Lieferung (Ausgang);Rücksendung "
        "(Eingang);Rücksendung (Ausgang);Rechnung (Eingang);Rechnung (Ausgang);Zahlung (Eingang);Zahlung (Ausgang)");
    break;
  case 1006: builtIn = QStringLiteral("0 %;7 %;19 %"); break;
  case 1007: builtIn = QStringLiteral("Stück;kg;m;l;t"); break;
  default:
    if (items) items->clear();
    return false;
  }
  if (items) *items = builtIn.isEmpty() ? QStringList() : builtIn.split(u';');
  return true;
}

// Builds the prefix of a list's parameter names. For example, list 1004 for user 5 gives
// "List1004_User5_", and with allUsers it gives "List1004_".
QString ConfigParamStore::listStem(int listId, bool allUsers) const {
  QString stem = QStringLiteral("List") + QString::number(listId);
  if (!allUsers) stem += QStringLiteral("_User") + QString::number(m_session.currentUserId());
  return stem + u'_';
}

// Reads the count from "<stem>anzahl" and then the entries "<stem>0" to "<stem>{count-1}". A count
// of zero or less falls back to the built-in entries, and an unknown id shows an error and leaves
// items empty.
void ConfigParamStore::getConfigList(int listId, QStringList &items, bool allUsers) {
  items.clear();
  const QString stem = listStem(listId, allUsers);
  const int count = getConfigParam(stem + QStringLiteral("anzahl"), 0);
  if (count <= 0) {
    if (!builtInList(listId, &items))
      showError(QStringLiteral("Fehler: Ungültige ListID=%1 für LoadVorgabenListe").arg(listId));
    return;
  }
  for (int i = 0; i < count; ++i) items << getConfigParam(stem + QString::number(i), QString());
}

// Writes the count first. When a list shrinks, the entries beyond the new count stay in the table
// but are never read, because the count bounds the read.
void ConfigParamStore::setConfigList(int listId, const QStringList &items, bool allUsers) {
  const QString stem = listStem(listId, allUsers);
  setConfigParam(stem + QStringLiteral("anzahl"), int(items.size()));
  for (int i = 0; i < items.size(); ++i) setConfigParam(stem + QString::number(i), items[i]);
}

QString ConfigParamStore::getConfigListDefaultValue(int listId, bool allUsers) {
  return getConfigParam(listStem(listId, allUsers) + QStringLiteral("default"), QString());
}

void ConfigParamStore::setConfigListDefaultValue(int listId, const QString &value, bool allUsers) {
  setConfigParam(listStem(listId, allUsers) + QStringLiteral("default"), value);
}

// ---------------------------------------------------------------- named locks

void LockTable::CheckLockTable() {
  // m_checked is cached per object, so the table is looked for only once per LockTable.
  if (m_checked) return;
  TQVDatabaseHandler *h = need(m_session.mainHandler());
  if (!h->TableExists(QStringLiteral("LockTable"))) {
    try {
      h->BeginTrans();
      h->createTable(QStringLiteral("LockTable"),
                     {TParamInfo(QStringLiteral("ID"), ftString, 255), TParamInfo(QStringLiteral("Zeit"), ftDateTime),
                      TParamInfo(QStringLiteral("Computer"), ftString, 255),
                      TParamInfo(QStringLiteral("UserID"), ftInteger),
                      TParamInfo(QStringLiteral("SessionID"), ftInteger)});
      // One row per lock name: two sessions can never both hold a lock.
      h->ExecSQL(QStringLiteral("CREATE UNIQUE INDEX [LockTable_ID] ON [LockTable] ([ID])"));
      h->CommitTrans();
    } catch (const DatabaseError &) {
      // Creation can fail because another program created the table at the same moment. That case
      // is accepted once the table exists; any other failure is rethrown.
      h->RollbackTrans();
      if (!h->TableExists(QStringLiteral("LockTable"))) throw;
    }
  }
  m_checked = true;
}

// Takes a named lock for this session. First it makes sure a row exists, with SessionID -1 meaning
// free. It then claims the row only if it is free and reads back who holds it. A lock already held
// by this session also returns true, because take(-1) matches nothing and the holder is this
// session.
bool LockTable::Lock(const QString &id) {
  CheckLockTable();
  TQVDatabaseHandler *h = need(m_session.mainHandler());
  const int session = h->GetSessionID();
  bool exists;
  {
    TQVDataSet *ds = h->OpenSQL(QStringLiteral("SELECT * FROM LockTable WHERE ID=:p1"), TVariantArray{id});
    DataSetCloser closer(ds);
    exists = !ds->Eof();
  }
  if (!exists) {
    // Another session may insert the same name at the same moment; the unique
    // index refuses the second row, which changes nothing here.
    try {
      h->BeginTrans();
      h->ExecSQL(QStringLiteral("INSERT INTO LockTable (ID,SessionID) values (:p1,-1)"), TVariantArray{id});
      h->CommitTrans();
    } catch (const DatabaseError &) {
      h->RollbackTrans();
    }
  }
  // Takes the row from `from` (-1: free); the database runs it atomically.
  auto take = [&](int from) {
    return h->ExecSQL(QStringLiteral("UPDATE LockTable SET SessionID=:pSessionID, Zeit=:pZeit, Computer=:pComputer, "
                                     "UserID=:pUserID WHERE (ID=:pID)and(SessionID=:pOld)"),
                      TParamInfoArray{TParamInfo(QStringLiteral("pSessionID"), ftInteger, -1, session),
                                      TParamInfo(QStringLiteral("pZeit"), ftDateTime, -1, nowSerial()),
                                      TParamInfo(QStringLiteral("pComputer"), ftString, 255, m_session.currentComputer()),
                                      TParamInfo(QStringLiteral("pUserID"), ftInteger, -1, m_session.currentUserId()),
                                      TParamInfo(QStringLiteral("pID"), ftString, 255, id),
                                      TParamInfo(QStringLiteral("pOld"), ftInteger, -1, from)});
  };
  // The conditional UPDATE claims the row only while it is free, so of two sessions racing here
  // only one changes it.
  take(-1);
  const int other = holder(h, id);
  if (other == session) return true;
  // A lock whose session's program is gone (killed, crashed) is free.
  if (other < 0 || h->SessionAlive(other)) return false;
  // Claims the row only from the dead session, so when two sessions both find it dead, only one of
  // them takes it over.
  const int taken = take(other);
  if (taken > 0)
    LogFile()->Log(LogSource::named(QStringLiteral("TdbAccess")), QStringLiteral("Lock"),
                   QStringLiteral("Sperre \"%1\" der beendeten Sitzung %2 übernommen").arg(id).arg(other));
  return holder(h, id) == session;
}

// Returns -1 when there is no row for id, the same value as a free lock.
int LockTable::holder(TQVDatabaseHandler *h, const QString &id) {
  TQVDataSet *ds = h->OpenSQL(QStringLiteral("SELECT SessionID FROM LockTable WHERE ID=:p1"), TVariantArray{id});
  DataSetCloser closer(ds);
  return ds->Eof() ? -1 : ds->Fields(0).AsInteger();
}

// Frees only a row held by this session. With unlockAllIfSingle, when this is the only running
// client, every row is freed first, which clears locks left by sessions that ended.
void LockTable::UnLock(const QString &id, bool unlockAllIfSingle) {
  CheckLockTable();
  TQVDatabaseHandler *h = need(m_session.mainHandler());
  const QString update = QStringLiteral("UPDATE LockTable SET SessionID=:pSessionID, Zeit=:pZeit, Computer=:pComputer, "
                                        "UserID=:pUserID");
  auto freed = [] {
    return TParamInfoArray{TParamInfo(QStringLiteral("pSessionID"), ftInteger, -1, -1),
                           TParamInfo(QStringLiteral("pZeit"), ftDateTime, -1, 0.0),
                           TParamInfo(QStringLiteral("pComputer"), ftString, 255, QString(QLatin1String(""))),
                           TParamInfo(QStringLiteral("pUserID"), ftInteger, -1, -1)};
  };
  if (unlockAllIfSingle && m_session.isSingleRunningClient(false)) h->ExecSQL(update, freed());
  TParamInfoArray own = freed();
  own.emplace_back(QStringLiteral("pID"), ftString, 255, id);
  own.emplace_back(QStringLiteral("pSes"), ftInteger, -1, h->GetSessionID());
  // The SessionID condition keeps one session from freeing another session's lock.
  h->ExecSQL(update + QStringLiteral(" WHERE (ID=:pID)and(SessionID=:pSes)"), own);
}

// ---------------------------------------------------------------- stored files

namespace {

// A stored name is a bare file name: no folder part, nothing that leaves a folder.
QString baseName(const QString &name) {
  // For example, "C:\\Doks\\a.txt" gives "a.txt", "../x" gives "x", and ".." or a name ending in a
  // slash gives an empty string.
  QString n = name;
  n.replace(u'\\', u'/');
  n = n.mid(n.lastIndexOf(u'/') + 1).trimmed();
  if (n == QLatin1String(".") || n == QLatin1String("..")) n.clear();
  return n;
}

// Art and OwnerUser are put into the text as numbers, and the name is bound upper-cased. An
// OwnerUser of -1 marks a file shared by all users, as owner() shows.
const QString kWhere = QStringLiteral(" WHERE Upper(Name)=:pName And Art=%1 And OwnerUser=%2");

} // namespace

void ServerFileStore::CheckTable(TQVDatabaseHandler *h) {
  if (h->TableExists(QStringLiteral("ServerFiles"))) return;
  h->createTable(QStringLiteral("ServerFiles"),
                 {TParamInfo(QStringLiteral("Art"), ftInteger), TParamInfo(QStringLiteral("OwnerUser"), ftInteger),
                  TParamInfo(QStringLiteral("Name"), ftString, 250), TParamInfo(QStringLiteral("Dokument"), ftBlob),
                  TParamInfo(QStringLiteral("CreatedUser"), ftInteger),
                  TParamInfo(QStringLiteral("CreatedTime"), ftDateTime),
                  TParamInfo(QStringLiteral("ModifiedUser"), ftInteger),
                  TParamInfo(QStringLiteral("ModifiedTime"), ftDateTime), TParamInfo(QStringLiteral("Locked"), ftInteger),
                  TParamInfo(QStringLiteral("LockedTime"), ftDateTime), TParamInfo(QStringLiteral("Standard"), ftInteger)});
}

int ServerFileStore::owner(bool allUsers) const { return allUsers ? -1 : m_session.currentUserId(); }

// Maps a folder type to a local folder. Types 999, 1000 and 1002 are known; any other type, or
// missing paths, gives an empty string.
QString ServerFileStore::localFolder(int type) const {
  const TPaths *p = m_session.paths();
  if (!p) return {};
  switch (type) {
  case 999: return p->Temp + QStringLiteral("Doks/");
  case 1000: return p->ApplicationData;
  case 1002: return p->Dokumente;
  default: return {};
  }
}

// Finds a free stored name by trying the bare name first and then numbering it. For example,
// "Brief.odt" gives "Brief2.odt" when taken, then "Brief3.odt". Because completeBaseName is used,
// "a.tar.gz" becomes "a.tar2.gz". The loop ends only when a free name is found.
QString ServerFileStore::getNewFileName(int type, bool allUsers, const QString &name) {
  if (!m_session.clientServer()) return name;
  TQVDatabaseHandler *h = need(m_session.serverDocsHandler());
  CheckTable(h);
  const QString base = baseName(name);
  const QFileInfo fi(base);
  const QString stem = fi.completeBaseName();
  const QString ext = fi.suffix().isEmpty() ? QString() : u'.' + fi.suffix();
  QString candidate = base;
  const QString sql = QStringLiteral("SELECT * FROM ServerFiles") + kWhere.arg(type).arg(owner(allUsers));
  for (int n = 2;; ++n) {
    TQVDataSet *ds = h->OpenSQL(sql, TVariantArray{upperSimple(candidate)});
    DataSetCloser closer(ds);
    if (ds->Eof()) return candidate;
    candidate = stem + QString::number(n) + ext;
  }
}

// Writes the stored blob into the local folder of localFolderType and returns the path written. It
// returns empty for an empty name or a missing row. An unknown folder type is logged and shown,
// but the file is still written under its bare name relative to the current directory.
QString ServerFileStore::loadFile(int type, int localFolderType, bool allUsers, const QString &name) {
  if (!m_session.clientServer()) return name;
  QString folder = localFolder(localFolderType);
  if (folder.isEmpty()) {
    const QString text = QStringLiteral("Unbekannter FileType (%1)").arg(type);
    LogFile()->Log(LogSource::named(QStringLiteral("TdbAccess")), QStringLiteral("loadFile"), text, nullptr,
                   TLogLevelType::llError);
    showError(QStringLiteral("TdbAccess.loadFile: ") + text);
  } else {
    QDir().mkpath(folder);
  }
  const QString base = baseName(name);
  if (base.isEmpty()) return {};
  TQVDatabaseHandler *h = need(m_session.serverDocsHandler());
  CheckTable(h);
  TQVDataSet *ds = h->OpenSQL(QStringLiteral("SELECT Dokument FROM ServerFiles") + kWhere.arg(type).arg(owner(allUsers)),
                              TVariantArray{upperSimple(base)});
  DataSetCloser closer(ds);
  if (ds->Eof()) return {};
  const QString path = folder.isEmpty() ? base : QDir(folder).filePath(base);
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(ds->Fields(0).AsBytes()) < 0)
    throw Exception(QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden: %2").arg(path, f.errorString()));
  return path;
}

// Stores the file's content under its bare name. The allUsers flag is unnamed and ignored, so the
// row always gets OwnerUser -1. The content is read from fileName before the row is looked for.
bool ServerFileStore::saveFile(int type, bool, const QString &fileName, bool) {
  if (!m_session.clientServer()) return true;
  LogFile()->Log(LogSource::named(QStringLiteral("TdbAccess")), QStringLiteral("saveFile"),
                 QStringLiteral("FileName=") + fileName);
  TQVDatabaseHandler *h = need(m_session.serverDocsHandler());
  CheckTable(h);
  const QString base = baseName(fileName);
  const TParamInfo content = blobParamFromFile(fileName, QStringLiteral("pDok"));
  const int user = m_session.currentUserId();
  const QString where = kWhere.arg(type).arg(-1);
  bool exists;
  {
    TQVDataSet *ds = h->OpenSQL(QStringLiteral("SELECT * FROM ServerFiles") + where, TVariantArray{upperSimple(base)});
    DataSetCloser closer(ds);
    exists = !ds->Eof();
  }
  // A new row keeps the name's own case, since lookups compare Upper(Name) with the upper-cased
  // name.
  if (!exists)
    h->ExecSQL(QStringLiteral("INSERT INTO ServerFiles (Name,Art,OwnerUser,CreatedUser,CreatedTime,Locked,LockedTime) "
                              "values (:pName,%1,-1,%2,:pcrTime,0,0)")
                   .arg(type)
                   .arg(user),
               TParamInfoArray{TParamInfo(QStringLiteral("pName"), ftString, 250, base),
                               TParamInfo(QStringLiteral("pcrTime"), ftDateTime, -1, nowSerial())});
  // The content is set by a separate UPDATE, so new and existing rows get their document the same
  // way.
  h->ExecSQL(QStringLiteral("UPDATE ServerFiles SET ModifiedUser=%1,ModifiedTime=:pmTime,Dokument=:pDok").arg(user) + where,
             TParamInfoArray{TParamInfo(QStringLiteral("pmTime"), ftDateTime, -1, nowSerial()), content,
                             TParamInfo(QStringLiteral("pName"), ftString, 250, upperSimple(base))});
  return true;
}

bool ServerFileStore::deleteFile(int type, bool allUsers, const QString &name) {
  // In single-user mode the given path itself is removed, not its bare name.
  if (!m_session.clientServer()) {
    QFile::remove(name);
    return true;
  }
  TQVDatabaseHandler *h = need(m_session.serverDocsHandler());
  CheckTable(h);
  h->ExecSQL(QStringLiteral("DELETE FROM ServerFiles") + kWhere.arg(type).arg(owner(allUsers)),
             TVariantArray{upperSimple(baseName(name))});
  return true;
}

// Returns true when there is no row, since there is nothing to lock. Locked holds the locking
// user's id, so any non-zero value refuses the lock, even when this same user set it.
bool ServerFileStore::lockFile(int type, bool allUsers, const QString &name) {
  if (!m_session.clientServer()) return true;
  TQVDatabaseHandler *h = need(m_session.serverDocsHandler());
  CheckTable(h);
  const QString where = kWhere.arg(type).arg(owner(allUsers));
  const QString upper = upperSimple(baseName(name));
  {
    TQVDataSet *ds = h->OpenSQL(QStringLiteral("SELECT * FROM ServerFiles") + where, TVariantArray{upper});
    DataSetCloser closer(ds);
    if (ds->Eof()) return true;
    if (ds->FieldByName(QStringLiteral("Locked")).AsInteger() != 0) return false;
  }
  // Only a free row is taken, so two programs cannot both lock the file.
  const int rows = h->ExecSQL(
      QStringLiteral("UPDATE ServerFiles Set Locked=%1,LockedTime=:poTime").arg(m_session.currentUserId()) + where +
          QStringLiteral(" And Locked=0"),
      TParamInfoArray{TParamInfo(QStringLiteral("poTime"), ftDateTime, -1, nowSerial()),
                      TParamInfo(QStringLiteral("pName"), ftString, 250, upper)});
  return rows > 0;
}

bool ServerFileStore::unlockFile(int type, bool allUsers, const QString &name) {
  if (!m_session.clientServer()) return true;
  TQVDatabaseHandler *h = need(m_session.serverDocsHandler());
  CheckTable(h);
  // Clears the lock whoever holds it. mid(1) drops the leading space of kWhere because the
  // statement already ends with one.
  h->ExecSQL(QStringLiteral("UPDATE ServerFiles Set Locked=0,LockedTime=0 ") + kWhere.mid(1).arg(type).arg(owner(allUsers)),
             TVariantArray{upperSimple(baseName(name))});
  return true;
}

// Seeds the table only while it is empty. Files in documentsFolder itself are loaded as type 1000,
// those in "Dok" as 1002 and those in "Data" as 1003. All are stored for all users and marked
// Standard=1. A missing subfolder lists no files and adds nothing.
void ServerFileStore::loadStandardDocuments(TQVDatabaseHandler *h, const QString &documentsFolder,
                                            const std::function<void(const QString &)> &log) {
  auto say = [&](const QString &s) {
    if (log) log(s);
  };
  say(QStringLiteral("Dokumente bereits vorhanden ?"));
  CheckTable(h);
  if (h->CalcSQL_Int(0, QStringLiteral("SELECT Count(*) AS X FROM ServerFiles")) > 0) {
    say(QStringLiteral("Dokumente bereits vorhanden !!"));
    return;
  }
  say(QStringLiteral("Dokumente noch nicht vorhanden"));
  const struct {
    const char *sub;
    int type;
  } folders[] = {{"", 1000}, {"Dok", 1002}, {"Data", 1003}};
  for (const auto &f : folders) {
    const QString sub = QDir(documentsFolder).filePath(QString::fromLatin1(f.sub));
    say(QStringLiteral("Ladeverzeichnis \"%1\" (%2)").arg(sub).arg(f.type));
    const QFileInfoList files = QDir(sub).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo &fi : files) {
      say(QStringLiteral("Ladedatei \"%1\" \"%2\"").arg(sub, fi.fileName()));
      const double now = nowSerial();
      h->ExecSQL(QStringLiteral("INSERT INTO ServerFiles (CreatedUser,CreatedTime,Locked,LockedTime,ModifiedUser,"
                                "ModifiedTime,Art,OwnerUser,Name,Standard,Dokument) values "
                                "(-1,:p1,0,0,-1,:p2,:p3,-1,:p4,1,:p5)"),
                 TParamInfoArray{TParamInfo({}, ftDateTime, -1, now), TParamInfo({}, ftDateTime, -1, now),
                                 TParamInfo({}, ftInteger, -1, f.type), TParamInfo({}, ftString, 250, fi.fileName()),
                                 blobParamFromFile(fi.absoluteFilePath())});
    }
  }
  say(QStringLiteral("beendet"));
}

} // namespace fv
