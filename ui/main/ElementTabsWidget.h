#pragma once
// The "Zusatzdaten" and "Verknüpfungen" tabs of the element panel: a tab per
// detail group over a grid, the add button, the five reference buttons and
// the choice of extra data to add (TFDetailauswahl). The rules are
// ElementDetailTabsModel's and the model layer's linking; this only wires.
#include "ui/main/DocumentEditing.h"
#include "ui/main/ElementDetailEditoren.h"
#include "ui/main/ElementDetailTabs.h"
#include "ui/main/ElementPanelController.h"
#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <optional>

class QListWidget;
class QPushButton;
class QTabBar;
class QTableWidget;
class TUserRights;

namespace fv {

class ElementPanelWidget;
class AngebotRechnungTab;
class AngebotRechnungPageWidget;

struct ElementTabsServices {
  TQVDatabaseHandler *handler = nullptr;
  TElementTypInfos *types = nullptr;
  TUserRights *rights = nullptr;
  // The reference picker ("Referenz bearbeiten") for a definition: the chosen
  // ID, -1 to dissolve, 0 when cancelled.
  std::function<int(TEntityBean *detail, int currentID)> pickReference;
  std::function<bool(const QUrl &)> openUrl;
  // A new e-mail to an address for the element; unset: the mail feature is missing.
  std::function<void(TEntityBean *, const QString &)> newEmail;
  // "Zusatzdaten definieren" in the choice of extra data.
  std::function<bool(const TElementTypInfo &)> editDetails;
  // The document viewer for a file or picture value (read-only).
  std::function<void(int datentyp, const QVariant &value, const QString &zusatz, const QString &dateitypen)> viewDocument;
  // The viewer with editing allowed: the edited contents, none when left unchanged.
  std::function<std::optional<QByteArray>(int datentyp, const QVariant &value, const QString &zusatz,
                                          const QString &dateitypen)>
      editStoredFile;
  std::function<QList<FarbenEntry>()> colors;
  std::function<QString(int)> employeeName;
  // The e-mail tab: the user, whether account rights are in force (setting
  // 10186), the e-mail centre and the viewer of one e-mail (unset: disabled).
  int userID = -1;
  std::function<bool()> emailRights;
  std::function<void()> emailCenter;
  std::function<void(int emailID)> showEmail;
  // The offer/invoice editor; unset: its buttons are disabled.
  DocumentEditor editDocument;
};

class ElementTabsWidget : public QObject, public ElementTabsHost {
  Q_OBJECT
public:
  ElementTabsWidget(ElementPanelWidget &panel, ElementTabsServices services);

  // ElementTabsHost
  void elementDrawn(TEntityBean *element, TElementTypInfo *typInfo, bool edit) override;
  void applyChanges(TEntityBean *element) override;
  void afterStore(TEntityBean *element, bool isNew) override;
  void deleteValues(TEntityBean *element) override;

  ElementDetailTabsModel &Model() { return m_model; }
  QTabBar *Tabs(bool refs) const { return refs ? m_refTabs : m_dataTabs; }
  QTableWidget *Grid(bool refs) const { return refs ? m_refGrid : m_dataGrid; }
  QTableWidget *EmailGrid() const { return m_emailGrid; }
  // "Angebote && Rechnungen" and the offer/invoice page.
  AngebotRechnungTab *Rechnungen() const { return m_rechnungen; }
  AngebotRechnungPageWidget *OfferPage() const { return m_angebotRechnungPage; }
  // The element's e-mails into "GridEmail".
  void LoadEmails();

  // The five reference buttons (0 new, 1 add, 2 change, 3 unlink, 4 delete).
  enum RefAction { raNew, raAdd, raChange, raUnlink, raDelete };
  void ReferenceAction(RefAction action);
  // "Zusatzdaten hinzufügen" / "Neue Zeile".
  void AddData();
  // A double-click in a grid.
  void DoubleClicked(bool refs);

  // The element created from a reference tab, until it is saved or left.
  bool CreatingFromReference() const { return m_old.element != nullptr; }

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void buildSheet(bool refs);
  void buildEmailSheet();
  void rebuildTabs(bool refs);
  void fill(bool refs);
  int focusedIndex(bool refs) const;
  TElementDetailGruppenWert *entryOf(bool refs, const QModelIndex &index);
  void commit(bool refs, const QModelIndex &index, const QVariant &value, const QString &zusatz);
  // A shown field edited: into the linked element of the group's entry.
  void commitLinkedField(bool refs, int entry, int column, const QVariant &value);
  bool editing() const;

  ElementPanelWidget &m_panel;
  ElementTabsServices m_services;
  ElementDetailTabsModel m_model;
  bool m_edit = false;
  int m_selected[2] = {0, 0};
  QString m_selectedCaption[2];
  QTabBar *m_dataTabs = nullptr, *m_refTabs = nullptr;
  QTableWidget *m_dataGrid = nullptr, *m_refGrid = nullptr;
  QPushButton *m_add = nullptr;
  QPushButton *m_refButtons[5] = {};
  QTableWidget *m_emailGrid = nullptr;
  QPushButton *m_emailCenter = nullptr, *m_newEmail = nullptr;
  bool m_emailLoaded = false;
  AngebotRechnungTab *m_rechnungen = nullptr;
  AngebotRechnungPageWidget *m_angebotRechnungPage = nullptr;
  // The element a new one is being created for, its list definition and group.
  struct Old {
    TEntityBean *element = nullptr;
    const TEntityBeanClass *cls = nullptr;
    TEntityBean *definition = nullptr;
    int group = 0;
  } m_old;
  bool m_filling = false;
};

} // namespace fv

class TFDetailauswahl : public QDialog {
  Q_OBJECT
public:
  explicit TFDetailauswahl(QWidget *parent = nullptr);
  // `define`: "Zusatzdaten definieren" (then the list is read again, checks kept); unset: disabled.
  void Initialize(const std::function<QList<fv::ElementDetailTabsModel::Choice>()> &choices,
                  std::function<bool()> define);
  // The checked definitions that were not there yet.
  QList<TEntityBean *> Auswahl() const;
  QListWidget *Liste() const { return lbAuswahl; }

private:
  void load(const QList<int> &checked);

  std::function<QList<fv::ElementDetailTabsModel::Choice>()> m_choices;
  QList<fv::ElementDetailTabsModel::Choice> m_current;
  QListWidget *lbAuswahl;
  QPushButton *bDefinieren;
};
