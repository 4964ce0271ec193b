#pragma once
// The process-wide data object: shared objects created once and used by many
// parts of the program (report template list, element type descriptions,
// file-type icon lists, postcode look-up), a few look-ups, and two functions
// for report scripts.
#include "core/ScriptingInterface.h"
#include "entity/ElementTypInfo.h"

#include <QIcon>
#include <functional>
#include <memory>

class QFileIconProvider;
class TEntityBean;
class TEntityBeanList;
class TQVDatabaseHandler;

namespace fv {

// The system's icons of file types at one size (16 or 32 pixels).
class SystemImageList {
public:
  explicit SystemImageList(int iconSize);
  ~SystemImageList();
  int IconSize() const { return m_size; }
  QIcon Icon(const QString &fileName) const;
  QPixmap Pixmap(const QString &fileName) const;

private:
  int m_size;
  mutable std::unique_ptr<QFileIconProvider> m_provider;
};

// Base of shared objects that upper layers contribute (the postcode look-up).
class DataObject {
public:
  virtual ~DataObject() = default;
};

} // namespace fv

class TData : public TCustomScriptingInterface {
public:
  struct Context {
    std::function<TQVDatabaseHandler *()> handler;  // handler 0 of the data module, fetched per use
    fv::ElementTypSettings *typSettings = nullptr;
    TElementTypInfos::ProjektVariant projektVariant = TElementTypInfos::pvProjekt;
    QString applicationData;  // the postcode look-up caches below it
  };
  using AdressPLZHelperFactory = std::function<std::unique_ptr<fv::DataObject>(const QString &cacheFolder)>;
  // The maps layer registers how the postcode look-up is made.
  static void SetAdressPLZHelperFactory(AdressPLZHelperFactory factory);

  explicit TData(Context context);
  ~TData() override;
  TData(const TData &) = delete;
  TData &operator=(const TData &) = delete;

  // The process-wide data object; nullptr before start-up made one.
  static TData *Instance();

  // All report templates, loaded on first use.
  TEntityBeanList *GetFastReportVorlageList();
  TElementTypInfos *GetElementTypInfos();
  fv::DataObject *AdressPLZHelper() const { return FAdressPLZHelper.get(); }
  fv::SystemImageList &SystemSmallImageList() { return *FSystemSmallImageList; }
  fv::SystemImageList &SystemLargeImageList() { return *FSystemLargeImageList; }

  // First name, second first name when present, and surname; empty for an
  // unknown employee.
  QString getMitarbeiterNameForID(int ID);
  // The list caption stored for the element in the current language;
  // "<fehlender Name>" when there is none.
  QString GetEntityBeanLanguageCaption(TEntityBean *EB);

  // "CurrencyToString" (amount, currency symbol, explicit plus) and "CR".
  void GetMethodInterface(QStringList &MethodList, const QString &CategoryDescriptionSeparator) override;
  QVariant GetMethodValue(const QString &MethodName, const QVariantList &Params) override;

private:
  Context m_context;
  std::unique_ptr<fv::SystemImageList> FSystemSmallImageList;
  std::unique_ptr<fv::SystemImageList> FSystemLargeImageList;
  std::unique_ptr<TEntityBeanList> FFastReportVorlageList;
  std::unique_ptr<TElementTypInfos> FElementTypInfos;
  std::unique_ptr<fv::DataObject> FAdressPLZHelper;
};
