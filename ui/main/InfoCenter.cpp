/*
 * Builds the Info-Center overview form and registers it as a command. The form shows three
 * reminder grids, filled from one load through the host's ReminderServices, with an optional
 * e-mail area below them. infoCenterEmailArea uses two config values and whether an e-mail centre
 * factory exists to decide if that area shows a hint caption or embeds the centre's overview
 * panel. A created centre is kept and reused on later refreshes. Date changes in the reminder grid
 * go through the services and then refresh both this form and the host's reminder grid.
 */
#include "ui/main/InfoCenter.h"
#include "core/Config.h"
#include "db/DbAccess.h"
#include "platform/Notifier.h"
#include "ui/main/CommandIds.h"
#include "ui/main/CommandRegistry.h"
#include "ui/main/ReminderServices.h"
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QVBoxLayout>

namespace {
// Config keys read with getValueI when the e-mail area is laid out.
constexpr int kShowEmailsSetting = 182;
constexpr int kEmailProgramSetting = 10176;
// The overview kind that the chained createOverviewForm factory answers with this form.
constexpr int kKindInfoCenter = 1;

// A caption strip: navy with white bold text.
QLabel *captionStrip(const QString &text, QWidget *parent) {
  auto *label = new QLabel(text, parent);
  label->setAutoFillBackground(true);
  label->setStyleSheet(QStringLiteral("QLabel { background-color: navy; color: white; font-weight: bold; padding: 2px; }"));
  return label;
}

QWidget *gridWithCaption(const QString &name, const QString &caption, fv::ReminderGridView *grid, QWidget *parent) {
  auto *panel = new QWidget(parent);
  panel->setObjectName(name);
  auto *layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(captionStrip(caption, panel));
  // The grids are created without a parent; each is moved into its captioned panel here, and
  // stretch 1 gives it all the height below the caption.
  grid->setParent(panel);
  layout->addWidget(grid, 1);
  return panel;
}

} // namespace

namespace fv {

InfoCenterEmailArea infoCenterEmailArea(int showEmails, int emailProgram, bool emailCenterAvailable) {
  InfoCenterEmailArea area;
  // showEmails 2 hides the area. A value of 0, or a missing e-mail program, shows only a hint
  // caption; otherwise the centre is embedded when one can be created. For example, showEmails 1
  // with program 0 gives a visible area with the program hint in its caption and embedCenter
  // false.
  if (showEmails == 2) return area;
  QString hint;
  if (showEmails == 0)
    hint = QStringLiteral("Wählen Sie in den Optionen, ob Emails hier angezeigt werden sollen.");
  else if (emailProgram == 0)
    hint = QStringLiteral("Wählen Sie in den Optionen das Email-Programm aus.");
  if (!hint.isEmpty()) {
    area.visible = true;
    area.caption = QStringLiteral(" Emails: ") + hint;
    return area;
  }
  // Without an e-mail centre to embed there is nothing to show.
  if (!emailCenterAvailable) return area;
  area.visible = true;
  area.caption = QStringLiteral(" Emails");
  area.embedCenter = true;
  return area;
}

void contributeInfoCenter(CommandRegistry &registry) {
  Command c;
  c.id = QString::fromLatin1(cmd::InfoCenter);
  c.caption = QStringLiteral("Info-Center");
  c.menu = MenuPlace::Extras;
  c.toolTip = QStringLiteral("Info-Center anzeigen mit aktuellen Termine, Aufgaben und Erinnerungen");
  // The command asks the host for the overview form of kind kKindInfoCenter, which the factory
  // below builds.
  c.run = [](CommandHost &host) { host.showOverviewForm(kKindInfoCenter); };
  registry.add(std::move(c));
  // Other overview forms (the e-mail centre) keep their kinds.
  auto previous = registry.services().createOverviewForm;
  // The previous factory is captured by value, so a factory installed before this call still
  // serves every other kind; without one those kinds yield null.
  registry.services().createOverviewForm = [previous](CommandHost &host, int kind) -> TOverviewForm * {
    if (kind == kKindInfoCenter) return new TFInfoCenter(host);
    return previous ? previous(host, kind) : nullptr;
  };
}

} // namespace fv

TFInfoCenter::TFInfoCenter(fv::CommandHost &host, QWidget *parent) : TOverviewForm(parent), FHost(host) {
  setObjectName(QStringLiteral("FInfoCenter"));
  PanelLists = new QWidget(this);
  PanelLists->setObjectName(QStringLiteral("PanelLists"));
  auto *layout = new QVBoxLayout(PanelLists);
  layout->setContentsMargins(0, 0, 0, 0);
  cxSplitterBottom = new QSplitter(Qt::Vertical, PanelLists);
  cxSplitterBottom->setObjectName(QStringLiteral("cxSplitterBottom"));
  layout->addWidget(cxSplitterBottom);

  // The vertical splitter holds the reminder part on top (Termine over Aufgaben on the left,
  // Erinnerungen on the right) and the e-mail area below it.
  auto *top = new QSplitter(Qt::Horizontal, cxSplitterBottom);
  top->setObjectName(QStringLiteral("cxSplitterRight"));
  auto *left = new QSplitter(Qt::Vertical, top);
  left->setObjectName(QStringLiteral("PanelListsLeft"));
  GridTermine = new fv::ReminderGridView(fv::ReminderGridKind::Termine);
  GridTermine->setObjectName(QStringLiteral("GridTermine"));
  GridAufgaben = new fv::ReminderGridView(fv::ReminderGridKind::Aufgaben);
  GridAufgaben->setObjectName(QStringLiteral("GridAufgaben"));
  GridErinnerung = new fv::ReminderGridView(fv::ReminderGridKind::Erinnerungen);
  GridErinnerung->setObjectName(QStringLiteral("GridErinnerung"));
  QWidget *termine = gridWithCaption(QStringLiteral("PanelListsTermine"), QStringLiteral(" Termine"), GridTermine, left);
  left->addWidget(termine);
  left->addWidget(gridWithCaption(QStringLiteral("PanelListsAufgaben"), QStringLiteral(" Aufgaben"), GridAufgaben, left));
  left->setSizes({153, 200});
  top->addWidget(left);
  top->addWidget(gridWithCaption(QStringLiteral("PanelListsErinnerungen"), QStringLiteral(" Erinnerungen"),
                                 GridErinnerung, top));
  cxSplitterBottom->addWidget(top);

  PanelListsBottom = new QWidget(cxSplitterBottom);
  PanelListsBottom->setObjectName(QStringLiteral("PanelListsBottom"));
  auto *bottom = new QVBoxLayout(PanelListsBottom);
  bottom->setContentsMargins(0, 0, 0, 0);
  bottom->setSpacing(0);
  lPanelListsBottomCaption = captionStrip(QStringLiteral(" Emails"), PanelListsBottom);
  lPanelListsBottomCaption->setObjectName(QStringLiteral("lPanelListsBottomCaption"));
  bottom->addWidget(lPanelListsBottomCaption);
  PanelEmail = new QWidget(PanelListsBottom);
  PanelEmail->setObjectName(QStringLiteral("PanelEmail"));
  new QVBoxLayout(PanelEmail);
  PanelEmail->layout()->setContentsMargins(0, 0, 0, 0);
  bottom->addWidget(PanelEmail, 1);
  cxSplitterBottom->addWidget(PanelListsBottom);
  // The reminder part cannot be collapsed by dragging the splitter.
  cxSplitterBottom->setCollapsible(0, false);

  for (fv::ReminderGridView *grid : {GridTermine, GridAufgaben, GridErinnerung}) {
    connect(grid, &fv::ReminderGridView::openElement, this, [this](int id, const QString &cls) {
      // Opening an element needs the host's reminder services; without them the request is
      // dropped.
      if (fv::ReminderServices *r = FHost.reminders()) r->open(id, cls);
    });
  }
  connect(GridErinnerung, &fv::ReminderGridView::changeDate, this, &TFInfoCenter::changeDate);
}

TFInfoCenter::~TFInfoCenter() {
  // The panel may be embedded elsewhere while the form goes.
  delete PanelLists.data();
}

void TFInfoCenter::RefreshOverview(TOverviewChange change) {
  FInitialized = true;
  SetOverviewCaption(QStringLiteral("Info-Center"));
  refreshGrids();
  refreshEmailArea(change);
  // The embedded e-mail centre is refreshed with ovData whatever change triggered this refresh.
  if (FEmailCenter) FEmailCenter->RefreshOverview(ovData);
}

void TFInfoCenter::refreshGrids() {
  fv::ReminderServices *services = FHost.reminders();
  // Without reminder services the grids keep their current content.
  if (!services) return;
  try {
    TTerminErinnerungList list;
    services->load(list);
    // Dated captions follow today on every refresh.
    const int today = fv::reminderToday();
    // All three grids are filled from the same loaded list and the same today value.
    for (fv::ReminderGridView *grid : {GridTermine, GridAufgaben, GridErinnerung})
      grid->fill(list, today, &services->lookups());
  } catch (const std::exception &e) {
    // A failure is shown as an error and not passed on, so the rest of the overview refresh still
    // runs.
    fv::showError(QString::fromUtf8(e.what()));
  }
}

void TFInfoCenter::refreshEmailArea(TOverviewChange change) {
  // Once a centre is embedded, only an options change lays out the area again.
  if (FEmailCenter && change != ovOptionen) return;
  TConfig *config = FHost.dataModule().Config();
  // Without a config the values 2 and 0 are used, which hide the area.
  const int showEmails = config ? config->getValueI(kShowEmailsSetting) : 2;
  const int program = config ? config->getValueI(kEmailProgramSetting) : 0;
  // The centre counts as available when the createEmailCenter factory is set.
  const fv::InfoCenterEmailArea area = fv::infoCenterEmailArea(showEmails, program, bool(createEmailCenter));
  PanelListsBottom->setVisible(area.visible);
  if (!area.visible) {
    // Hiding the handle between the reminder part and the e-mail area keeps the user from dragging
    // open a hidden area.
    cxSplitterBottom->handle(1)->hide();
    return;
  }
  lPanelListsBottomCaption->setText(area.caption);
  if (area.embedCenter && !FEmailCenter) {
    // Creation is tried only while no centre exists; on success the centre's own form stays hidden
    // and only its overview panel is moved into PanelEmail.
    FEmailCenter = createEmailCenter(this);
    if (FEmailCenter) {
      FEmailCenter->hide();
      if (QWidget *panel = FEmailCenter->OverviewPanel()) {
        panel->setParent(PanelEmail);
        PanelEmail->layout()->addWidget(panel);
        panel->show();
      }
      FEmailCenterActive = true;
    }
  }
  // If creation failed, FEmailCenterActive stays false and only the caption strip is shown.
  const bool embedded = area.embedCenter && FEmailCenterActive;
  PanelEmail->setVisible(embedded);
  cxSplitterBottom->handle(1)->setVisible(embedded);
  if (embedded) {
    const int total = cxSplitterBottom->height();
    // The e-mail area gets 250 pixels and the reminders the rest, with at least 100: a splitter
    // 600 high gives {350, 250}, one 300 high gives {100, 250}.
    cxSplitterBottom->setSizes({std::max(total - 250, 100), 250});
  } else {
    // Without an embedded centre the bottom part is capped to the caption's height, so only the
    // strip shows.
    PanelListsBottom->setMaximumHeight(lPanelListsBottomCaption->sizeHint().height());
  }
  // Lifts the height cap that an earlier refresh without an embedded centre may have set.
  if (embedded) PanelListsBottom->setMaximumHeight(QWIDGETSIZE_MAX);
}

void TFInfoCenter::changeDate(int id, const QString &className, const QString &datumText) {
  fv::ReminderServices *services = FHost.reminders();
  // If the services are missing or reject the change, nothing is refreshed.
  if (!services || !services->changeDate(id, className, datumText)) return;
  refreshGrids();
  // The host's own reminder grid is refreshed as well.
  FHost.refreshReminderGrid();
}
