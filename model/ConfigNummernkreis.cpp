/*
 * Turns five settings held in TConfig into document numbers and advances the running number
 * through the database backend. Each accessor reads or writes TConfig directly at its configured
 * index, so nothing is cached. MakeNummer only previews the next number, while DrawNummer and
 * IncLftNr advance the running number through the backend in one call. SetLftNrLocked writes it
 * back only while it still holds an expected value. RegisterWithConfig must run before TConfig
 * builds its ranges, or Angebot and Rechnung return nullptr.
 */
#include "model/ConfigNummernkreis.h"

#include "core/Exception.h"

namespace fv {

// The number is padded with zeros but never cut: lftNr 7 with diggets 3 gives "007", while 12345
// with diggets 3 stays "12345".
QString composeNummer(const QString &prefix, const QString &suffix, int diggets, int lftNr)
{
  QString t = QString::number(lftNr);
  if (t.size() < diggets)
    t.prepend(QString(diggets - t.size(), QLatin1Char('0')));
  return prefix + t + suffix;
}

} // namespace fv

TConfigNummernkreis::TConfigNummernkreis(TConfig &config, int ConfigIndexActive, int ConfigIndexPrefix,
                                         int ConfigIndexSuffix, int ConfigIndexDiggets, int ConfigIndexLftNr)
    : FConfig(&config), FConfigIndexActive(ConfigIndexActive), FConfigIndexPrefix(ConfigIndexPrefix),
      FConfigIndexSuffix(ConfigIndexSuffix), FConfigIndexDiggets(ConfigIndexDiggets),
      FConfigIndexLftNr(ConfigIndexLftNr)
{
}

void TConfigNummernkreis::RegisterWithConfig()
{
  // TConfig calls this factory with the five indexes and takes ownership of the object through the
  // base-class pointer.
  TConfig::SetNumberRangeFactory([](TConfig &config, int active, int prefix, int suffix, int diggets, int lftNr) {
    return std::unique_ptr<fv::ConfigOwnedObject>(
        new TConfigNummernkreis(config, active, prefix, suffix, diggets, lftNr));
  });
}

TConfigNummernkreis *TConfigNummernkreis::Angebot(const TConfig &config)
{
  // dynamic_cast turns a null pointer, or an object of another class, into nullptr.
  return dynamic_cast<TConfigNummernkreis *>(config.NummernkreisAngebot());
}

TConfigNummernkreis *TConfigNummernkreis::Rechnung(const TConfig &config)
{
  return dynamic_cast<TConfigNummernkreis *>(config.NummernkreisRechnung());
}

// Boolean and string settings are addressed at index + 10000 and integer ones at index + 110000.
// drawLftNr and SetLftNrLocked repeat the integer offset, so changing it in one place makes them
// address a different setting.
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
  // Only reads the current running number and does not advance it, so two callers can get the same
  // preview.
  if (!Active())
    return {};
  return fv::composeNummer(Prefix(), Suffix(), Diggets(), LftNr());
}

fv::ConfigBackend &TConfigNummernkreis::backend() const
{
  fv::ConfigBackend *backend = FConfig->Backend();
  // Throws rather than returning null, so every caller of the draw and locked paths fails loudly
  // while no database is connected.
  if (!backend)
    throw fv::Exception(QStringLiteral("Config-Werte sind erst nach der Verbindung zur Datenbank verfügbar."));
  return *backend;
}

int TConfigNummernkreis::drawLftNr()
{
  // The packed index supplies both the parameter name and its default, so the backend can start a
  // missing parameter from that default.
  const TConfigIndex packed = TConfigIndex::Unpack(FConfigIndexLftNr + 110000);
  return backend().drawConfigParam(packed.ParamName(-1), packed.Default);
}

void TConfigNummernkreis::IncLftNr(bool OnlyIfActive)
{
  if (OnlyIfActive && !Active())
    return;
  // The drawn value is discarded; only the advance matters here.
  drawLftNr();
}

bool TConfigNummernkreis::SetLftNrLocked(int value, int expected)
{
  const TConfigIndex packed = TConfigIndex::Unpack(FConfigIndexLftNr + 110000);
  return backend().putConfigParamIf(packed.ParamName(-1), packed.Default, expected, value);
}

QString TConfigNummernkreis::DrawNummer(int *drawnLftNr)
{
  if (!Active())
    return {};
  // The number is composed from the drawn value, not from LftNr(), so a concurrent draw on another
  // workstation cannot change it.
  const int drawn = drawLftNr();
  if (drawnLftNr)
    *drawnLftNr = drawn;
  return fv::composeNummer(Prefix(), Suffix(), Diggets(), drawn);
}
