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

  // The e-mail address cache: table EmailAddressCache maps every address
  // found in the business data (upper case for the look-up, and as written)
  // to its element, so that incoming mail is filed against that element.
  // The table is created on first use; an old one gets EmailOriginal.
  void CheckEmailAddressCacheTable();
  // "Max Muster <max@firma.de>" -> "max@firma.de"; text without "<" as it is, trimmed.
  static QString ExtractEmailAdress(const QString &text);
  // "Max Muster <max@firma.de>" -> "Max Muster" (quotes removed); "" without a name.
  static QString ExtractEmailName(const QString &text);
  // Fills `list` with the element's addresses: Email1 and Email2 where the
  // type has them, then its extra data values of type e-mail. Each address
  // once (letter case ignored), empty ones skipped; with `withoutName` only
  // the address part, else the trimmed text as entered.
  void GetEmailAddresses(TEntityBean *element, QStringList &list, bool withoutName);
  // Replaces the element's rows in the cache by its current addresses;
  // with `remove` only deletes them (before the element is deleted).
  void SetEmailAdressCacheElement(TEntityBean *element, bool remove);
  // The element an address belongs to (letter case ignored): its ID and
  // element type ID; false when the address is unknown.
  bool GetEmailAdressCacheElement(const QString &address, int &elementID, int &elementTyp);
  // The same as the registered element itself; none when unknown or gone.
  TEntityBean *GetEmailAdressCacheElement(const QString &address);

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
  TQVDatabaseHandler *FEmailAddressCacheChecked = nullptr;  // the handler the table was checked on
};
