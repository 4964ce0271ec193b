#pragma once
// Lists of elements of one class and the process-wide identity map.
#include "entity/EntityBean.h"
#include "db/DatabaseTypes.h"
#include <QHash>
#include <functional>

// The identity map: at most one registered bean per element ID and handler.
// It owns every registered bean (see EntityBean.h).
class TEntityBeanGlobalList {
public:
  static TEntityBeanGlobalList &Instance();
  ~TEntityBeanGlobalList();

  void Add(TEntityBean *bean);
  void Delete(TEntityBean *bean);
  TEntityBean *FindOrNil(int ID, TQVDatabaseHandler *dbHandler = nullptr) const;
  TEntityBean *FindOrCreate(int ID, const TEntityBeanClass &entityBeanClass,
                            TQVDatabaseHandler *dbHandler);
  int Count() const;
  TEntityBean *getEntityBean(int index);

  // Frees one registered bean. The caller makes sure no list still holds it;
  // references and associations notice it through Generation().
  void Free(TEntityBean *bean);
  // Frees every registered bean (end of a session, tests).
  void Clear();
  // A reconnect replaced the handler: registered beans use the new one, and
  // edit locks held under the old session move to the new session.
  void ReplaceHandler(TQVDatabaseHandler *oldHandler, TQVDatabaseHandler *newHandler);
  // Changes whenever a registered bean is freed.
  quint64 Generation() const { return m_generation; }

  int FEntityBeanVersionHistoryMax = 10;
  bool FEntityBeanVersionHistoryOnOff = true;

private:
  TEntityBeanGlobalList() = default;
  void compact();

  std::vector<TEntityBean *> m_order; // registration order; freed slots are null
  int m_holes = 0;
  QMultiHash<int, TEntityBean *> m_byID;
  quint64 m_generation = 1;
  bool m_clearing = false;
};

// A non-owning list of beans of one class with set loads and aggregates.
class TEntityBeanList {
public:
  TEntityBeanList(TQVDatabaseHandler *dbHandler, const QString &tableName,
                  const QString &captionFields, const QString &sortFields,
                  const QString &commentField);
  virtual ~TEntityBeanList();
  TEntityBeanList(const TEntityBeanList &) = delete;
  TEntityBeanList &operator=(const TEntityBeanList &) = delete;

  virtual const TEntityBeanClass &getEntityBeanClass() const = 0;
  QString ClassName() const { return getEntityBeanClass().ClassName(); }

  int Count() const { return int(FList.size()); }
  TEntityBean *getItem(int index) const { return FList[size_t(index)]; }
  int Add(TEntityBean *bean);
  int AddEntityBean(TEntityBean *bean) { return Add(bean); }
  bool Delete(TEntityBean *bean);
  void Delete(int index);
  void SetToNil(int index) { FList[size_t(index)] = nullptr; }
  // Empties the list; beans are never freed by a list.
  void Clear(bool destroyEntityBean = false);

  TEntityBean *CreateEntityBean(int ID, TQVDatabaseHandler *dbHandler = nullptr);
  TEntityBean *FindEntityBean(int ID) const;
  QString GetIDsAsString(const QString &prefix, const QString &separator,
                         const QString &suffix) const;

  void Store();
  void Remove();
  void Clone();
  bool Modified() const;
  void SetDBHandler(TQVDatabaseHandler *dbHandler);
  TQVDatabaseHandler *GetDBHandler() const { return FDBHandler; }
  bool HasRight(TEntityBeanRightEnum right, bool showViolation, int ebOwnerID = -1) const;

  void Sort() { SortByValue(QString(), false); }
  void SortByValue(const QString &valueNames, bool descending);

  virtual void Load(const QString &where, const QString &orderBy, const TVariantArray &params,
                    bool fullyLoadEntityBeans, bool fullyLoad1NAssociations = false,
                    bool forceReloadEB = false);
  void Load(bool fullyLoadEntityBeans, bool fullyLoad1NAssociations = false,
            bool forceReloadEB = false);
  void LoadCalculateExpressions(const QString &expressions, const QString &where,
                                const TVariantArray &params, TVariantArray &values);
  void LoadCalculateExpression(const QString &expression, const QString &where,
                               const TVariantArray &params, QVariant &value);
  int LoadCalculateExpressionInt(const QString &expression, const QString &where,
                                 const TVariantArray &params, int defaultValue);
  double LoadCalculateExpressionFloat(const QString &expression, const QString &where,
                                      const TVariantArray &params, double defaultValue);
  // Opens "SELECT <selectFields> FROM [<table>] WHERE ([VersionHistoryActive]=1)..."
  // and returns it open; the caller closes it. Select, order and group fields
  // are checked against the declared values and standard columns first.
  TQVDataSet *LoadDataSet(const QString &selectFields, const QString &where,
                          const QString &orderBy, const TVariantArray &params, bool captionOnly,
                          const QString &groupBy = {});

  const QString &TableName() const { return FTableName; }
  const QString &CaptionFields() const { return FCaptionFields; }
  const QString &SortFields() const { return FSortFields; }
  const QString &CommentField() const { return FCommentField; }

protected:
  std::vector<TEntityBean *> FList;
  TQVDatabaseHandler *FDBHandler;
  QString FTableName;
  QString FCaptionFields;
  QString FSortFields;
  QString FCommentField;
};

namespace fv {
// Checks a field list for SQL built from settings or callers: every name must
// be a declared value column or a standard column of the class; functions,
// numbers, "*", operators, "AS", "ASC"/"DESC" and "DISTINCT" are allowed.
// Throws EntityError naming the offending text.
void checkFieldList(const EntityStructure &structure, const QString &fields, const char *what);
} // namespace fv
