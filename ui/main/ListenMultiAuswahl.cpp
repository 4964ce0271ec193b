/*
 * Keeps a two-list choice apart from its widgets and shows it in a dialog. ListenMultiAuswahl
 * stores every entry and the chosen ones in their order. Each of its moves returns a German
 * refusal text, or an empty string when the move is done, and the lists are worked out again from
 * that state. TFListenMultiAuswahl turns the selected rows of the two list widgets into row
 * numbers and calls a move. When the move succeeds, it refills both lists and reselects the moved
 * rows; a refusal is shown as information and changes nothing. Initialize must run before the
 * dialog is used, because it replaces the logic and fills the lists.
 */
#include "ui/main/ListenMultiAuswahl.h"
#include "platform/Notifier.h"
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace fv {

// Keeps only chosen entries that also occur in all, and drops repeats while keeping their order:
// all A,B,C with chosen C,X,C gives just C.
ListenMultiAuswahl::ListenMultiAuswahl(const QStringList &all, const QStringList &chosen) : m_all(all) {
  for (const QString &c : chosen)
    if (all.contains(c) && !m_chosen.contains(c)) m_chosen << c;
}

// Worked out on every call, so rows of the left list index this result and not m_all.
QStringList ListenMultiAuswahl::Available() const {
  QStringList out;
  for (const QString &a : m_all)
    if (!m_chosen.contains(a)) out << a;
  return out;
}

// The rows are sorted, so entries are appended in left-list order whatever the order of selection,
// and rows out of range are ignored. For example, available A,B,C with rows 2,0 appends A, then C.
QString ListenMultiAuswahl::Add(const QList<int> &availableRows) {
  const QStringList available = Available();
  QList<int> rows = availableRows;
  std::sort(rows.begin(), rows.end());
  QStringList picked;
  for (int r : rows)
    if (r >= 0 && r < available.size()) picked << available.at(r);
  if (picked.isEmpty())
    return QStringLiteral("Bitte wählen Sie zuerst in der linken Liste einen oder mehrere Einträge aus, die dann in die "
                          "rechte Liste übernommen werden sollen.");
  m_chosen << picked;
  return {};
}

// Removes from the highest row down, so earlier removals do not shift the rows still to go: chosen
// A,B,C with rows 0,2 removes C, then A, leaving B.
QString ListenMultiAuswahl::Remove(const QList<int> &chosenRows) {
  QList<int> rows;
  for (int r : chosenRows)
    if (r >= 0 && r < m_chosen.size()) rows << r;
  if (rows.isEmpty())
    return QStringLiteral("Bitte wählen Sie zuerst in der rechten Liste einen oder mehrere Einträge aus, die sie "
                          "entfernen möchten.");
  std::sort(rows.begin(), rows.end(), std::greater<int>());
  for (int r : rows) m_chosen.removeAt(r);
  return {};
}

// Sorted ascending, each row swaps with the one above it and is then decremented, so `rows` ends
// at the new positions used for reselection. Rows 1,2 of A,B,C: the first swap gives B,A,C, the
// second gives B,C,A, and the rows become 0,1. When the first row is already at the top, the move
// is refused and nothing moves.
QString ListenMultiAuswahl::MoveUp(QList<int> &rows) {
  std::sort(rows.begin(), rows.end());
  if (rows.isEmpty() || rows.last() >= m_chosen.size())
    return QStringLiteral("Bitte wählen Sie zuerst einen oder mehrere Einträge aus, die Sie weiter nach vorn schieben "
                          "möchten.");
  if (rows.first() == 0) return QStringLiteral("Der Eintrag steht bereits ganz vorn.");
  for (int &r : rows) {
    m_chosen.swapItemsAt(r, r - 1);
    --r;
  }
  return {};
}

// Mirrors MoveUp: sorted descending so the lowest row moves last. The move is refused when the
// highest row is already the last entry.
QString ListenMultiAuswahl::MoveDown(QList<int> &rows) {
  std::sort(rows.begin(), rows.end(), std::greater<int>());
  if (rows.isEmpty() || rows.first() >= m_chosen.size() || rows.last() < 0)
    return QStringLiteral("Bitte wählen Sie zuerst einen oder mehrere Einträge aus, die Sie weiter nach hinten "
                          "schieben möchten.");
  if (rows.first() == m_chosen.size() - 1) return QStringLiteral("Der Eintrag steht bereits ganz hinten.");
  for (int &r : rows) {
    m_chosen.swapItemsAt(r, r + 1);
    ++r;
  }
  return {};
}

} // namespace fv

// Builds the two lists with a column of move buttons between them; each button runs one logic move
// through act.
TFListenMultiAuswahl::TFListenMultiAuswahl(QWidget *parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TFListenMultiAuswahl"));
  auto *layout = new QVBoxLayout(this);
  lText = new QLabel(this);
  lText->setWordWrap(true);
  layout->addWidget(lText);
  auto *grid = new QGridLayout;
  lLinks = new QLabel(this);
  lRechts = new QLabel(this);
  lbLinks = new QListWidget(this);
  lbLinks->setObjectName(QStringLiteral("lbLinks"));
  lbRechts = new QListWidget(this);
  lbRechts->setObjectName(QStringLiteral("lbRechts"));
  for (QListWidget *l : {lbLinks, lbRechts}) l->setSelectionMode(QAbstractItemView::ExtendedSelection);
  auto *middle = new QVBoxLayout;
  auto button = [this, middle](const char *name, const QString &text, const QString &hint) {
    auto *b = new QPushButton(text, this);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    middle->addWidget(b);
    return b;
  };
  middle->addStretch();
  bAdd = button("bAdd", QStringLiteral(">"), QStringLiteral("Hinzufügen"));
  bRemove = button("bRemove", QStringLiteral("<"), QStringLiteral("Entfernen"));
  bUp = button("bUp", QStringLiteral("Nach oben"), QStringLiteral("Weiter nach vorn schieben"));
  bDown = button("bDown", QStringLiteral("Nach unten"), QStringLiteral("Weiter nach hinten schieben"));
  middle->addStretch();
  grid->addWidget(lLinks, 0, 0);
  grid->addWidget(lRechts, 0, 2);
  grid->addWidget(lbLinks, 1, 0);
  grid->addLayout(middle, 1, 1);
  grid->addWidget(lbRechts, 1, 2);
  layout->addLayout(grid, 1);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("bOK"));
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // act shows a refusal and leaves the lists as they are; otherwise it refills both lists and
  // reselects selectRight, which only the two moves pass.
  auto act = [this](const QString &refusal, const QList<int> &selectRight = {}) {
    if (!refusal.isEmpty()) {
      fv::showInfo(refusal);
      return;
    }
    showLists(selectRight);
  };
  connect(bAdd, &QPushButton::clicked, this, [this, act] { act(m_logic.Add(selectedRows(lbLinks))); });
  // A double click on a left entry acts like the add button, with that entry selected.
  connect(lbLinks, &QListWidget::itemDoubleClicked, bAdd, &QPushButton::click);
  connect(bRemove, &QPushButton::clicked, this, [this, act] { act(m_logic.Remove(selectedRows(lbRechts))); });
  connect(bUp, &QPushButton::clicked, this, [this, act] {
    QList<int> rows = selectedRows(lbRechts);
    act(m_logic.MoveUp(rows), rows);
  });
  connect(bDown, &QPushButton::clicked, this, [this, act] {
    QList<int> rows = selectedRows(lbRechts);
    act(m_logic.MoveDown(rows), rows);
  });
  resize(520, 380);
}

void TFListenMultiAuswahl::Initialize(const QString &caption, const QString &text, const QStringList &all,
                                      const QStringList &chosen, const QString &leftCaption,
                                      const QString &rightCaption) {
  setWindowTitle(caption);
  lText->setText(text);
  lText->setVisible(!text.isEmpty());
  lLinks->setText(leftCaption);
  lRechts->setText(rightCaption);
  // Replaces the whole logic, so each Initialize call starts from the given lists.
  m_logic = fv::ListenMultiAuswahl(all, chosen);
  showLists();
}

// Clearing and refilling drops the selection, so the rows to reselect come from the caller. Rows
// past the end are skipped because item() then gives null.
void TFListenMultiAuswahl::showLists(const QList<int> &selectRight) {
  lbLinks->clear();
  lbLinks->addItems(m_logic.Available());
  lbRechts->clear();
  lbRechts->addItems(m_logic.Chosen());
  for (int r : selectRight)
    if (QListWidgetItem *item = lbRechts->item(r)) item->setSelected(true);
}

// Rows come in the order selectedItems returns them; the logic sorts them itself.
QList<int> TFListenMultiAuswahl::selectedRows(QListWidget *list) {
  QList<int> rows;
  for (QListWidgetItem *item : list->selectedItems()) rows << list->row(item);
  return rows;
}
