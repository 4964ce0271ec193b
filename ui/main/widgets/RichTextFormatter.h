#pragma once
// The rules of the rich-text tool bar, on a text cursor: styles of the
// selection (or of the insertion point), font, size, colours, alignment,
// lists that switch off when clicked again, sub- and superscript, and what
// the buttons show at the cursor. Needs no widget.
#include <QColor>
#include <QString>
#include <QTextCursor>
#include <QTextListFormat>

namespace fv {

class RichTextFormatter {
public:
  enum class Style { Bold, Italic, Underline, Strike };

  explicit RichTextFormatter(QTextCursor *cursor) : m_cursor(cursor) {}

  void toggle(Style style);
  void setFontFamily(const QString &family);
  // Only a whole number from 1 to 1638 changes the size; other text is ignored.
  bool setFontSize(const QString &text);
  void setForeground(const QColor &color);
  void setBackground(const QColor &color);
  void setAlignment(Qt::Alignment alignment);
  // Bullets, numbers or roman numbers; off when the paragraph already has that kind.
  void toggleList(QTextListFormat::Style style);
  void toggleVertical(QTextCharFormat::VerticalAlignment alignment);

  // What the tool bar shows at the cursor.
  struct State {
    bool bold = false, italic = false, underline = false, strike = false;
    QString family;
    QString size;
    Qt::Alignment alignment = Qt::AlignLeft;
    int listStyle = 0;  // QTextListFormat::Style, 0 none
    QTextCharFormat::VerticalAlignment vertical = QTextCharFormat::AlignNormal;
  };
  State state() const;

private:
  void merge(const QTextCharFormat &format);

  QTextCursor *m_cursor;
};

} // namespace fv
