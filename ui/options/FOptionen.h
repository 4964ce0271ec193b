#pragma once
// The options window "Optionen": a navigation list and one panel per page
// (page numbers as IDs), wired to OptionenModel, which holds every rule.
#include "ui/options/OptionenModel.h"
#include <QDialog>
#include <QHash>
#include <QSet>
#include <QUrl>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTableWidget;
class QTreeWidget;

namespace fv {

// What the window needs beyond the model. Unset account hooks leave their buttons disabled.
struct OptionenDialogHooks {
  // "Neu" (ID 0) and "Bearbeiten": the account dialog; true after OK.
  std::function<bool(QWidget *parent, int accountId)> editAccount;
  // "Löschen": asks and deletes the account with its mails and folders; true when deleted.
  std::function<bool(QWidget *parent, int accountId)> deleteAccount;
  // "anzeigen": the folder in the desktop's file browser.
  std::function<bool(const QUrl &url)> openUrl;
  // The folder button; empty when cancelled. Unset: the desktop's folder chooser.
  std::function<QString(QWidget *parent, const QString &start)> chooseFolder;
};

class TFOptionen : public QDialog {
  Q_OBJECT
public:
  TFOptionen(OptionenModel &model, OptionenDialogHooks hooks, QWidget *parent = nullptr);

  // Takes the lock and shows the first page; then exec().
  void start(int mode, bool allowSelect);
  void accept() override;

private:
  QWidget *newPage(int page);
  void buildInternet();
  void buildBackup();
  void buildTree();
  void buildServer();
  void buildNumbers();
  void buildUpdate();
  void buildEmail();
  void buildInfo();
  void showModelPage();
  void loadPage(int page);
  void loadServer();
  void refreshAccounts();
  void updateEnabled();
  void navigationClicked(int row);

  OptionenModel &m_model;
  OptionenDialogHooks m_hooks;
  bool m_noEvents = false;
  QListWidget *lbNavigation = nullptr;
  QStackedWidget *PageControl = nullptr;
  QPushButton *bOK = nullptr;
  QHash<int, QWidget *> m_pages;
  QSet<int> m_loaded;  // pages whose controls hold the model's values
  // Page 1.
  QCheckBox *cbProxy = nullptr;
  QLineEdit *eProxyServer = nullptr, *eProxyUser = nullptr, *eProxyPassword = nullptr;
  QSpinBox *eProxyPort = nullptr;
  // Page 2.
  QLineEdit *eBackupFolder = nullptr;
  QLabel *lBackupFolderInfo = nullptr;
  QSpinBox *eBackupCount = nullptr;
  QComboBox *cbBackupPeriod = nullptr;
  QListWidget *lbBackupUsers = nullptr;
  // Page 3.
  QTableWidget *gridTypes = nullptr;
  // Page 4.
  QLabel *lServerCaption = nullptr, *lServer = nullptr, *lLanguageCaption = nullptr, *lLanguage = nullptr,
         *lVersionCaption = nullptr, *lVersion = nullptr, *lDatabaseName = nullptr, *lDatabaseSize = nullptr;
  QPushButton *bServerAendern = nullptr;
  // Page 5.
  QList<QCheckBox *> cbNumber;
  QList<QSpinBox *> eNumberFrom, eNumberTo;
  // Page 6.
  QComboBox *cbUpdate = nullptr;
  // Page 7.
  class QRadioButton *rbIntegriert = nullptr, *rbStandard = nullptr;
  QTreeWidget *gridAccounts = nullptr;
  QPushButton *bAccountNeu = nullptr, *bAccountBearbeiten = nullptr, *bAccountLoeschen = nullptr;
  QPushButton *bKeyExport = nullptr, *bKeyImport = nullptr;
  void transferKey(bool exporting);
  QCheckBox *cbHtmlAsText = nullptr, *cbNoExternalPictures = nullptr;
  // Page 8.
  QComboBox *cbInfoEmails = nullptr;
  QCheckBox *cbInfoAtStart = nullptr;
};

} // namespace fv
