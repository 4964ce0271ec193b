/*
 * Edits the category tree of one element type. ElementMerkmaleEdit loads the type's category list
 * and keeps an ID-to-parent map beside it. From that map it derives the sorted tree, the parent
 * choices, the self-parenting check and the deepest-first delete order. TFEditElementMerkmale
 * shows the tree next to a form: selecting a row loads the form, while Save and Delete hand the
 * form to the logic object and then rebuild the view through fill. Reload must run before any
 * query; Save and Remove call it themselves, so the map matches the list again afterwards.
 */
#include "ui/main/EditElementMerkmale.h"
#include "core/Exception.h"
#include "core/Help.h"
#include "db/UserRights.h"
#include "entity/ClassRegistry.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBeanAssociation.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySql.h"
#include "platform/Notifier.h"
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace fv {

namespace {

// Name of the association that holds a category's parent; Reload reads it and Save writes it.
const QString kParent = QStringLiteral("Parent");

QString nameOf(TEntityBean *b) { return b->GetValue(QStringLiteral("Name")).toString(); }

} // namespace

ElementMerkmaleEdit::ElementMerkmaleEdit(TQVDatabaseHandler *handler, const TElementTypInfo &type)
    : m_handler(handler), m_type(type) {
  // Types without categories are refused here, so m_list is never null in the other methods.
  if (!type.FHasMerkmal || !type.MerkmalListClass())
    throw Exception(QStringLiteral("Diese Elemente besitzen keine Kategorien/Merkmale."));
  m_list = type.MerkmalListClass()->Create(handler);
}

ElementMerkmaleEdit::~ElementMerkmaleEdit() = default;

void ElementMerkmaleEdit::Reload() {
  m_list->Clear();
  m_list->Load(QString(), QStringLiteral("Name"), {}, true);
  // The map is rebuilt from scratch. Each category maps to the ID of its first parent item, or to
  // -1 when it has none.
  m_parent.clear();
  for (int i = 0; i < m_list->Count(); ++i) {
    TEntityBean *c = m_list->getItem(i);
    TEntityBeanAssociation *p = c->Associations()->FindAssociation(kParent);
    m_parent.insert(c->GetID(), p && p->Count() > 0 ? p->getItem(0)->GetID() : -1);
  }
}

// IDs of zero or below, such as the -1 of an unsaved category, never reach the list lookup.
TEntityBean *ElementMerkmaleEdit::bean(int id) const { return id > 0 ? m_list->FindEntityBean(id) : nullptr; }

// Example: if category 5 names parent 3, ParentOf(5) is 3. If 3 is no longer in the map,
// ParentOf(5) is -1.
int ElementMerkmaleEdit::ParentOf(int id) const {
  const int p = m_parent.value(id, -1);
  // A parent that no longer exists leaves the category at the top.
  return m_parent.contains(p) ? p : -1;
}

// Scans the whole list once per level and recurses into each match. Every level is sorted by
// locale-aware name. A category whose parent is gone gets -1 from ParentOf and so appears under
// the roots.
QList<ElementMerkmaleEdit::Node> ElementMerkmaleEdit::childrenOf(int parentId) const {
  QList<Node> out;
  for (int i = 0; i < m_list->Count(); ++i) {
    TEntityBean *c = m_list->getItem(i);
    if (ParentOf(c->GetID()) != parentId) continue;
    // One parent each: what hangs below a root holds no cycle.
    out << Node{c->GetID(), nameOf(c), childrenOf(c->GetID())};
  }
  std::sort(out.begin(), out.end(),
            [](const Node &a, const Node &b) { return QString::localeAwareCompare(a.name, b.name) < 0; });
  return out;
}

QList<ElementMerkmaleEdit::Node> ElementMerkmaleEdit::Tree() const { return childrenOf(-1); }

// The list includes the category being edited. CheckSave, not this list, refuses choosing that
// category or one of its descendants.
QList<QPair<int, QString>> ElementMerkmaleEdit::ParentChoices() const {
  QList<QPair<int, QString>> out;
  for (int i = 0; i < m_list->Count(); ++i) out << qMakePair(m_list->getItem(i)->GetID(), nameOf(m_list->getItem(i)));
  std::sort(out.begin(), out.end(), [](const auto &a, const auto &b) { return QString::localeAwareCompare(a.second, b.second) < 0; });
  return out;
}

// Example: with 2 under 1 and 3 under 2, IsSelfOrDescendant(1, 3) walks 3, 2, 1 and returns true.
// IsSelfOrDescendant(3, 1) visits 1, reaches -1 and returns false.
bool ElementMerkmaleEdit::IsSelfOrDescendant(int id, int candidate) const {
  // Walks up from the candidate; the step bound stops at cycles in stored data.
  for (int c = candidate, steps = 0; c > 0 && steps <= m_parent.size(); c = ParentOf(c), ++steps)
    if (c == id) return true;
  return false;
}

// Collects every other category whose chain upward reaches id, orders them by distance from id,
// and appends id itself last if it exists. An unknown id gives an empty list.
QList<int> ElementMerkmaleEdit::Subtree(int id) const {
  QList<int> out;
  for (auto it = m_parent.cbegin(); it != m_parent.cend(); ++it)
    if (it.key() != id && IsSelfOrDescendant(id, it.key())) out << it.key();
  // Deepest first: a longer way up to `id` comes earlier.
  auto depth = [this, id](int c) {
    int d = 0;
    for (int p = c; p != id && p > 0 && d <= m_parent.size(); p = ParentOf(p)) ++d;
    return d;
  };
  // Example: with 2 under 1 and 3 under 2, Subtree(1) has depth(3)=2 and depth(2)=1, so it returns
  // 3, 2, 1. stable_sort keeps the hash order among equal depths.
  std::stable_sort(out.begin(), out.end(), [&](int a, int b) { return depth(a) > depth(b); });
  if (m_parent.contains(id)) out << id;
  return out;
}

// An unknown or non-positive id returns the default Form, which is what a new category starts
// from.
ElementMerkmaleEdit::Form ElementMerkmaleEdit::Load(int id) const {
  Form f;
  if (TEntityBean *c = bean(id)) {
    f.name = nameOf(c);
    f.bemerkungen = c->GetValue(QStringLiteral("Bemerkungen")).toString();
    f.showInTree = c->GetValue(QStringLiteral("ShowInTree")).toBool();
    f.parentId = ParentOf(id);
  }
  return f;
}

QString ElementMerkmaleEdit::CheckSave(const Form &form, int currentId) const {
  // Only an existing category can become its own ancestor, so a new one (currentId -1) skips this
  // test.
  if (currentId > 0 && form.parentId > 0 && IsSelfOrDescendant(currentId, form.parentId))
    return QStringLiteral("Sie können die Kategorie bzw. das Merkmal nicht sich selbst unterordnen.\r\n"
                          "Lassen Sie ggfs. den Punkt \"unterordnen unter\" frei.");
  if (form.name.trimmed().isEmpty()) return QStringLiteral("Bitte tragen Sie einen Namen für die Kategorie bzw. das Merkmal ein.");
  return {};
}

int ElementMerkmaleEdit::Save(const Form &form, int currentId) {
  // CheckSave runs again here, so a caller that skipped it still gets the refusal, as an
  // exception.
  const QString refusal = CheckSave(form, currentId);
  if (!refusal.isEmpty()) throw Exception(refusal);
  TEntityBean *c = bean(currentId);
  // When there is no bean for currentId, including -1, a new category bean is created.
  if (!c) c = m_type.MerkmalClass()->Create(-1, m_handler, true);
  c->SetValue(QStringLiteral("Name"), form.name.trimmed());
  c->SetValue(QStringLiteral("Bemerkungen"), form.bemerkungen);
  c->SetValue(QStringLiteral("ShowInTree"), form.showInTree);
  if (TEntityBeanAssociation *p = c->Associations()->FindAssociation(kParent)) {
    // A parent ID that is not in the loaded map is dropped, and the category is saved at top
    // level.
    if (form.parentId > 0 && m_parent.contains(form.parentId))
      p->SetItem(form.parentId);
    else
      p->Clear();
  }
  c->Store(true);
  m_changed = true;
  // The ID is read before Reload, because Reload clears and refills m_list.
  const int id = c->GetID();
  Reload();
  return id;
}

void ElementMerkmaleEdit::Remove(int id) {
  // Works in Subtree order, deepest first, so children are removed before their parents.
  const QList<int> ids = Subtree(id);
  if (ids.isEmpty()) return;
  {
    // All database removals share one transaction. The in-memory beans are deleted only after
    // commit returns, so an exception from a removal leaves m_list untouched.
    entity::Transaction tx(m_handler);
    for (int c : ids)
      if (TEntityBean *b = bean(c)) b->Remove();
    tx.commit();
  }
  for (int c : ids)
    if (TEntityBean *b = bean(c)) {
      // Each bean leaves the list first and is then released from the global bean list.
      m_list->Delete(b);
      TEntityBeanGlobalList::Instance().Free(b);
    }
  m_changed = true;
  Reload();
}

} // namespace fv

// ------------------------------------------------------------------ dialog

TFEditElementMerkmale::TFEditElementMerkmale(TQVDatabaseHandler *handler, TUserRights *rights, QWidget *parent)
    : QDialog(parent), m_handler(handler), m_rights(rights) {
  setObjectName(QStringLiteral("TFEditElementMerkmale"));
  auto *outer = new QVBoxLayout(this);
  lDetail = new QLabel(this);
  lDetail->setObjectName(QStringLiteral("lDetail"));
  outer->addWidget(lDetail);
  auto *body = new QHBoxLayout;
  outer->addLayout(body, 1);
  auto *left = new QVBoxLayout;
  TreeMerkmale = new QTreeWidget(this);
  TreeMerkmale->setObjectName(QStringLiteral("TreeMerkmale"));
  TreeMerkmale->setHeaderHidden(true);
  left->addWidget(TreeMerkmale, 1);
  // The buttons are not auto-default, so pressing Enter in the name or description field does not
  // trigger one.
  auto button = [this](const char *name, const QString &text) {
    auto *b = new QPushButton(text, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
  };
  auto *leftButtons = new QHBoxLayout;
  bNeu = button("bNeu", QStringLiteral("Neu"));
  bLoeschen = button("bLoeschen", QStringLiteral("Löschen"));
  leftButtons->addWidget(bNeu);
  leftButtons->addWidget(bLoeschen);
  left->addLayout(leftButtons);
  body->addLayout(left, 1);
  auto *right = new QVBoxLayout;
  auto *form = new QFormLayout;
  eEBName = new QLineEdit(this);
  eEBName->setObjectName(QStringLiteral("eEBName"));
  form->addRow(QStringLiteral("Name:"), eEBName);
  eEBBemerkungen = new QPlainTextEdit(this);
  eEBBemerkungen->setObjectName(QStringLiteral("eEBBemerkungen"));
  form->addRow(QStringLiteral("Beschreibung:"), eEBBemerkungen);
  form->addRow(new QLabel(QStringLiteral("unterordnen"), this));
  cParent = new QComboBox(this);
  cParent->setObjectName(QStringLiteral("cParent"));
  form->addRow(QStringLiteral("unter:"), cParent);
  eEBShowInTree = new QCheckBox(QStringLiteral("Zum Gruppieren im Navigationsbaum"), this);
  eEBShowInTree->setObjectName(QStringLiteral("eEBShowInTree"));
  form->addRow(eEBShowInTree);
  right->addLayout(form);
  bUebernehmen = button("bUebernehmen", QStringLiteral("Übernehmen"));
  right->addWidget(bUebernehmen, 0, Qt::AlignRight);
  right->addStretch();
  body->addLayout(right, 1);
  auto *bottom = new QHBoxLayout;
  auto *bHilfe = button("bHilfe", QStringLiteral("Hilfe"));
  bottom->addWidget(bHilfe);
  bottom->addStretch();
  bSchliessen = button("bSchliessen", QStringLiteral("Schließen"));
  bottom->addWidget(bSchliessen);
  outer->addLayout(bottom);

  // The handler is ignored while m_filling is set. Otherwise it loads the selected row's ID into
  // the form, or -1 when no row is selected.
  connect(TreeMerkmale, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
    if (!m_filling) showCategory(item ? item->data(0, Qt::UserRole).toInt() : -1);
  });
  connect(bNeu, &QPushButton::clicked, this, &TFEditElementMerkmale::New);
  connect(bUebernehmen, &QPushButton::clicked, this, &TFEditElementMerkmale::Save);
  connect(bLoeschen, &QPushButton::clicked, this, &TFEditElementMerkmale::Delete);
  // The result passed here is ignored by done, which decides it from Changed.
  connect(bSchliessen, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
  connect(bHilfe, &QPushButton::clicked, this, [] { ShowHelpKeyword(QStringLiteral("anpassen_merkmale")); });
  resize(640, 440);
}

TFEditElementMerkmale::~TFEditElementMerkmale() = default;

bool TFEditElementMerkmale::Initialize(const TElementTypInfo &type) {
  if (!type.FHasMerkmal || !type.MerkmalListClass()) {
    fv::showInfo(QStringLiteral("Diese Elemente besitzen keine Kategorien/Merkmale."));
    return false;
  }
  // Wherever the editor opens, it asks for the right to define categories.
  if (!m_rights || !m_rights->CanDefineMerkmale(type.FID)) return false;
  m_logic = std::make_unique<fv::ElementMerkmaleEdit>(m_handler, type);
  setWindowTitle(QStringLiteral("Kategorien und Merkmale für ") + type.FCaptionPlural);
  lDetail->setText(QStringLiteral("Hier können Sie Kategorien und Merkmale für ") + type.FCaptionPlural +
                   QStringLiteral(" festlegen,\ndie Sie dann jeweils zuordnen können."));
  // fill(-1) loads the list and leaves an empty form ready for a new category.
  fill(-1);
  return true;
}

void TFEditElementMerkmale::done(int result) {
  // Example: closing without any save or delete yields Rejected; after one successful Save it
  // yields Accepted.
  QDialog::done(m_logic && m_logic->Changed() ? QDialog::Accepted : QDialog::Rejected);
  (void)result;
}

// Mirrors the node tree recursively. Each item keeps its category ID in Qt::UserRole, which
// selectCategory and the selection handler read.
void TFEditElementMerkmale::addNodes(QTreeWidgetItem *parent, const QList<fv::ElementMerkmaleEdit::Node> &nodes) {
  for (const auto &n : nodes) {
    auto *item = new QTreeWidgetItem(QStringList(n.name));
    item->setData(0, Qt::UserRole, n.id);
    if (parent)
      parent->addChild(item);
    else
      TreeMerkmale->addTopLevelItem(item);
    addNodes(item, n.children);
  }
}

void TFEditElementMerkmale::fill(int selectID) {
  m_filling = true;
  // A failed reload is reported, and the tree is still rebuilt from whatever the list holds.
  try {
    m_logic->Reload();
  } catch (const std::exception &e) {
    fv::showError(fv::errorMessage(e));
  }
  TreeMerkmale->clear();
  addNodes(nullptr, m_logic->Tree());
  TreeMerkmale->expandAll();
  cParent->clear();
  // Entry 0 is the no-parent choice with data -1, which matches Form::parentId for top level.
  cParent->addItem(QStringLiteral("- nicht unterordnen -"), -1);
  for (const auto &[id, name] : m_logic->ParentChoices()) cParent->addItem(name, id);
  m_filling = false;
  // m_filling is cleared first, so selecting the row fills the form through the tree signal. When
  // no ID is given, the form is cleared explicitly.
  selectCategory(selectID);
  if (selectID <= 0) showCategory(-1);
}

void TFEditElementMerkmale::selectCategory(int id) {
  for (QTreeWidgetItemIterator it(TreeMerkmale); *it; ++it)
    if ((*it)->data(0, Qt::UserRole).toInt() == id) {
      TreeMerkmale->setCurrentItem(*it);
      return;
    }
}

void TFEditElementMerkmale::showCategory(int id) {
  m_current = id;
  const fv::ElementMerkmaleEdit::Form f = m_logic->Load(id);
  eEBName->setText(f.name);
  eEBBemerkungen->setPlainText(f.bemerkungen);
  eEBShowInTree->setChecked(f.showInTree);
  // A parent that is not in the combo makes findData return -1, which falls back to index 0, the
  // no-parent entry.
  cParent->setCurrentIndex(std::max(0, cParent->findData(f.parentId)));
}

void TFEditElementMerkmale::New() {
  // Clearing the selection under m_filling suppresses the handler. showCategory(-1) then sets
  // m_current to -1, so the next Save creates a new category.
  m_filling = true;
  TreeMerkmale->setCurrentItem(nullptr);
  m_filling = false;
  showCategory(-1);
  eEBName->setFocus();
}

bool TFEditElementMerkmale::Save() {
  fv::ElementMerkmaleEdit::Form f;
  f.name = eEBName->text();
  f.bemerkungen = eEBBemerkungen->toPlainText();
  f.showInTree = eEBShowInTree->isChecked();
  f.parentId = cParent->currentData().toInt();
  // The check runs here first so that a refusal appears as information rather than as an error
  // from Save.
  const QString refusal = m_logic->CheckSave(f, m_current);
  if (!refusal.isEmpty()) {
    fv::showInfo(refusal);
    return false;
  }
  try {
    // fill rebuilds the view with the saved ID selected, which reloads the form from the stored
    // values.
    fill(m_logic->Save(f, m_current));
  } catch (const std::exception &e) {
    fv::showError(fv::errorMessage(e));
    return false;
  }
  return true;
}

bool TFEditElementMerkmale::Delete() {
  if (m_current <= 0) {
    fv::showInfo(QStringLiteral("Bitte wählen Sie zuerst die Kategorie/das Merkmal zum Löschen aus."));
    return false;
  }
  const QString question = QStringLiteral("Soll die Kategorie/das Merkmal \"") + m_logic->Load(m_current).name +
                           QStringLiteral("\" endgültig gelöscht werden?");
  // Cancel is the default button, and any answer other than Yes aborts.
  if (fv::ask(question, fv::mbYes | fv::mbCancel, fv::mbCancel) != fv::mbYes) return false;
  try {
    m_logic->Remove(m_current);
  } catch (const std::exception &e) {
    fv::showError(fv::errorMessage(e));
  }
  // The view is rebuilt and the form cleared, even after a failed removal.
  fill(-1);
  return true;
}
