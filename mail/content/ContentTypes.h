#pragma once
// The content type of a file by its extension, for attachments and images.
#include <QString>

namespace fv::mail {

// The type of the first table entry whose extension ends the lower-cased
// file name; `defaultType` when none does.
QString GetContentTypeFromFileName(const QString &fileName, const QString &defaultType);

} // namespace fv::mail
