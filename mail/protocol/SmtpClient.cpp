/*
 * Drives one SMTP delivery. converse runs the flows in order: connect and greeting, optional
 * STARTTLS, authentication, then the mail transaction. Each flow records its failure in the
 * session and returns false, and SendSmtp packs the outcome into an SmtpResult whose message()
 * builds the German text for the user. SendSmtpOnWorker runs the same on a separate thread while
 * the calling thread keeps processing events.
 */
#include "mail/protocol/SmtpClient.h"

#include <QEventLoop>
#include <QThread>

namespace fv::mail {

QString SmtpErrorText(const SmtpFailure &failure)
{
  // Codes 501 and 554 get an explanation in front of the server's reply text. Every other code
  // returns the reply text alone.
  if (failure.code == 501)
    return QStringLiteral("Das Format der Empfängeradresse ist ungültig. Es kann helfen, nur die reine Emailadresse "
                          "zu verwenden und auf zusätzliche Namenstexte zu verzichten.\r\n") +
           failure.text;
  if (failure.code == 554)
    return QStringLiteral("Das Senden wurde verweigert. Evtl. ist beim Versenden eine Anmeldung mit Nutzername und "
                          "Passwort notwendig.\r\n") +
           failure.text;
  return failure.text;
}

QString SmtpResult::message() const
{
  if (ok) return {};
  switch (failure.stage) {
  case SmtpFailure::Connect:
    return QStringLiteral("Es trat ein Fehler bei der Verbindung auf. Überprüfen Sie Server und Port.\r\n"
                          "Fehlermeldung: ") +
           SmtpErrorText(failure);
  case SmtpFailure::Auth:
    return QStringLiteral("Die Login-Daten sind NICHT korrekt. Überprüfen Sie Login, Passwort und die "
                          "Verschlüsselung.\r\n") +
           (failure.code == 535 ? QStringLiteral("Nutzername oder Passwort sind falsch (Authentifizierung fehlgeschlagen)")
                                : SmtpErrorText(failure));
  case SmtpFailure::Send:
    return QStringLiteral("Beim Versenden der Email trat ein Fehler auf:\r\n") + SmtpErrorText(failure);
  }
  return failure.text;
}

namespace {

bool converse(SmtpSession &session, const SmtpSettings &settings, const QString &from, const QStringList &recipients,
              const QByteArray &message)
{
  if (!session.transport().open(settings.host, settings.port, settings.security == SmtpSecurity::SslTls,
                                settings.timeoutMs))
    return session.fail(SmtpFailure::Connect, 0, session.transport().errorString());
  if (!SmtpGreeting::run(session)) return false;
  // Taken from the extensions of the plain EHLO. With Required and no STARTTLS the send stops
  // before any login; with IfPossible it goes on unencrypted.
  const bool offered = session.hasExtension(QStringLiteral("STARTTLS"));
  if (settings.security == SmtpSecurity::Required && !offered)
    return session.fail(SmtpFailure::Connect, 0,
                        QStringLiteral("Der Server bietet keine verschlüsselte Verbindung (STARTTLS) an."));
  if ((settings.security == SmtpSecurity::Required || settings.security == SmtpSecurity::IfPossible) && offered &&
      !SmtpStartTls::run(session))
    return false;
  if (settings.login == SmtpLogin::CramMd5) {
    if (!SmtpAuth::run(session, SmtpAuth::CramMd5, settings.user, settings.password)) return false;
  } else if (settings.login == SmtpLogin::Standard) {
    const QStringList mechanisms = session.authMechanisms();
    // PLAIN unless the server offers LOGIN without PLAIN: {PLAIN, LOGIN} and an empty list give
    // Plain, while {LOGIN} gives Login.
    const auto mechanism = mechanisms.contains(QLatin1String("PLAIN")) || !mechanisms.contains(QLatin1String("LOGIN"))
                               ? SmtpAuth::Plain
                               : SmtpAuth::Login;
    if (!SmtpAuth::run(session, mechanism, settings.user, settings.password)) return false;
  }
  return SmtpMailTransaction::run(session, from, recipients, message);
}

} // namespace

SmtpResult SendSmtp(SmtpTransport &transport, const SmtpSettings &settings, const QString &from,
                    const QStringList &recipients, const QByteArray &message)
{
  SmtpSession session(transport, settings.timeoutMs);
  SmtpResult result;
  result.ok = converse(session, settings, from, recipients, message);
  // Copied before QUIT, so a failure while quitting cannot overwrite the reason the send failed.
  result.failure = session.failure();
  // Quit in every case; its errors do not matter any more.
  if (result.ok)
    SmtpQuit::run(session);
  else
    transport.close();
  return result;
}

SmtpResult SendSmtpOnWorker(const SmtpTransportFactory &factory, const SmtpSettings &settings, const QString &from,
                            const QStringList &recipients, const QByteArray &message)
{
  SmtpResult result;
  // The lambda captures by reference. This holds because wait() joins the thread before the
  // function returns.
  QThread *worker = QThread::create([&] {
    const std::unique_ptr<SmtpTransport> transport = factory();
    result = SendSmtp(*transport, settings, from, recipients, message);
  });
  QEventLoop loop;
  QObject::connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
  worker->start();
  // The loop keeps the calling thread's non-input events going until the worker's finished signal
  // quits it. When the worker is already done the loop is skipped; wait() joins the thread either
  // way before it is deleted.
  if (!worker->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
  worker->wait();
  delete worker;
  return result;
}

} // namespace fv::mail
