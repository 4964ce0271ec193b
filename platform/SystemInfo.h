#pragma once
// Computer and user names, and opening documents and links in the desktop's
// programs.
#include <QString>
#include <QUrl>

namespace fv {

// The computer's host name without domain; empty when unknown.
QString computerName();
// The login name of the user running the program; empty when unknown.
QString userName();

// Only local files and http, https and mailto links are handed to the desktop;
// anything else is refused. A plain path counts as a local file.
QUrl documentUrl(const QString &pathOrUrl);
bool isOpenableUrl(const QUrl &url);
// false when the target is refused or the desktop cannot open it.
bool openDocument(const QString &pathOrUrl);

} // namespace fv
