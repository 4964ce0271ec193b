#pragma once
// The info centre: today's appointments, tasks and reminders in three grids,
// with the e-mail area below them. The main window embeds its panel in the
// overview area; the selection history owns it.
#include "ui/main/OverviewForm.h"
#include <QPointer>
#include <functional>

class QLabel;
class QSplitter;

namespace fv {

class CommandHost;
class CommandRegistry;
class ReminderGridView;

// What the e-mail area shows, from settings 182 (e-mails in the info centre)
// and 10176 (e-mail program chosen) and whether an e-mail centre can be embedded.
struct InfoCenterEmailArea {
  bool visible = false;
  QString caption;      // " Emails: <hint>" or " Emails"
  bool embedCenter = false;
};
InfoCenterEmailArea infoCenterEmailArea(int showEmails, int emailProgram, bool emailCenterAvailable);

// Offers "Info-Center" (Extras and the button beside the reminder grid) and
// creates the info centre for the overview area (kind 1).
void contributeInfoCenter(CommandRegistry &registry);

} // namespace fv

class TFInfoCenter : public TOverviewForm {
  Q_OBJECT
public:
  explicit TFInfoCenter(fv::CommandHost &host, QWidget *parent = nullptr);
  ~TFInfoCenter() override;
  QWidget *OverviewPanel() override { return PanelLists; }
  QWidget *GetPanel() { return PanelLists; }
  void RefreshOverview(TOverviewChange change) override;

  fv::ReminderGridView *Termine() const { return GridTermine; }
  fv::ReminderGridView *Aufgaben() const { return GridAufgaben; }
  fv::ReminderGridView *Erinnerungen() const { return GridErinnerung; }

  // The embedded e-mail centre's panel, from the e-mail centre when it is
  // there; unset, the e-mail area shows only its hints.
  std::function<TOverviewForm *(QWidget *owner)> createEmailCenter;

private:
  void refreshGrids();
  void refreshEmailArea(TOverviewChange change);
  void changeDate(int id, const QString &className, const QString &datumText);

  fv::CommandHost &FHost;
  bool FInitialized = false;
  TOverviewForm *FEmailCenter = nullptr; // child of this form
  bool FEmailCenterActive = false;
  QPointer<QWidget> PanelLists;
  QSplitter *cxSplitterBottom = nullptr;
  QWidget *PanelListsBottom = nullptr;
  QLabel *lPanelListsBottomCaption = nullptr;
  QWidget *PanelEmail = nullptr;
  fv::ReminderGridView *GridTermine = nullptr;
  fv::ReminderGridView *GridAufgaben = nullptr;
  fv::ReminderGridView *GridErinnerung = nullptr;
};
