#pragma once
// The definition dialog for a type's extra data fields or references
// (TFEditElementDetails), its wizard (TFEditElementDetailsWizard) and the
// group choice behind "..." (TFDetailGruppenAuswahl). The rules live in
// fv::ElementDetailDefinitions and in the small UI-free helpers below.
#include "model/ElementDetailGruppenDefinition.h"
#include <QDialog>
#include <QPair>
#include <QStringList>
#include <QWizard>
#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QTreeWidget;
class TElementTypInfo;
class TElementTypInfos;
class TQVDatabaseHandler;
class TUserRights;

namespace fv {

// The fields a reference may show of its target class: (value name, caption)
// for "ID", caption, created/modified time and user, then the class's values.
QList<QPair<QString, QString>> showValueChoices(const QString &targetClass);
// Stored value names ("Datum,Art,Caption") as the user reads them ("Datum, Art, Bezeichnung").
QString showValuesCaption(const QString &valueNames, const QString &targetClass);
// The group box title for a definition (none: a new one).
QString detailGroupBoxTitle(bool references, const QString &name);
// "Liste (1 Kunde hat beliebig viele Kontakte)" and "Einzelwert (1 Kunde hat 1 Kontakte)".
QString counterpartListCaption(const QString &target, const QString &caption);
QString counterpartSingleCaption(const QString &target, const QString &caption);

// The group choice without widgets: the groups other definitions use and the
// definition's own ones that are not among them.
class DetailGruppenAuswahl {
public:
  DetailGruppenAuswahl(const QList<QString> &otherDefinitionsGruppen, const QString &ownGruppen);
  const QStringList &Used() const { return m_used; }
  const QStringList &Checked() const { return m_checked; }
  const QStringList &NewNames() const { return m_new; }
  // The checked groups, then the non-empty new names, one per line.
  static QString Result(const QStringList &checked, const QStringList &newNames);

private:
  QStringList m_used, m_checked, m_new;
};

struct DetailEditorContext {
  TQVDatabaseHandler *handler = nullptr;
  TElementTypInfos *types = nullptr;
  TUserRights *rights = nullptr;
  // "Kategorien/Merkmale bearbeiten"; unset: the button is disabled.
  std::function<bool(const TElementTypInfo &)> editCategories;
};

} // namespace fv

class TFDetailGruppenAuswahl : public QDialog {
  Q_OBJECT
public:
  explicit TFDetailGruppenAuswahl(QWidget *parent = nullptr);
  // `others`: the Gruppen texts of the type's other definitions.
  void Initialize(const QList<QString> &others, const QString &current);
  QString GetGruppenSelection() const;
  QListWidget *Gruppen() const { return lbGruppen; }
  QTableWidget *Neu() const { return gridNeu; }

private:
  QListWidget *lbGruppen;
  QTableWidget *gridNeu;
};

class TFEditElementDetailsWizard : public QWizard {
  Q_OBJECT
public:
  enum Page { pKind, pName, pTarget, pCount, pGroups, pSort };
  TFEditElementDetailsWizard(fv::ElementDetailDefinitions &definitions, QWidget *parent = nullptr);
  int nextId() const override;
  using QWizard::done;
  bool validateCurrentPage() override;
  // After Fertigstellen: the definition created.
  TEntityBean *Created() const { return m_created; }

private:
  int chosenType() const;

  fv::ElementDetailDefinitions &m_defs;
  TEntityBean *m_created = nullptr;
  QButtonGroup *m_kind;
  QComboBox *cDatentyp;
  QLineEdit *eName;
  QLabel *lName;
  QComboBox *cZiel;
  QRadioButton *rListe, *rEinzel;
  QLineEdit *eGruppen, *eSortIndex;
};

class TFEditElementDetails : public QDialog {
  Q_OBJECT
public:
  explicit TFEditElementDetails(fv::DetailEditorContext context, QWidget *parent = nullptr);
  ~TFEditElementDetails() override;

  // False (and nothing shown) without the right to define extra data for the type.
  bool Initialize(bool referenceMode, int elementTypID);
  fv::ElementDetailDefinitions &Logic() { return *m_defs; }

  QListWidget *Liste() const { return Liste_; }
  QLineEdit *Name() const { return eEBName; }
  QComboBox *Datentyp() const { return eEBDatentyp; }
  QComboBox *ReferenzTyp() const { return eEBReferenzTyp; }
  QLineEdit *ReferenzNameOther() const { return eReferenzNameOther; }
  QPlainTextEdit *Gruppen() const { return eEBGruppen; }
  QRadioButton *ListTyp() const { return eListe; }
  QRadioButton *EinzelTyp() const { return eEinzel; }
  QPushButton *Uebernehmen() const { return bUebernehmen; }

  // "Neu", "Übernehmen" and "Löschen"; true when saved or deleted.
  void New();
  bool Save();
  bool Delete();

private:
  void fillList(int selectID);
  void select(TEntityBean *definition);
  void showForm(const fv::DetailDefinitionForm &form);
  fv::DetailDefinitionForm readForm() const;
  void updateTypeControls();
  void typeChosen();
  void chooseShowValues();
  void chooseGroups();
  void loadCategories(const QList<int> &checked);

  fv::DetailEditorContext m_context;
  std::unique_ptr<fv::ElementDetailDefinitions> m_defs;
  const TElementTypInfo *m_type = nullptr;
  TEntityBean *m_current = nullptr;
  bool m_filling = false;
  QString m_showValues;  // value names; the edit shows their captions
  QLabel *lDetail;
  QListWidget *Liste_;
  QGroupBox *GroupBoxDetail;
  QLineEdit *eEBName, *eEBSortIndex, *eEBDateitypen, *eEBFormat, *eReferenzNameOther, *eEBReferenzShowValues;
  QComboBox *eEBDatentyp, *eEBReferenzTyp, *eEBAlignment;
  QPlainTextEdit *eEBGruppen, *eEBAuswahlWerte, *eEBBemerkungen;
  QRadioButton *eListe, *eEinzel, *eListTypOther, *eEinzeltypOther;
  QCheckBox *eEBStandardfeld, *eEBPflichtfeld, *eEBShowInTree;
  QLabel *lSortIndex, *lDateitypen, *lAuswahlWerte, *lGruppen, *lReferenzTyp;
  QWidget *PanelReferenz;
  QPushButton *bGruppen, *bShowValues;
  QTreeWidget *TreeMerkmale;
  QPushButton *bNeu, *bWizard, *bUebernehmen, *bLoeschen, *bMerkmale, *bSchliessen;
};
