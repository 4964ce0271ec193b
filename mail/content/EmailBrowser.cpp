/*
 * Shows a mail's body in a QTextBrowser, taking inline images from the mail's parts and blocking
 * or fetching remote ones. showMail clears the previous mail, hands the parts to MailImages, gets
 * the content from GetContent, and after setHtml runs ResolveImages to collect the used parts,
 * whether there are external images and texts for missing ones. Qt asks loadResource for every
 * resource. Web images get a blank pixel at once and, when remote images are allowed, one capped
 * download each. Clicked links reach openLink, which passes only absolute web links with a host
 * and mailto links on.
 */
#include "mail/content/EmailBrowser.h"

#include "model/EBEmail.h"

#include <QDesktopServices>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace fv::mail {

namespace {
bool isWeb(const QString &scheme)
{
  return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
         scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

// The source as written in the mail: QUrl would percent-encode what a
// content ID may hold.
QString sourceText(const QUrl &url) { return url.toString(QUrl::PrettyDecoded); }
} // namespace

QVariant MailImages::blocked()
{
  // One transparent pixel is returned for every image that is not shown.
  QImage blank(1, 1, QImage::Format_ARGB32);
  blank.fill(Qt::transparent);
  return blank;
}

QVariant MailImages::image(const QUrl &name) const
{
  // Only a source that resolves to a part is loaded. External sources, missing sources and content
  // that will not decode all come back blank.
  const ImageSource source = ResolveImageSource(sourceText(name), m_parts);
  if (source.kind != ImageSource::Part) return blocked();
  QImage image;
  if (!image.loadFromData(m_parts[size_t(source.partIndex)].content)) return blocked();
  return image;
}

QString ShownMail::warningText(bool remoteAllowed) const
{
  QString text = errorText;
  // The blocked-images notice is added only when the mail has external images and remote loading
  // is off. The CRLF goes in only when there is error text before it.
  if (hasExternalImages && !remoteAllowed) {
    if (!text.isEmpty()) text += QStringLiteral("\r\n");
    text += kExternalImagesBlockedText;
  }
  return text;
}

QStringList ImageSources(const QTextDocument &document)
{
  QStringList sources;
  // Walks every fragment of every block in document order, so a source used twice is listed twice.
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      if (format.isImageFormat()) sources << format.toImageFormat().name();
    }
  return sources;
}

ShownMail ResolveImages(const QTextDocument &document, const std::vector<MailPart> &parts)
{
  ShownMail shown;
  QStringList missing;
  for (const QString &source : ImageSources(document)) {
    const ImageSource resolved = ResolveImageSource(source, parts);
    switch (resolved.kind) {
    case ImageSource::External: shown.hasExternalImages = true; break;
    case ImageSource::Part:
      // A part used by several images is listed once.
      if (!shown.usedParts.contains(resolved.partIndex)) shown.usedParts << resolved.partIndex;
      break;
    // Each missing source adds its own line, repeats included.
    case ImageSource::Missing: missing << MissingImageText(source); break;
    }
  }
  shown.errorText = missing.join(QStringLiteral("\r\n"));
  return shown;
}

EmailBrowser::EmailBrowser(QWidget *parent) : QTextBrowser(parent)
{
  // The browser never navigates by itself: every click goes to openLink.
  setOpenLinks(false);
  setOpenExternalLinks(false);
  connect(this, &QTextBrowser::anchorClicked, this, &EmailBrowser::openLink);
}

EmailBrowser::~EmailBrowser()
{
  // Aborts downloads still running when the browser goes.
  for (const auto &reply : std::as_const(m_replies))
    if (reply) reply->abort();
}

bool EmailBrowser::IsOpenableLink(const QUrl &url)
{
  if (!url.isValid() || url.isRelative()) return false;
  if (isWeb(url.scheme())) return !url.host().isEmpty();
  return url.scheme().compare(QLatin1String("mailto"), Qt::CaseInsensitive) == 0;
}

void EmailBrowser::openLink(const QUrl &url)
{
  if (!IsOpenableLink(url)) return;
  if (m_opener)
    m_opener(url);
  else
    QDesktopServices::openUrl(url);
}

void EmailBrowser::clearMail()
{
  // Forgetting the requested URLs means a reply that arrives late for the previous mail is not
  // added to the document.
  m_images.setParts({});
  m_requested.clear();
  clear();
}

ShownMail EmailBrowser::showMail(const std::vector<MailPart> &parts, const QString &body, const QString &contentType)
{
  clearMail();
  // The parts must be set before setHtml, because setHtml already asks loadResource for the
  // images.
  m_images.setParts(parts);
  ShownMail shown;
  const MailContent content = GetContent(parts, body, contentType, !m_htmlAllowed);
  if (!content.text.trimmed().isEmpty()) {
    if (content.isHtml) {
      setHtml(content.text);
      shown = ResolveImages(*document(), parts);
      // When HTML is not allowed, the rendered HTML is still used to find its images, then
      // replaced by its own plain text. Blank content leaves the browser empty, and only `content`
      // is filled in.
      if (!m_htmlAllowed) setPlainText(toPlainText());
    } else {
      setPlainText(content.text);
    }
  }
  shown.content = content;
  return shown;
}

ShownMail EmailBrowser::showMail(TEBEmail *mail)
{
  if (!mail) {
    clearMail();
    return {};
  }
  return showMail(PartsOf(mail), mail->GetBody(), mail->GetContentType());
}

QVariant EmailBrowser::loadResource(int type, const QUrl &name)
{
  if (type != QTextDocument::ImageResource) return QString(); // no style sheets or pages from anywhere
  if (name.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0) return QVariant(); // decoded by Qt
  // A web image with a host always gets the blank pixel here. A downloaded image replaces it
  // later, through addResource.
  if (isWeb(name.scheme()) && !name.host().isEmpty()) {
    if (m_remoteAllowed) fetchRemote(name);
    return MailImages::blocked();
  }
  return m_images.image(name);
}

void EmailBrowser::fetchRemote(const QUrl &url)
{
  // Each URL is requested once per mail.
  if (m_requested.contains(url)) return;
  m_requested.insert(url);
  // An injected network manager is used if there is one; otherwise one owned by the browser is
  // created once and reused.
  if (!m_network) {
    if (!m_ownNetwork) m_ownNetwork = new QNetworkAccessManager(this);
    m_network = m_ownNetwork;
  }
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
  request.setMaximumRedirectsAllowed(5);
  QNetworkReply *reply = m_network->get(request);
  m_replies << reply;
  // A redirect may not leave the web, nor fall from https to http.
  connect(reply, &QNetworkReply::redirected, reply, [reply, url](const QUrl &target) {
    const bool downgrade = url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
                           target.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0;
    if (isWeb(target.scheme()) && !downgrade)
      emit reply->redirectAllowed();
    else
      reply->abort();
  });
  connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
    // Aborts as soon as the received bytes or the announced total exceed the cap.
    if (received > kMaxRemoteImageBytes || total > kMaxRemoteImageBytes) reply->abort();
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
    reply->deleteLater();
    m_replies.removeAll(reply);
    QImage image;
    // The image is accepted only with no error, within the size cap, when it decodes, and when its
    // URL still belongs to the mail being shown.
    const bool ok = reply->error() == QNetworkReply::NoError && reply->bytesAvailable() <= kMaxRemoteImageBytes &&
                    image.loadFromData(reply->read(kMaxRemoteImageBytes)) && m_requested.contains(url);
    if (ok) {
      document()->addResource(QTextDocument::ImageResource, url, image);
      // Marking the whole document dirty makes it lay out again with the new image.
      document()->markContentsDirty(0, document()->characterCount());
    }
    emit remoteImageFinished(url, ok);
  });
}

} // namespace fv::mail
