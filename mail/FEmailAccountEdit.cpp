/*
 * Builds the account dialog as four tab pages and moves the account's values between the controls
 * and EmailAccountEditModel. Controls whose object names start with the eEB prefix are filled and
 * read by the presentation wizard; the protocol radio buttons, both passwords and the rights grid
 * are handled here. Saving copies the wizard values, mailbox type, edited passwords and grid rows
 * into the model, then calls its Save, which returns an error text and collects warnings. The OK
 * button and both connection tests go through save, so a test always runs against stored values.
 */
#include "mail/FEmailAccountEdit.h"

#include "core/ProductValues.h"
#include "mail/sending/EmailSending.h"

#include "mail/AccountPasswords.h"
#include "model/EBEmailAccount.h"
#include "platform/Notifier.h"
#include "ui/main/BeanValues.h"
#include "ui/main/PresentationWizard.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace fv::mail;

namespace {
// The wizard binds a control through its object name, so the name decides whether a value is
// loaded and saved. Controls named otherwise, such as ePasswordMailbox, eIMAP or
// cNotUseMitarbeiterAccountRights, are not bound and need code here.
const QString kPrefix = QStringLiteral("eEB");

// Sets the object name and returns the widget, so a control can be created, named and placed in
// one expression; the wizard matches controls by this name.
template <class W> W *named(W *w, const char *name)
{
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// Spin box over the whole TCP port range, 0 to 65535.
QSpinBox *port(const char *name)
{
  auto *s = named(new QSpinBox, name);
  s->setRange(0, 65535);
  return s;
}

QComboBox *combo(const char *name, const QStringList &items)
{
  auto *c = named(new QComboBox, name);
  c->addItems(items);
  return c;
}

// The entry order gives the combo index that the TLS handlers compare with kTlsImplicit, so
// entries must not be reordered.
const QStringList kTls = {QStringLiteral("keine Verschlüsselung"), QStringLiteral("TLS falls möglich"),
                          QStringLiteral("TLS erforderlich"), QStringLiteral("SSL/TLS")};
// Period choices for the timespan subfolders, from none up to a year.
const QStringList kSpans = {QStringLiteral("keine"), QStringLiteral("Woche"), QStringLiteral("Monat"),
                            QStringLiteral("Quartal"), QStringLiteral("Jahr")};
} // namespace

// All pages are built first, then the values are loaded, and only then are the toggle handlers
// connected; updateEnabled runs once at the end so the enabled states match the loaded check
// boxes.
TFEmailAccountEdit::TFEmailAccountEdit(EmailAccountEditModel &model, const ConnectionTests &tests, QWidget *parent)
    : QDialog(parent), m_model(model), m_tests(tests)
{
  setObjectName(QStringLiteral("TFEmailAccountEdit"));
  setWindowTitle(model.caption());
  auto *top = new QVBoxLayout(this);
  auto *title = named(new QLabel(model.caption()), "lTitle");
  QFont f = title->font();
  f.setBold(true);
  title->setFont(f);
  top->addWidget(title);
  pcPages = named(new QTabWidget, "pcPages");
  top->addWidget(pcPages);

  // Allgemein
  auto *general = new QWidget;
  auto *gf = new QFormLayout(general);
  eEBName = named(new QLineEdit, "eEBName");
  gf->addRow(QStringLiteral("Bezeichnung:"), eEBName);
  eEBAutoReceive = named(new QCheckBox(QStringLiteral("Automatisch auf neue Emails prüfen:")), "eEBAutoReceive");
  eEBAutoReceiveInterval = named(new QSpinBox, "eEBAutoReceiveInterval");
  // At most 1440 minutes, which is one day, between automatic checks.
  eEBAutoReceiveInterval->setRange(1, 1440);
  eEBAutoReceiveInterval->setSuffix(QStringLiteral(" Minuten"));
  gf->addRow(eEBAutoReceive, eEBAutoReceiveInterval);
  // No member keeps this control; it is bound only through its object name.
  gf->addRow(QStringLiteral("Bemerkungen:"), named(new QPlainTextEdit, "eEBBemerkungen"));
  pcPages->addTab(general, QStringLiteral("Allgemein"));

  // Email-Eingang
  auto *in = new QWidget;
  auto *inf = new QFormLayout(in);
  ePop3 = named(new QRadioButton(QStringLiteral("POP3")), "ePop3");
  eIMAP = named(new QRadioButton(QStringLiteral("IMAP")), "eIMAP");
  auto *proto = new QHBoxLayout;
  proto->addWidget(ePop3);
  proto->addWidget(eIMAP);
  proto->addStretch();
  inf->addRow(QStringLiteral("Server-Typ:"), proto);
  eEBMailboxHost = named(new QLineEdit, "eEBMailboxHost");
  inf->addRow(QStringLiteral("Mailbox-Server:"), eEBMailboxHost);
  eEBMailboxPort = port("eEBMailboxPort");
  inf->addRow(QStringLiteral("Port:"), eEBMailboxPort);
  inf->addRow(QStringLiteral("Benutzername:"), named(new QLineEdit, "eEBMailboxUser"));
  ePasswordMailbox = named(new QLineEdit, "ePasswordMailbox");
  ePasswordMailbox->setEchoMode(QLineEdit::Password);
  inf->addRow(QStringLiteral("Passwort:"), ePasswordMailbox);
  auto *mailboxTls = combo("eEBMailboxTLS", kTls);
  inf->addRow(QStringLiteral("Verschlüsselung:"), mailboxTls);
  // Named after bean fields, so the wizard alone loads and saves these check boxes.
  inf->addRow(QString(), named(new QCheckBox(QStringLiteral("Sichere Anmeldung (CRAM-MD5)")), "eEBMailboxSASL"));
  inf->addRow(QString(), named(new QCheckBox(QStringLiteral("Emails nach dem Abruf auf dem Server löschen")),
                               "eEBMailboxDeleteOnServer"));
  inf->addRow(QStringLiteral("Unterordner im Posteingang:"), combo("eEBMailboxMakeTimespanFolders", kSpans));
  eEBMailboxFilterRecipientsActive = named(new QCheckBox(QStringLiteral("Nur Emails an diese Empfänger abrufen:")),
                                           "eEBMailboxFilterRecipientsActive");
  // Shows a fixed hint text about the recipient filter.
  auto *hint = named(new QPushButton(QStringLiteral("Hinweis")), "bHinweis");
  auto *filterRow = new QHBoxLayout;
  filterRow->addWidget(eEBMailboxFilterRecipientsActive);
  filterRow->addWidget(hint);
  filterRow->addStretch();
  inf->addRow(filterRow);
  eEBMailboxFilterRecipients = named(new QPlainTextEdit, "eEBMailboxFilterRecipients");
  inf->addRow(eEBMailboxFilterRecipients);
  bTestEingang = named(new QPushButton(QStringLiteral("Verbindung testen")), "bTestEingang");
  inf->addRow(bTestEingang);
  pcPages->addTab(in, QStringLiteral("Email-Eingang"));

  // Email-Ausgang
  auto *out = new QWidget;
  auto *of = new QFormLayout(out);
  of->addRow(QStringLiteral("Absender-Email:"), named(new QLineEdit, "eEBSmtpSenderEmail"));
  of->addRow(QStringLiteral("Absender-Name:"), named(new QLineEdit, "eEBSmtpSenderName"));
  of->addRow(QStringLiteral("Antwort an (nur falls abweichend):"), named(new QLineEdit, "eEBSmtpReplyTo"));
  of->addRow(QStringLiteral("Organisation:"), named(new QLineEdit, "eEBSmtpSenderOrganisation"));
  eEBSmtpHost = named(new QLineEdit, "eEBSmtpHost");
  of->addRow(QStringLiteral("Smtp-Server:"), eEBSmtpHost);
  auto *smtpPort = port("eEBSmtpPort");
  of->addRow(QStringLiteral("Port:"), smtpPort);
  eEBSmtpLoginRequired = named(new QCheckBox(QStringLiteral("Server erfordert Anmeldung")), "eEBSmtpLoginRequired");
  of->addRow(QString(), eEBSmtpLoginRequired);
  eEBSmtpUser = named(new QLineEdit, "eEBSmtpUser");
  of->addRow(QStringLiteral("Benutzername:"), eEBSmtpUser);
  ePasswordSmtp = named(new QLineEdit, "ePasswordSmtp");
  ePasswordSmtp->setEchoMode(QLineEdit::Password);
  of->addRow(QStringLiteral("Passwort:"), ePasswordSmtp);
  auto *smtpTls = combo("eEBSmtpTLS", kTls);
  of->addRow(QStringLiteral("Verschlüsselung:"), smtpTls);
  of->addRow(QString(), named(new QCheckBox(QStringLiteral("Sichere Anmeldung (CRAM-MD5)")), "eEBSmtpSASL"));
  of->addRow(QStringLiteral("Unterordner in Gesendet:"), combo("eEBSmtpMakeTimespanFolders", kSpans));
  of->addRow(QStringLiteral("Signatur anhängen:"), named(new QPlainTextEdit, "eEBSmtpAttachment"));
  bTestAusgang = named(new QPushButton(QStringLiteral("Verbindung testen")), "bTestAusgang");
  of->addRow(bTestAusgang);
  pcPages->addTab(out, QStringLiteral("Email-Ausgang"));

  // Rechte
  auto *rights = new QWidget;
  auto *rl = new QVBoxLayout(rights);
  cNotUseMitarbeiterAccountRights =
      named(new QCheckBox(QStringLiteral("Vollrechte für ALLE Mitarbeiter für ALLE Email-Konten")),
            "cNotUseMitarbeiterAccountRights");
  rl->addWidget(cNotUseMitarbeiterAccountRights);
  // The columns are the employee name, a level combo box and a default-account check box.
  gridRechte = named(new QTableWidget(0, 3), "gridRechte");
  gridRechte->setHorizontalHeaderLabels(
      {QStringLiteral("Mitarbeiter"), QStringLiteral("Rechte"), QStringLiteral("Standard-Konto")});
  // The level column takes the spare width.
  gridRechte->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  gridRechte->verticalHeader()->hide();
  rl->addWidget(gridRechte);
  pcPages->addTab(rights, QStringLiteral("Rechte"));

  auto *buttons = new QDialogButtonBox;
  named(buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole), "bOK");
  named(buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole), "bAbbrechen");
  top->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  // Values in.
  fv::BeanValues values(*model.account());
  // Copies the bean's fields into every control whose name starts with the prefix.
  TEntityBeanPresentationWizard().SetEntityBeanValuesToForm(&values, this, kPrefix);
  (model.account()->GetMailboxType() == TEBEmailAccount::EMIMAP ? eIMAP : ePop3)->setChecked(true);
  // Each password is read through the model; when reading fails, the reason is shown as
  // placeholder text. textEdited fires only when the user types, not on setText, so each flag
  // marks only a password the user actually changed.
  for (AccountPassword which : {AccountPassword::Mailbox, AccountPassword::Smtp}) {
    QString problem;
    QLineEdit *edit = which == AccountPassword::Mailbox ? ePasswordMailbox : ePasswordSmtp;
    edit->setText(model.password(which, &problem));
    if (!problem.isEmpty()) edit->setPlaceholderText(problem);
    connect(edit, &QLineEdit::textEdited, this, [this, which] { m_passwordsTyped[int(which)] = true; });
  }
  // The check box is the inverse of rightsInForce: checked gives every employee full rights.
  cNotUseMitarbeiterAccountRights->setChecked(!model.rightsInForce());
  fillRights();

  // SwitchProtocol supplies the port and host for the chosen protocol. It runs only on clicked,
  // which Qt sends for user clicks, so the loaded port and host survive opening the dialog.
  auto protocol = [this](bool imap) {
    const ProtocolSwitch s = SwitchProtocol(imap, eEBMailboxHost->text());
    eEBMailboxPort->setValue(s.port);
    eEBMailboxHost->setText(s.host);
  };
  connect(ePop3, &QRadioButton::clicked, this, [protocol] { protocol(false); });
  connect(eIMAP, &QRadioButton::clicked, this, [protocol] { protocol(true); });
  // Servers speaking TLS from the first byte listen on their own ports.
  connect(mailboxTls, &QComboBox::activated, this, [this](int i) {
    // activated fires only on a user's choice. The implicit-TLS port follows the protocol selected
    // at that moment; every other choice leaves the port alone.
    if (i == kTlsImplicit) eEBMailboxPort->setValue(ImplicitTlsPort(eIMAP->isChecked() ? Server::Imap : Server::Pop3));
  });
  connect(smtpTls, &QComboBox::activated, this, [smtpPort](int i) {
    if (i == kTlsImplicit) smtpPort->setValue(ImplicitTlsPort(Server::Smtp));
  });
  // These four check boxes enable other controls, so any toggle refreshes the enabled states.
  for (QCheckBox *c : {eEBAutoReceive, eEBSmtpLoginRequired, eEBMailboxFilterRecipientsActive,
                       cNotUseMitarbeiterAccountRights})
    connect(c, &QCheckBox::toggled, this, &TFEmailAccountEdit::updateEnabled);
  connect(hint, &QPushButton::clicked, this, [] { fv::showInfo(RecipientFilterHint(), QStringLiteral("Hinweis")); });
  connect(bTestEingang, &QPushButton::clicked, this, [this] { testConnection(true); });
  connect(bTestAusgang, &QPushButton::clicked, this, [this] { testConnection(false); });
  // A test the caller did not provide leaves its button disabled.
  bTestEingang->setEnabled(bool(m_tests.incoming));
  bTestAusgang->setEnabled(bool(m_tests.outgoing));
  updateEnabled();
  // The dialog always opens on the general page.
  pcPages->setCurrentIndex(0);
  resize(560, 620);
}

// The SMTP user and password need the login box, the interval needs automatic receipt, and the
// recipient list needs its filter box. The grid is disabled while full rights for everybody is
// checked.
void TFEmailAccountEdit::updateEnabled()
{
  const bool login = eEBSmtpLoginRequired->isChecked();
  eEBSmtpUser->setEnabled(login);
  ePasswordSmtp->setEnabled(login);
  eEBAutoReceiveInterval->setEnabled(eEBAutoReceive->isChecked());
  eEBMailboxFilterRecipients->setEnabled(eEBMailboxFilterRecipientsActive->isChecked());
  gridRechte->setEnabled(!cNotUseMitarbeiterAccountRights->isChecked());
}

// Rebuilds the grid from the model's rows, one row each and in the same order; readRights relies
// on this to match rows by index. The name cell is read-only, the combo index is the level from 0
// to 4, and the default cell is a check box.
void TFEmailAccountEdit::fillRights()
{
  const QStringList levels = RightsLevelTexts();
  const auto &rows = m_model.rights();
  gridRechte->setRowCount(int(rows.size()));
  for (int i = 0; i < int(rows.size()); ++i) {
    auto *name = new QTableWidgetItem(rows[size_t(i)].name);
    name->setFlags(name->flags() & ~Qt::ItemIsEditable);
    gridRechte->setItem(i, 0, name);
    auto *level = new QComboBox;
    level->addItems(levels);
    level->setCurrentIndex(rows[size_t(i)].level);
    gridRechte->setCellWidget(i, 1, level);
    auto *def = new QTableWidgetItem;
    def->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    def->setCheckState(rows[size_t(i)].isDefault ? Qt::Checked : Qt::Unchecked);
    gridRechte->setItem(i, 2, def);
  }
  gridRechte->resizeColumnToContents(0);
}

// Writes the grid back into the model's rows in place, matched by index and bounded by both
// counts; only the level and the default flag change.
void TFEmailAccountEdit::readRights()
{
  auto &rows = m_model.rights();
  for (int i = 0; i < int(rows.size()) && i < gridRechte->rowCount(); ++i) {
    if (auto *c = qobject_cast<QComboBox *>(gridRechte->cellWidget(i, 1))) rows[size_t(i)].level = c->currentIndex();
    rows[size_t(i)].isDefault = gridRechte->item(i, 2)->checkState() == Qt::Checked;
  }
}

// The order is: wizard fields, mailbox type, edited passwords, grid, and last the model's Save. A
// wizard failure or a non-empty error text returns false and keeps the dialog open. Warnings are
// shown one by one but do not stop the save. The caption is refreshed because the name may have
// changed.
bool TFEmailAccountEdit::save()
{
  fv::BeanValues values(*m_model.account());
  if (!TEntityBeanPresentationWizard().GetEntityBeanValuesFromForm(values, this, kPrefix)) return false;
  m_model.account()->SetMailboxType(eIMAP->isChecked() ? TEBEmailAccount::EMIMAP : TEBEmailAccount::EMPOP3);
  if (m_passwordsTyped[0]) m_model.setPassword(AccountPassword::Mailbox, ePasswordMailbox->text());
  if (m_passwordsTyped[1]) m_model.setPassword(AccountPassword::Smtp, ePasswordSmtp->text());
  readRights();
  QStringList warnings;
  // The callback lets Save ask kCreateFoldersQuestion before it goes on.
  const QString error = m_model.Save(cNotUseMitarbeiterAccountRights->isChecked(),
                                     [] { return fv::confirm(kCreateFoldersQuestion); }, &warnings);
  if (!error.isEmpty()) {
    fv::showWarning(error);
    return false;
  }
  for (const QString &w : warnings) fv::showWarning(w);
  setWindowTitle(m_model.caption());
  return true;
}

// The dialog closes only when saving succeeded; otherwise it stays open with the entered values.
void TFEmailAccountEdit::accept()
{
  if (save()) QDialog::accept();
}

// The user must confirm with OK because the test saves the dialog first; a cancelled question or a
// failed save runs no test. The outgoing question's text depends on the product's e-mail module.
void TFEmailAccountEdit::testConnection(bool incoming)
{
  const QString question =
      incoming ? QStringLiteral("Die Verbindung zum Email-Eingangsserver wird jetzt getestet.\r\nIhre Änderungen werden "
                                "vorher gespeichert.")
               : fv::mail::OutgoingTestQuestion(fv::Product().Module.Email);
  if (fv::ask(question, fv::mbOK | fv::mbCancel, fv::mbOK) != fv::mbOK) return;
  if (!save()) return;
  const auto &test = incoming ? m_tests.incoming : m_tests.outgoing;
  // The test's result text is shown as information.
  if (test) fv::showInfo(test(m_model.account()));
}
