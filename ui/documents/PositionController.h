#pragma once
// The rules of the position editor ("Angebotsposition"): the fields of one
// position by kind of calculation, the running result while typing, taking
// the values of an offer position, and OK, which stores the position, its
// parents and the document's new totals in one transaction. Also the
// deletion of a position from the document editor's tree.
#include <QString>
#include <QStringList>
#include <vector>

class TEBAngebotRechnung;
class TEBAngebotRechnungPosition;
class TEntityBean;

namespace fv {

// What the position editor reads and writes besides the position: the VAT
// and unit lists (configuration lists 1006 and 1007, each with its default
// entry) and whether amounts are gross (setting 192).
class PositionSettings {
public:
  virtual ~PositionSettings() = default;
  virtual QStringList list(int listId) = 0;
  virtual QString listDefault(int listId) = 0;
  virtual void setListDefault(int listId, const QString &value) = 0;
  virtual bool grossAmounts() = 0;
  virtual void setGrossAmounts(bool gross) = 0;
};

class PositionController {
public:
  static constexpr int kVatList = 1006, kUnitList = 1007;
  static const char *const kNoName, *const kNoKind, *const kHasChildren, *const kBadVat;

  // position none: a new position of doc (below parent when given).
  PositionController(TEBAngebotRechnung *doc, TEBAngebotRechnungPosition *parent,
                     TEBAngebotRechnungPosition *position, PositionSettings &settings);

  bool isInvoice() const;
  QString groupCaption() const;  // "Rechnungsposition" / "Angebotsposition"

  struct Fields {
    QString name, zusatz;
    int kind = -1;  // fv::PositionTyp, -1 none chosen
    QString pauschal;
    QString mengeAnzahl, mengeGrundbetrag, einheit;
    QString stundenAnzahl, stundenGrundbetrag;
    double von = 0, bis = 0;
    QString monateAnzahl, monateGrundbetrag;
    QString mwst;
    bool brutto = false;
    QString bemerkungen;
    TEntityBean *projekt = nullptr, *objekt = nullptr;
    int offerPosition = -1;  // index into offerPositionTexts()
  };
  Fields f;

  // Quantity × price as typed, unrounded ("3" × "33,333" shows "99,999").
  static QString resultText(const QString &anzahl, const QString &grundbetrag);
  // "19 %" → 0.19, "7,5 %" → 0.075; false for a text without a digit.
  static bool parseVat(const QString &text, double *rate);

  // Invoices: the positions of the invoice's offer, sub-positions indented.
  QStringList offerPositionTexts() const { return m_offerTexts; }
  // After "Ja" to the question, the fields take the offer position's values.
  void chooseOfferPosition(int index);

  // OK: checks, asks, stores; false when a check or the user stopped it.
  bool accept();
  TEBAngebotRechnungPosition *position() const { return m_position; }

private:
  void fillFrom(TEBAngebotRechnungPosition *p);

  TEBAngebotRechnung *m_doc;
  TEBAngebotRechnungPosition *m_parent;
  TEBAngebotRechnungPosition *m_position;
  PositionSettings &m_settings;
  std::vector<TEBAngebotRechnungPosition *> m_offerPositions;
  QStringList m_offerTexts;
};

// "Löschen" in the document editor: asks, removes the position with its
// sub-positions, recomputes its former parent, renumbers and stores the
// document's totals, in one transaction. False when nothing was deleted.
bool deletePosition(TEBAngebotRechnung *doc, TEBAngebotRechnungPosition *position);

} // namespace fv
