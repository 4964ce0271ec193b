/*
 * The property panel of the report designer, a stacked widget whose pages are a plain label
 * (nothing or several objects selected), an object page, a band page and a page-settings page.
 * load() picks the page from the document's selection and current band and fills the widgets, with
 * loading_ set so that the widgets' own change signals commit nothing. Each widget's signal then
 * calls commitObject or commitBand, which copy everything shown into a copy of the object, band or
 * page and hand it to the document as one change. The document's changed and selectionChanged
 * signals run load again, so the panel follows every command, undo and redo included.
 */
#include "reports/designer/PropertyEditor.h"

#include "platform/GermanNumber.h"
#include "platform/Notifier.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>

namespace fv::reports {

namespace {

// As the file writes it: "#rrggbb", "#aarrggbb" when not opaque.
QString colorText(const QColor& c) {
  // An invalid colour becomes an empty field, which colorFrom turns back into an invalid
  // (transparent) colour.
  if (!c.isValid()) return {};
  // Opaque red gives "#ff0000"; the same red at alpha 128 gives "#80ff0000", with alpha in front.
  return c.alpha() == 255 ? c.name(QColor::HexRgb) : c.name(QColor::HexArgb);
}

// "" stays invalid (transparent); a text that names no colour keeps the old one.
QColor colorFrom(const QString& text, const QColor& old) {
  // Empty or blank text means no colour; commitObject replaces that with black for text, frame and
  // line colours, so only the fill can stay transparent.
  if (text.trimmed().isEmpty()) return {};
  const QColor c = QColor::fromString(text.trimmed());
  // A mistyped entry leaves the object's previous colour in place rather than clearing it.
  return c.isValid() ? c : old;
}

// The list order is the order of the format combo; loadObject and commitObject both map between
// combo index and format through it.
const QList<std::pair<QString, DisplayFormat>>& formats() {
  static const QList<std::pair<QString, DisplayFormat>> list = {
      {QStringLiteral("Ohne"), DisplayFormat::None},      {QStringLiteral("Zahl"), DisplayFormat::Number},
      {QStringLiteral("Betrag"), DisplayFormat::Amount},  {QStringLiteral("Datum"), DisplayFormat::Date},
      {QStringLiteral("Gleitkomma"), DisplayFormat::Float}};
  return list;
}

// The order of the band-kind combo. A kind missing here gives index -1 in loadBand, and commitBand
// then keeps the band's kind.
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
  // The 0 to 2000 range is a default that callers widen or narrow (positions down to -2000, font
  // size 1 to 200). Without keyboard tracking, valueChanged fires when an entry is finished or
  // stepped, not for "1" and "12" on the way to "12,5", so typing makes one commit.
  explicit NumberBox(const QString& suffix) {
    setDecimals(3);
    setRange(0.0, 2000.0);
    setSingleStep(0.5);
    setSuffix(suffix);
    setKeyboardTracking(false);
  }
  // Text goes through the program's number helpers in both directions; text that does not parse
  // reads as 0.0.
  QString textFromValue(double value) const override { return floatToStr(value); }
  double valueFromText(const QString& text) const override { return strToFloatDef(stripped(text), 0.0); }
  // An empty text, a lone minus or a trailing comma is Intermediate so typing can continue towards
  // "-3" or "12,5"; anything else is Acceptable only if it parses, and Invalid rejects the
  // keystroke. The range is not checked here.
  QValidator::State validate(QString& text, int&) const override {
    const QString t = stripped(text);
    double v = 0;
    if (t.isEmpty() || t == QStringLiteral("-") || t.endsWith(u',')) return QValidator::Intermediate;
    return tryStrToFloat(t, &v) ? QValidator::Acceptable : QValidator::Invalid;
  }

 private:
  // Takes the suffix off before parsing, so "12,5 mm" parses as "12,5".
  QString stripped(QString text) const {
    if (!suffix().isEmpty() && text.endsWith(suffix())) text.chop(suffix().size());
    return text.trimmed();
  }
};

// Texts run over several lines (an address block); taken when the field is left.
class TextField : public QPlainTextEdit {
 public:
  // Tab moves focus instead of inserting a tab, which also ends the edit and commits it.
  explicit TextField(std::function<void()> finished) : finished_(std::move(finished)) {
    setTabChangesFocus(true);
    // Four text lines high plus 12 pixels for frame and margins.
    setFixedHeight(4 * fontMetrics().lineSpacing() + 12);
  }

 protected:
  // The base handler runs first; then finished_ commits, on every focus loss, whether or not the
  // text changed.
  void focusOutEvent(QFocusEvent* e) override {
    QPlainTextEdit::focusOutEvent(e);
    finished_();
  }

 private:
  std::function<void()> finished_;
};

// The argument is not used; the box starts without a parent and the form row it is added to takes
// it over.
QDoubleSpinBox* mmBox(QWidget*) { return new NumberBox(QStringLiteral(" mm")); }

}  // namespace

// Asks for a PNG or JPEG file; empty when cancelled or refused (with its message).
QByteArray choosePicture(QWidget* parent) {
  const QString path = QFileDialog::getOpenFileName(parent, QStringLiteral("Bild laden"), QString(),
                                                    QStringLiteral("Bilder (*.png *.jpg *.jpeg)"));
  // A cancelled dialog returns empty without a message.
  if (path.isEmpty()) return {};
  QString error;
  const QByteArray bytes = DesignerDocument::loadPictureFile(path, &error);
  // The caller only sees empty bytes; the reason has already been shown here.
  if (bytes.isEmpty()) showWarning(error);
  return bytes;
}

namespace {

class PropertyEditor : public QStackedWidget {
 public:
  // none_ is added first and so is page 0; the other pages store the index addWidget returns.
  // load() comes last so the panel opens showing the document's state.
  PropertyEditor(DesignerDocument* doc, ReportDataProvider& data, QWidget* parent) : QStackedWidget(parent), doc_(doc) {
    setObjectName(QStringLiteral("designerEigenschaften"));
    none_ = new QLabel(QStringLiteral("Kein Objekt ausgewählt."), this);
    none_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    none_->setWordWrap(true);
    addWidget(none_);
    buildObjectPage();
    buildBandPage(data);
    buildPagePage();
    // Both signals rebuild the whole panel rather than single fields.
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
  // The object flag routes the signal to commitObject or commitBand. toggled fires for setChecked
  // in load too, which loading_ makes harmless.
  QCheckBox* check(QFormLayout* form, const QString& text, const QString& name, bool object) {
    auto* c = new QCheckBox(text);
    c->setObjectName(name);
    form->addRow(QString(), c);
    connect(c, &QCheckBox::toggled, this, [this, object] { object ? commitObject() : commitBand(); });
    return c;
  }
  // editingFinished fires on Enter or focus loss, so a text makes one commit per finished entry.
  QLineEdit* line(QFormLayout* form, const QString& label, const QString& name, bool object) {
    auto* e = add(form, label, new QLineEdit, name);
    connect(e, &QLineEdit::editingFinished, this, [this, object] { object ? commitObject() : commitBand(); });
    return e;
  }
  QDoubleSpinBox* mm(QFormLayout* form, const QString& label, const QString& name, bool object) {
    // Bound to valueChanged; with keyboard tracking off that means a step or a finished entry,
    // plus every setValue in load.
    auto* b = add(form, label, mmBox(nullptr), name);
    connect(b, &QDoubleSpinBox::valueChanged, this, [this, object] { object ? commitObject() : commitBand(); });
    return b;
  }
  QComboBox* combo(QFormLayout* form, const QString& label, const QStringList& items, const QString& name,
                   bool object) {
    auto* c = add(form, label, new QComboBox, name);
    c->addItems(items);
    // currentIndexChanged fires for setCurrentIndex in load as well as for user choices; loading_
    // tells them apart.
    connect(c, &QComboBox::currentIndexChanged, this, [this, object] { object ? commitObject() : commitBand(); });
    return c;
  }

  void buildObjectPage() {
    auto* page = new QWidget(this);
    auto* form = new QFormLayout(page);
    x_ = mm(form, QStringLiteral("Links:"), QStringLiteral("edLinks"), true);
    y_ = mm(form, QStringLiteral("Oben:"), QStringLiteral("edOben"), true);
    // Positions may lie left of or above their band; sizes may not be negative.
    x_->setMinimum(-2000.0);
    y_->setMinimum(-2000.0);
    w_ = mm(form, QStringLiteral("Breite:"), QStringLiteral("edBreite"), true);
    h_ = mm(form, QStringLiteral("Höhe:"), QStringLiteral("edHoehe"), true);
    name_ = line(form, QStringLiteral("Name:"), QStringLiteral("edName"), true);
    // Multi-line text commits when the field is left, not per keystroke.
    text_ = add(form, QStringLiteral("Text/Ausdruck:"), new TextField([this] { commitObject(); }), QStringLiteral("edText"));
    QStringList fmt;
    for (const auto& f : formats()) fmt << f.first;
    format_ = combo(form, QStringLiteral("Anzeigeformat:"), fmt, QStringLiteral("cbFormat"), true);
    pattern_ = line(form, QStringLiteral("Muster:"), QStringLiteral("edMuster"), true);
    // The family as the template names it, even one this computer lacks.
    family_ = add(form, QStringLiteral("Schriftart:"), new QComboBox, QStringLiteral("cbSchrift"));
    family_->setEditable(true);
    family_->addItems(QFontDatabase::families());
    // activated fires only for a choice from the list, not for setCurrentText in load; typed
    // family names arrive through the line edit's editingFinished.
    connect(family_, &QComboBox::activated, this, [this] { commitObject(); });
    connect(family_->lineEdit(), &QLineEdit::editingFinished, this, [this] { commitObject(); });
    size_ = add(form, QStringLiteral("Schriftgröße:"), new NumberBox(QStringLiteral(" pt")),
                QStringLiteral("edSchriftgroesse"));
    // Font sizes run from 1 to 200 pt, overriding the box's default range.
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
      // A picture can only be loaded into a single selected object; the button is enabled only for
      // picture objects.
      if (doc_->selection().size() != 1) return;
      const QByteArray bytes = choosePicture(this);
      if (!bytes.isEmpty())
        doc_->changeObject(doc_->selection().first(), QStringLiteral("Bild ändern"),
                           [&](ReportObject& o) { o.picture = bytes; });
    });
    // Remembers the page's index for setCurrentIndex in load.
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
    // The empty first entry stands for a band without a data set.
    dataSet_->addItem(QString());
    for (const DataSetInfo& s : data.dataSets()) dataSet_->addItem(s.caption);
    // One step per choice or finished entry, not one per key.
    connect(dataSet_, &QComboBox::activated, this, [this] { commitBand(); });
    connect(dataSet_->lineEdit(), &QLineEdit::editingFinished, this, [this] { commitBand(); });
    rowCount_ = add(form, QStringLiteral("Anzahl Zeilen:"), new QSpinBox, QStringLiteral("edZeilen"));
    rowCount_->setRange(0, 100000);
    // As with NumberBox: one commit per finished entry or step, not per digit.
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
    // Index 0 is portrait, 1 landscape; commitPage reads it back by comparing with 1.
    orientation_ = combo(form, QStringLiteral("Ausrichtung:"), {QStringLiteral("Hochformat"), QStringLiteral("Querformat")},
                         QStringLiteral("cbAusrichtung"), false);
    marginLeft_ = mm(form, QStringLiteral("Rand links:"), QStringLiteral("edRandLinks"), false);
    marginTop_ = mm(form, QStringLiteral("Rand oben:"), QStringLiteral("edRandOben"), false);
    marginRight_ = mm(form, QStringLiteral("Rand rechts:"), QStringLiteral("edRandRechts"), false);
    marginBottom_ = mm(form, QStringLiteral("Rand unten:"), QStringLiteral("edRandUnten"), false);
    pagePage_ = addWidget(page);
  }

  // One selected object shows the object page; several show a count; with none selected the
  // current band's page is shown if its path resolves, otherwise the page settings (an empty path
  // is the page itself).
  void load() {
    // Every setter below emits its widget's change signal; loading_ makes the commit functions
    // return at once.
    loading_ = true;
    const auto& sel = doc_->selection();
    if (sel.size() == 1) {
      loadObject(*doc_->object(sel.first()));
      setCurrentIndex(objectPage_);
    } else if (sel.size() > 1) {
      // Three selected objects read "3 Objekte ausgewählt."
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
    text_->setPlainText(o.text);
    // When no entry matches, the combo keeps its previous index.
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
    // AlignRight|AlignVCenter gives h = AlignRight and index 2, v = AlignVCenter and index 1.
    // Anything without a horizontal flag shows as left (0), without a vertical flag as top (0).
    hAlign_->setCurrentIndex(h & Qt::AlignHCenter ? 1 : h & Qt::AlignRight ? 2 : h & Qt::AlignJustify ? 3 : 0);
    const Qt::Alignment v = o.alignment & Qt::AlignVertical_Mask;
    vAlign_->setCurrentIndex(v & Qt::AlignVCenter ? 1 : v & Qt::AlignBottom ? 2 : 0);
    wrap_->setChecked(o.wordWrap);
    stretch_->setChecked(o.stretch);
    visible_->setText(o.visible);
    // Text and rich-text objects get the text, font, format, alignment and frame fields; pictures
    // only the picture button; every other kind only line width and line colour.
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
    // Data set and row count apply to data bands only, the group condition to group headers,
    // repeating to data headers; commitBand clears these values for other kinds.
    const bool data = b.kind == ReportBand::Kind::Data;
    dataSet_->setEnabled(data);
    rowCount_->setEnabled(data);
    condition_->setEnabled(b.kind == ReportBand::Kind::GroupHeader);
    repeat_->setEnabled(b.kind == ReportBand::Kind::DataHeader);
  }

  void commitObject() {
    // Commits only for exactly one selected object and never while load is filling the widgets.
    if (loading_ || doc_->selection().size() != 1) return;
    const ObjectRef ref = doc_->selection().first();
    // The object is copied whole and every field written back, so one commit stores all properties
    // shown, changed or not.
    ReportObject o = *doc_->object(ref);
    o.geometryMm = QRectF(x_->value(), y_->value(), w_->value(), h_->value());
    // An empty name keeps the old one; the font family is handled the same way below.
    if (!name_->text().trimmed().isEmpty()) o.name = name_->text().trimmed();
    o.text = text_->toPlainText();
    // A combo index of -1 falls outside the list and yields a default-constructed format.
    o.format = formats().value(format_->currentIndex()).second;
    o.pattern = pattern_->text();
    if (!family_->currentText().trimmed().isEmpty()) o.font.family = family_->currentText().trimmed();
    o.font.pointSize = size_->value();
    o.font.bold = bold_->isChecked();
    o.font.italic = italic_->isChecked();
    o.font.underline = underline_->isChecked();
    o.font.strikeOut = strike_->isChecked();
    o.textColor = colorFrom(textColor_->text(), o.textColor);
    // Text colour cannot be transparent: an empty field becomes black.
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
    // max(0, ...) maps a combo without a current entry to the first choice. Indices 1 and 2 give
    // AlignHCenter|AlignBottom.
    o.alignment = hs[std::max(0, hAlign_->currentIndex())] | vs[std::max(0, vAlign_->currentIndex())];
    o.wordWrap = wrap_->isChecked();
    o.stretch = stretch_->isChecked();
    o.visible = visible_->text().trimmed();
    // The prepared object replaces the stored one in a single change.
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
    // The document refuses margins that leave no content area; after the warning load() puts the
    // document's page values back into the fields.
    if (!doc_->setPage(p)) {
      showWarning(QStringLiteral("Die Seitenränder lassen keinen Platz für den Inhalt."));
      load();
    }
  }

  void commitBand() {
    // The band and page fields are only on screen when nothing is selected; with an empty band
    // path they belong to the page.
    if (loading_ || !doc_->selection().isEmpty()) return;
    if (doc_->currentBand().isEmpty()) return commitPage();
    // A current band path that no longer resolves commits nothing.
    if (!doc_->band(doc_->currentBand())) return;
    ReportBand b = *doc_->band(doc_->currentBand());
    // value with the band's own kind as default keeps it when the combo has no current entry.
    b.kind = bandKinds().value(bandKind_->currentIndex(), b.kind);
    if (!bandName_->text().trimmed().isEmpty()) b.name = bandName_->text().trimmed();
    // Kind-specific values are emptied for other kinds, so a band turned from data into header
    // loses its data set and row count.
    b.dataSet = b.kind == ReportBand::Kind::Data ? dataSet_->currentText().trimmed() : QString();
    b.rowCount = b.kind == ReportBand::Kind::Data ? rowCount_->value() : 0;
    b.condition = b.kind == ReportBand::Kind::GroupHeader ? condition_->text().trimmed() : QString();
    b.heightMm = bandHeight_->value();
    b.stretch = bandStretch_->isChecked();
    b.keepTogether = keep_->isChecked();
    b.startNewPage = pageBreak_->isChecked();
    b.repeat = b.kind == ReportBand::Kind::DataHeader && repeat_->isChecked();
    b.visible = bandVisible_->text().trimmed();
    // One undo step for the band's own properties.
    doc_->changeBand(doc_->currentBand(), QStringLiteral("Band ändern"), [&](ReportBand& target) {
      // Objects and nested bands stay as they are.
      b.objects = target.objects;
      b.bands = target.bands;
      target = b;
    });
  }

  DesignerDocument* doc_;
  // True only while load fills the widgets.
  bool loading_ = false;
  QLabel* none_;
  // Indices in the stack; 0 is the none_ label.
  int objectPage_ = 0, bandPage_ = 0, pagePage_ = 0;
  QDoubleSpinBox *pageWidth_, *pageHeight_, *marginLeft_, *marginTop_, *marginRight_, *marginBottom_;
  QComboBox* orientation_;
  QDoubleSpinBox *x_, *y_, *w_, *h_, *size_, *frameWidth_, *lineWidth_, *bandHeight_;
  TextField* text_;
  QLineEdit *name_, *pattern_, *textColor_, *fillColor_, *frameColor_, *lineColor_, *visible_;
  QComboBox *format_, *hAlign_, *vAlign_, *bandKind_, *dataSet_;
  QComboBox* family_;
  QCheckBox *bold_, *italic_, *underline_, *strike_, *frameLeft_, *frameTop_, *frameRight_, *frameBottom_, *wrap_,
      *stretch_, *bandStretch_, *keep_, *pageBreak_, *repeat_;
  QLineEdit *bandName_, *condition_, *bandVisible_;
  QSpinBox* rowCount_;
  QPushButton* loadPicture_;
};

}  // namespace

// PropertyEditor lives in an unnamed namespace, so other files create it through this function and
// see only a QWidget.
QWidget* createPropertyEditor(DesignerDocument* doc, ReportDataProvider& data, QWidget* parent) {
  return new PropertyEditor(doc, data, parent);
}

}  // namespace fv::reports
