/*
 * Holds the template being designed together with the selection, the current band and a clipboard
 * of copied objects. Every edit goes through apply: it copies the template, runs the change on the
 * copy, and pushes a TemplateCommand holding the whole template and selection before and after.
 * QUndoStack runs redo on push, so restore installs the new template and emits changed and
 * selectionChanged for each step, undo included. Bands are addressed by BandPath, a list of
 * indices into nested band lists, and objects by band path plus index. It also checks picture
 * data, builds a default template and formats band captions, field expressions and function calls.
 */
#include "reports/designer/DesignerDocument.h"

#include "reports/engine/TemplateFormat.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>

namespace fv::reports {

// Each step keeps the whole template before and after: templates are small,
// and undo then restores nested bands exactly, whatever the step touched.
class TemplateCommand : public QUndoCommand {
 public:
  // before_ and selectionBefore_ are read from the document here, so the command must be built
  // before the document changes, as apply does.
  TemplateCommand(DesignerDocument* doc, const QString& text, ReportTemplate after,
                  QList<ObjectRef> selectionAfter, int mergeId)
      : QUndoCommand(text),
        doc_(doc),
        before_(doc->report_),
        after_(std::move(after)),
        selectionBefore_(doc->selection_),
        selectionAfter_(std::move(selectionAfter)),
        mergeId_(mergeId) {}
  void undo() override { doc_->restore(before_, selectionBefore_); }
  void redo() override { doc_->restore(after_, selectionAfter_); }
  // A negative id keeps QUndoStack from merging; the two merge ids let keyboard moves and resizes
  // fold.
  int id() const override { return mergeId_; }
  // QUndoStack only offers commands with the same id. The merge succeeds only when the new step
  // starts from the selection this one ended with, so moving one selection repeatedly becomes one
  // step, while a selection change in between starts a new one. The first step's before_ is kept.
  bool mergeWith(const QUndoCommand* other) override {
    const auto* o = static_cast<const TemplateCommand*>(other);
    if (o->selectionBefore_ != selectionAfter_) return false;
    after_ = o->after_;
    selectionAfter_ = o->selectionAfter_;
    return true;
  }

 private:
  DesignerDocument* doc_;
  ReportTemplate before_, after_;
  QList<ObjectRef> selectionBefore_, selectionAfter_;
  int mergeId_;
};

namespace {
constexpr int kMoveMergeId = 1;
// Different ids, so a move never merges into a resize.
constexpr int kResizeMergeId = 2;
// As the engine reads pictures: a bounded decoder, bounded sides.
constexpr int kPictureAllocationMb = 64;
constexpr int kMaxPictureSide = 12000;
constexpr qint64 kMaxPictureFileBytes = 16 * 1024 * 1024;
}  // namespace

QImage DesignerDocument::readPicture(const QByteArray& bytes, QString* error) {
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  // The reader detects the format from the content, not from a file name. error is written without
  // a check, so callers must pass a valid pointer.
  QImageReader reader(&buffer);
  reader.setAllocationLimit(kPictureAllocationMb);
  const QByteArray format = reader.format();
  if (format != "png" && format != "jpeg" && format != "jpg") {
    *error = QStringLiteral("Bilder müssen PNG- oder JPEG-Dateien sein.");
    return {};
  }
  // The size comes from the header before decoding, so an oversized image is refused without
  // allocating its pixels.
  const QSize size = reader.size();
  if (size.width() > kMaxPictureSide || size.height() > kMaxPictureSide) {
    *error = QStringLiteral("Das Bild ist zu groß (%1 × %2 Punkte).").arg(size.width()).arg(size.height());
    return {};
  }
  QImage image = reader.read();
  if (image.isNull()) *error = QStringLiteral("Das Bild ist nicht lesbar (%1).").arg(reader.errorString());
  return image;
}

// Returns the file's raw bytes, not the decoded image, after full validation; on any failure it
// returns empty bytes and sets error.
QByteArray DesignerDocument::loadPictureFile(const QString& path, QString* error) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("Die Datei \"%1\" konnte nicht geöffnet werden.").arg(QFileInfo(path).fileName());
    return {};
  }
  // Checked before readAll, so a huge file is never read into memory.
  if (f.size() > kMaxPictureFileBytes) {
    *error = QStringLiteral("Die Bilddatei ist größer als %1 MB.").arg(kMaxPictureFileBytes / (1024 * 1024));
    return {};
  }
  const QByteArray bytes = f.readAll();
  if (readPicture(bytes, error).isNull()) return {};
  return bytes;
}

// Builds a page header holding a title with the template's name, an empty data band, and a page
// footer holding a centred page-number text over the full printable width.
ReportTemplate newTemplate(const QString& name) {
  ReportTemplate t;
  t.name = name;
  ReportBand header;
  header.kind = ReportBand::Kind::PageHeader;
  header.name = QStringLiteral("Seitenkopf");
  ReportObject title;
  title.name = QStringLiteral("Titel");
  title.text = name;
  title.geometryMm = QRectF(0, 0, 120, 8);
  title.font.pointSize = 14;
  title.font.bold = true;
  header.objects.append(title);
  ReportBand data;
  data.kind = ReportBand::Kind::Data;
  data.name = QStringLiteral("Daten");
  data.heightMm = 6;
  ReportBand footer;
  footer.kind = ReportBand::Kind::PageFooter;
  footer.name = QStringLiteral("Seitenfuss");
  footer.heightMm = 7;
  ReportObject page;
  page.name = QStringLiteral("Seitenzahl");
  page.text = QStringLiteral("Seite [Page] von [TotalPages]");
  page.geometryMm = QRectF(0, 1, t.page.widthMm - t.page.leftMm - t.page.rightMm, 5);
  page.alignment = Qt::AlignHCenter | Qt::AlignTop;
  page.font.pointSize = 8;
  footer.objects.append(page);
  t.bands = {header, data, footer};
  return t;
}

DesignerDocument::DesignerDocument(ReportTemplate report, QObject* parent)
    : QObject(parent), report_(std::move(report)) {
  // A change of the clean state, as after save or after undoing back to it, is passed on as
  // changed.
  connect(&undo_, &QUndoStack::cleanChanged, this, &DesignerDocument::changed);
}

// The stack reports itself clean while it is destroyed; nobody listens any more.
DesignerDocument::~DesignerDocument() { undo_.blockSignals(true); }

QByteArray DesignerDocument::save() {
  const QByteArray bytes = writeTemplate(report_);
  // Marks the stack clean; the clean-state change then emits changed.
  undo_.setClean();
  return bytes;
}

// Each index picks a band from the current list and descends into its children: {1, 0} is the
// first child of the second top-level band. An empty path or any index out of range gives null.
ReportBand* DesignerDocument::bandAt(ReportTemplate& t, const BandPath& path) const {
  if (path.isEmpty()) return nullptr;
  QList<ReportBand>* list = &t.bands;
  ReportBand* b = nullptr;
  for (int i : path) {
    if (i < 0 || i >= list->size()) return nullptr;
    b = &(*list)[i];
    list = &b->bands;
  }
  return b;
}

const ReportBand* DesignerDocument::band(const BandPath& path) const {
  // bandAt is shared with the mutable copies inside apply; here the result is handed out only as
  // const.
  return bandAt(const_cast<ReportTemplate&>(report_), path);
}

const ReportObject* DesignerDocument::object(const ObjectRef& ref) const {
  const ReportBand* b = band(ref.band);
  if (!b || ref.index < 0 || ref.index >= b->objects.size()) return nullptr;
  return &b->objects[ref.index];
}

QList<BandPath> DesignerDocument::bandsInOrder() const {
  QList<BandPath> out;
  // Depth-first, each band before its children: {0}, {0,0}, {0,1}, {1}. The canvas stacks its
  // strips in this order.
  std::function<void(const QList<ReportBand>&, const BandPath&)> walk = [&](const QList<ReportBand>& list,
                                                                             const BandPath& prefix) {
    for (int i = 0; i < list.size(); ++i) {
      BandPath p = prefix;
      p.append(i);
      out.append(p);
      walk(list[i].bands, p);
    }
  };
  walk(report_.bands, {});
  return out;
}

QString DesignerDocument::bandKindName(ReportBand::Kind kind) {
  switch (kind) {
    case ReportBand::Kind::Title: return QStringLiteral("Berichtstitel");
    case ReportBand::Kind::PageHeader: return QStringLiteral("Seitenkopf");
    case ReportBand::Kind::PageFooter: return QStringLiteral("Seitenfuß");
    case ReportBand::Kind::DataHeader: return QStringLiteral("Datenkopf");
    case ReportBand::Kind::Data: return QStringLiteral("Daten");
    case ReportBand::Kind::DataFooter: return QStringLiteral("Datenfuß");
    case ReportBand::Kind::GroupHeader: return QStringLiteral("Gruppenkopf");
    case ReportBand::Kind::GroupFooter: return QStringLiteral("Gruppenfuß");
    case ReportBand::Kind::Child: return QStringLiteral("Unterband");
    case ReportBand::Kind::Summary: return QStringLiteral("Zusammenfassung");
  }
  // Reached only for a value outside the listed kinds.
  return {};
}

QString DesignerDocument::bandCaption(const BandPath& path) const {
  const ReportBand* b = band(path);
  if (!b) return {};
  // For example "Daten: Positionen (Orders)" for a data band; a group header gets its condition in
  // brackets.
  QString s = bandKindName(b->kind) + QStringLiteral(": ") + b->name;
  if (b->kind == ReportBand::Kind::Data && !b->dataSet.isEmpty()) s += QStringLiteral(" (") + b->dataSet + u')';
  if (b->kind == ReportBand::Kind::GroupHeader && !b->condition.isEmpty())
    s += QStringLiteral(" [") + b->condition + u']';
  return s;
}

void DesignerDocument::setSelection(const QList<ObjectRef>& refs) {
  QList<ObjectRef> valid;
  for (const ObjectRef& r : refs)
    if (object(r) && !valid.contains(r)) valid.append(r);
  // The current band follows the first valid reference even when the selection itself is
  // unchanged; an empty list leaves the current band alone.
  if (!valid.isEmpty()) currentBand_ = valid.first().band;
  if (valid == selection_) return;
  selection_ = valid;
  emit selectionChanged();
}

void DesignerDocument::toggleSelected(const ObjectRef& ref) {
  QList<ObjectRef> s = selection_;
  if (s.contains(ref))
    s.removeAll(ref);
  else
    s.append(ref);
  setSelection(s);
}

void DesignerDocument::setCurrentBand(const BandPath& path) {
  // An empty path, meaning no current band, is allowed; an invalid non-empty path is ignored.
  if ((!path.isEmpty() && !band(path)) || path == currentBand_) return;
  currentBand_ = path;
  emit selectionChanged();
}

void DesignerDocument::restore(const ReportTemplate& report, const QList<ObjectRef>& selection) {
  report_ = report;
  // The selection is checked against the restored template, because undo and redo can remove
  // objects it refers to.
  selection_.clear();
  for (const ObjectRef& r : selection)
    if (object(r)) selection_.append(r);
  // The current band follows the selection, so that pasting and new bands go
  // where the user just worked.
  if (!selection_.isEmpty())
    currentBand_ = selection_.first().band;
  else if (!band(currentBand_))
    currentBand_ = {};
  emit changed();
  emit selectionChanged();
}

void DesignerDocument::apply(const QString& text, const std::function<void(ReportTemplate&)>& change,
                             const QList<ObjectRef>& selectionAfter, int mergeId) {
  ReportTemplate after = report_;
  change(after);
  // An edit that changes neither the template nor the selection makes no undo step.
  if (after == report_ && selectionAfter == selection_) return;
  // The push runs redo at once, which installs after through restore.
  undo_.push(new TemplateCommand(this, text, std::move(after), selectionAfter, mergeId));
}

QString DesignerDocument::uniqueObjectName(const QString& base) const {
  QSet<QString> taken;
  // Names are compared case-insensitively across all bands.
  for (const BandPath& p : bandsInOrder())
    for (const ReportObject& o : band(p)->objects) taken.insert(o.name.toLower());
  QString stem = base;
  // Removes everything but letters, digits, underscore and German umlauts: the field "Straße Nr."
  // gives the stem "StraßeNr".
  stem.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9_ÄÖÜäöüß]")));
  if (stem.isEmpty()) stem = QStringLiteral("Objekt");
  // A number is always appended, starting at 1: "Kunde" becomes "Kunde1", or "Kunde2" when
  // "kunde1" is taken.
  for (int n = 1;; ++n) {
    const QString name = stem + QString::number(n);
    if (!taken.contains(name.toLower())) return name;
  }
}

ObjectRef DesignerDocument::addObject(const BandPath& bandPath, ReportObject object) {
  const ReportBand* b = band(bandPath);
  if (!b) return {};
  if (object.name.isEmpty()) {
    // Indexed by the Kind value, so the order of stems must follow the enum's order.
    static const char* const stems[] = {"Text", "RTF", "Bild", "Linie", "Rechteck"};
    object.name = uniqueObjectName(QString::fromLatin1(stems[int(object.kind)]));
  }
  // Appended at the end, so its index is the current object count; it becomes the selection.
  const ObjectRef ref{bandPath, int(b->objects.size())};
  apply(QStringLiteral("Objekt einfügen"), [&](ReportTemplate& t) { bandAt(t, bandPath)->objects.append(object); },
        {ref});
  return ref;
}

void DesignerDocument::moveSelection(double dxMm, double dyMm, bool merge) {
  if (selection_.isEmpty() || (dxMm == 0 && dyMm == 0)) return;
  apply(
      QStringLiteral("Verschieben"),
      [&](ReportTemplate& t) {
        for (const ObjectRef& r : selection_) {
          ReportObject& o = bandAt(t, r.band)->objects[r.index];
          // Objects stay inside their band's left and top edge.
          const double x = std::max(0.0, o.geometryMm.x() + dxMm);
          const double y = std::max(0.0, o.geometryMm.y() + dyMm);
          o.geometryMm.moveTo(x, y);
        }
      },
      selection_, merge ? kMoveMergeId : -1);
}

void DesignerDocument::setGeometry(const ObjectRef& ref, const QRectF& geometryMm) {
  if (!object(ref)) return;
  // Replaces the whole rectangle; this step never merges.
  apply(QStringLiteral("Größe ändern"),
        [&](ReportTemplate& t) { bandAt(t, ref.band)->objects[ref.index].geometryMm = geometryMm; }, selection_);
}

void DesignerDocument::resizeSelection(double dwMm, double dhMm, bool merge) {
  if (selection_.isEmpty() || (dwMm == 0 && dhMm == 0)) return;
  apply(
      QStringLiteral("Größe ändern"),
      [&](ReportTemplate& t) {
        for (const ObjectRef& r : selection_) {
          QRectF& g = bandAt(t, r.band)->objects[r.index].geometryMm;
          // Widths and heights are clamped at zero, so a line may lie flat.
          g.setWidth(std::max(0.0, g.width() + dwMm));
          g.setHeight(std::max(0.0, g.height() + dhMm));
        }
      },
      selection_, merge ? kResizeMergeId : -1);
}

void DesignerDocument::deleteSelection() {
  if (selection_.isEmpty()) return;
  QList<ObjectRef> refs = selection_;
  // Highest index first, so that the other indices of a band stay valid.
  std::sort(refs.begin(), refs.end(), [](const ObjectRef& a, const ObjectRef& b) {
    // Orders by band path, then by index from high to low within each band.
    return a.band != b.band ? a.band < b.band : a.index > b.index;
  });
  apply(QStringLiteral("Löschen"),
        [&](ReportTemplate& t) {
          for (const ObjectRef& r : refs) bandAt(t, r.band)->objects.removeAt(r.index);
        },
        {});
}

void DesignerDocument::copySelection() {
  if (selection_.isEmpty()) return;
  copied_.clear();
  // Copies the objects by value, so later edits or deletes leave the clipboard unchanged; an empty
  // selection leaves it as it was.
  for (const ObjectRef& r : selection_) copied_.append(*object(r));
}

void DesignerDocument::paste() {
  if (!canPaste()) return;
  const BandPath target = currentBand_;
  QList<ReportObject> objects = copied_;
  QSet<QString> taken;
  for (const BandPath& p : bandsInOrder())
    for (const ReportObject& o : band(p)->objects) taken.insert(o.name.toLower());
  QList<ObjectRef> pasted;
  int index = int(band(target)->objects.size());
  for (ReportObject& o : objects) {
    // Each copy lands 2 mm right and below its original, so it does not hide it.
    o.geometryMm.translate(2, 2);
    QString stem = o.name;
    while (!stem.isEmpty() && stem.back().isDigit()) stem.chop(1);
    if (stem.isEmpty()) stem = QStringLiteral("Objekt");
    for (int n = 1;; ++n)
      if (!taken.contains((stem + QString::number(n)).toLower())) {
        o.name = stem + QString::number(n);
        break;
      }
    // Each new name is added at once, so the pasted objects do not collide among themselves.
    taken.insert(o.name.toLower());
    // They are appended in order, so their indices run on from the band's object count; they
    // become the selection.
    pasted.append({target, index++});
  }
  apply(QStringLiteral("Einfügen"), [&](ReportTemplate& t) { bandAt(t, target)->objects.append(objects); }, pasted);
}

BandPath DesignerDocument::addBand(const BandPath& parent, ReportBand newBand) {
  if (!parent.isEmpty() && !band(parent)) return {};
  const QList<ReportBand>& list = parent.isEmpty() ? report_.bands : band(parent)->bands;
  if (newBand.name.isEmpty()) {
    QSet<QString> taken;
    for (const BandPath& p : bandsInOrder()) taken.insert(band(p)->name.toLower());
    QString stem = bandKindName(newBand.kind);
    // The kind name without ß and spaces is the stem: a data header becomes "Datenkopf1", or the
    // next free number.
    stem.remove(u'ß').remove(u' ');
    for (int n = 1;; ++n)
      if (!taken.contains((stem + QString::number(n)).toLower())) {
        newBand.name = stem + QString::number(n);
        break;
      }
  }
  BandPath path = parent;
  // The new band is appended, so its index is the length of the parent's list before the edit.
  path.append(int(list.size()));
  apply(QStringLiteral("Band einfügen"),
        [&](ReportTemplate& t) {
          (parent.isEmpty() ? t.bands : bandAt(t, parent)->bands).append(newBand);
        },
        {});
  // Made current after the push, since the push clears the selection without choosing a band.
  setCurrentBand(path);
  return path;
}

void DesignerDocument::deleteBand(const BandPath& path) {
  if (!band(path)) return;
  apply(QStringLiteral("Band löschen"),
        [&](ReportTemplate& t) {
          BandPath parent = path;
          // Removes the band with all its children and their objects; the selection is cleared
          // because object references could shift.
          const int i = parent.takeLast();
          (parent.isEmpty() ? t.bands : bandAt(t, parent)->bands).removeAt(i);
        },
        {});
}

void DesignerDocument::changeObject(const ObjectRef& ref, const QString& what,
                                    const std::function<void(ReportObject&)>& change) {
  if (!object(ref)) return;
  // what is the undo text; the selection stays as it is.
  apply(what, [&](ReportTemplate& t) { change(bandAt(t, ref.band)->objects[ref.index]); }, selection_);
}

void DesignerDocument::changeBand(const BandPath& path, const QString& what,
                                  const std::function<void(ReportBand&)>& change) {
  if (!band(path)) return;
  apply(what, [&](ReportTemplate& t) { change(*bandAt(t, path)); }, selection_);
}

bool DesignerDocument::setPage(const TemplatePage& page) {
  // A page with no printable width or height is refused without an undo step.
  if (page.widthMm - page.leftMm - page.rightMm <= 0 || page.heightMm - page.topMm - page.bottomMm <= 0) return false;
  apply(QStringLiteral("Seite einrichten"), [&](ReportTemplate& t) { t.page = page; }, selection_);
  return true;
}

void DesignerDocument::align(AlignEdge edge) {
  if (selection_.size() < 2) return;
  // The first selected object is the reference and itself stays in place; fewer than two selected
  // does nothing.
  const QRectF first = object(selection_.first())->geometryMm;
  apply(QStringLiteral("Ausrichten"),
        [&](ReportTemplate& t) {
          for (const ObjectRef& r : selection_) {
            QRectF& g = bandAt(t, r.band)->objects[r.index].geometryMm;
            switch (edge) {
              case AlignEdge::Left: g.moveLeft(first.left()); break;
              case AlignEdge::Right: g.moveRight(first.right()); break;
              case AlignEdge::Top: g.moveTop(first.top()); break;
              case AlignEdge::Bottom: g.moveBottom(first.bottom()); break;
            }
          }
        },
        selection_);
}

void DesignerDocument::sameWidth() { sameSize(true); }
void DesignerDocument::sameHeight() { sameSize(false); }

void DesignerDocument::sameSize(bool width) {
  if (selection_.size() < 2) return;
  const QRectF first = object(selection_.first())->geometryMm;
  apply(width ? QStringLiteral("Gleiche Breite") : QStringLiteral("Gleiche Höhe"),
        [&](ReportTemplate& t) {
          for (const ObjectRef& r : selection_) {
            QRectF& g = bandAt(t, r.band)->objects[r.index].geometryMm;
            // Only the chosen side changes; the other keeps each object's own value.
            width ? g.setWidth(first.width()) : g.setHeight(first.height());
          }
        },
        selection_);
}

QString DesignerDocument::fieldExpression(const QString& dataSet, const QString& field) {
  // Both names are quoted and any quote inside is doubled: set Orders and field Total give
  // ["Orders"."Total"].
  auto quoted = [](QString s) { return u'"' + s.replace(u'"', QStringLiteral("\"\"")) + u'"'; };
  return u'[' + quoted(dataSet) + u'.' + quoted(field) + u']';
}

QString DesignerDocument::functionCall(const FunctionInfo& function) {
  // Takes the identifier after a leading function or procedure keyword, in any case: "function
  // Umsatz(a: Integer): Double" gives "Umsatz()". Parameters are never carried over; no match
  // gives an empty string.
  static const QRegularExpression re(QStringLiteral("^\\s*(?:function|procedure)\\s+([A-Za-z_][A-Za-z0-9_]*)"),
                                     QRegularExpression::CaseInsensitiveOption);
  const auto m = re.match(function.declaration);
  return m.hasMatch() ? m.captured(1) + QStringLiteral("()") : QString();
}

ObjectRef DesignerDocument::dropField(const BandPath& bandPath, const QPointF& posMm, const QString& dataSet,
                                      const QString& field) {
  ReportObject o;
  o.name = uniqueObjectName(field);
  o.text = fieldExpression(dataSet, field);
  // 40 by 5 mm at the drop point, named after the field, and without word wrap.
  o.geometryMm = QRectF(std::max(0.0, posMm.x()), std::max(0.0, posMm.y()), 40.0, 5.0);
  o.wordWrap = false;
  return addObject(bandPath, o);
}

ObjectRef DesignerDocument::dropFunction(const BandPath& bandPath, const QPointF& posMm, const FunctionInfo& function) {
  const QString call = functionCall(function);
  if (call.isEmpty()) return {};
  ReportObject o;
  // Removes the "()" of the call, so the object is named after the function.
  o.name = uniqueObjectName(call.chopped(2));
  o.text = u'[' + call + u']';
  o.geometryMm = QRectF(std::max(0.0, posMm.x()), std::max(0.0, posMm.y()), 40.0, 5.0);
  return addObject(bandPath, o);
}

}  // namespace fv::reports
