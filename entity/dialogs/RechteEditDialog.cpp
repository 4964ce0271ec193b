/*
 * Builds the rights dialog's widgets around a RechteEditLogic, which holds all of its state. User
 * changes in the employee list, the grid, the general list and the login box are passed to the
 * logic. showChecks copies the logic's checks back into the widgets with m_filling set, so those
 * writes are not taken as user changes. updateState then sets the group title, whether the
 * controls are enabled and whether "Übernehmen" can be clicked. Execute checks the right to open
 * the dialog, preselects an employee and runs it modally.
 */
#include "entity/dialogs/RechteEditDialog.h"

#include "core/Help.h"
#include "db/UserRights.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TFRechte_Edit::TFRechte_Edit(fv::RechteEditLogic::Context context, QWidget *parent)
    : QDialog(parent), m_logic(std::make_unique<fv::RechteEditLogic>(std::move(context)))
{
  setObjectName(QStringLiteral("FRechte_Edit"));
  setWindowTitle(QStringLiteral("Mitarbeiterrechte bearbeiten"));

  lbMitarbeiter = new QListWidget(this);
  lbMitarbeiter->setObjectName(QStringLiteral("lbMitarbeiter"));
  // List rows follow the order of Employees(), so a row number is also an index for the logic.
  for (const auto &e : m_logic->Employees())
    lbMitarbeiter->addItem(e.DisplayName());

  gbRechte = new QGroupBox(this);
  gbRechte->setObjectName(QStringLiteral("gbRechte"));
  const QList<int> bases = fv::RechteEditLogic::Bases();
  // Each grid row is a type index and column c stands for Bases()[c].
  gRechte = new QTableWidget(m_logic->TypeCount(), int(bases.size()), gbRechte);
  gRechte->setObjectName(QStringLiteral("gRechte"));
  QStringList headers;
  for (int b : bases)
    headers << TUserRights::GetRechtName(b);
  gRechte->setHorizontalHeaderLabels(headers);
  QStringList rows;
  for (int t = 0; t < m_logic->TypeCount(); ++t)
    rows << m_logic->TypeCaption(t);
  gRechte->setVerticalHeaderLabels(rows);
  for (int t = 0; t < m_logic->TypeCount(); ++t)
    for (int c = 0; c < int(bases.size()); ++c) {
      auto *item = new QTableWidgetItem;
      // The items are checkable but not selectable or editable, so only their check state changes.
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
      item->setCheckState(Qt::Unchecked);
      gRechte->setItem(t, c, item);
    }
  gRechte->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);

  auto *lSonstige = new QLabel(QStringLiteral("Sonstige Rechte:"), gbRechte);
  lbRechte = new QListWidget(gbRechte);
  lbRechte->setObjectName(QStringLiteral("lbRechte"));
  for (int id : fv::RechteEditLogic::GeneralRights()) {
    auto *item = new QListWidgetItem(TUserRights::GetRechtName(id), lbRechte);
    item->setToolTip(TUserRights::GetRechtBeschreibung(id));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }

  cbLoginDialog = new QCheckBox(QStringLiteral("Logindialog beim Programmstart anzeigen:"), this);
  cbLoginDialog->setObjectName(QStringLiteral("cbLoginDialog"));
  // Right-to-left puts the box after its text, which ends in a colon.
  cbLoginDialog->setLayoutDirection(Qt::RightToLeft);
  cbLoginDialog->setChecked(m_logic->LoginDialog());

  bUebernehmen = new QPushButton(QStringLiteral("Übernehmen"), this);
  bUebernehmen->setObjectName(QStringLiteral("bUebernehmen"));
  bSchliessen = new QPushButton(QStringLiteral("Schließen"), this);
  bSchliessen->setObjectName(QStringLiteral("bSchliessen"));
  bAbbrechen = new QPushButton(QStringLiteral("Abbrechen"), this);
  bAbbrechen->setObjectName(QStringLiteral("bAbbrechen"));
  bHilfe = new QPushButton(QStringLiteral("Hilfe"), this);
  bHilfe->setObjectName(QStringLiteral("bHilfe"));

  auto *groupLayout = new QVBoxLayout(gbRechte);
  groupLayout->addWidget(gRechte, 3);
  groupLayout->addWidget(lSonstige);
  groupLayout->addWidget(lbRechte, 2);
  auto *top = new QHBoxLayout;
  top->addWidget(lbMitarbeiter, 1);
  top->addWidget(gbRechte, 3);
  auto *buttons = new QHBoxLayout;
  buttons->addWidget(cbLoginDialog);
  buttons->addStretch();
  for (QPushButton *b : {bUebernehmen, bSchliessen, bAbbrechen, bHilfe})
    buttons->addWidget(b);
  auto *layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(buttons);

  // Only a real choice counts: the list makes its first row current when it
  // gets the focus, which must not pick (or refuse) the administrator.
  connect(lbMitarbeiter, &QListWidget::itemSelectionChanged, this, [this] {
    const QModelIndexList rows = lbMitarbeiter->selectionModel()->selectedRows();
    if (!rows.isEmpty()) employeeChosen(rows.first().row());
  });
  connect(gRechte, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
    // showChecks sets many check states at once; without this guard, each one would be written
    // back and the employee would be marked as changed.
    if (m_filling)
      return;
    // The column is mapped back to its base through Bases(), in the same order the headers were
    // built.
    m_logic->SetElementCheck(item->row(), fv::RechteEditLogic::Bases().at(item->column()),
                             item->checkState() == Qt::Checked);
    updateState();
  });
  connect(lbRechte, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
    if (m_filling)
      return;
    // The list row is the index into GeneralRights() order, the same index GeneralCheck reads.
    m_logic->SetGeneralCheck(lbRechte->row(item), item->checkState() == Qt::Checked);
    updateState();
  });
  // The toggle only changes the logic's value, which is written when the dialog closes through
  // Close.
  connect(cbLoginDialog, &QCheckBox::toggled, this, [this](bool on) { m_logic->SetLoginDialog(on); });
  connect(bUebernehmen, &QPushButton::clicked, this, [this] {
    // The result is ignored. On failure the logic has already told the user and keeps the changes
    // pending, so updateState leaves "Übernehmen" enabled.
    m_logic->Store();
    updateState();
  });
  connect(bSchliessen, &QPushButton::clicked, this, [this] {
    // When this returns false, for example on Cancel, the dialog stays open and only its state is
    // refreshed.
    if (m_logic->Close())
      accept();
    else
      updateState();
  });
  // reject is overridden so that Escape and closing the window also go through CloseRequested.
  connect(bAbbrechen, &QPushButton::clicked, this, &TFRechte_Edit::reject);
  connect(bHilfe, &QPushButton::clicked, this, [] { ShowHelpKeyword(QStringLiteral("anpassen_rechte")); });

  showChecks();
  resize(900, 560);
}

TFRechte_Edit::~TFRechte_Edit() = default;

void TFRechte_Edit::Execute(const fv::RechteEditLogic::Context &context, QWidget *parent, int employeeID)
{
  // Without a rights object or the right to open, no dialog is shown; MayOpen itself tells the
  // user.
  if (!context.rights || !fv::RechteEditLogic::MayOpen(*context.rights))
    return;
  TFRechte_Edit dialog(context, parent);
  const auto &employees = dialog.Logic().Employees();
  for (size_t i = 0; i < employees.size(); ++i)
    if (employeeID >= 0 && employees[i].ID == employeeID)
      dialog.Mitarbeiter()->setCurrentRow(int(i));
  dialog.exec();
}

void TFRechte_Edit::employeeChosen(int row)
{
  // This guard stops the setCurrentRow call below from starting a second choice.
  if (m_filling)
    return;
  m_logic->SelectEmployee(row);
  // A refused or cancelled choice shows the employee that stays selected.
  m_filling = true;
  // The list is reset to the employee the logic kept, even when the choice was refused or
  // cancelled.
  lbMitarbeiter->setCurrentRow(m_logic->CurrentEmployee());
  m_filling = false;
  showChecks();
}

void TFRechte_Edit::showChecks()
{
  m_filling = true;
  const QList<int> bases = fv::RechteEditLogic::Bases();
  // The grid items created in the constructor are reused. Only their check states are set from the
  // logic.
  for (int t = 0; t < m_logic->TypeCount(); ++t)
    for (int c = 0; c < int(bases.size()); ++c)
      gRechte->item(t, c)->setCheckState(m_logic->ElementCheck(t, bases[c]) ? Qt::Checked : Qt::Unchecked);
  for (int i = 0; i < lbRechte->count(); ++i)
    lbRechte->item(i)->setCheckState(m_logic->GeneralCheck(i) ? Qt::Checked : Qt::Unchecked);
  m_filling = false;
  updateState();
}

void TFRechte_Edit::updateState()
{
  gbRechte->setTitle(m_logic->GroupCaption());
  gRechte->setEnabled(m_logic->Editable());
  lbRechte->setEnabled(m_logic->Editable());
  bUebernehmen->setEnabled(m_logic->Modified());
}

void TFRechte_Edit::reject()
{
  // When the logic refuses, the dialog stays open with its state refreshed.
  if (m_logic->CloseRequested())
    QDialog::reject();
  else
    updateState();
}
