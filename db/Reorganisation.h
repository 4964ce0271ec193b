#pragma once
// The database reorganisation: clears the edit locks that other sessions
// left in element rows and counts the active rows that carried one.
#include <QString>
#include <QStringList>
#include <functional>

class TQVDatabaseHandler;

namespace fv {

class Reorganisation {
public:
  explicit Reorganisation(TQVDatabaseHandler *handler) : m_handler(handler) {}

  // Every element table: those with the columns "ID", "Locked" and
  // "VersionHistoryActive", so none is missed.
  QStringList lockTables() const;
  // Checks the tables; progress gets (position, count, table). Returns the
  // number of active rows locked by another session. Throws on an error.
  int run(const std::function<void(int, int, const QString &)> &progress = {});
  // The closing message for a count.
  static QString resultText(int count, const QString &logFile);

private:
  TQVDatabaseHandler *m_handler;
};

} // namespace fv
