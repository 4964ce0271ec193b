#include "model/ConfigNummernkreis.h"

#include "core/Exception.h"
#include "core/LogFile.h"
#include "db/DataServices.h"

#include <QThread>
#include <QDeadlineTimer>

namespace {

TConfigNummernkreis::RangeLock &rangeLock()
{
  static TConfigNummernkreis::RangeLock lock;
  return lock;
}

// A workstation holds the lock only for one read and one write; waiting this
// long means the holder is gone or hangs.
constexpr int kLockWaitMs = 15000;

} // namespace

namespace fv {

QString composeNummer(const QString &prefix, const QString &suffix, int diggets, int lftNr)
{
  QString t = QString::number(lftNr);
  if (t.size() < diggets)
    t.prepend(QString(diggets - t.size(), QLatin1Char('0')));
  return prefix + t + suffix;
}

} // namespace fv

void TConfigNummernkreis::SetRangeLock(RangeLock lock)
{
  rangeLock() = std::move(lock);
}

void TConfigNummernkreis::UseLockTable(fv::LockTable *locks)
{
  if (!locks) {
    rangeLock() = {};
    return;
  }
  rangeLock() = {[locks](const QString &id) { return locks->Lock(id); },
                 [locks](const QString &id) { locks->UnLock(id); }};
}

TConfigNummernkreis::TConfigNummernkreis(TConfig &config, int ConfigIndexActive, int ConfigIndexPrefix,
                                         int ConfigIndexSuffix, int ConfigIndexDiggets, int ConfigIndexLftNr)
    : FConfig(&config), FConfigIndexActive(ConfigIndexActive), FConfigIndexPrefix(ConfigIndexPrefix),
      FConfigIndexSuffix(ConfigIndexSuffix), FConfigIndexDiggets(ConfigIndexDiggets),
      FConfigIndexLftNr(ConfigIndexLftNr)
{
}

void TConfigNummernkreis::RegisterWithConfig()
{
  TConfig::SetNumberRangeFactory([](TConfig &config, int active, int prefix, int suffix, int diggets, int lftNr) {
    return std::unique_ptr<fv::ConfigOwnedObject>(
        new TConfigNummernkreis(config, active, prefix, suffix, diggets, lftNr));
  });
}

TConfigNummernkreis *TConfigNummernkreis::Angebot(const TConfig &config)
{
  return dynamic_cast<TConfigNummernkreis *>(config.NummernkreisAngebot());
}

TConfigNummernkreis *TConfigNummernkreis::Rechnung(const TConfig &config)
{
  return dynamic_cast<TConfigNummernkreis *>(config.NummernkreisRechnung());
}

bool TConfigNummernkreis::Active() const { return FConfig->getValueB(FConfigIndexActive + 10000); }
void TConfigNummernkreis::SetActive(bool value) { FConfig->setValueB(FConfigIndexActive + 10000, value); }
QString TConfigNummernkreis::Prefix() const { return FConfig->getValueS(FConfigIndexPrefix + 10000); }
void TConfigNummernkreis::SetPrefix(const QString &value) { FConfig->setValueS(FConfigIndexPrefix + 10000, value); }
QString TConfigNummernkreis::Suffix() const { return FConfig->getValueS(FConfigIndexSuffix + 10000); }
void TConfigNummernkreis::SetSuffix(const QString &value) { FConfig->setValueS(FConfigIndexSuffix + 10000, value); }
int TConfigNummernkreis::Diggets() const { return FConfig->getValueI(FConfigIndexDiggets + 110000); }
void TConfigNummernkreis::SetDiggets(int value) { FConfig->setValueI(FConfigIndexDiggets + 110000, value); }
int TConfigNummernkreis::LftNr() const { return FConfig->getValueI(FConfigIndexLftNr + 110000); }
void TConfigNummernkreis::SetLftNr(int value) { FConfig->setValueI(FConfigIndexLftNr + 110000, value); }

QString TConfigNummernkreis::MakeNummer() const
{
  if (!Active())
    return {};
  return fv::composeNummer(Prefix(), Suffix(), Diggets(), LftNr());
}

QString TConfigNummernkreis::LockId() const
{
  return QStringLiteral("Nummernkreis_%1").arg(FConfigIndexLftNr);
}

template <class Fn> auto TConfigNummernkreis::underLock(Fn fn)
{
  const RangeLock &lock = rangeLock();
  if (!lock.acquire)
    return fn();
  const QString id = LockId();
  QDeadlineTimer deadline(kLockWaitMs);
  while (!lock.acquire(id)) {
    if (deadline.hasExpired())
      throw fv::Exception(QStringLiteral("Der Nummernkreis wird gerade von einem anderen Arbeitsplatz verwendet. "
                                         "Bitte versuchen Sie es erneut."));
    QThread::msleep(5);
  }
  struct Release {
    const RangeLock &lock;
    QString id;
    ~Release()
    {
      try {
        lock.release(id);
      } catch (const std::exception &e) {
        LogFile()->Error(fv::LogSource::named("TConfigNummernkreis"), "UnLock", id, &e);
      }
    }
  } release{lock, id};
  return fn();
}

void TConfigNummernkreis::IncLftNr(bool OnlyIfActive)
{
  if (OnlyIfActive && !Active())
    return;
  underLock([this] { SetLftNr(LftNr() + 1); });
}

bool TConfigNummernkreis::SetLftNrLocked(int value, int expected)
{
  return underLock([&] {
    if (expected >= 0 && LftNr() != expected)
      return false;
    SetLftNr(value);
    return true;
  });
}

QString TConfigNummernkreis::DrawNummer()
{
  if (!Active())
    return {};
  return underLock([this] {
    const int nr = LftNr();
    const QString text = fv::composeNummer(Prefix(), Suffix(), Diggets(), nr);
    SetLftNr(nr + 1);
    return text;
  });
}
