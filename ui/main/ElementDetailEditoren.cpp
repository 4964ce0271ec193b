/*
 * Provides the cell editors of the element detail grid as a styled item delegate, plus free
 * helpers for choosing editors, reading color lists, building file filters and loading or
 * exporting file values. createEditor picks a DetailEditorKind from the cell's shown-type role or
 * from the entry's data type. setEditorData and setModelData move values between the model's
 * ValueRole and the widget, recognising the widget by its class. Lookups and writes go through the
 * Services callbacks: entry finds the value object for an index, and commit stores a new value
 * with an optional side text. Button editors bypass setModelData, because their buttons commit at
 * once.
 */
#include "ui/main/ElementDetailEditoren.h"
#include "core/DateSerial.h"
#include "entity/EntityBean.h"
#include "model/ElementDetailGruppen.h"
#include "platform/Notifier.h"
#include "platform/RtfCodec.h"
#include "ui/main/ElementDetailTabs.h"
#include "ui/main/widgets/OptionalEdits.h"
#include "ui/main/widgets/RichEditFrame.h"
#include <QApplication>
#include <QKeyEvent>
#include <QToolBar>
#include <QIcon>
#include <QPixmap>
#include <QRegularExpression>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QAction>
#include <QSaveFile>
#include <QTextEdit>
#include <QTimeEdit>
#include <cmath>

namespace fv {

// Maps a detail data type by its position in the table. Any value below 0 or past the end gives
// None, and createEditor then offers no editor.
DetailEditorKind detailEditorKind(int datentyp) {
  using K = DetailEditorKind;
  static const K table[] = {K::Text,     K::Memo,           K::Integer,           K::Float,         K::Float,
                            K::Currency, K::Check,          K::Date,              K::Time,          K::DateTime,
                            K::Url,      K::Email,          K::FileLoadExport,    K::FileChoose,    K::FileLoadExport,
                            K::Reference, K::RichText,      K::Color,             K::Font,          K::Choice,
                            K::Choice,   K::PictureLoadExport, K::PictureChoose};
  return datentyp >= 0 && datentyp < int(std::size(table)) ? table[datentyp] : K::None;
}

// Any type not listed here gives None.
DetailEditorKind shownFieldEditorKind(TEBDataType type) {
  using K = DetailEditorKind;
  switch (type) {
  case dtInteger: return K::Integer;
  case dtBoolean: return K::Check;
  case dtString: return K::Text;
  case dtMemo: return K::Memo;
  case dtURL: return K::Url;
  case dtEMail: return K::Email;
  case dtDate: return K::Date;
  case dtTime: return K::Time;
  case dtDateTime: return K::DateTime;
  case dtFloat: case dtFloat1: case dtFloat2: case dtFloat3: case dtFloat4: case dtPercent: return K::Float;
  case dtCurrency: return K::Currency;
  default: return K::None;
  }
}

// Reads one entry per line. The first 10 characters hold the number, decimal or hexadecimal after
// '$', and the name is the trimmed text from the 12th character on; for example, a number field of
// '$FF' gives 255. Lines with an empty or unparsable number are skipped, and an unreadable file
// yields an empty list.
QList<FarbenEntry> readFarben(const QString &path) {
  QList<FarbenEntry> out;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return out;
  const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
  for (QString line : lines) {
    line.remove(QLatin1Char('\r'));
    const QString number = line.left(10).trimmed();
    if (number.isEmpty()) continue;
    bool ok = false;
    const int n = number.startsWith(QLatin1Char('$')) ? number.mid(1).toInt(&ok, 16) : number.toInt(&ok, 10);
    if (!ok) continue;
    out << FarbenEntry{n, line.mid(11).trimmed()};
  }
  return out;
}

// Red goes into the low byte, then green, then blue: pure red (255,0,0) gives 255 and pure blue
// (0,0,255) gives 16711680.
int farbenNumber(const QColor &c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

// error is written only on failure; bytes only on success.
bool loadFileValue(const QString &path, QByteArray *bytes, QString *error) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("Die Datei \"%1\" konnte nicht gelesen werden.").arg(path);
    return false;
  }
  *bytes = f.readAll();
  return true;
}

bool exportFileValue(const QByteArray &bytes, const QString &path, QString *error) {
  // QSaveFile writes to a temporary file and replaces the target only on commit, so a failed or
  // short write leaves any existing file unchanged.
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
    *error = QStringLiteral("Die Datei konnte nicht gespeichert werden.");
    return false;
  }
  return true;
}

// Example: "bild.png" as a picture gives "PNG-Bilder (*.png)", while a name without a suffix gives
// only the catch-all filter.
QString exportFilter(const QString &fileName, bool picture) {
  const QString ext = QFileInfo(fileName).suffix();
  if (ext.isEmpty()) return QStringLiteral("Alle Dateien (*)");
  return ext.toUpper() + (picture ? QStringLiteral("-Bilder") : QStringLiteral("-Dateien")) + QStringLiteral(" (*.") +
         ext + QLatin1Char(')');
}

// Parts may be separated by line breaks or ";;". Example: "Text (*.txt)\r\nCSV (*.csv)" gives
// "Text (*.txt);;CSV (*.csv);;Alle Dateien (*)". The picture default is added only when no part is
// given.
QString openFilter(const QString &dateitypen, bool picture) {
  QStringList filters;
  for (const QString &part : QString(dateitypen).replace(QStringLiteral("\r\n"), QStringLiteral(";;"))
                                 .replace(QLatin1Char('\n'), QStringLiteral(";;"))
                                 .split(QStringLiteral(";;"), Qt::SkipEmptyParts))
    filters << part.trimmed();
  if (filters.isEmpty() && picture)
    filters << QStringLiteral("Bilder (*.bmp *.gif *.ico *.jpg *.jpeg *.png)");
  filters << QStringLiteral("Alle Dateien (*)");
  return filters.join(QStringLiteral(";;"));
}

} // namespace fv

namespace {

using fv::DetailEditorKind;

// An editor of buttons beside the value's text ("Laden"/"Export", "...", "+"/"-").
class ButtonEdit : public QWidget {
public:
  ButtonEdit(QWidget *parent) : QWidget(parent) {
    auto *l = new QHBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(1);
    text = new QLabel(this);
    l->addWidget(text, 1);
    // The filled background keeps the cell's painted text from showing through the editor.
    setAutoFillBackground(true);
  }
  QPushButton *button(const QString &caption, const QString &name, const QString &hint) {
    auto *b = new QPushButton(caption, this);
    b->setObjectName(name);
    b->setToolTip(hint);
    // The buttons never take focus, so a click leaves focus where it was in the cell.
    b->setFocusPolicy(Qt::NoFocus);
    // Each button is capped at its caption width plus 16 pixels, which leaves the rest of the
    // width to the label.
    b->setMaximumWidth(b->fontMetrics().horizontalAdvance(caption) + 16);
    layout()->addWidget(b);
    return b;
  }
  QLabel *text;
};

// Formatted text in the cell: the rich-edit frame with its tool bar; the
// value is RTF, read and written by our codec. The delegate watches the frame,
// but focus and keys go to the text inside, so it forwards what the delegate
// needs: leaving the editor, Tab and Esc.
class RtfCellEdit : public fv::TFrameRichEdit {
public:
  explicit RtfCellEdit(QWidget *parent) : fv::TFrameRichEdit(parent) {
    setObjectName(QStringLiteral("RtfCellEdit"));
    setAutoFillBackground(true);
    // Focus given to the frame passes on to the inner text editor, and Tab moves focus instead of
    // inserting a tab character.
    setFocusProxy(editor());
    editor()->setTabChangesFocus(true);
    editor()->installEventFilter(this);
    editor()->setToolTip(QStringLiteral("Strg+B fett, Strg+I kursiv, Strg+U unterstrichen"));
    shortcut("fett", QKeySequence::Bold);
    shortcut("kursiv", QKeySequence::Italic);
    shortcut("unterstrichen", QKeySequence::Underline);
    SetActive(true);
  }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (watched == editor()) {
      if (event->type() == QEvent::FocusOut) {
        // Into the tool bar or one of its dialogs the editor stays open.
        QApplication::sendEvent(this, event);
      } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Tab, Backtab and Esc are re-sent to the frame, and the frame's answer decides whether
        // the text editor still receives them.
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Escape)
          return QApplication::sendEvent(this, event);
      }
    }
    return fv::TFrameRichEdit::eventFilter(watched, event);
  }

private:
  // The tool bar's style buttons on the usual keys while the text has focus.
  void shortcut(const char *action, QKeySequence::StandardKey key) {
    // Actions are looked up on the tool bar by object name, and a missing one is skipped.
    // WidgetShortcut, together with adding the action to the text editor, makes the key work only
    // while that editor has focus.
    QAction *a = toolBar()->findChild<QAction *>(QLatin1String(action));
    if (!a) return;
    a->setShortcut(key);
    a->setShortcutContext(Qt::WidgetShortcut);
    editor()->addAction(a);
  }
};

} // namespace

TElementDetailEditoren::TElementDetailEditoren(Services services, QObject *parent)
    : QStyledItemDelegate(parent), m_services(std::move(services)) {}

QWidget *TElementDetailEditoren::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                              const QModelIndex &index) const {
  // A cell with no value entry gets no editor.
  TElementDetailGruppenWert *e = m_services.entry ? m_services.entry(index) : nullptr;
  if (!e) return nullptr;
  // The button handlers keep a persistent index and fetch the entry again at click time, rather
  // than holding the pointer obtained here.
  const QPersistentModelIndex at(index);
  const QVariant shownType = index.data(ShownTypeRole);
  // When the shown-type role is set, it overrides the entry's own data type.
  const DetailEditorKind kind = shownType.isValid() ? fv::shownFieldEditorKind(TEBDataType(shownType.toInt()))
                                                    : fv::detailEditorKind(e->Datentyp());
  switch (kind) {
  case DetailEditorKind::None: return nullptr;
  case DetailEditorKind::Text:
  case DetailEditorKind::Url:
  case DetailEditorKind::Email: {
    auto *w = new QLineEdit(parent);
    const bool oneLine = shownType.isValid() ? shownType.toInt() == dtString : e->Datentyp() == fv::ddString;
    // One-line string fields allow 255 characters; other text, URL and e-mail fields allow 32767.
    w->setMaxLength(oneLine ? 255 : 32767);
    return w;
  }
  case DetailEditorKind::Memo: return new QPlainTextEdit(parent);
  case DetailEditorKind::RichText: return new RtfCellEdit(parent);
  case DetailEditorKind::Integer: return new fv::OptionalNumberEdit(true, parent);
  case DetailEditorKind::Float:
  case DetailEditorKind::Currency: return new fv::OptionalNumberEdit(false, parent);
  case DetailEditorKind::Check: return new QCheckBox(parent);
  case DetailEditorKind::Date: return new fv::OptionalDateEdit(false, parent);
  case DetailEditorKind::DateTime: return new fv::OptionalDateEdit(true, parent);
  case DetailEditorKind::Time: {
    auto *w = new QTimeEdit(parent);
    w->setDisplayFormat(QStringLiteral("HH:mm"));
    w->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return w;
  }
  case DetailEditorKind::Font: return new QFontComboBox(parent);
  case DetailEditorKind::Choice: {
    auto *w = new QComboBox(parent);
    // The empty first entry stands for no choice, which setModelData stores as a null value.
    w->addItem(QString());
    // The choices are the lines of the AuswahlWerte field; empty lines are skipped and each value
    // is trimmed.
    for (const QString &v : e->getDetail()->GetValue(QStringLiteral("AuswahlWerte")).toString().split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts))
      w->addItem(v.trimmed());
    return w;
  }
  case DetailEditorKind::Color: {
    auto *w = new QComboBox(parent);
    // Entry 0 carries no data and acts as the no-color choice, while each color entry carries its
    // number as data.
    w->addItem(QStringLiteral("Farbauswahl"), QVariant());
    if (m_services.colors)
      for (const fv::FarbenEntry &c : m_services.colors()) {
        QPixmap swatch(12, 12);
        swatch.fill(c.color());
        w->addItem(QIcon(swatch), c.name, c.number);
      }
    return w;
  }
  case DetailEditorKind::FileLoadExport:
  case DetailEditorKind::PictureLoadExport: {
    auto *w = new ButtonEdit(parent);
    // The cell's parent widget becomes the parent of the file dialogs opened by the buttons.
    QWidget *owner = parent;
    connect(w->button(QStringLiteral("Laden"), QStringLiteral("bLaden"), QStringLiteral("Datei laden")),
            &QPushButton::clicked, w, [this, at, owner] {
              if (TElementDetailGruppenWert *e = m_services.entry(at)) Laden(e, at, owner);
            });
    connect(w->button(QStringLiteral("Export"), QStringLiteral("bExport"), QStringLiteral("Datei exportieren")),
            &QPushButton::clicked, w, [this, at, owner] {
              if (TElementDetailGruppenWert *e = m_services.entry(at)) Export(e, owner);
            });
    QPushButton *show = w->button(QStringLiteral("Anzeigen"), QStringLiteral("bAnzeigen"), QStringLiteral("Datei anzeigen und bearbeiten"));
    // The Anzeigen button stays disabled when there is no document editor service.
    show->setEnabled(bool(m_services.editDocument));
    connect(show, &QPushButton::clicked, w, [this, at] {
      if (TElementDetailGruppenWert *e = m_services.entry(at)) Anzeigen(e, at);
    });
    return w;
  }
  case DetailEditorKind::FileChoose:
  case DetailEditorKind::PictureChoose: {
    auto *w = new ButtonEdit(parent);
    QWidget *owner = parent;
    connect(w->button(QStringLiteral("..."), QStringLiteral("bDatei"), QStringLiteral("Datei auswählen")),
            &QPushButton::clicked, w, [this, at, owner] {
              if (TElementDetailGruppenWert *e = m_services.entry(at)) ChooseFile(e, at, owner);
            });
    return w;
  }
  case DetailEditorKind::Reference: {
    auto *w = new ButtonEdit(parent);
    connect(w->button(QStringLiteral("+"), QStringLiteral("bZuweisen"), QStringLiteral("Element zuweisen")),
            &QPushButton::clicked, w, [this, at] {
              if (TElementDetailGruppenWert *e = m_services.entry(at)) PickReference(e, at);
            });
    connect(w->button(QStringLiteral("-"), QStringLiteral("bAufloesen"), QStringLiteral("Verknüpfung auflösen")),
            &QPushButton::clicked, w, [this, at] {
              if (TElementDetailGruppenWert *e = m_services.entry(at)) DissolveReference(e, at);
            });
    return w;
  }
  }
  (void)option;
  return nullptr;
}

void TElementDetailEditoren::setEditorData(QWidget *editor, const QModelIndex &index) const {
  const QVariant v = index.data(ValueRole);
  // Editors are matched from the most specific class downward. QFontComboBox must be tested before
  // QComboBox, because it is a QComboBox.
  if (auto *w = dynamic_cast<RtfCellEdit *>(editor)) {
    QTextDocument *doc = w->editor()->document();
    QString error;
    if (!fv::readRtf(v.toString().toUtf8(), doc, &error)) {
      // Kept as it was: an unreadable text is shown, not lost.
      w->editor()->setPlainText(v.toString());
    }
    // The loaded text is marked unmodified, which lets setModelData skip writing it back.
    doc->setModified(false);
  } else if (auto *w = dynamic_cast<fv::OptionalNumberEdit *>(editor)) {
    w->setNumber(v.toDouble());
    // A stored 0 is shown as an empty field.
    if (v.toDouble() == 0) w->clear();
  } else if (auto *w = dynamic_cast<fv::OptionalDateEdit *>(editor)) {
    w->setSerial(v.toDouble());
  } else if (auto *w = qobject_cast<QTimeEdit *>(editor)) {
    w->setTime(fv::serialToTime(v.toDouble()));
  } else if (auto *w = qobject_cast<QCheckBox *>(editor)) {
    w->setChecked(v.toBool());
  } else if (auto *w = qobject_cast<QFontComboBox *>(editor)) {
    w->setCurrentText(v.toString());
  } else if (auto *w = qobject_cast<QComboBox *>(editor)) {
    // Combos whose entries carry data, such as the color list, match by number first; others match
    // by text, falling back to the empty first entry.
    const int byData = v.isNull() ? -1 : w->findData(v.toInt());
    w->setCurrentIndex(byData >= 0 ? byData : std::max(0, w->findText(v.toString())));
  } else if (auto *w = qobject_cast<QPlainTextEdit *>(editor)) {
    w->setPlainText(v.toString());
  } else if (auto *w = qobject_cast<QLineEdit *>(editor)) {
    w->setText(v.toString());
  } else if (auto *w = dynamic_cast<ButtonEdit *>(editor)) {
    // Button editors show only the cell's display text.
    w->text->setText(index.data(Qt::DisplayRole).toString());
  }
}

void TElementDetailEditoren::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                                  const QModelIndex &index) const {
  auto *w = dynamic_cast<RtfCellEdit *>(editor);
  if (!w) {
    QStyledItemDelegate::updateEditorGeometry(editor, option, index);
    return;
  }
  // Tool bar and a few lines of text do not fit a row: the frame covers the
  // rows below, or above when the grid ends first.
  QRect r = option.rect;
  // The frame is at least tall enough for the tool bar plus six text lines, or as tall as the row
  // if that is taller.
  r.setHeight(std::max(r.height(), w->toolBar()->sizeHint().height() + 6 * w->fontMetrics().height()));
  if (const QWidget *area = editor->parentWidget(); area && r.bottom() > area->height())
    r.moveBottom(std::max(r.height() - 1, area->height() - 1));
  editor->setGeometry(r);
}

void TElementDetailEditoren::setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const {
  // Without a commit service, no editor writes anything.
  if (!m_services.commit) return;
  QVariant value;
  if (auto *w = dynamic_cast<RtfCellEdit *>(editor)) {
    // Unchanged text keeps its stored form.
    const QTextDocument *doc = w->editor()->document();
    if (!doc->isModified()) return;
    // An emptied document stores a null value; otherwise the RTF output is stored as Latin-1 text.
    value = doc->isEmpty() ? QVariant() : QVariant(QString::fromLatin1(fv::writeRtf(doc)));
  } else if (auto *w = dynamic_cast<fv::OptionalNumberEdit *>(editor)) {
    const double n = w->number();
    // An unparsable number shows a warning and leaves the stored value as it was.
    if (std::isnan(n)) {
      fv::showWarning(QStringLiteral("\"%1\" ist keine gültige Zahl.").arg(w->text()));
      return;
    }
    // Blank text stores null, while a typed 0 stores the number 0.
    value = w->text().trimmed().isEmpty() ? QVariant() : QVariant(n);
  } else if (auto *w = dynamic_cast<fv::OptionalDateEdit *>(editor)) {
    const double d = w->serial();
    if (std::isnan(d)) {
      fv::showWarning(QStringLiteral("\"%1\" ist kein gültiges Datum.").arg(w->text()));
      return;
    }
    value = d;
  } else if (auto *w = qobject_cast<QTimeEdit *>(editor)) {
    value = fv::timeToSerial(w->time());
  } else if (auto *w = qobject_cast<QCheckBox *>(editor)) {
    // The check state is stored as 1 or 0.
    value = w->isChecked() ? 1 : 0;
  } else if (auto *w = qobject_cast<QFontComboBox *>(editor)) {
    value = w->currentText();
  } else if (auto *w = qobject_cast<QComboBox *>(editor)) {
    value = w->currentData().isValid() ? w->currentData() : QVariant(w->currentText());
    // Index 0, the empty choice or "Farbauswahl", always stores null, whatever data it has.
    if (w->currentIndex() == 0) value = QVariant();
  } else if (auto *w = qobject_cast<QPlainTextEdit *>(editor)) {
    value = w->toPlainText();
  } else if (auto *w = qobject_cast<QLineEdit *>(editor)) {
    value = w->text();
  } else {
    return;  // button editors commit when their buttons act
  }
  // The value is written only when it or its validity differs from what the cell holds.
  if (value == index.data(ValueRole) && value.isValid() == index.data(ValueRole).isValid()) return;
  m_services.commit(index, value, QString());
}

bool TElementDetailEditoren::Laden(TElementDetailGruppenWert *e, const QModelIndex &index, QWidget *parent) const {
  // The picture variant is chosen from the detail type. commit receives the file bytes with the
  // chosen path as side text.
  const bool picture = e->Datentyp() == fv::ddBildBlob;
  const QString path = QFileDialog::getOpenFileName(
      parent, picture ? QStringLiteral("Bild laden") : QStringLiteral("Datei laden"), QString(),
      fv::openFilter(e->getDetail()->GetValue(QStringLiteral("Dateitypen")).toString(), picture));
  if (path.isEmpty()) return false;
  QByteArray bytes;
  QString error;
  if (!fv::loadFileValue(path, &bytes, &error)) {
    fv::showError(error);
    return false;
  }
  m_services.commit(index, bytes, path);
  return true;
}

void TElementDetailEditoren::Export(TElementDetailGruppenWert *e, QWidget *parent) const {
  const QByteArray bytes = e->getWert().toByteArray();
  // An empty stored value has nothing to export, so only a note is shown.
  if (bytes.isEmpty()) {
    fv::showInfo(QString::fromUtf8(fv::kNoValueToExport));
    return;
  }
  const bool picture = e->Datentyp() == fv::ddBildBlob;
  // The file-name part of the stored side text becomes the suggested name and decides the filter.
  const QString stored = fv::fileNamePart(e->getWertZusatz());
  const QString path = QFileDialog::getSaveFileName(parent, picture ? QStringLiteral("Bild exportieren") : QStringLiteral("Datei exportieren"),
                                                    stored, fv::exportFilter(stored, picture));
  if (path.isEmpty()) return;
  QString error;
  if (!fv::exportFileValue(bytes, path, &error)) fv::showError(error);
}

bool TElementDetailEditoren::ChooseFile(TElementDetailGruppenWert *e, const QModelIndex &index, QWidget *parent) const {
  const bool picture = e->Datentyp() == fv::ddBildFileName;
  // The dialog starts from the current value, the stored path, and commit receives only the new
  // path.
  const QString path = QFileDialog::getOpenFileName(
      parent, picture ? QStringLiteral("Bild auswählen") : QStringLiteral("Datei auswählen"), e->getWert().toString(),
      fv::openFilter(e->getDetail()->GetValue(QStringLiteral("Dateitypen")).toString(), picture));
  if (path.isEmpty()) return false;
  m_services.commit(index, path, QString());
  return true;
}

bool TElementDetailEditoren::PickReference(TElementDetailGruppenWert *e, const QModelIndex &index) const {
  if (!m_services.pickElement) return false;
  // The picker receives the current reference. An answer of 0 means nothing is written, a negative
  // answer is stored as -1, and a positive answer is stored as the chosen ID.
  const int chosen = m_services.pickElement(e, e->getWert().toInt());
  if (chosen == 0) return false;
  m_services.commit(index, chosen > 0 ? chosen : -1, QString());
  return true;
}

bool TElementDetailEditoren::DissolveReference(TElementDetailGruppenWert *e, const QModelIndex &index) const {
  const QVariant v = e->getWert();
  // Null, invalid, -1 and 0 all count as having no reference.
  if (v.isNull() || !v.isValid() || v.toInt() == -1 || v.toInt() == 0) {
    fv::showInfo(QStringLiteral("Es ist noch kein Element zugewiesen."));
    return false;
  }
  if (fv::ask(QStringLiteral("Soll die Referenz aufgelöst werden?"), fv::mbYes | fv::mbCancel, fv::mbCancel) != fv::mbYes)
    return false;
  // -1 is the value written for no reference, matching what PickReference stores for a negative
  // answer.
  m_services.commit(index, -1, QString());
  return true;
}

bool TElementDetailEditoren::Anzeigen(TElementDetailGruppenWert *e, const QModelIndex &index) const {
  if (!m_services.editDocument) return false;
  if (e->getWert().toByteArray().isEmpty()) {
    fv::showInfo(QStringLiteral("Dieser Eintrag ist leer."));
    return false;
  }
  // When the document editor returns no result, nothing is written.
  const std::optional<QByteArray> edited = m_services.editDocument(e);
  if (!edited) return false;
  // The stored file name stays: only the contents changed.
  m_services.commit(index, *edited, e->getWertZusatz());
  return true;
}
