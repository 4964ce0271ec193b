#pragma once
// The fourteen element types the user works with (ID 0..13): element, list
// and extra-data classes, names, gender, icon, default list columns and tree
// visibility. One table drives menus, tree, pages, search grids and filters.
#include "entity/EntityBean.h"
#include <QList>
#include <memory>

class TEntityBeanListClass;

enum TElementTypInfoGender { egDer, egDie, egDas };

namespace fv {
// Where the per-type settings live ("ShowElementTypInTree_<ID>",
// "ShowElementTypValues_<ID>"): the configuration parameters of the database.
class ElementTypSettings {
public:
  virtual ~ElementTypSettings() = default;
  virtual int readInt(const QString &name, int defaultValue) = 0;
  virtual void writeInt(const QString &name, int value) = 0;
  virtual QString readText(const QString &name, const QString &defaultValue) = 0;
  virtual void writeText(const QString &name, const QString &value) = 0;
};

class ConfigParamStore;

// The settings as configuration parameters of the database.
class ConfigParamTypSettings : public ElementTypSettings {
public:
  explicit ConfigParamTypSettings(ConfigParamStore &store) : m_store(store) {}
  int readInt(const QString &name, int defaultValue) override;
  void writeInt(const QString &name, int value) override;
  QString readText(const QString &name, const QString &defaultValue) override;
  void writeText(const QString &name, const QString &value) override;

private:
  ConfigParamStore &m_store;
};
} // namespace fv

class TElementTypInfo {
public:
  TElementTypInfo(int ID, int imageIndex, TElementTypInfoGender gender, bool isHierarchisch,
                  bool hasMerkmal, bool hasDetail, const QString &name,
                  const QString &captionSingular, const QString &captionPlural,
                  const QString &ebClassName, const QString &selectString, bool showInTreeDefault,
                  const QString &comment, const QString &displayValuesDefault,
                  fv::ElementTypSettings *settings);

  int FID;
  int FImageIndex;
  TElementTypInfoGender FGender;
  bool FIsHierarchisch;
  bool FHasMerkmal;
  bool FHasDetail;
  QString FName;
  QString FCaptionSingular;
  QString FCaptionPlural;
  // Classes by name ("TEBKunde", "TEBKundeList", ...); empty when the type has none.
  QString FEBClassName, FEBListClassName;
  QString FMerkmalClassName, FMerkmalListClassName;
  QString FDetailClassName, FDetailListClassName;
  QString FDetailWertClassName, FDetailWertListClassName;
  QString FSelectString;
  QString FComment;
  bool FShowInTreeDefault;
  QString FDisplayValuesDefault;

  // The registered classes (none when the class is absent or not registered).
  const TEntityBeanClass *EBClass() const;
  const TEntityBeanListClass *EBListClass() const;
  const TEntityBeanClass *MerkmalClass() const;
  const TEntityBeanListClass *MerkmalListClass() const;
  const TEntityBeanClass *DetailClass() const;
  const TEntityBeanListClass *DetailListClass() const;
  const TEntityBeanClass *DetailWertClass() const;
  const TEntityBeanListClass *DetailWertListClass() const;

  // Read once from the settings, then kept.
  bool GetShowInTree();
  void SetShowInTree(bool value);
  // Comma-separated value names for the main list; "Caption" when empty.
  // Names the element class does not declare are dropped, so a setting can
  // never put foreign text into list SQL.
  QString GetDisplayValues();
  void SetDisplayValues(const QString &value);

private:
  fv::ElementTypSettings *m_settings;
  bool FShowInTree = false;
  bool FShowInTreeLoaded = false;
  QString FDisplayValues;
  bool FDisplayValuesLoaded = false;
};

class TElementTypInfos {
public:
  // Which captions type 5 uses in this deployment.
  enum ProjektVariant { pvProjekt, pvMandat, pvAuftrag };

  explicit TElementTypInfos(fv::ElementTypSettings *settings = nullptr,
                            ProjektVariant projektVariant = pvProjekt);
  int Count() const { return int(FList.size()); }
  TElementTypInfo *getItem(int index) const { return FList[size_t(index)].get(); }

  int getIndexOf(const TElementTypInfo *info) const;
  int getIndexOf(const TEntityBeanClass &ebClass) const;
  int getIndexOf(const QString &ebClassName) const;
  TElementTypInfo *FindItemForEBClass(const TEntityBeanClass &ebClass) const;
  TElementTypInfo *FindItemForEBClassName(const QString &ebClassName) const;
  TElementTypInfo *FindItemForMerkmalClass(const TEntityBeanClass &merkmalClass) const;
  TElementTypInfo *FindItemForMerkmalClassName(const QString &merkmalClassName) const;
  TElementTypInfo *FindItemForID(int ID) const;

private:
  std::vector<std::unique_ptr<TElementTypInfo>> FList;
};
