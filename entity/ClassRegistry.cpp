/*
 * Keeps one process-wide registry of element classes and list classes, keyed by lower-cased class
 * name so that lookups ignore case, and maps each element class to its list class. Registering a
 * name that is already known keeps the first class and ignores the second. Create looks a class up
 * by name and passes the call to that class's own Create, throwing EntityError for an unknown
 * name.
 */
#include "entity/ClassRegistry.h"
#include "entity/EntityBeanList.h"

std::unique_ptr<TEntityBeanList> TEntityBeanListClass::Create(TQVDatabaseHandler *dbHandler) const {
  return std::unique_ptr<TEntityBeanList>(m_factory(dbHandler));
}

TEBClasses &TEBClasses::Instance() {
  // A function-local static gives a single registry, created on first use.
  static TEBClasses instance;
  return instance;
}

void TEBClasses::Register(const TEntityBeanClass &cls) {
  const QString key = cls.ClassName().toLower();
  if (m_byName.contains(key)) return;
  m_byName.insert(key, &cls);
  m_classes << &cls;
}

void TEBClasses::RegisterList(const TEntityBeanListClass &cls) {
  const QString key = cls.ClassName().toLower();
  if (m_listsByName.contains(key)) return;
  m_listsByName.insert(key, &cls);
  // The element-to-list entry is written only when the list name is new, so a duplicate list name
  // leaves the first mapping in place.
  m_listByClass.insert(&cls.ElementClass(), &cls);
}

const TEntityBeanClass *TEBClasses::Find(const QString &className) const {
  return m_byName.value(className.toLower(), nullptr);
}

const TEntityBeanListClass *TEBClasses::FindList(const QString &listClassName) const {
  return m_listsByName.value(listClassName.toLower(), nullptr);
}

const TEntityBeanListClass *TEBClasses::FindListForClass(const TEntityBeanClass &cls) const {
  return m_listByClass.value(&cls, nullptr);
}

TEntityBean *TEBClasses::Create(const QString &className, int ID, TQVDatabaseHandler *dbHandler,
                                bool addToGlobalList) const {
  const TEntityBeanClass *cls = Find(className);
  if (!cls) throw fv::EntityError(QStringLiteral("Unbekannte Elementklasse \"%1\"").arg(className));
  return cls->Create(ID, dbHandler, addToGlobalList);
}

QString TEBClasses::getEntityBeanClassVisibleName(const QString &className, bool) {
  // Drops the first three characters, so "TEBKunde" gives "Kunde"; a name of three characters or
  // fewer gives an empty string.
  return className.mid(3);
}

QString TEBClasses::getEntityBeanClassVisibleName(const TEntityBeanClass &cls, bool plural) {
  return getEntityBeanClassVisibleName(cls.ClassName(), plural);
}
