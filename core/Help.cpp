/*
 * SetHelpFile stores the folder, the default file and the client/server mode in file-level state.
 * The two Show functions pick the client/server variant when that mode is on and a variant is
 * given. open() then joins folder and file, records the request for LastHelpRequest and hands the
 * path to openDocument.
 */
#include "core/Help.h"
#include "platform/SystemInfo.h"
#include <QDir>

namespace {
QString g_folder;
QString g_file;
bool g_clientServer = false;
fv::HelpRequest g_last;

void open(const QString &fileName, int context, const QString &keyword) {
  // An empty fileName falls back to the default file set by SetHelpFile.
  const QString file = QDir(g_folder).filePath(fileName.isEmpty() ? g_file : fileName);
  g_last = fv::HelpRequest{file, context, keyword};
  fv::openDocument(file);
}
} // namespace

fv::HelpRequest fv::LastHelpRequest() { return g_last; }

void SetHelpFile(const QString &folder, const QString &fileName, bool clientServer) {
  g_folder = folder;
  g_file = fileName;
  g_clientServer = clientServer;
}

void ShowHelpContext(int context, int contextClientServer, const QString &fileName) {
  open(fileName, g_clientServer && contextClientServer >= 0 ? contextClientServer : context, QString());
}

void ShowHelpKeyword(const QString &keyword, const QString &keywordClientServer, const QString &fileName) {
  open(fileName, -1, g_clientServer && !keywordClientServer.isEmpty() ? keywordClientServer : keyword);
}
