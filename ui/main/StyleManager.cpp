/*
 * Switches the application to the Fusion style when it is available and a QApplication exists,
 * records the style that ends up in use, and makes itself reachable through a file-local pointer.
 * ApplyTo walks a window's descendant widgets, turning off grid lines and tree animation and
 * giving caption strips a filled, lighter background.
 */
#include "ui/main/StyleManager.h"
#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QStyle>
#include <QStyleFactory>
#include <QTableView>
#include <QTreeView>
#include <QWidget>

namespace {
TFStilManager *g_instance = nullptr;
}

TFStilManager::TFStilManager() {
  g_instance = this;
  // "Fusion" looks the same on every desktop; where a platform lacks it the
  // platform's own style stays.
  if (QStyleFactory::keys().contains(QStringLiteral("Fusion"), Qt::CaseInsensitive) &&
      qobject_cast<QApplication *>(QCoreApplication::instance()))
    QApplication::setStyle(QStringLiteral("Fusion"));
  if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
    m_styleName = app->style()->name();
}

TFStilManager::~TFStilManager() {
  // A manager built later takes over the pointer, so destroying an older one must not clear the
  // newer one's registration.
  if (g_instance == this) g_instance = nullptr;
}

TFStilManager *TFStilManager::Instance() { return g_instance; }

void TFStilManager::ApplyTo(QWidget *window) const {
  if (!window) return;
  for (QTableView *grid : window->findChildren<QTableView *>()) {
    grid->setAlternatingRowColors(true);
    grid->setShowGrid(false);
  }
  for (QTreeView *tree : window->findChildren<QTreeView *>()) tree->setAnimated(false);
  // Only widgets whose object name starts with Panel and ends with Caption count as caption
  // strips.
  for (QWidget *strip : window->findChildren<QWidget *>()) {
    if (!strip->objectName().endsWith(QLatin1String("Caption")) || !strip->objectName().startsWith(u"Panel")) continue;
    strip->setAutoFillBackground(true);
    QPalette p = strip->palette();
    // lighter(150) makes the colour half again as bright as the palette's Mid colour.
    p.setColor(QPalette::Window, p.color(QPalette::Mid).lighter(150));
    strip->setPalette(p);
  }
}
