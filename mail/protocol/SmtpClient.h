#pragma once
// Sends one message over SMTP: connect (plain, STARTTLS or SSL/TLS), log in,
// hand over the envelope and the bytes, quit. TLS never falls back to plain.
#include "mail/protocol/SmtpFlows.h"

#include <functional>

namespace fv::mail {

// In the order of the account's SmtpTLS.
enum class SmtpSecurity { None, IfPossible, Required, SslTls };
// CRAM-MD5 for SmtpSASL; Standard: PLAIN when offered, else LOGIN.
enum class SmtpLogin { None, Standard, CramMd5 };

struct SmtpSettings {
  QString host;
  quint16 port = 25;
  SmtpSecurity security = SmtpSecurity::IfPossible;
  SmtpLogin login = SmtpLogin::None;
  QString user;
  QString password;
  int timeoutMs = 60000;
};

struct SmtpResult {
  bool ok = false;
  SmtpFailure failure;
  // The German message for the user (empty when ok).
  QString message() const;
};

// The error text of a failure: the reply's own text, introduced for 501 and
// 554 by what they usually mean.
QString SmtpErrorText(const SmtpFailure &failure);

// Runs the whole conversation on the transport (in the calling thread).
SmtpResult SendSmtp(SmtpTransport &transport, const SmtpSettings &settings, const QString &from,
                    const QStringList &recipients, const QByteArray &message);

using SmtpTransportFactory = std::function<std::unique_ptr<SmtpTransport>()>;
// The same on a worker thread (the transport is made there); the caller's
// events go on being processed meanwhile.
SmtpResult SendSmtpOnWorker(const SmtpTransportFactory &factory, const SmtpSettings &settings, const QString &from,
                            const QStringList &recipients, const QByteArray &message);

} // namespace fv::mail
