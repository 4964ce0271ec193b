#pragma once
// The category editor of one element type ("Kategorien und Merkmale"):
// ElementMerkmaleEdit holds the tree, the parent check and the subtree
// delete without widgets; TFEditElementMerkmale is the dialog over it.
#include <QDialog>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TEntityBean;
class TEntityBeanList;
class TElementTypInfo;
class TElementTypInfos;
class TQVDatabaseHandler;
class TUserRights;

namespace fv {

class ElementMerkmaleEdit {
public:
  struct Node {
    int id = -1;
    QString name;
    QList<Node> children;
  };
  struct Form {
    QString name;
    QString bemerkungen;
    int parentId = -1;  // -1: "- nicht unterordnen -"
    bool showInTree = false;
  };

  ElementMerkmaleEdit(TQVDatabaseHandler *handler, const TElementTypInfo &type);
  ~ElementMerkmaleEdit();

  void Reload();
  // Roots and their descendants, each level by name.
  QList<Node> Tree() const;
  // Every category by name, for the parent choice.
  QList<QPair<int, QString>> ParentChoices() const;
  int ParentOf(int id) const;
  // `candidate` is `id` itself or below it.
  bool IsSelfOrDescendant(int id, int candidate) const;
  // The category and everything below it, deepest first.
  QList<int> Subtree(int id) const;

  Form Load(int id) const;
  // The first refusal for saving `form` into category `currentId` (-1: a new one); empty when fine.
  QString CheckSave(const Form &form, int currentId) const;
  // Creates or writes the category; returns its ID.
  int Save(const Form &form, int currentId);
  // Deletes the category with all its descendants in one transaction.
  void Remove(int id);
  // Whether anything was saved or deleted.
  bool Changed() const { return m_changed; }

private:
  TEntityBean *bean(int id) const;
  QList<Node> childrenOf(int parentId) const;

  TQVDatabaseHandler *m_handler;
  const TElementTypInfo &m_type;
  std::unique_ptr<TEntityBeanList> m_list;
  QHash<int, int> m_parent;
  bool m_changed = false;
};

} // namespace fv

class TFEditElementMerkmale : public QDialog {
  Q_OBJECT
public:
  TFEditElementMerkmale(TQVDatabaseHandler *handler, TUserRights *rights, QWidget *parent = nullptr);
  ~TFEditElementMerkmale() override;

  // False (and nothing shown) for a type without categories or without right 4 for it.
  bool Initialize(const TElementTypInfo &type);
  fv::ElementMerkmaleEdit &Logic() { return *m_logic; }
  // OK when anything changed.
  void done(int result) override;

  QTreeWidget *Tree() const { return TreeMerkmale; }
  QLineEdit *Name() const { return eEBName; }
  QComboBox *Parent() const { return cParent; }
  void selectCategory(int id);
  bool Save();
  bool Delete();
  void New();

private:
  void fill(int selectID);
  void addNodes(QTreeWidgetItem *parent, const QList<fv::ElementMerkmaleEdit::Node> &nodes);
  void showCategory(int id);

  TQVDatabaseHandler *m_handler;
  TUserRights *m_rights;
  std::unique_ptr<fv::ElementMerkmaleEdit> m_logic;
  int m_current = -1;
  bool m_filling = false;
  QLabel *lDetail;
  QTreeWidget *TreeMerkmale;
  QLineEdit *eEBName;
  QPlainTextEdit *eEBBemerkungen;
  QComboBox *cParent;
  QCheckBox *eEBShowInTree;
  QPushButton *bNeu, *bUebernehmen, *bLoeschen, *bSchliessen;
};
