/*
 * Edits an element's detail values through a TElementDetailGruppen working set: each function
 * extracts the set from the element, changes its value entries, writes them back with ApplyChanges
 * and commits an entity::Transaction opened on the element's handler. LinkElements sets, adds or
 * removes one reference entry, while DeleteDetailValues removes all entries and then deletes rows
 * in every detail-value table that still name the element.
 */
#include "model/ElementDetailGruppenLink.h"

#include "db/DatabaseHandler.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBean.h"
#include "entity/EntityBeanAssociation.h"
#include "entity/EntitySql.h"
#include "model/ElementDetailGruppen.h"

namespace fv {

bool LinkElements(TEntityBean *A, TEntityBean *B, TEntityBean *V, TEntityBean *D)
{
  // A is required, and so is at least one of V and B, because with neither there is nothing to set
  // or remove.
  if (!A || (!V && !B))
    return false;
  // V's WertInt already holds B's ID, so the link is unchanged.
  if (V && B && V->GetValue(QStringLiteral("WertInt")).toInt() == B->GetID())
    return false;
  TElementDetailGruppen refs(true);
  refs.ExtractFromElement(A);
  TElementDetailGruppenWert *entry = nullptr;
  if (V) {
    // Finds the working-set entry of V by its value ID; the loop does not stop, so the last match
    // wins.
    for (const auto &e : refs.Werte().Items())
      if (e->getWertID() == V->GetID())
        entry = e.get();
    if (!entry)
      return false;
  } else {
    // Without V, a new entry can only be made from definition D.
    if (!D)
      return false;
    entry = refs.Werte().AddNewDetail(D, true);
  }
  // The transaction opens only after every early return, so a refused call writes nothing.
  entity::Transaction tx(A->GetDBHandler());
  if (B) {
    entry->SetValue(B->GetID());
    entry->SetValueZusatz(B->GetCaption());
  } else {
    // Reached only with V given and no B, so the existing entry is removed instead of set.
    entry->Delete();
  }
  refs.ApplyChanges(A);
  tx.commit();
  return true;
}

void DeleteDetailValues(TEntityBean *element, const TElementTypInfos &types)
{
  if (!element)
    return;
  TQVDatabaseHandler *h = element->GetDBHandler();
  entity::Transaction tx(h);
  TElementDetailGruppen all(false);
  all.ExtractFromElement(element);
  // Last first, as the values were added.
  const auto &items = all.Werte().Items();
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    (*it)->Delete();
  // The deletions in the set are written only when the element's class has a DetailWert
  // association.
  if (element->Associations()->FindAssociation(QStringLiteral("DetailWert")))
    all.ApplyChanges(element);
  // A pair broken elsewhere leaves values that point here without a reverse ID.
  for (int i = 0; i < types.Count(); ++i) {
    const TElementTypInfo *t = types.getItem(i);
    // Types without details, or without both detail classes, have no value table to clean.
    if (!t->FHasDetail || !t->DetailClass() || !t->DetailWertClass())
      continue;
    // The subquery limits the delete to values of ddReference details whose Referenztyp names this
    // element's class, so a WertInt equal to the ID in other kinds of detail stays.
    h->ExecSQL(QStringLiteral("DELETE FROM [") + t->DetailWertClass()->Structure().TableName
                   + QStringLiteral("] WHERE [WertInt]=:p1 AND [Detail_ID] IN (SELECT [ID] FROM [")
                   + t->DetailClass()->Structure().TableName
                   + QStringLiteral("] WHERE [Datentyp]=:p2 AND [Referenztyp]=:p3)"),
               TVariantArray{element->GetID(), int(ddReference), element->ClassName()});
  }
  tx.commit();
}

} // namespace fv
