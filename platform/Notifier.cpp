/*
 * Routes every message through Notifier::instance(), which returns the installed notifier or a
 * function-local DefaultNotifier. The free helpers only build a Message and pass it on.
 * DefaultNotifier either opens a QMessageBox with German captions or prints one stderr line and
 * answers with the default button. RecordingNotifier stores each message and answers from its
 * queue.
 */
#include "platform/Notifier.h"
#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <cstdio>

namespace fv {
namespace {

// Set by install(). A RecordingNotifier sets it in its constructor and resets it to null in its
// destructor.
Notifier *g_installed = nullptr;

class DefaultNotifier : public Notifier {
public:
  MsgButton show(const Message &msg) override {
    // Unattended runs (installation scripts, tests of the whole program) must
    // never wait for a click.
    if (interactiveSession()) return showBox(msg);
    // One recognisable line per message, with the title the box would carry.
    std::fprintf(stderr, "Meldung [%s]: %s\n", qPrintable(boxTitle(msg)), qPrintable(msg.text));
    return msg.defaultButton;
  }

  // The program's title (set from the module file at start), never the name
  // of the program file.
  static QString boxTitle(const Message &msg) {
    if (!msg.title.isEmpty()) return msg.title;
    const QString title = QGuiApplication::applicationDisplayName();
    // Falls back to the fixed title when no display name was set or it only repeats the
    // application name.
    return title.isEmpty() || title == QCoreApplication::applicationName() ? QStringLiteral("Felvaro") : title;
  }

private:
  static MsgButton showBox(const Message &msg) {
    QMessageBox box;
    switch (msg.kind) {
    case MsgKind::Information: box.setIcon(QMessageBox::Information); break;
    case MsgKind::Warning: box.setIcon(QMessageBox::Warning); break;
    case MsgKind::Error: box.setIcon(QMessageBox::Critical); break;
    case MsgKind::Confirmation: box.setIcon(QMessageBox::Question); break;
    case MsgKind::Plain: box.setIcon(QMessageBox::NoIcon); break;
    }
    box.setWindowTitle(boxTitle(msg));
    box.setText(msg.text);
    // The table order fixes the order in which buttons are added and in which a click is matched
    // back to a flag.
    static const struct { int flag; QMessageBox::StandardButton std; } map[] = {
      {mbOK, QMessageBox::Ok}, {mbCancel, QMessageBox::Cancel}, {mbYes, QMessageBox::Yes},
      {mbNo, QMessageBox::No}, {mbAbort, QMessageBox::Abort}, {mbRetry, QMessageBox::Retry},
      {mbIgnore, QMessageBox::Ignore}, {mbYesToAll, QMessageBox::YesToAll}, {mbNoToAll, QMessageBox::NoToAll},
    };
    QPushButton *allButton = nullptr;
    for (const auto &m : map) {
      if (!(msg.buttons & m.flag)) continue;
      QAbstractButton *b = box.addButton(m.std);
      // Each standard button gets a German caption, whatever language Qt's own button texts would
      // use.
      b->setText(germanCaption(m.flag));
      if (m.flag == msg.defaultButton) box.setDefaultButton(static_cast<QPushButton *>(b));
    }
    // "Alle" has no standard button, so it is a custom AcceptRole button, recognised by pointer
    // after exec.
    if (msg.buttons & mbAll) allButton = box.addButton(QStringLiteral("Alle"), QMessageBox::AcceptRole);
    box.exec();
    if (allButton && box.clickedButton() == allButton) return mbAll;
    const auto clicked = box.standardButton(box.clickedButton());
    for (const auto &m : map)
      if (m.std == clicked) return static_cast<MsgButton>(m.flag);
    // When the click maps to no table entry, for example when the box is closed without a button,
    // Cancel is answered if offered, else the default.
    return (msg.buttons & mbCancel) ? mbCancel : msg.defaultButton;
  }

  static QString germanCaption(int flag) {
    switch (flag) {
    case mbOK: return QStringLiteral("OK");
    case mbCancel: return QStringLiteral("Abbrechen");
    case mbYes: return QStringLiteral("Ja");
    case mbNo: return QStringLiteral("Nein");
    case mbAbort: return QStringLiteral("Abbrechen");
    case mbRetry: return QStringLiteral("Wiederholen");
    case mbIgnore: return QStringLiteral("Ignorieren");
    case mbYesToAll: return QStringLiteral("Ja, alle");
    case mbNoToAll: return QStringLiteral("Nein, keine");
    }
    return {};
  }
};

} // namespace

Notifier &Notifier::instance() {
  static DefaultNotifier fallback;
  return g_installed ? *g_installed : fallback;
}

void Notifier::install(Notifier *n) { g_installed = n; }

static MsgButton post(MsgKind kind, const QString &title, const QString &text, int buttons, MsgButton def) {
  return Notifier::instance().show(Message{kind, title, text, buttons, def});
}

bool interactiveSession() {
  // qobject_cast fails for a QCoreApplication or QGuiApplication, so console runs never open
  // dialogs.
  return qobject_cast<QApplication *>(QCoreApplication::instance()) && qEnvironmentVariableIsEmpty("FELVARO_UNATTENDED");
}

void showMessage(const QString &text, const QString &title) { post(MsgKind::Plain, title, text, mbOK, mbOK); }
void showInfo(const QString &text, const QString &title) { post(MsgKind::Information, title, text, mbOK, mbOK); }
void showWarning(const QString &text, const QString &title) { post(MsgKind::Warning, title, text, mbOK, mbOK); }
void showError(const QString &text, const QString &title) { post(MsgKind::Error, title, text, mbOK, mbOK); }
MsgButton ask(const QString &text, int buttons, MsgButton defaultButton, const QString &title) {
  return post(MsgKind::Confirmation, title, text, buttons, defaultButton);
}
bool confirm(const QString &text, const QString &title) { return ask(text, mbYes | mbNo, mbYes, title) == mbYes; }

MsgButton RecordingNotifier::show(const Message &msg) {
  m_messages.push_back(msg);
  // Answers are taken in the order answer() queued them, and the message is recorded whether or
  // not one is left.
  if (m_script.empty()) return msg.defaultButton;
  const MsgButton b = m_script.front();
  m_script.pop_front();
  return b;
}

QStringList RecordingNotifier::texts() const {
  QStringList out;
  for (const auto &m : m_messages) out << m.text;
  return out;
}

} // namespace fv
