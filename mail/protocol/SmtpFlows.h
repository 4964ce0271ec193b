#pragma once
// One SMTP session and one small class per flow of it: greeting with EHLO
// (HELO fallback), STARTTLS, AUTH, the mail transaction, QUIT. Each flow
// returns false with the session's failure set.
#include "mail/protocol/SmtpReply.h"
#include "mail/protocol/SmtpTransport.h"

#include <QStringList>

namespace fv::mail {

struct SmtpFailure {
  enum Stage { Connect, Auth, Send } stage = Connect;
  int code = 0;  // the server's reply code, 0 for none
  QString text;  // the server's reply text or the transport's error
};

class SmtpSession {
public:
  SmtpSession(SmtpTransport &transport, int timeoutMs) : m_transport(transport), m_timeoutMs(timeoutMs) {}
  SmtpTransport &transport() { return m_transport; }
  int timeoutMs() const { return m_timeoutMs; }

  std::optional<SmtpReply> readReply();
  // Writes the line with CRLF, then reads the reply.
  std::optional<SmtpReply> command(const QByteArray &line);
  bool sendRaw(const QByteArray &bytes);

  // EHLO keywords, upper case, with their parameters ("AUTH PLAIN LOGIN").
  QStringList extensions;
  bool hasExtension(const QString &keyword) const;
  QStringList authMechanisms() const;

  // Sets the failure; returns false for "return fail(...)".
  bool fail(SmtpFailure::Stage stage, int code, const QString &text);
  bool failReply(SmtpFailure::Stage stage, const std::optional<SmtpReply> &reply);
  const SmtpFailure &failure() const { return m_failure; }

private:
  SmtpTransport &m_transport;
  int m_timeoutMs;
  SmtpFailure m_failure;
};

class SmtpGreeting {
public:
  static bool run(SmtpSession &session);
  // EHLO again (after STARTTLS), HELO when the server refuses EHLO.
  static bool hello(SmtpSession &session);
};

class SmtpStartTls {
public:
  static bool run(SmtpSession &session);
};

class SmtpAuth {
public:
  enum Mechanism { Plain, Login, CramMd5 };
  static bool run(SmtpSession &session, Mechanism mechanism, const QString &user, const QString &password);
  // The CRAM-MD5 answer to a decoded challenge, before base64.
  static QByteArray cramMd5Response(const QString &user, const QString &password, const QByteArray &challenge);
};

class SmtpMailTransaction {
public:
  // Every recipient once (letter case ignored), in order.
  static bool run(SmtpSession &session, const QString &from, const QStringList &recipients, const QByteArray &message);
  // Lines starting with "." get a second one; bare LF and CR become CRLF;
  // the data ends with CRLF "." CRLF.
  static QByteArray dotStuffed(QByteArrayView message);
};

class SmtpQuit {
public:
  static void run(SmtpSession &session);
};

} // namespace fv::mail
