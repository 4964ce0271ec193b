#pragma once
// Every message box and question of the program goes through one notifier, so
// that tests can read the exact German texts and script the answers.
#include <QString>
#include <QStringList>
#include <deque>

namespace fv {

enum class MsgKind { Information, Warning, Error, Confirmation, Plain };

// Buttons as flags; an answer is exactly one of them.
enum MsgButton : int {
  mbNone = 0, mbOK = 1, mbCancel = 2, mbYes = 4, mbNo = 8,
  mbAbort = 16, mbRetry = 32, mbIgnore = 64, mbAll = 128, mbYesToAll = 256, mbNoToAll = 512
};

struct Message {
  MsgKind kind = MsgKind::Information;
  QString title;
  QString text;
  int buttons = mbOK;
  MsgButton defaultButton = mbOK;
};

class Notifier {
public:
  virtual ~Notifier() = default;
  // Shows the message and returns the button the user chose.
  virtual MsgButton show(const Message &msg) = 0;

  // The process-wide notifier. Without an installed one, a message-box
  // notifier is used when a widget application runs, else (and when
  // FELVARO_UNATTENDED is set) the text goes to stderr and the default
  // button is the answer.
  static Notifier &instance();
  // Installs n (not owned); nullptr restores the default.
  static void install(Notifier *n);
};

// True when a user can answer dialogs: a widget application that does not run
// unattended (FELVARO_UNATTENDED). Dialogs are only opened then.
bool interactiveSession();

// Short forms used across the program.
void showMessage(const QString &text, const QString &title = {}); // plain message, OK
void showInfo(const QString &text, const QString &title = {});
void showWarning(const QString &text, const QString &title = {});
void showError(const QString &text, const QString &title = {});
MsgButton ask(const QString &text, int buttons = mbYes | mbNo, MsgButton defaultButton = mbYes,
              const QString &title = {});
bool confirm(const QString &text, const QString &title = {});   // Yes/No, true on Yes

// For tests: records every message and answers from a script (FIFO); when the
// script is empty, the default button is answered.
class RecordingNotifier : public Notifier {
public:
  RecordingNotifier() { Notifier::install(this); }
  ~RecordingNotifier() override { Notifier::install(nullptr); }
  MsgButton show(const Message &msg) override;
  void answer(MsgButton b) { m_script.push_back(b); }
  QStringList texts() const;
  const std::deque<Message> &messages() const { return m_messages; }
  void clear() { m_messages.clear(); m_script.clear(); }
private:
  std::deque<Message> m_messages;
  std::deque<MsgButton> m_script;
};

} // namespace fv
