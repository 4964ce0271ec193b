#pragma once
// TFrameRichEdit: a rich-text control with its formatting tool bar. The text
// goes in and out as RTF through our codec; tab leaders and bar tabs, which
// Qt does not draw, are painted over the laid-out text.
#include <QTextEdit>
#include <QWidget>

class QComboBox;
class QFontComboBox;
class QToolBar;

namespace fv {

// The control itself: QTextEdit plus the tab decorations.
class RichTextEdit : public QTextEdit {
  Q_OBJECT
public:
  using QTextEdit::QTextEdit;

protected:
  void paintEvent(QPaintEvent *event) override;
};

// Picture bytes (PNG or JPEG) resampled to at most the width maxTwips holds
// at 300 dpi, in their own format; unchanged when narrower, empty when unreadable.
QByteArray fitPicture(const QByteArray &bytes, bool jpeg, int maxTwips);

class TFrameRichEdit : public QWidget {
  Q_OBJECT
public:
  explicit TFrameRichEdit(QWidget *parent = nullptr);

  void SetRtfText(const QByteArray &rtf);
  QByteArray GetRtfText() const;
  // Switches the tool bar's following of the cursor on (and refreshes it).
  void SetActive(bool active);
  RichTextEdit *editor() const { return m_edit; }
  QToolBar *toolBar() const { return m_bar; }
  // "Bild einfügen" after the file was chosen; false (with the message) for
  // a file that is no picture.
  bool insertPictureFile(const QString &file);
  // The width of the text in twips, at most a picture's width.
  int textWidthTwips() const;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void applySize(const QString &text);
  void syncToolBar();
  void insertPicture();

  RichTextEdit *m_edit;
  QToolBar *m_bar;
  QFontComboBox *m_font;
  QComboBox *m_size;
  bool m_active = false;
  bool m_syncing = false;
};

} // namespace fv
