/*
 * Decides how a file value or stored contents are shown, and shows them.
 * DokumentViewerLogic::Initialize either points at a linked file or writes the stored bytes into a
 * private temporary folder, then picks a ViewerKind from the extension. InfoLine, SaveTo, Editable
 * and TakeEdited all work on that one path. TFDokumentViewer creates a fresh logic on each
 * Initialize and shows one view, or hands RTF to the opener and reports that nothing is shown
 * here. "Speichern unter" copies the file, and OK takes back edited text.
 */
#include "ui/main/DokumentViewer.h"
#include "model/ElementDetailGruppen.h"
#include "platform/Notifier.h"
#include "ui/main/ElementDetailEditoren.h"
#include "ui/main/ElementDetailTabs.h"
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QScrollArea>
#include <QTextEdit>
#include <QVBoxLayout>

namespace fv {

// Only ASCII letters and digits of the last suffix survive. Example: "brief.p%df" gives "pdf",
// "archiv.tar.gz" gives "gz", and a name without a dot gives an empty string.
QString safeExtension(const QString &fileName) {
  QString out;
  for (QChar c : QFileInfo(fv::fileNamePart(fileName)).suffix())
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')) out += c;
  return out;
}

ViewerKind viewerKindFor(const QString &fileName) {
  // Upper-casing makes the match case-insensitive, so "Foto.Jpeg" is a picture; no extension, or
  // one not listed, gives RichText.
  const QString ext = safeExtension(fileName).toUpper();
  static const QStringList pictures = {"BMP", "GIF", "ICO", "JPG", "JPEG", "PNG"};
  static const QStringList texts = {"TXT", "INI", "PHP", "PAS", "TEX"};
  if (pictures.contains(ext)) return ViewerKind::Picture;
  if (texts.contains(ext)) return ViewerKind::Text;
  if (ext == QLatin1String("RTF")) return ViewerKind::Shell;
  return ViewerKind::RichText;
}

bool DokumentViewerLogic::Initialize(int datentyp, const QVariant &value, const QString &zusatz) {
  switch (datentyp) {
  // Linked types: the value is the path itself. The file counts as missing when the path is empty
  // or is not a regular file.
  case ddFileName:
  case ddBildFileName:
    m_linked = true;
    m_path = value.toString();
    m_name = fileNamePart(m_path);
    m_missing = m_path.isEmpty() || !QFileInfo(m_path).isFile();
    break;
  case ddFileBlob:
  case ddBlob:
  case ddBildBlob: {
    m_linked = false;
    // Stored contents keep only the file name part of the stored name, for display and as the
    // default for "Speichern unter".
    m_name = fileNamePart(zusatz);
    // A private folder: the stored name never decides where the copy lands.
    m_dir = std::make_unique<QTemporaryDir>();
    // Without a temporary folder the document counts as missing and m_path stays empty; the kind
    // is still taken from zusatz below.
    if (!m_dir->isValid()) {
      m_missing = true;
      break;
    }
    const QString ext = safeExtension(zusatz);
    // The copy gets a random number below 1000000 plus the cleaned extension. Example: zusatz
    // "Angebot.txt" yields a name such as "48213.txt" inside the folder.
    m_path = m_dir->filePath(QString::number(QRandomGenerator::global()->bounded(1000000)) +
                             (ext.isEmpty() ? QString() : QLatin1Char('.') + ext));
    QFile f(m_path);
    // Missing when the copy cannot be opened, or when fewer bytes were written than the value
    // holds.
    m_missing = !f.open(QIODevice::WriteOnly) || f.write(value.toByteArray()) != value.toByteArray().size();
    break;
  }
  default:
    return false;
  }
  // Linked files are classified by their path. Stored ones are classified by the stored name,
  // since the copy's name carries only the cleaned extension.
  m_kind = viewerKindFor(m_linked ? m_path : zusatz);
  return true;
}

void DokumentViewerLogic::KeepUntilExit() {
  // The function-local static holds the folders until static objects are destroyed at program
  // exit, and QTemporaryDir removes its folder then. A second call adds nothing, because m_dir is
  // null after the move.
  static std::vector<std::unique_ptr<QTemporaryDir>> kept;
  if (m_dir) kept.push_back(std::move(m_dir));
}

DokumentViewerLogic::SaveResult DokumentViewerLogic::SaveTo(const QString &target, bool overwrite) const {
  // The existence check comes first, so the caller can ask the user and then call again with
  // overwrite true.
  if (m_missing || target.isEmpty()) return SaveResult::Failed;
  if (QFileInfo::exists(target) && !overwrite) return SaveResult::Exists;
  QFile source(m_path);
  if (!source.open(QIODevice::ReadOnly)) return SaveResult::Failed;
  const QByteArray bytes = source.readAll();
  // QSaveFile replaces the target only on commit, so a failed write leaves an existing target as
  // it was.
  QSaveFile out(target);
  if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) return SaveResult::Failed;
  return SaveResult::Saved;
}

bool DokumentViewerLogic::Editable() const { return !m_linked && !m_missing && m_kind == ViewerKind::Text; }

QByteArray DokumentViewerLogic::TakeEdited(const QString &text) {
  // The text is stored as UTF-8, the encoding Initialize reads it with. The private copy is
  // updated, so a later "Speichern unter" writes the edited text. The bytes are returned even when
  // that copy cannot be written.
  const QByteArray bytes = text.toUtf8();
  QSaveFile copy(m_path);
  if (copy.open(QIODevice::WriteOnly) && copy.write(bytes) == bytes.size()) copy.commit();
  return bytes;
}

QString DokumentViewerLogic::MissingText() const {
  return QStringLiteral("Die Datei \"%1\" ist nicht vorhanden.").arg(m_linked ? m_path : m_name);
}

QString DokumentViewerLogic::InfoLine() const {
  if (m_missing) return MissingText();
  // Without a known missing state, a file that cannot be read reports its size from QFileInfo.
  const qint64 size = QFileInfo(m_path).size();
  QString line;
  if (m_kind == ViewerKind::Picture) {
    const QSize s = QImageReader(m_path).size();
    line = QStringLiteral("Bild (%1): %2 x %3 Pixel, %4 Byte").arg(m_name).arg(s.width()).arg(s.height()).arg(size);
  } else {
    line = QStringLiteral("Textdatei (%1): %2 Byte").arg(m_name).arg(size);
  }
  // Example: a linked "C:/x/a.txt" of 12 bytes gives the path, two blanks and "Textdatei (a.txt):
  // 12 Byte". RichText files also read "Textdatei".
  return m_linked ? m_path + QStringLiteral("  ") + line : line;
}

} // namespace fv

TFDokumentViewer::TFDokumentViewer(std::function<bool(const QString &)> openFile, QWidget *parent)
    : QDialog(parent), m_openFile(std::move(openFile)) {
  setObjectName(QStringLiteral("TFDokumentViewer"));
  setWindowTitle(QStringLiteral("Anzeige"));
  auto *layout = new QVBoxLayout(this);
  lInfo = new QLabel(this);
  lInfo->setObjectName(QStringLiteral("lInfo"));
  lInfo->setTextFormat(Qt::PlainText);
  layout->addWidget(lInfo);
  auto *scroll = new QScrollArea(this);
  Bild = new QLabel(scroll);
  Bild->setObjectName(QStringLiteral("Bild"));
  scroll->setWidget(Bild);
  scroll->setWidgetResizable(true);
  layout->addWidget(scroll, 1);
  Memo = new QPlainTextEdit(this);
  Memo->setObjectName(QStringLiteral("Memo"));
  Memo->setReadOnly(true);
  layout->addWidget(Memo, 1);
  RichEdit = new QTextEdit(this);
  RichEdit->setObjectName(QStringLiteral("RichEdit"));
  RichEdit->setReadOnly(true);
  RichEdit->setAcceptRichText(false);
  layout->addWidget(RichEdit, 1);
  auto *buttons = new QDialogButtonBox(this);
  bOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  bAbbrechen = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
  bAbbrechen->setObjectName(QStringLiteral("bAbbrechen"));
  bOK->setObjectName(QStringLiteral("bOK"));
  bSpeichern = buttons->addButton(QStringLiteral("Speichern unter..."), QDialogButtonBox::ActionRole);
  bSpeichern->setObjectName(QStringLiteral("bSpeichern"));
  layout->addWidget(buttons);
  connect(bSpeichern, &QPushButton::clicked, this, &TFDokumentViewer::saveAs);
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    // Text is taken back only when it is editable and was modified since loading. Otherwise
    // m_edited stays empty and the caller sees no change.
    if (m_logic && m_logic->Editable() && Memo->document()->isModified())
      m_edited = m_logic->TakeEdited(Memo->toPlainText());
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  resize(720, 540);
}

TFDokumentViewer::~TFDokumentViewer() = default;

bool TFDokumentViewer::Initialize(int datentyp, const QVariant &value, const QString &, bool allowEdit, bool,
                                  const QString &zusatz) {
  m_logic = std::make_unique<fv::DokumentViewerLogic>();
  // Each call starts over with a new logic and drops a previous edit, so the temporary copy of an
  // earlier value is released.
  m_edited.reset();
  if (!m_logic->Initialize(datentyp, value, zusatz)) return false;
  bSpeichern->setEnabled(!m_logic->Missing());
  // Only what can be edited here has an OK; the viewer itself changes nothing.
  bOK->setVisible(allowEdit);
  bAbbrechen->setText(allowEdit ? QStringLiteral("Abbrechen") : QStringLiteral("Schließen"));
  // QScrollArea::setWidget puts Bild into the viewport, so two parents up is the scroll area. All
  // views are hidden here and the switch below shows one.
  Bild->parentWidget()->parentWidget()->hide();
  Memo->hide();
  RichEdit->hide();
  lInfo->setText(m_logic->InfoLine());
  // A missing file shows only the info line in red, and "Speichern unter" was disabled above. It
  // still returns true, so the dialog opens and tells the user.
  if (m_logic->Missing()) {
    lInfo->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    return true;
  }
  QFile f(m_logic->FilePath());
  switch (m_logic->Kind()) {
  case fv::ViewerKind::Shell:
    // RTF goes to the system's opener; its copy stays until the program ends.
    m_logic->KeepUntilExit();
    // Returns false, so callers skip exec. The copy is kept because the opener reads it after this
    // dialog is gone.
    if (m_openFile) m_openFile(m_logic->FilePath());
    return false;
  case fv::ViewerKind::Picture:
    Bild->setPixmap(QPixmap(m_logic->FilePath()));
    Bild->parentWidget()->parentWidget()->show();
    break;
  case fv::ViewerKind::Text:
    if (f.open(QIODevice::ReadOnly)) Memo->setPlainText(QString::fromUtf8(f.readAll()));
    // Editable only when the caller allows it and the logic permits it. The modified flag is
    // reset, so loading the text does not count as an edit.
    Memo->setReadOnly(!(allowEdit && m_logic->Editable()));
    Memo->document()->setModified(false);
    Memo->show();
    break;
  case fv::ViewerKind::RichText:
    // Read as plain text: the box does not accept rich text, so markup shows as characters.
    if (f.open(QIODevice::ReadOnly)) RichEdit->setPlainText(QString::fromUtf8(f.readAll()));
    RichEdit->show();
    break;
  }
  return true;
}

void TFDokumentViewer::saveAs() {
  // DontConfirmOverwrite leaves the question to SaveTo's Exists result, so the user is asked only
  // once.
  const QString target = QFileDialog::getSaveFileName(this, QStringLiteral("Speichern unter"), m_logic->FileName(),
                                                      fv::exportFilter(m_logic->FileName(), false), nullptr,
                                                      QFileDialog::DontConfirmOverwrite);
  if (target.isEmpty()) return;
  using R = fv::DokumentViewerLogic::SaveResult;
  R result = m_logic->SaveTo(target, false);
  if (result == R::Exists) {
    if (fv::ask(QStringLiteral("Die Datei \"%1\" existiert bereits.\r\nSoll sie überschrieben werden?")
                    .arg(fv::fileNamePart(target)),
                fv::mbYes | fv::mbNo, fv::mbNo) != fv::mbYes)
      return;
    // The second attempt runs only after Yes; No keeps the existing file.
    result = m_logic->SaveTo(target, true);
  }
  if (result == R::Failed) fv::showError(QStringLiteral("Die Datei konnte nicht gespeichert werden."));
}
