#pragma once
// Number range of offers or invoices: a view onto five shared settings (on/off,
// prefix, suffix, minimum digits, running number) that composes the next
// document number. Nothing is cached; every access goes through TConfig.
#include "core/Config.h"

#include <QString>
#include <functional>

namespace fv {

class LockTable;

// Prefix, the running number padded with zeros to at least `diggets` digits
// (never cut), and suffix: "RE-", "/2013", 4, 12 give "RE-0012/2013".
QString composeNummer(const QString &prefix, const QString &suffix, int diggets, int lftNr);

} // namespace fv

class TConfigNummernkreis : public fv::ConfigOwnedObject {
public:
  // Takes the range's lock so that reading and advancing the running number
  // cannot interleave with another workstation; true when taken. The release
  // function frees it. Installed by the data module once it is connected.
  struct RangeLock {
    std::function<bool(const QString &lockId)> acquire;
    std::function<void(const QString &lockId)> release;
  };
  static void SetRangeLock(RangeLock lock);
  // The usual wiring: the named locks of the data module's lock table
  // (nullptr removes the lock again).
  static void UseLockTable(fv::LockTable *locks);

  TConfigNummernkreis(TConfig &config, int ConfigIndexActive, int ConfigIndexPrefix, int ConfigIndexSuffix,
                      int ConfigIndexDiggets, int ConfigIndexLftNr);

  // Lets TConfig create the offer and invoice ranges at start-up.
  static void RegisterWithConfig();
  // The two ranges TConfig owns; nullptr when not registered.
  static TConfigNummernkreis *Angebot(const TConfig &config);
  static TConfigNummernkreis *Rechnung(const TConfig &config);

  bool Active() const;
  void SetActive(bool value);
  QString Prefix() const;
  void SetPrefix(const QString &value);
  QString Suffix() const;
  void SetSuffix(const QString &value);
  int Diggets() const;
  void SetDiggets(int value);
  int LftNr() const;
  void SetLftNr(int value);

  // The number the next document gets; empty while the range is inactive.
  QString MakeNummer() const;
  // Advances the running number when the range is active or OnlyIfActive is
  // false; under the range's lock.
  void IncLftNr(bool OnlyIfActive);
  // The next number, advancing the running number in the same locked step,
  // so two workstations never get the same number. Empty (and nothing
  // advanced) while the range is inactive.
  QString DrawNummer();
  // Sets the running number under the range's lock; with expected >= 0 only
  // while it still holds expected (nobody drew since). True when written.
  bool SetLftNrLocked(int value, int expected = -1);

  QString LockId() const;

private:
  template <class Fn> auto underLock(Fn fn);

  TConfig *FConfig;
  int FConfigIndexActive;
  int FConfigIndexPrefix;
  int FConfigIndexSuffix;
  int FConfigIndexDiggets;
  int FConfigIndexLftNr;
};
