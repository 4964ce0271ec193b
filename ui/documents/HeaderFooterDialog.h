#pragma once
// TFHeaderFooterRTF ("Absender, Kopf- und Fußzeile"): the sender line, header
// and footer of all documents, settings 10195, 10193 and 10194. Written on OK only.
#include <QDialog>

class QLineEdit;
class TConfig;

namespace fv {

class TFrameRichEdit;

class TFHeaderFooterRTF : public QDialog {
  Q_OBJECT
public:
  static constexpr int kAbsender = 10195, kKopfzeile = 10193, kFusszeile = 10194;

  TFHeaderFooterRTF(TConfig &config, QWidget *parent = nullptr);
  bool Initialize();

private:
  void accept() override;

  TConfig &m_config;
  QLineEdit *m_sender;
  TFrameRichEdit *m_header, *m_footer;
};

} // namespace fv
