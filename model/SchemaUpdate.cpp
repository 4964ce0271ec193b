#include "model/SchemaUpdate.h"

#include "core/LogFile.h"
#include "db/DatabaseHandler.h"
#include "db/DatabaseUpdate.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "model/EBAufgabeDetail.h"
#include "model/EBMitarbeiterDetail.h"
#include "model/EBProjektDetail.h"
#include "model/ElementDetailGruppen.h"
#include "model/ModelClasses.h"

#include <QHash>

namespace fv::model {

namespace {

void log(const QString &text)
{
  LogFile()->Log(LogSource::named(QStringLiteral("TdbAccess")), QStringLiteral("CheckEBs"), text, TLogLevelType::llLog);
}

TEntityBean *addDetail(const TEntityBeanClass &cls, TQVDatabaseHandler *h, const QString &name,
                       const QString &referenztyp, const QString &showValues, const QString &bemerkungen)
{
  TEntityBean *d = cls.Create(-1, h, true);
  d->SetValue(QStringLiteral("Name"), name);
  d->SetValue(QStringLiteral("Gruppen"), QStringLiteral("Verknüpfungen: ") + name);
  d->SetValue(QStringLiteral("Datentyp"), int(ddReference));
  d->SetValue(QStringLiteral("ListTyp"), true);
  d->SetValue(QStringLiteral("Standardfeld"), true);
  d->SetValue(QStringLiteral("ShowInTree"), true);
  d->SetValue(QStringLiteral("Referenztyp"), referenztyp);
  d->SetValue(QStringLiteral("ReferenzShowValues"), showValues);
  d->SetValue(QStringLiteral("ReferenzDetailID"), -1);
  d->SetValue(QStringLiteral("Bemerkungen"), bemerkungen);
  d->Store(true);
  return d;
}

// A task detail and its counterpart on the other type, each naming the other.
void addDetailPair(TQVDatabaseHandler *h, const QString &taskName, const QString &taskRef, const QString &taskShow,
                   const QString &taskRemark, const TEntityBeanClass &otherClass, const QString &otherName,
                   const QString &otherRemark)
{
  log("AddAufgabeDetail \"" + taskName + "\" ...");
  TEntityBean *task = addDetail(TEBAufgabeDetail::StaticClass(), h, taskName, taskRef, taskShow, taskRemark);
  log("AddDetail \"" + otherName + "\" ...");
  TEntityBean *other = addDetail(otherClass, h, otherName, QStringLiteral("TEBAufgabe"), QStringLiteral("Name"),
                                 otherRemark);
  log("AddDetail \"" + otherName + "\" beendet");
  task->SetValue(QStringLiteral("ReferenzDetailID"), other->GetID());
  other->SetValue(QStringLiteral("ReferenzDetailID"), task->GetID());
  task->Store(true);
  other->Store(true);
  log("AddAufgabeDetail \"" + taskName + "\" beendet");
}

} // namespace

void CheckEBs(TQVDatabaseHandler *handler)
{
  log(QStringLiteral("Start"));
  const bool hadTasks = handler->TableExists(QStringLiteral("Aufgabe"));

  const TEntitySchema &schema = ElementSchema();
  QHash<QString, QString> classOfTable;
  for (const auto &t : schema.Tables())
    if (t.Class)
      classOfTable.insert(t.Name.toLower(), t.Class->ClassName());
  for (const QString &table : schema.EnsureTables(handler))
    if (classOfTable.contains(table.toLower()))
      log(classOfTable.value(table.toLower()) + QStringLiteral(" angelegt"));

  try {
    if (handler->TableExists(QStringLiteral("MitarbeiterEmailAccount")))
      handler->deleteTable(QStringLiteral("MitarbeiterEmailAccount"));
  } catch (const std::exception &e) {
    // An obsolete table that cannot be dropped does no harm.
    LogFile()->Log(LogSource::named(QStringLiteral("TdbAccess")), QStringLiteral("CheckEBs"),
                   QStringLiteral("MitarbeiterEmailAccount"), &e, TLogLevelType::llWarning);
  }

  log(QStringLiteral("CheckNewEBAufgaben ..."));
  if (!hadTasks) {
    addDetailPair(handler, QStringLiteral("Mitarbeiter"), QStringLiteral("TEBMitarbeiter"),
                  QStringLiteral("Nachname,Vorname"), QStringLiteral("Alle Mitarbeiter, denen die Aufgabe zugeteilt ist."),
                  TEBMitarbeiterDetail::StaticClass(), QStringLiteral("Aufgaben"),
                  QStringLiteral("Alle Aufgaben, die dem Mitarbeiter zugeteilt sind."));
    addDetailPair(handler, QStringLiteral("Projekt"), QStringLiteral("TEBProjekt"), QStringLiteral("Name"),
                  QStringLiteral("Projekt(e), zu denen die Aufgabe gehört."), TEBProjektDetail::StaticClass(),
                  QStringLiteral("Aufgaben"), QStringLiteral("Alle Aufgaben, die dem Projekt zugeordnet sind."));
  }
  log(QStringLiteral("CheckNewEBAufgaben beendet"));
  log(QStringLiteral("Beendet"));
}

void RegisterSchemaUpdate()
{
  DatabaseUpdate::SetEntityTableCheck([](TQVDatabaseHandler *handler) { CheckEBs(handler); });
}

} // namespace fv::model
