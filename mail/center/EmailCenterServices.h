#pragma once
// What the e-mail centre calls in other parts of the mail program: the
// retrieval run, the mail window, the MIME import and the automatic filing.
// A command whose function is unset is disabled and says why in its tool tip.
#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

namespace fv::mail {

// How the mail window opens a stored mail.
enum class EmailOpenMode { ReadOnly, Edit, EditAsNew };

struct EmailCenterServices {
  // "Emails abrufen": the retrieval run over the accounts (status window included).
  std::function<void(QWidget *parent)> fetchEmails;
  // The mail window on a stored mail; true when it saved the mail.
  std::function<bool(QWidget *parent, int emailID, EmailOpenMode mode)> showEmail;
  // The mail window on a new mail; true when it saved one into a folder.
  std::function<bool(QWidget *parent)> newEmail;
  // "Reconvert": parses the stored raw source into the mail again.
  std::function<void(int emailID)> reconvert;
  // "Refresh from Mailserver": fetches the mail again; the error text, empty on success.
  std::function<QString(int emailID)> refreshFromServer;
  // The automatic filing of one mail (keeps its filings).
  std::function<void(int emailID)> autoAssign;
  // Empties the list and file of fetched message keys.
  std::function<void()> clearFetchedKeys;
  // The element search for manual filing: false when cancelled.
  std::function<bool(QWidget *parent, int *elementType, int *elementID)> pickElement;
  // The caption of a filed element; empty when it cannot be loaded.
  std::function<QString(int elementType, int elementID)> elementCaption;
  // The options window at a page (7: e-mail); true after OK.
  std::function<bool(int page)> showOptionen;
  // Opens the full centre in the main window (from the info centre).
  std::function<void()> showEmailCenter;
  // A yes/no setting: 174 "Html-Emails als Text anzeigen", 175 external
  // images allowed; unset: no.
  std::function<bool(int number)> setting;
  // Links and opened attachments; unset: the desktop's handler.
  std::function<bool(const QUrl &url)> openUrl;
};

// The tool tip of a command that another part of the program has not brought yet.
inline const QString kServiceMissing =
    QStringLiteral("Diese Funktion ist in diesem Programm noch nicht enthalten.");

} // namespace fv::mail
