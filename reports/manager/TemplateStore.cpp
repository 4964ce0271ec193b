/*
 * Keeps a report template's text in its VorlageData column, names the four templates delivered as
 * standard ones, and refuses to store or delete any template the database holds as standard.
 * ensureStandardTemplates looks up each standard template by its GUID, creates it when missing,
 * rewrites its name, kind and text when they differ, and leaves it alone once its Standard flag
 * has been cleared. store and remove consult storedAsStandard, which reads the flag from the
 * database row rather than from the in-memory object, so clearing the object's flag does not get
 * past the refusal.
 */
#include "reports/manager/TemplateStore.h"

#include "db/DatabaseHandler.h"
#include "entity/EntityBeanList.h"
#include "model/EBFastReportVorlage.h"

#include <QFile>
#include <QUuid>

namespace fv::reports {

const char *const TemplateStore::kStandardRefused =
    "Das ist eine Standardvorlage, die Sie nicht verändern oder löschen können.";

const QList<StandardTemplate> &standardTemplates() {
  // Built once on first call; this order is the order in which ensureStandardTemplates visits the
  // templates.
  static const QList<StandardTemplate> list{
      {kGuidAngebotRechnung, "Angebot und Rechnung", kArtRechnung, "angebot-rechnung.fvr"},
      {kGuidZahlungserinnerung, "Zahlungserinnerung", kArtRechnung, "zahlungserinnerung.fvr"},
      {kGuidKundenliste, "Kundenliste", kArtBericht, "kundenliste.fvr"},
      {kGuidKundenlisteAuswahl, "Kundenliste (Auswahl)", kArtBericht, "kundenliste-auswahl.fvr"}};
  return list;
}

QByteArray standardTemplateBytes(const StandardTemplate &t) {
  QFile f(QStringLiteral(":/reports/templates/") + QLatin1String(t.file));
  if (!f.exists() || !f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

int ensureStandardTemplates(TQVDatabaseHandler *h, const std::function<QByteArray(const StandardTemplate &)> &bytes) {
  int changed = 0;
  for (const StandardTemplate &s : standardTemplates()) {
    const QByteArray data = bytes(s);
    // An empty result, as from a build without the resource file, skips that template instead of
    // writing an empty one.
    if (data.isEmpty()) continue;
    TEBFastReportVorlageList list(h);
    list.Load(QStringLiteral("[GuidNr]=:p1"), QString(), {QString::fromLatin1(s.guid)}, true);
    TEBFastReportVorlage *t = list.Count() > 0 ? list.getItem(0) : nullptr;
    if (t && !t->GetStandard()) continue;  // no longer a standard template: the user's
    const QString text = QString::fromUtf8(data);
    // Rows that already match are neither stored again nor counted, so a second run on the same
    // database returns 0.
    if (t && t->GetVorlageData() == text && t->GetVorlageName() == QString::fromUtf8(s.name) && t->GetArt() == s.art)
      continue;
    if (!t) {
      // The ID -1 creates a new bean; its GUID and Standard flag are set only here, so later
      // refreshes never touch either.
      t = TEBFastReportVorlage::Create(-1, h);
      t->SetGuidNr(QString::fromLatin1(s.guid));
      t->SetStandard(true);
    }
    t->SetVorlageName(QString::fromUtf8(s.name));
    t->SetBeschreibung(QString());
    t->SetArt(s.art);
    t->SetVorlageData(text);
    t->Store(true);
    ++changed;
  }
  return changed;
}

QByteArray TemplateStore::bytes(TEBFastReportVorlage *t) { return t->GetVorlageData().toUtf8(); }

void TemplateStore::setBytes(TEBFastReportVorlage *t, const QByteArray &bytes) {
  t->SetVorlageData(QString::fromUtf8(bytes));
}

QString TemplateStore::newGuid() { return QUuid::createUuid().toString(QUuid::WithBraces).toUpper(); }

bool TemplateStore::storedAsStandard(TEBFastReportVorlage *t) {
  // A template never stored has no row to ask, so only the caller's check of its in-memory flag
  // can mark it standard.
  if (t->IsNew() || t->GetID() <= 0) return false;
  return t->GetDBHandler()->CalcSQL_Int(
             0, QStringLiteral("SELECT [Standard] FROM [FastReportVorlage] WHERE [ID]=:p1 AND [VersionHistoryActive]=1"),
             TVariantArray{t->GetID()}) != 0;
}

bool TemplateStore::store(TEBFastReportVorlage *t, QString *error) {
  // For a stored template the database row decides; the object's own flag counts only while it is
  // still new.
  if (storedAsStandard(t) || (t->IsNew() && t->GetStandard())) {
    if (error) *error = QString::fromUtf8(kStandardRefused);
    return false;
  }
  t->Store(true);
  return true;
}

bool TemplateStore::remove(TEBFastReportVorlage *t, QString *error) {
  // Unlike store, deletion is also refused when only the object's flag says standard, even for a
  // stored row whose column does not.
  if (storedAsStandard(t) || t->GetStandard()) {
    if (error) *error = QString::fromUtf8(kStandardRefused);
    return false;
  }
  t->Remove();
  return true;
}

} // namespace fv::reports
