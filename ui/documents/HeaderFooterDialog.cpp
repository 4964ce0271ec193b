/*
 * Edits the configuration's sender line and its RTF header and footer in a dialog. Initialize
 * loads the three values into the widgets and runs before exec, and accept writes them back before
 * closing.
 */
#include "ui/documents/HeaderFooterDialog.h"
#include "core/Config.h"
#include "ui/main/widgets/DialogButtons.h"
#include "ui/main/widgets/RichEditFrame.h"
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace fv {

TFHeaderFooterRTF::TFHeaderFooterRTF(TConfig &config, QWidget *parent) : QDialog(parent), m_config(config) {
  setObjectName("FHeaderFooterRTF");
  setWindowTitle("Absender, Kopf- und Fußzeile");
  m_sender = new QLineEdit(this);
  m_sender->setObjectName("eAbsender");
  m_header = new TFrameRichEdit(this);
  m_header->setObjectName("FrameKopfzeile");
  m_footer = new TFrameRichEdit(this);
  m_footer->setObjectName("FrameFusszeile");
  auto *note = new QLabel("HINWEIS: Diese Einstellungen gelten für alle zukünftigen Angebote und Rechnungen.", this);
  note->setWordWrap(true);
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(note);
  layout->addWidget(new QLabel("Firmenanschrift (Absender):", this));
  layout->addWidget(m_sender);
  layout->addWidget(new QLabel("z.B. Meine Firma, Musterstraße 1, 01234 Musterstadt", this));
  layout->addWidget(new QLabel("Kopfzeile:", this));
  // Both editors share the extra height equally (stretch 1), while the labels and buttons keep
  // their size.
  layout->addWidget(m_header, 1);
  layout->addWidget(new QLabel("Fußzeile:", this));
  layout->addWidget(m_footer, 1);
  layout->addWidget(okCancelButtons(this));
  resize(720, 620);
}

bool TFHeaderFooterRTF::Initialize() {
  m_sender->setText(m_config.getValueSLong(kAbsender));
  m_header->SetRtfText(m_config.getValueSLong(kKopfzeile).toLatin1());
  m_footer->SetRtfText(m_config.getValueSLong(kFusszeile).toLatin1());
  // Both editors are activated only after their text is set.
  m_header->SetActive(true);
  m_footer->SetActive(true);
  // Always true, so the command always opens the dialog.
  return true;
}

// Only OK writes to the configuration; Cancel goes through the default reject and leaves the
// configuration unchanged.
void TFHeaderFooterRTF::accept() {
  m_config.setValueSLong(kAbsender, m_sender->text());
  // Our RTF is 7-bit, so it is stored as it is.
  m_config.setValueSLong(kKopfzeile, QString::fromLatin1(m_header->GetRtfText()));
  m_config.setValueSLong(kFusszeile, QString::fromLatin1(m_footer->GetRtfText()));
  QDialog::accept();
}

} // namespace fv
