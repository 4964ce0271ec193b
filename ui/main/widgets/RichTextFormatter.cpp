#include "ui/main/widgets/RichTextFormatter.h"
#include <QTextBlock>
#include <QTextList>

namespace fv {

// Formatting through the cursor it was given. Character changes are merged, so only the properties
// set in each new format change and the rest of the text's formatting stays. Alignment and list
// changes work on the paragraphs the cursor touches. state() reads the same properties back so the
// tool bar can show them.
void RichTextFormatter::merge(const QTextCharFormat &format) {
  // Without a selection the format applies to what is typed next.
  m_cursor->mergeCharFormat(format);
}

void RichTextFormatter::toggle(Style style) {
  // The state is read from the format at the cursor, so with a selection the toggle follows that
  // format. DemiBold and heavier count as bold, so semibold text toggles to normal.
  const QTextCharFormat now = m_cursor->charFormat();
  QTextCharFormat f;
  switch (style) {
  case Style::Bold: f.setFontWeight(now.fontWeight() >= QFont::DemiBold ? QFont::Normal : QFont::Bold); break;
  case Style::Italic: f.setFontItalic(!now.fontItalic()); break;
  case Style::Underline: f.setFontUnderline(!now.fontUnderline()); break;
  case Style::Strike: f.setFontStrikeOut(!now.fontStrikeOut()); break;
  }
  merge(f);
}

void RichTextFormatter::setFontFamily(const QString &family) {
  // A blank family is ignored rather than clearing the font.
  if (family.trimmed().isEmpty()) return;
  QTextCharFormat f;
  f.setFontFamilies(QStringList{family});
  merge(f);
}

bool RichTextFormatter::setFontSize(const QString &text) {
  bool ok = false;
  const int size = text.trimmed().toInt(&ok);
  // Only whole sizes from 1 to 1638 are taken; "12,5", "0" or text that is not a number returns
  // false and leaves the format alone.
  if (!ok || size < 1 || size > 1638) return false;
  QTextCharFormat f;
  f.setFontPointSize(size);
  merge(f);
  return true;
}

void RichTextFormatter::setForeground(const QColor &color) {
  QTextCharFormat f;
  f.setForeground(color);
  merge(f);
}

void RichTextFormatter::setBackground(const QColor &color) {
  QTextCharFormat f;
  f.setBackground(color);
  merge(f);
}

void RichTextFormatter::setAlignment(Qt::Alignment alignment) {
  QTextBlockFormat f;
  f.setAlignment(alignment);
  // Merged into every paragraph the selection touches, or into the current paragraph alone.
  m_cursor->mergeBlockFormat(f);
}

void RichTextFormatter::toggleList(QTextListFormat::Style style) {
  // The edit block makes the whole list change a single undo step.
  m_cursor->beginEditBlock();
  if (QTextList *list = m_cursor->currentList(); list && list->format().style() == style) {
    // Off again: every selected paragraph leaves the list.
    const int end = m_cursor->selectionEnd();
    // Walks from the paragraph holding the selection start through every paragraph that starts at
    // or before the selection end; without a selection, that is just the current paragraph.
    for (QTextBlock b = m_cursor->document()->findBlock(m_cursor->selectionStart()); b.isValid() && b.position() <= end;
         b = b.next())
      if (QTextList *l = b.textList()) l->remove(b);
    QTextBlockFormat f;
    // Resetting the indent keeps the paragraphs that left the list from staying indented.
    f.setIndent(0);
    m_cursor->mergeBlockFormat(f);
  } else if (QTextList *list = m_cursor->currentList()) {
    // A list of another style is restyled as a whole, including its items outside the selection.
    QTextListFormat f = list->format();
    f.setStyle(style);
    list->setFormat(f);
  } else {
    QTextListFormat f;
    f.setStyle(style);
    m_cursor->createList(f);
  }
  m_cursor->endEditBlock();
}

void RichTextFormatter::toggleVertical(QTextCharFormat::VerticalAlignment alignment) {
  QTextCharFormat f;
  // Choosing the active alignment again returns to normal; choosing the other one switches
  // straight over, from subscript to superscript or back.
  f.setVerticalAlignment(m_cursor->charFormat().verticalAlignment() == alignment ? QTextCharFormat::AlignNormal
                                                                                  : alignment);
  merge(f);
}

RichTextFormatter::State RichTextFormatter::state() const {
  const QTextCharFormat c = m_cursor->charFormat();
  State s;
  s.bold = c.fontWeight() >= QFont::DemiBold;
  s.italic = c.fontItalic();
  s.underline = c.fontUnderline();
  s.strike = c.fontStrikeOut();
  const QStringList families = c.fontFamilies().toStringList();
  s.family = families.isEmpty() ? QString() : families.first();
  // The size is rounded to whole points and left empty when the format sets none, and the tool bar
  // then shows an empty size box.
  s.size = c.fontPointSize() > 0 ? QString::number(qRound(c.fontPointSize())) : QString();
  s.alignment = m_cursor->blockFormat().alignment() & Qt::AlignHorizontal_Mask;
  // Outside a list, listStyle keeps the default value from State.
  if (QTextList *l = m_cursor->currentList()) s.listStyle = l->format().style();
  s.vertical = c.verticalAlignment();
  return s;
}

} // namespace fv
