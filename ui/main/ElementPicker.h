#pragma once
// The element picker TFSuche ("Referenz bearbeiten"): the user finds elements
// by words or by a filter and takes one or several of them, or dissolves the
// current link (result 1000). ElementPickerLogic holds every rule and text and
// is driven by the tests; TFSuche only wires the widgets to it.
#include "ui/main/FastSearch.h"
#include "ui/main/SearchBar.h"
#include <QDialog>
#include <QList>
#include <QString>
#include <memory>

class TElementTypInfo;
class TElementTypInfos;
class TFastSearchPresenter;
class QLabel;
class QLineEdit;
class QComboBox;
class QPushButton;
class QTableView;
class QGroupBox;
class TEBFilter;

namespace fv {
class FilterList;

class ElementPickerLogic {
public:
  static constexpr int ResultDissolve = 1000;

  ElementPickerLogic(const TElementTypInfos &types, TQVDatabaseHandler *dbHandler);

  // Search mode: caption "Suchen", no current link; all types or the given ones.
  void InitializeSuche(bool multiSelect, const QList<int> &typeIndexes, int startTypeIndex, int startID);
  // A parent or customer of type `type`; `currentID` < 1: nothing linked.
  void InitializeReferenzEdit(const TElementTypInfo *type, int currentID);
  // A reference value of an extra-data definition (its "Referenztyp" names
  // the class); throws with the message for a missing definition.
  void InitializeReferenzEdit(TEntityBean *detail, int currentID);

  QString Caption() const { return m_caption; }
  QString DetailLine() const { return m_detailLine; }          // empty: hidden
  QString CurrentLinkLabel() const { return m_currentLinkLabel; }
  bool ShowsCurrentLink() const { return m_showLink; }
  // The linked element's caption or "<nicht verknüpft>".
  QString CurrentLinkText();
  bool CanDissolve() const { return m_showLink && m_currentID > 0; }
  bool MultiSelect() const { return m_multi; }
  QList<int> AllowedTypes() const { return m_allowed; }
  const TElementTypInfos &Types() const { return m_types; }
  QStringList AllowedClasses() const;
  QString MultiSelectHint() const;

  // Word search restricted to the allowed classes; returns the summary or
  // the input message in `message` (then nothing ran).
  int Search(const QString &input, QString *summary, QString *message);
  TFastSearch &FastSearch() { return m_search; }
  // A filter run restricted to the allowed classes.
  void ApplyFilter(FilterList &filters, TEBFilter *filter, std::vector<TEntityBean *> &result);

  // "Übernehmen": rows as (type index, ID); `rowCount` all rows in the grid.
  // Returns an empty text and fills the results, or the message to show.
  QString Accept(const QList<QPair<int, int>> &selected, const QList<QPair<int, int>> &allRows);
  // "Auflösen": the message when there is no link; empty when the question
  // "Soll die Verknüpfung aufgelöst werden?" is to be asked.
  QString DissolveMessage() const;

  int FSelectedEBID = -1;
  int FSelectedEBElementTypIndex = -1;
  QList<int> FSelectedEBIDs;
  QList<int> FSelectedEBElementTypIndizes;
  int FSelectedEBCount = 0;

private:
  QString allowedPlurals() const;
  const TElementTypInfos &m_types;
  TFastSearch m_search;
  QList<int> m_allowed;
  bool m_multi = false;
  bool m_showLink = false;
  int m_currentID = -1;
  int m_currentType = -1;
  QString m_caption, m_detailLine, m_currentLinkLabel;
};

} // namespace fv

class TFSuche : public QDialog {
  Q_OBJECT
public:
  TFSuche(const TElementTypInfos &types, TQVDatabaseHandler *dbHandler, fv::FilterList *filters,
          QWidget *parent = nullptr);
  ~TFSuche() override;

  void InitializeSuche(bool multiSelect, const QList<int> &typeIndexes = {}, int startTypeIndex = -1,
                       int startID = -1);
  void InitializeReferenzEdit(const TElementTypInfo *type, int currentID);
  void InitializeReferenzEdit(TEntityBean *detail, int currentID);

  fv::ElementPickerLogic &Logic() { return m_logic; }
  int FSelectedEBID() const { return m_logic.FSelectedEBID; }
  int FSelectedEBElementTypIndex() const { return m_logic.FSelectedEBElementTypIndex; }
  QList<int> FSelectedEBIDs() const { return m_logic.FSelectedEBIDs; }
  QList<int> FSelectedEBElementTypIndizes() const { return m_logic.FSelectedEBElementTypIndizes; }
  int FSelectedEBCount() const { return m_logic.FSelectedEBCount; }

  // Widgets by the names the forms use (tests drive them).
  QLineEdit *eSearch = nullptr;
  QPushButton *bSearchStart = nullptr;
  QComboBox *cFilter = nullptr;
  QPushButton *bFilterEdit = nullptr;
  QTableView *GridSuche = nullptr;
  QLabel *lSuchProgress = nullptr;
  QPushButton *bOK = nullptr;
  QPushButton *bCancel = nullptr;
  QPushButton *bAufloesen = nullptr;
  QPushButton *bHint = nullptr;

public slots:
  void StartSearch();
  void Uebernehmen();
  void Aufloesen();
  void FilterChosen(int comboIndex);
  // "Filter bearbeiten": the filter dialog over the allowed types; its
  // filter is run on OK.
  void EditFilter();

private:
  void refreshView();
  void refreshFilterBox();
  void showResults(const std::vector<TEntityBean *> &results);
  void runFilter(TEBFilter *filter);

  fv::ElementPickerLogic m_logic;
  fv::FilterList *m_filters;
  TFastSearchPresenter *m_presenter;
  QLabel *m_title = nullptr;
  QLabel *m_detail = nullptr;
  QGroupBox *m_linkGroup = nullptr;
  QLabel *m_linkLabel = nullptr;
  QLabel *m_linkText = nullptr;
};
