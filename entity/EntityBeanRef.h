#pragma once
// A lazy reference to an element by ID, with a caption known before the
// element is loaded. Never owns the element.
#include <QString>

class TEntityBean;
class TQVDatabaseHandler;

class TEntityBeanRef {
public:
  TEntityBeanRef(int ID, TQVDatabaseHandler *dbHandler, const QString &preLoadCaption = {});

  int GetID() const { return FID; }
  // The registered bean with this ID (looked up, never created); none when
  // it is not in the global list.
  TEntityBean *GetEntityBean();
  void SetEntityBean(TEntityBean *bean);
  QString GetCaption();
  QString GetFormatedValues(const QString &valueFormatString);
  void SetPreLoadCaption(const QString &caption) { FPreLoadCaption = caption; }

private:
  int FID;
  QString FPreLoadCaption;
  TEntityBean *FEntityBean = nullptr;
  TQVDatabaseHandler *FDBHandler;
  quint64 m_generation = 0; // global list generation the pointer was resolved in
};
