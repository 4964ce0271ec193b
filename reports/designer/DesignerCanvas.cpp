/*
 * Lays out the document's bands as stacked strips, each under a caption, converts between
 * millimetres and pixels at the current zoom, paints every object, and turns mouse, keyboard and
 * drops into document edits. relayout rebuilds bands_ whenever the document changes, and hit
 * testing, painting and mouse handling all read those rectangles. A mouse drag lives only in
 * drag_, dragStart_ and dragNow_ between press and release. Painting previews it by offsetting
 * pixels, and the release converts the pixel delta to snapped millimetres and makes one document
 * call. DataPane lists data sets and functions and packs a dragged item into the MIME formats that
 * dropMime reads.
 */
#include "reports/designer/DesignerCanvas.h"

#include <QCryptographicHash>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>

#include <cmath>

namespace fv::reports {

namespace {

constexpr int kCaptionPx = 18;  // the band's caption strip above its area
// Gap around the whole page, and also the left x of every band area.
constexpr int kMarginPx = 12;
// Side of the painted resize square; a press counts within twice this size around the corner.
constexpr int kHandlePx = 6;
constexpr double kGridMm = 0.5;  // mouse moves and sizes snap to it

// Rounds to the nearest multiple of kGridMm, halves away from zero: 1.2 mm gives round(2.4)=2, so
// 1.0 mm; 1.25 mm gives round(2.5)=3, so 1.5 mm.
double snap(double mm) { return std::round(mm / kGridMm) * kGridMm; }

}  // namespace

DesignerCanvas::DesignerCanvas(DesignerDocument* doc, QWidget* parent) : QWidget(parent), doc_(doc) {
  setObjectName(QStringLiteral("designerCanvas"));
  setFocusPolicy(Qt::StrongFocus);
  setAcceptDrops(true);
  setAutoFillBackground(true);
  // Any document change can move or resize bands, so the rectangles are rebuilt; a selection
  // change only needs a repaint.
  connect(doc_, &DesignerDocument::changed, this, &DesignerCanvas::relayout);
  connect(doc_, &DesignerDocument::selectionChanged, this, qOverload<>(&QWidget::update));
  // Fills bands_ before the first paint or mouse event reads it.
  relayout();
}

// Assumes 96 pixels per inch: at zoom 1 one millimetre is about 3.78 px, at zoom 2 about 7.56 px.
double DesignerCanvas::pxPerMm() const { return zoom_ * 96.0 / 25.4; }

int DesignerCanvas::pageWidthPx() const {
  const TemplatePage& p = doc_->report().page;
  // Printable width only: a 210 mm page with 20 mm margins on each side gives 170 mm, which is
  // 642.5 px at zoom 1 and rounds to 643.
  return int(std::lround((p.widthMm - p.leftMm - p.rightMm) * pxPerMm()));
}

void DesignerCanvas::setZoom(double zoom) {
  // Every rectangle depends on the zoom, so a relayout follows the clamp to 0.25 to 4.
  zoom_ = std::clamp(zoom, 0.25, 4.0);
  relayout();
}

void DesignerCanvas::relayout() {
  // Bands are stacked in bandsInOrder order, a child directly below its parent. Each band gets its
  // caption strip, then its area, then a 2 px gap. For the first band, 10 mm high at zoom 1: y
  // starts at 12, the area starts at 30 and is 38 px high, and the next caption starts at 70.
  bands_.clear();
  int y = kMarginPx;
  for (const BandPath& path : doc_->bandsInOrder()) {
    y += kCaptionPx;
    // At least 4 px, so a band of zero height still shows and its bottom edge can be grabbed.
    const int h = std::max(4, int(std::lround(doc_->band(path)->heightMm * pxPerMm())));
    bands_.append({path, QRect(kMarginPx, y, pageWidthPx(), h)});
    y += h + 2;
  }
  // The minimum lets an enclosing scroll area scroll; the resize grows the widget but never
  // shrinks it below its current size.
  setMinimumSize(sizeHint());
  resize(sizeHint().expandedTo(size()));
  update();
}

QSize DesignerCanvas::sizeHint() const {
  // QRect::bottom() is the last pixel row, top plus height minus one.
  const int bottom = bands_.isEmpty() ? kMarginPx : bands_.last().second.bottom();
  return {pageWidthPx() + 2 * kMarginPx, bottom + kMarginPx};
}

QRect DesignerCanvas::bandRect(const BandPath& path) const {
  // Returns a null rectangle for a path that is not laid out; callers test isNull.
  for (const auto& [p, r] : bands_)
    if (p == path) return r;
  return {};
}

QRect DesignerCanvas::objectRect(const ObjectRef& ref) const {
  const ReportObject* o = doc_->object(ref);
  const QRect band = bandRect(ref.band);
  // Null when the object or its band is gone, so objectAt and the resize-handle test never match
  // it.
  if (!o || band.isNull()) return {};
  const double k = pxPerMm();
  QRectF r(band.left() + o->geometryMm.x() * k, band.top() + o->geometryMm.y() * k, o->geometryMm.width() * k,
           o->geometryMm.height() * k);
  // Rounds outward, so the rectangle covers every pixel the object touches.
  QRect out = r.toAlignedRect();
  // Lines have no area; give them one to be grabbed by.
  if (o->kind == ReportObject::Kind::Line) out = out.normalized().adjusted(-2, -2, 2, 2);
  return out;
}

bool DesignerCanvas::hit(const QPoint& pos, BandPath* band, QPointF* mm) const {
  for (const auto& [p, r] : bands_)
    if (r.adjusted(0, 0, 0, 1).contains(pos)) {
      if (band) *band = p;
      // The millimetres are relative to the band's top left and are not snapped here.
      if (mm) *mm = QPointF((pos.x() - r.left()) / pxPerMm(), (pos.y() - r.top()) / pxPerMm());
      return true;
    }
  return false;
}

QImage DesignerCanvas::picture(const QByteArray& bytes) const {
  // Keyed by the SHA-1 of the bytes, so identical pictures in several objects are decoded once. A
  // picture that fails to decode is cached as a null image and is not retried on every paint.
  const QByteArray key = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
  auto it = pictures_.constFind(key);
  if (it != pictures_.constEnd()) return *it;
  QString error;
  const QImage img = DesignerDocument::readPicture(bytes, &error);
  // Once more than 64 pictures are held, the whole cache is dropped before the new entry goes in.
  if (pictures_.size() > 64) pictures_.clear();
  pictures_.insert(key, img);
  return img;
}

ObjectRef DesignerCanvas::objectAt(const QPoint& pos) const {
  // The topmost object wins: the last band, the last object painted.
  for (auto it = bands_.crbegin(); it != bands_.crend(); ++it) {
    const ReportBand* b = doc_->band(it->first);
    for (int i = int(b->objects.size()) - 1; i >= 0; --i) {
      const ObjectRef ref{it->first, i};
      // Goes through objectRect, so the grab margin of lines applies here too.
      if (objectRect(ref).contains(pos)) return ref;
    }
  }
  return {};
}

void DesignerCanvas::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Mid));
  const double k = pxPerMm();
  // The move preview uses the raw pixel delta; the release snaps it, so the final place can differ
  // from the preview by up to a quarter millimetre.
  const QPoint dragOffset = drag_ == Drag::Move ? dragNow_ - dragStart_ : QPoint();
  for (const auto& [path, r] : bands_) {
    const ReportBand* b = doc_->band(path);
    const QRect caption(r.left(), r.top() - kCaptionPx, r.width(), kCaptionPx);
    // The current band's caption is tinted.
    const bool current = path == doc_->currentBand();
    p.fillRect(caption, current ? QColor(0xc8, 0xd8, 0xf0) : QColor(0xe4, 0xe4, 0xe4));
    p.setPen(Qt::black);
    QFont f = font();
    f.setPointSizeF(8);
    p.setFont(f);
    // Indents nested bands by 10 px per level: a top-level band's text starts 4 px in, a band at
    // depth three 24 px in.
    p.drawText(caption.adjusted(4 + 10 * int(path.size() - 1), 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
               doc_->bandCaption(path));
    p.fillRect(r, Qt::white);
    p.setPen(QPen(QColor(0xa0, 0xa0, 0xa0), 1, Qt::DashLine));
    // Shrunk by one pixel so the 1 px pen stays inside the area.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    // The clip is undone after the objects, so later captions and the band-height guide are not
    // cut off.
    p.save();
    p.setClipRect(r);
    for (int i = 0; i < b->objects.size(); ++i) {
      const ReportObject& o = b->objects[i];
      const ObjectRef ref{path, i};
      const bool selected = doc_->selection().contains(ref);
      QRectF g(r.left() + o.geometryMm.x() * k, r.top() + o.geometryMm.y() * k, o.geometryMm.width() * k,
               o.geometryMm.height() * k);
      if (selected) g.translate(dragOffset);
      // Only the grabbed object grows, from its bottom right, and never below zero size.
      if (selected && drag_ == Drag::Resize && ref == resized_) {
        g.setWidth(std::max(0.0, g.width() + dragNow_.x() - dragStart_.x()));
        g.setHeight(std::max(0.0, g.height() + dragNow_.y() - dragStart_.y()));
      }
      switch (o.kind) {
        case ReportObject::Kind::Line:
          // At least 1 px, so thin lines stay visible at small zoom.
          p.setPen(QPen(o.lineColor, std::max(1.0, o.lineWidthMm * k)));
          p.drawLine(g.topLeft(), g.bottomRight());
          break;
        case ReportObject::Kind::Rectangle:
          p.setPen(QPen(o.lineColor, std::max(1.0, o.lineWidthMm * k)));
          // An invalid fill colour means no fill; the brush is reset afterwards so later shapes
          // are not filled.
          p.setBrush(o.fillColor.isValid() ? QBrush(o.fillColor) : Qt::NoBrush);
          p.drawRect(g);
          p.setBrush(Qt::NoBrush);
          break;
        case ReportObject::Kind::Picture: {
          const QImage img = picture(o.picture);
          if (!img.isNull())
            p.drawImage(g, img);
          else
            p.fillRect(g, QColor(0xf0, 0xf0, 0xd0));
          break;
        }
        case ReportObject::Kind::Text:
        case ReportObject::Kind::RichText: {
          if (o.fillColor.isValid()) p.fillRect(g, o.fillColor);
          QFont tf(o.font.family);
          // Scaled with the zoom, so text keeps its size relative to the geometry.
          tf.setPointSizeF(o.font.pointSize * zoom_);
          tf.setBold(o.font.bold);
          tf.setItalic(o.font.italic);
          tf.setUnderline(o.font.underline);
          tf.setStrikeOut(o.font.strikeOut);
          p.setFont(tf);
          p.setPen(o.textColor.isValid() ? o.textColor : Qt::black);
          p.drawText(g, int(o.alignment) | (o.wordWrap ? Qt::TextWordWrap : 0), o.text);
          // Each frame side is drawn on its own; without a frame a light dotted outline shows the
          // object's extent, in the designer only.
          if (o.frame.any()) {
            p.setPen(QPen(o.frame.color, std::max(1.0, o.frame.widthMm * k)));
            if (o.frame.left) p.drawLine(g.topLeft(), g.bottomLeft());
            if (o.frame.top) p.drawLine(g.topLeft(), g.topRight());
            if (o.frame.right) p.drawLine(g.topRight(), g.bottomRight());
            if (o.frame.bottom) p.drawLine(g.bottomLeft(), g.bottomRight());
          } else {
            p.setPen(QPen(QColor(0xd0, 0xd0, 0xd0), 1, Qt::DotLine));
            p.drawRect(g);
          }
          break;
        }
      }
      if (selected) {
        p.setPen(QPen(QColor(0x20, 0x60, 0xd0), 1));
        p.setBrush(Qt::NoBrush);
        // Uses the same grown rectangle for lines as objectRect, so the painted handle sits where
        // mousePressEvent looks for it.
        const QRectF sel = o.kind == ReportObject::Kind::Line ? g.normalized().adjusted(-2, -2, 2, 2) : g;
        p.drawRect(sel);
        p.fillRect(QRectF(sel.right() - kHandlePx / 2.0, sel.bottom() - kHandlePx / 2.0, kHandlePx, kHandlePx),
                   QColor(0x20, 0x60, 0xd0));
      }
    }
    p.restore();
    if (drag_ == Drag::BandHeight && path == heightBand_) {
      p.setPen(QPen(QColor(0x20, 0x60, 0xd0), 1, Qt::DashLine));
      // Follows the vertical mouse delta from the band's last row; drawn after the clip is
      // restored.
      const int y = r.bottom() + dragNow_.y() - dragStart_.y();
      p.drawLine(r.left(), y, r.right(), y);
    }
  }
}

void DesignerCanvas::mousePressEvent(QMouseEvent* e) {
  // Taking focus here makes the arrow keys and Delete act after a click on the canvas.
  setFocus(Qt::MouseFocusReason);
  if (e->button() != Qt::LeftButton) return;
  const QPoint pos = e->position().toPoint();
  const bool ctrl = e->modifiers() & Qt::ControlModifier;
  // The handle at the bottom right of a sole selected object resizes it.
  if (doc_->selection().size() == 1) {
    const QRect r = objectRect(doc_->selection().first());
    // A square of twice the handle size centred on the bottom-right corner, larger than the
    // painted handle for an easier grab.
    if (QRect(r.right() - kHandlePx, r.bottom() - kHandlePx, 2 * kHandlePx, 2 * kHandlePx).contains(pos)) {
      drag_ = Drag::Resize;
      resized_ = doc_->selection().first();
      dragStart_ = dragNow_ = pos;
      return;
    }
  }
  const ObjectRef ref = objectAt(pos);
  // An object wins over a band edge and over the empty band area below it.
  if (ref.index >= 0) {
    if (ctrl) {
      doc_->toggleSelected(ref);
      return;
    }
    // Pressing an object that is already selected keeps the whole selection, so the group moves
    // together.
    if (!doc_->selection().contains(ref)) doc_->setSelection({ref});
    drag_ = Drag::Move;
    dragStart_ = dragNow_ = pos;
    return;
  }
  // A band's bottom edge drags its height.
  for (const auto& [path, r] : bands_)
    if (std::abs(pos.y() - r.bottom()) <= 2 && pos.x() >= r.left() && pos.x() <= r.right()) {
      drag_ = Drag::BandHeight;
      heightBand_ = path;
      dragStart_ = dragNow_ = pos;
      return;
    }
  BandPath band;
  if (hit(pos, &band, nullptr)) {
    // Ctrl keeps the selection while the current band changes.
    if (!ctrl) doc_->setSelection({});
    doc_->setCurrentBand(band);
  }
}

void DesignerCanvas::mouseMoveEvent(QMouseEvent* e) {
  // Nothing in the document changes until release; a move only stores the position and repaints.
  if (drag_ == Drag::None) return;
  dragNow_ = e->position().toPoint();
  update();
}

void DesignerCanvas::mouseReleaseEvent(QMouseEvent* e) {
  if (drag_ == Drag::None) return;
  dragNow_ = e->position().toPoint();
  // Pixels become millimetres, then snap: a 20 px drag at zoom 1 is about 5.29 mm,
  // round(10.58)=11, so 5.5 mm.
  const double dx = snap((dragNow_.x() - dragStart_.x()) / pxPerMm());
  const double dy = snap((dragNow_.y() - dragStart_.y()) / pxPerMm());
  const Drag kind = drag_;
  // Cleared before the document call, since that call emits changed and repaints; a preview offset
  // left in place would be added to the new geometry.
  drag_ = Drag::None;
  if (kind == Drag::Move) {
    // Not merged, so each mouse drag is its own undo step.
    doc_->moveSelection(dx, dy);
  } else if (kind == Drag::BandHeight) {
    if (const ReportBand* b = doc_->band(heightBand_)) {
      // A band keeps at least 1 mm of height.
      const double h = std::max(1.0, b->heightMm + dy);
      doc_->changeBand(heightBand_, QStringLiteral("Bandhöhe ändern"), [h](ReportBand& band) { band.heightMm = h; });
    }
  } else if (const ReportObject* o = doc_->object(resized_)) {
    QRectF g = o->geometryMm;
    const double minimum = o->kind == ReportObject::Kind::Line ? 0.0 : 1.0;
    g.setWidth(std::max(minimum, g.width() + dx));
    g.setHeight(std::max(minimum, g.height() + dy));
    doc_->setGeometry(resized_, g);
  }
  update();
}

void DesignerCanvas::keyPressEvent(QKeyEvent* e) {
  // Arrow keys step 1 mm, and their steps merge into one undo entry while the selection stays the
  // same.
  double dx = 0, dy = 0;
  switch (e->key()) {
    case Qt::Key_Left: dx = -1; break;
    case Qt::Key_Right: dx = 1; break;
    case Qt::Key_Up: dy = -1; break;
    case Qt::Key_Down: dy = 1; break;
    case Qt::Key_Delete:
      doc_->deleteSelection();
      return;
    default:
      // Other keys go to QWidget, so they can propagate to the parent.
      QWidget::keyPressEvent(e);
      return;
  }
  // Ctrl moves in tenths; Shift changes the size instead of the place.
  if (e->modifiers() & Qt::ControlModifier) {
    dx /= 10;
    dy /= 10;
  }
  if (e->modifiers() & Qt::ShiftModifier) {
    doc_->resizeSelection(dx, dy, true);
  } else {
    doc_->moveSelection(dx, dy, true);
  }
}

void DesignerCanvas::dragEnterEvent(QDragEnterEvent* e) {
  // Only the two formats of DataPane are accepted; plain text alone is refused.
  if (e->mimeData()->hasFormat(QLatin1String(kFieldMime)) || e->mimeData()->hasFormat(QLatin1String(kFunctionMime)))
    e->acceptProposedAction();
}

void DesignerCanvas::dragMoveEvent(QDragMoveEvent* e) {
  // Accepting only over band areas shows a no-drop cursor over captions and margins.
  if (hit(e->position().toPoint(), nullptr, nullptr))
    e->acceptProposedAction();
  else
    e->ignore();
}

void DesignerCanvas::dropEvent(QDropEvent* e) {
  if (dropMime(e->mimeData(), e->position().toPoint())) e->acceptProposedAction();
}

bool DesignerCanvas::dropMime(const QMimeData* mime, const QPoint& pos) {
  BandPath band;
  QPointF mm;
  if (!mime || !hit(pos, &band, &mm)) return false;
  // Snapped to the grid, as mouse moves are.
  mm = QPointF(snap(mm.x()), snap(mm.y()));
  if (mime->hasFormat(QLatin1String(kFieldMime))) {
    const QStringList parts = QString::fromUtf8(mime->data(QLatin1String(kFieldMime))).split(u'\n');
    // The field payload must be exactly "set\nfield"; anything else is refused.
    if (parts.size() != 2) return false;
    // Success only when the document returned a valid object index.
    return doc_->dropField(band, mm, parts[0], parts[1]).index >= 0;
  }
  if (mime->hasFormat(QLatin1String(kFunctionMime))) {
    FunctionInfo f;
    // Only the declaration is carried; dropFunction derives the call from it.
    f.declaration = QString::fromUtf8(mime->data(QLatin1String(kFunctionMime)));
    return doc_->dropFunction(band, mm, f).index >= 0;
  }
  return false;
}

namespace {
// Roles start at Qt::UserRole, so they never clash with Qt's own item roles.
enum DataRole { RoleSet = Qt::UserRole, RoleField, RoleFunction };
}

DataPane::DataPane(ReportDataProvider& data, QWidget* parent) : QTreeWidget(parent), functions_(data.functions()) {
  setObjectName(QStringLiteral("designerDaten"));
  setHeaderLabel(QStringLiteral("Daten"));
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  for (const DataSetInfo& set : data.dataSets()) {
    auto* top = new QTreeWidgetItem(this, {set.caption});
    // Group items are enabled only, so they can be neither selected nor dragged.
    top->setFlags(Qt::ItemIsEnabled);
    for (const QString& field : set.fields) {
      auto* item = new QTreeWidgetItem(top, {field});
      item->setData(0, RoleSet, set.caption);
      item->setData(0, RoleField, field);
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
    }
  }
  auto* functions = new QTreeWidgetItem(this, {QStringLiteral("Funktionen")});
  functions->setFlags(Qt::ItemIsEnabled);
  for (const FunctionInfo& f : functions_) {
    const QString call = DesignerDocument::functionCall(f);
    // A declaration without a recognisable name is left out of the list.
    if (call.isEmpty()) continue;
    auto* item = new QTreeWidgetItem(functions, {call});
    item->setToolTip(0, f.description.isEmpty() ? f.declaration : f.declaration + u'\n' + f.description);
    item->setData(0, RoleFunction, f.declaration);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
  }
  expandAll();
}

QStringList DataPane::mimeTypes() const {
  return {QLatin1String(kFieldMime), QLatin1String(kFunctionMime), QStringLiteral("text/plain")};
}

QMimeData* DataPane::mimeData(const QList<QTreeWidgetItem*>& items) const {
  // Returning null cancels the drag, which happens for several items at once and for group items.
  if (items.size() != 1) return nullptr;
  const QTreeWidgetItem* item = items.first();
  auto* mime = new QMimeData;
  // Plain text too, so that a text field of the property editor takes the
  // expression where it is dropped.
  if (item->data(0, RoleField).isValid()) {
    const QString set = item->data(0, RoleSet).toString(), field = item->data(0, RoleField).toString();
    mime->setData(QLatin1String(kFieldMime), (set + u'\n' + field).toUtf8());
    mime->setText(DesignerDocument::fieldExpression(set, field));
  } else if (item->data(0, RoleFunction).isValid()) {
    FunctionInfo f;
    f.declaration = item->data(0, RoleFunction).toString();
    mime->setData(QLatin1String(kFunctionMime), f.declaration.toUtf8());
    // The same bracketed call text that dropFunction puts into the object.
    mime->setText(u'[' + DesignerDocument::functionCall(f) + u']');
  } else {
    // A group item carries none of the roles, so nothing is dragged.
    delete mime;
    return nullptr;
  }
  return mime;
}

}  // namespace fv::reports
