#pragma once
// The document viewer ("Anzeige") for file and picture values: which view a
// file gets (picture, text, rich text box, or the system's opener for RTF),
// the information line, and a private temporary copy for stored contents
// that is removed with the viewer. DokumentViewerLogic holds this without
// widgets; TFDokumentViewer shows it read-only.
#include <QDialog>
#include <QTemporaryDir>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QTextEdit;
class QPushButton;

namespace fv {

enum class ViewerKind { Picture, Text, RichText, Shell };
// By extension: BMP GIF ICO JPG JPEG PNG pictures, TXT INI PHP PAS TEX text,
// RTF the system's opener, anything else the rich text box.
ViewerKind viewerKindFor(const QString &fileName);
// The extension of a stored file name cut to letters and digits (none: empty).
QString safeExtension(const QString &fileName);

class DokumentViewerLogic {
public:
  // False for data types other than 12, 13, 14, 21 and 22 (nothing is shown).
  bool Initialize(int datentyp, const QVariant &value, const QString &zusatz);
  ViewerKind Kind() const { return m_kind; }
  // The file shown: the linked file, or the private copy of the stored contents.
  QString FilePath() const { return m_path; }
  QString FileName() const { return m_name; }
  bool Missing() const { return m_missing; }
  // "Die Datei \"…\" ist nicht vorhanden." for a missing file.
  QString MissingText() const;
  // "Bild (…): w x h Pixel, n Byte" or "Textdatei (…): n Byte"; the full path first for a linked file.
  QString InfoLine() const;
  // The private copy outlives the viewer (the system's opener still reads it); removed at exit.
  void KeepUntilExit();

  // Writes the document to a file the user names: the linked file's bytes or
  // the stored contents. An existing file is only replaced when `overwrite`.
  enum class SaveResult { Saved, Exists, Failed };
  SaveResult SaveTo(const QString &target, bool overwrite) const;
  // Only stored contents shown as text can be edited here: the value takes
  // the text back; linked files stay as they are, other files are no text.
  bool Editable() const;
  // The edited text as the value's bytes, also written to the private copy.
  QByteArray TakeEdited(const QString &text);

private:
  std::unique_ptr<QTemporaryDir> m_dir;
  ViewerKind m_kind = ViewerKind::RichText;
  QString m_path, m_name;
  bool m_linked = false;
  bool m_missing = false;
};

} // namespace fv

class TFDokumentViewer : public QDialog {
  Q_OBJECT
public:
  // `openFile` hands RTF to the system's opener.
  explicit TFDokumentViewer(std::function<bool(const QString &path)> openFile, QWidget *parent = nullptr);
  ~TFDokumentViewer() override;
  // False when there is nothing to show here (another data type, or RTF
  // handed to the system's opener).
  bool Initialize(int datentyp, const QVariant &value, const QString &dateitypen, bool allowEdit, bool isNew,
                  const QString &zusatz);
  const fv::DokumentViewerLogic &Logic() const { return *m_logic; }
  QLabel *Info() const { return lInfo; }
  // After OK in an editable viewer: the edited contents for the value.
  const std::optional<QByteArray> &Edited() const { return m_edited; }

private:
  std::function<bool(const QString &)> m_openFile;
  std::unique_ptr<fv::DokumentViewerLogic> m_logic;
  QLabel *lInfo;
  QLabel *Bild;
  QPlainTextEdit *Memo;
  QTextEdit *RichEdit;
  QPushButton *bOK, *bAbbrechen, *bSpeichern;
  std::optional<QByteArray> m_edited;

  void saveAs();
};
