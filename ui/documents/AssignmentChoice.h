#pragma once
// The project or object of a document or position: a combo box with its
// "… mit anzeigen" check box and the choice list behind them, filled by
// TPresentation. Without a presentation all of it is disabled.
#include <QObject>
#include <memory>

class QCheckBox;
class QComboBox;
class QWidget;
class TEntityBean;
class TEntityBeanList;
class TPresentation;
class TQVDatabaseHandler;

namespace fv {

class AssignmentChoice : public QObject {
  Q_OBJECT
public:
  enum Kind { Projekte, Objekte };
  AssignmentChoice(Kind kind, TPresentation *presentation, TQVDatabaseHandler *handler, QWidget *parent);
  ~AssignmentChoice() override;

  QComboBox *combo() const { return m_combo; }
  QCheckBox *showAll() const { return m_all; }
  // Fills the list (again when the check box changed) and selects `assigned`,
  // which is offered even when closed or archived.
  void show(TEntityBean *assigned);
  // The chosen element; `assigned` when it is the chosen one, none for the empty row.
  TEntityBean *chosen(TEntityBean *assigned) const;

private:
  void load();

  Kind m_kind;
  TPresentation *m_presentation;
  std::unique_ptr<TEntityBeanList> m_list;
  quint8 m_loaded = 0;
  TEntityBean *m_assigned = nullptr;
  QComboBox *m_combo;
  QCheckBox *m_all;
};

} // namespace fv
