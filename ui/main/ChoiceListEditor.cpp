/*
 * Implements the choice list editor. ChoiceListEdit reads the entries and default value of one
 * configuration list from the store when it is built, changes them only in memory, and writes them
 * back in Save. The dialog builds its widgets, forwards button clicks and combo choices to that
 * object, and refills its list and default box from it. Initialize must come first, because it
 * creates the logic object without which the buttons do nothing.
 */
#include "ui/main/ChoiceListEditor.h"
#include "core/Exception.h"
#include "db/DataServices.h"
#include "platform/Notifier.h"
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace fv {

ChoiceListEdit::ChoiceListEdit(ConfigParamStore &store, int listId, bool allUsers)
    : m_store(store), m_listId(listId), m_allUsers(allUsers) {
  m_store.getConfigList(listId, m_items, allUsers);
  m_default = m_store.getConfigListDefaultValue(listId, allUsers);
}

bool ChoiceListEdit::Add(const QString &text) {
  const QString value = text.trimmed();
  if (value.isEmpty()) return false;
  // The comparison ignores letter case, so adding "Rot" to a list holding "rot" is refused with a
  // message.
  if (m_items.contains(value, Qt::CaseInsensitive)) {
    showInfo(QStringLiteral("Der Wert ist in der Liste bereits vorhanden."));
    return false;
  }
  m_items << value;
  return true;
}

bool ChoiceListEdit::Remove(const QString &text) {
  const QString value = text.trimmed();
  qsizetype at = -1;
  // Finds the first entry matching without regard to case; the loop ends as soon as at is set.
  for (qsizetype i = 0; i < m_items.size() && at < 0; ++i)
    if (m_items[i].compare(value, Qt::CaseInsensitive) == 0) at = i;
  if (at < 0) {
    showInfo(QStringLiteral("Der Wert ist in der Liste nicht vorhanden und kann daher auch nicht entfernt werden."));
    return false;
  }
  // Removing the entry that is the default also clears the default, so it does not name the
  // removed entry.
  if (m_items[at].compare(m_default, Qt::CaseInsensitive) == 0) m_default.clear();
  m_items.removeAt(at);
  return true;
}

// Both writes use the list id and user scope given at construction.
void ChoiceListEdit::Save(bool withDefault) {
  m_store.setConfigList(m_listId, m_items, m_allUsers);
  // Without withDefault the stored default value is left untouched.
  if (withDefault) m_store.setConfigListDefaultValue(m_listId, m_default, m_allUsers);
}

} // namespace fv

TFEditVorgabenListe::TFEditVorgabenListe(fv::ConfigParamStore &store, QWidget *parent)
    : QDialog(parent), m_store(store) {
  setObjectName(QStringLiteral("FEditVorgabenListe"));
  setWindowTitle(QStringLiteral("Listenvorgabeneditor"));
  auto *layout = new QVBoxLayout(this);
  lbListe = new QListWidget(this);
  lbListe->setObjectName(QStringLiteral("lbListe"));
  layout->addWidget(lbListe, 1);
  auto *row = new QHBoxLayout;
  eWert = new QLineEdit(this);
  eWert->setObjectName(QStringLiteral("eWert"));
  bHinzufuegen = new QPushButton(QStringLiteral("Hinzufügen"), this);
  bHinzufuegen->setObjectName(QStringLiteral("bHinzufuegen"));
  bEntfernen = new QPushButton(QStringLiteral("Entfernen"), this);
  bEntfernen->setObjectName(QStringLiteral("bEntfernen"));
  row->addWidget(eWert, 1);
  row->addWidget(bHinzufuegen);
  row->addWidget(bEntfernen);
  layout->addLayout(row);
  auto *defaultRow = new QHBoxLayout;
  lVorgabe = new QLabel(QStringLiteral("Vorgabewert:"), this);
  cVorgabe = new QComboBox(this);
  cVorgabe->setObjectName(QStringLiteral("cVorgabe"));
  defaultRow->addWidget(lVorgabe);
  defaultRow->addWidget(cVorgabe, 1);
  layout->addLayout(defaultRow);
  auto *buttons = new QDialogButtonBox(this);
  bOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  bOK->setObjectName(QStringLiteral("bOK"));
  bAbbrechen = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
  bAbbrechen->setObjectName(QStringLiteral("bAbbrechen"));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Clicking an entry copies its text into the edit field, which is the text Entfernen removes by.
  connect(lbListe, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { eWert->setText(item->text()); });
  connect(bHinzufuegen, &QPushButton::clicked, this, [this] {
    if (m_logic && m_logic->Add(eWert->text())) showItems();
  });
  connect(bEntfernen, &QPushButton::clicked, this, [this] {
    if (m_logic && m_logic->Remove(eWert->text())) {
      eWert->clear();
      showItems();
    }
  });
  connect(cVorgabe, &QComboBox::activated, this, [this](int index) {
    // Index 0 is the empty first entry that showItems adds, and it stands for no default.
    if (m_logic) m_logic->SetDefaultValue(index <= 0 ? QString() : cVorgabe->itemText(index));
  });
  // The default row stays hidden until Initialize allows choosing a default.
  lVorgabe->setVisible(false);
  cVorgabe->setVisible(false);
  resize(360, 420);
}

TFEditVorgabenListe::~TFEditVorgabenListe() = default;

void TFEditVorgabenListe::Initialize(int listId, bool allUsers, bool canSetDefault) {
  // Each call replaces the logic object, dropping unsaved changes made to an earlier list.
  m_logic = std::make_unique<fv::ChoiceListEdit>(m_store, listId, allUsers);
  m_canSetDefault = canSetDefault;
  lVorgabe->setVisible(canSetDefault);
  cVorgabe->setVisible(canSetDefault);
  showItems();
}

void TFEditVorgabenListe::showItems() {
  lbListe->clear();
  lbListe->addItems(m_logic->Items());
  cVorgabe->clear();
  cVorgabe->addItem(QString());
  cVorgabe->addItems(m_logic->Items());
  // findText gives -1 when the default is not among the entries; max then selects the empty entry
  // at index 0.
  cVorgabe->setCurrentIndex(std::max(0, cVorgabe->findText(m_logic->DefaultValue())));
}

void TFEditVorgabenListe::accept() {
  // Without a logic object, OK closes the dialog without writing anything.
  if (m_logic) {
    try {
      m_logic->Save(m_canSetDefault);
    } catch (const std::exception &e) {
      // The entries stay in the dialog for another try.
      fv::showError(fv::errorMessage(e));
      return;
    }
  }
  QDialog::accept();
}
