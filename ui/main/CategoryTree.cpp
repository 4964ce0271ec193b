/*
 * Holds one element's categories without widgets. reset loads the categories and the assigned set,
 * nodes builds the shown tree, setChecked spreads check marks along parent links, and toAdd and
 * toRemove compare the marks with the assignment for a save. Every parent link goes through
 * parentOf, which treats a missing, self or non-positive parent as a root.
 */
#include "ui/main/CategoryTree.h"
#include <algorithm>
#include <functional>

namespace fv {

void CategoryTree::reset(const QList<Category> &categories, const QSet<int> &assigned) {
  m_categories = categories;
  m_index.clear();
  for (int i = 0; i < m_categories.size(); ++i) m_index.insert(m_categories.at(i).id, i);
  m_assigned = assigned;
  // The check marks start equal to the assignment, so toAdd and toRemove are empty until
  // setChecked changes a mark.
  m_checked = assigned;
}

int CategoryTree::parentOf(int id) const {
  const auto it = m_index.constFind(id);
  if (it == m_index.constEnd()) return -1;
  const int parent = m_categories.at(*it).parentId;
  // A parent that is not among the categories counts as none, so that its
  // children still show.
  return (parent > 0 && parent != id && m_index.contains(parent)) ? parent : -1;
}

QList<int> CategoryTree::childrenOf(int parentId) const {
  QList<int> out;
  for (const Category &c : m_categories)
    if (parentOf(c.id) == parentId) out << c.id;
  return out;
}

QList<CategoryTree::Node> CategoryTree::nodes(bool edit) const {
  // The parent each shown category hangs under.
  QHash<int, int> shownParent;
  for (const Category &c : m_categories) {
    if (!edit && !m_assigned.contains(c.id)) continue;
    int p = parentOf(c.id);
    QSet<int> seen{c.id};
    // In display mode this climbs past unassigned ancestors to the nearest assigned one, or to -1
    // at a root. The seen set stops the walk on a parent cycle, and a category caught in one is
    // placed at the top.
    while (!edit && p > 0 && !m_assigned.contains(p) && !seen.contains(p)) {
      seen.insert(p);
      p = parentOf(p);
    }
    shownParent.insert(c.id, seen.contains(p) ? -1 : p);
  }
  QList<Node> roots;
  QSet<int> placed;
  std::function<void(int, QList<Node> &)> add = [&](int parent, QList<Node> &out) {
    for (const Category &c : m_categories) {
      if (!shownParent.contains(c.id) || shownParent.value(c.id) != parent || placed.contains(c.id)) continue;
      // placed keeps each category in at most one node of the result.
      placed.insert(c.id);
      Node n{c.id, c.name, {}};
      add(c.id, n.children);
      out << n;
    }
  };
  add(-1, roots);
  return roots;
}

QList<int> CategoryTree::setChecked(int id, bool on) {
  QList<int> changed;
  if (!m_index.contains(id)) return changed;
  if (on) {
    QSet<int> seen;
    // Walks up from id, checking it and each unchecked ancestor; seen ends the walk if the parent
    // links loop.
    for (int c = id; c > 0 && !seen.contains(c); c = parentOf(c)) {
      seen.insert(c);
      if (!m_checked.contains(c)) {
        m_checked.insert(c);
        changed << c;
      }
    }
  } else {
    // Breadth-first over the descendants via childrenOf; each mark that is actually removed is
    // reported once.
    QList<int> pending{id};
    QSet<int> seen;
    while (!pending.isEmpty()) {
      const int c = pending.takeFirst();
      if (seen.contains(c)) continue;
      seen.insert(c);
      if (m_checked.remove(c)) changed << c;
      pending << childrenOf(c);
    }
  }
  return changed;
}

QList<int> CategoryTree::toAdd() const {
  QList<int> out;
  for (const Category &c : m_categories)
    if (m_checked.contains(c.id) && !m_assigned.contains(c.id)) out << c.id;
  return out;
}

QList<int> CategoryTree::toRemove() const {
  QList<int> out;
  for (int id : m_assigned)
    if (!m_checked.contains(id)) out << id;
  // m_assigned is a set without a fixed order, so the result is sorted, while toAdd follows load
  // order.
  std::sort(out.begin(), out.end());
  return out;
}

} // namespace fv
