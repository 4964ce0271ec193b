/*
 * A dialog for editing the user-defined data sets in a five-column grid of name, source set,
 * condition, order and filter question. The constructor takes the element-set captions as
 * choosable sources and every caption that is not user-defined as the catalogue, then loads the
 * stored sets except association rows. accept reads the grid back, validates it against both
 * lists, appends the stored association rows unchanged and stores everything. The dialog closes
 * only when storing succeeds.
 */
#include "reports/data/UserDataSetDialog.h"

#include "platform/Notifier.h"
#include "reports/data/ReportCalculator.h"
#include "reports/data/UserDataSets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace fv::reports {

TFUserDataSets::TFUserDataSets(TQVDatabaseHandler *h, const TFastReportCalculator &calculator, QWidget *parent)
    : QDialog(parent), m_h(h) {
  setObjectName("TFUserDataSets");
  setWindowTitle("Nutzerdefinierte Datensätze");
  for (const DataSetInfo &i : calculator.dataSets()) {
    const DataSetDescription *d = calculator.description(i.id);
    if (!d) continue;
    // Element sets count as sources and as catalogue entries; user-defined sets appear in neither
    // list.
    if (d->kind == DataSetDescription::Kind::Element) m_sources << d->caption;
    if (d->kind != DataSetDescription::Kind::UserDefined) m_catalogue << d->caption;
  }
  GridDatensaetze = new QTableWidget(0, 5, this);
  GridDatensaetze->setObjectName("GridDatensaetze");
  GridDatensaetze->setHorizontalHeaderLabels({"Name", "Quelldatensatz", "Bedingung", "Sortierung", "Filterabfrage"});
  GridDatensaetze->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
  auto *hint = new QLabel("Bedingung und Sortierung werden als Teil einer Abfrage der Quelldaten gelesen "
                          "(z. B. [Ort]='Berlin' und [Name]); sie können keine Daten ändern.",
                          this);
  hint->setWordWrap(true);
  auto *neu = new QPushButton("Neu", this);
  neu->setObjectName("bNeu");
  auto *loeschen = new QPushButton("Löschen", this);
  loeschen->setObjectName("bLoeschen");
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText("OK");
  buttons->button(QDialogButtonBox::Cancel)->setText("Abbrechen");
  auto *row = new QHBoxLayout;
  row->addWidget(neu);
  row->addWidget(loeschen);
  row->addStretch();
  row->addWidget(buttons);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(GridDatensaetze, 1);
  layout->addWidget(hint);
  layout->addLayout(row);
  resize(900, 420);
  // A new row starts with the first source, or with an empty source when there are no element
  // sets, because value(0) returns an empty string on an empty list.
  connect(neu, &QPushButton::clicked, this, [this] { addRow({}, m_sources.value(0), {}, {}, false); });
  connect(loeschen, &QPushButton::clicked, this, [this] {
    // currentRow is -1 when no cell is current, so the button then removes nothing.
    if (GridDatensaetze->currentRow() >= 0) GridDatensaetze->removeRow(GridDatensaetze->currentRow());
  });
  connect(buttons, &QDialogButtonBox::accepted, this, &TFUserDataSets::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Association rows stay out of the grid; accept adds them back from storage.
  for (const UserDataSetRow &r : FastReportUserDataSet::read(m_h))
    if (!r.association) addRow(r.caption, r.source, r.where, r.orderBy, r.askFilter);
}

void TFUserDataSets::addRow(const QString &caption, const QString &source, const QString &where,
                            const QString &orderBy, bool askFilter) {
  const int r = GridDatensaetze->rowCount();
  GridDatensaetze->insertRow(r);
  GridDatensaetze->setItem(r, 0, new QTableWidgetItem(caption));
  auto *combo = new QComboBox(GridDatensaetze);
  combo->addItems(m_sources);
  // The combo is not editable, so a stored source that is no longer an element set matches nothing
  // and the combo keeps its first entry, which accept then reads.
  combo->setCurrentText(source);
  GridDatensaetze->setCellWidget(r, 1, combo);
  GridDatensaetze->setItem(r, 2, new QTableWidgetItem(where));
  GridDatensaetze->setItem(r, 3, new QTableWidgetItem(orderBy));
  auto *ask = new QCheckBox(GridDatensaetze);
  ask->setChecked(askFilter);
  GridDatensaetze->setCellWidget(r, 4, ask);
}

void TFUserDataSets::accept() {
  QList<UserDataSetRow> rows;
  // Returns an empty string for a cell that has no item.
  auto text = [this](int r, int c) { return GridDatensaetze->item(r, c) ? GridDatensaetze->item(r, c)->text() : QString(); };
  for (int r = 0; r < GridDatensaetze->rowCount(); ++r) {
    UserDataSetRow row;
    row.caption = text(r, 0).trimmed();
    // The casts rely on addRow having put a combo in column 1 and a checkbox in column 4 of every
    // row.
    row.source = static_cast<QComboBox *>(GridDatensaetze->cellWidget(r, 1))->currentText();
    row.where = text(r, 2).trimmed();
    row.orderBy = text(r, 3).trimmed();
    row.askFilter = static_cast<QCheckBox *>(GridDatensaetze->cellWidget(r, 4))->isChecked();
    rows << row;
  }
  // On a validation error the warning is shown and the dialog stays open with the grid unchanged.
  if (const QString error = FastReportUserDataSet::validate(rows, m_catalogue, m_sources); !error.isEmpty()) {
    showWarning(error);
    return;
  }
  // Association rows are kept as they are stored.
  for (const UserDataSetRow &r : FastReportUserDataSet::read(m_h))
    if (r.association) rows << r;
  // A failed store reports through showError and leaves the dialog open.
  if (FastReportUserDataSet::Store(m_h, rows, [](const QString &t) { showError(t); })) QDialog::accept();
}

} // namespace fv::reports
