/*
 * Two modal dialogs. TFElementEmailSelection picks one of several addresses, and TFEmailSenden is
 * the mail window over an EmailComposer, which holds the mail state. The window builds its widgets
 * once; loadFromComposer copies the composer's values into them, and storeToComposer copies edits
 * back before each action that reads or changes the composer: sender or mode switch, row
 * reference, save and send. The m_loading flag is set while code fills widgets, so the change
 * signals that filling fires don't write back or reformat text. In read-only mode the text stack
 * shows the browser and the assignments panel; otherwise it shows the plain or HTML editor.
 */
#include "mail/sending/FEmailSenden.h"

#include "mail/content/EmailBrowser.h"
#include "mail/sending/AttachmentFiles.h"
#include "model/EBEmail.h"
#include "platform/Notifier.h"

#include <QAction>
#include <QColorDialog>
#include <QComboBox>
#include <QCompleter>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTextList>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

using namespace fv::mail;

namespace {
// Sets the object name and returns the same pointer, so a widget can be created and named in one
// expression; updateFormatControls later finds actions by these names.
template <class W> W *named(W *w, const char *name)
{
  w->setObjectName(QString::fromLatin1(name));
  return w;
}
// Font sizes 1 to 7 of the editing commands, in points.
constexpr int kSizes[7] = {8, 10, 12, 14, 18, 24, 36};
} // namespace

TFElementEmailSelection::TFElementEmailSelection(QWidget *parent) : QDialog(parent)
{
  setObjectName(QStringLiteral("TFElementEmailSelection"));
  setWindowTitle(QStringLiteral("Auswahl der Emailadresse"));
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Es sind mehrere Emailadressen vorhanden.\nWelche soll verwendet werden?")));
  lbEmails = named(new QListWidget, "lbEmails");
  layout->addWidget(lbEmails);
  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // A double click accepts like OK; both go through the accept override, which checks the
  // selection.
  connect(lbEmails, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
}

void TFElementEmailSelection::Initialize(const QStringList &addresses)
{
  lbEmails->clear();
  lbEmails->addItems(addresses);
  // The first row is preselected so OK works without a click; with an empty list no row is current
  // and accept refuses.
  if (!addresses.isEmpty()) lbEmails->setCurrentRow(0);
}

int TFElementEmailSelection::ListCount() const { return lbEmails->count(); }
// An index out of range yields an empty string instead of dereferencing a null item.
QString TFElementEmailSelection::ListItem(int index) const { return lbEmails->item(index) ? lbEmails->item(index)->text() : QString(); }
int TFElementEmailSelection::Selection() const { return lbEmails->currentRow(); }

void TFElementEmailSelection::accept()
{
  // Keeps the dialog open while no row is current, for example after Initialize with an empty
  // list.
  if (Selection() < 0) {
    fv::showInfo(QStringLiteral("Bitte wählen Sie eine Emailadresse aus der Liste aus."));
    return;
  }
  QDialog::accept();
}

TFEmailSenden::TFEmailSenden(EmailComposer &composer, Services services, QWidget *parent)
    : QDialog(parent), m_composer(composer), m_services(std::move(services))
{
  setObjectName(QStringLiteral("TFEmailSenden"));
  // The widgets must exist before loadFromComposer fills them, so build runs first.
  build();
  loadFromComposer();
  resize(900, 680);
}

void TFEmailSenden::build()
{
  auto *layout = new QVBoxLayout(this);
  lCaption = named(new QLabel, "lCaption");
  QFont bold = lCaption->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.3);
  lCaption->setFont(bold);
  lDetail = named(new QLabel, "lDetail");
  lDetail->setWordWrap(true);
  layout->addWidget(lCaption);
  layout->addWidget(lDetail);

  auto *from = new QHBoxLayout;
  from->addWidget(new QLabel(QStringLiteral("Von:")));
  cbFrom = named(new QComboBox, "cbFrom");
  from->addWidget(cbFrom, 1);
  layout->addLayout(from);

  // The columns are the recipient-kind combo as a cell widget, the editable address, and the
  // read-only reference with a picker button as a cell widget.
  GridTo = named(new QTableWidget(0, 3), "GridTo");
  GridTo->setHorizontalHeaderLabels({QString(), QStringLiteral("Emailadresse"), QStringLiteral("Zuordnung (optional)")});
  GridTo->verticalHeader()->hide();
  GridTo->setColumnWidth(0, 70);
  GridTo->setColumnWidth(1, 360);
  GridTo->horizontalHeader()->setStretchLastSection(true);
  GridTo->setMaximumHeight(190);
  GridTo->verticalHeader()->setDefaultSectionSize(26);
  layout->addWidget(GridTo);

  auto *subject = new QHBoxLayout;
  subject->addWidget(new QLabel(QStringLiteral("Betreff:")));
  eBetreff = named(new QLineEdit, "eBetreff");
  subject->addWidget(eBetreff, 1);
  BarEditEncoding = named(new QComboBox, "BarEditEncoding");
  // Index 0 is plain text and 1 is HTML; the encoding handler below treats i == 1 as HTML mode.
  BarEditEncoding->addItems({QStringLiteral("einfacher Text"), QStringLiteral("formatierter Text (Html)")});
  subject->addWidget(BarEditEncoding);
  layout->addLayout(subject);

  ToolbarFormat = named(new QToolBar, "ToolbarFormat");
  layout->addWidget(ToolbarFormat);
  lWarning = named(new QLabel, "lWarning");
  lWarning->setWordWrap(true);
  lWarning->setStyleSheet(QStringLiteral("color: #a00000"));
  layout->addWidget(lWarning);

  auto *split = new QSplitter(Qt::Vertical);
  // Stack order is memo, HTML editor, browser; showTextMode picks among them by widget, not by
  // index.
  stText = new QStackedWidget;
  memoText = named(new QPlainTextEdit, "memoText");
  htmlEditor = named(new QTextEdit, "htmlEditor");
  // The HTML editor edits the composer's own document, so storeToComposer has no HTML text to copy
  // back.
  htmlEditor->setDocument(&m_composer.document());
  browser = named(new EmailBrowser, "browser");
  stText->addWidget(memoText);
  stText->addWidget(htmlEditor);
  stText->addWidget(browser);
  split->addWidget(stText);

  auto *lower = new QWidget;
  auto *lowerLayout = new QHBoxLayout(lower);
  lowerLayout->setContentsMargins(0, 0, 0, 0);
  auto *attach = new QVBoxLayout;
  attach->addWidget(new QLabel(QStringLiteral("Anhänge:")));
  lvAttachments = named(new QListWidget, "lvAttachments");
  lvAttachments->setSelectionMode(QAbstractItemView::ExtendedSelection);
  attach->addWidget(lvAttachments);
  auto *attachButtons = new QHBoxLayout;
  bAttachAdd = named(new QPushButton(QStringLiteral("Hinzufügen")), "bAttachAdd");
  bAttachDelete = named(new QPushButton(QStringLiteral("Löschen")), "bAttachDelete");
  bAttachOpen = named(new QPushButton(QStringLiteral("Öffnen")), "bAttachOpen");
  bAttachSave = named(new QPushButton(QStringLiteral("Speichern...")), "bAttachSave");
  bAttachSaveAll = named(new QPushButton(QStringLiteral("Alle Speichern...")), "bAttachSaveAll");
  for (QPushButton *b : {bAttachAdd, bAttachDelete, bAttachOpen, bAttachSave, bAttachSaveAll}) attachButtons->addWidget(b);
  attach->addLayout(attachButtons);
  lowerLayout->addLayout(attach, 2);
  pnZuordnungen = named(new QWidget, "pnZuordnungen");
  auto *filings = new QVBoxLayout(pnZuordnungen);
  filings->setContentsMargins(0, 0, 0, 0);
  filings->addWidget(new QLabel(QStringLiteral("Zuordnungen:")));
  lbZuordnungen = named(new QListWidget, "lbZuordnungen");
  filings->addWidget(lbZuordnungen);
  auto *filingButtons = new QHBoxLayout;
  auto *bAdd = named(new QPushButton(QStringLiteral("Zuordnen...")), "bZuordnungAdd");
  bAdd->setToolTip(QStringLiteral("Diese Email einem Kunden, Lieferanten, Projekt etc. zuordnen."));
  // Assignments can be added only when a picker service was given.
  bAdd->setEnabled(bool(m_services.pickElement));
  auto *bDel = named(new QPushButton(QStringLiteral("Löschen")), "bZuordnungDelete");
  bDel->setToolTip(QStringLiteral("Die ausgewählte Zuordnung löschen."));
  filingButtons->addWidget(bAdd);
  filingButtons->addWidget(bDel);
  filings->addLayout(filingButtons);
  lowerLayout->addWidget(pnZuordnungen, 1);
  split->addWidget(lower);
  split->setStretchFactor(0, 4);
  split->setStretchFactor(1, 1);
  lvAttachments->setMinimumHeight(60);
  split->setSizes({420, 110});
  layout->addWidget(split, 1);

  auto *buttons = new QHBoxLayout;
  buttons->addStretch();
  bSpeichern = named(new QPushButton(QStringLiteral("Speichern")), "bSpeichern");
  bSenden = named(new QPushButton(QStringLiteral("Senden")), "bSenden");
  bAbbrechen = named(new QPushButton(QStringLiteral("Abbrechen")), "bAbbrechen");
  buttons->addWidget(bSpeichern);
  buttons->addWidget(bSenden);
  buttons->addWidget(bAbbrechen);
  layout->addLayout(buttons);

  // The formatting commands work on the editor's character, block and list formats.
  QTextEdit *e = htmlEditor;
  // Adds a toolbar action, names it so updateFormatControls can find it, and connects its trigger
  // to the slot; checkable actions pass their new state to the slot.
  const auto action = [this](const QString &text, const char *name, bool checkable, auto slot) {
    QAction *a = ToolbarFormat->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    a->setCheckable(checkable);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  action(QStringLiteral("F"), "actBold", true, [e](bool on) { e->setFontWeight(on ? QFont::Bold : QFont::Normal); });
  action(QStringLiteral("K"), "actItalic", true, [e](bool on) { e->setFontItalic(on); });
  action(QStringLiteral("U"), "actUnderline", true, [e](bool on) { e->setFontUnderline(on); });
  // QTextEdit has no strike-out setter, so a char format holding only that property is merged into
  // the current one.
  action(QStringLiteral("S"), "actStrikeThrough", true, [e](bool on) {
    QTextCharFormat f;
    f.setFontStrikeOut(on);
    e->mergeCurrentCharFormat(f);
  });
  cbFontName = named(new QFontComboBox, "cbFontName");
  ToolbarFormat->addWidget(cbFontName);
  // Guarded by m_loading because updateFormatControls sets the combo to mirror the cursor, which
  // would otherwise reapply the family to the text.
  connect(static_cast<QFontComboBox *>(cbFontName), &QFontComboBox::currentFontChanged, this, [this, e](const QFont &f) {
    if (!m_loading) e->setFontFamily(f.family());
  });
  cbFontSize = named(new QComboBox, "cbFontSize");
  for (int i = 1; i <= 7; ++i) cbFontSize->addItem(QString::number(i));
  ToolbarFormat->addWidget(cbFontSize);
  // The list shows 1 to 7, and activated index i maps to kSizes[i]: choosing 3 (index 2) gives 12
  // points. activated fires only on user choice, so no m_loading guard is needed.
  connect(cbFontSize, &QComboBox::activated, this, [e](int i) { e->setFontPointSize(kSizes[i]); });
  action(QStringLiteral("Schriftfarbe"), "actForeColor", false, [this, e] {
    const QColor c = QColorDialog::getColor(e->textColor(), this);
    if (c.isValid()) e->setTextColor(c);
  });
  action(QStringLiteral("Hintergrund"), "actBackColor", false, [this, e] {
    const QColor c = QColorDialog::getColor(e->textBackgroundColor(), this);
    if (c.isValid()) e->setTextBackgroundColor(c);
  });
  ToolbarFormat->addSeparator();
  // Left and right use AlignAbsolute, so they don't swap in right-to-left text.
  action(QStringLiteral("Links"), "actJustifyLeft", false, [e] { e->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute); });
  action(QStringLiteral("Zentriert"), "actJustifyCenter", false, [e] { e->setAlignment(Qt::AlignHCenter); });
  action(QStringLiteral("Rechts"), "actJustifyRight", false, [e] { e->setAlignment(Qt::AlignRight | Qt::AlignAbsolute); });
  action(QStringLiteral("Blocksatz"), "actJustifyFull", false, [e] { e->setAlignment(Qt::AlignJustify); });
  // Toggles the list. If the cursor's block already sits in a list of this style, clearing the
  // block's object index takes it out; otherwise a new list of the style is created.
  const auto list = [e](QTextListFormat::Style style) {
    QTextCursor c = e->textCursor();
    if (QTextList *l = c.currentList(); l && l->format().style() == style) {
      QTextBlockFormat b;
      b.setObjectIndex(-1);
      c.setBlockFormat(b);
      return;
    }
    c.createList(style);
  };
  action(QStringLiteral("1."), "actOrderedList", false, [list] { list(QTextListFormat::ListDecimal); });
  action(QStringLiteral("•"), "actUnorderedList", false, [list] { list(QTextListFormat::ListDisc); });
  const auto indent = [e](int by) {
    QTextCursor c = e->textCursor();
    QTextBlockFormat f = c.blockFormat();
    // Indent never drops below 0, so outdenting a flush block changes nothing.
    f.setIndent(qMax(0, f.indent() + by));
    c.setBlockFormat(f);
  };
  action(QStringLiteral("Einrücken"), "actIndent", false, [indent] { indent(1); });
  action(QStringLiteral("Ausrücken"), "actOutdent", false, [indent] { indent(-1); });
  ToolbarFormat->addSeparator();
  action(QStringLiteral("Grafik"), "actInsertImage", false, [this, e] {
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Grafik einfügen"), {},
                                                      QStringLiteral("Grafiken (*.png *.jpg *.jpeg *.gif *.bmp)"));
    if (path.isEmpty()) return;
    QTextCursor c = e->textCursor();
    // The image goes through the composer at the editor's cursor, not into the editor directly.
    m_composer.insertImage(c, path);
  });
  action(QStringLiteral("Link"), "actCreateLink", false, [this, e] {
    bool ok = false;
    const QString target = QInputDialog::getText(this, QStringLiteral("Link einfügen"), QStringLiteral("Adresse:"),
                                                 QLineEdit::Normal, QStringLiteral("https://"), &ok);
    if (!ok) return;
    // Only links the browser would open are accepted; a cancelled input returns before this check.
    if (!EmailBrowser::IsOpenableLink(QUrl(target))) {
      fv::showWarning(QStringLiteral("Bitte geben Sie eine Adresse mit http://, https:// oder mailto: ein."));
      return;
    }
    QTextCharFormat f;
    f.setAnchor(true);
    f.setAnchorHref(target);
    f.setFontUnderline(true);
    f.setForeground(Qt::blue);
    QTextCursor c = e->textCursor();
    // Without a selection the address itself is inserted as linked text; with a selection, that
    // text becomes the link.
    if (!c.hasSelection()) c.insertText(target, f);
    else c.mergeCharFormat(f);
  });
  // Both signals refresh the toolbar, so its checks and combos follow the cursor's format.
  connect(e, &QTextEdit::currentCharFormatChanged, this, [this] { updateFormatControls(); });
  connect(e, &QTextEdit::cursorPositionChanged, this, [this] { updateFormatControls(); });

  // Edits are stored before the sender changes, and the memo is reloaded from the composer's plain
  // text afterwards under m_loading. loadFromComposer's own setCurrentIndex is ignored by the
  // early return.
  connect(cbFrom, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (m_loading) return;
    storeToComposer();
    m_composer.setSenderIndex(i);
    m_loading = true;
    memoText->setPlainText(m_composer.plainText);
    m_loading = false;
  });
  // Switching the mode stores edits, lets the composer convert, reloads the memo and then swaps
  // the visible editor and toolbar.
  connect(BarEditEncoding, &QComboBox::currentIndexChanged, this, [this](int i) {
    if (m_loading) return;
    storeToComposer();
    m_composer.setHtmlMode(i == 1);
    m_loading = true;
    memoText->setPlainText(m_composer.plainText);
    m_loading = false;
    showTextMode();
  });
  // Only address edits in column 1 reach the composer. The grid is refilled so rows the composer
  // added or changed appear, and fillGrid's own setItem calls don't come back here because it sets
  // m_loading.
  connect(GridTo, &QTableWidget::cellChanged, this, [this](int row, int column) {
    if (m_loading || column != 1) return;
    m_composer.setRowAddress(row, GridTo->item(row, 1)->text());
    fillGrid();
  });
  connect(bAttachAdd, &QPushButton::clicked, this, [this] {
    // A cancelled file dialog returns an empty list, so nothing is added, but the list is still
    // refilled.
    for (const QString &path : QFileDialog::getOpenFileNames(this, QStringLiteral("Anhang hinzufügen")))
      m_composer.addAttachment(path);
    fillAttachments();
  });
  connect(bAttachDelete, &QPushButton::clicked, this, [this] {
    const QList<int> rows = selectedAttachments();
    if (rows.isEmpty()) m_composer.removeAttachment(-1);
    // Rows are removed from the highest index down, so earlier removals don't shift the indexes
    // still to come: selected rows 1 and 3 remove 3, then 1.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) m_composer.removeAttachment(*it);
    fillAttachments();
  });
  connect(bAttachOpen, &QPushButton::clicked, this, &TFEmailSenden::openAttachments);
  connect(lvAttachments, &QListWidget::itemDoubleClicked, this, &TFEmailSenden::openAttachments);
  connect(bAttachSave, &QPushButton::clicked, this, &TFEmailSenden::saveAttachment);
  connect(bAttachSaveAll, &QPushButton::clicked, this, &TFEmailSenden::saveAllAttachments);
  connect(bAdd, &QPushButton::clicked, this, [this] {
    if (!m_composer.mail()) {
      fv::showInfo(QStringLiteral("Im Moment ist keine Email ausgewählt."));
      return;
    }
    // The list is refilled only when the composer accepted the chosen element.
    if (TEntityBean *e = m_services.pickElement(this, nullptr); e && m_composer.addFiling(e)) fillFilings();
  });
  connect(bDel, &QPushButton::clicked, this, [this] {
    QListWidgetItem *item = lbZuordnungen->currentItem();
    // UserRole holds the assignment ID set in fillFilings, and -1 is passed when nothing is
    // selected. The list is refilled only if the composer reports a deletion.
    if (m_composer.deleteFiling(item ? item->data(Qt::UserRole).toInt() : -1)) fillFilings();
  });
  connect(bSpeichern, &QPushButton::clicked, this, [this] {
    storeToComposer();
    // The window closes only when saving succeeded; otherwise it stays open with the edits intact.
    if (m_composer.Save()) accept();
  });
  connect(bSenden, &QPushButton::clicked, this, [this] {
    storeToComposer();
    // As with saving, only a successful send closes the window with Accepted, which run in
    // EmailWindows reads as saved.
    if (m_composer.Send()) accept();
  });
  connect(bAbbrechen, &QPushButton::clicked, this, &QDialog::reject);
}

void TFEmailSenden::loadFromComposer()
{
  // The whole fill runs under m_loading, so the sender, encoding and grid signals fired by setting
  // values don't store back into the composer.
  m_loading = true;
  setWindowTitle(m_composer.caption());
  lCaption->setText(m_composer.caption());
  lDetail->setText(QString(m_composer.detail()).replace(QLatin1String("\r\n"), QLatin1String("\n")));
  cbFrom->clear();
  for (const SenderEntry &s : m_composer.senders()) cbFrom->addItem(s.text);
  // The senders are added before the index is set, so the composer's index is valid for the combo.
  cbFrom->setCurrentIndex(m_composer.senderIndex());
  eBetreff->setText(m_composer.subject);
  memoText->setPlainText(m_composer.plainText);
  BarEditEncoding->setCurrentIndex(m_composer.htmlMode() ? 1 : 0);
  const bool ro = m_composer.readOnly();
  for (QWidget *w : {static_cast<QWidget *>(cbFrom), static_cast<QWidget *>(BarEditEncoding)}) w->setEnabled(!ro);
  eBetreff->setReadOnly(ro);
  GridTo->setEditTriggers(ro ? QAbstractItemView::NoEditTriggers : QAbstractItemView::AllEditTriggers);
  GridTo->setColumnHidden(2, ro);
  for (QPushButton *b : {bAttachAdd, bAttachDelete, bSpeichern, bSenden}) b->setVisible(!ro);
  bAbbrechen->setText(ro ? QStringLiteral("Schließen") : QStringLiteral("Abbrechen"));
  // The assignments panel is visible only in read-only mode, and only then is it filled.
  pnZuordnungen->setVisible(ro);
  fillGrid();
  fillAttachments();
  if (ro) fillFilings();
  m_loading = false;
  // Called after m_loading is cleared; it chooses the visible editor or browser and sets the
  // warning.
  showTextMode();
}

void TFEmailSenden::showTextMode()
{
  const bool ro = m_composer.readOnly();
  // The format toolbar appears only for an editable mail in HTML mode.
  ToolbarFormat->setVisible(!ro && m_composer.htmlMode());
  QString warning = m_composer.warningText();
  if (ro) {
    browser->setHtmlAllowed(m_services.showHtml);
    browser->setRemoteImagesAllowed(m_services.remoteImages);
    const ShownMail shown = browser->showMail(m_composer.mail());
    // In read-only mode the warning comes from what the browser showed, replacing the composer's
    // warning text.
    warning = shown.warningText(m_services.remoteImages);
    stText->setCurrentWidget(browser);
  } else {
    stText->setCurrentWidget(m_composer.htmlMode() ? static_cast<QWidget *>(htmlEditor) : memoText);
  }
  // CRLF becomes LF for the label; the label hides when there is no warning.
  lWarning->setText(QString(warning).replace(QLatin1String("\r\n"), QLatin1String("\n")));
  lWarning->setVisible(!warning.isEmpty());
}

void TFEmailSenden::updateFormatControls()
{
  const QTextCharFormat f = htmlEditor->currentCharFormat();
  const auto check = [this](const char *name, bool on) {
    if (auto *a = ToolbarFormat->findChild<QAction *>(QString::fromLatin1(name))) a->setChecked(on);
  };
  // Bold is checked for any weight at or above Bold, so Black counts too.
  check("actBold", f.fontWeight() >= QFont::Bold);
  check("actItalic", f.fontItalic());
  check("actUnderline", f.fontUnderline());
  check("actStrikeThrough", f.fontStrikeOut());
  // m_loading stops the font combo's change signal from reapplying the family to the text.
  m_loading = true;
  if (!f.fontFamilies().toStringList().isEmpty())
    static_cast<QFontComboBox *>(cbFontName)->setCurrentFont(QFont(f.fontFamilies().toStringList().first()));
  const double size = f.fontPointSize();
  // Selects the first size at or above the point size: 11 points selects index 2 (12). An unset
  // size of 0, or anything above 36, leaves the combo as it was.
  for (int i = 0; i < 7; ++i)
    if (size > 0 && size <= kSizes[i]) {
      cbFontSize->setCurrentIndex(i);
      break;
    }
  m_loading = false;
}

void TFEmailSenden::storeToComposer()
{
  m_composer.subject = eBetreff->text();
  // Plain text is stored with CRLF line ends, so "a\nb" becomes "a\r\nb"; in HTML mode the shared
  // document needs no copy.
  if (!m_composer.htmlMode()) m_composer.plainText = memoText->toPlainText().replace(QLatin1String("\n"), QLatin1String("\r\n"));
  // Only rows present in both the grid and the composer are copied; the kind is the combo's
  // current index.
  for (int r = 0; r < GridTo->rowCount() && r < int(m_composer.rows().size()); ++r) {
    if (auto *kind = qobject_cast<QComboBox *>(GridTo->cellWidget(r, 0))) m_composer.rows()[size_t(r)].kind = kind->currentIndex();
    if (QTableWidgetItem *item = GridTo->item(r, 1)) m_composer.rows()[size_t(r)].address = item->text();
  }
}

void TFEmailSenden::fillGrid()
{
  // Saves and restores the caller's flag, so a call from within loadFromComposer leaves m_loading
  // set.
  const bool wasLoading = m_loading;
  m_loading = true;
  const auto &rows = m_composer.rows();
  GridTo->setRowCount(int(rows.size()));
  for (int r = 0; r < int(rows.size()); ++r) {
    // Existing kind combos are reused, and their setCurrentIndex runs under m_loading.
    auto *kind = qobject_cast<QComboBox *>(GridTo->cellWidget(r, 0));
    if (!kind) {
      kind = new QComboBox;
      kind->addItems(RecipientKindTexts());
      GridTo->setCellWidget(r, 0, kind);
    }
    kind->setCurrentIndex(rows[size_t(r)].kind);
    kind->setEnabled(!m_composer.readOnly());
    GridTo->setItem(r, 1, new QTableWidgetItem(rows[size_t(r)].address));
    auto *reference = new QTableWidgetItem(rows[size_t(r)].reference);
    // The reference text can't be typed over; it changes only through the picker button.
    reference->setFlags(reference->flags() & ~Qt::ItemIsEditable);
    GridTo->setItem(r, 2, reference);
    // The button is added once per row, never in read-only mode, and captures its row index for
    // editRowReference.
    if (!GridTo->cellWidget(r, 2) && !m_composer.readOnly()) {
      auto *button = new QPushButton(QStringLiteral("..."));
      button->setObjectName(QStringLiteral("bReferenz%1").arg(r));
      button->setMaximumWidth(28);
      button->setEnabled(bool(m_services.pickElement));
      auto *cell = new QWidget;
      auto *l = new QHBoxLayout(cell);
      l->setContentsMargins(0, 0, 0, 0);
      l->addStretch();
      l->addWidget(button);
      GridTo->setCellWidget(r, 2, cell);
      connect(button, &QPushButton::clicked, this, [this, r] { editRowReference(r); });
    }
  }
  if (!m_composer.readOnly()) {
    // Typed addresses complete from every known one.
    auto *completer = new QCompleter(m_composer.knownAddresses(), GridTo);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    GridTo->setProperty("knownAddresses", completer->model()->rowCount());
    delete GridTo->findChild<QCompleter *>(QStringLiteral("addressCompleter"));
    completer->setObjectName(QStringLiteral("addressCompleter"));
  }
  m_loading = wasLoading;
}

void TFEmailSenden::editRowReference(int row)
{
  // Grid edits are stored first, because the row is read here and the grid is refilled afterwards.
  storeToComposer();
  const RecipientRow current = m_composer.rows()[size_t(row)];
  TEntityBean *chosen = m_services.pickElement(this, nullptr);
  // Picking an element ties it to the row. If the picker is cancelled on a row that already has an
  // element, the user is asked whether to keep it, and only No clears it.
  if (chosen) {
    m_composer.tieRow(row, chosen);
  } else if (current.elementID > 0 &&
             fv::ask(QStringLiteral("Wollen Sie die aktuelle Zuordnung \"") + current.reference +
                         QStringLiteral("\" beibehalten?"),
                     fv::mbYes | fv::mbNo, fv::mbYes) == fv::mbNo) {
    m_composer.clearRowElement(row);
  }
  fillGrid();
}

void TFEmailSenden::fillAttachments()
{
  lvAttachments->clear();
  for (const ListedAttachment &a : m_composer.attachments())
    lvAttachments->addItem(QStringLiteral("%1 (%2 KB)").arg(a.part.fileName).arg((a.part.content.size() + 1023) / 1024));
}

void TFEmailSenden::fillFilings()
{
  lbZuordnungen->clear();
  for (const FilingEntry &f : m_composer.filings()) {
    auto *item = new QListWidgetItem(f.caption, lbZuordnungen);
    item->setData(Qt::UserRole, f.assignmentID);
  }
}

QList<int> TFEmailSenden::selectedAttachments() const
{
  QList<int> rows;
  for (QListWidgetItem *item : lvAttachments->selectedItems()) rows << lvAttachments->row(item);
  // Sorted ascending; the delete handler walks the list backwards, and saveAttachment takes the
  // first, lowest row.
  std::sort(rows.begin(), rows.end());
  return rows;
}

void TFEmailSenden::openAttachments()
{
  // An empty attachment list gets its own message, separate from an empty selection.
  if (m_composer.attachments().empty()) {
    fv::showInfo(QStringLiteral("Es sind keine Anhänge vorhanden, die Sie öffnen können."));
    return;
  }
  const QList<int> rows = selectedAttachments();
  if (rows.isEmpty()) {
    fv::showInfo(QStringLiteral("Bitte wählen Sie zuerst den Anhang aus, den Sie öffnen möchten."));
    return;
  }
  // Unless opening without asking is configured, the virus question must be answered Yes; Cancel
  // is the default.
  if (!m_services.openWithoutAsking && fv::ask(kVirusQuestion, fv::mbYes | fv::mbCancel, fv::mbCancel) != fv::mbYes)
    return;
  for (int r : rows) {
    // Each attachment is written to a file and opened by the desktop. A failed write (empty path)
    // or a failed open is reported for that attachment, and the remaining ones still open.
    const QString path = WriteForOpening(m_composer.attachments()[size_t(r)].part);
    if (path.isEmpty() || !QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
      fv::showWarning(QStringLiteral("Der Anhang \"") + m_composer.attachments()[size_t(r)].part.fileName +
                      QStringLiteral("\" kann nicht geöffnet werden."));
  }
}

void TFEmailSenden::saveAttachment()
{
  const QList<int> rows = selectedAttachments();
  if (rows.isEmpty()) {
    fv::showInfo(QStringLiteral("Bitte wählen Sie zuerst den Anhang aus, den Sie speichern möchten."));
    return;
  }
  // Only the first selected attachment is saved; the suggested name passes through SafeBaseName.
  const MailPart &part = m_composer.attachments()[size_t(rows.first())].part;
  const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Speichern unter"), SafeBaseName(part.fileName));
  if (!path.isEmpty() && !SaveAttachment(part, path))
    fv::showWarning(QStringLiteral("Die Datei \"") + path + QStringLiteral("\" kann nicht geschrieben werden."));
}

void TFEmailSenden::saveAllAttachments()
{
  const QString folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Speichern unter"));
  if (folder.isEmpty()) return;
  std::vector<MailPart> parts;
  for (const ListedAttachment &a : m_composer.attachments()) parts.push_back(a.part);
  // Maps the five-button question to the overwrite choices; any other answer, including closing
  // the box, cancels.
  SaveAllAttachments(parts, folder, [](const QString &question) {
    switch (fv::ask(question, fv::mbYes | fv::mbNo | fv::mbCancel | fv::mbYesToAll | fv::mbNoToAll, fv::mbNo)) {
    case fv::mbYes: return Overwrite::Yes;
    case fv::mbNo: return Overwrite::No;
    case fv::mbYesToAll: return Overwrite::YesToAll;
    case fv::mbNoToAll: return Overwrite::NoToAll;
    default: return Overwrite::Cancel;
    }
  });
}

void TFEmailSenden::reject() { QDialog::reject(); }
