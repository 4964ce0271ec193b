#pragma once
// The rules of the offer/invoice editor ("Angebot erstellen"/"Rechnung
// erstellen") without widgets: preparing a new, edited or duplicated
// document, the heading fields, the number and its range, saving, the
// position tree with totals, the position buttons' checks and questions and
// producing the document.
//
// A document keeps the number it has. One without a number of its own shows
// the range's next number while the range is active, and draws it from the
// range only right before its document is produced, so two workstations
// never print the same number. "Nein" to "Alles ok und Nummer erhöhen?"
// gives the number back when nobody drew one since; the document then keeps none.
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class TConfigNummernkreis;
class TEBAngebotRechnung;
class TEBAngebotRechnungPosition;
class TEntityBean;
class TEntityBeanList;
class TQVDatabaseHandler;

namespace fv {

class DocumentEditorController {
public:
  static const char *const kNotStored;  // "Die Daten konnten nicht gespeichert werden."
  static const char *const kNoTemplate;
  static const char *const kAskIncrement;

  // range: the offer or invoice range of the configuration by the mode
  // (none: numbers are typed); templates: the report templates (none: empty list).
  DocumentEditorController(TQVDatabaseHandler *handler, TConfigNummernkreis *offerRange,
                           TConfigNummernkreis *invoiceRange, TEntityBeanList *templates = nullptr);

  void initAngebotNew(TEntityBean *adressat);
  void initRechnungNew(TEBAngebotRechnung *offer, TEntityBean *adressat);
  void initEdit(TEBAngebotRechnung *document);
  // An invoice only: a stored copy (new IDs, no number, no payments) that
  // the editor then edits. False for an offer.
  bool initDuplicate(TEBAngebotRechnung *invoice);

  bool isInvoice() const { return m_rechnung; }
  QString caption() const { return m_rechnung ? "Rechnung erstellen" : "Angebot erstellen"; }
  TEBAngebotRechnung *document() const { return m_doc; }
  TConfigNummernkreis *range() const { return m_rechnung ? m_invoiceRange : m_offerRange; }

  // The heading as the edits show it; dates are day serials (10000 or less: none).
  struct Heading {
    QString ueberschrift, nummer, leistungszeitraum, bemerkungen;
    double datum = 0, bindefrist = 0, faelligkeit = 0;
    int angebotStatus = 0, rechnungStatus = 0;
    QByteArray anrede, abschluss, anlagen;  // RTF, taken back from the texts dialog
    TEntityBean *projekt = nullptr, *objekt = nullptr;
    int vorlage = -1;  // index into templateNames()
  };
  Heading h;
  TEntityBean *adressat = nullptr;
  QString adressatText() const;  // caption or "<nicht gewählt>"

  // The number edit: disabled with the range's next number while the range is
  // active and the document has no number of its own.
  bool numberFromRange() const;
  // After the range dialog: the number edit shows the range's state again.
  void refreshNumber();

  QStringList templateNames() const;
  // After the template manager: the list anew, the template with this ID
  // chosen (-1: the chosen one stays when it still exists).
  void reloadTemplates(int selectID);
  // The ID of the chosen template, -1 without one.
  int templateID() const;

  // OK and every action that needs a stored document. Stores the heading, the
  // texts and the links, and re-indexes the document with its positions'
  // words in the search index.
  void save();
  // "Neue Position" without a stored document asks first; false on "Abbrechen".
  bool ensureStored();

  struct Row {
    TEBAngebotRechnungPosition *position;
    int level;
    QStringList cells;  // number, Bezeichnung, Art, Betrag, MwSt-Satz, Bemerkungen
  };
  // The tree in list order, each root followed by its sub-positions.
  std::vector<Row> rows() const;
  QString nettoText() const;
  QString mwstText() const;
  QString bruttoText() const;

  // "Untergliedern": false when there is nothing to subdivide or the user
  // stopped at the question.
  bool maySubdivide(TEBAngebotRechnungPosition *position) const;
  // "Bearbeiten": false (with its message) without a position.
  bool mayEdit(TEBAngebotRechnungPosition *position) const;

  // "Dokument erstellen". render writes the document to the file name and
  // returns its type and bytes, false when the user cancelled. The drawn
  // number is the document's while it is rendered.
  using Renderer = std::function<bool(TEBAngebotRechnung *doc, const QString &fileName, QString *typ, QByteArray *data)>;
  // extension with its dot; taken(path) says whether a file name is in use.
  bool produce(const QString &folder, const QString &extension, const std::function<bool(const QString &)> &taken,
               const Renderer &render);

private:
  void prepare();
  void reindex();

  TQVDatabaseHandler *m_handler;
  TConfigNummernkreis *m_offerRange, *m_invoiceRange;
  TEntityBeanList *m_templates;
  std::vector<TEntityBean *> m_templateBeans;
  bool m_rechnung = false;
  TEBAngebotRechnung *m_doc = nullptr;
  TEBAngebotRechnung *m_offer = nullptr;
};

} // namespace fv
