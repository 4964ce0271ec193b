#pragma once
// TFAngebotRTFTexte ("Zusatztexte"): the opening, closing and enclosures
// texts of one document, each in a rich-text frame. The caller takes them
// back on OK.
#include <QDialog>

namespace fv {

class TFrameRichEdit;

class TFAngebotRTFTexte : public QDialog {
  Q_OBJECT
public:
  explicit TFAngebotRTFTexte(QWidget *parent = nullptr);
  bool Initialize(const QByteArray &anredeRTF, const QByteArray &abschlussRTF, const QByteArray &anlagenRTF);
  QByteArray GetAnredeRTF() const;
  QByteArray GetAbschlussRTF() const;
  QByteArray GetAnlagenRTF() const;

private:
  TFrameRichEdit *m_anrede, *m_abschluss, *m_anlagen;
};

} // namespace fv
