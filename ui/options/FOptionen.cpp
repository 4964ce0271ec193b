/*
 * Builds the options dialog: a navigation list beside a stack with one panel per page, all panels
 * built in the constructor, each control writing its changes straight into OptionenModel. Values
 * travel from the model into the controls only through loadPage, which fills a page the first time
 * showModelPage shows it, with m_noEvents set so the fills are not written back. start must run
 * before exec: it opens the model, which decides the current page and whether OK is enabled.
 * Account editing, folder choosing and URL opening come from the hooks.
 */
#include "ui/options/FOptionen.h"

#include "core/Exception.h"
#include "core/Help.h"
#include "db/SecretStore.h"
#include "platform/Notifier.h"
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace fv {

namespace {

// Role under which each navigation item stores its page ID; a row is mapped to a page through this
// value, not through its index.
constexpr int kPageRole = Qt::UserRole + 1;

// Sets the object name and returns the same pointer, so a widget can be created, named and stored
// in one expression.
template <class W> W *named(W *w, const char *name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

QLabel *note(const QString &text, QWidget *parent) {
  auto *l = new QLabel(text, parent);
  l->setWordWrap(true);
  return l;
}

} // namespace

TFOptionen::TFOptionen(OptionenModel &model, OptionenDialogHooks hooks, QWidget *parent)
    : QDialog(parent), m_model(model), m_hooks(std::move(hooks)) {
  setObjectName(QStringLiteral("FOptionen"));
  setWindowTitle(QStringLiteral("Optionen"));
  resize(760, 520);
  auto *layout = new QVBoxLayout(this);
  auto *body = new QHBoxLayout;
  layout->addLayout(body, 1);
  lbNavigation = named(new QListWidget(this), "lbNavigation");
  lbNavigation->setFixedWidth(190);
  body->addWidget(lbNavigation);
  PageControl = named(new QStackedWidget(this), "PageControl");
  body->addWidget(PageControl, 1);
  // Items follow pageOrder, so an item's row equals its page's index in pageOrder; showModelPage
  // relies on this when it sets the current row.
  for (int page : OptionenModel::pageOrder()) {
    auto *item = new QListWidgetItem(OptionenModel::pageCaption(page), lbNavigation);
    item->setData(kPageRole, page);
  }
  // Every page is built here, so every control pointer used by loadPage and updateEnabled exists
  // before any page is shown. The values come later, in loadPage.
  buildInternet();
  buildBackup();
  buildTree();
  buildServer();
  buildNumbers();
  buildUpdate();
  buildEmail();
  buildInfo();
  connect(lbNavigation, &QListWidget::itemClicked, this,
          [this](QListWidgetItem *item) { navigationClicked(lbNavigation->row(item)); });

  auto *buttons = new QDialogButtonBox(this);
  // The OK button is kept so that start can disable it when the model is read-only.
  bOK = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  bOK->setObjectName(QStringLiteral("bOK"));
  buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole)->setObjectName(QStringLiteral("bAbbrechen"));
  QPushButton *hilfe = buttons->addButton(QStringLiteral("Hilfe"), QDialogButtonBox::HelpRole);
  hilfe->setObjectName(QStringLiteral("bHilfe"));
  connect(buttons, &QDialogButtonBox::accepted, this, &TFOptionen::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TFOptionen::reject);
  // The help button has HelpRole, so it neither accepts nor rejects the dialog; its click only
  // opens the help keyword.
  connect(hilfe, &QPushButton::clicked, this, [] { ShowHelpKeyword(QStringLiteral("anpassen_optionen")); });
  layout->addWidget(buttons);
}

QWidget *TFOptionen::newPage(int page) {
  auto *w = new QWidget(PageControl);
  // Page 3, for example, gets the object name "Panel3". m_pages maps the page ID to its panel for
  // showModelPage.
  w->setObjectName(QStringLiteral("Panel") + QString::number(page));
  PageControl->addWidget(w);
  m_pages.insert(page, w);
  return w;
}

void TFOptionen::start(int mode, bool allowSelect) {
  // The model must be opened first, because readOnly and the current page used below come from it.
  m_model.open(mode, allowSelect);
  bOK->setEnabled(!m_model.readOnly());
  showModelPage();
}

void TFOptionen::navigationClicked(int row) {
  // Ignores clicks while showModelPage is setting the selection itself.
  if (m_noEvents) return;
  // The model chooses the page; the panel shown is whatever currentPage reports afterwards, not
  // necessarily the row that was clicked.
  m_model.selectPage(lbNavigation->item(row)->data(kPageRole).toInt());
  showModelPage();
}

void TFOptionen::showModelPage() {
  const int page = m_model.currentPage();
  // Each page is filled from the model only once. After that its controls already hold the model's
  // values, because every edit is written through.
  if (!m_loaded.contains(page)) loadPage(page);
  PageControl->setCurrentWidget(m_pages.value(page));
  // Selecting items from code must not count as the user navigating, so events stay off until the
  // selection matches the page.
  m_noEvents = true;
  for (int i = 0; i < lbNavigation->count(); ++i)
    lbNavigation->item(i)->setSelected(lbNavigation->item(i)->data(kPageRole).toInt() == page);
  lbNavigation->setCurrentRow(OptionenModel::pageOrder().indexOf(page), QItemSelectionModel::SelectCurrent);
  m_noEvents = false;
}

// Puts the model's values of a freshly filled page into the controls.
void TFOptionen::loadPage(int page) {
  // The page is marked before it is filled, so a repeated showModelPage never reloads it.
  m_loaded.insert(page);
  // The setters below emit the same change signals as user edits. With m_noEvents set, the
  // handlers neither write the values back nor run their side work, such as setNumberOn.
  m_noEvents = true;
  switch (page) {
  case opInternet: {
    const auto &v = m_model.internet;
    cbProxy->setChecked(v.proxy);
    eProxyServer->setText(v.host);
    eProxyPort->setValue(v.port);
    eProxyUser->setText(v.user);
    eProxyPassword->setText(v.password);
    // When the stored password cannot be read, the field stays empty and the placeholder says a
    // password is stored. The tool tip carries the model's problem text.
    eProxyPassword->setPlaceholderText(v.passwordUnreadable ? QStringLiteral("(gespeichert, hier nicht lesbar)") : QString());
    eProxyPassword->setToolTip(v.passwordProblem);
    break;
  }
  case opDatensicherung: {
    const auto &v = m_model.backup;
    eBackupFolder->setText(v.folder);
    lBackupFolderInfo->setText(OptionenModel::folderInfo(v.folder));
    eBackupCount->setValue(v.count);
    cbBackupPeriod->setCurrentIndex(v.period);
    lbBackupUsers->clear();
    for (int i = 0; i < v.entries.size(); ++i) {
      auto *item = new QListWidgetItem(v.entries[i], lbBackupUsers);
      item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
      // value(i) returns false when checked has fewer entries than entries, so those users show as
      // unchecked.
      item->setCheckState(v.checked.value(i) ? Qt::Checked : Qt::Unchecked);
    }
    break;
  }
  case opNavigationsbaum: {
    gridTypes->setRowCount(int(m_model.tree.size()));
    for (int r = 0; r < m_model.tree.size(); ++r) {
      auto *typ = new QTableWidgetItem(m_model.tree[r].caption);
      // The type column is enabled but neither editable nor checkable; only column 1 can be
      // toggled.
      typ->setFlags(Qt::ItemIsEnabled);
      gridTypes->setItem(r, 0, typ);
      auto *show = new QTableWidgetItem;
      show->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
      show->setCheckState(m_model.tree[r].show ? Qt::Checked : Qt::Unchecked);
      gridTypes->setItem(r, 1, show);
    }
    break;
  }
  case opServer: loadServer(); break;
  case opStammnummern:
    // Runs to the shorter of the model's rows and the five rows built here, so extra model rows
    // are not shown.
    for (int r = 0; r < m_model.numbers.size() && r < cbNumber.size(); ++r) {
      cbNumber[r]->setText(m_model.numbers[r].caption);
      cbNumber[r]->setChecked(m_model.numbers[r].on);
      eNumberFrom[r]->setValue(m_model.numbers[r].from);
      eNumberTo[r]->setValue(m_model.numbers[r].to);
    }
    break;
  case opUpdate: cbUpdate->setCurrentIndex(m_model.updatePeriod); break;
  case opEmail:
    // While auto-exclusive is on, unchecking the checked button is ignored. With it switched off,
    // a program value other than 1 or 2 leaves both buttons unchecked; for example, 0 shows
    // neither.
    rbIntegriert->setAutoExclusive(false);
    rbStandard->setAutoExclusive(false);
    rbIntegriert->setChecked(m_model.email.program == 1);
    rbStandard->setChecked(m_model.email.program == 2);
    rbIntegriert->setAutoExclusive(true);
    rbStandard->setAutoExclusive(true);
    cbHtmlAsText->setChecked(m_model.email.htmlAsText);
    cbNoExternalPictures->setChecked(m_model.email.noExternalPictures);
    refreshAccounts();
    break;
  case opInfoCenter:
    cbInfoEmails->setCurrentIndex(m_model.infoEmails);
    cbInfoAtStart->setChecked(m_model.infoAtStart);
    break;
  }
  m_noEvents = false;
  // Enabling depends on the values just loaded, so it runs after events are back on.
  updateEnabled();
}

// Covers the controls of every page, loaded or not. This works because the constructor builds all
// pages.
void TFOptionen::updateEnabled() {
  const bool proxy = cbProxy->isChecked();
  for (QWidget *w : {static_cast<QWidget *>(eProxyServer), static_cast<QWidget *>(eProxyPort),
                     static_cast<QWidget *>(eProxyUser), static_cast<QWidget *>(eProxyPassword)})
    w->setEnabled(proxy);
  for (int r = 0; r < cbNumber.size(); ++r) {
    eNumberFrom[r]->setEnabled(cbNumber[r]->isChecked());
    eNumberTo[r]->setEnabled(cbNumber[r]->isChecked());
  }
  const bool integrated = m_model.accountControlsEnabled();
  // Account changes are written at once: without the lock they stay closed.
  const bool writable = integrated && !m_model.readOnly();
  gridAccounts->setEnabled(integrated);
  cbHtmlAsText->setEnabled(integrated);
  cbNoExternalPictures->setEnabled(integrated);
  // Each account button needs the integrated program, a writable model and its matching hook; an
  // unset hook leaves the button disabled.
  bAccountNeu->setEnabled(writable && bool(m_hooks.editAccount));
  bAccountBearbeiten->setEnabled(writable && bool(m_hooks.editAccount));
  bAccountLoeschen->setEnabled(writable && bool(m_hooks.deleteAccount));
}

// ------------------------------------------------------------------ pages

void TFOptionen::buildInternet() {
  QWidget *p = newPage(opInternet);
  auto *form = new QFormLayout(p);
  cbProxy = named(new QCheckBox(QStringLiteral("Die Verbindung zum Internet benötigt einen Proxy:"), p), "cbProxy");
  form->addRow(cbProxy);
  eProxyServer = named(new QLineEdit(p), "eProxyServer");
  form->addRow(QStringLiteral("Server:"), eProxyServer);
  eProxyPort = named(new QSpinBox(p), "eProxyPort");
  // The full TCP port range, so the spin box cannot hold a value outside it.
  eProxyPort->setRange(0, 65535);
  form->addRow(QStringLiteral("Port:"), eProxyPort);
  eProxyUser = named(new QLineEdit(p), "eProxyUser");
  form->addRow(QStringLiteral("Username:"), eProxyUser);
  eProxyPassword = named(new QLineEdit(p), "eProxyPassword");
  eProxyPassword->setEchoMode(QLineEdit::Password);
  eProxyPassword->setMaxLength(100);  // encrypted, it still fits the setting's 250 characters
  form->addRow(QStringLiteral("Passwort:"), eProxyPassword);
  // Toggling the proxy stores only the flag; the dependent fields are enabled or disabled through
  // updateEnabled.
  connect(cbProxy, &QCheckBox::toggled, this, [this](bool on) {
    if (m_noEvents) return;
    m_model.internet.proxy = on;
    updateEnabled();
  });
  connect(eProxyServer, &QLineEdit::textChanged, this, [this](const QString &t) { if (!m_noEvents) m_model.internet.host = t; });
  connect(eProxyPort, &QSpinBox::valueChanged, this, [this](int v) { if (!m_noEvents) m_model.internet.port = v; });
  connect(eProxyUser, &QLineEdit::textChanged, this, [this](const QString &t) { if (!m_noEvents) m_model.internet.user = t; });
  connect(eProxyPassword, &QLineEdit::textChanged, this,
          [this](const QString &t) { if (!m_noEvents) m_model.internet.password = t; });
}

void TFOptionen::buildBackup() {
  QWidget *p = newPage(opDatensicherung);
  auto *v = new QVBoxLayout(p);
  v->addWidget(new QLabel(QStringLiteral("Ordner für die Sicherungsdateien:"), p));
  auto *row = new QHBoxLayout;
  eBackupFolder = named(new QLineEdit(p), "eBackupFolder");
  auto *choose = named(new QPushButton(QStringLiteral("..."), p), "bBackupFolder");
  choose->setToolTip(QStringLiteral("Ordner auswählen"));
  auto *show = named(new QPushButton(QStringLiteral("anzeigen"), p), "bBackupFolderAnzeigen");
  show->setToolTip(QStringLiteral("Den Ordner im Dateimanager öffnen"));
  row->addWidget(eBackupFolder, 1);
  row->addWidget(choose);
  row->addWidget(show);
  v->addLayout(row);
  lBackupFolderInfo = named(new QLabel(p), "lBackupFolderInfo");
  v->addWidget(lBackupFolderInfo);
  auto *form = new QFormLayout;
  eBackupCount = named(new QSpinBox(p), "eBackupCount");
  eBackupCount->setRange(0, 9999);
  form->addRow(QStringLiteral("Maximale Anzahl von Sicherungsdateien:"), eBackupCount);
  cbBackupPeriod = named(new QComboBox(p), "cbBackupPeriod");
  cbBackupPeriod->addItems(OptionenModel::backupPeriods());
  form->addRow(QStringLiteral("Häufigkeit:"), cbBackupPeriod);
  v->addLayout(form);
  v->addWidget(new QLabel(QStringLiteral("Automatische Sicherung durchführen bei"), p));
  lbBackupUsers = named(new QListWidget(p), "lbBackupUsers");
  v->addWidget(lbBackupUsers, 1);
  // The folder info is refreshed on each change as well as in loadPage, so the label follows the
  // typing.
  connect(eBackupFolder, &QLineEdit::textChanged, this, [this](const QString &t) {
    if (m_noEvents) return;
    m_model.backup.folder = t;
    lBackupFolderInfo->setText(OptionenModel::folderInfo(t));
  });
  connect(choose, &QPushButton::clicked, this, [this] {
    const QString start = eBackupFolder->text().trimmed();
    // A set hook takes precedence over the desktop's folder chooser. An empty result counts as
    // cancelled and leaves the field alone. Setting the text fires textChanged, which stores the
    // folder in the model.
    const QString chosen = m_hooks.chooseFolder
                               ? m_hooks.chooseFolder(this, start)
                               : QFileDialog::getExistingDirectory(this, QStringLiteral("Ordner für die Sicherungsdateien"), start);
    if (!chosen.isEmpty()) eBackupFolder->setText(chosen);
  });
  connect(show, &QPushButton::clicked, this, [this] {
    // An empty result from folderToOpen means there is nothing to open, and the user is told so.
    // Without an openUrl hook the click does nothing.
    const QString folder = OptionenModel::folderToOpen(eBackupFolder->text());
    if (folder.isEmpty()) {
      showInfo(QStringLiteral("Der Ordner existiert nicht."));
      return;
    }
    const QUrl url = QUrl::fromLocalFile(folder);
    if (m_hooks.openUrl) m_hooks.openUrl(url);
  });
  connect(eBackupCount, &QSpinBox::valueChanged, this, [this](int n) { if (!m_noEvents) m_model.backup.count = n; });
  connect(cbBackupPeriod, &QComboBox::currentIndexChanged, this, [this](int i) { if (!m_noEvents) m_model.backup.period = i; });
  connect(lbBackupUsers, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
    if (m_noEvents) return;
    const int r = lbBackupUsers->row(item);
    // Rows beyond the model's checked list are ignored, so the handler never writes past its end.
    if (r >= 0 && r < m_model.backup.checked.size()) m_model.backup.checked[r] = item->checkState() == Qt::Checked;
  });
}

void TFOptionen::buildTree() {
  QWidget *p = newPage(opNavigationsbaum);
  auto *v = new QVBoxLayout(p);
  gridTypes = named(new QTableWidget(0, 2, p), "gridTypes");
  gridTypes->setHorizontalHeaderLabels({QStringLiteral("Typ"), QStringLiteral("Im Baum anzeigen")});
  gridTypes->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  gridTypes->verticalHeader()->hide();
  v->addWidget(gridTypes, 1);
  v->addWidget(note(QStringLiteral("Die Änderungen werden beim nächsten Programmstart wirksam."), p));
  connect(gridTypes, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
    // Only check changes in column 1 are stored, and only for rows the model has.
    if (m_noEvents || item->column() != 1 || item->row() >= m_model.tree.size()) return;
    m_model.tree[item->row()].show = item->checkState() == Qt::Checked;
  });
}

void TFOptionen::buildServer() {
  QWidget *p = newPage(opServer);
  auto *form = new QFormLayout(p);
  lServerCaption = named(new QLabel(QStringLiteral("Server:"), p), "lServerCaption");
  lServer = named(new QLabel(p), "lServer");
  bServerAendern = named(new QPushButton(QStringLiteral("Ändern"), p), "bServerAendern");
  bServerAendern->setToolTip(QStringLiteral("Mit einem anderen Datenbankserver verbinden"));
  auto *row = new QHBoxLayout;
  row->addWidget(lServer, 1);
  row->addWidget(bServerAendern);
  form->addRow(lServerCaption, row);
  lLanguageCaption = new QLabel(QStringLiteral("Sprache:"), p);
  lLanguage = named(new QLabel(p), "lLanguage");
  form->addRow(lLanguageCaption, lLanguage);
  lVersionCaption = new QLabel(QStringLiteral("Version:"), p);
  lVersion = named(new QLabel(p), "lVersion");
  lVersion->setWordWrap(true);
  form->addRow(lVersionCaption, lVersion);
  lDatabaseName = named(new QLabel(p), "lDatabaseName");
  lDatabaseName->setTextInteractionFlags(Qt::TextSelectableByMouse);
  form->addRow(QStringLiteral("Datenbankname:"), lDatabaseName);
  lDatabaseSize = named(new QLabel(p), "lDatabaseSize");
  form->addRow(QStringLiteral("Datenbankgröße:"), lDatabaseSize);
  connect(bServerAendern, &QPushButton::clicked, this, [this] {
    // The model makes the change, and the labels are then re-read from the model's server values,
    // the only source they show.
    m_model.changeServer();
    loadServer();
  });
}

void TFOptionen::loadServer() {
  const OptionenModel::Server &s = m_model.server;
  lServerCaption->setText(s.serverLabel);
  lServer->setText(s.serverText);
  bServerAendern->setVisible(s.changeVisible);
  // The language and version rows are shown or hidden together with their captions.
  for (QWidget *w : {lLanguageCaption, lLanguage, lVersionCaption, lVersion}) w->setVisible(s.detailsVisible);
  lLanguage->setText(s.language);
  lVersion->setText(s.version);
  lDatabaseName->setText(s.databaseName);
  lDatabaseSize->setText(s.databaseSize);
  lDatabaseSize->setToolTip(s.databaseHint);
}

void TFOptionen::buildNumbers() {
  QWidget *p = newPage(opStammnummern);
  auto *grid = new QGridLayout(p);
  grid->addWidget(new QLabel(QStringLiteral("Nummernbereich von"), p), 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Nummernbereich bis"), p), 0, 2);
  // Builds five fixed rows below the heading in row 0, so rows 1 to 5 hold the ranges and row 6
  // takes the spare height.
  for (int r = 0; r < 5; ++r) {
    auto *cb = new QCheckBox(p);
    cb->setObjectName(QStringLiteral("cbNummer") + QString::number(r));
    auto spin = [p](const QString &name) {
      auto *s = new QSpinBox(p);
      s->setObjectName(name);
      // Both bounds allow up to nine digits on either side of zero.
      s->setRange(-999999999, 999999999);
      return s;
    };
    QSpinBox *from = spin(QStringLiteral("eNummerVon") + QString::number(r));
    QSpinBox *to = spin(QStringLiteral("eNummerBis") + QString::number(r));
    grid->addWidget(cb, r + 1, 0);
    grid->addWidget(from, r + 1, 1);
    grid->addWidget(to, r + 1, 2);
    cbNumber << cb;
    eNumberFrom << from;
    eNumberTo << to;
    connect(cb, &QCheckBox::toggled, this, [this, r](bool on) {
      if (m_noEvents) return;
      // setNumberOn applies the model's rule for switching a row on or off and may change other
      // rows too. So every checkbox is re-read from the model with events off, and the spin boxes
      // then follow through updateEnabled.
      m_model.setNumberOn(r, on);
      m_noEvents = true;
      for (int i = 0; i < cbNumber.size() && i < m_model.numbers.size(); ++i) cbNumber[i]->setChecked(m_model.numbers[i].on);
      m_noEvents = false;
      updateEnabled();
    });
    connect(from, &QSpinBox::valueChanged, this, [this, r](int v) {
      // r is captured by value for each row; the size check ignores rows the model does not have.
      if (!m_noEvents && r < m_model.numbers.size()) m_model.numbers[r].from = v;
    });
    connect(to, &QSpinBox::valueChanged, this, [this, r](int v) {
      if (!m_noEvents && r < m_model.numbers.size()) m_model.numbers[r].to = v;
    });
  }
  grid->setRowStretch(6, 1);
}

void TFOptionen::buildUpdate() {
  QWidget *p = newPage(opUpdate);
  auto *v = new QVBoxLayout(p);
  v->addWidget(note(QStringLiteral("Automatisch prüfen, ob eine Software-Aktualisierung zur Verfügung steht:"), p));
  cbUpdate = named(new QComboBox(p), "cbUpdate");
  cbUpdate->addItems(OptionenModel::updatePeriods());
  v->addWidget(cbUpdate);
  v->addStretch(1);
  connect(cbUpdate, &QComboBox::currentIndexChanged, this, [this](int i) { if (!m_noEvents) m_model.updatePeriod = i; });
}

void TFOptionen::transferKey(bool exporting) {
  const SecretStore *secrets = m_model.secrets();
  // Without a secret store there is no key to move; the key buttons are disabled in that case as
  // well.
  if (!secrets) return;
  QFileDialog dialog(this, exporting ? QStringLiteral("Schlüssel exportieren") : QStringLiteral("Schlüssel importieren"));
  dialog.setObjectName(QStringLiteral("dlgKeyFile"));
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(exporting ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(exporting ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setNameFilter(QStringLiteral("Schlüsseldatei (*.key)"));
  // Suggests secrets.key as the file name. Export accepts any file name, while import needs an
  // existing file.
  dialog.selectFile(QStringLiteral("secrets.key"));
  // Cancelling, or accepting with no file, returns without touching the store.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const QString file = dialog.selectedFiles().first();
  try {
    if (exporting) {
      secrets->exportKey(file);
      showInfo(QStringLiteral("Der Schlüssel wurde nach \"%1\" exportiert. Kopieren Sie die Datei auf die anderen "
                              "Arbeitsplätze und löschen Sie sie danach.")
                   .arg(file));
    } else {
      secrets->importKey(file);
      showInfo(QStringLiteral("Der Schlüssel wurde übernommen (\"%1\").").arg(secrets->keyFile()));
    }
  } catch (const std::exception &e) {
    showError(errorMessage(e));
  }
}

void TFOptionen::buildEmail() {
  QWidget *p = newPage(opEmail);
  auto *v = new QVBoxLayout(p);
  rbIntegriert = named(new QRadioButton(QStringLiteral("Integriertes Emailprogramm zum Verschicken "), p), "rbIntegriert");
  rbStandard = named(new QRadioButton(QStringLiteral("Standard-Emailprogramm zum Versenden benutzen"), p), "rbStandard");
  v->addWidget(rbIntegriert);
  gridAccounts = named(new QTreeWidget(p), "gridAccounts");
  gridAccounts->setRootIsDecorated(false);
  gridAccounts->setHeaderLabels({QStringLiteral("Email-Konten"), QStringLiteral("Mailbox-Server"),
                                 QStringLiteral("Smtp-Server"), QStringLiteral("Auto")});
  auto *row = new QHBoxLayout;
  row->addWidget(gridAccounts, 1);
  auto *buttons = new QVBoxLayout;
  bAccountNeu = named(new QPushButton(QStringLiteral("Neu"), p), "bAccountNeu");
  bAccountBearbeiten = named(new QPushButton(QStringLiteral("Bearbeiten"), p), "bAccountBearbeiten");
  bAccountLoeschen = named(new QPushButton(QStringLiteral("Löschen"), p), "bAccountLoeschen");
  bAccountNeu->setToolTip(QStringLiteral("Ein neues Email-Konto anlegen"));
  bAccountBearbeiten->setToolTip(QStringLiteral("Das ausgewählte Email-Konto bearbeiten"));
  bAccountLoeschen->setToolTip(QStringLiteral("Das ausgewählte Email-Konto mit seinen Emails löschen"));
  for (QPushButton *b : {bAccountNeu, bAccountBearbeiten, bAccountLoeschen}) buttons->addWidget(b);
  buttons->addStretch(1);
  // The key of the stored passwords travels to the other workstations by hand.
  bKeyExport = named(new QPushButton(QStringLiteral("Schlüssel exportieren…"), p), "bKeyExport");
  bKeyImport = named(new QPushButton(QStringLiteral("Schlüssel importieren…"), p), "bKeyImport");
  // Both key buttons depend only on whether the model has a secret store; updateEnabled never
  // changes them.
  bKeyExport->setEnabled(m_model.secrets() != nullptr);
  bKeyImport->setEnabled(m_model.secrets() != nullptr);
  buttons->addWidget(bKeyExport);
  buttons->addWidget(bKeyImport);
  connect(bKeyExport, &QPushButton::clicked, this, [this] { transferKey(true); });
  connect(bKeyImport, &QPushButton::clicked, this, [this] { transferKey(false); });
  row->addLayout(buttons);
  v->addLayout(row, 1);
  cbHtmlAsText = named(new QCheckBox(QStringLiteral("Html-Emails als Text anzeigen (siehe Hilfe)"), p), "cbHtmlAsText");
  cbNoExternalPictures = named(new QCheckBox(QStringLiteral("Keine externen Bilder in Emails laden (siehe Hilfe)"), p),
                               "cbNoExternalPictures");
  v->addWidget(cbHtmlAsText);
  v->addWidget(cbNoExternalPictures);
  v->addWidget(rbStandard);
  auto program = [this] {
    if (m_noEvents) return;
    // Switching programs fires toggled on both buttons, once off and once on. Each call reads both
    // buttons, so both calls give the same result: with the integrated button checked it is 1.
    // When neither button is checked, the previous value is kept.
    m_model.email.program = rbIntegriert->isChecked() ? 1 : rbStandard->isChecked() ? 2 : m_model.email.program;
    updateEnabled();
  };
  connect(rbIntegriert, &QRadioButton::toggled, this, program);
  connect(rbStandard, &QRadioButton::toggled, this, program);
  connect(cbHtmlAsText, &QCheckBox::toggled, this, [this](bool on) { if (!m_noEvents) m_model.email.htmlAsText = on; });
  connect(cbNoExternalPictures, &QCheckBox::toggled, this,
          [this](bool on) { if (!m_noEvents) m_model.email.noExternalPictures = on; });
  auto selected = [this] {
    QTreeWidgetItem *item = gridAccounts->currentItem();
    // Each account ID is stored in column 0. The result 0 means there is no current item, and 0 is
    // also the ID passed for a new account.
    return item ? item->data(0, Qt::UserRole).toInt() : 0;
  };
  auto edit = [this, selected](bool isNew) {
    // A double-click reaches this code even when the button is disabled, so the button's enabled
    // state serves as the gate here.
    if (!m_hooks.editAccount || !bAccountBearbeiten->isEnabled()) return;
    const int id = isNew ? 0 : selected();
    if (!isNew && id == 0) {
      showInfo(OptionenModel::kSelectAccountText);
      return;
    }
    // The list is rebuilt only when the account dialog reports OK.
    if (m_hooks.editAccount(this, id)) refreshAccounts();
  };
  connect(bAccountNeu, &QPushButton::clicked, this, [edit] { edit(true); });
  connect(bAccountBearbeiten, &QPushButton::clicked, this, [edit] { edit(false); });
  connect(gridAccounts, &QTreeWidget::itemDoubleClicked, this, [edit] { edit(false); });
  connect(bAccountLoeschen, &QPushButton::clicked, this, [this, selected] {
    const int id = selected();
    if (!m_hooks.deleteAccount || !bAccountLoeschen->isEnabled()) return;
    if (id == 0) {
      showInfo(OptionenModel::kSelectAccountDeleteText);
      return;
    }
    // The wait cursor is restored both on a normal return and before rethrowing, so an exception
    // from the hook cannot leave it set.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool deleted = false;
    try {
      deleted = m_hooks.deleteAccount(this, id);
    } catch (...) {
      QApplication::restoreOverrideCursor();
      throw;
    }
    QApplication::restoreOverrideCursor();
    if (deleted) refreshAccounts();
  });
}

void TFOptionen::refreshAccounts() {
  // The list is rebuilt from the model each time. The current item is lost, so Bearbeiten
  // afterwards needs a new selection.
  gridAccounts->clear();
  for (const OptionenModel::Account &a : m_model.accounts()) {
    auto *item = new QTreeWidgetItem(gridAccounts, {a.name, a.mailboxHost, a.smtpHost,
                                                    a.autoReceive ? QStringLiteral("Ja") : QStringLiteral("Nein")});
    item->setData(0, Qt::UserRole, a.id);
  }
}

void TFOptionen::buildInfo() {
  QWidget *p = newPage(opInfoCenter);
  auto *form = new QFormLayout(p);
  cbInfoEmails = named(new QComboBox(p), "cbInfoEmails");
  cbInfoEmails->addItems(OptionenModel::infoEmailChoices());
  form->addRow(QStringLiteral("Emails:"), cbInfoEmails);
  cbInfoAtStart = named(new QCheckBox(QStringLiteral("Info-Center beim Start anzeigen"), p), "cbInfoAtStart");
  form->addRow(cbInfoAtStart);
  connect(cbInfoEmails, &QComboBox::currentIndexChanged, this, [this](int i) { if (!m_noEvents) m_model.infoEmails = i; });
  connect(cbInfoAtStart, &QCheckBox::toggled, this, [this](bool on) { if (!m_noEvents) m_model.infoAtStart = on; });
}

void TFOptionen::accept() {
  // The wait cursor covers the model's check in ok().
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool saved = m_model.ok();
  QApplication::restoreOverrideCursor();
  // When ok() returns false, the dialog stays open; QDialog::accept is reached only when ok()
  // succeeds.
  if (!saved) {
    // The page whose check failed is the one the user fixes next.
    showModelPage();
    return;
  }
  QDialog::accept();
}

} // namespace fv
