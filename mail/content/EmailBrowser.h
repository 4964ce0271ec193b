#pragma once
// Shows a stored mail. Its own parts serve the "cid:" images from memory;
// remote images are fetched by the program only while allowed and with a
// size limit; nothing is ever read from the disk (file: or relative sources).
// Links open outside the window, and only http, https and mailto.
#include "mail/content/EmailContent.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTextBrowser>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;

namespace fv::mail {

// The images of a mail for a text document: a cid: source is the part's
// image, everything else but http/https is refused. Shared by the browser and
// the mail editor.
class MailImages {
public:
  void setParts(std::vector<MailPart> parts) { m_parts = std::move(parts); }
  const std::vector<MailPart> &parts() const { return m_parts; }
  // The image for a source that is not external; a blank one when it cannot
  // be served (a non-null value keeps the document from looking elsewhere).
  QVariant image(const QUrl &name) const;
  static QVariant blocked();

private:
  std::vector<MailPart> m_parts;
};

// What showing a mail found.
struct ShownMail {
  MailContent content;
  QList<int> usedParts;         // indexes of the parts shown as inline images
  QString errorText;            // the missing-image lines
  bool hasExternalImages = false;
  // The warning label's text: the missing images and, while remote images
  // are blocked and the mail has some, the blocking line.
  QString warningText(bool remoteAllowed) const;
};

// The sources of all images of a document, in document order.
QStringList ImageSources(const QTextDocument &document);
// Resolves the document's images against the parts (see ResolveImageSource).
ShownMail ResolveImages(const QTextDocument &document, const std::vector<MailPart> &parts);

class EmailBrowser : public QTextBrowser {
  Q_OBJECT
public:
  static constexpr qint64 kMaxRemoteImageBytes = 5 * 1024 * 1024;

  explicit EmailBrowser(QWidget *parent = nullptr);
  ~EmailBrowser() override;

  // 174 "Html-Emails als Text anzeigen" off = htmlAllowed; 175 = remoteAllowed.
  void setHtmlAllowed(bool allowed) { m_htmlAllowed = allowed; }
  void setRemoteImagesAllowed(bool allowed) { m_remoteAllowed = allowed; }
  bool remoteImagesAllowed() const { return m_remoteAllowed; }
  // Not owned; the browser makes its own when none is set.
  void setNetworkAccessManager(QNetworkAccessManager *manager) { m_network = manager; }
  // How an accepted link is opened; unset: the desktop's handler.
  void setLinkOpener(std::function<bool(const QUrl &)> opener) { m_opener = std::move(opener); }

  ShownMail showMail(const std::vector<MailPart> &parts, const QString &body, const QString &contentType);
  ShownMail showMail(TEBEmail *mail);
  void clearMail();

  // Links that may leave the window: absolute http, https and mailto.
  static bool IsOpenableLink(const QUrl &url);

signals:
  // A remote image arrived (ok) or was given up.
  void remoteImageFinished(const QUrl &url, bool ok);

protected:
  QVariant loadResource(int type, const QUrl &name) override;

private:
  void fetchRemote(const QUrl &url);
  void openLink(const QUrl &url);

  MailImages m_images;
  bool m_htmlAllowed = true;
  bool m_remoteAllowed = false;
  QPointer<QNetworkAccessManager> m_network;
  QNetworkAccessManager *m_ownNetwork = nullptr;
  QSet<QUrl> m_requested;
  QList<QPointer<QNetworkReply>> m_replies;
  std::function<bool(const QUrl &)> m_opener;
};

} // namespace fv::mail
