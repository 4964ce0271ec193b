/*
 * Lets protocol tests run a client against a scripted server without a socket. The test builds a
 * Script and shares it with the transport through a shared_ptr. Each write consumes Expect steps,
 * each read takes exactly one step, and startTls takes a Tls step. The first deviation is kept in
 * Script::failure and thrown as a ProtocolError.
 */
#pragma once
// A transport that plays a server from a script and checks the client's
// bytes exactly: "S:" steps are what the server sends (one step per read, so
// a reply can be cut anywhere), "C:" steps what the client must write.
#include "mail/protocol/MailTransport.h"

#include <QByteArray>
#include <QString>
#include <deque>
#include <memory>

namespace fv::mail::test {

class Script {
public:
  // Close and Silent become socket errors, for a dropped connection and for a timeout, when the
  // client reads them.
  enum Kind { Send, Expect, Tls, Close, Silent };
  struct Step {
    Kind kind;
    QByteArray bytes;
  };
  // s and c add the line end; raw sends its bytes as they are, for instance a reply cut in the
  // middle of a line.
  Script &s(const QByteArray &line) { return add(Send, line + "\r\n"); }
  Script &raw(const QByteArray &bytes) { return add(Send, bytes); }
  Script &c(const QByteArray &line) { return add(Expect, line + "\r\n"); }
  Script &tls() { return add(Tls, {}); }
  Script &close() { return add(Close, {}); }
  Script &silent() { return add(Silent, {}); }

  std::deque<Step> steps;
  QString failure;  // the first deviation from the script

private:
  Script &add(Kind k, const QByteArray &b)
  {
    steps.push_back({k, b});
    return *this;
  }
};

class ScriptedTransport : public MailTransport {
public:
  explicit ScriptedTransport(std::shared_ptr<Script> script) : m_script(std::move(script)) {}

  // Host and port are ignored; only whether TLS starts at once is kept, for isEncrypted.
  void open(const QString &, quint16, bool implicitTls) override
  {
    m_encrypted = implicitTls;
  }
  void startTls() override
  {
    auto &steps = m_script->steps;
    if (steps.empty() || steps.front().kind != Script::Tls) fail(QStringLiteral("TLS-Start nicht im Skript"));
    steps.pop_front();
    m_encrypted = true;
  }
  void write(const QByteArray &bytes) override
  {
    m_pending += bytes;
    auto &steps = m_script->steps;
    // Writes and steps need not line up: one write may finish several Expect steps or only part of
    // one. Writing "EHLO " against the step "EHLO a\r\n" compares five bytes and leaves "a\r\n"
    // still expected.
    while (!m_pending.isEmpty()) {
      if (steps.empty() || steps.front().kind != Script::Expect)
        fail(QStringLiteral("unerwartet geschrieben: ") + QString::fromUtf8(m_pending));
      Script::Step &step = steps.front();
      const qsizetype n = std::min(step.bytes.size(), m_pending.size());
      if (step.bytes.left(n) != m_pending.left(n))
        fail(QStringLiteral("geschrieben: %1 erwartet: %2").arg(QString::fromUtf8(m_pending), QString::fromUtf8(step.bytes)));
      step.bytes.remove(0, n);
      m_pending.remove(0, n);
      if (step.bytes.isEmpty()) steps.pop_front();
    }
  }
  QByteArray read() override
  {
    auto &steps = m_script->steps;
    if (steps.empty()) throw ProtocolError(ProtocolError::Socket, QStringLiteral("Die Verbindung wurde vom Server getrennt."));
    // Copied, because the step is popped before its bytes are returned.
    const Script::Step step = steps.front();
    switch (step.kind) {
    case Script::Send: steps.pop_front(); return step.bytes;
    case Script::Close:
      steps.pop_front();
      throw ProtocolError(ProtocolError::Socket, QStringLiteral("Die Verbindung wurde vom Server getrennt."));
    case Script::Silent:
      steps.pop_front();
      throw ProtocolError(ProtocolError::Socket, QStringLiteral("Zeitüberschreitung: Der Server hat nicht rechtzeitig geantwortet."), 10060);
    // Reading while the script waits for a write or for TLS is a failure.
    default: fail(QStringLiteral("Client liest, das Skript erwartet: ") + QString::fromUtf8(step.bytes));
    }
  }
  void close() override { m_closed = true; }
  bool isEncrypted() const override { return m_encrypted; }

private:
  // Only the first failure is kept, so later errors that follow from it do not hide it.
  [[noreturn]] void fail(const QString &text)
  {
    if (m_script->failure.isEmpty()) m_script->failure = text;
    throw ProtocolError(ProtocolError::Other, QStringLiteral("Skript: ") + text);
  }
  std::shared_ptr<Script> m_script;
  QByteArray m_pending;
  bool m_encrypted = false;
  bool m_closed = false;
};

} // namespace fv::mail::test
