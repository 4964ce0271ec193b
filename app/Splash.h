#pragma once
// The start window: caption "Felvaro 2013: Starten...", a line of text, and a
// fade-in that raises the opacity step by step.
#include <QLabel>
#include <QTimer>
#include <QWidget>

class TFSplash : public QWidget {
  Q_OBJECT
public:
  TFSplash();
  void SetText(const QString &text);
  // Opacity on the 0..255 scale.
  int Alpha() const { return m_alpha; }

private:
  void Tick();
  QLabel *m_label;
  QTimer m_fade;
  int m_alpha = 0;
};
