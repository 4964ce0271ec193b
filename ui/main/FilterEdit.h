#pragma once
// The filter dialog TFFilterEdit ("Suche und Filter"): choose a recently used
// or saved filter, or describe a search (types, text, archive choice), run it
// as a temporary filter or save it under a name. FilterEditLogic holds the
// rules and texts; the dialog only wires its widgets to it.
#include <QDialog>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class TEBFilter;
class TElementTypInfos;
class QListWidget;
class QLineEdit;
class QComboBox;
class QPushButton;

namespace fv {
class FilterList;

class FilterEditLogic {
public:
  // Archive choices of cArchiv.
  enum Archiv { arAlle = 0, arNurArchiviert = 1, arNurNichtArchiviert = 2 };
  // Asks for a name: title, prompt, proposal in `name`; false when cancelled.
  using AskName = std::function<bool(const QString &title, const QString &prompt, QString &name)>;

  FilterEditLogic(FilterList &filters, const TElementTypInfos &types);

  // Allowed types: all, or those named by class and by index.
  void Initialize(TEBFilter *filter, bool allTypesAllowed, const QStringList &classes = {},
                  const QList<int> &typeIndexes = {});
  void Select(TEBFilter *filter);

  void SetChecked(int typeIndex, bool checked);
  void SetSuchText(const QString &text);
  void SetArchiv(int choice);
  bool IsChecked(int typeIndex) const { return m_checked.contains(typeIndex); }
  QString SuchText() const { return m_text; }
  int ArchivChoice() const { return m_archiv; }
  bool Changed() const { return m_changed; }
  TEBFilter *Selected() const { return m_selected; }
  bool IsAllowed(int typeIndex) const { return m_allowed.contains(typeIndex); }

  // The type check; an empty result when it passes.
  QString CheckTypes(bool searching) const;
  // "Suchen": empty when the dialog closes with OK (getFilter then holds the
  // filter, marked as last used); otherwise the message to show.
  QString Suchen();
  // "Als Filter speichern" (permanent) or the temporary save of "Suchen".
  // Returns the message to show (empty on success or when the user cancelled
  // the name); `saved` tells whether a filter was stored.
  QString Save(bool temporary, bool *saved = nullptr);
  // "Löschen": empty on success, else the message.
  QString Delete();

  TEBFilter *getFilter() const { return m_selected; }
  AskName askName;

private:
  FilterList &m_filters;
  const TElementTypInfos &m_types;
  QSet<int> m_allowed;
  QSet<int> m_checked;
  QString m_text;
  int m_archiv = arAlle;
  bool m_changed = false;
  TEBFilter *m_selected = nullptr;
};

} // namespace fv

class TFFilterEdit : public QDialog {
  Q_OBJECT
public:
  TFFilterEdit(fv::FilterList &filters, const TElementTypInfos &types, QWidget *parent = nullptr);

  void Initialize(TEBFilter *filter, bool allTypesAllowed, const QStringList &classes = {},
                  const QList<int> &typeIndexes = {});
  TEBFilter *getFilter() const { return m_logic.getFilter(); }
  fv::FilterEditLogic &Logic() { return m_logic; }

  QListWidget *cLastUsed = nullptr;
  QListWidget *cFilter = nullptr;
  QListWidget *cElemente = nullptr;
  QLineEdit *eSuchText = nullptr;
  QComboBox *cArchiv = nullptr;
  QPushButton *bSave = nullptr;
  QPushButton *bDelete = nullptr;
  QPushButton *bOK = nullptr;
  QPushButton *bCancel = nullptr;
  QPushButton *bHelp = nullptr;

public slots:
  void Suchen();
  void Speichern();
  void Loeschen();

private:
  void refreshLists();
  void showSelection();
  fv::FilterEditLogic m_logic;
  fv::FilterList &m_filters;
  const TElementTypInfos &m_types;
  std::vector<TEBFilter *> m_lastUsed, m_saved;
  bool m_filling = false;
};
