/*
 * Holds the editable fields of one document position as text and stores them. The constructor
 * fills f either from the edited position or from the settings and the parent or document. For
 * invoices it also flattens the offer's position tree into m_offerPositions, with matching
 * indented texts. accept() validates f, creates the position if needed, writes the fields for the
 * chosen kind, and stores position and document inside runDocumentAction. It then records the VAT,
 * unit and gross choices in the settings. deletePosition removes a position in its own
 * transaction.
 */
#include "ui/documents/PositionController.h"
#include "core/Amounts.h"
#include "db/DatabaseHandler.h"
#include "entity/EntityBeanList.h"
#include "model/EBAngebotRechnung.h"
#include "model/EBAngebotRechnungPosition.h"
#include "model/EBObjekt.h"
#include "model/EBProjekt.h"
#include "platform/GermanNumber.h"
#include "platform/Notifier.h"
#include "ui/documents/DocumentTransaction.h"

namespace fv {

const char *const PositionController::kNoName = "Bitte tragen Sie eine Bezeichnung für diese Angebotsposition ein.";
const char *const PositionController::kNoKind =
    "Bitte wählen Sie die Art der Berechnung (pauschal, mengen- oder stundenbezogen) aus.";
const char *const PositionController::kHasChildren =
    "Dieser Position sind weitere Positionen untergeordnet. Sie können daher keinen Pauschal-, Mengen oder "
    "Stundenbetrag eintragen, weil der Betrag automatisch aus den untergeordneten Positionen berechnet wird.";
const char *const PositionController::kBadVat = "Bitte geben Sie einen gültigen MwSt-Satz ein.";

namespace {

using Pos = TEBAngebotRechnungPosition;

QString amountText(double v) { return floatToStr(v); }
double number(const QString &text) { return double(ParseAmount(text, true)); }

// The walk is depth-first with each parent before its children, so an index in out matches the
// line at the same index in texts. Each level adds two spaces of indent. Once more than 100000
// positions are collected, no further ones are added.
void addTree(Pos *p, int level, std::vector<Pos *> &out, QStringList &texts) {
  if (!p || out.size() > 100000) return;
  out.push_back(p);
  texts << QString(level * 2, u' ') + p->GetName();
  for (int i = 0; i < p->SubPositionCount(); ++i) addTree(p->SubPosition(i), level + 1, out, texts);
}

} // namespace

PositionController::PositionController(TEBAngebotRechnung *doc, Pos *parent, Pos *position, PositionSettings &settings)
    : m_doc(doc), m_parent(position ? position->ParentPosition() : parent), m_position(position), m_settings(settings) {
  if (isInvoice())
    if (TEBAngebotRechnung *offer = doc->GetAngebot())
      for (int i = 0; i < offer->RootPositionCount(); ++i) addTree(offer->RootPosition(i), 0, m_offerPositions, m_offerTexts);
  if (position) {
    fillFrom(position);
    // The linked offer position is found by pointer among the collected ones; if it is not in the
    // offer's tree, offerPosition stays -1.
    if (Pos *source = position->GetAngebotsPosition())
      for (size_t i = 0; i < m_offerPositions.size(); ++i)
        if (m_offerPositions[i] == source) f.offerPosition = int(i);
    return;
  }
  // A new position starts with the default VAT and unit entries and the stored gross setting.
  f.mwst = settings.listDefault(kVatList);
  f.einheit = settings.listDefault(kUnitList);
  f.brutto = settings.grossAmounts();
  // Proposed from the parent position when it has them, else from the document.
  TEBProjekt *projekt = m_parent ? m_parent->GetProjekt() : nullptr;
  TEBObjekt *objekt = m_parent ? m_parent->GetObjekt() : nullptr;
  f.projekt = projekt ? projekt : doc->GetProjekt();
  f.objekt = objekt ? objekt : doc->GetObjekt();
}

bool PositionController::isInvoice() const { return m_doc->GetArt() == int(AngebotRechnungArt::AARechnung); }

QString PositionController::groupCaption() const { return isInvoice() ? "Rechnungsposition" : "Angebotsposition"; }

void PositionController::fillFrom(Pos *p) {
  // The chosen offer position survives the reset, because chooseOfferPosition sets it before
  // calling fillFrom.
  const int offer = f.offerPosition;
  f = Fields{};
  f.offerPosition = offer;
  f.name = p->GetName();
  f.zusatz = p->GetNameZusatz();
  f.kind = p->GetTyp();
  const QString anzahl = amountText(p->GetAnzahl()), preis = amountText(p->GetGrundbetrag());
  // Only the fields of the position's own kind are filled, and the rest stay empty from the reset.
  // A parent position has no amounts of its own.
  switch (PositionTyp(f.kind)) {
  case PositionTyp::ATPauschal: f.pauschal = amountText(p->GetBetrag()); break;
  case PositionTyp::ATMenge:
    f.mengeAnzahl = anzahl;
    f.mengeGrundbetrag = preis;
    f.einheit = p->GetEinheit();
    break;
  case PositionTyp::ATStunden:
    f.stundenAnzahl = anzahl;
    f.stundenGrundbetrag = preis;
    break;
  case PositionTyp::ATMonate:
    f.monateAnzahl = anzahl;
    f.monateGrundbetrag = preis;
    f.von = p->GetZeitraumVon();
    f.bis = p->GetZeitraumBis();
    break;
  case PositionTyp::ATParent: break;
  }
  // The stored rate is a fraction. Rounding to six places removes noise from the multiplication,
  // so 0.19 shows as "19 %" and not as a long decimal.
  f.mwst = floatToStr(double(RoundCommercial(6, (long double)p->GetMwStSatz() * 100))) + " %";
  f.brutto = p->GetIsBrutto();
  f.bemerkungen = p->GetBemerkungen();
  f.projekt = p->GetProjekt();
  f.objekt = p->GetObjekt();
}

QString PositionController::resultText(const QString &anzahl, const QString &grundbetrag) {
  // Shown unrounded while typing; the stored amount is rounded commercially.
  return floatToStr(double(RoundCommercial(8, (long double)number(anzahl) * number(grundbetrag))));
}

bool PositionController::parseVat(const QString &text, double *rate) {
  // A text without any digit, such as " %", is rejected before parsing.
  if (!std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); })) return false;
  *rate = double(ParseAmount(text, true) / 100);
  return true;
}

void PositionController::chooseOfferPosition(int index) {
  // An index outside the list, such as -1 for none, removes the link and leaves the other fields
  // as they are.
  if (index < 0 || index >= int(m_offerPositions.size())) {
    f.offerPosition = -1;
    return;
  }
  Pos *source = m_offerPositions[size_t(index)];
  f.offerPosition = index;
  // The link is set even when the user answers No; only copying the values depends on the answer.
  if (ask(QString("Sollen die Werte aus der Angebotsposition \"%1\" übernommen werden?").arg(source->GetCaption()),
          mbYes | mbNo, mbYes) == mbYes)
    fillFrom(source);
}

bool PositionController::accept() {
  if (f.name.trimmed().isEmpty()) {
    showInfo(QString::fromUtf8(kNoName));
    return false;
  }
  if (f.kind < 0) {
    showInfo(QString::fromUtf8(kNoKind));
    return false;
  }
  // A position that has sub-positions must stay of parent kind, since its amount is computed from
  // its children.
  if (m_position && m_position->SubPositionCount() > 0 && f.kind != int(PositionTyp::ATParent)) {
    showInfo(QString::fromUtf8(kHasChildren));
    return false;
  }
  double rate = 0;
  if (!parseVat(f.mwst, &rate)) {
    showInfo(QString::fromUtf8(kBadVat));
    return false;
  }
  // This applies only when a new child is added below a position that is not of parent kind. Any
  // answer other than Yes stops before anything is created.
  if (!m_position && m_parent && m_parent->GetTyp() != int(PositionTyp::ATParent)) {
    const QString question =
        QString("Die übergeordnete Angebotsposition (%1) enthält Pauschalbeträge, Mengen oder Stunden. Diese werden "
                "entfernt, weil der Betrag automatisch aus der Summe der untergeordneten Positionen (dieser neuen "
                "Position) berechnet wird.")
            .arg(m_parent->GetCaption()) +
        "\r\nWollen Sie fortfahren?";
    if (ask(question, mbYes | mbCancel, mbYes) != mbYes) return false;
  }
  QString message;
  const bool isNew = !m_position;
  // A new position is created before the transaction. If storing throws, the catch below detaches
  // it from the document and from the parent's child list and frees it.
  Pos *p = isNew ? m_doc->NewPosition(m_parent) : m_position;
  try {
    runDocumentAction(m_doc, [&] {
      // dynamic_cast yields null for a bean of another type, so only a project or object of the
      // matching type is stored.
      p->SetProjekt(dynamic_cast<TEBProjekt *>(f.projekt));
      p->SetObjekt(dynamic_cast<TEBObjekt *>(f.objekt));
      p->SetAngebotsPosition(f.offerPosition >= 0 ? m_offerPositions[size_t(f.offerPosition)] : nullptr);
      p->SetName(f.name);
      p->SetNameZusatz(f.zusatz);
      p->SetTyp(f.kind);
      switch (PositionTyp(f.kind)) {
      case PositionTyp::ATPauschal: p->SetBetrag(number(f.pauschal)); break;
      case PositionTyp::ATMenge:
        p->SetAnzahl(number(f.mengeAnzahl));
        p->SetEinheit(f.einheit);
        p->SetGrundbetrag(number(f.mengeGrundbetrag));
        break;
      case PositionTyp::ATStunden:
        p->SetAnzahl(number(f.stundenAnzahl));
        p->SetGrundbetrag(number(f.stundenGrundbetrag));
        break;
      case PositionTyp::ATMonate:
        // Dates of 10000 or less count as no date and are stored as 0.
        p->SetZeitraumVon(f.von > 10000 ? f.von : 0);
        p->SetZeitraumBis(f.bis > 10000 ? f.bis : 0);
        p->SetAnzahl(number(f.monateAnzahl));
        p->SetGrundbetrag(number(f.monateGrundbetrag));
        break;
      case PositionTyp::ATParent: break;
      }
      p->SetMwStSatz(rate);
      p->SetIsBrutto(f.brutto);
      p->SetBemerkungen(f.bemerkungen);
      // The position is stored first, then the document recalculates its totals. message collects
      // the document's notes, which are shown after the transaction.
      p->RecalcAndStore(true);
      m_doc->Recalc(message);
      m_doc->Store(true);
    });
  } catch (...) {
    if (isNew) {
      m_doc->AngebotRechnungPositionList()->Remove(p);
      if (m_parent) m_parent->ChildList()->Remove(p);
      TEntityBeanGlobalList::Instance().Free(p);
    }
    throw;
  }
  // After success the controller edits the stored position, so a second accept updates it instead
  // of creating another one.
  m_position = p;
  // Settings are written only after success. The unit is stored only for quantity positions that
  // have a unit; the VAT text is always stored.
  if (f.kind == int(PositionTyp::ATMenge) && !f.einheit.isEmpty()) m_settings.setListDefault(kUnitList, f.einheit);
  m_settings.setListDefault(kVatList, f.mwst);
  m_settings.setGrossAmounts(f.brutto);
  if (!message.isEmpty()) showInfo(message);
  return true;
}

bool deletePosition(TEBAngebotRechnung *doc, Pos *position) {
  if (!position) {
    showInfo("Bitte wählen Sie zuerst die Position aus, die Sie löschen möchten.");
    return false;
  }
  const QString question = position->SubPositionCount() > 0
                               ? QString("Wollen Sie die Position \"%1\" und ihre Unterpositionen löschen?")
                               : QString("Wollen Sie die Position \"%1\" löschen?");
  if (ask(question.arg(position->GetCaption()), mbYes | mbCancel, mbYes) != mbYes) return false;
  // The parent is read before Remove so that it is still known for recalculation and renumbering.
  Pos *parent = position->ParentPosition();
  runDocumentAction(doc, [&] {
    position->Remove();
    if (parent) parent->RecalcAndStore(true);
    // RenumberAfterDelete receives the former parent, which is null for a root position.
    doc->RenumberAfterDelete(parent);
    QString message;  // the rates only shrink here
    doc->Recalc(message);
    doc->Store(true);
  });
  // The position is freed only after the transaction completed; if it threw, the exception left
  // before this line.
  if (position->IsAddedToGlobalList()) TEntityBeanGlobalList::Instance().Free(position);
  return true;
}

} // namespace fv
