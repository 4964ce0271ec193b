/*
 * Shows one element's change history as a table and lets the user set ticked values back.
 * Initialize builds an fv::EntityHistory for the element from the stored name lookup and
 * display-name callback, then fill copies its rows into the grid. Ticking a reset cell is passed
 * to the history through SetTicked. The reset button closes the dialog with accept only when the
 * history reports that it reset the ticked rows. m_filling stops the grid's itemChanged signal
 * from reaching the history while fill writes cells.
 */
#include "entity/EntityBeanHistoryDialog.h"

#include "core/GermanFormat.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// Columns in grid order; cCount is the column count given to the table. The last three columns are
// hidden and only carry each row's value name, item and change numbers.
enum Column { cDatum, cMitarbeiter, cWert, cAlt, cNeu, cZuruecksetzen, cValueName, cItem, cChange, cCount };
}

TFEntityBeanHistory::TFEntityBeanHistory(fv::EntityHistory::NameLookup names,
                                         fv::EntityHistory::DisplayName displayName, QWidget *parent)
    : QDialog(parent), m_names(std::move(names)), m_displayName(std::move(displayName))
{
  setObjectName("FEntityBeanHistory");
  setWindowTitle("Änderungsverfolgung");
  m_caption = new QLabel(this);
  m_caption->setObjectName("lCaption");
  m_grid = new QTableWidget(0, cCount, this);
  m_grid->setObjectName("gHistory");
  m_grid->setHorizontalHeaderLabels({"Änderungsdatum", "Mitarbeiter", "geänderter Wert", "alter Wert", "neuer Wert",
                                     "Zurücksetzen", "Wertname", "Version", "Änderung"});
  for (int c : {cValueName, cItem, cChange})
    m_grid->setColumnHidden(c, true);
  m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_grid->horizontalHeader()->setStretchLastSection(false);
  m_reset = new QPushButton("markierte Werte zurücksetzen", this);
  m_reset->setObjectName("bReset");
  m_close = new QPushButton("Schließen", this);
  m_close->setObjectName("bClose");

  auto *buttons = new QHBoxLayout;
  buttons->addWidget(m_reset);
  buttons->addStretch();
  buttons->addWidget(m_close);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(m_caption);
  layout->addWidget(m_grid);
  layout->addLayout(buttons);

  connect(m_reset, &QPushButton::clicked, this, &TFEntityBeanHistory::ResetClicked);
  connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
  // Edits made while fill runs, edits before Initialize, and changes in any column other than the
  // reset column are ignored, so only a user's tick reaches SetTicked.
  connect(m_grid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
    if (m_filling || !m_history || item->column() != cZuruecksetzen)
      return;
    m_history->SetTicked(item->row(), item->checkState() == Qt::Checked);
  });
  resize(800, 450);
}

TFEntityBeanHistory::~TFEntityBeanHistory() = default;

void TFEntityBeanHistory::Initialize(TEntityBean *Element)
{
  // Calling Initialize again replaces the earlier history and refills the grid from scratch.
  m_history = std::make_unique<fv::EntityHistory>(Element, m_names, m_displayName);
  m_caption->setText(m_history->Caption());
  fill();
}

void TFEntityBeanHistory::fill()
{
  // fill creates checkable items and sets their check state, which emits itemChanged; the flag
  // keeps those echoes from being sent back as ticks.
  m_filling = true;
  const auto &rows = m_history->Rows();
  m_grid->setRowCount(int(rows.size()));
  for (int r = 0; r < int(rows.size()); ++r) {
    const auto &row = rows[size_t(r)];
    auto set = [this, r](int column, const QString &text) { m_grid->setItem(r, column, new QTableWidgetItem(text)); };
    set(cDatum, fv::formatDateTime("dd.mm.yyyy hh:nn:ss", row.ModifiedTime));
    set(cMitarbeiter, row.Mitarbeiter);
    set(cWert, row.DisplayName);
    set(cAlt, row.OldText);
    set(cNeu, row.NewText);
    auto *tick = new QTableWidgetItem;
    // Masked rows lack ItemIsUserCheckable, so their tick is shown but the user cannot change it.
    if (row.Masked)
      tick->setFlags(Qt::ItemIsEnabled);
    else
      tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    tick->setCheckState(row.Ticked ? Qt::Checked : Qt::Unchecked);
    m_grid->setItem(r, cZuruecksetzen, tick);
    set(cValueName, row.ValueName);
    set(cItem, QString::number(row.Item));
    set(cChange, QString::number(row.Change));
  }
  m_grid->resizeColumnsToContents();
  m_filling = false;
}

void TFEntityBeanHistory::ResetClicked()
{
  // When ResetTicked returns false the dialog stays open with its rows unchanged.
  if (m_history && m_history->ResetTicked())
    accept();
}
