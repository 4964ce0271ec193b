/*
 * Pure helpers for the main window: German captions, status bar texts, the update reminder
 * decision, the order of recently used reports and help web addresses. Each takes plain values and
 * returns a string, number or list without touching widgets or the database, so they can be called
 * in any order.
 */
#include "ui/main/MainWindowLogic.h"
#include "core/GermanFormat.h"
#include <algorithm>

namespace fv {

namespace {
// Gender 1 picks the feminine form, 2 the neuter one, and any other value (0, negative, unknown)
// the masculine one.
QString byGender(int gender, const char *der, const char *die, const char *das) {
  switch (gender) {
  case 1: return QString::fromUtf8(die);
  case 2: return QString::fromUtf8(das);
  default: return QString::fromUtf8(der);
  }
}
} // namespace

QString newElementCaption(int gender, const QString &captionSingular) {
  return byGender(gender, "Neuer", "Neue", "Neues") + u' ' + captionSingular;
}

// Unlike newElementCaption, the article strings carry their own trailing space, so none is added
// here.
QString newChildElementCaption(int gender, const QString &captionSingular) {
  return byGender(gender, "Neuer untergeordneter ", "Neue untergeordnete ", "Neues untergeordnetes ") +
         captionSingular;
}

QString detailsMenuCaption(const QString &p) { return QStringLiteral("Zusatzdaten für ") + p; }
QString referencesMenuCaption(const QString &p) { return QStringLiteral("Verknüpfungen für ") + p; }
QString categoriesMenuCaption(const QString &p) { return QStringLiteral("Kategorien/Merkmale für ") + p; }

// With found 120 and shown 100 the result is "Suchergebnisse (120 gefunden,100 angezeigt)"; when
// found does not exceed shown only the found count appears.
QString treeSearchRootText(int found, int shown) {
  QString summary = QString::number(found) + QStringLiteral(" gefunden");
  if (found > shown) summary += QStringLiteral(",") + QString::number(shown) + QStringLiteral(" angezeigt");
  return QStringLiteral("Suchergebnisse (") + summary + u')';
}

QString statusDateText(const QString &weekdayName, const QDate &today) {
  return weekdayName + QStringLiteral(", ") + today.toString(QStringLiteral("dd.MM.yyyy"));
}

QString statusWeekText(const QDate &today) { return QString::number(today.weekNumber()) + QStringLiteral(". KW"); }

QString statusUserText(bool loginDialogInUse, const QString &userName) {
  return loginDialogInUse ? userName : QStringLiteral("Kein Login");
}

QString statusConnectionText(const ConnectionStatus &s) {
  QString text;
  // A client-server setup without a connection returns at once, so it never gets the access time.
  if (s.clientServer && !s.connected) return QStringLiteral("Keine Verbindung zu ") + s.serverName;
  if (s.clientServer) {
    text = QStringLiteral("Verbunden mit ") + s.serverName;
    if (!s.databaseSuffix.isEmpty())
      text += QStringLiteral(" [") + s.databaseNamePrefix + s.databaseSuffix + u']';
  } else {
    text = QStringLiteral("Lokale Datenbank");
  }
  // The access time comes in days; times 86400000 gives milliseconds, e.g. 0.000000025 days
  // becomes 2.16 ms. Zero or less adds nothing.
  if (s.accessTimeDays > 0)
    text += QStringLiteral(" (") + formatNumber(s.accessTimeDays * 86400000.0, 3, false) + QStringLiteral(" ms)");
  return text;
}

// Setting 0 turns the reminder off, 1 means 7 days, 2 means 30, and any other value 90.
int updateReminderIntervalDays(int intervalSetting) {
  switch (intervalSetting) {
  case 0: return 0;
  case 1: return 7;
  case 2: return 30;
  default: return 90;
  }
}

bool updateReminderDue(int intervalSetting, double lastReminderDay, double today) {
  const int days = updateReminderIntervalDays(intervalSetting);
  // Days are compared as doubles. With setting 1 and today 45000, a last reminder on 44992 is due
  // (44992 < 44993), one on 44993 is not.
  return days > 0 && lastReminderDay < today - days;
}

QString updateReminderQuestion(const QString &programCaption) {
  return QStringLiteral("Für ") + programCaption +
         QStringLiteral(" werden regelmäßig Programm-Aktualisierungen bereitgestellt. Diese sind für Sie kostenlos.\r\n"
                        "Möchten Sie jetzt prüfen, ob eine Software-Aktualisierung zur Verfügung steht (empfohlen)?\r\n"
                        "Die automatische Software-Aktualisierung können Sie im Menü "
                        "\"Einstellungen\\Optionen\\Software aktualisieren\" einstellen.");
}

// Each round picks the largest positive time left, records its index and zeroes it in the copy.
// Only a strictly greater time replaces best, so ties keep the lower index. E.g. {5,0,9,3} with
// max 2 gives {2,0}; times of zero or less never appear.
QList<int> recentReportOrder(const QList<double> &useTimes, int max) {
  QList<double> times = useTimes;
  QList<int> order;
  for (int round = 0; round < max; ++round) {
    int best = -1;
    for (int i = 0; i < times.size(); ++i)
      if (times[i] > 0 && (best < 0 || times[i] > times[best])) best = i;
    if (best < 0) break;
    order << best;
    times[best] = 0;
  }
  return order;
}

QString autoImportExportFailedText(const QString &logFileName) {
  return QStringLiteral("Beim automatische Import/Export trat ein Fehler auf.\r\nSiehe Log-Datei \"") + logFileName +
         QStringLiteral("\" für weitere Informationen");
}

// Demovideo builds on siteRoot, every other page on homePage. moduleName is appended directly to
// the software value, and a value outside the listed pages yields an empty string.
QString helpWebAddress(HelpWebPage page, const QString &homePage, const QString &siteRoot,
                       const QString &moduleName) {
  const QString tail = QStringLiteral("software=qvfv2013") + moduleName;
  switch (page) {
  case HelpWebPage::Web: return homePage;
  case HelpWebPage::Faq: return homePage + QStringLiteral("?s=support-faq&") + tail;
  case HelpWebPage::Bestellung: return homePage + QStringLiteral("?s=shop&") + tail;
  case HelpWebPage::Fragebogen: return homePage + QStringLiteral("?s=support-fragebogen&") + tail;
  case HelpWebPage::Demovideo: return siteRoot + QStringLiteral("?s=produkte-software-felvarovideos&") + tail;
  }
  return {};
}

} // namespace fv
