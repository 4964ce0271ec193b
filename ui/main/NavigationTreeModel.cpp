/*
 * Exposes NavNode trees to Qt views, with each QModelIndex carrying its NavNode pointer. Rebuild,
 * ShowSearchResults and Clear replace the roots inside a model reset. The view's canFetchMore and
 * fetchMore drive Load, which asks the builder for a node's children and inserts them.
 * ExpandedTexts and Reexpand let the expansion state outlast a Rebuild by matching node texts.
 */
#include "ui/main/NavigationTreeModel.h"

namespace fv {

NavigationTreeModel::NavigationTreeModel(NavigationTreeBuilder &builder, QObject *parent)
    : QAbstractItemModel(parent), m_builder(builder) {}

NavigationTreeModel::~NavigationTreeModel() = default;

// A reset drops every node, so indexes and NavNode pointers held from before are invalid
// afterwards.
void NavigationTreeModel::Rebuild() {
  beginResetModel();
  m_roots = m_builder.BuildRoots();
  endResetModel();
}

void NavigationTreeModel::ShowSearchResults(int found, const std::vector<NavSearchHit> &hits) {
  beginResetModel();
  m_roots.clear();
  m_roots.push_back(m_builder.SearchResults(found, hits));
  endResetModel();
}

void NavigationTreeModel::Clear() {
  beginResetModel();
  m_roots.clear();
  endResetModel();
}

NavNode *NavigationTreeModel::node(const QModelIndex &index) const {
  // Valid indexes carry their NavNode in the internal pointer, which createIndex sets in index and
  // indexOf.
  return index.isValid() ? static_cast<NavNode *>(index.internalPointer()) : nullptr;
}

QModelIndex NavigationTreeModel::indexOf(const NavNode *n) const {
  if (!n) return {};
  // Roots have no parent and row() gives 0 for them, so their row is found in m_roots. A
  // parentless node that is not among the roots gives an invalid index.
  if (!n->Parent) {
    for (size_t i = 0; i < m_roots.size(); ++i)
      if (m_roots[i].get() == n) return createIndex(int(i), 0, const_cast<NavNode *>(n));
    return {};
  }
  return createIndex(n->row(), 0, const_cast<NavNode *>(n));
}

const NavNodes &NavigationTreeModel::childrenOf(const QModelIndex &parent) const {
  NavNode *p = node(parent);
  return p ? p->Children : m_roots;
}

QModelIndex NavigationTreeModel::index(int row, int column, const QModelIndex &parent) const {
  const NavNodes &nodes = childrenOf(parent);
  // Only column 0 exists, and rows out of range give an invalid index.
  if (column != 0 || row < 0 || row >= int(nodes.size())) return {};
  return createIndex(row, 0, nodes[size_t(row)].get());
}

QModelIndex NavigationTreeModel::parent(const QModelIndex &child) const {
  NavNode *n = node(child);
  return n ? indexOf(n->Parent) : QModelIndex();
}

int NavigationTreeModel::rowCount(const QModelIndex &parent) const {
  // Items in columns other than 0 have no children.
  if (parent.column() > 0) return 0;
  return int(childrenOf(parent).size());
}

int NavigationTreeModel::columnCount(const QModelIndex &) const { return 1; }

bool NavigationTreeModel::hasChildren(const QModelIndex &parent) const {
  NavNode *n = node(parent);
  // Unread nodes claim children so the view draws an expand mark. The invisible root has children
  // when any root exists.
  return n ? n->mayHaveChildren() : !m_roots.empty();
}

bool NavigationTreeModel::canFetchMore(const QModelIndex &parent) const {
  NavNode *n = node(parent);
  return n && !n->ChildrenLoaded;
}

void NavigationTreeModel::fetchMore(const QModelIndex &parent) { Load(parent); }

void NavigationTreeModel::Load(const QModelIndex &index) {
  NavNode *n = node(index);
  if (!n || n->ChildrenLoaded) return;
  // Read first, then announce the rows: the builder appends to the node.
  NavNode probe;
  // The copy carries kind, type index, ID and class name, so the builder fills probe and not the
  // node the view already shows.
  probe.Kind = n->Kind;
  probe.TypIndex = n->TypIndex;
  probe.ID = n->ID;
  probe.ClassName = n->ClassName;
  m_builder.LoadChildren(probe);
  n->ChildrenLoaded = true;
  // When nothing was read, the change signal makes the view ask hasChildren again, which is now
  // false.
  if (probe.Children.empty()) {
    // The expand mark goes away.
    emit dataChanged(index, index);
    return;
  }
  beginInsertRows(index, 0, int(probe.Children.size()) - 1);
  n->Children = std::move(probe.Children);
  // addChild pointed the children at probe, so they are pointed at n before probe goes out of
  // scope. Deeper nodes keep valid parents, because their parents moved only as owned pointers.
  for (auto &c : n->Children) c->Parent = n;
  endInsertRows();
}

QSet<QString> NavigationTreeModel::ExpandedTexts(const std::function<bool(const QModelIndex &)> &isExpanded) const {
  QSet<QString> texts;
  walkNodes(m_roots, [&](NavNode &n) {
    // Only expanded nodes that already have children are recorded, and only their children are
    // looked at. Nodes with equal texts share one entry.
    if (n.Children.empty()) return false;
    if (!isExpanded(indexOf(&n))) return false;
    texts.insert(n.Text);
    return true;
  });
  return texts;
}

void NavigationTreeModel::Reexpand(const QSet<QString> &texts, const std::function<void(const QModelIndex &)> &expand) {
  if (texts.isEmpty()) return;
  std::function<void(const NavNodes &)> visit = [&](const NavNodes &nodes) {
    for (const auto &n : nodes) {
      // Nodes already read and found empty are skipped. Every other node whose text is in the set
      // is read, and it is expanded only when it then has children. Matching is by text, so any
      // node below an expanded one that has a listed text opens.
      if (!n->mayHaveChildren() || !texts.contains(n->Text)) continue;
      const QModelIndex idx = indexOf(n.get());
      Load(idx);
      if (n->Children.empty()) continue;
      expand(idx);
      visit(n->Children);
    }
  };
  visit(m_roots);
}

QVariant NavigationTreeModel::data(const QModelIndex &index, int role) const {
  NavNode *n = node(index);
  if (!n) return {};
  switch (role) {
  case Qt::DisplayRole: return n->Text;
  // An icon is returned only with a provider and an image index of 0 or more.
  case Qt::DecorationRole: return m_icons && n->ImageIndex >= 0 ? QVariant(m_icons(n->ImageIndex)) : QVariant();
  case NodeKindRole: return int(n->Kind);
  case ElementIDRole: return n->ID;
  case ClassNameRole: return n->ClassName;
  case TypIndexRole: return n->TypIndex;
  case ImageIndexRole: return n->ImageIndex;
  default: return {};
  }
}

} // namespace fv
