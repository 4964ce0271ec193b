#pragma once
// The rules of the options window ("Optionen"): which pages exist and in what
// order, the lock "Optionen", page switching, and fill, check and save of
// every page over the numbered settings. All writes of one OK are one
// transaction. The dialog only wires this class; tests drive it without one.
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

class TConfig;
class TElementTypInfos;
class TQVDatabaseHandler;
class TUserRights;

namespace fv {

class SecretStore;

// Page numbers (the window's panel IDs).
enum OptionenPage {
  opInternet = 1,
  opDatensicherung = 2,
  opNavigationsbaum = 3,
  opServer = 4,
  opStammnummern = 5,
  opUpdate = 6,
  opEmail = 7,
  opInfoCenter = 8,
};

// What the model needs from the program.
struct OptionenContext {
  TConfig *config = nullptr;
  // The main handler, fetched anew for each step (a reconnect replaces it).
  std::function<TQVDatabaseHandler *()> handler;
  std::function<bool(const QString &id)> lock;
  std::function<void(const QString &id)> unlock;
  TUserRights *rights = nullptr;
  TElementTypInfos *types = nullptr;
  const SecretStore *secrets = nullptr;
  QString backupDefaultFolder;  // used (and created) while 10020 is empty
  bool clientServer = false;
  QString serverName;
  // "Ändern" on the server page: the server dialog and a new connection; true
  // when the program now talks to another server.
  std::function<bool()> changeServer;
  // Ends the program through its normal shutdown.
  std::function<void()> quit;
};

class OptionenModel {
public:
  static inline const QString kLockName = QStringLiteral("Optionen");
  static inline const QString kLockedText = QStringLiteral(
      "Die Optionen werden gerade von einem anderen Nutzer bearbeitet.\r\nSie können deshalb im Moment keine "
      "Änderungen an den Werten vornehmen. Rufen Sie die Optionen gegebenenfalls später noch einmal auf.");
  static inline const QString kNotSelectableText = QStringLiteral(
      "Dieser Punkt ist im Moment nicht anwählbar. Sie können ihn später über Extras/Optionen aufrufen.");
  static inline const QString kProxyContext = QStringLiteral("ConfigParams/10014");
  static constexpr int kAlle = 29;  // the master-number row for all types

  explicit OptionenModel(OptionenContext context);
  ~OptionenModel();  // frees the lock
  OptionenModel(const OptionenModel &) = delete;
  OptionenModel &operator=(const OptionenModel &) = delete;

  // The pages in the order of the navigation list, and their captions.
  static QList<int> pageOrder();
  static QString pageCaption(int page);

  // Right 10007 "Optionen" (with the rights' message when missing).
  bool Initialize();
  // Takes the lock (read-only with the message when someone else holds it)
  // and shows the first page. Mode 0 is the navigation tree page with
  // switching allowed.
  void open(int mode, bool allowSelect);
  bool readOnly() const { return m_readOnly; }
  bool allowSelect() const { return m_allowSelect; }
  int currentPage() const { return m_current; }
  // Shows a page, filling it the first time.
  void showPage(int page);
  // A click in the navigation list: false (with the message) while switching is not allowed.
  bool selectPage(int page);
  bool isFilled(int page) const { return m_filled.contains(page); }
  // The key of the stored passwords, for its export and import on the e-mail page.
  const SecretStore *secrets() const { return m_ctx.secrets; }
  QList<int> filledPages() const { return m_fillOrder; }
  // Checks the filled pages in fill order (message of the first failure,
  // whose page becomes the current one), then saves them in one transaction.
  // True when the window may close.
  bool ok();
  // Frees the lock (also done by the destructor).
  void close();

  // Page 1.
  struct Internet {
    bool proxy = false;
    QString host;
    int port = 0;
    QString user;
    QString password;
    // The stored password does not open on this workstation: it is kept unless a new one is typed.
    bool passwordUnreadable = false;
    QString passwordProblem;
  } internet;

  // Page 2.
  struct Backup {
    QString folder;
    int count = 30;
    int period = 0;
    QStringList entries;  // "Alle Mitarbeiter", then the logins
    QList<bool> checked;
  } backup;
  static inline const QString kAlleMitarbeiter = QStringLiteral("Alle Mitarbeiter");
  static QStringList backupPeriods();
  // "Der Ordner enthält … in … Dateien."; empty for a folder that does not exist.
  static QString folderInfo(const QString &folder);
  static QString sizeText(qint64 bytes);
  // The folder "anzeigen" opens: only an existing directory, else empty.
  static QString folderToOpen(const QString &folder);

  // Page 3.
  struct TreeRow {
    int typId = 0;
    QString caption;
    bool show = false;
  };
  QList<TreeRow> tree;

  // Page 4 (fill only).
  struct Server {
    QString serverLabel;  // "Server:" or "Datenbank:"
    QString serverText;
    bool changeVisible = false;
    bool detailsVisible = false;  // language and version
    QString language, version;
    QString databaseName, databaseSize, databaseHint;
  } server;
  static inline const QString kRestartText = QStringLiteral(
      "Sie müssen das Programm neu starten, um die Serveränderung zu übernehmen.\r\nDas Programm wird jetzt beendet.");
  // "Ändern".
  void changeServer();

  // Page 5, rows in the order Alle, Kunden, Lieferanten, Mandanten, Kontakte.
  struct NumberRow {
    int index = 0;  // type ID, kAlle for "Alle"
    QString name;   // in messages
    QString caption;
    bool on = false;
    int from = 0, to = 0;
  };
  QList<NumberRow> numbers;
  // Checking "Alle" unchecks the type rows and the reverse.
  void setNumberOn(int row, bool on);
  // The first failure as the user reads it; empty when the ranges are fine.
  QString numbersProblem() const;

  // Page 6.
  int updatePeriod = 0;
  static QStringList updatePeriods();

  // Page 7.
  struct Email {
    int program = 0;  // 0 none chosen, 1 integrated, 2 the computer's standard program
    bool htmlAsText = false;
    bool noExternalPictures = false;
  } email;
  struct Account {
    int id = 0;
    QString name, mailboxHost, smtpHost;
    bool autoReceive = false;
  };
  QList<Account> accounts() const;
  bool accountControlsEnabled() const { return email.program == 1; }
  static inline const QString kSelectAccountText = QStringLiteral(
      "Bitte wählen Sie zuerst das Email-Konto aus, das Sie bearbeiten möchten oder benutzen Sie den \"Neu\"-Button, "
      "um ein neues Email-Konto anzulegen.");

  static inline const QString kSelectAccountDeleteText =
      QStringLiteral("Bitte wählen Sie zuerst das Email-Konto aus, das Sie löschen möchten.");

  // Page 8.
  int infoEmails = 0;
  bool infoAtStart = false;
  static QStringList infoEmailChoices();

private:
  TQVDatabaseHandler *handler() const;
  void fill(int page);
  bool check(int page);
  void save(int page);
  void fillInternet();
  void fillBackup();
  void fillTree();
  void fillServer();
  void fillNumbers();
  bool checkBackup();
  void saveInternet();
  void saveBackup();
  void saveNumbers();

  OptionenContext m_ctx;
  bool m_readOnly = false;
  bool m_locked = false;
  bool m_allowSelect = true;
  int m_current = 0;
  QSet<int> m_filled;
  QList<int> m_fillOrder;
};

} // namespace fv
