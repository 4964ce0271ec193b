#pragma once
// The categories of the element panel (TreeMerkmale) without widgets: which
// categories are shown in display and edit mode, how a check mark spreads
// through the tree, and what a save adds to and removes from the element.
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace fv {

struct Category {
  int id = -1;
  int parentId = -1; // -1 or 0: a root category
  QString name;
};

class CategoryTree {
public:
  struct Node {
    int id = -1;
    QString name;
    QList<Node> children;
  };

  // All categories of the type and those assigned to the element; the check
  // marks start as the assignment.
  void reset(const QList<Category> &categories, const QSet<int> &assigned);
  void clear() { reset({}, {}); }

  // Edit mode: every root with all its children. Display mode: only the
  // assigned categories, each under its nearest shown ancestor or at the top.
  QList<Node> nodes(bool edit) const;

  // Checking checks all ancestors; unchecking unchecks all descendants.
  // Returns the categories whose mark changed.
  QList<int> setChecked(int id, bool on);
  bool isChecked(int id) const { return m_checked.contains(id); }
  const QSet<int> &checked() const { return m_checked; }

  // What a save does to the element's categories.
  QList<int> toAdd() const;
  QList<int> toRemove() const;
  bool isEmpty() const { return m_categories.isEmpty(); }

private:
  int parentOf(int id) const;
  QList<int> childrenOf(int parentId) const;
  void collect(int parentId, bool edit, QList<Node> &out) const;

  QList<Category> m_categories; // load order
  QHash<int, int> m_index;      // id -> position in m_categories
  QSet<int> m_assigned;
  QSet<int> m_checked;
};

} // namespace fv
