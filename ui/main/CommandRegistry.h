#pragma once
// CommandRegistry: how feature libraries reach the main window. Each feature
// contributes its commands (caption, menu place, tool-bar button, key, when
// it is enabled, what it runs) and the services the element pages use
// (picker, change history, e-mail, ...), each through one function of its
// own; app/ composes them. The window builds its menus from the registry: a
// command nobody contributed does not appear, and a page control whose
// service is missing is disabled. Nothing here needs a widget.
#include "ui/main/DocumentEditing.h"
#include "ui/main/EditMode.h"
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <map>

class QWidget;
class TdbAccess;
class TEntityBean;
class TEntityBeanClass;
class TElementTypInfo;
class TElementTypInfos;
class TOverviewForm;

namespace fv {

class ElementShower;
class ElementTabsHost;
class ElementPanelWidget;
class ReminderServices;

// The main window as commands and page services see it.
class CommandHost {
public:
  virtual ~CommandHost() = default;
  // The parent of the dialogs a command opens.
  virtual QWidget *dialogParent() = 0;
  virtual TdbAccess &dataModule() = 0;
  virtual TElementTypInfos &typInfos() = 0;
  virtual ElementShower &elements() = 0;
  // The element the commands act on: the one shown in the panel (none for
  // nothing or a new one), or the invoice chosen on the offer/invoice page.
  virtual TEntityBean *shownElement() const = 0;
  virtual void refreshNavigationTree() = 0;
  // 0 removes the embedded overview form, 1 the info centre, 2 the e-mail centre.
  virtual void showOverviewForm(int kind) = 0;
  // After OK in the options: program and window caption, the embedded overview form.
  virtual void optionsChanged() {}
  // The reminder list's shared services and the main window's reminder grid.
  virtual ReminderServices *reminders() { return nullptr; }
  virtual void refreshReminderGrid() {}
};

enum class MenuPlace { None, Programm, Bearbeiten, Berichte, Extras, Einstellungen, Hilfe };

// What an enabled rule looks at.
struct CommandState {
  bool elementShown = false;
  bool editing = false;
};

struct Command {
  QString id = {};  // one of fv::cmd
  QString caption = {};
  MenuPlace menu = MenuPlace::None;
  bool toolBar = false;
  QString shortcut = {};  // portable key text ("Ctrl+U"); empty for none
  QString toolTip = {};
  // Unset: always enabled.
  std::function<bool(const CommandState &)> enabled = {};
  std::function<void(CommandHost &)> run = {};
};

// One template in the report menu.
struct ReportMenuEntry {
  QString objectName;  // of its QAction
  QString caption;
  bool enabled = true;
  QString toolTip = {};
  std::function<void(CommandHost &)> run = {};
};

// What the element pages use. Unset services leave their controls disabled.
struct PageServices {
  // The "..." beside Kunde, Übergeordnet and Vorgesetzter: the chosen ID,
  // -1 to remove the link, 0 when the user cancelled.
  std::function<int(CommandHost &, const TEntityBeanClass &cls, int currentID)> pickPartner;
  // A click on the created/modified line; true after OK (the element is drawn again).
  std::function<bool(CommandHost &, TEntityBean *element)> showHistory;
  // "automatisch" beside the master number: the numbering options.
  std::function<void(CommandHost &)> stammnummerOptions;
  // "Kategorien bearbeiten" and the settings menu's category items; true after OK.
  std::function<bool(CommandHost &, const TElementTypInfo &type)> editCategories;
  // The settings menu's extra-data and reference items (`references` for the
  // second); true after OK.
  std::function<bool(CommandHost &, const TElementTypInfo &type, bool references)> editDetails;
  // A click on an e-mail address of a contact page: a new e-mail to it.
  std::function<void(CommandHost &, TEntityBean *element, const QString &address)> newEmail;
  // The overview forms of the info centre (1) and the e-mail centre (2),
  // owned by the caller; none when the kind is not offered.
  std::function<TOverviewForm *(CommandHost &, int kind)> createOverviewForm;
  // The tab area below the element pages (extra data, references, e-mail,
  // offers and invoices): fills the panel's tab sheets, owned by the panel.
  std::function<ElementTabsHost *(CommandHost &, ElementPanelWidget &panel)> elementTabs;
  // The options window at a page (0 = navigation tree), with or without
  // switching pages; true after OK. The status bar's server panel and the
  // e-mail centre's first question open it.
  std::function<bool(CommandHost &, int mode, bool allowSelect)> showOptionen;
  // The options' e-mail page: "Neu" (ID 0) and "Bearbeiten" open the account
  // dialog (true after OK), "Löschen" asks and deletes the account with its
  // mails and folders (true when deleted).
  std::function<bool(CommandHost &, QWidget *parent, int accountId)> editEmailAccount;
  std::function<bool(CommandHost &, QWidget *parent, int accountId)> deleteEmailAccount;
  // Web and mail addresses outside the program; unset: the desktop's handler.
  // False when nothing could open it.
  std::function<bool(const QUrl &url)> openUrl;
  // The offer/invoice editor behind the offer/invoice page and tab.
  std::function<TEntityBean *(CommandHost &, DocumentEdit, TEntityBean *document, TEntityBean *adressat)> editDocument;
  // The report menu's templates below its commands, asked anew each time the
  // menu opens.
  std::function<QList<ReportMenuEntry>(CommandHost &)> reportsMenu;
};

// What runs without a main window.
struct ProgramServices {
  // The software update dialog for the start parameter "UPDATE" (no database).
  std::function<void()> updateDialog;
  // Runs when the main window closes, after editing has ended (the
  // automatic backup).
  std::function<void(CommandHost &)> closing;
};

class CommandRegistry {
public:
  // Adds a feature's command; a second command with the same id replaces nothing
  // and is reported by problems().
  void add(Command command);
  const Command *find(const QString &id) const;
  const QList<Command> &commands() const { return m_commands; }
  QList<const Command *> commandsIn(MenuPlace place) const;
  PageServices &services() { return m_services; }
  const PageServices &services() const { return m_services; }
  ProgramServices &program() { return m_program; }
  const ProgramServices &program() const { return m_program; }

  // What makes a contribution unusable: no caption, no menu place, nothing
  // to run, an id twice or one that is not among fv::cmd. Empty when fine.
  QStringList problems() const;
  // The command ids of fv::cmd and the page services nobody contributed.
  QStringList missingCommands() const;
  QStringList missingServices() const;

private:
  QList<Command> m_commands;
  QStringList m_duplicates;
  PageServices m_services;
  ProgramServices m_program;
};

} // namespace fv
