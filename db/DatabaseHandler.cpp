/*
 * Implements the engine-independent part of the database layer, which each concrete handler builds
 * on. TQVField converts one column of the current row through its data set's valueAt and typeAt.
 * TQVDataSet wraps one QSqlQuery: it keeps the last prepared text, the bound values and the column
 * layout, so that it can run again, rewind or count rows. TQVDataSetList hands out idle sets and
 * reuses them by least recent access, using the handler's access clock. The handler adds logging,
 * parameter typing, single-value queries, table copying, drawing IDs, the session table and
 * retried transactions, all built on its own OpenSQL and ExecSQL.
 */
#include "db/DatabaseHandler.h"
#include <cstdio>
#include "db/DirectResult.h"
#include "core/DateSerial.h"
#include "core/LogFile.h"
#include "platform/SystemInfo.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSysInfo>
#include <QThread>
#include <QUuid>

namespace fv {

// Groups field types by how the engine stores them. FieldExists compares these groups, so an
// ftString request matches an ftMemo column. Dates and times count as Real, which fits the day
// serials that AsFloat returns. ftUnknown and any value not listed give Unknown.
StorageKind storageKind(TFieldType t) {
  switch (t) {
  case ftString: case ftWideString: case ftMemo: case ftWideMemo:
    return StorageKind::Text;
  case ftSmallint: case ftInteger: case ftWord: case ftBoolean: case ftLargeint: case ftAutoInc:
    return StorageKind::Integer;
  case ftFloat: case ftCurrency: case ftBCD: case ftDate: case ftTime: case ftDateTime:
    return StorageKind::Real;
  case ftBlob: case ftBytes: case ftVarBytes:
    return StorageKind::Blob;
  case ftUnknown:
    break;
  }
  return StorageKind::Unknown;
}

// The length is -1 and the name may be empty, for positional parameters.
TParamInfo blobParam(const QByteArray &bytes, const QString &name) {
  return TParamInfo(name, ftBlob, -1, QVariant(bytes));
}

// Reads the whole file into memory at once. If the file cannot be opened, a DatabaseError with the
// path and the system's error text is thrown.
TParamInfo blobParamFromFile(const QString &path, const QString &name) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    throw DatabaseError(QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden: %2").arg(path, f.errorString()));
  return blobParam(f.readAll(), name);
}

} // namespace fv

using fv::DatabaseError;

// RunInTransaction reports exhausted retries with this text and checks whether a message already
// starts with it, so that it does not wrap the same error twice.
QString fv::concurrencyMessage() {
  return QStringLiteral("Die Daten konnten nicht gespeichert werden, weil ein anderer Arbeitsplatz gleichzeitig "
                        "dieselben Daten geändert hat. Bitte versuchen Sie es erneut.");
}

// ---------------------------------------------------------------- TQVField

QString TQVField::FieldName() const { return m_ds->FieldNames().value(m_index); }
// Type and value both come from the owning set. valueAt gives a null variant when the set is
// closed or at its end, so IsNull is then true as well.
TFieldType TQVField::DataType() const { return m_ds->typeAt(m_index); }
QVariant TQVField::AsVariant() const { return m_ds->valueAt(m_index); }
bool TQVField::IsNull() const { return m_ds->valueAt(m_index).isNull(); }

// A byte array is decoded as UTF-8 rather than through QVariant's own conversion.
QString TQVField::AsString() const {
  const QVariant v = m_ds->valueAt(m_index);
  if (v.isNull()) return {};
  if (v.typeId() == QMetaType::QByteArray) return QString::fromUtf8(v.toByteArray());
  return v.toString();
}

// Narrows AsLargeInt to int, so the same rounding and text parsing rules apply.
int TQVField::AsInteger() const { return int(AsLargeInt()); }

// A double is rounded half away from zero (2.5 gives 3, -2.5 gives -3). Text is trimmed and parsed
// as an integer first, then as a double, so " 7.6 " gives 8. Text that is neither throws. Any
// other type goes through toLongLong.
qint64 TQVField::AsLargeInt() const {
  const QVariant v = m_ds->valueAt(m_index);
  if (v.isNull()) return 0;
  switch (v.typeId()) {
  case QMetaType::Double:
    return qint64(std::llround(v.toDouble()));
  case QMetaType::QString: {
    bool ok = false;
    const QString s = v.toString().trimmed();
    const qint64 r = s.toLongLong(&ok);
    if (ok) return r;
    const double d = s.toDouble(&ok);
    if (ok) return qint64(std::llround(d));
    throw DatabaseError(QStringLiteral("'%1' ist kein gültiger Integerwert").arg(s));
  }
  default:
    return v.toLongLong();
  }
}

// Text must parse fully as a number or the call throws; the message shows the untrimmed text. A
// date-time becomes a day serial through dateTimeToSerial, so date columns read as numbers.
double TQVField::AsFloat() const {
  const QVariant v = m_ds->valueAt(m_index);
  if (v.isNull()) return 0;
  if (v.typeId() == QMetaType::QString) {
    bool ok = false;
    const double d = v.toString().trimmed().toDouble(&ok);
    if (!ok) throw DatabaseError(QStringLiteral("'%1' ist kein gültiger Gleitkommawert").arg(v.toString()));
    return d;
  }
  if (v.typeId() == QMetaType::QDateTime) return fv::dateTimeToSerial(v.toDateTime());
  return v.toDouble();
}

// Text is true only for "1" or "true" in any case, so "yes" and "2" are false. Doubles and
// everything else are true when non-zero.
bool TQVField::AsBoolean() const {
  const QVariant v = m_ds->valueAt(m_index);
  if (v.isNull()) return false;
  switch (v.typeId()) {
  case QMetaType::QString: {
    const QString s = v.toString().trimmed();
    return s == QLatin1String("1") || s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
  }
  case QMetaType::Double:
    return v.toDouble() != 0;
  default:
    return v.toLongLong() != 0;
  }
}

// Text comes back as UTF-8 bytes. Other values go through toByteArray.
QByteArray TQVField::AsBytes() const {
  const QVariant v = m_ds->valueAt(m_index);
  if (v.isNull()) return {};
  if (v.typeId() == QMetaType::QString) return v.toString().toUtf8();
  return v.toByteArray();
}

// ---------------------------------------------------------------- TQVDataSet

TQVDataSet::TQVDataSet(std::unique_ptr<QSqlQuery> dataSet, TECommandTypes commandType, TQVDatabaseHandler *handler)
    : FDataSet(std::move(dataSet)), FCommandType(commandType), FDatabaseHandler(handler) {
  // Logged only at debug level. setAccessed gives a new set the latest tick, so it counts as the
  // most recently used.
  if (FDatabaseHandler->logs(llDebug))
    FDatabaseHandler->addlog(QStringLiteral("TQVDataset.Create \"%1\"").arg(FDatabaseHandler->className()), llDebug);
  setAccessed();
}

TQVDataSet::~TQVDataSet() {
  if (FDatabaseHandler->logs(llDebug)) FDatabaseHandler->addlog(QStringLiteral("TQVDataset.Destroy"), llDebug);
}

QSqlQuery *TQVDataSet::getDataSet() { return FDataSet.get(); }

// If the text is the same, everything is kept, including the prepared statement; this is what
// makes reuse in GetDataSet pay off. A new text closes the cursor and drops the translation, the
// prepared text and the kept layout, so the next execute prepares again and rereads the columns.
void TQVDataSet::setCommandText(const QString &command) {
  if (command == FCommandText) return;
  if (m_active) Close();
  FCommandText = command;
  m_translatedValid = false;
  m_preparedText.clear();
  m_layoutFromText = false;
}

// The cached translation stays valid until setCommandText receives a different text.
void TQVDataSet::setTranslated(const fv::TranslatedSql &t) {
  m_translated = t;
  m_translatedValid = true;
}

// Close finishes the old query first. The prepared text is cleared because the new query holds no
// statement yet.
void TQVDataSet::replaceQuery(std::unique_ptr<QSqlQuery> query) {
  Close();
  FDataSet = std::move(query);
  m_preparedText.clear();
  m_layoutFromText = false;
}

// Stamps the set with the handler's next tick; GetDataSet picks the smallest tick among idle sets.
void TQVDataSet::setAccessed() { FLastAccess = FDatabaseHandler->nextAccessTick(); }

// Does nothing on an inactive set. finish releases the result but keeps the prepared statement, so
// the same text can run again without a new prepare.
void TQVDataSet::Close() {
  if (!m_active) return;
  FDataSet->finish();
  m_active = false;
  m_eof = true;
}

// Without values and without a prepare request, the text runs directly and the prepared text is
// cleared. Otherwise the query is prepared only when its text differs from the last one prepared,
// and the values are then bound by position. Failures throw DatabaseError with the engine's text
// if there is one, and Qt's text if not. A statement that returns no rows, or a call with wantRows
// false, finishes at once and leaves the set inactive.
void TQVDataSet::execute(const fv::TranslatedSql &sql, const QVariantList &values, bool prepare, bool wantRows) {
  if (m_active) Close();
  QSqlQuery &q = *FDataSet;
  bool ok;
  if (values.isEmpty() && !prepare) {
    m_preparedText.clear();
    ok = q.exec(sql.text);
  } else {
    if (m_preparedText != sql.text) {
      if (!q.prepare(sql.text)) {
        m_preparedText.clear();
        const QSqlError e = q.lastError();
        // Uses the engine's trimmed message if it has one, and otherwise Qt's general message.
        throw DatabaseError(e.databaseText().isEmpty() ? e.text() : e.databaseText().trimmed(), e.nativeErrorCode());
      }
      m_preparedText = sql.text;
      m_layoutFromText = false;
    }
    // When DirectParams::of returns an object for this query, all values go to it in one call.
    // Otherwise each value is bound at its index, 0 to n-1.
    if (fv::DirectParams *direct = fv::DirectParams::of(q))
      direct->setPositionalValues(values);
    else
      for (int i = 0; i < values.size(); ++i) q.bindValue(i, values[i]);
    ok = q.exec();
  }
  if (!ok) {
    const QSqlError e = q.lastError();
    QString msg = e.databaseText().trimmed();
    if (msg.isEmpty()) msg = e.text().trimmed();
    // A failed prepared statement may be unusable (e.g. after a schema change): prepare anew next time.
    m_preparedText.clear();
    throw DatabaseError(msg, e.nativeErrorCode());
  }
  // First and RecordCount use these values to run the command again.
  m_lastValues = values;
  // Only statements that return no rows report affected rows; a select counts as 0.
  m_rowsAffected = q.isSelect() ? 0 : q.numRowsAffected();
  if (!wantRows || !q.isSelect()) {
    q.finish();
    m_active = false;
    m_eof = true;
    // Only a statement that returns no rows clears the layout. A select that finished because
    // wantRows was false keeps its column names.
    if (!q.isSelect()) {
      m_fieldNames.clear();
      m_fieldIndex.clear();
      m_fieldTypes.clear();
    }
    return;
  }
  m_active = true;
  // The layout is reread unless it came from this same prepared text and is not empty.
  if (!m_layoutFromText || m_fieldNames.isEmpty()) readLayout();
  positionFirst();
}

// Builds the column names and a lower-cased index in which the first column of a name wins. With
// columns "ID" and "id", a lookup of "Id" finds column 0. Types come from Qt's meta type: every
// date or time kind becomes ftDateTime, and anything unlisted becomes ftUnknown.
void TQVDataSet::readLayout() {
  const QSqlRecord rec = FDataSet->record();
  m_fieldNames.clear();
  m_fieldIndex.clear();
  m_fieldTypes.clear();
  for (int i = 0; i < rec.count(); ++i) {
    const QSqlField f = rec.field(i);
    m_fieldNames.append(f.name());
    const QString key = f.name().toLower();
    if (!m_fieldIndex.contains(key)) m_fieldIndex.insert(key, i);
    TFieldType t = ftUnknown;
    switch (f.metaType().id()) {
    case QMetaType::QString: t = ftString; break;
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::Short: case QMetaType::UShort: t = ftInteger; break;
    case QMetaType::LongLong: case QMetaType::ULongLong: t = ftLargeint; break;
    case QMetaType::Double: t = ftFloat; break;
    case QMetaType::Bool: t = ftBoolean; break;
    case QMetaType::QByteArray: t = ftBlob; break;
    case QMetaType::QDateTime: case QMetaType::QDate: case QMetaType::QTime: t = ftDateTime; break;
    default: break;
    }
    m_fieldTypes.push_back(t);
  }
  // The layout of a prepared text does not change between executions.
  m_layoutFromText = !m_preparedText.isEmpty();
}

// Row 0 with eof true means the result is empty.
void TQVDataSet::positionFirst() {
  m_row = 0;
  m_eof = !FDataSet->next();
}

// m_row still grows on the step that reaches the end. This lets IsEmpty (eof and row 0) tell an
// empty result apart from one that has been read to its end. Each step is logged at debug level.
void TQVDataSet::Next() {
  if (!m_active || m_eof) return;
  m_eof = !FDataSet->next();
  ++m_row;
  if (FDatabaseHandler->logs(llDebug))
    FDatabaseHandler->addlog(QStringLiteral("TQVDataset.DoOnScroll : \"%1\"").arg(FCommandText), llDebug);
  setAccessed();
}

// Does nothing when inactive or already on row 0. A scrollable query jumps back. A forward-only
// one finishes and runs again with the kept values bound by index, so its rows are those of a new
// execution and can include changes made in the meantime. A failure leaves the set inactive and
// adds the command text to the error.
void TQVDataSet::First() {
  if (!m_active || m_row == 0) return;
  if (!FDataSet->isForwardOnly()) {
    m_row = 0;
    m_eof = !FDataSet->first();
    return;
  }
  // Forward-only results run again with the same values.
  QSqlQuery &q = *FDataSet;
  q.finish();
  bool ok;
  if (m_preparedText.isEmpty()) {
    ok = q.exec(m_translated.text);
  } else {
    for (int i = 0; i < m_lastValues.size(); ++i) q.bindValue(i, m_lastValues[i]);
    ok = q.exec();
  }
  if (!ok) {
    m_active = false;
    throw DatabaseError(q.lastError().text() + QStringLiteral("\nSQL: ") + FCommandText);
  }
  positionFirst();
}

// Returns 0 when inactive. Uses the engine's size when it reports one. Otherwise it runs the
// command again on a second forward-only query and counts by stepping through every row, which
// costs a full extra execution and leaves this cursor where it was.
int TQVDataSet::RecordCount() {
  if (!m_active) return 0;
  const int size = FDataSet->size();
  if (size >= 0) return size;
  // The engine does not tell the size: count with a second cursor over the same command.
  std::unique_ptr<QSqlQuery> c = FDatabaseHandler->createQuery();
  c->setForwardOnly(true);
  bool ok;
  if (m_preparedText.isEmpty()) {
    ok = c->exec(m_translated.text);
  } else {
    ok = c->prepare(m_preparedText);
    for (int i = 0; ok && i < m_lastValues.size(); ++i) c->bindValue(i, m_lastValues[i]);
    ok = ok && c->exec();
  }
  if (!ok) throw DatabaseError(c->lastError().text() + QStringLiteral("\nSQL: ") + FCommandText);
  int n = 0;
  while (c->next()) ++n;
  return n;
}

// The index is checked against the layout read at the last execute. Out of range throws with the
// index.
TQVField TQVDataSet::Fields(int index) const {
  if (index < 0 || index >= m_fieldNames.size())
    throw DatabaseError(QStringLiteral("Listenindex überschreitet das Maximum (%1)").arg(index));
  return TQVField(this, index);
}

// The lookup ignores case because of the lower-cased key. A missing name returns a default
// TQVField, whose IsValid is false.
TQVField TQVDataSet::FindField(const QString &name) const {
  const auto it = m_fieldIndex.constFind(name.toLower());
  if (it == m_fieldIndex.constEnd()) return {};
  return TQVField(this, it.value());
}

TQVField TQVDataSet::FieldByName(const QString &name) const {
  TQVField f = FindField(name);
  if (!f.IsValid()) throw DatabaseError(QStringLiteral("Feld '%1' nicht gefunden").arg(name));
  return f;
}

// With no current row, the result is a null variant, which the field accessors treat as NULL.
QVariant TQVDataSet::valueAt(int index) const {
  if (!m_active || m_eof) return {};
  return FDataSet->value(index);
}

// Indexes outside the layout give ftUnknown instead of throwing.
TFieldType TQVDataSet::typeAt(int index) const {
  return index >= 0 && size_t(index) < m_fieldTypes.size() ? m_fieldTypes[size_t(index)] : ftUnknown;
}

// ---------------------------------------------------------------- TQVDataSetList

TQVDataSetList::TQVDataSetList(TQVDatabaseHandler *handler, int datasetCount)
    : FDatasetCount(datasetCount), FDatabaseHandler(handler) {
  // Logged at normal level, unlike the per-set messages, which are debug only.
  FDatabaseHandler->addlog(
      QStringLiteral("TQVDataSetList.Create parentHandler=\"%1\"").arg(FDatabaseHandler->className()), llNormal);
}

// Sets still open are logged with their commands and closed before clearing the list destroys
// them.
TQVDataSetList::~TQVDataSetList() {
  const int open = GetOpenedDataSets();
  FDatabaseHandler->addlog(
      QStringLiteral("TQVDataSetList.Destroy (%1 von %2 Datasets offen)").arg(open).arg(Count()), llNormal);
  if (open > 0) {
    FDatabaseHandler->addlog(getDebugInfo(), llNormal);
    CloseAllDataSets();
  }
  FList.clear();
}

// The log name comes from the handler's class name with "DatabaseHandler" replaced by
// "DatasetList". The caller receives the raw pointer and takes ownership; GetDataSet puts it into
// FList.
TQVDataSet *TQVDataSetList::CreateDataSet(const QString &command, TECommandTypes commandType) {
  QString listName = FDatabaseHandler->className();
  listName.replace(QLatin1String("DatabaseHandler"), QLatin1String("DatasetList"));
  if (FDatabaseHandler->logs(llDebug))
    FDatabaseHandler->addlog(QStringLiteral("%1.CreateDataSet \"%2\"").arg(listName, command), llDebug);
  auto ds = std::make_unique<TQVDataSet>(FDatabaseHandler->createQuery(), commandType, FDatabaseHandler);
  ds->setCommandText(command);
  ds->setAccessed();
  return ds.release();
}

// Works in three steps. First it takes the least recently used idle set with the same command and
// type, which keeps its prepared statement. If there is none and the cache is at its limit, or the
// limit is negative, it takes the least recently used idle set of any command and gives it the new
// command. Otherwise it appends a new set. Active sets are never handed out. Example: with limit
// 3, idle C (tick 2, "Y"), idle A (tick 5, "X") and active B, a request for "Z" retargets C.
TQVDataSet *TQVDataSetList::GetDataSet(const QString &command, TECommandTypes commandType) {
  const bool debug = FDatabaseHandler->logs(llDebug);
  if (debug)
    FDatabaseHandler->addlog(QStringLiteral("TQVDataSetList.GetDataSet (%1 von %2 offen): \"%3\"")
                                 .arg(GetOpenedDataSets())
                                 .arg(Count())
                                 .arg(command),
                             llDebug);
  TQVDataSet *found = nullptr;
  for (const auto &ds : FList) {
    if (ds->Active() || ds->getCommandType() != commandType || ds->getCommandText() != command) continue;
    if (!found || ds->getLastAccess() < found->getLastAccess()) found = ds.get();
  }
  if (found && debug) FDatabaseHandler->addlog(QStringLiteral("  gefunden mit GLEICHEM SQL-Text"), llDebug);
  // With a limit of 5 and 3 sets, this step is skipped and a fourth set is created, even though
  // idle sets exist.
  if (!found && (FDatasetCount < 0 || Count() >= FDatasetCount)) {
    for (const auto &ds : FList) {
      if (ds->Active()) continue;
      if (!found || ds->getLastAccess() < found->getLastAccess()) found = ds.get();
    }
    if (found) {
      found->setCommandText(command);
      found->setCommandType(commandType);
      if (debug) FDatabaseHandler->addlog(QStringLiteral("  gefunden mit anderem SQL-Text"), llDebug);
    }
  }
  if (!found) {
    if (debug) FDatabaseHandler->addlog(QStringLiteral("  anlegen eines neuen Datasets"), llDebug);
    found = CreateDataSet(command, commandType);
    // From here on, the list owns the set.
    FList.emplace_back(found);
    if (debug)
      FDatabaseHandler->addlog(QStringLiteral("TQVDataSetList.AddDataSet \"%1\"").arg(FDatabaseHandler->className()),
                               llDebug);
  }
  // Stamped again so that the set returned counts as the most recently used.
  found->setAccessed();
  return found;
}

int TQVDataSetList::GetOpenedDataSets() const {
  int n = 0;
  for (const auto &ds : FList)
    if (ds->Active()) ++n;
  return n;
}

// Logs and closes each open set, then counts the open sets again. It returns that count and logs
// any set still open.
int TQVDataSetList::CloseAllDataSets() {
  FDatabaseHandler->addlog(QStringLiteral("CloseAllDataSets %1 sind offen").arg(GetOpenedDataSets()), llNormal);
  for (const auto &ds : FList) {
    if (!ds->Active()) continue;
    FDatabaseHandler->addlog(QStringLiteral("   Offen: ") + ds->getCommandText(), llNormal);
    ds->Close();
  }
  const int still = GetOpenedDataSets();
  FDatabaseHandler->addlog(QStringLiteral("CloseAllDataSets %1 sind offen geblieben").arg(still), llNormal);
  for (const auto &ds : FList)
    if (ds->Active()) FDatabaseHandler->addlog(QStringLiteral("   Offen: ") + ds->getCommandText(), llNormal);
  return still;
}

// Text used by the destructor to list the commands of sets left open.
QString TQVDataSetList::getDebugInfo() const {
  QString s = QStringLiteral("Anzahl DataSets: %1\nAnzahl offene DataSets: %2:\n").arg(Count()).arg(GetOpenedDataSets());
  for (const auto &ds : FList)
    if (ds->Active()) s += QStringLiteral("   \"") + ds->getCommandText() + QStringLiteral("\"\n");
  return s;
}

// ---------------------------------------------------------------- TQVDatabase

TQVDatabase::TQVDatabase(const QString &HostPath, const QString &DBName, const QString &UserName,
                         const QString &Password, bool OSAuthentication) {
  // The connection arguments are stored as given; the database type starts as dbtMSAccess.
  FConnectionInfo.DatabaseType = dbtMSAccess;
  FConnectionInfo.HostName = HostPath;
  FConnectionInfo.DatabaseName = DBName;
  FConnectionInfo.Username = UserName;
  FConnectionInfo.Password = Password;
  FConnectionInfo.OSAuthentication = OSAuthentication;
}

// ---------------------------------------------------------------- TQVDatabaseHandler

TQVDatabaseHandler::TQVDatabaseHandler(TQVDatabase *aDatabase, const QString &LogPrefix, int)
    : FDatabase(aDatabase), FLogPrefix(LogPrefix) {
  // The log defaults to log-sql.txt in the application directory, with logging off. A session ID
  // of -1 means GetSessionID has not drawn one yet.
  FLogFile = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("log-sql.txt"));
  FLogLevel = llNone;
  FTransactionIsolationLevel = tilDefault;
  FSessionID = -1;
  UserID = -1;
  FClientServer = false;
}

TQVDatabaseHandler::~TQVDatabaseHandler() = default;

// llNone logs nothing. llNormal passes everything except debug and SQL messages, so a request at
// llSQL is refused. Any other level passes everything.
bool TQVDatabaseHandler::logs(TLogLevel level) const {
  if (FLogLevel == llNone) return false;
  if (FLogLevel == llNormal && (level == llDebug || level == llSQL)) return false;
  return true;
}

// When a callback is set, it replaces the file: IsError is always false, IsInfo is set for normal
// and SQL messages, and IsDebug for debug messages. For the file, a bare name without a slash or
// backslash is resolved against the application directory. The file is opened and closed for each
// line. If neu is set or the file is missing, it starts over with a header. If it cannot be
// opened, the line is dropped.
void TQVDatabaseHandler::addlog(const QString &text, TLogLevel loglevel, bool neu) {
  if (!logs(loglevel)) return;
  try {
    if (FOnLogEvent) {
      FOnLogEvent(this, false, loglevel == llNormal || loglevel == llSQL, loglevel == llDebug, FLogPrefix + text,
                  nullptr);
      return;
    }
    QString fileName = FLogFile;
    if (!fileName.contains(u'/') && !fileName.contains(u'\\'))
      fileName = QDir(QCoreApplication::applicationDirPath()).filePath(fileName);
    QFile f(fileName);
    const bool fresh = neu || !f.exists();
    if (!f.open(fresh ? (QIODevice::WriteOnly | QIODevice::Truncate) : (QIODevice::WriteOnly | QIODevice::Append)))
      return;
    const QDateTime now = QDateTime::currentDateTime();
    if (fresh) {
      f.write("Laufzeit-Protokolldatei Datenmodul\n");
      f.write((QStringLiteral("Startzeit: ") + now.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")) + u'\n').toUtf8());
    }
    QString line = text;
    // "\r\n" is replaced first, so that it becomes one space and not two, which keeps each entry
    // on one line.
    line.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(u'\n', u' ').replace(u'\r', u' ');
    f.write((FLogPrefix + now.toString(QStringLiteral("HH:mm:ss,zzz")) + u' ' + line + u'\n').toUtf8());
    f.close();
  } catch (const std::exception &e) {
    // The handler's own log failed: the line goes to standard error instead.
    std::fprintf(stderr, "%s%s (%s)\n", qPrintable(FLogPrefix), qPrintable(text), e.what());
  }
}

// Types each value by its meta type, with an empty name and length 0. Invalid or null values throw
// with their index, and any unlisted type, such as a time alone, throws with the type id. A 64-bit
// value that fits in int becomes ftInteger: 5 gives ftInteger, 3000000000 gives ftLargeint.
TParamInfoArray TQVDatabaseHandler::VariantArrayToParamInfoArray(const TVariantArray &values) {
  TParamInfoArray out;
  out.reserve(values.size());
  for (size_t i = 0; i < values.size(); ++i) {
    const QVariant &v = values[i];
    TParamInfo p;
    p.Length = 0;
    p.Data = v;
    if (!v.isValid() || v.typeId() == QMetaType::Nullptr)
      throw DatabaseError(QStringLiteral("Parameter (index=%1) in Parameterliste darf nicht Null sein").arg(i));
    switch (v.typeId()) {
    case QMetaType::Bool: p.Datatype = ftBoolean; break;
    case QMetaType::Float: case QMetaType::Double: p.Datatype = ftFloat; break;
    case QMetaType::QDateTime: case QMetaType::QDate: p.Datatype = ftDateTime; break;
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Int: case QMetaType::UInt:
    case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar:
      p.Datatype = ftInteger;
      break;
    case QMetaType::Long: case QMetaType::ULong: case QMetaType::LongLong: case QMetaType::ULongLong: {
      const qint64 x = v.toLongLong();
      p.Datatype = (x >= INT_MIN && x <= INT_MAX) ? ftInteger : ftLargeint;
      break;
    }
    case QMetaType::QByteArray: p.Datatype = ftBlob; break;
    case QMetaType::QString: p.Datatype = ftString; break;
    default:
      throw DatabaseError(QStringLiteral("Falscher Varianttyp in Parameterliste (%1)").arg(v.typeId()));
    }
    out.push_back(std::move(p));
  }
  return out;
}

int TQVDatabaseHandler::ExecSQL(const QString &pCommand, const TVariantArray &pParams, bool pPrepare,
                                TECommandTypes pCommandType) {
  // Conversion errors pass through unchanged, while OpenSQL adds the command to them.
  return ExecSQL(pCommand, VariantArrayToParamInfoArray(pParams), pPrepare, pCommandType);
}

// If a value cannot be converted, the error is thrown again with the command text on a new line.
TQVDataSet *TQVDatabaseHandler::OpenSQL(const QString &pCommand, const TVariantArray &pParams, bool pPrepare,
                                        TECommandTypes pCommandType) {
  TParamInfoArray params;
  try {
    params = VariantArrayToParamInfoArray(pParams);
  } catch (const DatabaseError &e) {
    throw DatabaseError(e.message() + u'\n' + pCommand);
  }
  return OpenSQL(pCommand, params, pPrepare, pCommandType);
}

namespace {
// Returns the default only when there is no row or no column; otherwise it reads the first column
// of the first row. The closer closes the set on every exit, including when read throws. So
// CalcSQL_Int(-1, "SELECT MAX(x) FROM t") on an empty table returns 0 and not -1, since MAX yields
// one row holding NULL.
template <typename T, typename Open, typename Read>
T calc(T def, Open open, Read read) {
  TQVDataSet *ds = open();
  fv::DataSetCloser closer(ds);
  if (ds->Eof() || ds->FieldCount() == 0) return def;
  return read(ds->Fields(0));
}
} // namespace

double TQVDatabaseHandler::CalcSQL_Real(double d, const QString &c) {
  return calc<double>(d, [&] { return OpenSQL(c); }, [](const TQVField &f) { return f.AsFloat(); });
}
double TQVDatabaseHandler::CalcSQL_Real(double d, const QString &c, const TParamInfoArray &p) {
  return calc<double>(d, [&] { return OpenSQL(c, p); }, [](const TQVField &f) { return f.AsFloat(); });
}
double TQVDatabaseHandler::CalcSQL_Real(double d, const QString &c, const TVariantArray &p) {
  return calc<double>(d, [&] { return OpenSQL(c, p); }, [](const TQVField &f) { return f.AsFloat(); });
}
int TQVDatabaseHandler::CalcSQL_Int(int d, const QString &c) {
  return calc<int>(d, [&] { return OpenSQL(c); }, [](const TQVField &f) { return f.AsInteger(); });
}
int TQVDatabaseHandler::CalcSQL_Int(int d, const QString &c, const TParamInfoArray &p) {
  return calc<int>(d, [&] { return OpenSQL(c, p); }, [](const TQVField &f) { return f.AsInteger(); });
}
int TQVDatabaseHandler::CalcSQL_Int(int d, const QString &c, const TVariantArray &p) {
  return calc<int>(d, [&] { return OpenSQL(c, p); }, [](const TQVField &f) { return f.AsInteger(); });
}
QString TQVDatabaseHandler::CalcSQL_String(const QString &d, const QString &c) {
  return calc<QString>(d, [&] { return OpenSQL(c); }, [](const TQVField &f) { return f.AsString(); });
}
QString TQVDatabaseHandler::CalcSQL_String(const QString &d, const QString &c, const TParamInfoArray &p) {
  return calc<QString>(d, [&] { return OpenSQL(c, p); }, [](const TQVField &f) { return f.AsString(); });
}
QString TQVDatabaseHandler::CalcSQL_String(const QString &d, const QString &c, const TVariantArray &p) {
  return calc<QString>(d, [&] { return OpenSQL(c, p); }, [](const TQVField &f) { return f.AsString(); });
}

// Packs the single arguments into a TParamInfo for the engine-specific overload.
int TQVDatabaseHandler::addField(const QString &TableName, const QString &Fieldname, TFieldType FieldType, int Size,
                                 const QVariant &Default) {
  return addField(TableName, TParamInfo(Fieldname, FieldType, Size, Default));
}

// ftUnknown skips the type check and a negative size skips the size check. The first column whose
// name matches without regard to case decides the result.
bool TQVDatabaseHandler::FieldExists(const QString &TableName, const QString &Fieldname, TFieldType FieldType,
                                     int FieldSize) {
  // A missing table has no columns; any error (a lost connection) is not an
  // answer and goes to the caller.
  for (const ColumnInfo &c : columns(TableName)) {
    if (c.name.compare(Fieldname, Qt::CaseInsensitive) != 0) continue;
    if (FieldType != ftUnknown && fv::storageKind(FieldType) != fv::storageKind(c.type)) return false;
    if (FieldSize >= 0 && FieldSize != c.size) return false;
    return true;
  }
  return false;
}

// Fetches the whole newline-separated list of names, system tables included, on every call. Names
// are compared trimmed and in upper case.
bool TQVDatabaseHandler::TableExists(const QString &TableName) {
  const QString wanted = TableName.trimmed().toUpper();
  const QStringList names = getTableNames(true).toUpper().split(u'\n', Qt::SkipEmptyParts);
  for (const QString &n : names)
    if (n.trimmed() == wanted) return true;
  return false;
}

// The first option is either the force flag, compared without case, or the column whose maximum is
// returned. Auto-increment columns are dropped unless forced; forced ones are copied as integers.
// Unknown and string columns become memo. A missing destination table is created, and an existing
// one only gains the columns it lacks. Each row is inserted with its own prepared ExecSQL; the
// values follow the column order and have empty names.
int TQVDatabaseHandler::copyTableValues(TQVDataSet *Source, const QString &DestTable, const QStringList &Options) {
  const bool forceAutoInc = !Options.isEmpty() && Options.first().compare(QLatin1String("FORCECOPYAUTOINCFIELDS"), Qt::CaseInsensitive) == 0;
  // Columns of the source with their stored kind.
  TParamInfoArray cols;
  for (int i = 0; i < Source->FieldCount(); ++i) {
    TQVField f = Source->Fields(i);
    TFieldType t = f.DataType();
    if (t == ftAutoInc && !forceAutoInc) continue;
    if (t == ftAutoInc) t = ftInteger;
    if (t == ftUnknown) t = ftMemo;
    if (t == ftString) t = ftMemo;  // the source's length is unknown here: never cut a text
    cols.emplace_back(f.FieldName(), t, -1);
  }
  if (!TableExists(DestTable)) {
    createTable(DestTable, cols);
  } else {
    const auto existing = columns(DestTable);
    for (const TParamInfo &c : cols) {
      bool have = false;
      for (const auto &e : existing)
        if (e.name.compare(c.Name, Qt::CaseInsensitive) == 0) have = true;
      if (!have) addField(DestTable, c);
    }
  }
  QStringList names, params;
  for (const TParamInfo &c : cols) {
    names << u'[' + c.Name + u']';
    params << QStringLiteral(":p") + c.Name;
  }
  const QString insert = QStringLiteral("INSERT INTO [") + DestTable + QStringLiteral("] (") + names.join(u',') +
                         QStringLiteral(") values (") + params.join(u',') + u')';
  // First rewinds the source; a forward-only source runs its command again here.
  Source->First();
  while (!Source->Eof()) {
    TParamInfoArray values;
    for (const TParamInfo &c : cols) {
      const TQVField f = Source->FieldByName(c.Name);
      values.emplace_back(QString(), c.Datatype, -1, f.AsVariant());
    }
    ExecSQL(insert, values, true, sttExecute);
    Source->Next();
  }
  // With Options {"ID"}, the result is MAX([ID]) of the destination. With
  // {"FORCECOPYAUTOINCFIELDS"} or no options, it is -1.
  if (!Options.isEmpty() && !forceAutoInc) {
    return CalcSQL_Int(-1, QStringLiteral("SELECT MAX([") + Options.first() + QStringLiteral("]) As ign FROM [") +
                               DestTable + u']');
  }
  return -1;
}

int TQVDatabaseHandler::copyTableValues(const QString &SourceTable, const QString &DestTable,
                                        const QStringList &Options) {
  TQVDataSet *ds = OpenSQL(QStringLiteral("SELECT * FROM [") + SourceTable + u']');
  // The source set is closed when copying ends, whether it succeeds or fails.
  fv::DataSetCloser closer(ds);
  return copyTableValues(ds, DestTable, Options);
}

// Unique IDs: one row per ID table, raised with a token so that a client only
// takes the value it raised itself. UPDATE ... RETURNING reads the raised row
// in the same statement, so concurrent clients never see each other's value.
int TQVDatabaseHandler::drawID(const QString &table, const QString &tokenPrefix) {
  // Remembers checked tables in upper case, so TableExists runs once per table and handler.
  const QString key = table.toUpper();
  if (!m_idTablesChecked.contains(key)) {
    if (!TableExists(table)) {
      // The row is created with the table, so two clients cannot both insert it.
      try {
        // If creation fails, it is rolled back, and the error is thrown again only if the table is
        // still missing, that is, when no other client created it in the meantime.
        BeginTrans();
        createTable(table, {TParamInfo(QStringLiteral("LastID"), ftInteger),
                            TParamInfo(QStringLiteral("Locked"), ftString, 255)});
        ExecSQL(QStringLiteral("INSERT INTO [") + table + QStringLiteral("] ([LastID],[Locked]) values (1,'')"));
        CommitTrans();
      } catch (const DatabaseError &) {
        RollbackTrans();
        if (!TableExists(table)) throw;
      }
    }
    m_idTablesChecked.insert(key);
  }
  const QString update = QStringLiteral("UPDATE [") + table +
                         QStringLiteral("] SET [LastID]=[LastID]+1,[Locked]=:p1 RETURNING [LastID],[Locked]");
  // Each attempt uses a new token. An attempt succeeds when the returned Locked equals that token.
  // If no row came back, the seed row is inserted again. The throw follows attempt 1001, so at
  // most 1002 updates run, with 10 to 19 ms between them.
  for (int attempt = 0;; ++attempt) {
    const QString token = tokenPrefix + u'_' + QUuid::createUuid().toString(QUuid::WithoutBraces);
    TQVDataSet *ds = OpenSQL(update, TParamInfoArray{TParamInfo(QString(), ftString, 255, token)}, true, sttUpdate);
    int id = 0;
    QString lock;
    bool row = false;
    {
      fv::DataSetCloser closer(ds);
      if (!ds->Eof()) {
        row = true;
        id = ds->Fields(0).AsInteger();
        lock = ds->Fields(1).AsString();
      }
    }
    if (row && lock == token) return id;
    if (!row)
      ExecSQL(QStringLiteral("INSERT INTO [") + table + QStringLiteral("] ([LastID],[Locked]) values (1,'')"));
    if (attempt > 1000)
      throw DatabaseError(QStringLiteral("Es konnte keine eindeutige ID aus \"%1\" gelesen werden.").arg(table));
    QThread::msleep(10 + QRandomGenerator::global()->bounded(10));
  }
}

int TQVDatabaseHandler::getUniqueID() { return getUniqueID(QStringLiteral("IDTABLE")); }

// The token prefix is FSessionID as it stands, which is "-1" if GetSessionID has not run yet.
int TQVDatabaseHandler::getUniqueID(const QString &IDTableName) {
  return drawID(IDTableName, QString::number(FSessionID));
}

// Drawn once, from the same IDTABLE counter as getUniqueID, so session IDs and getUniqueID values
// taken from that table do not repeat. markSessionAlive runs only when the ID is first drawn here.
int TQVDatabaseHandler::GetSessionID() {
  if (FSessionID < 0) {
    FSessionID = drawID(QStringLiteral("IDTABLE"), QStringLiteral("InitSession"));
    markSessionAlive();
  }
  return FSessionID;
}

void TQVDatabaseHandler::LockForWrite(const QString &, int) {}

// Lower-casing before UTF-8 makes "ABC" and "abc" hash the same. The mask keeps the int
// non-negative.
int TQVDatabaseHandler::StableHash(const QString &text) {
  quint32 h = 2166136261u; // FNV-1a
  for (const char c : text.toLower().toUtf8()) {
    h ^= quint8(c);
    h *= 16777619u;
  }
  return int(h & 0x7fffffffu);
}

bool TQVDatabaseHandler::SessionAlive(int) { return true; }

// The depth is recorded before BeginTrans. After a failure, the rollback runs only if the depth is
// still above that value, since a failed commit may already have ended the transaction. Only a
// retryable DatabaseError is retried; anything else is thrown unchanged. fn runs at most
// TransactionAttempts times. The pause before attempt n+1 is 5 to 4+20n ms, so it is 5 to 24 ms
// after the first failure.
void TQVDatabaseHandler::RunInTransaction(const std::function<void()> &fn, const std::function<void()> &beforeRetry) {
  const int depth = m_transactionDepth;
  for (int attempt = 1;; ++attempt) {
    BeginTrans();
    try {
      fn();
      CommitTrans();
      return;
    } catch (const std::exception &error) {
      // A failed commit has ended the transaction already.
      if (m_transactionDepth > depth) {
        try {
          RollbackTrans();
        } catch (const std::exception &e) {
          // A failed rollback is only logged, so the original error decides what happens next.
          LogFile()->Error(fv::LogSource::named(className()), QStringLiteral("RunInTransaction"),
                           QStringLiteral("Rollback fehlgeschlagen"), &e);
        }
      }
      const auto *db = dynamic_cast<const DatabaseError *>(&error);
      if (!db || !db->retryable()) throw;
      LogFile()->Warning(fv::LogSource::named(className()), QStringLiteral("RunInTransaction"),
                         QStringLiteral("Versuch %1: %2").arg(attempt).arg(db->message()));
      // Inside the caller's transaction only the caller can run everything again.
      if (depth > 0 || attempt >= TransactionAttempts) {
        if (db->message().startsWith(fv::concurrencyMessage())) throw;
        throw DatabaseError(fv::concurrencyMessage(), db->code());
      }
    }
    if (beforeRetry) beforeRetry();
    QThread::msleep(5 + QRandomGenerator::global()->bounded(20 * attempt));
  }
}

// Cut to 16 characters before it is written into session rows.
QString TQVDatabaseHandler::computerName() { return fv::computerName().left(16); }

// Checked once per handler. A failed creation counts as success if another client created the
// table meanwhile. LoginTime holds a day serial as a float.
void TQVDatabaseHandler::ensureSessionTable() {
  if (m_sessionTableChecked) return;
  if (!TableExists(QStringLiteral("DBActiveSession"))) {
    try {
      createTable(QStringLiteral("DBActiveSession"),
                  {TParamInfo(QStringLiteral("SessionID"), ftInteger), TParamInfo(QStringLiteral("UserID"), ftInteger),
                   TParamInfo(QStringLiteral("LoginTime"), ftFloat),
                   TParamInfo(QStringLiteral("LoginComputer"), ftString, 255)});
    } catch (const DatabaseError &) {
      if (!TableExists(QStringLiteral("DBActiveSession"))) throw;
    }
  }
  m_sessionTableChecked = true;
}

// false deletes every row of this session; GetSessionID may draw an ID first. true inserts a row
// without checking for an existing one.
void TQVDatabaseHandler::SetSessionActive(bool value) {
  if (!value) {
    SessionForceClose(GetSessionID());
    return;
  }
  ensureSessionTable();
  ExecSQL(QStringLiteral("INSERT INTO [DBActiveSession] ([SessionID],[UserID],[LoginTime],[LoginComputer]) values "
                         "(:pSessionID,:pUserID,:pLoginTime,:pLoginComputer)"),
          TParamInfoArray{TParamInfo(QStringLiteral("pSessionID"), ftInteger, -1, GetSessionID()),
                          TParamInfo(QStringLiteral("pUserID"), ftInteger, -1, UserID),
                          TParamInfo(QStringLiteral("pLoginTime"), ftFloat, -1, fv::nowSerial()),
                          TParamInfo(QStringLiteral("pLoginComputer"), ftString, 255, computerName())});
}

void TQVDatabaseHandler::SessionForceClose(int SessionID) {
  ensureSessionTable();
  ExecSQL(QStringLiteral("DELETE FROM [DBActiveSession] WHERE [SessionID]=:p1"), TVariantArray{SessionID});
}

// IDs come back as text, oldest login first.
QStringList TQVDatabaseHandler::GetActiveSessionIDs() {
  ensureSessionTable();
  QStringList out;
  TQVDataSet *ds = OpenSQL(QStringLiteral("SELECT [SessionID] FROM [DBActiveSession] ORDER BY [LoginTime]"));
  fv::DataSetCloser closer(ds);
  for (; !ds->Eof(); ds->Next()) out << ds->Fields(0).AsString();
  return out;
}

// With no row, the result keeps its default and is not Valid. Only the first row returned is read.
TSessionInfo TQVDatabaseHandler::GetSessionInfo(int SessionID) {
  ensureSessionTable();
  TSessionInfo info;
  TQVDataSet *ds = OpenSQL(QStringLiteral("SELECT * FROM [DBActiveSession] WHERE [SessionID]=:p1"), TVariantArray{SessionID});
  fv::DataSetCloser closer(ds);
  if (ds->Eof()) return info;
  info.Valid = true;
  info.SessionID = ds->FieldByName(QStringLiteral("SessionID")).AsInteger();
  info.UserID = ds->FieldByName(QStringLiteral("UserID")).AsInteger();
  info.LoginTime = ds->FieldByName(QStringLiteral("LoginTime")).AsFloat();
  info.LoginComputer = ds->FieldByName(QStringLiteral("LoginComputer")).AsString();
  return info;
}
