/*
 * The widgets of the template manager. TFVorlageName is the name and category dialog, filled from
 * a NameRequest and read back into it. TFFastReportVorlagenVerwaltung builds the list, the
 * buttons, the target menu and the preview pane around a TemplateManager it holds by reference,
 * passes every click to the manager and then rebuilds the list with fill(). The constructor
 * installs the manager's preview callbacks and the destructor removes them. Focus changes go from
 * the tree to setFocused, and prepared previews come back through showPrepared.
 */
#include "reports/manager/TemplateManagerDialog.h"

#include "model/EBFastReportVorlage.h"
#include "reports/data/UserDataSetDialog.h"
#include "reports/manager/TemplateStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace fv::reports {

namespace {
// Tooltip for Neu and Bearbeiten when the backend cannot design; kNoEngine serves the preview
// checkbox and the Vorschau and create buttons.
const char *const kNoDesigner = "Der Berichtsdesigner ist in diesem Programm noch nicht enthalten.";
const char *const kNoEngine = "Die Berichtserstellung ist in diesem Programm nicht verfügbar.";
} // namespace

// Each field starts with the request's current values, so a repeated request after a refused input
// shows what was typed before.
TFVorlageName::TFVorlageName(const NameRequest &request, QWidget *parent) : QDialog(parent) {
  setObjectName("TFVorlageName");
  setWindowTitle(request.caption);
  auto *form = new QFormLayout(this);
  eName = new QLineEdit(request.name, this);
  eName->setObjectName("eName");
  eKategorie1 = new QLineEdit(request.kategorie1, this);
  eKategorie1->setObjectName("eKategorie1");
  eKategorie2 = new QLineEdit(request.kategorie2, this);
  eKategorie2->setObjectName("eKategorie2");
  form->addRow(new QLabel(request.prompt, this));
  form->addRow(eName);
  form->addRow("Hauptkategorie (optional):", eKategorie1);
  form->addRow("Unterkategorie (optional):", eKategorie2);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText("OK");
  buttons->button(QDialogButtonBox::Cancel)->setText("Abbrechen");
  form->addRow(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Only the categories are trimmed, so " A " and "A" fall into the same group; the name is passed
// on as typed for nameError to judge.
void TFVorlageName::take(NameRequest &request) const {
  request.name = eName->text();
  request.kategorie1 = eKategorie1->text().trimmed();
  request.kategorie2 = eKategorie2->text().trimmed();
}

// Every action is delegated to m_m; the dialog keeps no template state of its own beyond the tree
// items.
TFFastReportVorlagenVerwaltung::TFFastReportVorlagenVerwaltung(TemplateManager &manager, const ReportBackend *backend,
                                                               QWidget *parent)
    : QDialog(parent), m_m(manager), m_backend(backend) {
  setObjectName("TFFastReportVorlagenVerwaltung");
  setWindowTitle(m_m.caption());
  // Both texts are HTML-escaped because the label renders rich text for the bold caption.
  auto *top = new QLabel("<b>" + m_m.caption().toHtmlEscaped() + "</b><br>" + m_m.detailText().toHtmlEscaped(), this);
  top->setObjectName("lTitel");

  GridVorlagen = new QTreeWidget(this);
  GridVorlagen->setObjectName("GridVorlagen");
  GridVorlagen->setHeaderLabels({"Name", "Standardvorlage"});
  GridVorlagen->header()->setStretchLastSection(false);
  GridVorlagen->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  MemoInfo = new QPlainTextEdit(this);
  MemoInfo->setObjectName("MemoInfo");
  MemoInfo->setReadOnly(true);
  MemoInfo->setMaximumHeight(70);

  auto button = [this](const char *name, const QString &text) {
    auto *b = new QPushButton(text, this);
    b->setObjectName(name);
    return b;
  };
  bNeu = button("bNeu", "Neue Vorlage");
  bBearbeiten = button("bBearbeiten", "Bearbeiten");
  bUmbenennen = button("bUmbenennen", "Umbenennen");
  bDuplizieren = button("bDuplizieren", "Duplizieren");
  bLoeschen = button("bLoeschen", "Löschen");
  bVorschau = button("bVorschau", "Vorschau");
  bImport = button("bImport", "Import");
  bExport = button("bExport", "Export");
  bBerichtErstellen = button("bBerichtErstellen", m_m.targetButtonText());
  bSchliessen = button("bSchliessen", "Schließen");
  bDatensaetze = button("bDatensaetze", "Datensätze...");
  // Data sets belong to reports only, so the button is hidden for kArtRechnung and disabled
  // without the edit right.
  bDatensaetze->setVisible(m_m.art() != kArtRechnung);
  bDatensaetze->setEnabled(m_m.mayEditDataSets());
  if (!bDatensaetze->isEnabled())
    bDatensaetze->setToolTip("Nutzerdefinierte Datensätze bearbeiten nur Mitarbeiter mit dem Recht, Berichtvorlagen zu bearbeiten.");
  // Import and Export stay hidden until F8 is pressed, see keyPressEvent.
  bImport->hide();
  bExport->hide();
  bBerichtErstellen->setVisible(m_m.targetButtonVisible());

  auto *targets = new QMenu(bBerichtErstellen);
  targets->setObjectName("PopupZiel");
  // Each action carries its ExportTarget as an int, which the triggered handler passes to
  // setTarget.
  for (const ExportTargetInfo &t : exportTargets()) {
    if (t.menuEntry.isEmpty() || t.menuHidden) continue;
    QAction *a = targets->addAction(t.menuEntry);
    a->setCheckable(true);
    a->setData(int(t.target));
  }
  // The check marks are recomputed from m_m.target() on every opening rather than kept in the
  // actions.
  connect(targets, &QMenu::aboutToShow, this, [this, targets] {
    for (QAction *a : targets->actions()) a->setChecked(a->data().toInt() == m_m.target());
  });
  // The button text names the chosen target, so it is refreshed after each change.
  connect(targets, &QMenu::triggered, this, [this](QAction *a) {
    m_m.setTarget(a->data().toInt());
    bBerichtErstellen->setText(m_m.targetButtonText());
  });
  auto *targetMenuButton = button("bZiel", "▾");
  targetMenuButton->setMenu(targets);
  targetMenuButton->setVisible(m_m.targetButtonVisible());

  cbVorschau = new QCheckBox("Vorschau anzeigen", this);
  cbVorschau->setObjectName("cbVorschau");
  cbVorschau->setChecked(m_m.previewTicked());
  MemoFehler = new QPlainTextEdit(this);
  MemoFehler->setObjectName("MemoFehler");
  MemoFehler->setReadOnly(true);
  MemoFehler->hide();
  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName("ProgressBar");
  ProgressBar->setRange(0, 100);
  ProgressBar->hide();
  m_paneHost = new QWidget(this);
  m_paneHost->setObjectName("PanelVorschau");
  m_paneLayout = new QVBoxLayout(m_paneHost);
  m_paneLayout->setContentsMargins(0, 0, 0, 0);
  m_paneLayout->addWidget(MemoFehler);
  m_paneLayout->addWidget(ProgressBar);
  // Without a preview-capable backend the manager is unticked too, so focus changes never start a
  // preparation.
  if (!m_backend || !m_backend->canPreviewPane()) {
    cbVorschau->setChecked(false);
    m_m.setPreviewTicked(false);
    cbVorschau->setEnabled(false);
    cbVorschau->setToolTip(QString::fromUtf8(kNoEngine));
  }

  auto *left = new QWidget(this);
  auto *leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  leftLayout->addWidget(GridVorlagen, 1);
  leftLayout->addWidget(MemoInfo);
  auto *right = new QWidget(this);
  auto *rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->addWidget(cbVorschau);
  rightLayout->addWidget(m_paneHost, 1);
  auto *split = new QSplitter(this);
  split->addWidget(left);
  split->addWidget(right);

  auto *buttons = new QHBoxLayout;
  for (QPushButton *b : {bNeu, bBearbeiten, bUmbenennen, bDuplizieren, bLoeschen, bVorschau, bImport, bExport, bDatensaetze})
    buttons->addWidget(b);
  buttons->addStretch();
  buttons->addWidget(bBerichtErstellen);
  buttons->addWidget(targetMenuButton);
  buttons->addWidget(bSchliessen);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(top);
  layout->addWidget(split, 1);
  layout->addLayout(buttons);
  resize(980, 620);

  // fill() runs whatever the action returns, so the list and buttons are redrawn after a cancelled
  // action as well.
  auto act = [this](bool (TemplateManager::*fn)()) {
    return [this, fn] {
      (m_m.*fn)();
      fill();
    };
  };
  connect(bNeu, &QPushButton::clicked, this, act(&TemplateManager::neu));
  connect(bBearbeiten, &QPushButton::clicked, this, act(&TemplateManager::bearbeiten));
  connect(bUmbenennen, &QPushButton::clicked, this, act(&TemplateManager::umbenennen));
  connect(bDuplizieren, &QPushButton::clicked, this, act(&TemplateManager::duplizieren));
  connect(bLoeschen, &QPushButton::clicked, this, act(&TemplateManager::loeschen));
  connect(bImport, &QPushButton::clicked, this, act(&TemplateManager::importieren));
  connect(bExport, &QPushButton::clicked, this, act(&TemplateManager::exportieren));
  connect(bVorschau, &QPushButton::clicked, this, [this] { m_m.ShowVorlagenPreview(); });
  // The dialog closes with OK only when the manager accepts the current target.
  connect(bBerichtErstellen, &QPushButton::clicked, this, [this] {
    if (m_m.acceptTarget()) accept();
  });
  connect(bSchliessen, &QPushButton::clicked, this, &QDialog::reject);
  connect(bDatensaetze, &QPushButton::clicked, this, [this] {
    // The data set dialog works on calculator1, so both the right and the calculator are checked
    // again at click time.
    if (!m_m.mayEditDataSets() || !m_m.calculator1()) return;
    TFUserDataSets dialog(m_m.handler(), *m_m.calculator1(), this);
    if (dialog.exec() == QDialog::Accepted) m_m.refreshCalculators();
  });
  connect(GridVorlagen, &QTreeWidget::currentItemChanged, this, [this] { focusChanged(); });
  // Group rows carry no id, so toInt() yields 0 and only template rows open the editor, and only
  // while Bearbeiten is enabled.
  connect(GridVorlagen, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
    if (item && item->data(0, Qt::UserRole).toInt() > 0 && bBearbeiten->isEnabled()) bBearbeiten->click();
  });
  connect(cbVorschau, &QCheckBox::toggled, this, [this](bool on) { m_m.setPreviewTicked(on); });

  m_m.onPreviewPrepared = [this](int id, const PrepareResult &r) { showPrepared(id, r); };
  m_m.onPreviewCleared = [this] { clearPane(); };
  // processEvents lets the tree deliver focus changes during a preparation; returning true never
  // stops it.
  m_m.onPreviewProgress = [this](int percent) {
    ProgressBar->show();
    ProgressBar->setValue(qMin(percent * 20, ProgressBar->maximum()));
    QApplication::processEvents();  // focus changes arrive meanwhile
    return true;
  };
  fill();
}

// The manager outlives this dialog, so its callbacks must not keep pointing at destroyed widgets.
TFFastReportVorlagenVerwaltung::~TFFastReportVorlagenVerwaltung() {
  m_m.onPreviewPrepared = nullptr;
  m_m.onPreviewCleared = nullptr;
  m_m.onPreviewProgress = nullptr;
}

// m_filling makes focusChanged ignore the currentItemChanged signals raised by clear() and
// setCurrentItem, so the manager's focus survives the rebuild.
void TFFastReportVorlagenVerwaltung::fill() {
  m_filling = true;
  GridVorlagen->clear();
  const bool g1 = m_m.groupByKategorie1(), g2 = m_m.groupByKategorie2();
  QHash<QString, QTreeWidgetItem *> groups;
  // Groups are found by key; the prefix '1' or '2' keeps main and sub keys apart, and a sub key
  // includes its main category so each main category gets its own subgroups.
  auto group = [&](const QString &key, const QString &text, QTreeWidgetItem *parent) {
    if (QTreeWidgetItem *g = groups.value(key)) return g;
    auto *g = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(GridVorlagen);
    g->setText(0, text.isEmpty() ? QStringLiteral("(ohne Kategorie)") : text);
    g->setFirstColumnSpanned(true);
    g->setExpanded(true);
    groups.insert(key, g);
    return g;
  };
  QTreeWidgetItem *current = nullptr;
  for (const TemplateManager::Row &r : m_m.rows()) {
    QTreeWidgetItem *parent = nullptr;
    // With only sub grouping, parent is null and subgroups sit at the top level; "A"/"X" and
    // "B"/"X" give keys "2A\x1fX" and "2B\x1fX", two top-level groups both titled "X".
    if (g1) parent = group(u'1' + r.kategorie1, r.kategorie1, nullptr);
    if (g2) parent = group(u'2' + r.kategorie1 + u'\x1f' + r.kategorie2, r.kategorie2, parent);
    auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(GridVorlagen);
    item->setText(0, r.usable ? r.name : r.name + QStringLiteral(" (nicht lesbar)"));
    if (!r.usable) item->setToolTip(0, QStringLiteral("Diese Vorlage hat ein fremdes Format und kann nicht verwendet werden."));
    item->setCheckState(1, r.standard ? Qt::Checked : Qt::Unchecked);
    // The standard column only displays the flag; the user cannot toggle it.
    item->setFlags(item->flags() & ~Qt::ItemIsUserCheckable);
    item->setData(0, Qt::UserRole, r.id);
    item->setData(1, Qt::UserRole, r.guid);
    // The manager's focused id is reselected; if that template is gone, no item becomes current.
    if (r.id == m_m.GetSelectedID()) current = item;
  }
  GridVorlagen->expandAll();
  if (current) GridVorlagen->setCurrentItem(current);
  m_filling = false;
  // Buttons are refreshed after m_filling is cleared, from the manager's focus.
  refreshButtons();
}

void TFFastReportVorlagenVerwaltung::refreshButtons() {
  const TemplateManager::Buttons b = m_m.buttons();
  bVorschau->setEnabled(b.vorschau);
  bExport->setEnabled(b.exportieren);
  bBerichtErstellen->setEnabled(b.erstellen);
  // Besides the manager's own flag, Bearbeiten is enabled for a focused standard template whenever
  // duplicating is allowed.
  bBearbeiten->setEnabled(b.bearbeiten || (b.duplizieren && m_m.focusedTemplate() && m_m.focusedTemplate()->GetStandard()));
  bDuplizieren->setEnabled(b.duplizieren);
  bUmbenennen->setEnabled(b.umbenennen);
  bLoeschen->setEnabled(b.loeschen);
  bNeu->setEnabled(b.neu);
  bImport->setEnabled(b.importieren);
  const bool designer = m_backend && m_backend->canDesign();
  for (QPushButton *p : {bNeu, bBearbeiten}) p->setToolTip(designer ? QString() : QString::fromUtf8(kNoDesigner));
  const bool engine = m_backend && m_backend->canProduce();
  for (QPushButton *p : {bVorschau, bBerichtErstellen}) p->setToolTip(engine ? QString() : QString::fromUtf8(kNoEngine));
  // The memo is refreshed together with the buttons, so it follows every focus change.
  MemoInfo->setPlainText(m_m.infoText());
}

void TFFastReportVorlagenVerwaltung::focusChanged() {
  if (m_filling) return;
  QTreeWidgetItem *item = GridVorlagen->currentItem();
  // No item or a group row gives 0, which is passed on as -1, meaning no template.
  const int id = item ? item->data(0, Qt::UserRole).toInt() : 0;
  m_m.setFocused(id > 0 ? id : -1);
  refreshButtons();
}

// The id is not used; each result replaces whatever the pane showed, and a failure leaves the
// error text instead of pages.
void TFFastReportVorlagenVerwaltung::showPrepared(int, const PrepareResult &result) {
  ProgressBar->hide();
  clearPane();
  if (!result.ok) {
    MemoFehler->setPlainText(result.error);
    MemoFehler->show();
    return;
  }
  MemoFehler->hide();
  // If createPreviewPane is unset or returns null, the pane stays empty.
  if (m_backend && m_backend->createPreviewPane) {
    m_pane = m_backend->createPreviewPane(result.prepared, m_paneHost);
    if (m_pane) m_paneLayout->addWidget(m_pane, 1);
  }
}

void TFFastReportVorlagenVerwaltung::clearPane() {
  if (m_pane) {
    // deleteLater defers destruction to the event loop, since this can run while processEvents is
    // dispatching events, possibly to the pane itself.
    m_pane->deleteLater();
    m_pane = nullptr;
  }
}

// F8 reveals Import and Export until the dialog closes; Delete acts only in the tree and goes
// through bLoeschen, so its enabled state decides.
void TFFastReportVorlagenVerwaltung::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_F8) {
    bImport->show();
    bExport->show();
    return;
  }
  if (event->key() == Qt::Key_Delete && GridVorlagen->hasFocus()) {
    if (bLoeschen->isEnabled()) bLoeschen->click();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TFFastReportVorlagenVerwaltung::showEvent(QShowEvent *event) {
  QDialog::showEvent(event);
  // The target may have changed since construction, so the button text is read again.
  bBerichtErstellen->setText(m_m.targetButtonText());
  if (m_m.previewTicked() && m_m.GetSelectedID() > 0 && m_backend && m_backend->canPreviewPane()) {
    const int id = m_m.GetSelectedID();
    // The queued call runs after the window is on screen, and only if the same template is still
    // selected by then.
    QMetaObject::invokeMethod(this, [this, id] {
      if (m_m.GetSelectedID() == id) m_m.setPreviewTicked(true);
    }, Qt::QueuedConnection);
  }
}

} // namespace fv::reports
