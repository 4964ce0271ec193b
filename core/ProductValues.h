#pragma once
// The product values computed once from the module description before the
// main sequence: titles, help file, data folder, single-instance name,
// database prefix and the vendor's links.
#include "core/ProgramModule.h"
#include <QString>

namespace fv {

struct ProductValues {
  TProgramModule Module;
  QString TitleClientServer;
  QString TitleSingleUser;
  QString ProgramTitle;
  QString HelpFileName;
  QString HelpFileNameDefault;
  QString DataFolderName; // a folder name with trailing "/"
  QString MutexName;
  QString DatabaseNamePrefix;
  QString DatabaseSection;
  QString ProductUrl;
  QString ProductEmail;
  QString DownloadUrl;
  QString UpdateUrl;
  QString UpdateIniName;
  QString UpdateZipName;
  QString ProductSignature;
  QString SoftwareQuery;
  QString SupportFaqUrl;
  QString ShopUrl;
  QString SupportFormUrl;
  QString SupportContactUrl;
  QString VideosUrl;
};

ProductValues computeProductValues(const TProgramModule &module);

// The process-wide values (empty module until start-up sets them).
const ProductValues &Product();
void SetProduct(const ProductValues &values);
// ProgramTitle is the one value that changes later (operating mode, layout);
// it also becomes the application's display name.
void SetProgramTitle(const QString &title);

} // namespace fv
