/*
 * Provides the database-server dialog and the server list it opens. TFServer collects server,
 * login, password and a hidden delete-all option into fv::ServerSettings, and leaves the
 * acceptance check to ServerSetup::acceptDialog. Its "..." button opens TFServerAuswahl, whose
 * selected row is written back into the server field. TFServerAuswahl lists candidate computers
 * from ServerSetup and can probe each one in a loop that keeps the window alive with
 * processEvents. While that loop runs, m_probing turns OK, Cancel, close and Escape into mere stop
 * requests through m_stop.
 */
#include "db/dialogs/ServerDialogs.h"
#include "core/Help.h"
#include "platform/Notifier.h"
#include "platform/SystemInfo.h"
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Same header as the login dialogs: escaped title and text, with newlines turned into <br>.
QLabel *header(const QString &title, const QString &text) {
  auto *l = new QLabel(QStringLiteral("<b>") + title.toHtmlEscaped() + QStringLiteral("</b><br>") +
                       text.toHtmlEscaped().replace(u'\n', QLatin1String("<br>")));
  l->setObjectName(QStringLiteral("lHeader"));
  return l;
}

// Returns the named button so the caller can connect its clicked signal in the same expression.
QPushButton *button(QDialogButtonBox *box, const QString &text, QDialogButtonBox::ButtonRole role, const char *name) {
  QPushButton *b = box->addButton(text, role);
  b->setObjectName(QString::fromLatin1(name));
  return b;
}

// Also the status text for a found server. setStatus and checkStatus compare against it, so
// changing it changes both the shown text and the colour rule.
const QString kOk = QStringLiteral("OK");

} // namespace

// ---------------------------------------------------------------- server list

TFServerAuswahl::TFServerAuswahl(const QString &currentServer, const QString &ownComputer, QWidget *parent)
    : QDialog(parent), m_current(currentServer), m_own(ownComputer) {
  setObjectName(QStringLiteral("FServerAuswahl"));
  setWindowTitle(QStringLiteral("Serverauswahl"));
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(header(QStringLiteral("Serverauswahl"),
                           QStringLiteral("Überprüfen Sie die gefundenen Computer und wählen\nSie einen SQL-Server aus.")));
  m_grid = new QTableWidget(0, 2);
  m_grid->setObjectName(QStringLiteral("gServer"));
  m_grid->setHorizontalHeaderLabels({QStringLiteral("Computer / Server"), QStringLiteral("Status")});
  m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
  m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_grid->horizontalHeader()->setStretchLastSection(true);
  layout->addWidget(m_grid);
  auto *buttons = new QDialogButtonBox;
  connect(button(buttons, QStringLiteral("Computerliste aktualisieren"), QDialogButtonBox::ActionRole, "bAktualisieren"),
          &QPushButton::clicked, this, &TFServerAuswahl::fillList);
  connect(button(buttons, QStringLiteral("Serverstatus prüfen"), QDialogButtonBox::ActionRole, "bPruefen"),
          &QPushButton::clicked, this, &TFServerAuswahl::checkStatus);
  button(buttons, kOk, QDialogButtonBox::AcceptRole, "bOK");
  button(buttons, QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole, "bAbbrechen");
  connect(button(buttons, QStringLiteral("Hilfe"), QDialogButtonBox::HelpRole, "bHilfe"), &QPushButton::clicked, this,
          [] { ShowHelpKeyword(QStringLiteral("installation_connect")); });
  // OK and a double-click both go through tryAccept, which refuses during a probe or when no row
  // is selected.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (tryAccept()) accept();
  });
  // Bound to the overridden reject, so Cancel during a probe stops the probe instead of closing
  // the dialog.
  connect(buttons, &QDialogButtonBox::rejected, this, &TFServerAuswahl::reject);
  connect(m_grid, &QTableWidget::cellDoubleClicked, this, [this] {
    if (tryAccept()) accept();
  });
  layout->addWidget(buttons);
  // Filled once at construction, with the current server's row selected if it is among the
  // candidates.
  fillList();
}

void TFServerAuswahl::setStatus(int row, const QString &status) {
  // Each call replaces the item in column 1. kOk gives green, the probing text gives blue, any
  // other non-empty text such as "-" gives red, and an empty text keeps the default colour.
  auto *item = new QTableWidgetItem(status);
  // Three looks: found, being checked, error.
  if (status == kOk)
    item->setForeground(QColor(0, 128, 0));
  else if (status == QLatin1String("überprüfe ..."))
    item->setForeground(QColor(0, 0, 192));
  else if (!status.isEmpty())
    item->setForeground(QColor(192, 0, 0));
  m_grid->setItem(row, 1, item);
}

void TFServerAuswahl::fillList() {
  // Status texts are remembered by exact computer name before the rows are rebuilt. A refreshed
  // list therefore keeps results for names still present, and new names get an empty status.
  QHash<QString, QString> status;
  for (int r = 0; r < m_grid->rowCount(); ++r)
    if (m_grid->item(r, 0) && m_grid->item(r, 1)) status.insert(m_grid->item(r, 0)->text(), m_grid->item(r, 1)->text());
  const QStringList names = fv::ServerSetup::candidateServers(m_own);
  m_grid->setRowCount(int(names.size()));
  for (int r = 0; r < names.size(); ++r) {
    m_grid->setItem(r, 0, new QTableWidgetItem(names[r]));
    setStatus(r, status.value(names[r]));
    // Rows follow the candidate order. The comparison ignores case, so "srv" is selected for a
    // current server "SRV".
    if (names[r].compare(m_current, Qt::CaseInsensitive) == 0) m_grid->selectRow(r);
  }
}

void TFServerAuswahl::checkStatus() {
  const int n = m_grid->rowCount();
  // Cancelling the question leaves the list untouched. probeDuration supplies the total-time text
  // for n rows.
  if (fv::ask(QStringLiteral("Es wird jetzt geprüft, ob auf den gefundenen Computern ein SQL-Server installiert und "
                             "gestartet ist.\nDie Überprüfung wird ca. 50 Sekunden pro Computer dauern, also insgesamt ") +
                  fv::ServerSetup::probeDuration(n) + QStringLiteral(".\nÜberprüfung starten?"),
              fv::mbYes | fv::mbCancel, fv::mbYes) != fv::mbYes)
    return;
  m_probing = true;
  // m_stop is reset before each run and checked before each row. A stop request therefore lets the
  // current probe finish and skips the rest, and rows not reached keep their old status.
  m_stop = false;
  for (int r = 0; r < m_grid->rowCount() && !m_stop; ++r) {
    setStatus(r, QStringLiteral("überprüfe ..."));
    // processEvents before and after each blocking probe repaints the blue status and lets Cancel,
    // close or Escape set m_stop.
    QApplication::processEvents();
    const bool found = fv::ServerSetup::probeServer(m_grid->item(r, 0)->text());
    QApplication::processEvents();
    setStatus(r, found ? kOk : QStringLiteral("-"));
  }
  m_probing = false;
  // The summary counts every OK row, including results kept from earlier runs, and it is shown
  // even after a stop.
  bool any = false;
  for (int r = 0; r < m_grid->rowCount(); ++r)
    if (m_grid->item(r, 1) && m_grid->item(r, 1)->text() == kOk) any = true;
  if (!any)
    fv::showInfo(QStringLiteral("Die Überprüfung ist abgeschlossen. Es wurden keine SQL-Server gefunden.\nBei einigen "
                                "Netzwerken kann es vorkommen, dass vorhandene SQL-Server nicht erkannt werden. In "
                                "diesem Fall können Sie den Server auch manuell eintragen."));
  else
    fv::showInfo(QStringLiteral("Die Überprüfung ist abgeschlossen und es wurden SQL-Server gefunden.\nBitte wählen Sie "
                                "den gewünschten SQL-Server aus.\nBei einigen Netzwerken kann es trotzdem vorkommen, "
                                "dass nicht alle vorhandenen SQL-Server erkannt werden. In diesem Fall können Sie den "
                                "Server auch manuell eintragen."));
}

QString TFServerAuswahl::selectedServer() const {
  const auto rows = m_grid->selectionModel()->selectedRows();
  // Empty when nothing is selected; with single selection the first selected row is the only one.
  return rows.isEmpty() ? QString() : m_grid->item(rows.first().row(), 0)->text();
}

bool TFServerAuswahl::tryAccept() {
  // A click during a probe is ignored without a message.
  if (m_probing) return false;
  if (selectedServer().isEmpty()) {
    fv::showWarning(QStringLiteral("Bitte wählen Sie zuerst einen Computer aus."));
    return false;
  }
  return true;
}

void TFServerAuswahl::reject() {
  // During a probe, Cancel only requests the stop and the dialog stays open until the loop ends.
  if (m_probing) {
    m_stop = true;
    return;
  }
  QDialog::reject();
}

void TFServerAuswahl::closeEvent(QCloseEvent *e) {
  if (m_probing) {
    m_stop = true;
    // Ignoring the event keeps the window open while the probe loop winds down.
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}

void TFServerAuswahl::keyPressEvent(QKeyEvent *e) {
  // Escape outside a probe goes to QDialog, which calls the overridden reject.
  if (m_probing && e->key() == Qt::Key_Escape) {
    m_stop = true;
    return;
  }
  QDialog::keyPressEvent(e);
}

// ---------------------------------------------------------------- server dialog

TFServer::TFServer(fv::ServerSetup &setup, const fv::ServerSettings &s, QWidget *parent)
    : QDialog(parent), m_setup(setup) {
  setObjectName(QStringLiteral("FServer"));
  setWindowTitle(QStringLiteral("Datenbankserver"));
  auto *layout = new QVBoxLayout(this);
  layout->addWidget(header(QStringLiteral("Datenbankserver"),
                           QStringLiteral("Wählen Sie den Server oder Computer aus, auf dem \nsich der SQL-Server "
                                          "befindet.")));
  auto *form = new QFormLayout;
  // The fields start from the given settings; Execute copies the edited values back only on OK.
  eServer = new QLineEdit(s.server);
  eServer->setObjectName(QStringLiteral("eServer"));
  auto *serverRow = new QHBoxLayout;
  serverRow->addWidget(eServer);
  auto *list = new QToolButton;
  list->setObjectName(QStringLiteral("bServerliste"));
  list->setText(QStringLiteral("..."));
  list->setToolTip(QStringLiteral("Serverliste öffnen"));
  connect(list, &QToolButton::clicked, this, &TFServer::chooseServer);
  serverRow->addWidget(list);
  form->addRow(QStringLiteral("Server/Computer:"), serverRow);
  // There is no Windows sign-on to offer here: the server is always reached
  // with login and password.
  eLogin = new QLineEdit(s.login);
  eLogin->setObjectName(QStringLiteral("eLogin"));
  ePasswort = new QLineEdit(s.password);
  ePasswort->setObjectName(QStringLiteral("ePasswort"));
  ePasswort->setEchoMode(QLineEdit::Password);
  form->addRow(QStringLiteral("Login:"), eLogin);
  form->addRow(QStringLiteral("Passwort:"), ePasswort);
  cbLoeschen = new QCheckBox(QStringLiteral("Alle vorhandenen Daten löschen"));
  cbLoeschen->setObjectName(QStringLiteral("cbLoeschen"));
  // The box stays hidden until F8 is pressed in one of the three fields.
  cbLoeschen->setVisible(false);
  form->addRow(cbLoeschen);
  layout->addLayout(form);
  auto *hint = new QLabel(QStringLiteral("Das Standard-Login des Datenbankservers lautet \"%1\"; sein Passwort wurde bei "
                                         "der Installation des Datenbankservers festgelegt.")
                              .arg(fv::ServerSetup::standardLogin()));
  hint->setObjectName(QStringLiteral("lStandardLogin"));
  hint->setWordWrap(true);
  layout->addWidget(hint);
  // The dialog filters the fields' keys itself so it can catch F8.
  for (QLineEdit *e : {eServer, eLogin, ePasswort}) e->installEventFilter(this);
  auto *buttons = new QDialogButtonBox;
  button(buttons, kOk, QDialogButtonBox::AcceptRole, "bOK");
  button(buttons, QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole, "bAbbrechen");
  connect(button(buttons, QStringLiteral("Hilfe"), QDialogButtonBox::HelpRole, "bHilfe"), &QPushButton::clicked, this,
          [] { ShowHelpKeyword(QStringLiteral("installation_connect")); });
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    if (tryAccept()) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
}

bool TFServer::eventFilter(QObject *watched, QEvent *event) {
  // F8 is consumed so it never reaches the field. Nothing hides the box again, so it stays visible
  // for the rest of the dialog's life.
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F8) {
    cbLoeschen->setVisible(true);
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

fv::ServerSettings TFServer::settings() const {
  fv::ServerSettings s;
  s.server = eServer->text().trimmed();
  // Set to false whatever the passed settings held.
  s.osAuthentication = false;
  s.login = eLogin->text();
  s.password = ePasswort->text();
  // A tick counts only while the box is visible. Only the server name is trimmed; the login and
  // password are kept as typed.
  s.deleteAll = cbLoeschen->isVisible() && cbLoeschen->isChecked();
  return s;
}

bool TFServer::tryAccept() {
  // acceptDialog works on this copy; Execute later rebuilds its result from the fields.
  fv::ServerSettings s = settings();
  return m_setup.acceptDialog(s);
}

void TFServer::chooseServer() {
  // The typed server is passed for preselection, and this computer's name is passed for the
  // candidate search.
  TFServerAuswahl list(eServer->text(), fv::computerName(), this);
  if (list.exec() != QDialog::Accepted) return;
  eServer->setText(list.selectedServer());
  // Focus moves on to the login only when that field is enabled.
  if (eLogin->isEnabled()) eLogin->setFocus();
}

bool TFServer::Execute(fv::ServerSetup &setup, fv::ServerSettings &settings, QWidget *parent) {
  // The settings are both the initial form content and, on OK only, the result; on cancel they are
  // left unchanged.
  TFServer dlg(setup, settings, parent);
  if (dlg.exec() != QDialog::Accepted) return false;
  settings = dlg.settings();
  return true;
}
