#pragma once
// TFUserDataSets: the user-defined data sets (name, source set, condition,
// order, filter question), edited by holders of right 10009 from the
// template manager. Rows are checked before anything is stored.
#include <QDialog>

class QTableWidget;
class TQVDatabaseHandler;

namespace fv::reports {

class TFastReportCalculator;

class TFUserDataSets : public QDialog {
  Q_OBJECT
public:
  // calculator: the catalogue the sources come from.
  TFUserDataSets(TQVDatabaseHandler *h, const TFastReportCalculator &calculator, QWidget *parent = nullptr);

  QTableWidget *GridDatensaetze = nullptr;
  void addRow(const QString &caption, const QString &source, const QString &where, const QString &orderBy,
              bool askFilter);

private:
  void accept() override;
  TQVDatabaseHandler *m_h;
  QStringList m_sources, m_catalogue;
};

} // namespace fv::reports
