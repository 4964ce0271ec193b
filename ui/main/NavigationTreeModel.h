#pragma once
// The item model of the navigation tree and the search result tree. Nodes not
// read yet report children; the view's fetchMore (when the user opens the node)
// reads them through the builder.
#include "ui/main/NavigationTree.h"
#include <QAbstractItemModel>
#include <QIcon>

namespace fv {

class NavigationTreeModel : public QAbstractItemModel {
  Q_OBJECT
public:
  static constexpr int NodeKindRole = Qt::UserRole + 1;
  static constexpr int ElementIDRole = Qt::UserRole + 2;
  static constexpr int ClassNameRole = Qt::UserRole + 3;
  static constexpr int TypIndexRole = Qt::UserRole + 4;
  static constexpr int ImageIndexRole = Qt::UserRole + 5;

  explicit NavigationTreeModel(NavigationTreeBuilder &builder, QObject *parent = nullptr);
  ~NavigationTreeModel() override;

  // Rebuilds the roots (RefreshNavigationTree): every node is dropped.
  void Rebuild();
  // Replaces the content by one search result root.
  void ShowSearchResults(int found, const std::vector<NavSearchHit> &hits);
  void Clear();

  NavNode *node(const QModelIndex &index) const;
  QModelIndex indexOf(const NavNode *node) const;
  const NavNodes &Roots() const { return m_roots; }
  // Reads the children of the node now (what opening it does).
  void Load(const QModelIndex &index);

  // Texts of the nodes that have children and are expanded.
  QSet<QString> ExpandedTexts(const std::function<bool(const QModelIndex &)> &isExpanded) const;
  // Opens every node that may have children and whose text is in `texts`,
  // reading it first, and then looks at its children the same way.
  void Reexpand(const QSet<QString> &texts, const std::function<void(const QModelIndex &)> &expand);

  // Icons by image index; without a provider nodes have no icon.
  void SetIconProvider(std::function<QIcon(int imageIndex)> provider) { m_icons = std::move(provider); }

  QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
  QModelIndex parent(const QModelIndex &child) const override;
  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  bool hasChildren(const QModelIndex &parent = {}) const override;
  bool canFetchMore(const QModelIndex &parent) const override;
  void fetchMore(const QModelIndex &parent) override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
  const NavNodes &childrenOf(const QModelIndex &parent) const;

  NavigationTreeBuilder &m_builder;
  NavNodes m_roots;
  std::function<QIcon(int)> m_icons;
};

} // namespace fv
