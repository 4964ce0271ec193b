/*
 * Derives the product values from the module description and keeps one process-wide copy.
 * computeProductValues builds the help file, data folder, single-instance and database names from
 * the module ID. It builds the support, shop and video links from the module URL plus a query
 * naming the module. SetProduct replaces the whole copy and SetProgramTitle only the title; both
 * also set the application's display name.
 */
#include "core/ProductValues.h"
#include <QGuiApplication>

namespace fv {
namespace {
// The vendor's addresses; the product's own address comes from the module file.
const char *const kVendorDownload = "https://download.felvaro.example/fv2013/";
const char *const kVendorVideos = "https://www.felvaro.example/index.php?s=produkte-software-felvarovideos&";

// Until SetProduct runs, the values come from a default module. With its empty ID the help file
// name equals the default "fv2013.chm".
ProductValues &current() {
  static ProductValues v = computeProductValues(TProgramModule());
  return v;
}
} // namespace

ProductValues computeProductValues(const TProgramModule &m) {
  ProductValues v;
  v.Module = m;
  v.TitleClientServer = m.Caption + QStringLiteral(" 2013 ");
  v.TitleSingleUser = m.Caption + QStringLiteral(" 2013 Einzelplatz");
  // The title starts as the single-user one; DataModuleCore later switches it through
  // SetProgramTitle.
  v.ProgramTitle = v.TitleSingleUser;
  // With ID "abc" this gives "fv2013abc.chm". The folder and database prefix use the upper-case
  // ID, giving "FV2013ABC_Daten/" and "QVFV2013ABC".
  v.HelpFileName = QStringLiteral("fv2013") + m.ID + QStringLiteral(".chm");
  v.HelpFileNameDefault = QStringLiteral("fv2013.chm");
  v.DataFolderName = QStringLiteral("FV2013") + m.ID.toUpper() + QStringLiteral("_Daten/");
  v.MutexName = QStringLiteral("QVFelvaro2013") + m.ID + QStringLiteral("Mutex");
  v.DatabaseNamePrefix = QStringLiteral("QVFV2013") + m.ID.toUpper();
  v.DatabaseSection = QStringLiteral("QVFV2013");
  v.ProductUrl = m.URL;
  v.ProductEmail = m.Email;
  v.DownloadUrl = QString::fromLatin1(kVendorDownload);
  v.UpdateUrl = v.DownloadUrl + QStringLiteral("update.php");
  v.UpdateIniName = QStringLiteral("update.ini");
  v.UpdateZipName = QStringLiteral("update.zip");
  v.ProductSignature = QStringLiteral("Felvaro 2013, ") + v.ProductUrl;
  // The query names the module and follows the page parameter in each support and shop link.
  v.SoftwareQuery = QStringLiteral("software=qvfv2013") + m.ID;
  v.SupportFaqUrl = v.ProductUrl + QStringLiteral("?s=support-faq&") + v.SoftwareQuery;
  v.ShopUrl = v.ProductUrl + QStringLiteral("?s=shop&") + v.SoftwareQuery;
  v.SupportFormUrl = v.ProductUrl + QStringLiteral("?s=support-fragebogen&") + v.SoftwareQuery;
  v.SupportContactUrl = v.ProductUrl + QStringLiteral("?s=support-kontakt&") + v.SoftwareQuery;
  v.VideosUrl = QString::fromLatin1(kVendorVideos) + v.SoftwareQuery;
  return v;
}

const ProductValues &Product() { return current(); }

// Replaces all values at once, including any title set earlier.
void SetProduct(const ProductValues &values) {
  current() = values;
  QGuiApplication::setApplicationDisplayName(values.ProgramTitle);
}

void SetProgramTitle(const QString &title) {
  current().ProgramTitle = title;
  QGuiApplication::setApplicationDisplayName(title);
}

} // namespace fv
