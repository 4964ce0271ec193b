#pragma once
// TFastReportCalculator: what a report template reads. It holds the catalogue
// of data sets (general values, the offer or invoice being produced, every
// element type, the user-defined sets), opens one cursor per running band,
// draws the report numbers and answers the program's script functions.
//
// Copies of the program-wide calculator share its catalogue (captions, fields,
// field-name mapping), never its state: each has its own report numbers,
// filter answers and document.
#include "reports/ReportData.h"

#include <QHash>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TCustomScriptingInterface;
class TEBAngebotRechnung;
class TElementTypInfo;
class TElementTypInfos;
class TEntityBeanClass;
class TQVDatabaseHandler;

namespace fv::reports {

// The IDs of the fixed and document sets.
namespace dataset {
inline constexpr int Allgemein = 10000000;
inline constexpr int KopfFusszeile = 10000001;
inline constexpr int AngebotRechnung = 40000000;
inline constexpr int Angebotsnummer = 40000001;
inline constexpr int Rechnungsnummer = 40000002;
inline constexpr int Angebotsdatum = 40000003;
inline constexpr int Rechnungsdatum = 40000004;
inline constexpr int Bindefrist = 40000005;
inline constexpr int Faelligkeit = 40000006;
inline constexpr int Leistungszeitraum = 40000007;
inline constexpr int MwStSplitting = 40000008;
inline constexpr int PositionenEbene1 = 40000009;  // ... 40000012 for level 4
inline constexpr int PositionenWeitere = 40000013;
inline constexpr int OffeneForderungen = 40000030;
inline constexpr int UserDefinedBase = 20000000;
} // namespace dataset

// What a data set is made of; shared by all copies of one catalogue.
struct DataSetDescription {
  enum class Kind { Fixed, Document, Element, UserDefined };
  int id = 0;
  Kind kind = Kind::Fixed;
  QString caption;
  QStringList fields;                      // display names, "ID" first
  QHash<QString, QString> valueByField;    // lower-case display name -> value name
  const TEntityBeanClass *ebClass = nullptr;
  int typeIndex = -1;                      // element type index
  QString tableName;
  QString sqlWhere, sqlOrderBy;
  bool askFilter = false;
  // User-defined sets: the user's condition and order, the source's caption.
  QString userWhere, userOrderBy, sourceCaption;
  bool association = false;
};

// Names template authors see: the first letter and every letter after a
// blank, "-", "." or "_" in upper case; "Parent"/"Child" become
// "Übergeordnet"/"Untergeordnet".
QString displayFieldName(const QString &valueName);
// A field name or value path as written in a template back to value names
// ("Übergeordnet.Name" -> "Parent.Name").
QString valueNameFromDisplay(const QString &path);
// A class name for a caption: a leading "TEB" dropped.
QString captionFromClassName(const QString &className);
// The hexadecimal digits of a GUID read as one 128-bit number, in decimal,
// left-padded with "0" to 39 digits.
QString guidToDecimal(const QString &guid);

// The rows of one element set, as the database gave them.
struct ElementRows {
  QStringList columns;
  QList<QVariantList> rows;
};

// What the calculator needs from the program; the composition fills it.
struct CalculatorServices {
  std::function<TQVDatabaseHandler *()> handler;
  TElementTypInfos *types = nullptr;
  TCustomScriptingInterface *functions = nullptr;  // the process-wide data object
  std::function<QString()> installGuid;
  // "Nutzerlogin", "Programmname", "Kopfzeile (RTF)" ...: an invalid
  // QVariant for a name the program does not know.
  std::function<QVariant(const QString &name)> programValue;
  // The filter question for an element type: the chosen IDs, nullopt when
  // the user cancelled. Unset: the element picker in multi-selection search mode.
  std::function<std::optional<QList<int>>(const TElementTypInfo &type, int typeIndex)> askFilter;
  // Messages while loading user-defined sets; unset: the notifier.
  std::function<void(const QString &text)> warn;
};

class TFastReportCalculator : public ReportDataProvider {
public:
  enum Art { FAQVFVBericht = 3, FAQVFVRechnung = 4 };

  // The program-wide calculator: every set, filter questions ignored.
  static std::unique_ptr<TFastReportCalculator> CreateGlobal(CalculatorServices services, const QString &name,
                                                             bool ignoreAskFilters);
  // A report calculator: the general and element sets (all sets when global).
  static std::unique_ptr<TFastReportCalculator> CreateBericht(CalculatorServices services, const QString &name,
                                                              bool ignoreAskFilters, bool isGlobalReport,
                                                              const TFastReportCalculator *copyFromGlobal);
  // An offer/invoice calculator: the general and document sets of one
  // document; it never asks filter questions.
  static std::unique_ptr<TFastReportCalculator> CreateAngebotRechnung(CalculatorServices services,
                                                                      TEBAngebotRechnung *angebotRechnung,
                                                                      const QString &name,
                                                                      const TFastReportCalculator *copyFromGlobal);
  ~TFastReportCalculator() override;

  QString name() const { return m_name; }
  Art art() const { return m_art; }
  TEBAngebotRechnung *angebotRechnung() const { return m_doc; }
  // The trace: "NAME=..." and one line per started data set.
  const QStringList &log() const { return m_log; }
  const DataSetDescription *description(const QString &caption) const;
  const DataSetDescription *description(int id) const;

  // ReportDataProvider
  QList<DataSetInfo> dataSets() const override;
  std::unique_ptr<DataCursor> open(const QString &caption, DataCursor *outer) override;
  void beginDocument() override;
  QList<FunctionInfo> functions() const override;
  bool callFunction(const QString &name, const QVariantList &args, QVariant *result, QString *error) override;

  // Internal to the cursors.
  struct Catalogue;
  class State;

private:
  TFastReportCalculator(CalculatorServices services, Art art, bool isGlobal, TEBAngebotRechnung *doc,
                        const QString &name, bool ignoreAskFilters, const TFastReportCalculator *copyFrom);
  const std::vector<DataSetDescription> &userSets() const;
  QVariant fixedValue(const QString &field);
  std::optional<QList<int>> filterAnswer(const DataSetDescription &d);
  std::optional<QList<int>> askWithPicker(const TElementTypInfo &type, int typeIndex);
  ElementRows fetchRows(const DataSetDescription &set);
  std::unique_ptr<DataCursor> openDocumentSet(const DataSetDescription &d, DataCursor *outer);

  CalculatorServices m_services;
  Art m_art;
  bool m_isGlobal;
  TEBAngebotRechnung *m_doc;
  QString m_name;
  bool m_ignoreAskFilters;
  std::shared_ptr<const Catalogue> m_catalogue;
  std::unique_ptr<State> m_state;
  QStringList m_log;
  mutable std::vector<DataSetDescription> m_userSets;
  mutable bool m_userSetsLoaded = false;
};

} // namespace fv::reports
