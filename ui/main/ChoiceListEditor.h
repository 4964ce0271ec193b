#pragma once
// The choice list editor ("Listenvorgabeneditor"): the entries of one
// configuration list (states, kinds, units ...), added and removed by their
// text and written back on OK. ChoiceListEdit holds the rules without
// widgets; TFEditVorgabenListe is the dialog over it.
#include <QDialog>
#include <QStringList>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace fv {

class ConfigParamStore;

class ChoiceListEdit {
public:
  ChoiceListEdit(ConfigParamStore &store, int listId, bool allUsers);

  const QStringList &Items() const { return m_items; }
  // "Hinzufügen": the trimmed text unless the list has it (letter case
  // ignored), which is told. False when nothing was added.
  bool Add(const QString &text);
  // "Entfernen": the entry of the trimmed text; a text not in the list is told.
  bool Remove(const QString &text);
  QString DefaultValue() const { return m_default; }
  void SetDefaultValue(const QString &value) { m_default = value; }
  // OK: writes the list (and with `withDefault` its default value) back.
  void Save(bool withDefault);

private:
  ConfigParamStore &m_store;
  int m_listId;
  bool m_allUsers;
  QStringList m_items;
  QString m_default;
};

} // namespace fv

class TFEditVorgabenListe : public QDialog {
  Q_OBJECT
public:
  explicit TFEditVorgabenListe(fv::ConfigParamStore &store, QWidget *parent = nullptr);
  ~TFEditVorgabenListe() override;

  // Loads list `listId`; with `canSetDefault` the default value can be chosen too.
  void Initialize(int listId, bool allUsers, bool canSetDefault);
  fv::ChoiceListEdit *Logic() const { return m_logic.get(); }

  QListWidget *Liste() const { return lbListe; }
  QLineEdit *Wert() const { return eWert; }
  QPushButton *Hinzufuegen() const { return bHinzufuegen; }
  QPushButton *Entfernen() const { return bEntfernen; }
  QComboBox *Vorgabe() const { return cVorgabe; }

  void accept() override;

private:
  void showItems();

  fv::ConfigParamStore &m_store;
  std::unique_ptr<fv::ChoiceListEdit> m_logic;
  bool m_canSetDefault = false;
  QListWidget *lbListe;
  QLineEdit *eWert;
  QPushButton *bHinzufuegen, *bEntfernen, *bOK, *bAbbrechen;
  QLabel *lVorgabe;
  QComboBox *cVorgabe;
};
