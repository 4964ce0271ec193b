#pragma once
// Number range of offers or invoices: a view onto five shared settings (on/off,
// prefix, suffix, minimum digits, running number) that composes the next
// document number. Nothing is cached; every access goes through TConfig.
#include "core/Config.h"

#include <QString>
#include <functional>

namespace fv {

// Prefix, the running number padded with zeros to at least `diggets` digits
// (never cut), and suffix: "RE-", "/2013", 4, 12 give "RE-0012/2013".
QString composeNummer(const QString &prefix, const QString &suffix, int diggets, int lftNr);

} // namespace fv

class TConfigNummernkreis : public fv::ConfigOwnedObject {
public:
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
  // false, in one step no other workstation can interleave.
  void IncLftNr(bool OnlyIfActive);
  // The next number, advancing the running number in the same step, so two
  // workstations never get the same number and none is skipped; a
  // workstation killed meanwhile blocks nobody. Empty (and nothing advanced)
  // while the range is inactive. drawnLftNr gets the running number drawn,
  // which SetLftNrLocked(drawn, drawn + 1) gives back.
  QString DrawNummer(int *drawnLftNr = nullptr);
  // Sets the running number under the range's lock; with expected >= 0 only
  // while it still holds expected (nobody drew since). True when written.
  bool SetLftNrLocked(int value, int expected = -1);

private:
  // Advances the running number; returns the one it had.
  int drawLftNr();
  // Where the running number is stored; raises before the database is connected.
  fv::ConfigBackend &backend() const;

  TConfig *FConfig;
  int FConfigIndexActive;
  int FConfigIndexPrefix;
  int FConfigIndexSuffix;
  int FConfigIndexDiggets;
  int FConfigIndexLftNr;
};
