/*
 * Reads the stored versions of one element and works out what changed between neighbouring
 * versions, then turns those changes into the rows of the history dialog.
 * TEntityBeanVersionHistoryManager::Load lists the version rows newest first. Each item loads its
 * values through a separate object and compares them with the item after it, the next older
 * version. EntityHistory builds its rows from these changes and, in ResetTicked, writes ticked old
 * values back to the element under its edit lock.
 */
#include "entity/VersionHistory.h"

#include "core/GermanFormat.h"
#include "db/DatabaseHandler.h"
#include "entity/EntityBean.h"
#include "entity/Value.h"
#include "platform/Notifier.h"

#include <QHash>

TEntityBeanVersionHistoryItem::TEntityBeanVersionHistoryItem(TEntityBean *bean, int versionHistory, int versionDB,
                                                             double modifiedTime, int modifiedUser, int ownerUser,
                                                             bool isActive)
    : FEntityBean(bean), FVersionHistory(versionHistory), FVersionDB(versionDB), FModifiedTime(modifiedTime),
      FModifiedUser(modifiedUser), FOwnerUser(ownerUser), FIsActive(isActive)
{
}

void TEntityBeanVersionHistoryItem::LoadValues()
{
  // Loading happens once per item. In build, item i+1 is loaded while item i is compared, and is
  // not read again when its own turn comes.
  if (FValuesLoaded)
    return;
  // A separate object with the same ID and handler is loaded at the chosen version, so the element
  // in FEntityBean keeps its current values.
  std::unique_ptr<TEntityBean> version =
      FEntityBean->EntityBeanClass().CreateUnregistered(FEntityBean->GetID(), FEntityBean->GetDBHandler());
  version->Load(FVersionHistory, false);
  FValues.clear();
  const auto &decls = version->Structure().Values;
  // Values are stored by declared position, so two versions line up index by index only while
  // their structure matches.
  for (int i = 0; i < int(decls.size()); ++i)
    FValues.emplace_back(decls[size_t(i)].NameCaseSensitive, version->RawValue(i));
  FValuesLoaded = true;
}

void TEntityBeanVersionHistoryItem::Compare(TEntityBeanVersionHistoryItem *HistoryItem)
{
  FChanges.clear();
  LoadValues();
  if (HistoryItem)
    HistoryItem->LoadValues();
  // The empty check uses the current element's structure. decls.at throws when a version has more
  // values than that structure, and the catch below leaves such a value out.
  const auto &decls = FEntityBean->Structure().Values;
  for (size_t i = 0; i < FValues.size(); ++i) {
    try {
      const QVariant &value = FValues[i].second;
      if (HistoryItem) {
        // A value with no counterpart in the older version is not listed.
        if (i >= HistoryItem->FValues.size())
          continue;
        const QVariant &older = HistoryItem->FValues[i].second;
        if (value != older)
          FChanges.push_back({FValues[i].first, older, value, int(i)});
      } else if (!fv::isEmptyValue(value) && value != fv::emptyValueOf(decls.at(i).DataType)) {
        FChanges.push_back({FValues[i].first, QVariant(), value, int(i)});
      }
    } catch (const std::exception &) {
      // A value that cannot be compared is left out of the list.
    }
  }
}

void TEntityBeanVersionHistoryManager::Load()
{
  FList.clear();
  TQVDatabaseHandler *db = FEntityBean->GetDBHandler();
  if (!db)
    return;
  // The descending order is what lets build pair item i with item i+1 as the next older version.
  TQVDataSet *ds = db->OpenSQL("SELECT modifiedTime,modifiedUser,OwnerUser,VersionDB,VersionHistory,"
                               "VersionHistoryActive FROM " + FEntityBean->TableName()
                                   + " WHERE ID=:p1 ORDER BY VersionHistory DESC",
                               TVariantArray{FEntityBean->GetID()});
  fv::DataSetCloser closer(ds);
  for (; !ds->Eof(); ds->Next())
    FList.push_back(std::make_unique<TEntityBeanVersionHistoryItem>(
        FEntityBean, ds->FieldByName("VersionHistory").AsInteger(), ds->FieldByName("VersionDB").AsInteger(),
        ds->FieldByName("modifiedTime").AsFloat(), ds->FieldByName("modifiedUser").AsInteger(),
        ds->FieldByName("OwnerUser").AsInteger(), ds->FieldByName("VersionHistoryActive").AsInteger() == 1));
}

namespace fv {

// Names are looked up in lower case in the structure, but compared as written against the class
// name.
bool isSecretValue(const TEntityBean *bean, const QString &valueName)
{
  const int index = bean->Structure().indexOf(valueName.toLower());
  if (index >= 0 && bean->Structure().Values[size_t(index)].DataType == dtPassword)
    return true;
  // The passwords of e-mail accounts are stored as plain strings.
  return bean->ClassName() == QLatin1String("TEBEmailAccount") && valueName.contains("Password", Qt::CaseInsensitive);
}

EntityHistory::EntityHistory(TEntityBean *element, NameLookup names, DisplayName displayName)
    : m_element(element), m_names(std::move(names)), m_displayName(std::move(displayName))
{
  build();
}

QString EntityHistory::Caption() const
{
  return "Änderungsverfolgung für \"" + m_element->GetCaption() + "\"";
}

void EntityHistory::build()
{
  m_rows.clear();
  TEntityBeanVersionHistoryManager &manager = *m_element->GetVersionHistoryManager();
  manager.Load();
  // The cache calls m_names once per employee ID. Without a lookup the employee column stays
  // empty.
  QHash<int, QString> names;
  for (int i = 0; i < manager.Count(); ++i) {
    TEntityBeanVersionHistoryItem *item = manager.getItem(i);
    // The last item is the oldest, and comparing it with nullptr lists its initial non-empty
    // values.
    item->Compare(i + 1 < manager.Count() ? manager.getItem(i + 1) : nullptr);
    if (!names.contains(item->FModifiedUser))
      names.insert(item->FModifiedUser, m_names ? m_names(item->FModifiedUser) : QString());
    for (int c = 0; c < int(item->FChanges.size()); ++c) {
      const auto &change = item->FChanges[size_t(c)];
      Row row;
      row.ModifiedTime = item->FModifiedTime;
      row.Mitarbeiter = names.value(item->FModifiedUser);
      row.ValueName = change.Name;
      row.ValueIndex = change.Index;
      row.DisplayName = m_displayName ? m_displayName(m_element->ClassName(), change.Name) : change.Name;
      row.OldValue = change.OldValue;
      row.NewValue = change.NewValue;
      row.Masked = isSecretValue(m_element, change.Name);
      // A masked row shows asterisks for both the old and the new value.
      row.OldText = row.Masked ? QStringLiteral("********") : valueText(change.OldValue);
      row.NewText = row.Masked ? QStringLiteral("********") : valueText(change.NewValue);
      // Item and Change record where the row came from: the index in the manager's list and the
      // index in that item's FChanges.
      row.Item = i;
      row.Change = c;
      m_rows.push_back(row);
    }
  }
}

bool EntityHistory::SetTicked(int row, bool ticked)
{
  // A masked row can be unticked but never ticked.
  if (row < 0 || row >= int(m_rows.size()) || (ticked && m_rows[size_t(row)].Masked))
    return false;
  m_rows[size_t(row)].Ticked = ticked;
  return true;
}

bool EntityHistory::ResetTicked()
{
  bool any = false;
  for (const Row &r : m_rows)
    any = any || r.Ticked;
  if (!any) {
    showMessage(QStringLiteral("Bitte haken Sie zuerst die Daten an, die Sie auf die alten Werte zurücksetzen möchten."));
    return false;
  }
  if (ask(QStringLiteral("Sollen die markierten Daten auf die alten Werte zurückgesetzt werden?"), mbYes | mbCancel,
          mbYes) != mbYes)
    return false;

  // The lock reloads the element, so the values are set on its latest state.
  const bool heldBefore = m_element->IsLocked();
  if (!heldBefore && !m_element->Lock()) {
    showWarning(QString::fromUtf8(kElementGesperrt));
    return false;
  }
  try {
    const auto &decls = m_element->Structure().Values;
    // Rows run newest first. When the same value is ticked in several rows, the last SetValue
    // wins, so the oldest ticked version decides.
    for (const Row &r : m_rows) {
      if (!r.Ticked || r.Masked)
        continue;
      QVariant value = r.OldValue;
      const int index = r.ValueIndex;
      if (index < 0 || index >= int(decls.size()))
        continue;
      // An empty old value, such as the unassigned one of the oldest version, is written as the
      // type's empty value, for example 0 or empty text.
      if (isEmptyValue(value))
        value = emptyValueOf(decls[size_t(index)].DataType);
      m_element->SetValue(index, value);
    }
    m_element->Store(true);
  } catch (...) {
    if (!heldBefore)
      m_element->UnLock();
    throw;
  }
  if (!heldBefore)
    m_element->UnLock();
  return true;
}

} // namespace fv
