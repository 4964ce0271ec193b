#pragma once
// The element-table step of the database update: every table of the schema
// description is created when missing; a database that had no task table yet
// also gets the linked reference details between tasks, employees and projects.
class TQVDatabaseHandler;

namespace fv::model {

void CheckEBs(TQVDatabaseHandler *handler);
// A text column that holds bytes, one Latin-1 character each, becomes a binary
// column of the same bytes (in one transaction). False when it is not text.
bool ConvertTextToBytes(TQVDatabaseHandler *handler, const QString &table, const QString &column);
// Makes the database update run CheckEBs (call once at start-up).
void RegisterSchemaUpdate();

} // namespace fv::model
