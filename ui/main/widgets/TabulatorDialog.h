#pragma once
// TFRichEditTabulatorEdit ("Tabulatoren"): the tab stops of the current
// paragraph of a rich-text control. It wires TabStopEditor; OK writes the
// stops into the paragraph.
#include "ui/main/widgets/RichEditTabulator.h"
#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QTextEdit;

namespace fv {

class TFRichEditTabulatorEdit : public QDialog {
  Q_OBJECT
public:
  explicit TFRichEditTabulatorEdit(QTextEdit *edit, QWidget *parent = nullptr);
  TabStopEditor &editor() { return m_editor; }

private:
  void showList();
  void showFields();
  void takeFields();
  void accept() override;

  QTextEdit *m_edit;
  TabStopEditor m_editor;
  QComboBox *m_unit, *m_alignment, *m_leader;
  QLabel *m_unitLabel;
  QLineEdit *m_position;
  QListWidget *m_list;
};

} // namespace fv
