/*
 * Edits the tab stops of the paragraph under the text edit's cursor. TabStopEditor holds the
 * working list, the selected stop and the field values, and the widgets only mirror it: takeFields
 * copies the fields into the editor, and showList and showFields copy the editor back into the
 * widgets. Nothing touches the paragraph until OK, when accept writes the editor's result into the
 * block format; cancelling leaves the paragraph as it was.
 */
#include "ui/main/widgets/TabulatorDialog.h"
#include "ui/main/widgets/DialogButtons.h"
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

namespace fv {

TFRichEditTabulatorEdit::TFRichEditTabulatorEdit(QTextEdit *edit, QWidget *parent)
    : QDialog(parent), m_edit(edit), m_editor(rtfTabStops(edit->textCursor().blockFormat())) {
  setObjectName("FRichEditTabulatorEdit");
  setWindowTitle("Tabulatoren");
  m_list = named<QListWidget>(this, "lbTabulatoren");
  m_unit = named<QComboBox>(this, "cbEinheit");
  for (int u = mtInches; u <= mtPicas; ++u) m_unit->addItem(QString::fromLatin1(measurementUnit(u).name));
  // The unit handler is connected only further down, so setting the start unit here runs none of
  // it.
  m_unit->setCurrentIndex(mtCentimeters);
  m_unitLabel = named<QLabel>(this, "lEinheit");
  m_position = named<QLineEdit>(this, "ePosition");
  m_alignment = named<QComboBox>(this, "cbAusrichtung");
  m_alignment->addItems(TabStopEditor::alignmentNames());
  m_leader = named<QComboBox>(this, "cbFuellzeichen");
  m_leader->addItems(TabStopEditor::leaderNames());
  auto button = [this](const char *name, const QString &caption) {
    auto *b = named<QPushButton>(this, name, caption);
    // Keeps these buttons from acting as auto-default buttons, so Enter typed in the position
    // field does not press one of them.
    b->setAutoDefault(false);
    return b;
  };
  QPushButton *neu = button("bNeu", "Neu");
  QPushButton *apply = button("bUebernehmen", "Übernehmen");
  QPushButton *remove = button("bLoeschen", "Löschen");
  QPushButton *removeAll = button("bAlleLoeschen", "Alle Löschen");

  auto *fields = new QFormLayout;
  fields->addRow("Einheit:", m_unit);
  auto *pos = new QHBoxLayout;
  pos->addWidget(m_position);
  pos->addWidget(m_unitLabel);
  fields->addRow("Position:", pos);
  fields->addRow("Ausrichtung:", m_alignment);
  fields->addRow("Füllzeichen:", m_leader);
  auto *buttons = new QVBoxLayout;
  for (QPushButton *b : {neu, apply, remove, removeAll}) buttons->addWidget(b);
  buttons->addStretch();
  auto *left = new QVBoxLayout;
  left->addWidget(new QLabel("Tabulatoren:", this));
  left->addWidget(m_list, 1);
  auto *top = new QHBoxLayout;
  top->addLayout(left, 1);
  top->addLayout(fields, 1);
  top->addLayout(buttons);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addWidget(okCancelButtons(this));

  connect(m_unit, &QComboBox::currentIndexChanged, this, [this](int unit) {
    // The fields are taken before the unit changes, so the typed values are stored under the unit
    // they were typed in. The same stop is then selected again so its fields are refilled under
    // the new unit.
    takeFields();
    m_editor.unit = unit;
    if (m_editor.selected() >= 0) m_editor.select(m_editor.selected());
    showList();
  });
  connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
    // A cleared list reports row -1, and there is no stop to select then.
    if (row < 0) return;
    m_editor.select(row);
    showFields();
  });
  connect(neu, &QPushButton::clicked, this, [this] {
    m_editor.clearSelection();
    showList();
  });
  connect(apply, &QPushButton::clicked, this, [this] {
    takeFields();
    // The list is refreshed only when the editor accepts the fields; otherwise the typed values
    // stay in the widgets.
    if (m_editor.apply()) showList();
  });
  connect(remove, &QPushButton::clicked, this, [this] {
    m_editor.remove();
    showList();
  });
  connect(removeAll, &QPushButton::clicked, this, [this] {
    m_editor.removeAll();
    showList();
  });
  showList();
}

void TFRichEditTabulatorEdit::showList() {
  // Blocks currentRowChanged while the list is rebuilt, so clear and setCurrentRow do not call
  // select with a stale or -1 row. showFields is called directly instead.
  const QSignalBlocker block(m_list);
  m_list->clear();
  m_list->addItems(m_editor.texts());
  m_list->setCurrentRow(m_editor.selected());
  showFields();
}

void TFRichEditTabulatorEdit::showFields() {
  m_unitLabel->setText(QString::fromLatin1(measurementUnit(m_editor.unit).abbreviation));
  m_position->setText(m_editor.position);
  m_alignment->setCurrentIndex(m_editor.alignment);
  m_leader->setCurrentIndex(m_editor.leaderIndex);
}

void TFRichEditTabulatorEdit::takeFields() {
  m_editor.position = m_position->text();
  m_editor.alignment = m_alignment->currentIndex();
  m_editor.leaderIndex = m_leader->currentIndex();
}

void TFRichEditTabulatorEdit::accept() {
  QTextCursor c = m_edit->textCursor();
  QTextBlockFormat format = c.blockFormat();
  // Only the tab stops of a copy of the format are replaced. setBlockFormat applies that copy to
  // the blocks the cursor covers, and the viewport is repainted so the new stops show at once.
  setRtfTabStops(format, m_editor.result());
  c.setBlockFormat(format);
  m_edit->setTextCursor(c);
  m_edit->viewport()->update();
  QDialog::accept();
}

} // namespace fv
