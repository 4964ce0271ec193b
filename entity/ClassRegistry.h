#pragma once
// The class registry: element and list classes by their exact "TEB..." names,
// looked up case-insensitively, with factories. It takes the place of class
// references and virtual constructors.
#include "entity/EntityBean.h"
#include <QHash>
#include <QList>

class TEntityBeanList;

// The class of a list (TEB<Name>List): its name, element class and factory.
class TEntityBeanListClass {
public:
  using Factory = TEntityBeanList *(*)(TQVDatabaseHandler *);
  TEntityBeanListClass(const char *className, const TEntityBeanClass &elementClass, Factory factory)
      : m_name(QString::fromLatin1(className)), m_elementClass(&elementClass), m_factory(factory) {}
  const QString &ClassName() const { return m_name; }
  const TEntityBeanClass &ElementClass() const { return *m_elementClass; }
  // The caller owns the list.
  std::unique_ptr<TEntityBeanList> Create(TQVDatabaseHandler *dbHandler) const;

private:
  QString m_name;
  const TEntityBeanClass *m_elementClass;
  Factory m_factory;
};

class TEBClasses {
public:
  static TEBClasses &Instance();

  void Register(const TEntityBeanClass &cls);
  void RegisterList(const TEntityBeanListClass &cls);
  // Case-insensitive; none when unknown.
  const TEntityBeanClass *Find(const QString &className) const;
  const TEntityBeanListClass *FindList(const QString &listClassName) const;
  // The list class of an element class; none when the class has no list.
  const TEntityBeanListClass *FindListForClass(const TEntityBeanClass &cls) const;
  // Creates a bean of the named class; throws EntityError for an unknown name.
  TEntityBean *Create(const QString &className, int ID, TQVDatabaseHandler *dbHandler,
                      bool addToGlobalList) const;
  // Element classes in registration order.
  const QList<const TEntityBeanClass *> &Classes() const { return m_classes; }

  // The visible name of a class: its name without the "TEB" prefix (from the
  // fourth character on); `plural` has no effect.
  static QString getEntityBeanClassVisibleName(const QString &className, bool plural = false);
  static QString getEntityBeanClassVisibleName(const TEntityBeanClass &cls, bool plural = false);

private:
  TEBClasses() = default;
  QList<const TEntityBeanClass *> m_classes;
  QHash<QString, const TEntityBeanClass *> m_byName;
  QHash<QString, const TEntityBeanListClass *> m_listsByName;
  QHash<const TEntityBeanClass *, const TEntityBeanListClass *> m_listByClass;
};
