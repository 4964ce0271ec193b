#pragma once
// An overview form (the info centre, the e-mail centre) lives in its own
// window object and lends its panel to the main window's overview area while
// it is embedded. The selection history owns the forms it remembers.
#include <QString>
#include <QWidget>

enum TOverviewChange { ovAnsichtOnly = 0, ovData = 1, ovOptionen = 2 };

class TOverviewForm : public QWidget {
  Q_OBJECT
public:
  using QWidget::QWidget;
  // The panel the main window embeds; it goes back to the form when the
  // form leaves the overview area.
  virtual QWidget *OverviewPanel() = 0;
  virtual void RefreshOverview(TOverviewChange change) = 0;
  // The text of the caption strip above the panel; empty hides the strip.
  QString OverviewCaption() const { return m_caption; }
  void SetOverviewCaption(const QString &caption) {
    m_caption = caption;
    emit OverviewCaptionChanged(caption);
  }

signals:
  void OverviewCaptionChanged(const QString &caption);

private:
  QString m_caption;
};
