/*
 * Edits a document's three rich-text texts in the tabs of one dialog. Initialize loads them, and
 * after exec the caller reads them back through the getters.
 */
#include "ui/documents/AngebotRTFTexte.h"
#include "ui/main/widgets/DialogButtons.h"
#include "ui/main/widgets/RichEditFrame.h"
#include <QTabWidget>
#include <QVBoxLayout>

namespace fv {

TFAngebotRTFTexte::TFAngebotRTFTexte(QWidget *parent) : QDialog(parent) {
  setObjectName("FAngebotRTFTexte");
  setWindowTitle("Zusatztexte");
  auto *tabs = new QTabWidget(this);
  tabs->setObjectName("pcTexte");
  // Each frame becomes its own tab under the given caption.
  auto frame = [&](const char *name, const QString &caption) {
    auto *f = new TFrameRichEdit(tabs);
    f->setObjectName(name);
    tabs->addTab(f, caption);
    return f;
  };
  m_anrede = frame("FrameAnrede", "Anrede");
  m_abschluss = frame("FrameAbschluss", "Abschluss");
  m_anlagen = frame("FrameAnlagen", "Anlagen");
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(tabs, 1);
  layout->addWidget(okCancelButtons(this));
  resize(720, 520);
}

bool TFAngebotRTFTexte::Initialize(const QByteArray &anredeRTF, const QByteArray &abschlussRTF,
                                   const QByteArray &anlagenRTF) {
  m_anrede->SetRtfText(anredeRTF);
  m_abschluss->SetRtfText(abschlussRTF);
  m_anlagen->SetRtfText(anlagenRTF);
  // Frames are activated only after their text is loaded; the result is always true.
  for (TFrameRichEdit *f : {m_anrede, m_abschluss, m_anlagen}) f->SetActive(true);
  return true;
}

// Each getter returns its frame's current RTF at the time of the call.
QByteArray TFAngebotRTFTexte::GetAnredeRTF() const { return m_anrede->GetRtfText(); }
QByteArray TFAngebotRTFTexte::GetAbschlussRTF() const { return m_abschluss->GetRtfText(); }
QByteArray TFAngebotRTFTexte::GetAnlagenRTF() const { return m_anlagen->GetRtfText(); }

} // namespace fv
