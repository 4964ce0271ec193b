#pragma once
// The navigation tree without widgets: element type roots, top elements,
// categories, children and reference groups. Nodes hold IDs and captions only;
// children are read when a node is opened, so a type with many elements costs
// nothing until the user opens it.
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class TElementTypInfos;
class TElementTypInfo;
class TQVDatabaseHandler;

namespace fv {

enum class NavNodeKind {
  Type,        // root: an element type
  Element,     // an element (top element, child, category member, reference)
  Category,    // a category of a type ("nach Kategorien")
  DetailGroup, // a reference definition grouping the referenced elements
  SearchRoot,  // "Suchergebnisse (...)"
};

// Tree modes of setting 197.
enum NavTreeMode { ntmAll = 0, ntmCategories = 1 };

inline constexpr int kImageCategory = 98;
inline constexpr int kImageSearchRoot = 86;

struct NavNode {
  NavNodeKind Kind = NavNodeKind::Element;
  QString Text;
  int ImageIndex = -1;
  int TypIndex = -1;     // index in the element type list (for categories and groups: the type shown)
  int ID = -1;           // element, category or detail definition
  QString ClassName;     // class of ID ("TEBKunde", "TEBKundeMerkmal", "TEBKundeDetail")
  bool ChildrenLoaded = false; // false: children are read when the node opens
  NavNode *Parent = nullptr;
  std::vector<std::unique_ptr<NavNode>> Children;

  NavNode *addChild(std::unique_ptr<NavNode> child);
  int row() const; // index in the parent's children, 0 for a root
  // May have children: not read yet, or read and not empty.
  bool mayHaveChildren() const { return !ChildrenLoaded || !Children.empty(); }
};

using NavNodes = std::vector<std::unique_ptr<NavNode>>;

// One hit of a word search, ready for the tree.
struct NavSearchHit {
  int TypIndex = -1;
  int ID = -1;
  QString Caption;
};

class NavigationTreeBuilder {
public:
  // `handler` is asked for every read: a reconnect replaces the handler.
  NavigationTreeBuilder(TElementTypInfos &types, std::function<TQVDatabaseHandler *()> handler);

  // One unread root per type whose ShowInTree is on, in list order.
  NavNodes BuildRoots() const;
  // Reads the children of a node that was not read yet (nothing otherwise):
  //  type root  - mode "Alle", or a type without categories shown in the tree: its top elements
  //               (not archived, without parent); otherwise its top categories
  //               that are shown in the tree, each with its sub-categories;
  //  category   - the elements of the category (a category with
  //               sub-categories has them as its children already);
  //  element    - its children, then one group per reference definition shown
  //               in the tree that holds values for it.
  void LoadChildren(NavNode &node) const;

  // The search result tree: the root with the summary, one node per hit.
  std::unique_ptr<NavNode> SearchResults(int found, const std::vector<NavSearchHit> &hits) const;

  NavTreeMode Mode() const { return m_mode; }
  void SetMode(NavTreeMode mode) { m_mode = mode; }
  TElementTypInfos &Types() const { return m_types; }

  // The top elements of a type as (ID, caption), sorted like the type's list.
  // Exposed for the benchmark's comparison with the plain caption query.
  std::vector<std::pair<int, QString>> TopElements(int typIndex) const;

private:
  void loadTypeRoot(NavNode &node) const;
  void loadCategoryMembers(NavNode &node) const;
  void loadElementChildren(NavNode &node) const;
  std::unique_ptr<NavNode> elementNode(int typIndex, int id, const QString &caption) const;
  TQVDatabaseHandler *handler() const;

  TElementTypInfos &m_types;
  std::function<TQVDatabaseHandler *()> m_handler;
  NavTreeMode m_mode = ntmAll;
};

// Depth first over a node list; `visit` returns false to skip a node's children.
void walkNodes(const NavNodes &nodes, const std::function<bool(NavNode &)> &visit);

} // namespace fv
