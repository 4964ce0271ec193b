#pragma once
// TFStilManager: the program's look, one object for the whole run. It picks
// the widget style every desktop shows alike and keeps the few colours the
// windows share (the grey of search placeholders, the background of edited
// notes), so no window invents its own. The start sequence creates it before
// the first window and frees it at shutdown.
#include <QColor>
#include <QPointer>
#include <QString>

class QStyle;
class QWidget;

class TFStilManager {
public:
  TFStilManager();
  ~TFStilManager();
  TFStilManager(const TFStilManager &) = delete;
  TFStilManager &operator=(const TFStilManager &) = delete;

  // The manager of this run, or none (tests, tools without windows).
  static TFStilManager *Instance();

  // The program's style settings on a window: grids with alternating rows,
  // the caption strips in bold on the window's mid-tone.
  void ApplyTo(QWidget *window) const;

  QString StyleName() const { return m_styleName; }
  static QColor PlaceholderColor() { return QColor(0xAA, 0xAA, 0xAA); }
  static QColor MemoEditColor() { return QColor(0xFF, 0xFF, 0xE6); }

private:
  QString m_styleName;
};
