/*
 * Builds one fixture per test database: a schema handler, the shared settings and presentation,
 * four employees, and a rights object tied to the first of them. The rights object is made in the
 * constructor body, so the user's ID already exists when it is created. Tests call grant to set
 * the user's rights and logic to get a TZeiterfassung over the same settings and rights. They call
 * stored to write entries straight to the database, without the logic's checks.
 */
#pragma once
// What the time-recording tests share: element tables, settings and the
// presentation object on one test database, employees with and without a
// current employment, and the user's rights.
#include "core/DateSerial.h"
#include "db/UserRights.h"
#include "model/EBMitarbeiter.h"
#include "model/EBZeiteintragIst.h"
#include "timerec/Zeiterfassung.h"
#include "ui/main/tests/ElementTestCase.h"
#include "ui/main/tests/PresentationTestEnv.h"
#include <QDate>

namespace fv::test {

// The serial of a calendar date; hm fractions are added to it to give a point in that day.
inline double day(int y, int m, int d) { return dateToSerial(QDate(y, m, d)); }
// A time of day as a fraction of 1440 minutes, e.g. hm(8, 30) = 510 / 1440 ≈ 0.354.
inline double hm(int h, int m) { return (h * 60 + m) / 1440.0; }

struct TimerecEnv {
  explicit TimerecEnv(const TestDatabase &db)
      : handler(openSchema(db)), shared(handler.get(), QStringLiteral("timerec_app")) {
    user = employee(QStringLiteral("Berger, Anna"));
    colleague = employee(QStringLiteral("Albrecht, Paul"));
    archived = employee(QStringLiteral("Christ, Clara"), 1);
    // Employed from 2020 through 2023 only, so a list for a day in 2024 leaves him out unless
    // former employees are asked for.
    former = employee(QStringLiteral("Dorn, Dieter"), 0, day(2020, 1, 1), day(2023, 12, 31));
    // The rights belong to `user`, so every grant below changes what this employee may do.
    rights = std::make_unique<TUserRights>(handler.get(), QStringLiteral("anna"), QStringLiteral("Anna"), user);
  }
  int employee(const QString &name, int archiv = 0, double von = 0, double bis = 0) {
    TEBMitarbeiter *m = TEBMitarbeiter::Create(-1, handler.get());
    m->SetName(name);
    m->SetArchiv(archiv);
    m->SetBeschaeftigtVon(von);
    m->SetBeschaeftigtBis(bis);
    m->Store();
    return m->GetID();
  }
  // Replaces the user's rights with exactly these IDs; an empty list removes all of them, and
  // Reload re-reads them into the rights object that existing logic objects refer to.
  void grant(std::initializer_list<int> ids) {
    rights->ClearRechte(user);
    for (int id : ids) rights->AddRecht(user, id);
    rights->Reload();
  }
  // A new logic for each call, holding references to shared.config and *rights, so it must not
  // outlive this fixture.
  timerec::TZeiterfassung logic() { return timerec::TZeiterfassung(handler.get(), shared.config, *rights, user); }
  // A stored entry with times (begin and end on `datum`).
  int stored(int mitarbeiter, double datum, double beginn, double ende, double pause = 0,
             const QString &name = QStringLiteral("Arbeit")) {
    TEBZeiteintragIst *e = TEBZeiteintragIst::Create(-1, handler.get());
    e->MitarbeiterList()->SetItem(mitarbeiter);
    e->SetName(name);
    e->SetBeginn(datum + beginn);
    e->SetEnde(datum + ende);
    e->SetPause(pause);
    // The duration is computed here with whole-day false, because this path skips Save, which
    // would otherwise derive it.
    e->SetDauer(TEBZeiteintragIst::CalcDauer(datum + beginn, datum + ende, pause, false));
    e->Store();
    return e->GetID();
  }

  std::unique_ptr<TQVDatabaseHandler> handler;
  PresentationEnv shared;
  std::unique_ptr<TUserRights> rights;
  int user = 0, colleague = 0, archived = 0, former = 0;
};

} // namespace fv::test
