/*
 * Builds and runs the panel that shows one element and lets it be edited. The constructor builds
 * command buttons, a stacked widget with a display page and an optional edit page for each entry
 * of elementPages(), a category tree with archive and reminder controls, a shared notes memo, a
 * created/modified line and a tab area. ElementPanelController drives it through showPage,
 * setValues, editValues, setCategories and the other setters, and user changes flow back to it
 * through MarkChanged and the other controller calls. Controls are found again only by the object
 * names that buildPage gives them through page.displayName and page.editName, so those names link
 * building, filling and reading. m_fillingTree stops programmatic check changes in the tree from
 * reaching the controller.
 */
#include "ui/main/ElementPanelWidget.h"
#include "entity/ClassRegistry.h"
#include "entity/dialogs/RechteEditDialog.h"
#include "entity/ElementTypInfo.h"
#include "entity/EntityBeanList.h"
#include "platform/Notifier.h"
#include "ui/main/widgets/OptionalEdits.h"
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QListWidget>
#include <QSlider>
#include <QHeaderView>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>

namespace fv {

namespace {

const QString kIdProperty = QStringLiteral("elementID");
// Placeholder texts that eventFilter removes from a watched line edit when it gets focus, so the
// user types into an empty field.
const QString kPlaceholderLeer = QStringLiteral("<leer>");
const QString kPlaceholderStars = QStringLiteral("*****");

// Makes the bold, mouse-selectable label used for read-only values; its object name is the display
// name that setValues later looks up.
QLabel *displayLabel(const QString &name, QWidget *parent) {
  auto *l = new QLabel(parent);
  l->setObjectName(name);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  // Element data is shown as typed, never interpreted as markup.
  l->setTextFormat(Qt::PlainText);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return l;
}

// An editable combo accepts free text as well as the listed choices; a non-editable one only
// allows the listed entries.
QComboBox *combo(const QString &name, const QStringList &choices, bool editable, QWidget *parent) {
  auto *c = new QComboBox(parent);
  c->setObjectName(name);
  c->setEditable(editable);
  c->addItems(choices);
  return c;
}

// Puts the widgets side by side in an unnamed container and reparents each one; buttons get
// stretch 0, so the inputs take up the spare width. The container has no object name, and that is
// how buildPage's add lambda tells a row apart from a single control.
QWidget *row(QWidget *parent, std::initializer_list<QWidget *> widgets) {
  auto *w = new QWidget(parent);
  auto *l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  for (QWidget *c : widgets) {
    c->setParent(w);
    l->addWidget(c, c->inherits("QPushButton") ? 0 : 1);
  }
  return w;
}

// Created without a parent; row() reparents the button into its container.
QPushButton *dotsButton(const QString &name, const QString &hint) {
  auto *b = new QPushButton(QStringLiteral("..."));
  b->setObjectName(name);
  b->setToolTip(hint);
  b->setMaximumWidth(30);
  return b;
}

// Writes a value into a control of whichever supported type it is; the first matching cast wins,
// and a control of any other type is silently left unchanged.
void setControlValue(QWidget *w, const QVariant &v) {
  if (auto *c = qobject_cast<QCheckBox *>(w)) c->setChecked(v.toBool());
  else if (auto *d = qobject_cast<OptionalDateEdit *>(w)) d->setSerial(v.toDouble());
  else if (auto *n = qobject_cast<OptionalNumberEdit *>(w)) n->setNumber(v.toDouble());
  else if (auto *e = qobject_cast<QLineEdit *>(w)) e->setText(v.toString());
  else if (auto *m = qobject_cast<QPlainTextEdit *>(w)) m->setPlainText(v.toString());
  else if (auto *cb = qobject_cast<QComboBox *>(w)) {
    // An Int value selects by position, which is how index-based status and priority values come
    // back. Otherwise an editable combo takes the text as is, and a non-editable one selects the
    // matching entry or falls back to entry 0, because a failed findText returns -1 and
    // std::max(0, -1) is 0.
    if (v.typeId() == QMetaType::Int) cb->setCurrentIndex(v.toInt());
    else if (cb->isEditable()) cb->setCurrentText(v.toString());
    else cb->setCurrentIndex(std::max(0, cb->findText(v.toString())));
  } else if (auto *s = qobject_cast<QSlider *>(w)) s->setValue(v.toInt());
  else if (auto *l = qobject_cast<QLabel *>(w)) l->setText(v.toString());
}

// Reads a control back as a QVariant; indexChoice makes a combo report its position instead of its
// text. An unsupported type raises an error message and returns an invalid QVariant.
QVariant controlValue(QWidget *w, bool indexChoice) {
  if (auto *c = qobject_cast<QCheckBox *>(w)) return c->isChecked();
  if (auto *d = qobject_cast<OptionalDateEdit *>(w)) return d->serial();
  if (auto *n = qobject_cast<OptionalNumberEdit *>(w)) return n->number();
  if (auto *e = qobject_cast<QLineEdit *>(w)) return e->text();
  if (auto *m = qobject_cast<QPlainTextEdit *>(w)) return m->toPlainText();
  if (auto *cb = qobject_cast<QComboBox *>(w)) return indexChoice ? QVariant(cb->currentIndex()) : QVariant(cb->currentText());
  if (auto *s = qobject_cast<QSlider *>(w)) return s->value();
  if (auto *l = qobject_cast<QLabel *>(w)) return l->text();
  showError(QStringLiteral("GetSetValuesElement-GetSetValue: Keine Implementierung für \"%1\"")
                .arg(QString::fromLatin1(w->metaObject()->className())));
  return {};
}

// The display page carries the page name and the edit page adds "_Edit", e.g. "Aktionen" and
// "Aktionen_Edit"; showPage looks pages up by exactly this name.
QString pageName(const ElementPage &page, bool edit) { return edit ? page.name + QStringLiteral("_Edit") : page.name; }

} // namespace

ElementPanelWidget::ElementPanelWidget(ElementPanelServices services, QWidget *parent)
    : QWidget(parent), m_services(services) {
  // m_services was already copied in the initializer list before services is moved here, so the
  // widget and the controller each hold a set of the callbacks.
  m_controller = std::make_unique<ElementPanelController>(*this, std::move(services));
  auto *outer = new QVBoxLayout(this);
  auto *commands = new QHBoxLayout;
  m_edit = new QPushButton(QStringLiteral("Bearbeiten"), this);
  m_edit->setObjectName(QStringLiteral("MenuBearbeitenEditStart"));
  m_save = new QPushButton(QStringLiteral("Speichern"), this);
  m_save->setObjectName(QStringLiteral("MenuBearbeitenEditSave"));
  m_cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
  m_cancel->setObjectName(QStringLiteral("MenuBearbeitenEditCancel"));
  m_delete = new QPushButton(QStringLiteral("Löschen"), this);
  m_delete->setObjectName(QStringLiteral("MenuBearbeitenEditLoeschen"));
  for (QPushButton *b : {m_edit, m_save, m_cancel, m_delete}) commands->addWidget(b);
  commands->addStretch();
  outer->addLayout(commands);
  // Reads the selection at click time, so each button acts on the element selected at that moment,
  // not on the one selected when the panel was built.
  auto current = [this] { return std::make_pair(m_controller->SelectedElement(), m_controller->SelectedElementClass()); };
  connect(m_edit, &QPushButton::clicked, this, [this, current] {
    auto [e, c] = current();
    m_controller->ShowElement(e, c, -1, emStartEdit);
  });
  connect(m_save, &QPushButton::clicked, this, [this, current] {
    auto [e, c] = current();
    m_controller->ShowElement(e, c, -1, emStopAndSave);
  });
  connect(m_cancel, &QPushButton::clicked, this, [this, current] {
    auto [e, c] = current();
    m_controller->ShowElement(e, c, -1, emStopAndCancel);
  });
  // Deleting does not go through ShowElement; the controller acts on its own current selection.
  connect(m_delete, &QPushButton::clicked, this, [this] { m_controller->DeleteSelectedElement(); });

  m_group = new QGroupBox(this);
  m_group->setObjectName(QStringLiteral("GroupBoxElement"));
  // The page gets most of the height; notes and tab area share the rest.
  outer->addWidget(m_group, 3);
  auto *groupLayout = new QVBoxLayout(m_group);
  auto *top = new QHBoxLayout;
  // The page scrolls inside the panel, so that the window fits small screens.
  auto *scroll = new QScrollArea(m_group);
  scroll->setObjectName(QStringLiteral("ScrollElement"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto *panelElement = new QWidget;
  panelElement->setObjectName(QStringLiteral("PanelElement"));
  auto *pe = new QVBoxLayout(panelElement);
  pe->setContentsMargins(0, 0, 0, 0);
  m_stack = new QStackedWidget(panelElement);
  m_stack->setObjectName(QStringLiteral("PageControlElement"));
  pe->addWidget(m_stack);
  // Index 0 of the stack is an empty page, which showPage uses when nothing is selected or when no
  // page matches the requested name.
  m_empty = new QWidget(m_stack);
  m_stack->addWidget(m_empty);
  // Every page gets a display version, and only pages with hasEdit also get an edit version.
  for (const ElementPage &p : elementPages()) {
    buildPage(p, false);
    if (p.hasEdit) buildPage(p, true);
  }
  // The stretch keeps a short page at the top of the scroll area instead of spreading its rows
  // out.
  pe->addStretch();
  scroll->setWidget(panelElement);
  top->addWidget(scroll, 1);

  auto *merkmale = new QWidget(m_group);
  merkmale->setObjectName(QStringLiteral("PanelMerkmale"));
  auto *ml = new QVBoxLayout(merkmale);
  auto *kennzeichenRow = new QHBoxLayout;
  m_kennzeichen = new QLabel(QStringLiteral("Kategorien und Merkmale:"), merkmale);
  m_kennzeichen->setObjectName(QStringLiteral("lKennzeichen"));
  m_merkmaleEdit = new QPushButton(QStringLiteral("Kategorien bearbeiten"), merkmale);
  m_merkmaleEdit->setObjectName(QStringLiteral("MerkmaleEditButton"));
  m_merkmaleEdit->setFlat(true);
  m_merkmaleEdit->setCursor(Qt::PointingHandCursor);
  kennzeichenRow->addWidget(m_kennzeichen, 1);
  kennzeichenRow->addWidget(m_merkmaleEdit);
  ml->addLayout(kennzeichenRow);
  auto *archivRow = new QHBoxLayout;
  m_archiv = new QCheckBox(merkmale);
  m_archiv->setObjectName(QStringLiteral("cArchiv"));
  m_archivLabel = new QLabel(QStringLiteral("      Archiviert"), merkmale);
  m_archivLabel->setObjectName(QStringLiteral("lArchiv"));
  archivRow->addWidget(m_archiv);
  archivRow->addWidget(m_archivLabel, 1);
  ml->addLayout(archivRow);
  auto *remindRow = new QHBoxLayout;
  auto *remindCaption = new QLabel(QStringLiteral("Erinnern am:"), merkmale);
  m_erinnerung = new OptionalDateEdit(false, merkmale);
  m_erinnerung->setObjectName(QStringLiteral("eErinnerung"));
  m_erinnerungClear = new QPushButton(QStringLiteral("X"), merkmale);
  m_erinnerungClear->setObjectName(QStringLiteral("bErinnerung"));
  m_erinnerungClear->setToolTip(QStringLiteral("Erinnerungsdatum löschen"));
  m_erinnerungClear->setMaximumWidth(30);
  m_erinnerungLabel = new QLabel(merkmale);
  m_erinnerungLabel->setObjectName(QStringLiteral("lErinnerung"));
  remindRow->addWidget(remindCaption);
  remindRow->addWidget(m_erinnerung, 1);
  remindRow->addWidget(m_erinnerungClear);
  remindRow->addWidget(m_erinnerungLabel, 1);
  ml->addLayout(remindRow);
  m_tree = new QTreeWidget(merkmale);
  m_tree->setObjectName(QStringLiteral("TreeMerkmale"));
  m_tree->setColumnCount(2);
  m_tree->setHeaderHidden(true);
  m_tree->setRootIsDecorated(true);
  m_tree->headerItem()->setText(0, QString());
  m_tree->headerItem()->setData(0, Qt::UserRole, QStringLiteral("TreeMerkmaleColumnCheck"));
  m_tree->headerItem()->setData(1, Qt::UserRole, QStringLiteral("TreeMerkmaleColumnName"));
  m_tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  m_tree->header()->setStretchLastSection(true);
  ml->addWidget(m_tree, 1);
  top->addWidget(merkmale);
  connect(m_tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item, int column) {
    // m_fillingTree is set while the tree is being filled, so checks set by code are not reported
    // as user choices; only the check column counts, and its UserRole data holds the category id.
    if (m_fillingTree || column != 0) return;
    m_controller->CategoryChecked(item->data(0, Qt::UserRole).toInt(), item->checkState(0) == Qt::Checked);
  });
  connect(m_merkmaleEdit, &QPushButton::clicked, this, [this] {
    TElementTypInfo *info = m_controller->SelectedElementTypInfo();
    if (!info || !m_categoryEditor) return;
    // Only administrators edit categories; the editor itself asks the rights.
    if (m_categoryEditor(*info) && m_controller->EditMode()) {
      m_controller->ReloadCategories();
    }
  });
  groupLayout->addLayout(top, 3);
  connect(m_erinnerungClear, &QPushButton::clicked, this, [this] {
    // Clearing the reminder date is a change in its own right, so it is reported explicitly.
    m_erinnerung->clear();
    m_controller->MarkChanged();
  });
  wireChange(m_archiv);
  wireChange(m_erinnerung);

  auto *notes = new QWidget(m_group);
  notes->setObjectName(QStringLiteral("PanelBemerkungen"));
  auto *nl = new QVBoxLayout(notes);
  nl->setContentsMargins(0, 0, 0, 0);
  nl->addWidget(new QLabel(QStringLiteral("Notizen:"), notes));
  m_bemerkungen = new QPlainTextEdit(notes);
  m_bemerkungen->setObjectName(QStringLiteral("eBemerkungen"));
  nl->addWidget(m_bemerkungen);
  wireChange(m_bemerkungen);
  groupLayout->addWidget(notes, 1);
  m_info = new QLabel(m_group);
  m_info->setObjectName(QStringLiteral("eInfoCreatedModified"));
  m_info->setTextFormat(Qt::PlainText);
  // Without the change history the line is plain text, not a link.
  if (m_services.showHistory) {
    m_info->setCursor(Qt::PointingHandCursor);
    m_info->setToolTip(QStringLiteral("Änderungsverfolgung anzeigen"));
    // eventFilter turns a mouse release on this label into a request for the change history.
    m_info->installEventFilter(this);
  }
  groupLayout->addWidget(m_info);

  m_tabs = new QTabWidget(this);
  m_tabs->setObjectName(QStringLiteral("cxPageControl1"));
  // Each sheet is identified by its object name, which tabSheet looks up; "&&" shows a single
  // ampersand in the tab caption.
  for (const auto &[name, caption] : {std::pair{"cxTabSheetRef", "Verknüpfungen"}, std::pair{"cxTabSheetData", "Zusatzdaten"},
                                      std::pair{"cxTabSheetEmail", "Email"},
                                      std::pair{"cxTabSheetRechnung", "Angebote && Rechnungen"}}) {
    auto *sheet = new QWidget(m_tabs);
    sheet->setObjectName(QString::fromLatin1(name));
    m_tabs->addTab(sheet, QString::fromUtf8(caption));
  }
  // Keeps the tab area at least about six text lines tall while the element page takes up the
  // rest.
  m_tabs->setMinimumHeight(m_tabs->fontMetrics().height() * 6);
  outer->addWidget(m_tabs, 1);

  // Starting state: the empty page, a caption saying nothing is selected, all commands disabled,
  // and picker buttons that match the absence of a picker.
  showPage(nullptr, false);
  setCaption(QStringLiteral("Es ist nichts ausgewählt."));
  setCommandStates(false, false, false, false);
  updatePickerButtons();
  // Focus is moved only while the panel is visible; focusFirstField itself acts only once after
  // each showPage in edit mode.
  connect(m_controller.get(), &ElementPanelController::StateChanged, this, [this] {
    if (isVisible()) focusFirstField();
  });
}

// Picker buttons are built before any picker is set, so their enabled state is refreshed here.
void ElementPanelWidget::setPicker(Picker picker) {
  m_picker = std::move(picker);
  updatePickerButtons();
}

void ElementPanelWidget::setCategoryEditor(std::function<bool(const TElementTypInfo &)> editor) {
  m_categoryEditor = std::move(editor);
  // The edit button is shown only while editing, when an editor exists and when the tree is shown
  // to the user.
  m_merkmaleEdit->setVisible(m_editMode && m_categoryEditor && m_tree->isVisibleTo(this));
}

void ElementPanelWidget::updatePickerButtons() {
  // All picker buttons of every page share one state: they are enabled exactly when a picker
  // callback is set.
  for (QPushButton *b : std::as_const(m_pickerButtons)) {
    b->setEnabled(bool(m_picker));
    b->setToolTip(m_picker ? QStringLiteral("Auswählen") : QStringLiteral("Die Auswahl ist nicht verfügbar."));
  }
}

void ElementPanelWidget::focusFirstField() {
  if (!m_focusFirst || !m_editMode) return;
  // The flag is cleared before the search, so even a page with no suitable input does not retry on
  // the next StateChanged.
  m_focusFirst = false;
  QWidget *page = currentPage();
  // The first input in tab order; labels and buttons take no text.
  for (QWidget *w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
    // The focus chain runs through the whole window, so widgets outside the current page and
    // hidden, disabled or unfocusable ones are skipped until the chain comes back to the page.
    if (!page->isAncestorOf(w) || !w->isEnabled() || !w->isVisibleTo(page) || w->focusPolicy() == Qt::NoFocus) continue;
    if (w->inherits("QAbstractButton") || w->inherits("QLabel")) continue;
    w->setFocus(Qt::OtherFocusReason);
    return;
  }
}

ElementPanelWidget::~ElementPanelWidget() = default;

void ElementPanelWidget::wireChange(QWidget *w) {
  auto mark = [this] { m_controller->MarkChanged(); };
  // Connects a control's change signal to MarkChanged; only the five listed types are supported,
  // and any other type raises an error that names the control.
  if (auto *c = qobject_cast<QCheckBox *>(w)) connect(c, &QCheckBox::toggled, this, mark);
  else if (auto *e = qobject_cast<QLineEdit *>(w)) connect(e, &QLineEdit::textChanged, this, mark);
  else if (auto *m = qobject_cast<QPlainTextEdit *>(w)) connect(m, &QPlainTextEdit::textChanged, this, mark);
  else if (auto *cb = qobject_cast<QComboBox *>(w)) {
    // Both signals are connected so that typed text and a picked entry both count as changes; one
    // selection can therefore call MarkChanged twice.
    connect(cb, &QComboBox::currentTextChanged, this, mark);
    connect(cb, &QComboBox::currentIndexChanged, this, mark);
  } else if (auto *s = qobject_cast<QSlider *>(w)) connect(s, &QSlider::valueChanged, this, mark);
  else
    showError(QStringLiteral("AssignOnChangeEvent: Typ für \"%1\" (%2) unbekannt.")
                  .arg(w->objectName(), QString::fromLatin1(w->metaObject()->className())));
}

// Builds one display page or one edit page as a form. The object names made here through
// page.displayName and page.editName are what setValues, editValues, setPartner and the other
// lookups search for, so renaming a control breaks them.
void ElementPanelWidget::buildPage(const ElementPage &page, bool edit) {
  auto *w = new QWidget(m_stack);
  w->setObjectName(pageName(page, edit));
  auto *form = new QFormLayout(w);
  auto add = [&](const QString &caption, QWidget *control) {
    // Appends a colon unless the caption is empty or already ends with one, e.g. "Status" becomes
    // "Status:" and "Kunde:" stays as it is.
    form->addRow(caption.isEmpty() || caption.endsWith(u':') ? caption : caption + u':', control);
    // Only edit pages report changes, and labels never do; a named control is wired directly.
    if (!edit || control->inherits("QLabel")) return;
    if (!control->objectName().isEmpty()) {
      wireChange(control);
      return;
    }
    // A row of controls: its named inputs, not the buttons.
    for (QWidget *c : control->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
      if (!c->objectName().isEmpty() && !c->inherits("QPushButton") && !c->inherits("QLabel")) wireChange(c);
  };
  // Display pages get a clickable label whose clickPartner property names the association;
  // setValues later stores the partner id on it. Edit pages get a label starting with elementID -1
  // and a picker button. The edit row is added straight to the form, so the caption is used as is
  // and nothing is wired; setPartner reports the change instead.
  auto partnerRow = [&](const QString &association, const QString &caption) {
    if (!edit) {
      QLabel *l = displayLabel(page.displayName(association), w);
      l->setCursor(Qt::PointingHandCursor);
      l->setProperty("clickPartner", association);
      l->installEventFilter(this);
      add(caption, l);
      return;
    }
    auto *label = new QLabel(w);
    label->setObjectName(page.editName(association));
    label->setProperty("elementID", -1);
    QPushButton *b = dotsButton(page.editName(association) + QStringLiteral("Button"), QString());
    m_pickerButtons << b;
    connect(b, &QPushButton::clicked, this, [this, association] { pickPartner(association); });
    form->addRow(caption, row(w, {label, b}));
  };
  // The parent is picked from the element's own class and the customer from TEBKunde; see
  // pickPartner.
  if (page.has(psParent)) partnerRow(QStringLiteral("Parent"), page.parentLabel);
  if (page.has(psKunde)) partnerRow(QStringLiteral("Kunde"), QStringLiteral("Kunde:"));
  // On the edit page the number can be typed or set with the two buttons; the "automatisch" button
  // is disabled when no options service is given.
  if (page.has(psStammnummer)) {
    if (edit) {
      auto *e = new QLineEdit(w);
      e->setObjectName(page.editName(QStringLiteral("Stammnummer")));
      auto *automatisch = new QPushButton(QStringLiteral("automatisch"));
      automatisch->setObjectName(page.editName(QStringLiteral("StammnummerAutomatisch")));
      automatisch->setToolTip(QStringLiteral("Automatische Stammnummern einstellen"));
      auto *halb = new QPushButton(QStringLiteral("halbautomatisch"));
      halb->setObjectName(page.editName(QStringLiteral("StammnummerHalbautomatisch")));
      halb->setToolTip(QStringLiteral("Eine neue Stammnummer aus dem automatischen Pool vergeben"));
      connect(automatisch, &QPushButton::clicked, this, [this] { m_controller->StammnummerOptions(); });
      if (!m_services.openStammnummerOptions) {
        automatisch->setEnabled(false);
        automatisch->setToolTip(QStringLiteral("Die Optionen der Stammnummern sind nicht verfügbar."));
      }
      connect(halb, &QPushButton::clicked, this, [this] { m_controller->StammnummerHalbautomatisch(); });
      add(QStringLiteral("Stammnummer"), row(w, {e, automatisch, halb}));
    } else {
      add(QStringLiteral("Stammnummer"), displayLabel(page.displayName(QStringLiteral("Stammnummer")), w));
    }
  }
  for (const PageField &f : page.fields) {
    // Notes are skipped here unless the page has its own memo; otherwise the shared memo below the
    // page shows them.
    if (f.field == QLatin1String("Bemerkungen") && !page.ownNotesMemo()) continue;
    const QString suffix = f.controlSuffix();
    // Display pages show booleans as disabled checkboxes, memos as read-only text and everything
    // else as bold labels.
    if (!edit) {
      if (f.kind == pkBoolean) {
        auto *c = new QCheckBox(w);
        c->setObjectName(page.displayName(suffix));
        c->setEnabled(false);
        add(f.caption, c);
      } else if (f.kind == pkMemo) {
        auto *m = new QPlainTextEdit(w);
        m->setObjectName(page.displayName(suffix));
        m->setReadOnly(true);
        add(f.caption, m);
      } else {
        QLabel *l = displayLabel(page.displayName(suffix), w);
        // Addresses are links only where something opens them.
        const bool web = f.field == QLatin1String("Web");
        if (page.has(psEmailCheck) && (web || (f.field.startsWith(QLatin1String("Email")) && m_services.newEmail))) {
          l->setCursor(Qt::PointingHandCursor);
          l->setProperty("clickField", f.field);
          l->installEventFilter(this);
        }
        add(f.caption, l);
      }
      continue;
    }
    // On edit pages the control kind decides first, and only fields without a special combo kind
    // fall back to their data kind.
    const QString name = page.editName(suffix);
    QWidget *control = nullptr;
    if (f.controlKind == PageControl::FixedCombo) {
      control = combo(name, f.choices, true, w);
    } else if (f.controlKind == PageControl::ConfigCombo) {
      // Without a choice list service the combo starts empty but still accepts typed text.
      const QStringList choices = m_services.choiceList ? m_services.choiceList(f.configList) : QStringList();
      QComboBox *c = combo(name, choices, true, w);
      add(f.caption, row(w, {c, choiceListButton(c, f.configList)}));
      // The row has already been added together with its list button, so the common add below is
      // skipped.
      continue;
    } else if (f.kind == pkMemo) {
      auto *m = new QPlainTextEdit(w);
      m->setObjectName(name);
      control = m;
    } else if (f.kind == pkBoolean) {
      auto *c = new QCheckBox(w);
      c->setObjectName(name);
      control = c;
      // On the Aktionen page, ticking "Erledigt" clears the reminder date, except while the
      // controller's NoEvents() is true.
      if (page.name == QLatin1String("Aktionen") && f.field == QLatin1String("Erledigt"))
        connect(c, &QCheckBox::toggled, this, [this](bool on) {
          if (on && !m_controller->NoEvents()) m_erinnerung->clear();
        });
    } else if (f.kind == pkDate || f.kind == pkDateTime) {
      control = new OptionalDateEdit(f.kind == pkDateTime, w);
      control->setObjectName(name);
    } else if (f.kind == pkInteger || f.kind == pkFloat) {
      control = new OptionalNumberEdit(f.kind == pkInteger, w);
      control->setObjectName(name);
    } else {
      auto *e = new QLineEdit(w);
      e->setObjectName(name);
      // Sets the limit on how many characters can be typed into a plain text field.
      e->setMaxLength(32767);
      control = e;
    }
    add(f.caption, control);
  }
  // Login pages get a password field and a button for login and user rights. On the edit page the
  // filter clears a placeholder when the field gets focus; since the field sits in a row added
  // straight to the form, it is wired here explicitly.
  if (page.has(psLoginPasswort)) {
    if (edit) {
      auto *e = new QLineEdit(w);
      e->setObjectName(page.editName(QStringLiteral("Passwort")));
      e->installEventFilter(this);
      auto *neu = new QPushButton(QStringLiteral("Neu"));
      neu->setObjectName(page.editName(QStringLiteral("PasswortNeu")));
      connect(neu, &QPushButton::clicked, this, [this, e] {
        // A new random password is set only after the user confirms with OK.
        if (ask(QStringLiteral("Es wird jetzt ein neues Zufallspasswort vergeben. Sie können auch selbst ein Passwort "
                               "eintragen."),
                mbOK | mbCancel, mbOK) == mbOK)
          e->setText(ElementPanelController::randomPassword());
      });
      wireChange(e);
      form->addRow(QStringLiteral("Passwort:"), row(w, {e, neu}));
    } else {
      add(QStringLiteral("Passwort"), displayLabel(page.displayName(QStringLiteral("Passwort")), w));
    }
    auto *rechte = new QPushButton(QStringLiteral("Login und Nutzerrechte"), w);
    rechte->setObjectName(edit ? page.editName(QStringLiteral("Rechte")) : page.displayName(QStringLiteral("Rechte")));
    rechte->setToolTip(QStringLiteral("Die Rechte dieses Mitarbeiters bearbeiten"));
    connect(rechte, &QPushButton::clicked, this, [this] { m_controller->EditRights(); });
    // The rights button appears on both page versions but is enabled only when an editRights
    // service exists.
    rechte->setEnabled(bool(m_services.editRights));
    form->addRow(QString(), rechte);
  }
  if (page.has(psProjektStatus)) {
    if (edit) {
      // The same list id goes to the list button below, so refilling after an edit uses the same
      // list; without a service a built-in default list is used.
      const QStringList choices = m_services.choiceList ? m_services.choiceList(1004) : projektStatusDefaultChoices();
      QComboBox *c = combo(page.editName(QStringLiteral("Status")), choices, false, w);
      add(QStringLiteral("Status"), row(w, {c, choiceListButton(c, 1004)}));
      // Progress is a percentage from 0 to 100.
      auto *s = new QSlider(Qt::Horizontal, w);
      s->setObjectName(page.editName(QStringLiteral("Fortschritt")));
      s->setRange(0, 100);
      add(QStringLiteral("Fortschritt"), s);
    } else {
      add(QStringLiteral("Status"), displayLabel(page.displayName(QStringLiteral("Status")), w));
      add(QStringLiteral("Fortschritt"), displayLabel(page.displayName(QStringLiteral("Fortschritt")), w));
    }
  }
  if (page.has(psAufgabeStatus)) {
    if (edit) {
      // Non-editable combos, which editValues reads back by position on these pages.
      add(QStringLiteral("Priorität"), combo(page.editName(QStringLiteral("Priority")), aufgabePriorityChoices(), false, w));
      add(QStringLiteral("Status"), combo(page.editName(QStringLiteral("Status")), aufgabeStatusChoices(), false, w));
    } else {
      add(QStringLiteral("Priorität"), displayLabel(page.displayName(QStringLiteral("Priority")), w));
      add(QStringLiteral("Status"), displayLabel(page.displayName(QStringLiteral("Status")), w));
    }
  }
  if (page.has(psWiederholung)) {
    if (edit) {
      // The end-date controls follow the recurrence choice and the "endlos" box; see
      // updateRecurrenceEnabled.
      QComboBox *c = combo(page.editName(QStringLiteral("Wiederholung")), wiederholungChoices(), false, w);
      auto *endlos = new QCheckBox(QStringLiteral("endlos"), w);
      endlos->setObjectName(page.editName(QStringLiteral("WiederholungEndlos")));
      auto *ende = new OptionalDateEdit(false, w);
      ende->setObjectName(page.editName(QStringLiteral("WiederholungEnde")));
      add(QStringLiteral("Wiederholung"), c);
      add(QStringLiteral("Wiederholung bis"), row(w, {ende, endlos}));
      connect(c, &QComboBox::currentIndexChanged, this, [this, w] { updateRecurrenceEnabled(w); });
      connect(endlos, &QCheckBox::toggled, this, [this, w] { updateRecurrenceEnabled(w); });
    } else {
      add(QStringLiteral("Wiederholung"), displayLabel(page.displayName(QStringLiteral("Wiederholung")), w));
      add(QStringLiteral("Wiederholung bis"), displayLabel(page.displayName(QStringLiteral("WiederholungEnde")), w));
    }
  }
  m_stack->addWidget(w);
}

// Makes the "..." button beside a combo and records the combo with its list id, so
// refreshChoiceLists can refill it later. The button is disabled without an editChoiceList
// service, and the combo is refilled only when the controller reports that the list was edited.
QPushButton *ElementPanelWidget::choiceListButton(QComboBox *target, int listId) {
  QPushButton *b = dotsButton(target->objectName() + QStringLiteral("Button"),
                              QStringLiteral("Die Werte in der Auswahlliste bearbeiten oder neue hinzufügen"));
  m_choiceLists.append({target, listId});
  b->setEnabled(bool(m_services.editChoiceList));
  connect(b, &QPushButton::clicked, this, [this, target, listId] {
    QStringList items;
    if (m_controller->EditChoiceList(listId, items)) refillChoices(target, items);
  });
  return b;
}

void ElementPanelWidget::refillChoices(QComboBox *target, const QStringList &items) {
  // The old text and position are saved before the list is rebuilt, so the selection can be
  // restored afterwards.
  const QString text = target->currentText();
  const int index = target->currentIndex();
  {
    // Signals are blocked during the rebuild, so clearing and refilling do not count as user
    // changes.
    const QSignalBlocker blocker(target);
    target->clear();
    target->addItems(items);
    if (target->isEditable()) {
      // An editable combo keeps its old text even when the new list no longer contains it; the
      // index is then -1.
      target->setCurrentIndex(int(items.indexOf(text)));
      target->setCurrentText(text);
    } else {
      const int found = int(items.indexOf(text));
      // A non-editable combo keeps the same entry, or else stays at its old position clamped to
      // the last entry; e.g. old index 4 and three new items gives min(4, 2) = 2, and an empty
      // list gives -1.
      target->setCurrentIndex(found >= 0 ? found : std::min(index, int(items.size()) - 1));
    }
  }
  // A state kept by its position counts as changed when the position moved.
  if (!target->isEditable() && target->currentIndex() != index) m_controller->MarkChanged();
}

// Refills only the combos of the given page, each from the current contents of its list; without a
// choice list service nothing is changed.
void ElementPanelWidget::refreshChoiceLists(QWidget *page) {
  if (!m_services.choiceList) return;
  for (const auto &[combo, listId] : m_choiceLists)
    if (page->isAncestorOf(combo)) refillChoices(combo, m_services.choiceList(listId));
}

void ElementPanelWidget::openEmployeeRights(const RechteEditLogic::Context &context, int employeeID,
                                            QWidget *parent) {
  // Opens the rights dialog for the given employee with the caller's context and parent.
  TFRechte_Edit::Execute(context, parent, employeeID);
}

// The names searched for are fixed "TermineEdit" names, so the update only affects a page that has
// these three controls and does nothing elsewhere.
void ElementPanelWidget::updateRecurrenceEnabled(QWidget *page) {
  auto *c = page->findChild<QComboBox *>(QStringLiteral("TermineEditWiederholung"));
  auto *endlos = page->findChild<QCheckBox *>(QStringLiteral("TermineEditWiederholungEndlos"));
  auto *ende = page->findChild<OptionalDateEdit *>(QStringLiteral("TermineEditWiederholungEnde"));
  if (!c || !endlos || !ende) return;
  // Entry 0 means no recurrence, which disables both end controls; "endlos" also disables the end
  // date.
  const bool any = c->currentIndex() > 0;
  endlos->setEnabled(any);
  ende->setEnabled(any && !endlos->isChecked());
}

bool ElementPanelWidget::eventFilter(QObject *watched, QEvent *event) {
  // A release on the created/modified line opens the change history and is consumed.
  if (event->type() == QEvent::MouseButtonRelease && watched == m_info) {
    m_controller->ShowChangeHistory();
    return true;
  }
  if (event->type() == QEvent::MouseButtonRelease)
    if (auto *l = qobject_cast<QLabel *>(watched)) {
      const QString association = l->property("clickPartner").toString();
      const int partner = l->property("elementID").toInt();
      // A display partner label with a positive id opens that partner. The click is consumed even
      // when no class can be found, but a label without a partner passes on.
      if (!association.isEmpty() && partner > 0) {
        // Shows the parent or the customer.
        const TEntityBeanClass *own = m_controller->SelectedElementClass();
        // A customer is always opened as TEBKunde and a parent as the selected element's own
        // class.
        const QString cls = association == QLatin1String("Kunde") ? QStringLiteral("TEBKunde")
                                                                  : (own ? own->ClassName() : QString());
        if (!cls.isEmpty()) m_controller->ShowElementByID(partner, cls, emShow, true);
        return true;
      }
      const QString field = l->property("clickField").toString();
      // A web address opens as such; an email label starts a new email only when it has text and a
      // newEmail service exists. These clicks are not consumed.
      if (field == QLatin1String("Web")) m_controller->OpenWebAddress(l->text());
      else if (!field.isEmpty() && !l->text().trimmed().isEmpty() && m_services.newEmail)
        m_services.newEmail(m_controller->SelectedElement(), l->text().trimmed());
    }
  if (event->type() == QEvent::FocusIn)
    if (auto *e = qobject_cast<QLineEdit *>(watched))
      if (e->text() == kPlaceholderLeer || e->text() == kPlaceholderStars) e->clear();
  return QWidget::eventFilter(watched, event);
}

// True only when the class name is registered, a bean with this id is in the global list, and that
// bean's class is the same registered class object.
bool ElementPanelWidget::CanShow(int id, const QString &ebClass) const {
  const TEntityBeanClass *cls = TEBClasses::Instance().Find(ebClass);
  TEntityBean *b = TEntityBeanGlobalList::Instance().FindOrNil(id);
  return cls && b && &b->EntityBeanClass() == cls;
}

QWidget *ElementPanelWidget::currentPage() const { return m_stack->currentWidget(); }

void ElementPanelWidget::pickPartner(const QString &association) {
  const TEntityBeanClass *own = m_controller->SelectedElementClass();
  if (!own || !m_picker) return;
  const TEntityBeanClass *cls = own;
  // A customer is picked from TEBKunde, and any other association from the selected element's own
  // class.
  if (association == QLatin1String("Kunde")) cls = TEBClasses::Instance().Find(QStringLiteral("TEBKunde"));
  auto *label = currentPage()->findChild<QLabel *>(m_page->editName(association));
  if (!cls || !label) return;
  // The picker gets the current id to start from. A result of 0 leaves everything as it is, and a
  // negative result is stored as is with an empty caption.
  const int picked = m_picker(*cls, label->property("elementID").toInt());
  if (picked == 0) return;
  setPartner(association, picked, picked > 0 ? m_controller->partnerCaption(picked, *cls) : QString());
}

void ElementPanelWidget::setPartner(const QString &association, int id, const QString &caption) {
  // Searches only the current page, so a partner is set only while its edit label is shown; the
  // change is reported only when that label exists.
  if (!m_page) return;
  if (auto *label = currentPage()->findChild<QLabel *>(m_page->editName(association))) {
    label->setProperty("elementID", id);
    label->setText(caption);
    m_controller->MarkChanged();
  }
}

// Shows the matching page and switches the controls around the page between showing and editing.
// If no page has the requested name, e.g. an edit page of a page without hasEdit, the empty page
// is shown, while m_page and m_editMode still keep the request.
void ElementPanelWidget::showPage(const ElementPage *page, bool edit) {
  m_page = page;
  m_editMode = edit;
  QWidget *target = m_empty;
  if (page)
    if (QWidget *w = m_stack->findChild<QWidget *>(pageName(*page, edit), Qt::FindDirectChildrenOnly)) target = w;
  // Only the current page counts for the panel's size, not the largest one.
  for (int i = 0; i < m_stack->count(); ++i) {
    QWidget *p = m_stack->widget(i);
    p->setSizePolicy(p == target ? QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred)
                                 : QSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored));
  }
  m_stack->setCurrentWidget(target);
  m_stack->updateGeometry();
  // Lets focusFirstField run once for this edit page.
  m_focusFirst = edit && page;
  // The shared memo is shown only for pages without their own notes memo and not on offer/invoice
  // pages.
  const bool notesVisible = page && !page->ownNotesMemo() && !page->has(psAngebotRechnung);
  m_bemerkungen->parentWidget()->setVisible(notesVisible);
  // Editing: its own colour, all four edges, no scroll bars; showing: the
  // panel's colour, no edges, a vertical scroll bar.
  m_bemerkungen->setReadOnly(!edit);
  m_bemerkungen->setFrameShape(edit ? QFrame::Box : QFrame::NoFrame);
  m_bemerkungen->setVerticalScrollBarPolicy(edit ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
  m_bemerkungen->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPalette memo = m_bemerkungen->parentWidget()->palette();
  if (!edit) memo.setColor(QPalette::Base, memo.color(QPalette::Window));
  m_bemerkungen->setPalette(memo);
  m_archiv->setEnabled(edit);
  m_archivLabel->setText(edit ? QStringLiteral("      Archivieren") : QStringLiteral("      Archiviert"));
  m_erinnerung->setVisible(edit);
  m_erinnerungClear->setVisible(edit);
  m_erinnerungLabel->setVisible(!edit);
  m_kennzeichen->setText(edit ? QStringLiteral("Kategorien/Merkmale zuweisen:")
                              : QStringLiteral("Kategorien und Merkmale:"));
  // Shown without checking the tree's visibility; setCategories narrows it later by availability.
  m_merkmaleEdit->setVisible(edit && m_categoryEditor);
  // The tab area belongs to an element page; offers and invoices work through dialogs.
  m_tabs->setVisible(page && !page->has(psAngebotRechnung));
  // The invoice tab is shown only on pages with psEmailCheck.
  const int rechnung = m_tabs->indexOf(tabSheet(QStringLiteral("cxTabSheetRechnung")));
  m_tabs->setTabVisible(rechnung, page && page->has(psEmailCheck));
}

QWidget *ElementPanelWidget::tabSheet(const QString &name) const {
  return m_tabs->findChild<QWidget *>(name);
}

// Adds the nodes and their children recursively; each item keeps its category id in column 0 so
// the tree's change handler and updateCategoryChecks can map it back. Items are checkable only
// while editing, and items with children start expanded.
void ElementPanelWidget::addCategoryItems(QTreeWidgetItem *parent, const QList<CategoryTree::Node> &nodes,
                                          const CategoryTree &tree, bool edit) {
  for (const CategoryTree::Node &n : nodes) {
    auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_tree);
    item->setData(0, Qt::UserRole, n.id);
    item->setText(1, n.name);
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (edit) flags |= Qt::ItemIsUserCheckable;
    item->setFlags(flags);
    item->setCheckState(0, tree.isChecked(n.id) ? Qt::Checked : Qt::Unchecked);
    addCategoryItems(item, n.children, tree, edit);
    if (!n.children.isEmpty()) item->setExpanded(true);
  }
}

void ElementPanelWidget::setCategories(const CategoryTree &tree, bool available, bool edit) {
  // Set while the tree is rebuilt, so setting check states does not trigger CategoryChecked.
  m_fillingTree = true;
  m_tree->clear();
  addCategoryItems(nullptr, tree.nodes(edit), tree, edit);
  // The check column is hidden while only showing.
  m_tree->setColumnHidden(0, !edit);
  // The branches go with the names when the check column is hidden.
  m_tree->setTreePosition(edit ? 0 : 1);
  m_tree->setVisible(available);
  m_kennzeichen->setVisible(available);
  // The edit button needs categories, edit mode and an editor together.
  m_merkmaleEdit->setVisible(available && edit && m_categoryEditor);
  m_fillingTree = false;
}

// Updates check states by category id without rebuilding the tree, so expansion and selection stay
// as they are.
void ElementPanelWidget::updateCategoryChecks(const CategoryTree &tree) {
  m_fillingTree = true;
  for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
    (*it)->setCheckState(0, tree.isChecked((*it)->data(0, Qt::UserRole).toInt()) ? Qt::Checked : Qt::Unchecked);
  m_fillingTree = false;
}

// Acts only on an edit page. An empty optional keeps the current text and only changes whether the
// field can be edited.
void ElementPanelWidget::setStammnummer(const std::optional<QString> &text, bool enabled) {
  if (!m_page || !m_editMode) return;
  auto *e = currentPage()->findChild<QLineEdit *>(m_page->editName(QStringLiteral("Stammnummer")));
  if (!e) return;
  if (text) e->setText(*text);
  e->setEnabled(enabled);
}

void ElementPanelWidget::setCaption(const QString &caption) { m_group->setTitle(caption); }

// Fills the current page from key/value pairs. Archiv, Erinnerung and shared notes go to the
// controls around the page. Keys ending in "Caption" and StammnummerEnabled are companion values
// read alongside other keys. Other keys are mapped to a control suffix through the page's fields
// and looked up by display or edit name; keys without a control are ignored.
void ElementPanelWidget::setValues(const ElementPage &page, const PageValues &values, bool edit) {
  QWidget *w = currentPage();
  // Another workstation or dialog may have changed the choice lists.
  if (edit) refreshChoiceLists(w);
  for (auto it = values.begin(); it != values.end(); ++it) {
    const QString &key = it.key();
    if (key == QLatin1String("Archiv")) {
      m_archiv->setChecked(it.value().toBool());
      continue;
    }
    if (key == QLatin1String("Erinnerung")) {
      if (edit) m_erinnerung->setSerial(it.value().toDouble());
      else m_erinnerungLabel->setText(it.value().toString());
      continue;
    }
    if (key == QLatin1String("Bemerkungen") && !page.ownNotesMemo()) {
      m_bemerkungen->setPlainText(it.value().toString());
      continue;
    }
    if (key.endsWith(QLatin1String("Caption")) || key == QLatin1String("StammnummerEnabled")) continue;
    QString suffix = key;
    // When several fields share a key, the last one decides the suffix.
    for (const PageField &f : page.fields)
      if (f.field == key) suffix = f.controlSuffix();
    QWidget *control = w->findChild<QWidget *>(edit ? page.editName(suffix) : page.displayName(suffix));
    if (!control) continue;
    // Partner keys store the id on the label and take its text from the companion key, e.g.
    // "Kunde" takes its text from "KundeCaption".
    if (key == QLatin1String("Parent") || key == QLatin1String("Kunde")) {
      control->setProperty("elementID", it.value().toInt());
      if (auto *l = qobject_cast<QLabel *>(control)) l->setText(values.value(key + QStringLiteral("Caption")).toString());
      continue;
    }
    setControlValue(control, it.value());
  }
  // The number field is enabled unless the values explicitly set StammnummerEnabled to false.
  if (edit && page.has(psStammnummer))
    if (QWidget *c = w->findChild<QWidget *>(page.editName(QStringLiteral("Stammnummer"))))
      c->setEnabled(values.value(QStringLiteral("StammnummerEnabled"), true).toBool());
  // Runs after all values are set, so the end controls match the loaded recurrence.
  if (edit && page.has(psWiederholung)) updateRecurrenceEnabled(w);
}

void ElementPanelWidget::setCreatedModified(const QString &text) { m_info->setText(text); }

// Reads the current edit page into key/value pairs for saving: the archive flag and reminder
// always, every field by its text, the partner ids, and then the extra controls of the special
// page sections.
PageValues ElementPanelWidget::editValues(const ElementPage &page) const {
  PageValues v;
  QWidget *w = currentPage();
  v.insert(QStringLiteral("Archiv"), m_archiv->isChecked());
  v.insert(QStringLiteral("Erinnerung"), m_erinnerung->serial());
  // On project and task status pages the status and priority combos are saved by position instead
  // of by text.
  const bool indexCombos = page.has(psProjektStatus) || page.has(psAufgabeStatus);
  for (const PageField &f : page.fields) {
    if (f.field == QLatin1String("Bemerkungen") && !page.ownNotesMemo()) {
      v.insert(f.field, m_bemerkungen->toPlainText());
      continue;
    }
    if (QWidget *c = w->findChild<QWidget *>(page.editName(f.controlSuffix()))) v.insert(f.field, controlValue(c, false));
  }
  for (const char *key : {"Parent", "Kunde"})
    if (QWidget *c = w->findChild<QWidget *>(page.editName(QString::fromLatin1(key))))
      v.insert(QString::fromLatin1(key), c->property("elementID").toInt());
  for (const char *key : {"Stammnummer", "Passwort", "Status", "Fortschritt", "Priority", "Wiederholung",
                          "WiederholungEndlos", "WiederholungEnde"}) {
    const QString k = QString::fromLatin1(key);
    // Keys already read from the fields are kept, except on status pages, where all extra keys are
    // read again so Status and Priority end up as positions, e.g. 2 instead of the entry's text.
    if (v.contains(k) && !indexCombos) continue;
    if (QWidget *c = w->findChild<QWidget *>(page.editName(k)))
      v.insert(k, controlValue(c, k == QLatin1String("Status") || k == QLatin1String("Priority")
                                      ? indexCombos
                                      : false));
  }
  return v;
}

// Enabled edit, save and cancel buttons are shown in bold; the delete button is only enabled or
// disabled.
void ElementPanelWidget::setCommandStates(bool edit, bool save, bool cancel, bool remove) {
  m_edit->setEnabled(edit);
  m_save->setEnabled(save);
  m_cancel->setEnabled(cancel);
  m_delete->setEnabled(remove);
  for (QPushButton *b : {m_edit, m_save, m_cancel}) {
    QFont f = b->font();
    f.setBold(b->isEnabled());
    b->setFont(f);
  }
}

void ElementPanelWidget::commitPendingEdit() {
  // Takes focus from the focused child, so that control gets its focus-out handling before values
  // are read.
  if (QWidget *f = focusWidget()) f->clearFocus();
}

} // namespace fv
