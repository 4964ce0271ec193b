/*
 * A rich-text editor with a formatting tool bar. Each tool bar action takes a copy of the editor's
 * cursor, changes it through RichTextFormatter, hands it back to the editor and then calls
 * syncToolBar. syncToolBar does the reverse: it reads the format at the cursor into the buttons
 * and combo boxes while m_syncing keeps their change signals from reaching the text. Text goes in
 * and out as RTF through readRtf and writeRtf. Pictures are converted, scaled to the text width
 * and embedded straight into the document.
 */
#include "ui/main/widgets/RichEditFrame.h"
#include "ui/main/widgets/TabulatorDialog.h"
#include "core/LogFile.h"
#include "platform/Notifier.h"
#include "platform/RtfCodec.h"
#include "ui/main/widgets/RichTextFormatter.h"
#include <QAction>
#include <QBuffer>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QColorDialog>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFontComboBox>
#include <QPainter>
#include <QScrollBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <cmath>

namespace fv {

void RichTextEdit::paintEvent(QPaintEvent *event) {
  // The base paint draws the text first, so the tab decorations land on top; the negated scroll
  // values move document coordinates into the viewport so the decorations follow scrolling.
  QTextEdit::paintEvent(event);
  QPainter p(viewport());
  const QPointF offset(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
  paintRtfTabDecorations(&p, document(), offset, QRectF(event->rect()));
}

TFrameRichEdit::TFrameRichEdit(QWidget *parent) : QWidget(parent) {
  m_edit = new RichTextEdit(this);
  m_edit->setObjectName("RichEdit");
  m_edit->setAcceptRichText(true);
  m_bar = new QToolBar(this);
  m_bar->setObjectName("RichEditToolBar");

  // Helper for formatting actions. The object name is what syncToolBar looks the action up by.
  // Handing the changed cursor back with setTextCursor makes the editor adopt the format, which
  // matters for the next typed text when nothing is selected.
  auto cursorAction = [this](const char *name, const QString &hint, bool checkable, auto fn) {
    QAction *a = m_bar->addAction(hint);
    a->setObjectName(name);
    a->setToolTip(hint);
    a->setCheckable(checkable);
    connect(a, &QAction::triggered, this, [this, fn] {
      QTextCursor c = m_edit->textCursor();
      RichTextFormatter f(&c);
      fn(f);
      m_edit->setTextCursor(c);
      syncToolBar();
    });
    return a;
  };
  using S = RichTextFormatter::Style;
  cursorAction("fett", "fett", true, [](RichTextFormatter &f) { f.toggle(S::Bold); });
  cursorAction("kursiv", "kursiv", true, [](RichTextFormatter &f) { f.toggle(S::Italic); });
  cursorAction("unterstrichen", "unterstrichen", true, [](RichTextFormatter &f) { f.toggle(S::Underline); });
  cursorAction("durchgestrichen", "durchgestrichen", true, [](RichTextFormatter &f) { f.toggle(S::Strike); });
  m_font = new QFontComboBox(this);
  m_font->setObjectName("Schriftart");
  m_font->setToolTip("Schriftart");
  m_bar->addWidget(m_font);
  m_size = new QComboBox(this);
  m_size->setObjectName("Schriftgroesse");
  m_size->setToolTip("Schriftgröße");
  m_size->setEditable(true);
  // Preset sizes only; the box is editable, and setFontSize rejects typed values that are not
  // whole numbers from 1 to 1638.
  for (int s : {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72}) m_size->addItem(QString::number(s));
  m_bar->addWidget(m_size);
  // syncToolBar's setCurrentFont emits this signal too; the m_syncing check keeps that from
  // writing the font back into the text.
  connect(m_font, &QFontComboBox::currentFontChanged, this, [this](const QFont &font) {
    if (m_syncing) return;
    QTextCursor c = m_edit->textCursor();
    RichTextFormatter(&c).setFontFamily(font.family());
    m_edit->setTextCursor(c);
  });
  // textActivated fires when a size is chosen from the list; typed sizes arrive through the Enter
  // handling in eventFilter.
  connect(m_size, &QComboBox::textActivated, this, &TFrameRichEdit::applySize);
  // Enter in the size box sets the size; it must not reach the dialog's OK.
  m_size->lineEdit()->installEventFilter(this);
  // The key events may reach either the combo or its line edit, so both are watched.
  m_size->installEventFilter(this);
  cursorAction("Vordergrund", "Vordergrund", false, [this](RichTextFormatter &f) {
    // A cancelled colour dialog gives an invalid colour and nothing is merged; the cursor is still
    // handed back and the tool bar resynced.
    const QColor color = QColorDialog::getColor(Qt::black, this, "Vordergrund");
    if (color.isValid()) f.setForeground(color);
  });
  cursorAction("Hintergrund", "Hintergrund", false, [this](RichTextFormatter &f) {
    const QColor color = QColorDialog::getColor(Qt::yellow, this, "Hintergrund");
    if (color.isValid()) f.setBackground(color);
  });
  m_bar->addSeparator();
  cursorAction("linksbuendig", "linksbündig", true, [](RichTextFormatter &f) { f.setAlignment(Qt::AlignLeft); });
  cursorAction("zentriert", "zentriert", true, [](RichTextFormatter &f) { f.setAlignment(Qt::AlignHCenter); });
  cursorAction("rechtsbuendig", "rechtsbündig", true, [](RichTextFormatter &f) { f.setAlignment(Qt::AlignRight); });
  cursorAction("Blocksatz", "Blocksatz", true, [](RichTextFormatter &f) { f.setAlignment(Qt::AlignJustify); });
  m_bar->addSeparator();
  cursorAction("AufzaehlungUnnummeriert", "Aufzählung unnummeriert", true,
               [](RichTextFormatter &f) { f.toggleList(QTextListFormat::ListDisc); });
  cursorAction("AufzaehlungNummeriert", "Aufzählung nummeriert", true,
               [](RichTextFormatter &f) { f.toggleList(QTextListFormat::ListDecimal); });
  cursorAction("AufzaehlungRoemisch", "Aufzählung mit römischen Zahlen", true,
               [](RichTextFormatter &f) { f.toggleList(QTextListFormat::ListUpperRoman); });
  cursorAction("tiefgestellt", "tiefgestellt", true,
               [](RichTextFormatter &f) { f.toggleVertical(QTextCharFormat::AlignSubScript); });
  cursorAction("hochgestellt", "hochgestellt", true,
               [](RichTextFormatter &f) { f.toggleVertical(QTextCharFormat::AlignSuperScript); });
  m_bar->addSeparator();
  QAction *tabs = m_bar->addAction("Tabulatoren");
  tabs->setObjectName("Tabulatoren");
  connect(tabs, &QAction::triggered, this, [this] {
    TFRichEditTabulatorEdit dialog(m_edit, this);
    dialog.exec();
  });
  QAction *picture = m_bar->addAction("Bild einfügen");
  picture->setObjectName("BildEinfuegen");
  connect(picture, &QAction::triggered, this, &TFrameRichEdit::insertPicture);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_bar);
  layout->addWidget(m_edit, 1);
  // Cursor moves refresh the buttons only after SetActive(true).
  connect(m_edit, &QTextEdit::cursorPositionChanged, this, [this] {
    if (m_active) syncToolBar();
  });
}

void TFrameRichEdit::applySize(const QString &text) {
  // Ignores activations caused by syncToolBar's own setEditText.
  if (m_syncing) return;
  QTextCursor c = m_edit->textCursor();
  RichTextFormatter(&c).setFontSize(text);
  m_edit->setTextCursor(c);
  syncToolBar();
}

bool TFrameRichEdit::eventFilter(QObject *watched, QEvent *event) {
  if ((watched == m_size || watched == m_size->lineEdit()) && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent *>(event)->key();
    // Return and Enter are handled here and then consumed by returning true; every other event
    // goes on to the base filter.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      applySize(m_size->currentText());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TFrameRichEdit::SetRtfText(const QByteArray &rtf) {
  QString error;
  // A failed RTF read is only logged as a warning, and the tool bar is resynced in either case.
  if (!readRtf(rtf, m_edit->document(), &error))
    LogFile()->Log(LogSource::named("TFrameRichEdit"), "SetRtfText", error, TLogLevelType::llWarning);
  syncToolBar();
}

QByteArray TFrameRichEdit::GetRtfText() const { return writeRtf(m_edit->document()); }

void TFrameRichEdit::SetActive(bool active) {
  m_active = active;
  if (active) syncToolBar();
}

void TFrameRichEdit::syncToolBar() {
  // Updating the buttons must not act back on the text.
  m_syncing = true;
  QTextCursor c = m_edit->textCursor();
  const RichTextFormatter::State s = RichTextFormatter(&c).state();
  // Actions are found by object name, so these names must match the ones given in the constructor;
  // a name that is not found is skipped.
  auto check = [this](const char *name, bool on) {
    if (QAction *a = m_bar->findChild<QAction *>(name)) a->setChecked(on);
  };
  check("fett", s.bold);
  check("kursiv", s.italic);
  check("unterstrichen", s.underline);
  check("durchgestrichen", s.strike);
  // A block may carry either the absolute or the layout-relative alignment flag, so both count for
  // left, and likewise for right.
  check("linksbuendig", s.alignment == Qt::AlignLeft || s.alignment == Qt::AlignLeading);
  check("zentriert", s.alignment == Qt::AlignHCenter);
  check("rechtsbuendig", s.alignment == Qt::AlignRight || s.alignment == Qt::AlignTrailing);
  check("Blocksatz", s.alignment == Qt::AlignJustify);
  check("AufzaehlungUnnummeriert", s.listStyle == QTextListFormat::ListDisc);
  check("AufzaehlungNummeriert", s.listStyle == QTextListFormat::ListDecimal);
  check("AufzaehlungRoemisch", s.listStyle == QTextListFormat::ListUpperRoman);
  check("tiefgestellt", s.vertical == QTextCharFormat::AlignSubScript);
  check("hochgestellt", s.vertical == QTextCharFormat::AlignSuperScript);
  // An empty family leaves the combo on its current font; an empty size clears the size box text.
  if (!s.family.isEmpty()) m_font->setCurrentFont(QFont(s.family));
  m_size->setEditText(s.size);
  m_syncing = false;
}

void TFrameRichEdit::insertPicture() {
  const QString file = QFileDialog::getOpenFileName(this, "Bild einfügen", QString(),
                                                    "Bilder (*.png *.jpg *.jpeg *.bmp *.gif)");
  if (!file.isEmpty()) insertPictureFile(file);
}

int TFrameRichEdit::textWidthTwips() const {
  const QTextDocument *doc = m_edit->document();
  // The document margin is taken off both sides of the text width. When the document has no
  // positive width, or the margins use it all up, the result falls back to 9000 twips.
  const qreal width = doc->textWidth() > 0 ? doc->textWidth() - 2 * doc->documentMargin() : 0;
  return width > 0 ? int(width * kTwipsPerUnit) : 9000;
}

QByteArray fitPicture(const QByteArray &bytes, bool jpeg, int maxTwips) {
  QImage image = QImage::fromData(bytes);
  if (image.isNull()) return {};
  // A picture wider than the text at 300 dpi only makes the text bigger.
  const int maxPixels = int(std::lround(maxTwips / 1440.0 * 300));
  if (maxPixels <= 0 || image.width() <= maxPixels) return bytes;
  // scaledToWidth keeps the aspect ratio; the resolution is then set to 300 dpi (about 11811 dots
  // per metre) so the picture keeps the width it was scaled to.
  image = image.scaledToWidth(maxPixels, Qt::SmoothTransformation);
  image.setDotsPerMeterX(int(std::lround(300 / 0.0254)));
  image.setDotsPerMeterY(int(std::lround(300 / 0.0254)));
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  // JPEG is saved at quality 90 and PNG with the default setting; a failed save gives empty bytes,
  // which the caller reports as an unreadable picture.
  return image.save(&buffer, jpeg ? "JPEG" : "PNG", jpeg ? 90 : -1) ? out : QByteArray();
}

bool TFrameRichEdit::insertPictureFile(const QString &file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) {
    showError(QString("Die Datei \"%1\" kann nicht gelesen werden.").arg(file));
    return false;
  }
  QByteArray bytes = f.readAll();
  // The type is judged by the file's first bytes, the JPEG start marker or the PNG signature, and
  // not by its extension.
  const bool jpeg = bytes.startsWith("\xFF\xD8");
  if (!jpeg && !bytes.startsWith("\x89PNG")) {
    // Other formats go in as PNG; JPEG and PNG keep the file's own bytes.
    QImage image = QImage::fromData(bytes);
    bytes.clear();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (image.isNull() || !image.save(&buffer, "PNG")) bytes.clear();
  }
  // Into the document directly; the clipboard stays as the user left it.
  const int maxTwips = textWidthTwips();
  // Empty bytes at this point mean the file could not be decoded or re-encoded; fitPicture can
  // also empty them, and either way the error message below is shown.
  if (!bytes.isEmpty()) bytes = fitPicture(bytes, jpeg, maxTwips);
  const QTextFormat format = bytes.isEmpty() ? QTextFormat()
                                             : rtfPictureFormat(m_edit->document(), bytes,
                                                                jpeg ? RtfPictureKind::Jpeg : RtfPictureKind::Png, maxTwips);
  if (!format.isValid()) {
    showError(QString("Die Datei \"%1\" enthält kein lesbares Bild.").arg(file));
    return false;
  }
  // textCursor() returns a copy, but inserting through it still puts the image into the document
  // at the editor's cursor position.
  m_edit->textCursor().insertImage(format.toImageFormat());
  return true;
}

} // namespace fv
