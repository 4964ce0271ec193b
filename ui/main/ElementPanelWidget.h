#pragma once
// The element panel's widgets: one stacked page per element type and mode
// (named "<Name>" and "<Name>_Edit"), built from the page table, with controls
// named "<prefix>Display<Field>" and "<prefix>Edit<Field>", the common frame
// (archive flag, reminder date, notes, created/modified line) and the
// commands. All decisions are the controller's; the widget shows and reads.
#include "entity/RechteEdit.h"
#include "ui/main/ElementPanelController.h"
#include "ui/main/ElementShower.h"
#include <QWidget>
#include <memory>

class QGroupBox;
class QLabel;
class QCheckBox;
class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace fv {

class OptionalDateEdit;

class ElementPanelWidget : public QWidget, public ElementPanelView, public ElementShower {
  Q_OBJECT
public:
  // The picker for parent and customer: returns the chosen ID, -1 for
  // "remove", or 0 when the user cancelled.
  using Picker = std::function<int(const TEntityBeanClass &cls, int currentID)>;

  explicit ElementPanelWidget(ElementPanelServices services, QWidget *parent = nullptr);
  ~ElementPanelWidget() override;

  ElementPanelController &controller() { return *m_controller; }

  // ElementShower: what the main window and the other panels ask of the element panel.
  bool ShowElement(TEntityBean *element, const TEntityBeanClass *elementClass, int preSelectParentID, TEditMode mode,
                   bool addToHistory) override {
    return m_controller->ShowElement(element, elementClass, preSelectParentID, mode, addToHistory);
  }
  bool ShowElementByID(int id, const QString &ebClass, TEditMode mode, bool addToHistory) override {
    return m_controller->ShowElementByID(id, ebClass, mode, addToHistory);
  }
  bool IsEditing() const override { return m_controller->EditMode(); }
  bool CanShow(int id, const QString &ebClass) const;
  QWidget *Panel() { return this; }
  // Without a picker the "..." buttons are disabled.
  void setPicker(Picker picker);
  // Edit mode just started: the first input of the page takes the focus.
  void focusFirstField();

  // ElementPanelView
  void showPage(const ElementPage *page, bool edit) override;
  void setCaption(const QString &caption) override;
  void setValues(const ElementPage &page, const PageValues &values, bool edit) override;
  PageValues editValues(const ElementPage &page) const override;
  void setCommandStates(bool edit, bool save, bool cancel, bool remove) override;
  void commitPendingEdit() override;
  void setCategories(const CategoryTree &tree, bool available, bool edit) override;
  void updateCategoryChecks(const CategoryTree &tree) override;
  void setStammnummer(const std::optional<QString> &text, bool enabled) override;
  void setCreatedModified(const QString &text) override;

  // The tab sheets "cxTabSheetRef", "cxTabSheetData", "cxTabSheetEmail" and
  // "cxTabSheetRechnung" for the tab area to fill.
  QWidget *tabSheet(const QString &name) const;
  // "Kategorien bearbeiten": opens the category editor; the tree is reloaded after OK.
  // Without one the button is hidden.
  void setCategoryEditor(std::function<bool(const TElementTypInfo &)> editor);

  // The rights dialog with the employee chosen (it asks for right 10006 itself).
  static void openEmployeeRights(const RechteEditLogic::Context &context, int employeeID, QWidget *parent = nullptr);

  // Sets a parent or customer partner on the edit page (the picker's result).
  void setPartner(const QString &association, int id, const QString &caption);
  QWidget *currentPage() const;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void buildPage(const ElementPage &page, bool edit);
  void wireChange(QWidget *w);
  void updateRecurrenceEnabled(QWidget *page);
  // The "..." beside a choice list combo box, and refilling the box keeping its text.
  QPushButton *choiceListButton(QComboBox *target, int listId);
  void refillChoices(QComboBox *target, const QStringList &items);
  void refreshChoiceLists(QWidget *page);
  void pickPartner(const QString &association);
  void updatePickerButtons();
  void addCategoryItems(QTreeWidgetItem *parent, const QList<CategoryTree::Node> &nodes, const CategoryTree &tree,
                        bool edit);

  std::unique_ptr<ElementPanelController> m_controller;
  ElementPanelServices m_services;
  Picker m_picker;
  QGroupBox *m_group = nullptr;
  QStackedWidget *m_stack = nullptr;
  QWidget *m_empty = nullptr;
  QCheckBox *m_archiv = nullptr;
  QLabel *m_archivLabel = nullptr;
  OptionalDateEdit *m_erinnerung = nullptr;
  QPushButton *m_erinnerungClear = nullptr;
  QLabel *m_erinnerungLabel = nullptr;
  QPlainTextEdit *m_bemerkungen = nullptr;
  QLabel *m_info = nullptr;
  QLabel *m_kennzeichen = nullptr;
  QPushButton *m_merkmaleEdit = nullptr;
  QTreeWidget *m_tree = nullptr;
  QTabWidget *m_tabs = nullptr;
  std::function<bool(const TElementTypInfo &)> m_categoryEditor;
  bool m_fillingTree = false;
  QPushButton *m_edit = nullptr, *m_save = nullptr, *m_cancel = nullptr, *m_delete = nullptr;
  // The combo boxes filled from configuration lists, with their list IDs.
  QList<std::pair<QComboBox *, int>> m_choiceLists;
  const ElementPage *m_page = nullptr;
  bool m_editMode = false;
  bool m_focusFirst = false;
  QList<QPushButton *> m_pickerButtons;
};

} // namespace fv
