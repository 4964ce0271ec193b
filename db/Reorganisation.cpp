/*
 * Finds the element tables by their columns, then, for each one, logs and counts the active rows
 * another session still holds locked and clears every lock not held by this session. run calls
 * lockTables once, reports progress before each table and once more at the end, and returns the
 * count that resultText turns into the closing message. All queries go through the handler passed
 * in, and its errors are not caught.
 */
#include "db/Reorganisation.h"

#include "core/LogFile.h"
#include "db/DatabaseHandler.h"

namespace fv {

namespace {
const LogSource kSource = LogSource::named(QStringLiteral("TFDatenbankreorganisieren"));
}

QStringList Reorganisation::lockTables() const {
  QStringList out;
  // The names arrive as one newline-joined text; empty pieces are dropped and each name is trimmed
  // before its columns are read.
  for (QString t : m_handler->getTableNames(false).split(u'\n', Qt::SkipEmptyParts)) {
    t = t.trimmed();
    bool locked = false, active = false, id = false;
    for (const auto &c : m_handler->columns(t)) {
      id = id || c.name.compare(QLatin1String("ID"), Qt::CaseInsensitive) == 0;
      locked = locked || c.name.compare(QLatin1String("Locked"), Qt::CaseInsensitive) == 0;
      active = active || c.name.compare(QLatin1String("VersionHistoryActive"), Qt::CaseInsensitive) == 0;
    }
    // All three columns must be present, matched without regard to case.
    if (locked && active && id) out << t;
  }
  return out;
}

int Reorganisation::run(const std::function<void(int, int, const QString &)> &progress) {
  const QStringList tables = lockTables();
  const int own = m_handler->GetSessionID();
  int count = 0;
  for (int i = 0; i < tables.size(); ++i) {
    const QString &t = tables[i];
    if (progress) progress(i, int(tables.size()), t);
    // Only real locks of other sessions count; 0 is no lock.
    TQVDataSet *ds = m_handler->OpenSQL(QStringLiteral("SELECT [ID],[Locked] FROM [") + t +
                                            QStringLiteral("] WHERE [Locked] IS NOT NULL AND [Locked]<>0 AND "
                                                           "[Locked]<>:p1 AND [VersionHistoryActive]=1"),
                                        TVariantArray{own});
    {
      DataSetCloser closer(ds);
      for (; !ds->Eof(); ds->Next()) {
        LogFile()->Log(kSource, QStringLiteral("bStartClick"),
                       QStringLiteral("Datenbankreorganisieren: %1 : ID=%2 gesperrt von SessionID=%3")
                           .arg(t, ds->Fields(0).AsString(), ds->Fields(1).AsString()));
        ++count;
      }
    }
    // This clears more than was counted: a row with Locked=0, or an inactive row locked by another
    // session, is set to null but was never logged.
    m_handler->ExecSQL(QStringLiteral("UPDATE [") + t +
                           QStringLiteral("] SET [Locked]=null WHERE [Locked] IS NOT NULL AND [Locked]<>:p1"),
                       TVariantArray{own});
  }
  // A final call with position equal to the table count and an empty name marks completion.
  if (progress) progress(int(tables.size()), int(tables.size()), QString());
  return count;
}

QString Reorganisation::resultText(int count, const QString &logFile) {
  if (count == 0) return QStringLiteral("Es wurden keine ungültigen Einträge gefunden.");
  // With a count of 3 the text reads "Es wurden 3 ungültige Einträge gefunden und korrigiert.",
  // followed by the log file hint.
  const QString head = count == 1 ? QStringLiteral("Es wurde 1 ungültiger Eintrag")
                                  : QStringLiteral("Es wurden %1 ungültige Einträge").arg(count);
  return head + QStringLiteral(" gefunden und korrigiert.\r\nFür weitere Informationen siehe Log-Datei (\"") + logFile +
         QStringLiteral("\")");
}

} // namespace fv
