#pragma once
// The help system: the module's help file in the program's "Hilfe" folder,
// handed to the desktop's viewer. The viewer opens the file itself; context
// numbers and keywords are remembered for the caller but cannot be passed on.
#include <QString>

namespace fv {
struct HelpRequest {
  QString file;    // full path of the help file opened
  int context = -1; // -1 when a keyword was asked for
  QString keyword;
};
// The last request (tests and the about box read it).
HelpRequest LastHelpRequest();
} // namespace fv

void SetHelpFile(const QString &folder, const QString &fileName, bool clientServer);
// In client/server mode a non-negative second context replaces the first;
// context 0 opens the file at its start.
void ShowHelpContext(int context, int contextClientServer = -1, const QString &fileName = QString());
// In client/server mode a given second keyword replaces the first.
void ShowHelpKeyword(const QString &keyword, const QString &keywordClientServer = QString(),
                     const QString &fileName = QString());
