/*
 * Shows a frameless start window with a bold title at twice the default point size above a text
 * line. It fades the window in from full transparency, driven by a 15 ms timer.
 */
#include "app/Splash.h"
#include <QVBoxLayout>

TFSplash::TFSplash() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("FSplash"));
  setWindowTitle(QStringLiteral("Felvaro 2013: Starten..."));
  auto *layout = new QVBoxLayout(this);
  auto *title = new QLabel(QStringLiteral("Felvaro 2013"), this);
  QFont f = title->font();
  f.setPointSize(f.pointSize() * 2);
  f.setBold(true);
  title->setFont(f);
  title->setAlignment(Qt::AlignCenter);
  m_label = new QLabel(this);
  m_label->setObjectName(QStringLiteral("lbText"));
  m_label->setAlignment(Qt::AlignCenter);
  layout->addWidget(title);
  layout->addWidget(m_label);
  resize(420, 160);
  setWindowOpacity(0);
  m_fade.setInterval(15);
  connect(&m_fade, &QTimer::timeout, this, &TFSplash::Tick);
  m_fade.start();
}

void TFSplash::SetText(const QString &text) { m_label->setText(text); }

void TFSplash::Tick() {
  m_alpha += 5;
  // Steps of 5 reach 250 after 50 ticks, about 750 ms; the last step clamps to 255 and stops the
  // timer.
  if (m_alpha >= 250) {
    m_alpha = 255;
    m_fade.stop();
  }
  setWindowOpacity(m_alpha / 255.0);
}
