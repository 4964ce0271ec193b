#include "model/Data.h"

#include "core/Amounts.h"
#include "core/LanguageMaster.h"
#include "db/DatabaseHandler.h"
#include "entity/EntityBeanList.h"
#include "model/EBFastReportVorlage.h"
#include "model/EBMitarbeiter.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>

namespace {

TData *g_instance = nullptr;

TData::AdressPLZHelperFactory &plzFactory()
{
  static TData::AdressPLZHelperFactory factory;
  return factory;
}

} // namespace

namespace fv {

SystemImageList::SystemImageList(int iconSize) : m_size(iconSize) {}

SystemImageList::~SystemImageList() = default;

QIcon SystemImageList::Icon(const QString &fileName) const
{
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
  plzFactory() = std::move(factory);
}

TData::TData(Context context)
    : m_context(std::move(context)), FSystemSmallImageList(std::make_unique<fv::SystemImageList>(16)),
      FSystemLargeImageList(std::make_unique<fv::SystemImageList>(32))
{
  if (plzFactory()) {
    QString cache = QDir::fromNativeSeparators(m_context.applicationData);
    if (!cache.isEmpty() && !cache.endsWith('/'))
      cache += '/';
    FAdressPLZHelper = plzFactory()(cache + QStringLiteral("Lookup/Cache/"));
  }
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
  fv::DataSetCloser closer(ds);
  if (ds->Eof())
    return {};
  QString name = ds->FieldByName(QStringLiteral("Vorname")).AsString().trimmed();
  const QString second = ds->FieldByName(QStringLiteral("Vorname2")).AsString().trimmed();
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
  return lm->GetValueDB(QStringLiteral("Listen"), EB->ClassName().mid(3) + QLatin1Char('_') + QString::number(EB->GetID()),
                        missing, false);
}

void TData::GetMethodInterface(QStringList &MethodList, const QString &)
{
  MethodList << QStringLiteral(
      "function CurrencyToString(Value:real;CurrencySymbol:boolean=true;ExplicitPlus:boolean=false):String;")
             << QStringLiteral("function CR():String;");
}

QVariant TData::GetMethodValue(const QString &MethodName, const QVariantList &Params)
{
  if (MethodName.compare(QLatin1String("CurrencyToString"), Qt::CaseInsensitive) == 0) {
    const long double value = Params.value(0).toDouble();
    const bool symbol = Params.size() > 1 ? Params[1].toBool() : true;
    const bool plus = Params.size() > 2 ? Params[2].toBool() : false;
    return FormatAmount(2, plus, value) + (symbol ? QStringLiteral(" €") : QString());
  }
  if (MethodName.compare(QLatin1String("CR"), Qt::CaseInsensitive) == 0)
    return QStringLiteral("\r\n");
  return {};
}
