#pragma once
// Texts and decisions of the main window that need no window: captions of
// the "Neu" commands, status bar panels, the update reminder, the tree search
// summary, the recently used reports and the vendor web pages.
#include <QDate>
#include <QList>
#include <QString>

namespace fv {

// Gender of an element type: 0 masculine, 1 feminine, 2 neuter.
// "Neuer Kunde", "Neue Aktion", "Neues Objekt".
QString newElementCaption(int gender, const QString &captionSingular);
// "Neuer untergeordneter Kunde", "Neue untergeordnete Aufgabe", ...
QString newChildElementCaption(int gender, const QString &captionSingular);

// Settings sub-menus, one item per element type.
QString detailsMenuCaption(const QString &captionPlural);     // "Zusatzdaten für ..."
QString referencesMenuCaption(const QString &captionPlural);  // "Verknüpfungen für ..."
QString categoriesMenuCaption(const QString &captionPlural);  // "Kategorien/Merkmale für ..."

// Root text of the tree search results: "Suchergebnisse (150 gefunden,100 angezeigt)".
inline constexpr int kTreeSearchMaxResults = 100;
QString treeSearchRootText(int found, int shown = kTreeSearchMaxResults);
inline constexpr const char *kSearchPlaceholder = "Suchtext eingeben";
inline constexpr const char *kTreeSearchEmptyMessage =
    "Bitte tragen einen oder mehrere Suchbegriffe ein, nach denen gesucht werden soll.";

// Status bar. weekdayName comes from the translation tables.
QString statusDateText(const QString &weekdayName, const QDate &today);
QString statusWeekText(const QDate &today); // ISO week: "23. KW"
QString statusUserText(bool loginDialogInUse, const QString &userName);
struct ConnectionStatus {
  bool clientServer = false;
  QString serverName;
  QString databaseNamePrefix;
  QString databaseSuffix;   // the "DBSUFFIX=" start parameter, empty when not given
  double accessTimeDays = 0; // last measured round trip; 0 until measured
  bool connected = true;     // false while the server cannot be reached
};
QString statusConnectionText(const ConnectionStatus &status);

// Update reminder on the first activation: interval setting 10170 (0 never,
// 1 weekly, 2 every 30 days, else every 90 days) against the stored day 10171.
int updateReminderIntervalDays(int intervalSetting); // 0 for never
bool updateReminderDue(int intervalSetting, double lastReminderDay, double today);
QString updateReminderQuestion(const QString &programCaption);

// Recently used reports: indexes into useTimes (last use per template, 0 for
// never), latest first, at most `max`; ties go to the earlier template.
QList<int> recentReportOrder(const QList<double> &useTimes, int max = 10);

QString autoImportExportFailedText(const QString &logFileName);

// Vendor web pages of the help menu.
enum class HelpWebPage { Web, Faq, Bestellung, Fragebogen, Demovideo };
QString helpWebAddress(HelpWebPage page, const QString &homePage, const QString &siteRoot,
                       const QString &moduleName);

inline constexpr const char *kEditingRefusedText =
    "Sie bearbeiten gerade ein Element. Bitte beenden Sie das Bearbeiten zuerst.";
inline constexpr const char *kChooseTypeFirstText =
    "Bitte wählen Sie zuerst in der Liste aus, was Sie anlegen wollen.";

} // namespace fv
