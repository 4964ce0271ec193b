/*
 * Builds the widget-free navigation tree on demand from the element type list and the database.
 * BuildRoots makes one unread node per shown type. LoadChildren later fills a node according to
 * its kind: top elements or categories for a type, members for a category, and child elements plus
 * reference groups for an element. Every read asks the handler function anew, and element rows
 * come back as (ID, caption) pairs through captionSelect and readCaptions. A node's ChildrenLoaded
 * flag is set before its read, so each node is read at most once.
 */
#include "ui/main/NavigationTree.h"
#include "db/DatabaseHandler.h"
#include "entity/ClassRegistry.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBeanAssociation.h"
#include "entity/EntityBeanList.h"
#include "entity/Value.h"
#include "ui/main/MainWindowLogic.h"
#include <QHash>
#include <algorithm>

namespace fv {

namespace {

// Data type of reference definitions (detail type 15).
constexpr int kDetailReference = 15;

// The name is lowercased before the lookup in the class structure; a non-negative index means the
// column exists.
bool hasValue(const TEntityBeanClass &cls, const char *name) {
  return cls.Structure().indexOf(QString::fromLatin1(name).toLower()) >= 0;
}

// A class has a parent link when one of its associations calls its other end "parent" and is
// stored in the class's own table. TopElements and loadElementChildren then filter on [Parent_ID].
bool hasParentLink(const TEntityBeanClass &cls) {
  for (const auto &a : cls.Structure().Associations)
    if (a->NameOther == QLatin1String("parent") && a->Storage.IsSelfTable) return true;
  return false;
}

// Builds the column list of a caption query: CaptionFields "Name, Vorname" gives
// "[ID],[Name],[Vorname]". Blanks are trimmed and empty entries skipped, so an empty CaptionFields
// gives just "[ID]".
QString captionSelect(const TEntityBeanClass &cls) {
  const QStringList fields = cls.Structure().CaptionFields.split(u',', Qt::SkipEmptyParts);
  QString select = QStringLiteral("[ID]");
  for (const QString &f : fields) select += QStringLiteral(",[") + f.trimmed() + u']';
  return select;
}

// Reads (ID, caption) rows of a caption select: the caption is the caption
// columns joined by a blank, as element lists show them.
std::vector<std::pair<int, QString>> readCaptions(TQVDataSet *ds) {
  DataSetCloser closer(ds);
  std::vector<std::pair<int, QString>> rows;
  const int columns = ds->FieldCount();
  QStringList parts;
  for (; !ds->Eof(); ds->Next()) {
    QString caption;
    // With two columns, the ID plus one caption field, that field is taken as it is. With more
    // columns, columns 1 and up are joined, so "Meier","Hans" gives "Meier Hans". With only the ID
    // column the caption stays empty.
    if (columns == 2) {
      caption = valueText(ds->valueAt(1));
    } else {
      parts.clear();
      for (int i = 1; i < columns; ++i) parts << valueText(ds->valueAt(i));
      caption = parts.join(u' ');
    }
    // Column 0 holds the ID, which captionSelect places first.
    rows.emplace_back(ds->Fields(0).AsInteger(), caption);
  }
  return rows;
}

// Creates the list object registered for the class. It is nullptr when the class has no list
// class, and TopElements then returns no elements.
std::unique_ptr<TEntityBeanList> listOf(const TEntityBeanClass &cls, TQVDatabaseHandler *h) {
  const TEntityBeanListClass *lc = TEBClasses::Instance().FindListForClass(cls);
  return lc ? lc->Create(h) : nullptr;
}

} // namespace

// The back pointer is set before the move, and the returned raw pointer stays valid as long as
// this node owns the child.
NavNode *NavNode::addChild(std::unique_ptr<NavNode> child) {
  child->Parent = this;
  Children.push_back(std::move(child));
  return Children.back().get();
}

// This is a linear search of the parent's children. Roots report 0, so the model finds a root's
// row by scanning its own root list instead.
int NavNode::row() const {
  if (!Parent) return 0;
  for (size_t i = 0; i < Parent->Children.size(); ++i)
    if (Parent->Children[i].get() == this) return int(i);
  return 0;
}

// Pre-order: each node is visited before its children, and its children are walked only when visit
// returns true.
void walkNodes(const NavNodes &nodes, const std::function<bool(NavNode &)> &visit) {
  for (const auto &n : nodes)
    if (visit(*n)) walkNodes(n->Children, visit);
}

NavigationTreeBuilder::NavigationTreeBuilder(TElementTypInfos &types, std::function<TQVDatabaseHandler *()> handler)
    : m_types(types), m_handler(std::move(handler)) {}

// The stored function is called on every use, so a handler replaced by a reconnect is picked up.
TQVDatabaseHandler *NavigationTreeBuilder::handler() const { return m_handler(); }

NavNodes NavigationTreeBuilder::BuildRoots() const {
  NavNodes roots;
  for (int i = 0; i < m_types.Count(); ++i) {
    TElementTypInfo *t = m_types.getItem(i);
    // Types hidden from the tree or without an entity class get no root. TypIndex keeps the index
    // in the full type list, so a root's position and its TypIndex can differ.
    if (!t->GetShowInTree() || !t->EBClass()) continue;
    auto n = std::make_unique<NavNode>();
    n->Kind = NavNodeKind::Type;
    n->Text = t->FCaptionPlural;
    n->ImageIndex = t->FImageIndex;
    n->TypIndex = i;
    n->ClassName = t->FEBClassName;
    roots.push_back(std::move(n));
  }
  return roots;
}

void NavigationTreeBuilder::LoadChildren(NavNode &node) const {
  // The flag is set before reading, so a node whose read yields nothing is not read again.
  if (node.ChildrenLoaded) return;
  node.ChildrenLoaded = true;
  switch (node.Kind) {
  case NavNodeKind::Type: loadTypeRoot(node); break;
  case NavNodeKind::Category: loadCategoryMembers(node); break;
  case NavNodeKind::Element: loadElementChildren(node); break;
  // Group and search nodes are filled when they are created and have nothing to read.
  case NavNodeKind::DetailGroup:
  case NavNodeKind::SearchRoot: break;
  }
}

std::unique_ptr<NavNode> NavigationTreeBuilder::elementNode(int typIndex, int id, const QString &caption) const {
  auto n = std::make_unique<NavNode>();
  n->Kind = NavNodeKind::Element;
  n->Text = caption;
  n->TypIndex = typIndex;
  n->ID = id;
  // A negative index, as for an unknown reference type, leaves the node without image and class
  // name.
  if (typIndex >= 0) {
    n->ImageIndex = m_types.getItem(typIndex)->FImageIndex;
    n->ClassName = m_types.getItem(typIndex)->FEBClassName;
  }
  return n;
}

std::vector<std::pair<int, QString>> NavigationTreeBuilder::TopElements(int typIndex) const {
  const TEntityBeanClass *cls = m_types.getItem(typIndex)->EBClass();
  if (!cls) return {};
  auto list = listOf(*cls, handler());
  if (!list) return {};
  QStringList where;
  // Archived elements are left out only when the class has an Archiv column, and children only
  // when it has a parent link. The parts join to "([Archiv]=0)AND((...))", or to an empty filter
  // when neither applies.
  if (hasValue(*cls, "Archiv")) where << QStringLiteral("([Archiv]=0)");
  if (hasParentLink(*cls)) where << QStringLiteral("(([Parent_ID] IS NULL)OR([Parent_ID]=0))");
  return readCaptions(
      list->LoadDataSet(captionSelect(*cls), where.join(QStringLiteral("AND")), list->SortFields(), {}, true));
}

void NavigationTreeBuilder::loadTypeRoot(NavNode &node) const {
  TElementTypInfo *t = m_types.getItem(node.TypIndex);
  const TEntityBeanClass *merkmal = t->MerkmalClass();
  // Categories are shown only in category mode, for types with categories and a category class.
  // Otherwise, or when no category ends up in the tree, the top elements are listed below.
  if (m_mode == ntmCategories && t->FHasMerkmal && merkmal) {
    // All categories of the type at once; the hierarchy is built here.
    struct Cat {
      int id, parent;
      QString name;
      bool shown;
    };
    std::vector<Cat> cats;
    const QString table = merkmal->Structure().TableName;
    // Only categories with VersionHistoryActive=1 are read, sorted by name, so each child list
    // built below keeps name order.
    TQVDataSet *ds = handler()->OpenSQL(QStringLiteral("SELECT [ID],[Name],[ShowInTree],[Parent_ID] FROM [") + table +
                                        QStringLiteral("] WHERE [VersionHistoryActive]=1 ORDER BY [Name]"));
    {
      DataSetCloser closer(ds);
      for (; !ds->Eof(); ds->Next())
        cats.push_back({ds->Fields(0).AsInteger(), ds->Fields(3).AsInteger(), ds->Fields(1).AsString(),
                        ds->Fields(2).AsInteger() != 0});
    }
    QHash<int, QList<int>> childrenOf; // parent ID -> indexes into cats, in name order
    QSet<int> ids;
    for (const Cat &c : cats) ids.insert(c.id);
    // A parent that is not among the read IDs (0, or a category that was not read) counts as 0,
    // which makes the category a top one. Example: A(1, parent 0), B(2, parent 1) and C(3, parent
    // 9) give childrenOf[0]=[A, C] and childrenOf[1]=[B].
    for (int i = 0; i < int(cats.size()); ++i)
      childrenOf[ids.contains(cats[size_t(i)].parent) ? cats[size_t(i)].parent : 0].append(i);
    std::function<void(NavNode &, int)> add = [&](NavNode &parent, int parentId) {
      for (int i : childrenOf.value(parentId)) {
        const Cat &c = cats[size_t(i)];
        // A category not shown in the tree is skipped together with all its sub-categories, since
        // add never descends into it.
        if (!c.shown) continue;
        auto n = std::make_unique<NavNode>();
        n->Kind = NavNodeKind::Category;
        n->Text = c.name;
        n->ImageIndex = kImageCategory;
        n->TypIndex = node.TypIndex;
        n->ID = c.id;
        n->ClassName = t->FMerkmalClassName;
        NavNode *added = parent.addChild(std::move(n));
        // A category with sub-categories lists those; a leaf lists its elements when opened.
        if (childrenOf.contains(c.id)) {
          // Marked as read so that opening it shows the sub-categories and does not read its
          // members. A leaf stays unread for loadCategoryMembers.
          added->ChildrenLoaded = true;
          add(*added, c.id);
        }
      }
    };
    add(node, 0);
    // A type without categories in the tree still lists its elements.
    if (!node.Children.empty()) return;
  }
  // Reached in mode ntmAll, for types without categories, and when no shown category was added.
  for (const auto &[id, caption] : TopElements(node.TypIndex)) node.addChild(elementNode(node.TypIndex, id, caption));
}

void NavigationTreeBuilder::loadCategoryMembers(NavNode &node) const {
  TElementTypInfo *t = m_types.getItem(node.TypIndex);
  const TEntityBeanClass *merkmal = t->MerkmalClass();
  const TEntityBeanClass *cls = t->EBClass();
  if (!merkmal || !cls) return;
  TEntityBean *category = TEntityBeanGlobalList::Instance().FindOrCreate(node.ID, *merkmal, handler());
  // The association of the category that leads to the type's element class.
  TEntityBeanAssociationList *assocs = category->Associations();
  TEntityBeanAssociation *members = nullptr;
  for (int i = 0; i < assocs->Count(); ++i)
    if (assocs->getItem(i)->Properties().EntityBeanClassOther == cls) {
      members = assocs->getItem(i);
      break;
    }
  if (!members) return;
  members->Load();
  for (int i = 0; i < members->Count(); ++i) {
    TEntityBean *e = members->getItemEntityBean(i);
    if (!e) continue;
    // An element whose caption is still empty is loaded first, so the node does not show a blank
    // text.
    if (e->GetCaption().isEmpty()) e->Load(-1, true);
    node.addChild(elementNode(node.TypIndex, e->GetID(), e->GetCaption()));
  }
}

void NavigationTreeBuilder::loadElementChildren(NavNode &node) const {
  TElementTypInfo *t = m_types.getItem(node.TypIndex);
  const TEntityBeanClass *cls = t->EBClass();
  if (!cls) return;
  TQVDatabaseHandler *h = handler();
  // Child elements come first, read by [Parent_ID] equal to this node's ID and sorted like the
  // type's list.
  if (hasParentLink(*cls)) {
    auto list = listOf(*cls, h);
    for (const auto &[id, caption] :
         readCaptions(list->LoadDataSet(captionSelect(*cls), QStringLiteral("[Parent_ID]=:p1"), list->SortFields(),
                                        TVariantArray{node.ID}, true)))
      node.addChild(elementNode(node.TypIndex, id, caption));
  }
  // Reference groups need the detail definition list class and the value list class of the type.
  if (!t->FHasDetail || !t->DetailListClass() || !t->DetailWertListClass()) return;

  auto definitions = t->DetailListClass()->Create(h);
  // Only definitions shown in the tree whose data type is reference are loaded, in SortIndex
  // order. Each gives at most one group.
  definitions->Load(QStringLiteral("(ShowInTree=:p1)AND(Datentyp=:p2)"), QStringLiteral("SortIndex"),
                    TVariantArray{1, kDetailReference}, true);
  // "Kunde_ID" for a customer: the class name without "TEB".
  const QString ownColumn = TEBClasses::getEntityBeanClassVisibleName(*cls) + QStringLiteral("_ID");
  for (int d = 0; d < definitions->Count(); ++d) {
    TEntityBean *def = definitions->getItem(d);
    auto values = t->DetailWertListClass()->Create(h);
    QList<int> ids;
    {
      // Each value row holds a referenced ID in WertInt. Rows are matched by definition and by
      // this element's own ID column, in ListIndex, ID order.
      TQVDataSet *ds = values->LoadDataSet(QStringLiteral("[WertInt]"),
                                           QStringLiteral("(Detail_ID=:p1)AND(") + ownColumn + QStringLiteral("=:p2)"),
                                           QStringLiteral("ListIndex,ID"), TVariantArray{def->GetID(), node.ID}, false);
      DataSetCloser closer(ds);
      for (; !ds->Eof(); ds->Next()) ids << ds->Fields(0).AsInteger();
    }
    // A definition without values for this element adds no group.
    if (ids.isEmpty()) continue;
    // The reference type is found by name. It is -1 when unknown, which leaves the group without
    // image and its elements without captions.
    const int refIndex = m_types.getIndexOf(def->GetValue(QStringLiteral("Referenztyp")).toString());
    auto group = std::make_unique<NavNode>();
    group->Kind = NavNodeKind::DetailGroup;
    group->Text = def->GetValue(QStringLiteral("Name")).toString();
    group->TypIndex = refIndex;
    group->ID = def->GetID();
    group->ClassName = def->ClassName();
    // The group is filled right here, so it is marked as read.
    group->ChildrenLoaded = true;
    if (refIndex >= 0) group->ImageIndex = m_types.getItem(refIndex)->FImageIndex;
    const TEntityBeanClass *refCls = refIndex >= 0 ? m_types.getItem(refIndex)->EBClass() : nullptr;
    QHash<int, QString> captions;
    // All captions of the group come from one IN query; for example, ids 7 and 12 give "[ID] IN
    // (7,12)". IDs without a matching row get an empty caption from captions.value.
    if (refCls) {
      QStringList idTexts;
      for (int id : ids) idTexts << QString::number(id);
      auto refList = listOf(*refCls, h);
      for (const auto &[id, caption] :
           readCaptions(refList->LoadDataSet(captionSelect(*refCls),
                                             QStringLiteral("[ID] IN (") + idTexts.join(u',') + u')', {}, {}, true)))
        captions.insert(id, caption);
    }
    // Nodes follow the value order, not the order of the caption query, and a repeated ID gives a
    // repeated node.
    for (int id : ids) group->addChild(elementNode(refIndex, id, captions.value(id)));
    node.addChild(std::move(group));
  }
}

std::unique_ptr<NavNode> NavigationTreeBuilder::SearchResults(int found, const std::vector<NavSearchHit> &hits) const {
  auto root = std::make_unique<NavNode>();
  root->Kind = NavNodeKind::SearchRoot;
  // The summary gets the found count and the list maximum as the shown count.
  root->Text = treeSearchRootText(found, kTreeSearchMaxResults);
  root->ImageIndex = kImageSearchRoot;
  root->ChildrenLoaded = true;
  for (const NavSearchHit &hit : hits) {
    auto n = elementNode(hit.TypIndex, hit.ID, hit.Caption);
    // Hits are marked as read, so search results show no expand mark and never read children.
    n->ChildrenLoaded = true;
    root->addChild(std::move(n));
  }
  return root;
}

} // namespace fv
