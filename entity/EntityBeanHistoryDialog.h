#pragma once
// "Änderungsverfolgung": every change of an element with date, employee, old
// and new value; ticked rows are set back to their old values.
#include "entity/VersionHistory.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QTableWidget;

class TFEntityBeanHistory : public QDialog {
  Q_OBJECT
public:
  TFEntityBeanHistory(fv::EntityHistory::NameLookup names, fv::EntityHistory::DisplayName displayName = {},
                      QWidget *parent = nullptr);
  ~TFEntityBeanHistory() override;

  void Initialize(TEntityBean *Element);
  fv::EntityHistory *History() const { return m_history.get(); }
  QTableWidget *Grid() const { return m_grid; }

  void ResetClicked();

private:
  void fill();

  fv::EntityHistory::NameLookup m_names;
  fv::EntityHistory::DisplayName m_displayName;
  std::unique_ptr<fv::EntityHistory> m_history;
  QLabel *m_caption;
  QTableWidget *m_grid;
  QPushButton *m_reset;
  QPushButton *m_close;
  bool m_filling = false;
};
