#pragma once
// The report templates in "FastReportVorlage": their bytes, the rule that a
// standard template (delivered with the database) is never changed or
// deleted, and the standard templates themselves, inserted into a new
// database and refreshed by their GUID while they are still standard ones.
#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

class TEBFastReportVorlage;
class TQVDatabaseHandler;

namespace fv::reports {

// Template kinds (`Art`).
inline constexpr int kArtBericht = 3;
inline constexpr int kArtRechnung = 4;

struct StandardTemplate {
  const char *guid;
  const char *name;
  int art;
  const char *file;  // below ":/reports/templates/"
};

inline constexpr char kGuidAngebotRechnung[] = "{6B0F3D2A-4C1E-4F7B-9A52-1D7E8C3B5A01}";
inline constexpr char kGuidZahlungserinnerung[] = "{6B0F3D2A-4C1E-4F7B-9A52-1D7E8C3B5A02}";
inline constexpr char kGuidKundenliste[] = "{6B0F3D2A-4C1E-4F7B-9A52-1D7E8C3B5A03}";
inline constexpr char kGuidKundenlisteAuswahl[] = "{6B0F3D2A-4C1E-4F7B-9A52-1D7E8C3B5A04}";

const QList<StandardTemplate> &standardTemplates();
// The delivered bytes of a standard template from the program's resources;
// empty when this build carries none.
QByteArray standardTemplateBytes(const StandardTemplate &t);
// Inserts each standard template whose GUID the table lacks and renews the
// bytes, name and kind of those still marked standard. A template without
// bytes is left out. Returns the number of inserted or renewed rows.
int ensureStandardTemplates(TQVDatabaseHandler *h,
                            const std::function<QByteArray(const StandardTemplate &)> &bytes = standardTemplateBytes);

class TemplateStore {
public:
  static const char *const kStandardRefused;

  // VorlageData holds the template's UTF-8 text.
  static QByteArray bytes(TEBFastReportVorlage *t);
  static void setBytes(TEBFastReportVorlage *t, const QByteArray &bytes);
  // A new "{...}" GUID in upper case.
  static QString newGuid();
  // Stores the template; false with the message when the database holds it
  // as a standard template (or a new one claims to be one).
  static bool store(TEBFastReportVorlage *t, QString *error);
  // Deletes it; the same refusal.
  static bool remove(TEBFastReportVorlage *t, QString *error);
  // The database holds it as a standard template.
  static bool storedAsStandard(TEBFastReportVorlage *t);
};

} // namespace fv::reports
