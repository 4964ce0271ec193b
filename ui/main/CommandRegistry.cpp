/*
 * Keeps contributed commands in the order they were added and checks them against the fixed id
 * list of fv::cmd. add() refuses a repeated id, and find() and commandsIn() serve the window when
 * it builds its menus. problems(), missingCommands() and missingServices() report what a
 * composition got wrong or left out.
 */
#include "ui/main/CommandRegistry.h"
#include "ui/main/CommandIds.h"

namespace fv {

void CommandRegistry::add(Command command) {
  // The first contribution of an id wins and a later one is only remembered by id. Example: two
  // adds of "MenuHilfeSupport" leave one command and give one "doppelt beigetragen" line in
  // problems().
  if (find(command.id)) {
    m_duplicates << command.id;
    return;
  }
  m_commands << std::move(command);
}

// Linear search over the contributed commands; null when the id was never added.
const Command *CommandRegistry::find(const QString &id) const {
  for (const Command &c : m_commands)
    if (c.id == id) return &c;
  return nullptr;
}

QList<const Command *> CommandRegistry::commandsIn(MenuPlace place) const {
  QList<const Command *> out;
  // Menu order is the order of fv::cmd, whoever contributed first.
  for (const char *id : cmd::kAll)
    if (const Command *c = find(QString::fromLatin1(id)); c && c->menu == place) out << c;
  return out;
}

QStringList CommandRegistry::problems() const {
  QStringList out;
  for (const QString &id : m_duplicates) out << QStringLiteral("%1: doppelt beigetragen").arg(id);
  for (const Command &c : m_commands) {
    bool known = false;
    // A command is known when its id equals any entry of kAll.
    for (const char *id : cmd::kAll) known = known || c.id == QLatin1String(id);
    if (!known) out << QStringLiteral("%1: keine bekannte Befehls-ID").arg(c.id);
    if (c.caption.isEmpty()) out << QStringLiteral("%1: ohne Beschriftung").arg(c.id);
    if (c.menu == MenuPlace::None) out << QStringLiteral("%1: ohne Menüplatz").arg(c.id);
    if (!c.run) out << QStringLiteral("%1: ohne Ausführung").arg(c.id);
  }
  return out;
}

QStringList CommandRegistry::missingCommands() const {
  QStringList out;
  for (const char *id : cmd::kAll)
    if (!find(QString::fromLatin1(id))) out << QString::fromLatin1(id);
  return out;
}

QStringList CommandRegistry::missingServices() const {
  QStringList out;
  const PageServices &s = m_services;
  // openUrl is not among these, because its users fall back to the desktop's handler when it is
  // unset.
  const std::pair<bool, const char *> all[] = {
      {bool(s.pickPartner), "pickPartner"},         {bool(s.showHistory), "showHistory"},
      {bool(s.stammnummerOptions), "stammnummerOptions"}, {bool(s.editCategories), "editCategories"},
      {bool(s.editDetails), "editDetails"},         {bool(s.newEmail), "newEmail"},
      {bool(s.createOverviewForm), "createOverviewForm"}, {bool(s.elementTabs), "elementTabs"},
      {bool(s.editDocument), "editDocument"},
      {bool(s.showOptionen), "showOptionen"},       {bool(s.editEmailAccount), "editEmailAccount"},
      {bool(s.deleteEmailAccount), "deleteEmailAccount"}, {bool(s.reportsMenu), "reportsMenu"}};
  for (const auto &[set, name] : all)
    if (!set) out << QString::fromLatin1(name);
  return out;
}

} // namespace fv
