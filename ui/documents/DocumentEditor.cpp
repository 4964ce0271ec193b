/*
 * Holds the state of one offer or invoice editor between the widgets and the stored
 * TEBAngebotRechnung. One of the init methods picks the mode and the document, prepare copies the
 * document's fields into h, and save writes h back inside runDocumentAction and re-indexes the
 * document. rows reads the position tree in one query for display. produce saves, draws the range
 * number, renders the file through the given Renderer and stores its bytes on the document. m_doc
 * stays null for a new document until the first save creates it, so ensureStored and produce call
 * save before they use it.
 */
#include "ui/documents/DocumentEditor.h"
#include "core/DateSerial.h"
#include "core/GermanFormat.h"
#include "db/DatabaseHandler.h"
#include "entity/EntityBeanList.h"
#include "model/ConfigNummernkreis.h"
#include "model/DocumentCopy.h"
#include "model/EBAngebotRechnung.h"
#include "model/EBAngebotRechnungPosition.h"
#include "model/EBFastReportVorlage.h"
#include "model/EBObjekt.h"
#include "model/EBProjekt.h"
#include "model/InvoiceCalc.h"
#include "platform/GermanNumber.h"
#include "platform/Notifier.h"
#include "ui/documents/DocumentFileName.h"
#include "ui/documents/DocumentTransaction.h"
#include "ui/main/FastSearch.h"
#include <QFileInfo>
#include <QHash>
#include <functional>

namespace fv {

const char *const DocumentEditorController::kNotStored = "Die Daten konnten nicht gespeichert werden.";
const char *const DocumentEditorController::kNoTemplate = "Bitte wählen Sie zuerst eine Vorlage aus.";
const char *const DocumentEditorController::kAskIncrement = "Alles ok und Nummer erhöhen?";

namespace {

using Pos = TEBAngebotRechnungPosition;
constexpr int kInvoiceTemplate = 4;  // FAQVFVRechnung

// Amounts are shown with two decimals.
QString amount(double v) { return formatNumber(v, 2); }

} // namespace

DocumentEditorController::DocumentEditorController(TQVDatabaseHandler *handler, TConfigNummernkreis *offerRange,
                                                   TConfigNummernkreis *invoiceRange, TEntityBeanList *templates)
    : m_handler(handler), m_offerRange(offerRange), m_invoiceRange(invoiceRange), m_templates(templates) {
  // h.vorlage is still -1 here, so no template is selected at first.
  reloadTemplates(-1);
}

void DocumentEditorController::reloadTemplates(int selectID) {
  // -1 keeps the current choice by its ID, because its index can move when the list changes.
  if (selectID < 0) selectID = templateID();
  m_templateBeans.clear();
  h.vorlage = -1;
  if (m_templates)
    for (int i = 0; i < m_templates->Count(); ++i)
      if (auto *t = dynamic_cast<TEBFastReportVorlage *>(m_templates->getItem(i)); t && t->GetArt() == kInvoiceTemplate) {
        if (t->GetID() == selectID) h.vorlage = int(m_templateBeans.size());
        m_templateBeans.push_back(t);
      }
}

int DocumentEditorController::templateID() const {
  return h.vorlage >= 0 && h.vorlage < int(m_templateBeans.size()) ? m_templateBeans[size_t(h.vorlage)]->GetID() : -1;
}

void DocumentEditorController::initAngebotNew(TEntityBean *adressat_) {
  m_rechnung = false;
  m_doc = nullptr;
  m_offer = nullptr;
  adressat = adressat_;
  prepare();
}

void DocumentEditorController::initRechnungNew(TEBAngebotRechnung *offer, TEntityBean *adressat_) {
  m_rechnung = true;
  m_doc = nullptr;
  m_offer = offer;
  // An invoice made from an offer goes to the offer's addressee unless told otherwise.
  adressat = adressat_ ? adressat_ : (offer ? offer->Adressat() : nullptr);
  prepare();
}

void DocumentEditorController::initEdit(TEBAngebotRechnung *document) {
  m_doc = document;
  // The mode comes from the stored kind; an edited invoice keeps the offer it was made from.
  m_rechnung = document->GetArt() == int(AngebotRechnungArt::AARechnung);
  m_offer = document->GetAngebot();
  adressat = document->Adressat();
  prepare();
}

bool DocumentEditorController::initDuplicate(TEBAngebotRechnung *invoice) {
  if (!invoice || invoice->GetArt() != int(AngebotRechnungArt::AARechnung)) return false;
  TEBAngebotRechnung *copy = duplicateInvoice(invoice);
  initEdit(copy);
  // The copy is stored already, so it enters the search index before the dialog opens.
  reindex();
  return true;
}

void DocumentEditorController::prepare() {
  // Resets every field, vorlage included, so no value of the previous document survives.
  h = Heading{};
  if (m_doc) {
    h.ueberschrift = m_doc->GetUeberschrift();
    h.nummer = m_doc->GetName();
    h.datum = m_doc->GetDatum() > 10000 ? m_doc->GetDatum() : 0;
    h.bindefrist = m_doc->GetBindefrist() > 10000 ? m_doc->GetBindefrist() : 0;
    h.faelligkeit = m_doc->GetFaelligkeit() > 10000 ? m_doc->GetFaelligkeit() : 0;
    h.leistungszeitraum = m_doc->GetLeistungszeitraum();
    h.angebotStatus = m_doc->GetAngebotStatus();
    h.rechnungStatus = m_doc->GetRechnungStatus();
    // Our RTF is 7-bit: stored as it is.
    h.anrede = m_doc->GetAnrede().toLatin1();
    h.abschluss = m_doc->GetAbschluss().toLatin1();
    h.anlagen = m_doc->GetAnlagen().toLatin1();
    h.bemerkungen = m_doc->GetBemerkungen();
    h.projekt = m_doc->GetProjekt();
    h.objekt = m_doc->GetObjekt();
    TEntityBean *vorlage = m_doc->GetFastReportVorlage();
    // The template is matched by pointer against the filtered list; one not in it leaves vorlage
    // at -1.
    for (size_t i = 0; i < m_templateBeans.size(); ++i)
      if (vorlage && m_templateBeans[i] == vorlage) h.vorlage = int(i);
  } else {
    h.ueberschrift = m_rechnung ? "Rechnung" : "Angebot";
    // A new document starts dated today with the default heading and no template.
    h.datum = todaySerial();
  }
  refreshNumber();
}

bool DocumentEditorController::numberFromRange() const {
  TConfigNummernkreis *r = range();
  // True only with an active range and a document that is new or has an empty name; a document
  // with its own number keeps it.
  return r && r->Active() && (!m_doc || m_doc->GetName().isEmpty());
}

void DocumentEditorController::refreshNumber() {
  // Otherwise a typed number in h.nummer stays, and so does a preview shown while the range was
  // still active.
  if (numberFromRange()) h.nummer = range()->MakeNummer();
  else if (m_doc && !m_doc->GetName().isEmpty()) h.nummer = m_doc->GetName();
}

QString DocumentEditorController::adressatText() const {
  return adressat ? adressat->GetCaption() : QStringLiteral("<nicht gewählt>");
}

QStringList DocumentEditorController::templateNames() const {
  QStringList out;
  for (TEntityBean *t : m_templateBeans) out << t->GetCaption();
  return out;
}

void DocumentEditorController::save() {
  // created records whether this call made the bean, so a failure undoes exactly that.
  const bool created = !m_doc;
  if (created) {
    m_doc = TEBAngebotRechnung::Create(-1, m_handler);
    m_doc->SetArt(int(m_rechnung ? AngebotRechnungArt::AARechnung : AngebotRechnungArt::AAAngebot));
  }
  try {
    // A retry after a deadlock starts from the state before, so it writes everything again.
    runDocumentAction(m_doc, [&] {
      // The TR index is set only on creation: an invoice gets one from its offer, an offer gets 0.
      if (created) m_doc->SetTRIndex(m_rechnung ? newInvoiceTRIndex(m_offer) : 0);
      m_doc->SetUeberschrift(h.ueberschrift);
      // The range's next number is drawn only when the document is produced.
      m_doc->SetName(numberFromRange() ? m_doc->GetName() : h.nummer);
      m_doc->SetDatum(h.datum > 10000 ? h.datum : 0);
      m_doc->SetBindefrist(h.bindefrist > 10000 ? h.bindefrist : 0);
      m_doc->SetFaelligkeit(h.faelligkeit > 10000 ? h.faelligkeit : 0);
      m_doc->SetLeistungszeitraum(h.leistungszeitraum);
      m_doc->SetAngebotStatus(h.angebotStatus);
      m_doc->SetRechnungStatus(h.rechnungStatus);
      // The static_cast holds because reloadTemplates puts only TEBFastReportVorlage beans into
      // m_templateBeans.
      m_doc->SetFastReportVorlage(
          h.vorlage >= 0 && h.vorlage < int(m_templateBeans.size())
              ? static_cast<TEBFastReportVorlage *>(m_templateBeans[size_t(h.vorlage)])
              : nullptr);
      m_doc->SetAnrede(QString::fromLatin1(h.anrede));
      m_doc->SetAbschluss(QString::fromLatin1(h.abschluss));
      m_doc->SetAnlagen(QString::fromLatin1(h.anlagen));
      m_doc->SetBemerkungen(h.bemerkungen);
      // An offer never links an offer, even when m_offer is set.
      m_doc->SetAngebot(m_rechnung ? m_offer : nullptr);
      m_doc->SetAdressat(adressat);
      // Beans of another class give null and clear the link.
      m_doc->SetProjekt(dynamic_cast<TEBProjekt *>(h.projekt));
      m_doc->SetObjekt(dynamic_cast<TEBObjekt *>(h.objekt));
      m_doc->Store(true);
    });
  } catch (...) {
    if (created) {
      // A bean this call created is taken out of the global list and forgotten, so the next save
      // creates a fresh one; an existing document stays.
      TEntityBeanGlobalList::Instance().Free(m_doc);
      m_doc = nullptr;
    }
    throw;
  }
  // Re-indexed only after a successful store.
  reindex();
}

void DocumentEditorController::reindex() {
  if (m_doc) TFastSearch(m_handler).Add(m_doc, {QStringLiteral("AngebotRechnungPosition")});
}

bool DocumentEditorController::ensureStored() {
  if (m_doc) return true;
  const QString question = m_rechnung ? "Die Rechnung wird zuerst gespeichert." : "Das Angebot wird zuerst gespeichert.";
  // Yes is the default; any other answer leaves the document unsaved. save can throw.
  if (ask(question, mbYes | mbCancel, mbYes) != mbYes) return false;
  save();
  return true;
}

std::vector<DocumentEditorController::Row> DocumentEditorController::rows() const {
  std::vector<Row> out;
  // An unsaved document, or one without a positive ID, has no position rows.
  if (!m_doc || m_doc->GetID() <= 0) return out;
  // What the tree shows in one query, instead of loading every position and
  // its associations one by one; the position objects are only looked up
  // (loaded when an action needs them). Positions are stored as soon as they
  // are entered, so the rows are what the document holds.
  struct Entry {
    Pos *position;
    int posNr, typ;
    QString name, bemerkungen;
    double betrag, mwst;
  };
  std::vector<Entry> entries;
  QHash<int, int> indexOf, parentOf;
  {
    // Only active versions of the document's positions, ordered by PosNr and then ID, so equal
    // numbers keep a stable order.
    TQVDataSet *ds = m_handler->OpenSQL(
        QStringLiteral("SELECT [ID],[Parent_ID],[PosNr],[Name],[Typ],[Betrag],[MwStSatz],[Bemerkungen] FROM "
                       "[AngebotRechnungPosition] WHERE [AngebotRechnung_ID]=:p1 AND [VersionHistoryActive]=1 "
                       "ORDER BY [PosNr],[ID]"),
        TVariantArray{m_doc->GetID()});
    // Closes the data set when the block ends, also on an exception.
    DataSetCloser closer(ds);
    TEntityBeanGlobalList &global = TEntityBeanGlobalList::Instance();
    for (; !ds->Eof(); ds->Next()) {
      const int id = ds->Fields(0).AsInteger();
      if (!ds->Fields(1).IsNull()) parentOf.insert(id, ds->Fields(1).AsInteger());
      indexOf.insert(id, int(entries.size()));
      // The position beans are only looked up or created by ID; the shown fields come from the
      // query columns in SELECT order.
      entries.push_back({static_cast<Pos *>(global.FindOrCreate(id, Pos::StaticClass(), m_handler)),
                         ds->Fields(2).AsInteger(), ds->Fields(4).AsInteger(), ds->Fields(3).AsString(),
                         ds->Fields(7).AsString(), ds->Fields(5).AsFloat(), ds->Fields(6).AsFloat()});
    }
  }
  std::vector<std::vector<int>> children(entries.size());
  std::vector<int> roots;
  for (int i = 0; i < int(entries.size()); ++i) {
    // A missing Parent_ID yields 0 and then -1, as does a parent that is not among these rows, so
    // such positions become roots. Positions whose parent chain never reaches a root are not
    // shown.
    const int parent = indexOf.value(parentOf.value(entries[size_t(i)].position->GetID(), 0), -1);
    (parent >= 0 ? children[size_t(parent)] : roots).push_back(i);
  }
  std::vector<int> nrs;
  // Depth first: nrs holds the PosNr path from the root, so each row's number is built from all
  // its ancestors; the path is popped after the children.
  std::function<void(int, int)> add = [&](int i, int level) {
    // Recursion stops after level 64; positions deeper than that are left out.
    if (level > 64) return;
    const Entry &e = entries[size_t(i)];
    nrs.push_back(e.posNr);
    out.push_back({e.position, level,
                   {fullPosNr(nrs), e.name, e.typ == int(PositionTyp::ATParent) ? QString() : positionTypText(e.typ),
                    amount(e.betrag), floatToStr(e.mwst * 100), e.bemerkungen}});
    for (int c : children[size_t(i)]) add(c, level + 1);
    nrs.pop_back();
  };
  for (int r : roots) add(r, 0);
  return out;
}

// Without a document each total shows zero.
QString DocumentEditorController::nettoText() const { return amount(m_doc ? m_doc->GetBetragNetto() : 0); }
QString DocumentEditorController::mwstText() const { return amount(m_doc ? m_doc->GetBetragMwSt() : 0); }
QString DocumentEditorController::bruttoText() const { return amount(m_doc ? m_doc->GetBetragBrutto() : 0); }

bool DocumentEditorController::maySubdivide(Pos *position) const {
  if (!position) {
    showInfo("Bitte wählen Sie zuerst die Position aus, die Sie weiter untergliedern möchten.");
    return false;
  }
  // A position that is already a parent is subdivided without asking.
  if (position->GetTyp() == int(PositionTyp::ATParent)) return true;
  return ask("Beim Untergliedern werden die Pauschalbeträge, Mengen oder Stunden überschrieben, weil der Betrag dann "
             "automatisch aus den untergeordneten Positionen berechnet wird.\r\nWollen Sie fortfahren?",
             mbYes | mbCancel, mbYes) == mbYes;
}

bool DocumentEditorController::mayEdit(Pos *position) const {
  if (position) return true;
  showInfo("Bitte wählen Sie zuerst die Position aus, die Sie bearbeiten möchten.");
  return false;
}

bool DocumentEditorController::produce(const QString &folder, const QString &extension,
                                       const std::function<bool(const QString &)> &taken, const Renderer &render) {
  // Saving first creates a new document; save may throw.
  save();
  if (!m_doc) {
    showInfo(QString::fromUtf8(kNotStored));
    return false;
  }
  if (!m_doc->GetDokumentData().isEmpty()) {
    const QString question =
        m_rechnung ? "Es wurde bereits ein Dokument zu dieser Rechnung erstellt. Dieses Dokument wird überschrieben, "
                     "wenn Sie fortfahren.\r\nAlternativ können Sie die Rechnung duplizieren oder eine neue erstellen."
                     "\r\nFortfahren und Dokument überschreiben?"
                   : "Es wurde bereits ein Dokument zu diesem Angebot erstellt. Dieses Dokument wird überschrieben, "
                     "wenn Sie fortfahren.\r\nAlternativ können Sie das Angebot duplizieren oder ein neues erstellen."
                     "\r\nFortfahren und Dokument überschreiben?";
    // Cancel is the default here, so an existing document is overwritten only on an explicit yes.
    if (ask(question, mbYes | mbCancel, mbCancel) != mbYes) return false;
  }
  if (!m_doc->GetFastReportVorlage()) {
    showInfo(QString::fromUtf8(kNoTemplate));
    return false;
  }
  // The number is drawn now, in one step no other workstation can interleave.
  int drawn = -1;
  const bool fromRange = numberFromRange();
  // The drawn number is stored at once, so it is the document's name while rendering and in
  // documentFileName.
  if (fromRange) {
    m_doc->SetName(range()->DrawNummer(&drawn));
    m_doc->Store(true);
  }
  // Undoes the draw: hands drawn back to the range through SetLftNrLocked(drawn, drawn + 1) and
  // clears and stores the document's name. Does nothing when the number was typed.
  auto giveBack = [&] {
    if (!fromRange) return;
    // Only while nobody drew since; the document keeps none either way.
    range()->SetLftNrLocked(drawn, drawn + 1);
    m_doc->SetName(QString());
    m_doc->Store(true);
  };
  // taken is asked for each candidate, so the name is the first free one for this number.
  const QString fileName = documentFileName(m_doc->GetName(), extension, folder, taken);
  QString typ;
  QByteArray data;
  bool rendered = false;
  try {
    rendered = render(m_doc, fileName, &typ, &data);
  } catch (...) {
    giveBack();
    throw;
  }
  // On cancel the number is handed back, and the edit shows the range's next number again.
  if (!rendered) {
    giveBack();
    refreshNumber();
    return false;
  }
  // Only the file's name part is stored, together with its type and bytes.
  m_doc->SetDokumentFileName(QFileInfo(fileName).fileName());
  m_doc->SetDokumentTyp(typ);
  m_doc->SetDokumentData(data);
  m_doc->Store(true);
  // The document is already produced and stored with this number; No only hands the number back
  // and clears the name.
  if (fromRange && ask(QString::fromUtf8(kAskIncrement), mbYes | mbNo, mbYes) != mbYes) giveBack();
  // After a kept number the document has its own name, so the edit shows that instead of a
  // preview.
  refreshNumber();
  return true;
}

} // namespace fv
