#include "reports/designer/ReportDesigner.h"

#include "platform/GermanNumber.h"
#include "platform/Notifier.h"
#include "reports/engine/ReportEngine.h"
#include "reports/engine/TemplateFormat.h"
#include "reports/preview/ReportPreview.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QFileDialog>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace fv::reports {

namespace {

constexpr int kCaptionPx = 18;  // the band's caption strip above its area
constexpr int kMarginPx = 12;
constexpr int kHandlePx = 6;
constexpr double kGridMm = 0.5;  // mouse moves and sizes snap to it

double snap(double mm) { return std::round(mm / kGridMm) * kGridMm; }

QString colorText(const QColor& c) { return c.isValid() ? c.name() : QString(); }

// "" stays invalid (transparent); a text that names no colour keeps the old one.
QColor colorFrom(const QString& text, const QColor& old) {
  if (text.trimmed().isEmpty()) return {};
  const QColor c = QColor::fromString(text.trimmed());
  return c.isValid() ? c : old;
}

const QList<std::pair<QString, DisplayFormat>>& formats() {
  static const QList<std::pair<QString, DisplayFormat>> list = {
      {QStringLiteral("Ohne"), DisplayFormat::None},      {QStringLiteral("Zahl"), DisplayFormat::Number},
      {QStringLiteral("Betrag"), DisplayFormat::Amount},  {QStringLiteral("Datum"), DisplayFormat::Date},
      {QStringLiteral("Gleitkomma"), DisplayFormat::Float}};
  return list;
}

const QList<ReportBand::Kind>& bandKinds() {
  static const QList<ReportBand::Kind> list = {
      ReportBand::Kind::Title,      ReportBand::Kind::PageHeader,  ReportBand::Kind::PageFooter,
      ReportBand::Kind::DataHeader, ReportBand::Kind::Data,        ReportBand::Kind::DataFooter,
      ReportBand::Kind::GroupHeader, ReportBand::Kind::GroupFooter, ReportBand::Kind::Child,
      ReportBand::Kind::Summary};
  return list;
}

// Numbers with the program's decimal comma and the three decimals the file
// format keeps, so that loading an object and storing another property never
// rounds its geometry.
class NumberBox : public QDoubleSpinBox {
 public:
  explicit NumberBox(const QString& suffix) {
    setDecimals(3);
    setRange(0.0, 2000.0);
    setSingleStep(0.5);
    setSuffix(suffix);
    setKeyboardTracking(false);
  }
  QString textFromValue(double value) const override { return floatToStr(value); }
  double valueFromText(const QString& text) const override { return strToFloatDef(stripped(text), 0.0); }
  QValidator::State validate(QString& text, int&) const override {
    const QString t = stripped(text);
    double v = 0;
    if (t.isEmpty() || t == QStringLiteral("-") || t.endsWith(u',')) return QValidator::Intermediate;
    return tryStrToFloat(t, &v) ? QValidator::Acceptable : QValidator::Invalid;
  }

 private:
  QString stripped(QString text) const {
    if (!suffix().isEmpty() && text.endsWith(suffix())) text.chop(suffix().size());
    return text.trimmed();
  }
};

QDoubleSpinBox* mmBox(QWidget*) { return new NumberBox(QStringLiteral(" mm")); }

// Asks for a PNG or JPEG file; empty when cancelled or refused (with its message).
QByteArray choosePicture(QWidget* parent) {
  const QString path = QFileDialog::getOpenFileName(parent, QStringLiteral("Bild laden"), QString(),
                                                    QStringLiteral("Bilder (*.png *.jpg *.jpeg)"));
  if (path.isEmpty()) return {};
  QString error;
  const QByteArray bytes = DesignerDocument::loadPictureFile(path, &error);
  if (bytes.isEmpty()) showWarning(error);
  return bytes;
}

}  // namespace

// ---------------------------------------------------------------- canvas

DesignerCanvas::DesignerCanvas(DesignerDocument* doc, QWidget* parent) : QWidget(parent), doc_(doc) {
  setObjectName(QStringLiteral("designerCanvas"));
  setFocusPolicy(Qt::StrongFocus);
  setAcceptDrops(true);
  setAutoFillBackground(true);
  connect(doc_, &DesignerDocument::changed, this, &DesignerCanvas::relayout);
  connect(doc_, &DesignerDocument::selectionChanged, this, qOverload<>(&QWidget::update));
  relayout();
}

double DesignerCanvas::pxPerMm() const { return zoom_ * 96.0 / 25.4; }

int DesignerCanvas::pageWidthPx() const {
  const TemplatePage& p = doc_->report().page;
  return int(std::lround((p.widthMm - p.leftMm - p.rightMm) * pxPerMm()));
}

void DesignerCanvas::setZoom(double zoom) {
  zoom_ = std::clamp(zoom, 0.25, 4.0);
  relayout();
}

void DesignerCanvas::relayout() {
  bands_.clear();
  int y = kMarginPx;
  for (const BandPath& path : doc_->bandsInOrder()) {
    y += kCaptionPx;
    const int h = std::max(4, int(std::lround(doc_->band(path)->heightMm * pxPerMm())));
    bands_.append({path, QRect(kMarginPx, y, pageWidthPx(), h)});
    y += h + 2;
  }
  setMinimumSize(sizeHint());
  resize(sizeHint().expandedTo(size()));
  update();
}

QSize DesignerCanvas::sizeHint() const {
  const int bottom = bands_.isEmpty() ? kMarginPx : bands_.last().second.bottom();
  return {pageWidthPx() + 2 * kMarginPx, bottom + kMarginPx};
}

QRect DesignerCanvas::bandRect(const BandPath& path) const {
  for (const auto& [p, r] : bands_)
    if (p == path) return r;
  return {};
}

QRect DesignerCanvas::objectRect(const ObjectRef& ref) const {
  const ReportObject* o = doc_->object(ref);
  const QRect band = bandRect(ref.band);
  if (!o || band.isNull()) return {};
  const double k = pxPerMm();
  QRectF r(band.left() + o->geometryMm.x() * k, band.top() + o->geometryMm.y() * k, o->geometryMm.width() * k,
           o->geometryMm.height() * k);
  QRect out = r.toAlignedRect();
  // Lines have no area; give them one to be grabbed by.
  if (o->kind == ReportObject::Kind::Line) out = out.normalized().adjusted(-2, -2, 2, 2);
  return out;
}

bool DesignerCanvas::hit(const QPoint& pos, BandPath* band, QPointF* mm) const {
  for (const auto& [p, r] : bands_)
    if (r.adjusted(0, 0, 0, 1).contains(pos)) {
      if (band) *band = p;
      if (mm) *mm = QPointF((pos.x() - r.left()) / pxPerMm(), (pos.y() - r.top()) / pxPerMm());
      return true;
    }
  return false;
}

QImage DesignerCanvas::picture(const QByteArray& bytes) const {
  const QByteArray key = QCryptographicHash::hash(bytes, QCryptographicHash::Sha1);
  auto it = pictures_.constFind(key);
  if (it != pictures_.constEnd()) return *it;
  QString error;
  const QImage img = DesignerDocument::readPicture(bytes, &error);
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
      if (objectRect(ref).contains(pos)) return ref;
    }
  }
  return {};
}

void DesignerCanvas::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Mid));
  const double k = pxPerMm();
  const QPoint dragOffset = drag_ == Drag::Move ? dragNow_ - dragStart_ : QPoint();
  for (const auto& [path, r] : bands_) {
    const ReportBand* b = doc_->band(path);
    const QRect caption(r.left(), r.top() - kCaptionPx, r.width(), kCaptionPx);
    const bool current = path == doc_->currentBand();
    p.fillRect(caption, current ? QColor(0xc8, 0xd8, 0xf0) : QColor(0xe4, 0xe4, 0xe4));
    p.setPen(Qt::black);
    QFont f = font();
    f.setPointSizeF(8);
    p.setFont(f);
    p.drawText(caption.adjusted(4 + 10 * int(path.size() - 1), 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
               doc_->bandCaption(path));
    p.fillRect(r, Qt::white);
    p.setPen(QPen(QColor(0xa0, 0xa0, 0xa0), 1, Qt::DashLine));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    p.save();
    p.setClipRect(r);
    for (int i = 0; i < b->objects.size(); ++i) {
      const ReportObject& o = b->objects[i];
      const ObjectRef ref{path, i};
      const bool selected = doc_->selection().contains(ref);
      QRectF g(r.left() + o.geometryMm.x() * k, r.top() + o.geometryMm.y() * k, o.geometryMm.width() * k,
               o.geometryMm.height() * k);
      if (selected) g.translate(dragOffset);
      if (selected && drag_ == Drag::Resize && ref == resized_) {
        g.setWidth(std::max(0.0, g.width() + dragNow_.x() - dragStart_.x()));
        g.setHeight(std::max(0.0, g.height() + dragNow_.y() - dragStart_.y()));
      }
      switch (o.kind) {
        case ReportObject::Kind::Line:
          p.setPen(QPen(o.lineColor, std::max(1.0, o.lineWidthMm * k)));
          p.drawLine(g.topLeft(), g.bottomRight());
          break;
        case ReportObject::Kind::Rectangle:
          p.setPen(QPen(o.lineColor, std::max(1.0, o.lineWidthMm * k)));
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
          tf.setPointSizeF(o.font.pointSize * zoom_);
          tf.setBold(o.font.bold);
          tf.setItalic(o.font.italic);
          tf.setUnderline(o.font.underline);
          tf.setStrikeOut(o.font.strikeOut);
          p.setFont(tf);
          p.setPen(o.textColor.isValid() ? o.textColor : Qt::black);
          p.drawText(g, int(o.alignment) | (o.wordWrap ? Qt::TextWordWrap : 0), o.text);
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
        const QRectF sel = o.kind == ReportObject::Kind::Line ? g.normalized().adjusted(-2, -2, 2, 2) : g;
        p.drawRect(sel);
        p.fillRect(QRectF(sel.right() - kHandlePx / 2.0, sel.bottom() - kHandlePx / 2.0, kHandlePx, kHandlePx),
                   QColor(0x20, 0x60, 0xd0));
      }
    }
    p.restore();
    if (drag_ == Drag::BandHeight && path == heightBand_) {
      p.setPen(QPen(QColor(0x20, 0x60, 0xd0), 1, Qt::DashLine));
      const int y = r.bottom() + dragNow_.y() - dragStart_.y();
      p.drawLine(r.left(), y, r.right(), y);
    }
  }
}

void DesignerCanvas::mousePressEvent(QMouseEvent* e) {
  setFocus(Qt::MouseFocusReason);
  if (e->button() != Qt::LeftButton) return;
  const QPoint pos = e->position().toPoint();
  const bool ctrl = e->modifiers() & Qt::ControlModifier;
  // The handle at the bottom right of a sole selected object resizes it.
  if (doc_->selection().size() == 1) {
    const QRect r = objectRect(doc_->selection().first());
    if (QRect(r.right() - kHandlePx, r.bottom() - kHandlePx, 2 * kHandlePx, 2 * kHandlePx).contains(pos)) {
      drag_ = Drag::Resize;
      resized_ = doc_->selection().first();
      dragStart_ = dragNow_ = pos;
      return;
    }
  }
  const ObjectRef ref = objectAt(pos);
  if (ref.index >= 0) {
    if (ctrl) {
      doc_->toggleSelected(ref);
      return;
    }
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
    if (!ctrl) doc_->setSelection({});
    doc_->setCurrentBand(band);
  }
}

void DesignerCanvas::mouseMoveEvent(QMouseEvent* e) {
  if (drag_ == Drag::None) return;
  dragNow_ = e->position().toPoint();
  update();
}

void DesignerCanvas::mouseReleaseEvent(QMouseEvent* e) {
  if (drag_ == Drag::None) return;
  dragNow_ = e->position().toPoint();
  const double dx = snap((dragNow_.x() - dragStart_.x()) / pxPerMm());
  const double dy = snap((dragNow_.y() - dragStart_.y()) / pxPerMm());
  const Drag kind = drag_;
  drag_ = Drag::None;
  if (kind == Drag::Move) {
    doc_->moveSelection(dx, dy);
  } else if (kind == Drag::BandHeight) {
    if (const ReportBand* b = doc_->band(heightBand_)) {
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
  if (e->mimeData()->hasFormat(QLatin1String(kFieldMime)) || e->mimeData()->hasFormat(QLatin1String(kFunctionMime)))
    e->acceptProposedAction();
}

void DesignerCanvas::dragMoveEvent(QDragMoveEvent* e) {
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
  mm = QPointF(snap(mm.x()), snap(mm.y()));
  if (mime->hasFormat(QLatin1String(kFieldMime))) {
    const QStringList parts = QString::fromUtf8(mime->data(QLatin1String(kFieldMime))).split(u'\n');
    if (parts.size() != 2) return false;
    return doc_->dropField(band, mm, parts[0], parts[1]).index >= 0;
  }
  if (mime->hasFormat(QLatin1String(kFunctionMime))) {
    FunctionInfo f;
    f.declaration = QString::fromUtf8(mime->data(QLatin1String(kFunctionMime)));
    return doc_->dropFunction(band, mm, f).index >= 0;
  }
  return false;
}

// ---------------------------------------------------------------- data pane

namespace {
enum DataRole { RoleSet = Qt::UserRole, RoleField, RoleFunction };
}

DataPane::DataPane(ReportDataProvider& data, QWidget* parent) : QTreeWidget(parent), functions_(data.functions()) {
  setObjectName(QStringLiteral("designerDaten"));
  setHeaderLabel(QStringLiteral("Daten"));
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  for (const DataSetInfo& set : data.dataSets()) {
    auto* top = new QTreeWidgetItem(this, {set.caption});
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
    mime->setText(u'[' + DesignerDocument::functionCall(f) + u']');
  } else {
    delete mime;
    return nullptr;
  }
  return mime;
}

// ---------------------------------------------------------------- properties

class PropertyEditor : public QStackedWidget {
 public:
  PropertyEditor(DesignerDocument* doc, ReportDataProvider& data, QWidget* parent) : QStackedWidget(parent), doc_(doc) {
    setObjectName(QStringLiteral("designerEigenschaften"));
    none_ = new QLabel(QStringLiteral("Kein Objekt ausgewählt."), this);
    none_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    none_->setWordWrap(true);
    addWidget(none_);
    buildObjectPage();
    buildBandPage(data);
    buildPagePage();
    connect(doc_, &DesignerDocument::selectionChanged, this, [this] { load(); });
    connect(doc_, &DesignerDocument::changed, this, [this] { load(); });
    load();
  }

 private:
  template <typename W>
  W* add(QFormLayout* form, const QString& label, W* w, const QString& name) {
    w->setObjectName(name);
    form->addRow(label, w);
    return w;
  }
  QCheckBox* check(QFormLayout* form, const QString& text, const QString& name, bool object) {
    auto* c = new QCheckBox(text);
    c->setObjectName(name);
    form->addRow(QString(), c);
    connect(c, &QCheckBox::toggled, this, [this, object] { object ? commitObject() : commitBand(); });
    return c;
  }
  QLineEdit* line(QFormLayout* form, const QString& label, const QString& name, bool object) {
    auto* e = add(form, label, new QLineEdit, name);
    connect(e, &QLineEdit::editingFinished, this, [this, object] { object ? commitObject() : commitBand(); });
    return e;
  }
  QDoubleSpinBox* mm(QFormLayout* form, const QString& label, const QString& name, bool object) {
    auto* b = add(form, label, mmBox(nullptr), name);
    connect(b, &QDoubleSpinBox::valueChanged, this, [this, object] { object ? commitObject() : commitBand(); });
    return b;
  }
  QComboBox* combo(QFormLayout* form, const QString& label, const QStringList& items, const QString& name,
                   bool object) {
    auto* c = add(form, label, new QComboBox, name);
    c->addItems(items);
    connect(c, &QComboBox::currentIndexChanged, this, [this, object] { object ? commitObject() : commitBand(); });
    return c;
  }

  void buildObjectPage() {
    auto* page = new QWidget(this);
    auto* form = new QFormLayout(page);
    x_ = mm(form, QStringLiteral("Links:"), QStringLiteral("edLinks"), true);
    y_ = mm(form, QStringLiteral("Oben:"), QStringLiteral("edOben"), true);
    w_ = mm(form, QStringLiteral("Breite:"), QStringLiteral("edBreite"), true);
    h_ = mm(form, QStringLiteral("Höhe:"), QStringLiteral("edHoehe"), true);
    name_ = line(form, QStringLiteral("Name:"), QStringLiteral("edName"), true);
    text_ = line(form, QStringLiteral("Text/Ausdruck:"), QStringLiteral("edText"), true);
    QStringList fmt;
    for (const auto& f : formats()) fmt << f.first;
    format_ = combo(form, QStringLiteral("Anzeigeformat:"), fmt, QStringLiteral("cbFormat"), true);
    pattern_ = line(form, QStringLiteral("Muster:"), QStringLiteral("edMuster"), true);
    // The family as the template names it, even one this computer lacks.
    family_ = add(form, QStringLiteral("Schriftart:"), new QComboBox, QStringLiteral("cbSchrift"));
    family_->setEditable(true);
    family_->addItems(QFontDatabase::families());
    connect(family_, &QComboBox::activated, this, [this] { commitObject(); });
    connect(family_->lineEdit(), &QLineEdit::editingFinished, this, [this] { commitObject(); });
    size_ = add(form, QStringLiteral("Schriftgröße:"), new NumberBox(QStringLiteral(" pt")),
                QStringLiteral("edSchriftgroesse"));
    size_->setRange(1, 200);
    connect(size_, &QDoubleSpinBox::valueChanged, this, [this] { commitObject(); });
    bold_ = check(form, QStringLiteral("Fett"), QStringLiteral("chkFett"), true);
    italic_ = check(form, QStringLiteral("Kursiv"), QStringLiteral("chkKursiv"), true);
    underline_ = check(form, QStringLiteral("Unterstrichen"), QStringLiteral("chkUnterstrichen"), true);
    strike_ = check(form, QStringLiteral("Durchgestrichen"), QStringLiteral("chkDurchgestrichen"), true);
    textColor_ = line(form, QStringLiteral("Textfarbe:"), QStringLiteral("edTextfarbe"), true);
    fillColor_ = line(form, QStringLiteral("Füllfarbe:"), QStringLiteral("edFuellfarbe"), true);
    frameLeft_ = check(form, QStringLiteral("Rahmen links"), QStringLiteral("chkRahmenLinks"), true);
    frameTop_ = check(form, QStringLiteral("Rahmen oben"), QStringLiteral("chkRahmenOben"), true);
    frameRight_ = check(form, QStringLiteral("Rahmen rechts"), QStringLiteral("chkRahmenRechts"), true);
    frameBottom_ = check(form, QStringLiteral("Rahmen unten"), QStringLiteral("chkRahmenUnten"), true);
    frameWidth_ = mm(form, QStringLiteral("Rahmenbreite:"), QStringLiteral("edRahmenbreite"), true);
    frameWidth_->setSingleStep(0.1);
    frameColor_ = line(form, QStringLiteral("Rahmenfarbe:"), QStringLiteral("edRahmenfarbe"), true);
    lineWidth_ = mm(form, QStringLiteral("Linienbreite:"), QStringLiteral("edLinienbreite"), true);
    lineWidth_->setSingleStep(0.1);
    lineColor_ = line(form, QStringLiteral("Linienfarbe:"), QStringLiteral("edLinienfarbe"), true);
    hAlign_ = combo(form, QStringLiteral("Horizontal:"),
                    {QStringLiteral("Links"), QStringLiteral("Zentriert"), QStringLiteral("Rechts"),
                     QStringLiteral("Blocksatz")},
                    QStringLiteral("cbHorizontal"), true);
    vAlign_ = combo(form, QStringLiteral("Vertikal:"),
                    {QStringLiteral("Oben"), QStringLiteral("Mitte"), QStringLiteral("Unten")},
                    QStringLiteral("cbVertikal"), true);
    wrap_ = check(form, QStringLiteral("Zeilenumbruch"), QStringLiteral("chkUmbruch"), true);
    stretch_ = check(form, QStringLiteral("Mit dem Text wachsen"), QStringLiteral("chkDehnen"), true);
    visible_ = line(form, QStringLiteral("Sichtbar wenn:"), QStringLiteral("edSichtbar"), true);
    loadPicture_ = add(form, QStringLiteral("Bild:"), new QPushButton(QStringLiteral("Bild laden…")),
                       QStringLiteral("btnBildLaden"));
    connect(loadPicture_, &QPushButton::clicked, this, [this] {
      if (doc_->selection().size() != 1) return;
      const QByteArray bytes = choosePicture(this);
      if (!bytes.isEmpty())
        doc_->changeObject(doc_->selection().first(), QStringLiteral("Bild ändern"),
                           [&](ReportObject& o) { o.picture = bytes; });
    });
    objectPage_ = addWidget(page);
  }

  void buildBandPage(ReportDataProvider& data) {
    auto* page = new QWidget(this);
    auto* form = new QFormLayout(page);
    QStringList kinds;
    for (ReportBand::Kind k : bandKinds()) kinds << DesignerDocument::bandKindName(k);
    bandKind_ = combo(form, QStringLiteral("Art:"), kinds, QStringLiteral("cbBandArt"), false);
    bandName_ = line(form, QStringLiteral("Name:"), QStringLiteral("edBandName"), false);
    dataSet_ = add(form, QStringLiteral("Datenmenge:"), new QComboBox, QStringLiteral("cbDatenmenge"));
    dataSet_->setEditable(true);
    dataSet_->addItem(QString());
    for (const DataSetInfo& s : data.dataSets()) dataSet_->addItem(s.caption);
    // One step per choice or finished entry, not one per key.
    connect(dataSet_, &QComboBox::activated, this, [this] { commitBand(); });
    connect(dataSet_->lineEdit(), &QLineEdit::editingFinished, this, [this] { commitBand(); });
    rowCount_ = add(form, QStringLiteral("Anzahl Zeilen:"), new QSpinBox, QStringLiteral("edZeilen"));
    rowCount_->setRange(0, 100000);
    rowCount_->setKeyboardTracking(false);
    connect(rowCount_, &QSpinBox::valueChanged, this, [this] { commitBand(); });
    condition_ = line(form, QStringLiteral("Gruppenbedingung:"), QStringLiteral("edBedingung"), false);
    bandHeight_ = mm(form, QStringLiteral("Höhe:"), QStringLiteral("edBandHoehe"), false);
    bandStretch_ = check(form, QStringLiteral("Mit dem Inhalt wachsen"), QStringLiteral("chkBandDehnen"), false);
    keep_ = check(form, QStringLiteral("Zusammenhalten"), QStringLiteral("chkZusammenhalten"), false);
    pageBreak_ = check(form, QStringLiteral("Auf neuer Seite beginnen"), QStringLiteral("chkSeitenumbruch"), false);
    repeat_ = check(form, QStringLiteral("Auf jeder Seite wiederholen"), QStringLiteral("chkWiederholen"), false);
    bandVisible_ = line(form, QStringLiteral("Sichtbar wenn:"), QStringLiteral("edBandSichtbar"), false);
    bandPage_ = addWidget(page);
  }

  void buildPagePage() {
    auto* page = new QWidget(this);
    auto* form = new QFormLayout(page);
    form->addRow(new QLabel(QStringLiteral("Seite")));
    pageWidth_ = mm(form, QStringLiteral("Breite:"), QStringLiteral("edSeiteBreite"), false);
    pageHeight_ = mm(form, QStringLiteral("Höhe:"), QStringLiteral("edSeiteHoehe"), false);
    orientation_ = combo(form, QStringLiteral("Ausrichtung:"), {QStringLiteral("Hochformat"), QStringLiteral("Querformat")},
                         QStringLiteral("cbAusrichtung"), false);
    marginLeft_ = mm(form, QStringLiteral("Rand links:"), QStringLiteral("edRandLinks"), false);
    marginTop_ = mm(form, QStringLiteral("Rand oben:"), QStringLiteral("edRandOben"), false);
    marginRight_ = mm(form, QStringLiteral("Rand rechts:"), QStringLiteral("edRandRechts"), false);
    marginBottom_ = mm(form, QStringLiteral("Rand unten:"), QStringLiteral("edRandUnten"), false);
    pagePage_ = addWidget(page);
  }

  void load() {
    loading_ = true;
    const auto& sel = doc_->selection();
    if (sel.size() == 1) {
      loadObject(*doc_->object(sel.first()));
      setCurrentIndex(objectPage_);
    } else if (sel.size() > 1) {
      none_->setText(QString::number(sel.size()) + QStringLiteral(" Objekte ausgewählt."));
      setCurrentIndex(0);
    } else if (const ReportBand* b = doc_->band(doc_->currentBand())) {
      loadBand(*b);
      setCurrentIndex(bandPage_);
    } else {
      const TemplatePage& p = doc_->report().page;
      pageWidth_->setValue(p.widthMm);
      pageHeight_->setValue(p.heightMm);
      orientation_->setCurrentIndex(p.landscape ? 1 : 0);
      marginLeft_->setValue(p.leftMm);
      marginTop_->setValue(p.topMm);
      marginRight_->setValue(p.rightMm);
      marginBottom_->setValue(p.bottomMm);
      setCurrentIndex(pagePage_);
    }
    loading_ = false;
  }

  void loadObject(const ReportObject& o) {
    x_->setValue(o.geometryMm.x());
    y_->setValue(o.geometryMm.y());
    w_->setValue(o.geometryMm.width());
    h_->setValue(o.geometryMm.height());
    name_->setText(o.name);
    text_->setText(o.text);
    for (int i = 0; i < formats().size(); ++i)
      if (formats()[i].second == o.format) format_->setCurrentIndex(i);
    pattern_->setText(o.pattern);
    family_->setCurrentText(o.font.family);
    size_->setValue(o.font.pointSize);
    bold_->setChecked(o.font.bold);
    italic_->setChecked(o.font.italic);
    underline_->setChecked(o.font.underline);
    strike_->setChecked(o.font.strikeOut);
    textColor_->setText(colorText(o.textColor));
    fillColor_->setText(colorText(o.fillColor));
    frameLeft_->setChecked(o.frame.left);
    frameTop_->setChecked(o.frame.top);
    frameRight_->setChecked(o.frame.right);
    frameBottom_->setChecked(o.frame.bottom);
    frameWidth_->setValue(o.frame.widthMm);
    frameColor_->setText(colorText(o.frame.color));
    lineWidth_->setValue(o.lineWidthMm);
    lineColor_->setText(colorText(o.lineColor));
    const Qt::Alignment h = o.alignment & Qt::AlignHorizontal_Mask;
    hAlign_->setCurrentIndex(h & Qt::AlignHCenter ? 1 : h & Qt::AlignRight ? 2 : h & Qt::AlignJustify ? 3 : 0);
    const Qt::Alignment v = o.alignment & Qt::AlignVertical_Mask;
    vAlign_->setCurrentIndex(v & Qt::AlignVCenter ? 1 : v & Qt::AlignBottom ? 2 : 0);
    wrap_->setChecked(o.wordWrap);
    stretch_->setChecked(o.stretch);
    visible_->setText(o.visible);
    const bool text = o.kind == ReportObject::Kind::Text || o.kind == ReportObject::Kind::RichText;
    for (QWidget* wdg : std::initializer_list<QWidget*>{format_, pattern_, family_, size_, bold_, italic_, underline_,
                                                        strike_, textColor_, hAlign_, vAlign_, wrap_, stretch_,
                                                        frameLeft_, frameTop_, frameRight_, frameBottom_,
                                                        frameWidth_, frameColor_, text_})
      wdg->setEnabled(text);
    const bool picture = o.kind == ReportObject::Kind::Picture;
    lineWidth_->setEnabled(!text && !picture);
    lineColor_->setEnabled(!text && !picture);
    loadPicture_->setEnabled(picture);
  }

  void loadBand(const ReportBand& b) {
    bandKind_->setCurrentIndex(int(bandKinds().indexOf(b.kind)));
    bandName_->setText(b.name);
    dataSet_->setCurrentText(b.dataSet);
    rowCount_->setValue(b.rowCount);
    condition_->setText(b.condition);
    bandHeight_->setValue(b.heightMm);
    bandStretch_->setChecked(b.stretch);
    keep_->setChecked(b.keepTogether);
    pageBreak_->setChecked(b.startNewPage);
    repeat_->setChecked(b.repeat);
    bandVisible_->setText(b.visible);
    const bool data = b.kind == ReportBand::Kind::Data;
    dataSet_->setEnabled(data);
    rowCount_->setEnabled(data);
    condition_->setEnabled(b.kind == ReportBand::Kind::GroupHeader);
    repeat_->setEnabled(b.kind == ReportBand::Kind::DataHeader);
  }

  void commitObject() {
    if (loading_ || doc_->selection().size() != 1) return;
    const ObjectRef ref = doc_->selection().first();
    ReportObject o = *doc_->object(ref);
    o.geometryMm = QRectF(x_->value(), y_->value(), w_->value(), h_->value());
    if (!name_->text().trimmed().isEmpty()) o.name = name_->text().trimmed();
    o.text = text_->text();
    o.format = formats().value(format_->currentIndex()).second;
    o.pattern = pattern_->text();
    if (!family_->currentText().trimmed().isEmpty()) o.font.family = family_->currentText().trimmed();
    o.font.pointSize = size_->value();
    o.font.bold = bold_->isChecked();
    o.font.italic = italic_->isChecked();
    o.font.underline = underline_->isChecked();
    o.font.strikeOut = strike_->isChecked();
    o.textColor = colorFrom(textColor_->text(), o.textColor);
    if (!o.textColor.isValid()) o.textColor = Qt::black;
    o.fillColor = colorFrom(fillColor_->text(), o.fillColor);
    o.frame.left = frameLeft_->isChecked();
    o.frame.top = frameTop_->isChecked();
    o.frame.right = frameRight_->isChecked();
    o.frame.bottom = frameBottom_->isChecked();
    o.frame.widthMm = frameWidth_->value();
    o.frame.color = colorFrom(frameColor_->text(), o.frame.color);
    if (!o.frame.color.isValid()) o.frame.color = Qt::black;
    o.lineWidthMm = lineWidth_->value();
    o.lineColor = colorFrom(lineColor_->text(), o.lineColor);
    if (!o.lineColor.isValid()) o.lineColor = Qt::black;
    static const Qt::Alignment hs[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight, Qt::AlignJustify};
    static const Qt::Alignment vs[] = {Qt::AlignTop, Qt::AlignVCenter, Qt::AlignBottom};
    o.alignment = hs[std::max(0, hAlign_->currentIndex())] | vs[std::max(0, vAlign_->currentIndex())];
    o.wordWrap = wrap_->isChecked();
    o.stretch = stretch_->isChecked();
    o.visible = visible_->text().trimmed();
    doc_->changeObject(ref, QStringLiteral("Eigenschaft ändern"), [&](ReportObject& target) { target = o; });
  }

  void commitPage() {
    TemplatePage p = doc_->report().page;
    const bool landscape = orientation_->currentIndex() == 1;
    p.widthMm = pageWidth_->value();
    p.heightMm = pageHeight_->value();
    // Width and height are the sheet as printed: turning it swaps them.
    if (landscape != p.landscape && (p.widthMm > p.heightMm) != landscape) std::swap(p.widthMm, p.heightMm);
    p.landscape = landscape;
    p.leftMm = marginLeft_->value();
    p.topMm = marginTop_->value();
    p.rightMm = marginRight_->value();
    p.bottomMm = marginBottom_->value();
    if (!doc_->setPage(p)) {
      showWarning(QStringLiteral("Die Seitenränder lassen keinen Platz für den Inhalt."));
      load();
    }
  }

  void commitBand() {
    if (loading_ || !doc_->selection().isEmpty()) return;
    if (doc_->currentBand().isEmpty()) return commitPage();
    if (!doc_->band(doc_->currentBand())) return;
    ReportBand b = *doc_->band(doc_->currentBand());
    b.kind = bandKinds().value(bandKind_->currentIndex(), b.kind);
    if (!bandName_->text().trimmed().isEmpty()) b.name = bandName_->text().trimmed();
    b.dataSet = b.kind == ReportBand::Kind::Data ? dataSet_->currentText().trimmed() : QString();
    b.rowCount = b.kind == ReportBand::Kind::Data ? rowCount_->value() : 0;
    b.condition = b.kind == ReportBand::Kind::GroupHeader ? condition_->text().trimmed() : QString();
    b.heightMm = bandHeight_->value();
    b.stretch = bandStretch_->isChecked();
    b.keepTogether = keep_->isChecked();
    b.startNewPage = pageBreak_->isChecked();
    b.repeat = b.kind == ReportBand::Kind::DataHeader && repeat_->isChecked();
    b.visible = bandVisible_->text().trimmed();
    doc_->changeBand(doc_->currentBand(), QStringLiteral("Band ändern"), [&](ReportBand& target) {
      // Objects and nested bands stay as they are.
      b.objects = target.objects;
      b.bands = target.bands;
      target = b;
    });
  }

  DesignerDocument* doc_;
  bool loading_ = false;
  QLabel* none_;
  int objectPage_ = 0, bandPage_ = 0, pagePage_ = 0;
  QDoubleSpinBox *pageWidth_, *pageHeight_, *marginLeft_, *marginTop_, *marginRight_, *marginBottom_;
  QComboBox* orientation_;
  QDoubleSpinBox *x_, *y_, *w_, *h_, *size_, *frameWidth_, *lineWidth_, *bandHeight_;
  QLineEdit *name_, *text_, *pattern_, *textColor_, *fillColor_, *frameColor_, *lineColor_, *visible_;
  QComboBox *format_, *hAlign_, *vAlign_, *bandKind_, *dataSet_;
  QComboBox* family_;
  QCheckBox *bold_, *italic_, *underline_, *strike_, *frameLeft_, *frameTop_, *frameRight_, *frameBottom_, *wrap_,
      *stretch_, *bandStretch_, *keep_, *pageBreak_, *repeat_;
  QLineEdit *bandName_, *condition_, *bandVisible_;
  QSpinBox* rowCount_;
  QPushButton* loadPicture_;
};

// ---------------------------------------------------------------- window

namespace {
enum TreeRole { RoleBandPath = Qt::UserRole, RoleObjectIndex };

QAction* action(QObject* parent, const QString& text, const QString& name) {
  auto* a = new QAction(text, parent);
  a->setObjectName(name);
  return a;
}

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
  setWindowTitle(QStringLiteral("Berichtsdesigner - ") + report.name + QStringLiteral("[*]"));
  setModal(true);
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
    connect(a, &QAction::triggered, this, [this, e] {
      ReportBand b;
      b.kind = e.kind;
      b.heightMm = 10.0;
      const BandPath at = doc_->addBand(e.nested ? doc_->currentBand() : BandPath{}, b);
      if (!at.isEmpty()) doc_->setCurrentBand(at);
    });
  }
  connect(bandMenu, &QMenu::aboutToShow, this, [this, bandMenu] {
    for (QAction* a : bandMenu->actions())
      a->setEnabled(!a->property("nested").toBool() || doc_->band(doc_->currentBand()));
  });
  menuButton(bar, QStringLiteral("Band einfügen"), QStringLiteral("btnBandEinfuegen"), bandMenu);
  deleteBand_ = action(this, QStringLiteral("Band löschen"), QStringLiteral("actBandLoeschen"));
  connect(deleteBand_, &QAction::triggered, this, [this] {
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
  new DataPane(data_, left);

  tabs_ = new QTabWidget(split);
  tabs_->setObjectName(QStringLiteral("designerTabs"));
  canvas_ = new DesignerCanvas(doc_);
  for (QWidget* w : {static_cast<QWidget*>(canvas_), static_cast<QWidget*>(tree_)}) w->addActions({copy, paste});
  auto* scroll = new QScrollArea;
  scroll->setWidget(canvas_);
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
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int i) {
    if (i == 1) refreshPreview();
  });

  auto* propScroll = new QScrollArea(split);
  propScroll->setWidgetResizable(true);
  properties_ = new PropertyEditor(doc_, data_, propScroll);
  propScroll->setWidget(properties_);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 4);
  split->setStretchFactor(2, 2);
  split->setSizes({230, 760, 320});

  connect(doc_, &DesignerDocument::changed, this, [this] {
    rebuildTree();
    updateActions();
  });
  connect(doc_, &DesignerDocument::selectionChanged, this, [this] {
    syncTreeSelection();
    updateActions();
  });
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
  rebuildTree();
  updateActions();
  resize(1320, 820);
}

ReportDesignerWindow::~ReportDesignerWindow() = default;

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
  tree_->expandAll();
  syncing_ = false;
  syncTreeSelection();
}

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
      tree_->scrollToItem(*it);
    }
  }
  syncing_ = false;
}

void ReportDesignerWindow::updateActions() {
  QUndoStack* stack = doc_->undoStack();
  undo_->setEnabled(stack->canUndo());
  undo_->setToolTip(QStringLiteral("Rückgängig: ") + stack->undoText());
  redo_->setEnabled(stack->canRedo());
  redo_->setToolTip(QStringLiteral("Wiederholen: ") + stack->redoText());
  deleteObjects_->setEnabled(!doc_->selection().isEmpty());
  deleteBand_->setEnabled(doc_->band(doc_->currentBand()) != nullptr);
  for (QAction* a : alignActions_) a->setEnabled(doc_->selection().size() > 1);
  setWindowModified(doc_->isModified());
}

void ReportDesignerWindow::addObject(ReportObject::Kind kind) {
  BandPath band = doc_->currentBand();
  if (!doc_->band(band)) {
    showInfo(QStringLiteral("Bitte wählen Sie zuerst das Band aus, in das das Objekt eingefügt werden soll."));
    return;
  }
  ReportObject o;
  o.kind = kind;
  if (kind == ReportObject::Kind::Picture) {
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
    case ReportObject::Kind::Line: o.geometryMm = QRectF(0, 1, 50, 0); break;
    case ReportObject::Kind::Rectangle: o.geometryMm = QRectF(0, 0, 30, 8); break;
    default:
      o.geometryMm = QRectF(0, 0, 40, 5);
      o.text = kind == ReportObject::Kind::Text ? QStringLiteral("Text") : QString();
      break;
  }
  doc_->addObject(band, o);
}

void ReportDesignerWindow::save() {
  savedBytes_ = doc_->save();
  saved_ = true;
  updateActions();
}

void ReportDesignerWindow::saveAs() {
  showInfo(QStringLiteral("Bitte benutzen den Button \"Umbenennen\" oder \"Duplizieren\" in der "
                          "Vorlagenverwaltung, um die Vorlage unter einem anderen Namen zu speichern."));
}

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
