/*
 * Builds the modal report designer over one DesignerDocument: a tool bar of actions that call the
 * document, a tree of page, bands and objects, a data pane, a design canvas with a preview tab,
 * and the property editor. The document holds all state. Its changed and selectionChanged signals
 * rebuild or re-select the tree and refresh the enabled actions, while a selection made in the
 * tree is written back into the document. The syncing_ flag stops these two directions from
 * feeding each other. Saving keeps the serialized bytes, and designReport hands them to the caller
 * only if a save took place.
 */
#include "reports/designer/ReportDesigner.h"

#include "platform/Notifier.h"
#include "reports/designer/PropertyEditor.h"
#include "reports/engine/ReportEngine.h"
#include "reports/engine/TemplateFormat.h"
#include "reports/preview/ReportPreview.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace fv::reports {

namespace {
// Item data for the tree: RoleBandPath holds the band path as QList<int> (empty for the page), and
// RoleObjectIndex holds the object's index within that band, or -1 for page and band items.
enum TreeRole { RoleBandPath = Qt::UserRole, RoleObjectIndex };

// The action is owned by parent, so it lives exactly as long as the window and needs no explicit
// delete.
QAction* action(QObject* parent, const QString& text, const QString& name) {
  auto* a = new QAction(text, parent);
  a->setObjectName(name);
  return a;
}

// InstantPopup opens the menu on any click, because the button has no default action of its own.
void menuButton(QToolBar* bar, const QString& text, const QString& name, QMenu* menu) {
  auto* b = new QToolButton(bar);
  b->setObjectName(name);
  b->setText(text);
  b->setMenu(menu);
  b->setPopupMode(QToolButton::InstantPopup);
  bar->addWidget(b);
}
}  // namespace

ReportDesignerWindow::ReportDesignerWindow(const ReportTemplate& report, ReportDataProvider& data, QWidget* parent)
    : QDialog(parent), data_(data) {
  setObjectName(QStringLiteral("FReportDesigner"));
  // The "[*]" placeholder shows the modified marker only while setWindowModified(true) is in
  // force, which updateActions keeps equal to doc_->isModified().
  setWindowTitle(QStringLiteral("Berichtsdesigner - ") + report.name + QStringLiteral("[*]"));
  setModal(true);
  // The document is a child of the dialog, so the canvas, the property editor and all connections
  // die together with the window.
  doc_ = new DesignerDocument(report, this);

  auto* layout = new QVBoxLayout(this);
  auto* bar = new QToolBar(this);
  bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  layout->addWidget(bar);

  save_ = action(this, QStringLiteral("Speichern"), QStringLiteral("actSpeichern"));
  save_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
  connect(save_, &QAction::triggered, this, &ReportDesignerWindow::save);
  auto* saveAs = action(this, QStringLiteral("Speichern unter"), QStringLiteral("actSpeichernUnter"));
  connect(saveAs, &QAction::triggered, this, &ReportDesignerWindow::saveAs);
  // Own actions rather than the stack's, whose texts grow with each step's name.
  undo_ = action(this, QStringLiteral("Rückgängig"), QStringLiteral("actRueckgaengig"));
  undo_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
  connect(undo_, &QAction::triggered, doc_->undoStack(), &QUndoStack::undo);
  redo_ = action(this, QStringLiteral("Wiederholen"), QStringLiteral("actWiederholen"));
  redo_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y));
  connect(redo_, &QAction::triggered, doc_->undoStack(), &QUndoStack::redo);
  bar->addAction(save_);
  bar->addAction(saveAs);
  bar->addSeparator();
  bar->addAction(undo_);
  bar->addAction(redo_);
  bar->addSeparator();

  // New bands: the page's own at the top level, the others below the current band.
  auto* bandMenu = new QMenu(this);
  // nested decides the parent of the new band: false inserts at the page's top level (empty path),
  // true inserts below the current band.
  struct BandEntry {
    ReportBand::Kind kind;
    bool nested;
    QString text;
  };
  const QList<BandEntry> entries = {
      {ReportBand::Kind::Title, false, QStringLiteral("Berichtstitel")},
      {ReportBand::Kind::PageHeader, false, QStringLiteral("Seitenkopf")},
      {ReportBand::Kind::Data, false, QStringLiteral("Daten")},
      {ReportBand::Kind::Summary, false, QStringLiteral("Zusammenfassung")},
      {ReportBand::Kind::PageFooter, false, QStringLiteral("Seitenfuß")},
      {ReportBand::Kind::DataHeader, true, QStringLiteral("Datenkopf (im Band)")},
      {ReportBand::Kind::Data, true, QStringLiteral("Detaildaten (im Band)")},
      {ReportBand::Kind::DataFooter, true, QStringLiteral("Datenfuß (im Band)")},
      {ReportBand::Kind::GroupHeader, true, QStringLiteral("Gruppenkopf (im Band)")},
      {ReportBand::Kind::GroupFooter, true, QStringLiteral("Gruppenfuß (im Band)")},
      {ReportBand::Kind::Child, true, QStringLiteral("Unterband (im Band)")}};
  for (const BandEntry& e : entries) {
    QAction* a = bandMenu->addAction(e.text);
    a->setProperty("nested", e.nested);
    // Each new band starts 10 mm high. An empty returned path means the document added nothing, so
    // the current band is left unchanged.
    connect(a, &QAction::triggered, this, [this, e] {
      ReportBand b;
      b.kind = e.kind;
      b.heightMm = 10.0;
      const BandPath at = doc_->addBand(e.nested ? doc_->currentBand() : BandPath{}, b);
      if (!at.isEmpty()) doc_->setCurrentBand(at);
    });
  }
  // Nested entries are re-checked on every opening and stay enabled only while a real current band
  // exists; the page (empty path) has no band.
  connect(bandMenu, &QMenu::aboutToShow, this, [this, bandMenu] {
    for (QAction* a : bandMenu->actions())
      a->setEnabled(!a->property("nested").toBool() || doc_->band(doc_->currentBand()));
  });
  menuButton(bar, QStringLiteral("Band einfügen"), QStringLiteral("btnBandEinfuegen"), bandMenu);
  deleteBand_ = action(this, QStringLiteral("Band löschen"), QStringLiteral("actBandLoeschen"));
  connect(deleteBand_, &QAction::triggered, this, [this] {
    // Nothing happens without a current band. The question defaults to Cancel, so pressing Enter
    // keeps the band and its objects.
    if (!doc_->band(doc_->currentBand())) return;
    if (ask(QStringLiteral("Soll das Band \"") + doc_->band(doc_->currentBand())->name +
                QStringLiteral("\" mit seinem Inhalt gelöscht werden?"),
            mbYes | mbCancel, mbCancel) == mbYes)
      doc_->deleteBand(doc_->currentBand());
  });
  bar->addAction(deleteBand_);

  auto* objectMenu = new QMenu(this);
  const QList<std::pair<ReportObject::Kind, QString>> objects = {
      {ReportObject::Kind::Text, QStringLiteral("Text")},
      {ReportObject::Kind::RichText, QStringLiteral("RTF-Text")},
      {ReportObject::Kind::Line, QStringLiteral("Linie")},
      {ReportObject::Kind::Rectangle, QStringLiteral("Rechteck")}};
  // Picture gets its own entry because addObject first asks for a file and may add nothing.
  for (const auto& [kind, text] : objects)
    connect(objectMenu->addAction(text), &QAction::triggered, this, [this, kind] { addObject(kind); });
  connect(objectMenu->addAction(QStringLiteral("Bild…")), &QAction::triggered, this,
          [this] { addObject(ReportObject::Kind::Picture); });
  menuButton(bar, QStringLiteral("Objekt einfügen"), QStringLiteral("btnObjektEinfuegen"), objectMenu);
  auto* copy = action(this, QStringLiteral("Kopieren"), QStringLiteral("actKopieren"));
  copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
  connect(copy, &QAction::triggered, doc_, &DesignerDocument::copySelection);
  auto* paste = action(this, QStringLiteral("Einfügen"), QStringLiteral("actEinfuegen"));
  paste->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
  connect(paste, &QAction::triggered, doc_, &DesignerDocument::paste);
  // Only the canvas and the tree copy objects; text fields keep their own keys.
  copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  paste->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  // Deletes every selected object at once; updateActions enables it only while the selection is
  // not empty.
  deleteObjects_ = action(this, QStringLiteral("Objekt löschen"), QStringLiteral("actObjektLoeschen"));
  connect(deleteObjects_, &QAction::triggered, doc_, &DesignerDocument::deleteSelection);
  bar->addAction(deleteObjects_);
  bar->addSeparator();

  // Short texts keep the tool bar on one line; the tips say what they do.
  const QList<std::tuple<QString, QString, QString, std::function<void()>>> aligns = {
      {QStringLiteral("⇤ Links"), QStringLiteral("Links ausrichten"), QStringLiteral("actLinksAusrichten"),
       [this] { doc_->align(AlignEdge::Left); }},
      {QStringLiteral("⇥ Rechts"), QStringLiteral("Rechts ausrichten"), QStringLiteral("actRechtsAusrichten"),
       [this] { doc_->align(AlignEdge::Right); }},
      {QStringLiteral("⤒ Oben"), QStringLiteral("Oben ausrichten"), QStringLiteral("actObenAusrichten"),
       [this] { doc_->align(AlignEdge::Top); }},
      {QStringLiteral("⤓ Unten"), QStringLiteral("Unten ausrichten"), QStringLiteral("actUntenAusrichten"),
       [this] { doc_->align(AlignEdge::Bottom); }},
      {QStringLiteral("↔ Breite"), QStringLiteral("Gleiche Breite"), QStringLiteral("actGleicheBreite"),
       [this] { doc_->sameWidth(); }},
      {QStringLiteral("↕ Höhe"), QStringLiteral("Gleiche Höhe"), QStringLiteral("actGleicheHoehe"),
       [this] { doc_->sameHeight(); }}};
  // These actions are enabled only with more than one object selected (see updateActions), and the
  // tip names the first chosen object as the reference the others move to.
  for (const auto& [text, tip, name, run] : aligns) {
    QAction* a = action(this, text, name);
    a->setToolTip(tip + QStringLiteral(" (am zuerst gewählten Objekt)"));
    connect(a, &QAction::triggered, this, run);
    bar->addAction(a);
    alignActions_.append(a);
  }
  bar->addSeparator();
  auto* zoomIn = action(this, QStringLiteral("+"), QStringLiteral("actVergroessern"));
  zoomIn->setToolTip(QStringLiteral("Vergrößern"));
  // Each click multiplies or divides the zoom by 1.25, so one click in and one click out return to
  // the same factor, for example 1.0 → 1.25 → 1.0.
  connect(zoomIn, &QAction::triggered, this, [this] { canvas_->setZoom(canvas_->zoom() * 1.25); });
  auto* zoomOut = action(this, QStringLiteral("−"), QStringLiteral("actVerkleinern"));
  zoomOut->setToolTip(QStringLiteral("Verkleinern"));
  connect(zoomOut, &QAction::triggered, this, [this] { canvas_->setZoom(canvas_->zoom() / 1.25); });
  bar->addAction(zoomIn);
  bar->addAction(zoomOut);

  auto* split = new QSplitter(Qt::Horizontal, this);
  layout->addWidget(split, 1);
  auto* left = new QSplitter(Qt::Vertical, split);
  tree_ = new QTreeWidget(left);
  tree_->setObjectName(QStringLiteral("designerStruktur"));
  tree_->setHeaderLabel(QStringLiteral("Bänder und Objekte"));
  tree_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The data pane is owned by the splitter, and no pointer to it is kept.
  new DataPane(data_, left);

  tabs_ = new QTabWidget(split);
  tabs_->setObjectName(QStringLiteral("designerTabs"));
  // The canvas is created without a parent; setWidget below makes the scroll area its owner.
  canvas_ = new DesignerCanvas(doc_);
  // Both widgets carry copy and paste, so with WidgetWithChildrenShortcut the keys fire only while
  // focus is inside the canvas or the tree.
  for (QWidget* w : {static_cast<QWidget*>(canvas_), static_cast<QWidget*>(tree_)}) w->addActions({copy, paste});
  auto* scroll = new QScrollArea;
  scroll->setWidget(canvas_);
  // Not resizable: the canvas keeps its own size, which follows the page and zoom, and the scroll
  // bars appear around it.
  scroll->setWidgetResizable(false);
  scroll->setBackgroundRole(QPalette::Mid);
  tabs_->addTab(scroll, QStringLiteral("Entwurf"));
  auto* previewPage = new QWidget;
  auto* previewLayout = new QVBoxLayout(previewPage);
  auto* refresh = new QPushButton(QStringLiteral("Aktualisieren"), previewPage);
  refresh->setObjectName(QStringLiteral("btnVorschauAktualisieren"));
  connect(refresh, &QPushButton::clicked, this, &ReportDesignerWindow::refreshPreview);
  previewError_ = new QLabel(previewPage);
  previewError_->setObjectName(QStringLiteral("lblVorschauFehler"));
  previewError_->setWordWrap(true);
  previewError_->hide();
  preview_ = new ReportPreviewPane(previewPage);
  previewLayout->addWidget(refresh, 0, Qt::AlignLeft);
  previewLayout->addWidget(previewError_);
  previewLayout->addWidget(preview_, 1);
  tabs_->addTab(previewPage, QStringLiteral("Vorschau"));
  // Index 1 is the preview tab. It is rebuilt on every switch to it, so it always shows the
  // current, possibly unsaved, state of the document.
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int i) {
    if (i == 1) refreshPreview();
  });

  auto* propScroll = new QScrollArea(split);
  propScroll->setWidgetResizable(true);
  properties_ = createPropertyEditor(doc_, data_, propScroll);
  propScroll->setWidget(properties_);
  // Tree, canvas and properties share extra width 1:4:2, starting at 230, 760 and 320 pixels.
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 4);
  split->setStretchFactor(2, 2);
  split->setSizes({230, 760, 320});

  // A change can shift band paths and object indices, so the whole tree is rebuilt rather than
  // patched.
  connect(doc_, &DesignerDocument::changed, this, [this] {
    rebuildTree();
    updateActions();
  });
  connect(doc_, &DesignerDocument::selectionChanged, this, [this] {
    syncTreeSelection();
    updateActions();
  });
  // Turns the tree selection into the document selection. Object items become ObjectRefs. The page
  // item sets pageChosen, and for band items the last one iterated wins. The current band changes
  // only when no object is chosen, and choosing the page sets the empty path. syncing_ stops
  // syncTreeSelection, triggered by the document's signals, from overwriting the selection the
  // user is still making.
  connect(tree_, &QTreeWidget::itemSelectionChanged, this, [this] {
    if (syncing_) return;
    QList<ObjectRef> refs;
    BandPath band;
    bool pageChosen = false;
    for (QTreeWidgetItem* item : tree_->selectedItems()) {
      const BandPath path = item->data(0, RoleBandPath).value<QList<int>>();
      const int index = item->data(0, RoleObjectIndex).toInt();
      if (index >= 0)
        refs.append({path, index});
      else if (path.isEmpty())
        pageChosen = true;
      else
        band = path;
    }
    syncing_ = true;
    doc_->setSelection(refs);
    if (refs.isEmpty() && (pageChosen || !band.isEmpty())) doc_->setCurrentBand(band);
    syncing_ = false;
  });
  // The stack moves its index after the step ran, so the actions follow it.
  connect(doc_->undoStack(), &QUndoStack::indexChanged, this, &ReportDesignerWindow::updateActions);
  // Fills the tree and the action states once, because the document emits nothing for the template
  // it was built from.
  rebuildTree();
  updateActions();
  resize(1320, 820);
}

ReportDesignerWindow::~ReportDesignerWindow() = default;

// syncing_ is set so that the selection signals raised by clear() and by item creation are not
// written back into the document. A band's parent item is found in items by its path minus the
// last index, for example {0, 2} under {0}. This needs bandsInOrder to list every parent before
// its children.
void ReportDesignerWindow::rebuildTree() {
  syncing_ = true;
  tree_->clear();
  auto* page = new QTreeWidgetItem(tree_, {QStringLiteral("Seite")});
  page->setData(0, RoleBandPath, QVariant::fromValue(QList<int>()));
  page->setData(0, RoleObjectIndex, -1);
  QHash<QList<int>, QTreeWidgetItem*> items;
  for (const BandPath& path : doc_->bandsInOrder()) {
    BandPath parent = path;
    parent.removeLast();
    auto* item = parent.isEmpty() ? new QTreeWidgetItem(tree_) : new QTreeWidgetItem(items.value(parent));
    item->setText(0, doc_->bandCaption(path));
    item->setData(0, RoleBandPath, QVariant::fromValue(QList<int>(path)));
    item->setData(0, RoleObjectIndex, -1);
    items.insert(path, item);
    const ReportBand* b = doc_->band(path);
    for (int i = 0; i < b->objects.size(); ++i) {
      auto* o = new QTreeWidgetItem(item, {b->objects[i].name});
      o->setToolTip(0, b->objects[i].text);
      o->setData(0, RoleBandPath, QVariant::fromValue(QList<int>(path)));
      o->setData(0, RoleObjectIndex, i);
    }
  }
  // Done after the tree is filled and syncing_ is cleared, so the document's selection is shown
  // again on the new items.
  tree_->expandAll();
  syncing_ = false;
  syncTreeSelection();
}

// Selects the items that match the document: an object item when its ref is in the selection, and
// a band or the page item only while no object is selected and its path equals the current band.
// The page matches the empty current-band path.
void ReportDesignerWindow::syncTreeSelection() {
  if (syncing_) return;
  syncing_ = true;
  tree_->clearSelection();
  for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
    const BandPath path = (*it)->data(0, RoleBandPath).value<QList<int>>();
    const int index = (*it)->data(0, RoleObjectIndex).toInt();
    const bool selected = index >= 0 ? doc_->selection().contains(ObjectRef{path, index})
                                     : doc_->selection().isEmpty() && path == doc_->currentBand();
    if (selected) {
      (*it)->setSelected(true);
      // Each selected item is scrolled to in turn, so the last one in tree order ends up visible.
      tree_->scrollToItem(*it);
    }
  }
  syncing_ = false;
}

// The tips carry the stack's step names, while the action texts stay fixed and keep the tool bar
// from growing.
void ReportDesignerWindow::updateActions() {
  QUndoStack* stack = doc_->undoStack();
  undo_->setEnabled(stack->canUndo());
  undo_->setToolTip(QStringLiteral("Rückgängig: ") + stack->undoText());
  redo_->setEnabled(stack->canRedo());
  redo_->setToolTip(QStringLiteral("Wiederholen: ") + stack->redoText());
  deleteObjects_->setEnabled(!doc_->selection().isEmpty());
  // band() yields null for the page's empty path, so the page itself can never be deleted.
  deleteBand_->setEnabled(doc_->band(doc_->currentBand()) != nullptr);
  for (QAction* a : alignActions_) a->setEnabled(doc_->selection().size() > 1);
  setWindowModified(doc_->isModified());
}

// A new object needs a real band. With the page or nothing current, it only shows a hint and adds
// nothing.
void ReportDesignerWindow::addObject(ReportObject::Kind kind) {
  BandPath band = doc_->currentBand();
  if (!doc_->band(band)) {
    showInfo(QStringLiteral("Bitte wählen Sie zuerst das Band aus, in das das Objekt eingefügt werden soll."));
    return;
  }
  ReportObject o;
  o.kind = kind;
  if (kind == ReportObject::Kind::Picture) {
    // An empty result means the dialog was cancelled or the file refused, and in that case nothing
    // is added.
    o.picture = choosePicture(this);
    if (o.picture.isEmpty()) return;
    QString error;
    const QImage img = DesignerDocument::readPicture(o.picture, &error);
    // 40 mm wide, as high as the picture's proportions want.
    o.geometryMm = QRectF(0, 0, 40, std::max(1.0, 40.0 * img.height() / std::max(1, img.width())));
    doc_->addObject(band, o);
    return;
  }
  switch (kind) {
    // A line is a zero-height rectangle 1 mm below the band top and 50 mm long.
    case ReportObject::Kind::Line: o.geometryMm = QRectF(0, 1, 50, 0); break;
    case ReportObject::Kind::Rectangle: o.geometryMm = QRectF(0, 0, 30, 8); break;
    default:
      o.geometryMm = QRectF(0, 0, 40, 5);
      // Plain text starts with the word "Text". Rich text starts empty.
      o.text = kind == ReportObject::Kind::Text ? QStringLiteral("Text") : QString();
      break;
  }
  doc_->addObject(band, o);
}

// saved_ stays true after later edits. designReport then returns the bytes of the last save, not
// the last state.
void ReportDesignerWindow::save() {
  savedBytes_ = doc_->save();
  saved_ = true;
  updateActions();
}

void ReportDesignerWindow::saveAs() {
  showInfo(QStringLiteral("Bitte benutzen den Button \"Umbenennen\" oder \"Duplizieren\" in der "
                          "Vorlagenverwaltung, um die Vorlage unter einem anderen Namen zu speichern."));
}

// The preview is prepared from the document as it stands, not from the saved bytes. On failure the
// old preview is cleared and the engine's message is shown in its place.
void ReportDesignerWindow::refreshPreview() {
  const PrepareResult r = prepareReport(doc_->report(), data_);
  if (r.ok) {
    previewError_->hide();
    preview_->setReport(r.prepared);
  } else {
    preview_->clear();
    previewError_->setText(r.error);
    previewError_->show();
  }
}

// accept, reject, Escape and the close button all end here. Yes saves and closes, No closes and
// drops the changes, and Cancel (or closing the question) keeps the designer open.
void ReportDesignerWindow::done(int result) {
  if (doc_->isModified()) {
    switch (ask(QStringLiteral("Die Vorlage wurde geändert. Sollen die Änderungen gespeichert werden?"),
                mbYes | mbNo | mbCancel, mbYes)) {
      case mbYes: save(); break;
      case mbNo: break;
      default: return;  // stays open
    }
  }
  QDialog::done(result);
}

// A template that fails to parse shows the parser's message and opens no window. templateBytes is
// changed only when the user saved at least once.
bool designReport(QByteArray& templateBytes, ReportDataProvider& data, QWidget* parent) {
  const TemplateParse parsed = parseTemplate(templateBytes);
  if (!parsed.report) {
    showError(parsed.error);
    return false;
  }
  ReportDesignerWindow window(*parsed.report, data, parent);
  window.exec();
  if (!window.saved()) return false;
  templateBytes = window.savedBytes();
  return true;
}

}  // namespace fv::reports
