#pragma once
// The stored versions of one element (rows with the same ID), their values and
// what changed from one version to the next; and the logic of the history
// dialog that lists every change and sets chosen values back.
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class TEntityBean;

class TEntityBeanVersionHistoryItem {
public:
  struct Change {
    QString Name;  // value name as declared
    QVariant OldValue;
    QVariant NewValue;
    int Index = -1;  // position among the declared values
  };

  TEntityBeanVersionHistoryItem(TEntityBean *bean, int versionHistory, int versionDB, double modifiedTime,
                                int modifiedUser, int ownerUser, bool isActive);

  // Reads the version's values (once) through a fresh, unregistered object.
  void LoadValues();
  // Changes against the next older version; none for the oldest.
  void Compare(TEntityBeanVersionHistoryItem *HistoryItem);

  TEntityBean *FEntityBean;
  std::vector<std::pair<QString, QVariant>> FValues;
  bool FValuesLoaded = false;
  int FVersionHistory;
  int FVersionDB;
  double FModifiedTime;
  int FModifiedUser;
  int FOwnerUser;
  bool FIsActive;
  std::vector<Change> FChanges;
};

class TEntityBeanVersionHistoryManager {
public:
  explicit TEntityBeanVersionHistoryManager(TEntityBean *bean) : FEntityBean(bean) {}
  // Lists the versions, newest first (values not yet loaded).
  void Load();
  int Count() const { return int(FList.size()); }
  TEntityBeanVersionHistoryItem *getItem(int index) const { return FList.at(size_t(index)).get(); }

private:
  std::vector<std::unique_ptr<TEntityBeanVersionHistoryItem>> FList;
  TEntityBean *FEntityBean;
};

namespace fv {

// Values shown masked and never set back: passwords.
bool isSecretValue(const TEntityBean *bean, const QString &valueName);

// The rows of the history dialog and the reset of ticked rows.
class EntityHistory {
public:
  struct Row {
    double ModifiedTime = 0;
    QString Mitarbeiter;
    QString DisplayName;  // "geänderter Wert"
    QString ValueName;    // the real value name (hidden column)
    int ValueIndex = -1;
    QVariant OldValue;
    QVariant NewValue;
    QString OldText;
    QString NewText;
    bool Masked = false;
    bool Ticked = false;
    int Item = 0;
    int Change = 0;
  };
  // Employee display name of an ID; the value's visible name for the class.
  using NameLookup = std::function<QString(int employeeId)>;
  using DisplayName = std::function<QString(const QString &className, const QString &valueName)>;

  EntityHistory(TEntityBean *element, NameLookup names, DisplayName displayName = {});

  QString Caption() const;  // "Änderungsverfolgung für "<caption>""
  std::vector<Row> &Rows() { return m_rows; }
  // Ticks a row; masked rows cannot be ticked. False when refused.
  bool SetTicked(int row, bool ticked);

  // Sets the ticked rows' old values (top to bottom) under the element's edit
  // lock and stores the element. Asks first; tells the user when nothing is
  // ticked or another session holds the lock. True when stored.
  bool ResetTicked();

private:
  void build();

  TEntityBean *m_element;
  NameLookup m_names;
  DisplayName m_displayName;
  std::vector<Row> m_rows;
};

inline const char *const kElementGesperrt =
    "Dieses Element wird gerade von einem anderen Nutzer bearbeitet und ist gesperrt.\r\nFalls diese Sperre noch "
    "irrtümlich gesetzt ist (z.B. in Folge von System- oder Netzwerkproblemen), dann können Sie unter "
    "\"Extras\\Datenbankreorganisation\" die Sperren überprüfen und korrigieren lassen.";

} // namespace fv
