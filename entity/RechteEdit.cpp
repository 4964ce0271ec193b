/*
 * Holds the state of a rights editor for employees. It loads the active employees and keeps a grid
 * of element type by base right, plus one check per general right; it writes the checked set back
 * as right IDs. SelectEmployee() fills the checks from the employee's granted IDs, the setters
 * mark the state modified, and Store() sends the list. Selecting another employee or closing first
 * settles pending changes by asking the user. Close() also confirms a changed login-dialog setting
 * before it applies it.
 */
#include "entity/RechteEdit.h"

#include "db/DatabaseHandler.h"
#include "db/UserRights.h"
#include "entity/ElementTypInfo.h"
#include "platform/Notifier.h"

namespace fv {

namespace {

const char *const kAenderungenUebernehmen = "Sollen die Änderungen übernommen werden?";

} // namespace

QString RechteEditLogic::Employee::DisplayName() const
{
  return (Nachname + QStringLiteral(", ") + Vorname + QLatin1Char(' ') + Vorname2).trimmed();
}

bool RechteEditLogic::MayOpen(const TUserRights &rights)
{
  return rights.HasRight(rRechteverwaltung, true);
}

RechteEditLogic::RechteEditLogic(Context context) : m_context(std::move(context))
{
  // The state at opening is kept so that Close() can tell in which direction the setting changed;
  // without a callback it counts as false.
  m_loginDialogBefore = m_context.loginDialog ? m_context.loginDialog() : false;
  m_loginDialog = m_loginDialogBefore;
  clearChecks();
  loadEmployees();
}

int RechteEditLogic::TypeCount() const
{
  return m_context.types ? m_context.types->Count() : 0;
}

QString RechteEditLogic::TypeCaption(int typeIndex) const
{
  return m_context.types->getItem(typeIndex)->FCaptionPlural;
}

QList<int> RechteEditLogic::Bases()
{
  return TUserRights::GetRechteAllEB();
}

QList<int> RechteEditLogic::GeneralRights()
{
  return TUserRights::GetRechteAllOhneEB();
}

// Leaves the list empty when the table is missing. Only active versions are read, ordered by
// surname and then first name.
void RechteEditLogic::loadEmployees()
{
  m_employees.clear();
  TQVDatabaseHandler *db = m_context.handler();
  if (!db->TableExists(QStringLiteral("Mitarbeiter")))
    return;
  TQVDataSet *ds = db->OpenSQL(QStringLiteral("SELECT ID,Nachname,Vorname,Vorname2,Login FROM Mitarbeiter "
                                              "WHERE VersionHistoryActive=1 ORDER BY Nachname,Vorname"));
  DataSetCloser closer(ds);
  for (; !ds->Eof(); ds->Next()) {
    Employee e;
    e.ID = ds->FieldByName(QStringLiteral("ID")).AsInteger();
    e.Nachname = ds->FieldByName(QStringLiteral("Nachname")).AsString();
    e.Vorname = ds->FieldByName(QStringLiteral("Vorname")).AsString();
    e.Vorname2 = ds->FieldByName(QStringLiteral("Vorname2")).AsString();
    e.Login = ds->FieldByName(QStringLiteral("Login")).AsString();
    m_employees.push_back(e);
  }
}

void RechteEditLogic::clearChecks()
{
  // One row per element type and one column per base, all unchecked. Base b sits at column b - 1,
  // so this size fits bases numbered from 1 up to their count.
  m_elementChecks.assign(size_t(TypeCount()), std::vector<bool>(size_t(Bases().size()), false));
  m_generalChecks.assign(size_t(GeneralRights().size()), false);
}

bool RechteEditLogic::ElementCheck(int typeIndex, int base) const
{
  return m_elementChecks.at(size_t(typeIndex)).at(size_t(base - 1));
}

void RechteEditLogic::SetElementCheck(int typeIndex, int base, bool checked)
{
  // Returns early when the check is already in the requested state, so m_modified is set only by a
  // real change.
  if (!Editable() || ElementCheck(typeIndex, base) == checked)
    return;
  m_elementChecks.at(size_t(typeIndex)).at(size_t(base - 1)) = checked;
  m_modified = true;
}

bool RechteEditLogic::GeneralCheck(int index) const
{
  return m_generalChecks.at(size_t(index));
}

void RechteEditLogic::SetGeneralCheck(int index, bool checked)
{
  if (!Editable() || GeneralCheck(index) == checked)
    return;
  m_generalChecks.at(size_t(index)) = checked;
  m_modified = true;
}

bool RechteEditLogic::settlePending()
{
  if (!m_modified)
    return true;
  // Yes stores and passes on its outcome; No drops the pending state by clearing the flag; Cancel
  // keeps it and returns false so the caller aborts.
  switch (ask(QString::fromUtf8(kAenderungenUebernehmen), mbYes | mbNo | mbCancel, mbYes)) {
  case mbYes:
    return Store();
  case mbNo:
    m_modified = false;
    return true;
  default:
    return false;
  }
}

bool RechteEditLogic::SelectEmployee(int index)
{
  // Reselecting the current employee asks nothing.
  if (index == m_current)
    return true;
  if (!settlePending())
    return false;
  // The state is reset before the index is validated, so an invalid index or the "Admin" login
  // leaves no employee selected and returns false.
  m_current = -1;
  m_caption.clear();
  m_modified = false;
  clearChecks();
  if (index < 0 || index >= int(m_employees.size()))
    return false;
  const Employee &e = m_employees[size_t(index)];
  if (e.Login == QLatin1String("Admin")) {
    showMessage(QStringLiteral("Der Administrator kann nicht bearbeitet werden."));
    return false;
  }
  const QList<int> granted = m_context.rights->GetRechte(e.ID);
  const QList<int> bases = Bases();
  for (int t = 0; t < TypeCount(); ++t)
    for (int b : bases)
      m_elementChecks[size_t(t)][size_t(b - 1)] = granted.contains(TUserRights::RechtIDEB(b, t));
  const QList<int> general = GeneralRights();
  for (int i = 0; i < general.size(); ++i)
    m_generalChecks[size_t(i)] = granted.contains(general[i]);
  m_current = index;
  m_caption = QStringLiteral("Rechte für ") + e.DisplayName();
  return true;
}

bool RechteEditLogic::Store()
{
  if (!Editable())
    return false;
  QList<int> rechte;
  const QList<int> bases = Bases();
  // The grid's row index is the multiplier; the type list is ordered by ID from 0.
  for (int t = 0; t < TypeCount(); ++t)
    for (int b : bases) {
      if (!ElementCheck(t, b))
        continue;
      // Only a notice is shown: the right is stored all the same.
      if (b == reMerkmalDefinieren && !m_context.types->getItem(t)->FHasMerkmal)
        showInfo(QStringLiteral("Hinweis: Das Recht \"Kategorie/Merkmal definieren\" ist für ") + TypeCaption(t)
                 + QStringLiteral(" nicht relevant, da diese keine Kategorien/Merkmale besitzen."));
      rechte.append(TUserRights::RechtIDEB(b, t));
    }
  const QList<int> general = GeneralRights();
  for (int i = 0; i < general.size(); ++i)
    if (GeneralCheck(i))
      rechte.append(general[i]);
  try {
    m_context.rights->SetRechte(m_employees[size_t(m_current)].ID, rechte);
  } catch (const std::exception &e) {
    showError(QStringLiteral("Die Rechte konnten nicht gespeichert werden:\r\n") + QString::fromUtf8(e.what()));
    return false;
  }
  m_modified = false;
  return true;
}

bool RechteEditLogic::CloseRequested()
{
  return settlePending();
}

bool RechteEditLogic::Close()
{
  if (!settlePending())
    return false;
  // Switching the login dialog off or on each needs a confirmation; cancelling returns false and
  // leaves the setting unapplied.
  if (m_loginDialogBefore && !m_loginDialog) {
    if (ask(QStringLiteral("Wenn kein Logindialog mehr beim Programmstart angezeigt wird, dann kann jeder mit diesem "
                           "Programm mit Vollrechten arbeiten."),
            mbOK | mbCancel, mbOK)
        != mbOK)
      return false;
  } else if (!m_loginDialogBefore && m_loginDialog) {
    if (ask(QStringLiteral("Beim Programmstart wird jetzt ein Logindialog angezeigt. Das Standard-Administrator-Login "
                           "ist \"Admin\" ohne Passwort. Bitte vergeben Sie für den Mitarbeiter \"Admin\" ein sicheres "
                           "Passwort, falls Sie dies noch nicht getan haben."),
            mbOK | mbCancel, mbOK)
        != mbOK)
      return false;
  }
  if (m_context.setLoginDialog)
    m_context.setLoginDialog(m_loginDialog);
  return true;
}

} // namespace fv
