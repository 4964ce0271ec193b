#pragma once
// Attachments written to disk: for opening into a private folder of the user,
// and "Speichern..."/"Alle Speichern..." into a chosen folder, always under a
// cleaned base name inside that folder and without execute bits.
#include "mail/content/EmailContent.h"

#include <functional>

namespace fv::mail {

// The base name without folders, control characters or a leading dot;
// "Anhang" when nothing is left.
QString SafeBaseName(const QString &fileName);
// The private folder for opened attachments (0700), made when missing.
QString OpenFolder();
// Writes the part there for opening; the path, empty on failure.
QString WriteForOpening(const MailPart &part, const QString &folder = OpenFolder());
// Writes one part as `path`'s base name into `path`'s folder.
bool SaveAttachment(const MailPart &part, const QString &path);

// The answers to the question about an existing file.
enum class Overwrite { Yes, No, Cancel, YesToAll, NoToAll };
QString OverwriteQuestion(const QString &name, const QString &folder);
// Writes every part into the folder, asking for each existing file unless a
// "to all" answer was given; Cancel stops. The number of files written.
int SaveAllAttachments(const std::vector<MailPart> &parts, const QString &folder,
                       const std::function<Overwrite(const QString &question)> &ask);

inline const QString kVirusQuestion = QStringLiteral(
    "Anhänge können Viren und andere Schadsoftware enthalten. Öffnen Sie den Anhang deshalb nur, wenn Sie dem Absender "
    "vertrauen.\r\nMöchten Sie den Anhang öffnen?");

} // namespace fv::mail
