/*
 * Implements the process-wide TData. It holds the lazily built shared objects, the employee and
 * caption look-ups, the e-mail address cache and two script functions. The first TData constructed
 * becomes the global instance. The postcode helper exists only if its factory was registered
 * before construction. The address cache keeps one row per address and element:
 * SetEmailAdressCacheElement writes rows with the address in upper case, and
 * GetEmailAdressCacheElement upper-cases its key the same way. Every database step goes through
 * the handler function in Context, which is fetched anew on each use.
 */
#include "model/Data.h"

#include "core/Amounts.h"
#include "core/Exception.h"
#include "core/LanguageMaster.h"
#include "db/DatabaseHandler.h"
#include "entity/EntityBeanList.h"
#include "model/EBFastReportVorlage.h"
#include "model/EBMitarbeiter.h"
#include "model/ElementDetailGruppen.h"
#include "model/EntityPartners.h"
#include "entity/EntityBeanAssociation.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>

namespace {

TData *g_instance = nullptr;

TData::AdressPLZHelperFactory &plzFactory()
{
  // As a function-local static, the factory is initialised on first use, so registering it from
  // another translation unit's start-up code does not depend on static initialisation order.
  static TData::AdressPLZHelperFactory factory;
  return factory;
}

} // namespace

namespace fv {

SystemImageList::SystemImageList(int iconSize) : m_size(iconSize) {}

SystemImageList::~SystemImageList() = default;

QIcon SystemImageList::Icon(const QString &fileName) const
{
  // The provider is created on the first icon request; mutable lets the const Icon do this.
  if (!m_provider)
    m_provider = std::make_unique<QFileIconProvider>();
  return m_provider->icon(QFileInfo(fileName));
}

QPixmap SystemImageList::Pixmap(const QString &fileName) const
{
  return Icon(fileName).pixmap(m_size, m_size);
}

} // namespace fv

void TData::SetAdressPLZHelperFactory(AdressPLZHelperFactory factory)
{
  // Only affects TData objects constructed afterwards, because the constructor calls the factory
  // once.
  plzFactory() = std::move(factory);
}

TData::TData(Context context)
    : m_context(std::move(context)), FSystemSmallImageList(std::make_unique<fv::SystemImageList>(16)),
      FSystemLargeImageList(std::make_unique<fv::SystemImageList>(32))
{
  if (plzFactory()) {
    // For example, "C:\App" becomes "C:/App/" and then "C:/App/Lookup/Cache/". An empty
    // applicationData yields the relative "Lookup/Cache/".
    QString cache = QDir::fromNativeSeparators(m_context.applicationData);
    if (!cache.isEmpty() && !cache.endsWith('/'))
      cache += '/';
    FAdressPLZHelper = plzFactory()(cache + QStringLiteral("Lookup/Cache/"));
  }
  // Only the first live TData becomes the instance; later ones never replace it, even after the
  // first is destroyed.
  if (!g_instance)
    g_instance = this;
}

TData::~TData()
{
  if (g_instance == this)
    g_instance = nullptr;
}

TData *TData::Instance()
{
  return g_instance;
}

TEntityBeanList *TData::GetFastReportVorlageList()
{
  if (!FFastReportVorlageList) {
    auto list = std::make_unique<TEBFastReportVorlageList>(m_context.handler());
    // The member is set only after Load returns, so if Load throws, the member stays empty and the
    // next call tries again.
    list->Load(true, false, true);
    FFastReportVorlageList = std::move(list);
  }
  return FFastReportVorlageList.get();
}

TElementTypInfos *TData::GetElementTypInfos()
{
  if (!FElementTypInfos)
    FElementTypInfos = std::make_unique<TElementTypInfos>(m_context.typSettings, m_context.projektVariant);
  return FElementTypInfos.get();
}

QString TData::getMitarbeiterNameForID(int ID)
{
  TEBMitarbeiterList list(m_context.handler());
  TQVDataSet *ds = list.LoadDataSet(QStringLiteral("Nachname,Vorname,Vorname2,Titel,Login"), QStringLiteral("ID=:p1"),
                                    QString(), TVariantArray{ID}, false);
  // The closer closes the data set on every return path below.
  fv::DataSetCloser closer(ds);
  if (ds->Eof())
    return {};
  QString name = ds->FieldByName(QStringLiteral("Vorname")).AsString().trimmed();
  const QString second = ds->FieldByName(QStringLiteral("Vorname2")).AsString().trimmed();
  // Vorname "Max", empty Vorname2 and Nachname "Muster" give "Max Muster"; with Vorname2 "Paul"
  // the result is "Max Paul Muster".
  if (!second.isEmpty())
    name += QLatin1Char(' ') + second;
  return name + QLatin1Char(' ') + ds->FieldByName(QStringLiteral("Nachname")).AsString().trimmed();
}

QString TData::GetEntityBeanLanguageCaption(TEntityBean *EB)
{
  const QString missing = QStringLiteral("<fehlender Name>");
  TLanguageMaster *lm = TLanguageMaster::Instance();
  if (!lm || !EB)
    return missing;
  // The key drops the first three characters of the class name and appends the ID, so a class
  // "TEBKunde" with ID 5 looks up "Kunde_5" in the "Listen" section.
  return lm->GetValueDB(QStringLiteral("Listen"), EB->ClassName().mid(3) + QLatin1Char('_') + QString::number(EB->GetID()),
                        missing, false);
}

// ------------------------------------------------------------ e-mail address cache

namespace {

const QString kEmailCache = QStringLiteral("EmailAddressCache");
// The width of the cache's text columns; longer texts are no address.
constexpr int kEmailColumnWidth = 255;

} // namespace

void TData::CheckEmailAddressCacheTable()
{
  // An unset handler function counts as no connection, the same as a handler that returns null.
  TQVDatabaseHandler *h = m_context.handler ? m_context.handler() : nullptr;
  if (!h)
    throw fv::Exception(QStringLiteral("TData: Keine Datenbankverbindung vorhanden."));
  // The check runs once per handler, so a new connection is checked again.
  if (FEmailAddressCacheChecked == h)
    return;
  if (!h->TableExists(kEmailCache)) {
    h->createTable(kEmailCache, {TParamInfo(QStringLiteral("Email"), ftString, kEmailColumnWidth),
                                 TParamInfo(QStringLiteral("EmailOriginal"), ftString, kEmailColumnWidth),
                                 TParamInfo(QStringLiteral("ElementID"), ftInteger),
                                 TParamInfo(QStringLiteral("ElementTyp"), ftInteger)});
  } else if (!h->FieldExists(kEmailCache, QStringLiteral("EmailOriginal"))) {
    h->addField(kEmailCache, QStringLiteral("EmailOriginal"), ftString, kEmailColumnWidth);
  }
  // Every incoming mail looks its addresses up, every save replaces the
  // element's rows: both would otherwise read the whole table.
  h->ExecSQL(QStringLiteral("CREATE INDEX IF NOT EXISTS [idx_EmailAddressCache_Email] ON [EmailAddressCache] ([Email])"));
  h->ExecSQL(QStringLiteral(
      "CREATE INDEX IF NOT EXISTS [idx_EmailAddressCache_Element] ON [EmailAddressCache] ([ElementID],[ElementTyp])"));
  // Set only after every step succeeded, so a failure part-way makes the next call repeat the
  // check.
  FEmailAddressCacheChecked = h;
}

QString TData::ExtractEmailAdress(const QString &text)
{
  const qsizetype open = text.indexOf(QLatin1Char('<'));
  if (open < 0)
    return text.trimmed();
  const qsizetype close = text.indexOf(QLatin1Char('>'), open + 1);
  return text.mid(open + 1, close < 0 ? -1 : close - open - 1).trimmed();
}

QString TData::ExtractEmailName(const QString &text)
{
  const qsizetype open = text.indexOf(QLatin1Char('<'));
  if (open < 0)
    return {};
  QString name = text.left(open).trimmed();
  // Quotes are removed only when the name starts and ends with one; the size test stops a lone '"'
  // from counting as both ends.
  if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
    name = name.mid(1, name.size() - 2).trimmed();
  return name;
}

void TData::GetEmailAddresses(TEntityBean *element, QStringList &list, bool withoutName)
{
  list.clear();
  if (!element)
    return;
  QStringList seen;
  // Duplicates are judged on the extracted address, ignoring letter case, even when the full text
  // is what gets stored.
  auto add = [&](const QVariant &value) {
    if (value.isNull() || !value.isValid())
      return;
    const QString text = value.toString().trimmed();
    const QString address = ExtractEmailAdress(text);
    if (address.isEmpty() || seen.contains(address, Qt::CaseInsensitive))
      return;
    seen << address;
    list << (withoutName ? address : text);
  };
  if (!element->IsLoaded())
    element->Load();
  TEntityBeanValue field;
  for (const char *name : {"Email1", "Email2"})
    if (element->GetValueType(QString::fromLatin1(name), field))
      add(field.Value);
  TEntityBeanAssociation *values = element->Associations()->FindAssociation(QStringLiteral("DetailWert"));
  if (!values)
    return;
  // The column that holds an e-mail detail value; it is read only for values whose Detail has data
  // type e-mail.
  const QString column = fv::detailValueColumn(fv::ddEmail);
  for (int i = 0; i < values->Count(); ++i) {
    TEntityBean *value = fv::partnerAt(values, i);
    if (!value)
      continue;
    if (!value->IsLoaded())
      value->Load();
    // Both the value and its Detail are loaded on demand, because their associations and fields
    // are read next.
    TEntityBean *detail = fv::partnerAt(value->Associations()->FindAssociation(QStringLiteral("Detail")), 0);
    if (!detail)
      continue;
    if (!detail->IsLoaded())
      detail->Load();
    if (detail->GetValue(QStringLiteral("Datentyp")).toInt() == fv::ddEmail)
      add(value->GetValue(column));
  }
}

void TData::SetEmailAdressCacheElement(TEntityBean *element, bool remove)
{
  // A negative ID marks an element not yet saved, which can have no cache rows.
  if (!element || element->GetID() < 0)
    return;
  TElementTypInfo *info = GetElementTypInfos()->FindItemForEBClass(element->EntityBeanClass());
  if (!info)
    return;
  CheckEmailAddressCacheTable();
  TQVDatabaseHandler *h = m_context.handler();
  // Deleting first makes a repeated save replace the rows instead of adding duplicates.
  h->ExecSQL(QStringLiteral("DELETE FROM EmailAddressCache WHERE ElementID=:p1 AND ElementTyp=:p2"),
             TVariantArray{element->GetID(), info->FID}, true, sttDelete);
  if (remove)
    return;
  QStringList addresses;
  GetEmailAddresses(element, addresses, true);
  for (const QString &address : addresses) {
    // An address longer than the column cannot be stored, so it is left out of the cache.
    if (address.size() > kEmailColumnWidth)
      continue;
    // Email holds the upper-case form, which the look-up matches after upper-casing its key;
    // EmailOriginal keeps the spelling as entered.
    h->ExecSQL(QStringLiteral("INSERT INTO EmailAddressCache (Email,EmailOriginal,ElementID,ElementTyp) "
                              "values (:pEmail,:pEmailOriginal,:pElementID,:pElementTyp)"),
               TParamInfoArray{TParamInfo(QStringLiteral("pEmail"), ftString, kEmailColumnWidth, address.toUpper()),
                               TParamInfo(QStringLiteral("pEmailOriginal"), ftString, kEmailColumnWidth, address),
                               TParamInfo(QStringLiteral("pElementID"), ftInteger, -1, element->GetID()),
                               TParamInfo(QStringLiteral("pElementTyp"), ftInteger, -1, info->FID)},
               true, sttInsert);
  }
}

bool TData::GetEmailAdressCacheElement(const QString &address, int &elementID, int &elementTyp)
{
  // Both outputs are reset first, so they hold -1 whenever false is returned.
  elementID = -1;
  elementTyp = -1;
  const QString key = ExtractEmailAdress(address).toUpper();
  if (key.isEmpty())
    return false;
  CheckEmailAddressCacheTable();
  TQVDataSet *ds = m_context.handler()->OpenSQL(
      QStringLiteral("SELECT ElementID,ElementTyp FROM EmailAddressCache WHERE Email=:p1"), TVariantArray{key});
  fv::DataSetCloser closer(ds);
  // When several elements share an address, only the first row the query returns is used.
  if (ds->Eof())
    return false;
  elementID = ds->FieldByName(QStringLiteral("ElementID")).AsInteger();
  elementTyp = ds->FieldByName(QStringLiteral("ElementTyp")).AsInteger();
  return true;
}

TEntityBean *TData::GetEmailAdressCacheElement(const QString &address)
{
  int id = -1, typ = -1;
  if (!GetEmailAdressCacheElement(address, id, typ))
    return nullptr;
  TElementTypInfo *info = GetElementTypInfos()->FindItemForID(typ);
  const TEntityBeanClass *cls = info ? info->EBClass() : nullptr;
  if (!cls)
    return nullptr;
  TEntityBeanGlobalList &global = TEntityBeanGlobalList::Instance();
  // Records whether the bean was already in the global list before FindOrCreate could add it.
  const bool known = global.FindOrNil(id) != nullptr;
  TEntityBean *bean = global.FindOrCreate(id, *cls, m_context.handler());
  if (bean && !bean->IsLoaded())
    bean->Load();
  if (bean && !bean->IsLoaded()) {
    // A row left behind by an element deleted elsewhere.
    if (!known)
      global.Free(bean);
    return nullptr;
  }
  return bean;
}

void TData::GetMethodInterface(QStringList &MethodList, const QString &)
{
  // The signatures announced to report scripts; GetMethodValue must accept the same names and
  // defaults.
  MethodList << QStringLiteral(
      "function CurrencyToString(Value:real;CurrencySymbol:boolean=true;ExplicitPlus:boolean=false):String;")
             << QStringLiteral("function CR():String;");
}

QVariant TData::GetMethodValue(const QString &MethodName, const QVariantList &Params)
{
  if (MethodName.compare(QLatin1String("CurrencyToString"), Qt::CaseInsensitive) == 0) {
    // A missing amount becomes 0. Missing flags take the defaults from the announced signature:
    // symbol true, plus false.
    const long double value = Params.value(0).toDouble();
    const bool symbol = Params.size() > 1 ? Params[1].toBool() : true;
    const bool plus = Params.size() > 2 ? Params[2].toBool() : false;
    return FormatAmount(2, plus, value) + (symbol ? QStringLiteral(" €") : QString());
  }
  if (MethodName.compare(QLatin1String("CR"), Qt::CaseInsensitive) == 0)
    return QStringLiteral("\r\n");
  // An unknown method name yields an invalid QVariant.
  return {};
}
