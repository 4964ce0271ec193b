#pragma once
// The "Zusatzdaten" and "Verknüpfungen" tabs without widgets: the two working
// sets of the shown element (extra data, references) with the standard and
// category definitions added, the tab captions, the rows of a group with
// their texts, the button captions, what a double-click does, and the
// element being created from a reference tab.
#include "db/DatabaseHandler.h"
#include "model/ElementDetailGruppen.h"
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

class TEntityBean;
class TElementTypInfo;
class TElementTypInfos;
class TQVDatabaseHandler;

namespace fv {

// "Telefon   2": the name, a blank and the position padded to three characters.
QString listRowName(const QString &name, int position);

struct ReferenceButtonCaptions {
  QString neu, add, change, unlink, remove;
};
// After the referenced type's gender and singular; none: the generic neuter "Element".
ReferenceButtonCaptions referenceButtonCaptions(const TElementTypInfo *target);

// The width of a shown-field column by the field's value type.
int shownFieldWidth(TEBDataType type, int captionTextWidth);

// The text a value shows in a grid; `referenceCaption` names an element by
// ID (empty when it does not exist).
QString detailValueText(int datentyp, const QVariant &value, const QString &zusatz, bool edit,
                        const std::function<QString(int)> &referenceCaption = {});

// The file name part of a path ("C:\\Daten\\Vertrag.pdf" and "/tmp/Vertrag.pdf" give "Vertrag.pdf").
QString fileNamePart(const QString &path);

struct DetailRow {
  int index = -1;  // the entry's position in its group
  QString name;
  QString sortKey;
  QString text;
  QVariant value;
  int datentyp = -1;
  QStringList cells;  // shown fields of a linked list
  QVariantList cellValues;  // their stored values (invalid when missing)
};

// What a double-click in a detail grid leads to.
struct DetailDoubleClick {
  enum Kind { Message, OpenUrl, NewEmail, ShowElement, ViewDocument, OfferNew };
  Kind kind = Message;
  QString text;   // message, address or URL
  int id = -1;    // referenced element
  QString ebClass;
};

class ElementDetailTabsModel {
public:
  ElementDetailTabsModel(TQVDatabaseHandler *handler, const TElementTypInfos &types);

  // The element (none: a new one of `type`) was drawn: both working sets anew.
  void Extract(TEntityBean *element, const TElementTypInfo *type);
  TEntityBean *Element() const { return m_element; }
  const TElementTypInfo *Type() const { return m_type; }
  TElementDetailGruppen &Gruppen(bool refs) { return refs ? m_refs : m_data; }

  // One caption per group, after sorting: the trimmed group name or "Sonstiges".
  QStringList TabCaptions(bool refs);
  TElementDetailGruppe *Group(bool refs, int index);
  // A list-type group whose definitions name fields of the referenced element.
  static bool IsLinkedList(TElementDetailGruppe *group);
  const TElementTypInfo *ReferencedType(TElementDetailGruppe *group) const;

  // Rows of a group, sorted by sort key and name; display mode leaves out
  // list rows without a value, a reference list never shows them.
  QList<DetailRow> Rows(bool refs, int group, bool edit);

  // Writes an edited cell; the element is changed.
  void SetValue(bool refs, int group, int index, const QVariant &value, const QString &zusatz = {});
  // Adds a new empty row to a list-type group; false when the group is no list.
  bool AddListRow(bool refs, int group);
  // Adds the chosen definitions; false when one of them was there already.
  bool AddDetails(const QList<TEntityBean *> &definitions);
  // The extra-data definitions for the choice dialog: (definition, caption, present).
  struct Choice {
    TEntityBean *definition;
    QString caption;
    bool present;
  };
  QList<Choice> DetailChoices();

  DetailDoubleClick DoubleClick(bool refs, int group, int index, bool edit, bool rowFocused);

  // The element's name of an employee (created/modified user).
  std::function<QString(int)> employeeName;
  // The caption of an element by class and ID (empty when it is gone).
  QString ElementCaption(const QString &ebClass, int id);

  // A referenced element as a grid shows it: its caption and the shown
  // fields in their order (a field the class lacks is missing).
  struct ReferencedCells {
    QString caption;
    std::vector<std::optional<QVariant>> values;
  };
  // The elements of one class by ID in one statement, reading only the
  // caption and the shown fields; elements already read in full give their
  // own values, a field beyond the declared and standard ones reads the
  // whole elements. A deleted element is missing.
  // `idFilter` (with its parameters) names the IDs by a condition instead of the list.
  QHash<int, ReferencedCells> ReadReferenced(const QString &ebClass, const QList<int> &ids, const QStringList &shown,
                                             const QString &idFilter = {}, const TVariantArray &params = {});

private:
  void addDefaults();
  QHash<int, TEntityBean *> loadReferenced(const QString &ebClass, const QList<int> &ids);

  TQVDatabaseHandler *m_handler;
  const TElementTypInfos &m_types;
  TEntityBean *m_element = nullptr;
  const TElementTypInfo *m_type = nullptr;
  TElementDetailGruppen m_data{false};
  TElementDetailGruppen m_refs{true};
  // Where the element's values were read from; empty when they came from memory.
  QString m_valuesTable, m_valuesOwner, m_valuesDetail;
};

} // namespace fv
