/*
 * Implements the filter dialog's rules and its Qt wiring. FilterEditLogic keeps the allowed and
 * checked type indexes, the search text and the archive choice, and turns them into stored
 * TEBFilter rows through FilterList. TFFilterEdit copies that state into its widgets and passes
 * each user edit back. Initialize must run before the dialog is shown, because it fixes the
 * allowed types and fills both filter lists. Selecting a filter loads its state and clears the
 * changed flag; any edit sets it again, and Suchen then stores a temporary filter before marking
 * it last used.
 */
#include "ui/main/FilterEdit.h"
#include "core/Help.h"
#include "entity/ElementTypInfo.h"
#include "model/EBFilter.h"
#include "platform/Notifier.h"
#include "ui/main/FilterList.h"
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace fv {

FilterEditLogic::FilterEditLogic(FilterList &filters, const TElementTypInfos &types)
    : m_filters(filters), m_types(types) {}

void FilterEditLogic::Initialize(TEBFilter *filter, bool allTypesAllowed, const QStringList &classes,
                                 const QList<int> &typeIndexes) {
  // A type is allowed when all types are, when its index is listed, or when its class name matches
  // one in `classes` ignoring case; the three sources add up.
  m_allowed.clear();
  for (int i = 0; i < m_types.Count(); ++i) {
    const QString cls = m_types.getItem(i)->FEBClassName;
    if (allTypesAllowed || typeIndexes.contains(i) || classes.contains(cls, Qt::CaseInsensitive)) m_allowed.insert(i);
  }
  if (filter) {
    Select(filter);
  } else {
    // With no filter to show, every allowed type starts checked and all archive states are
    // searched. Because nothing is selected, Suchen still stores a temporary filter before
    // running.
    m_selected = nullptr;
    m_checked = m_allowed;
    m_text.clear();
    m_archiv = arAlle;
    m_changed = false;
  }
}

void FilterEditLogic::Select(TEBFilter *filter) {
  m_selected = filter;
  m_checked.clear();
  // Commas on both ends make each class match as a whole item: "Kunde,Projekt," becomes
  // ",KUNDE,PROJEKT,,", which contains ",PROJEKT," but not ",PROJ,". Empty class names are skipped
  // because ",," would match the trailing pair.
  const QString types = (u',' + filter->GetElementtypen() + u',').toUpper();
  for (int i = 0; i < m_types.Count(); ++i) {
    const QString cls = m_types.getItem(i)->FEBClassName.toUpper();
    if (!cls.isEmpty() && types.contains(u',' + cls + u',')) m_checked.insert(i);
  }
  m_text = filter->GetSuchText();
  const bool a0 = filter->GetIncludeArchiv0(), a1 = filter->GetIncludeArchiv1();
  // Both flags give all elements and only the archived flag gives archived only; every other pair,
  // including neither flag, maps to non-archived only.
  m_archiv = a0 && a1 ? arAlle : (a1 ? arNurArchiviert : arNurNichtArchiviert);
  m_changed = false;
}

// Each setter marks the state changed, so the next Suchen stores a new temporary filter instead of
// running the selection as it is.
void FilterEditLogic::SetChecked(int typeIndex, bool checked) {
  if (checked) m_checked.insert(typeIndex);
  else m_checked.remove(typeIndex);
  m_changed = true;
}

void FilterEditLogic::SetSuchText(const QString &text) {
  m_text = text;
  m_changed = true;
}

void FilterEditLogic::SetArchiv(int choice) {
  m_archiv = choice;
  m_changed = true;
}

QString FilterEditLogic::CheckTypes(bool searching) const {
  if (m_checked.isEmpty())
    return QStringLiteral("Sie haben keine Elementtypen ausgewählt, in denen gesucht werden soll.");
  // Only a search is held to the allowed types; a permanent save may include any type. The first
  // checked type outside the allowed set yields one message that names the plural captions of
  // every allowed type.
  if (searching) {
    for (int i : m_checked) {
      if (m_allowed.contains(i)) continue;
      QStringList names;
      for (int k = 0; k < m_types.Count(); ++k)
        if (m_allowed.contains(k)) names << m_types.getItem(k)->FCaptionPlural;
      return QStringLiteral("Es dürfen nur ") + names.join(QLatin1String(", ")) + QStringLiteral(" ausgewählt werden.");
    }
  }
  return {};
}

QString FilterEditLogic::Suchen() {
  // An unchanged, selected filter runs as it is; anything else is first stored as a temporary
  // filter.
  bool ok = !m_changed && m_selected;
  if (!ok) {
    bool saved = false;
    const QString message = Save(true, &saved);
    if (!message.isEmpty()) return message;
    ok = saved;
  }
  // Reached when the temporary save stored nothing, which happens for an empty or blank search
  // text.
  if (!ok)
    return QStringLiteral("Bitte tragen Sie einen Suchbegriff (* für alle) ein oder wählen Sie einen vorhandenen "
                          "Filter aus.");
  // Marking can delete other temporary filters that are pushed past the last-used limit.
  m_filters.MarkLastUsed(m_selected);
  return {};
}

QString FilterEditLogic::Save(bool temporary, bool *saved) {
  if (saved) *saved = false;
  const QString typeMessage = CheckTypes(temporary);
  if (!typeMessage.isEmpty()) return typeMessage;
  QString name;
  if (temporary) {
    // A temporary filter is named after its trimmed search text, so "  Meier " is stored under the
    // name "Meier" while the untrimmed text stays the search text.
    name = m_text.trimmed();
    // A search without text needs a filter to run; nothing to save.
    if (name.isEmpty()) return {};
  } else {
    const QString prompt =
        m_selected ? QStringLiteral("Behalten Sie den Filternamen bei, um den Filter zu überschreiben, oder tragen "
                                    "Sie einen neuen Namen ein.")
                   : QStringLiteral("Geben Sie einen Namen für den neuen Filter ein.");
    name = m_selected ? m_selected->GetName() : QStringLiteral("Neuer Filter");
    // Without an askName callback, or when the user cancels, nothing is stored and no message is
    // returned, so `saved` stays false.
    if (!askName || !askName(QStringLiteral("Filter speichern"), prompt, name)) return {};
    name = name.trimmed();
  }
  TEBFilter *f = m_selected;
  // A temporary save always creates a new filter. A permanent save overwrites the selected filter
  // only when the name was kept; otherwise it creates a new filter and leaves the selected one
  // unchanged.
  if (temporary || !f || name != f->GetName()) f = m_filters.CreateFilter();
  f->SetName(name);
  f->SetIsTemporary(temporary);
  f->SetShowInMainList(false);
  QString types;
  // Each checked class is written with a trailing comma in type order, e.g. "Kunde,Projekt,", the
  // form that Select and FilterList::ApplyFilter read back by comma matching.
  for (int i = 0; i < m_types.Count(); ++i)
    if (m_checked.contains(i)) types += m_types.getItem(i)->FEBClassName + u',';
  f->SetElementtypen(types);
  f->SetSuchText(m_text);
  // These two flags reverse the mapping in Select.
  f->SetIncludeArchiv0(m_archiv == arAlle || m_archiv == arNurNichtArchiviert);
  f->SetIncludeArchiv1(m_archiv == arAlle || m_archiv == arNurArchiviert);
  f->Store();
  // The stored filter becomes the selection, so a following Suchen without edits runs it directly.
  m_selected = f;
  m_changed = false;
  if (saved) *saved = true;
  return {};
}

QString FilterEditLogic::Delete() {
  if (!m_selected) return QStringLiteral("Bitte wählen Sie zuerst den Filter aus, den Sie löschen möchten.");
  // Only the selection is cleared; the checked types, the text and the archive choice stay as they
  // were.
  m_filters.DeleteFilter(m_selected);
  m_selected = nullptr;
  return {};
}

} // namespace fv

TFFilterEdit::TFFilterEdit(fv::FilterList &filters, const TElementTypInfos &types, QWidget *parent)
    : QDialog(parent), m_logic(filters, types), m_filters(filters), m_types(types) {
  setObjectName(QStringLiteral("FFilterEdit"));
  setWindowTitle(QStringLiteral("Suche und Filter"));
  auto *top = new QHBoxLayout(this);
  auto *left = new QVBoxLayout;
  left->addWidget(new QLabel(QStringLiteral("Zuletzt benutzte Filter:"), this));
  cLastUsed = new QListWidget(this);
  cLastUsed->setObjectName(QStringLiteral("cLastUsed"));
  left->addWidget(cLastUsed);
  left->addWidget(new QLabel(QStringLiteral("Gespeicherte Filter:"), this));
  cFilter = new QListWidget(this);
  cFilter->setObjectName(QStringLiteral("cFilter"));
  left->addWidget(cFilter);
  top->addLayout(left);

  auto *right = new QVBoxLayout;
  right->addWidget(new QLabel(QStringLiteral("Suchen in: "), this));
  cElemente = new QListWidget(this);
  cElemente->setObjectName(QStringLiteral("cElemente"));
  // One checkable row per type, in type order, so a row number equals the type index that
  // SetChecked and IsChecked use.
  for (int i = 0; i < types.Count(); ++i) {
    auto *item = new QListWidgetItem(types.getItem(i)->FCaptionPlural, cElemente);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  right->addWidget(cElemente);
  auto *form = new QFormLayout;
  eSuchText = new QLineEdit(this);
  eSuchText->setObjectName(QStringLiteral("eSuchText"));
  form->addRow(QStringLiteral("Suchtext:"), eSuchText);
  form->addRow(QString(), new QLabel(QStringLiteral("Alle finden: * oder leerer Suchtext"), this));
  cArchiv = new QComboBox(this);
  cArchiv->setObjectName(QStringLiteral("cArchiv"));
  cArchiv->addItems({QStringLiteral("Suche in allen Elementen"), QStringLiteral("Suche nur in archivierten Elementen"),
                     QStringLiteral("Suche nur in nicht archivierten Elementen")});
  form->addRow(QStringLiteral("Archiv:"), cArchiv);
  right->addLayout(form);
  auto *buttons = new QHBoxLayout;
  bSave = new QPushButton(QStringLiteral("Als Filter speichern"), this);
  bDelete = new QPushButton(QStringLiteral("Löschen"), this);
  bOK = new QPushButton(QStringLiteral("Suchen"), this);
  bCancel = new QPushButton(QStringLiteral("Abbrechen"), this);
  bHelp = new QPushButton(QStringLiteral("Hilfe"), this);
  for (QPushButton *b : {bSave, bDelete, bOK, bCancel, bHelp}) buttons->addWidget(b);
  right->addLayout(buttons);
  top->addLayout(right);

  // The logic asks for names through this callback; the proposal in `name` is replaced only when
  // the input dialog is confirmed.
  m_logic.askName = [this](const QString &title, const QString &prompt, QString &name) {
    bool ok = false;
    const QString text = QInputDialog::getText(this, title, prompt, QLineEdit::Normal, name, &ok);
    if (ok) name = text;
    return ok;
  };
  // Both list handlers ignore signals while m_filling is set, because refreshLists clears and
  // refills the lists. They also ignore rows outside the stored vectors.
  connect(cLastUsed, &QListWidget::currentRowChanged, this, [this](int row) {
    if (m_filling || row < 0 || row >= int(m_lastUsed.size())) return;
    m_logic.Select(m_lastUsed[size_t(row)]);
    showSelection();
  });
  connect(cFilter, &QListWidget::currentRowChanged, this, [this](int row) {
    if (m_filling || row < 0 || row >= int(m_saved.size())) return;
    m_logic.Select(m_saved[size_t(row)]);
    showSelection();
  });
  connect(cElemente, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
    if (!m_filling) m_logic.SetChecked(cElemente->row(item), item->checkState() == Qt::Checked);
  });
  // textEdited and activated fire only on user input, not on the setText and setCurrentIndex calls
  // in showSelection, so showing a filter never marks it changed.
  connect(eSuchText, &QLineEdit::textEdited, this, [this](const QString &t) { m_logic.SetSuchText(t); });
  connect(cArchiv, &QComboBox::activated, this, [this](int i) { m_logic.SetArchiv(i); });
  connect(bOK, &QPushButton::clicked, this, &TFFilterEdit::Suchen);
  connect(bSave, &QPushButton::clicked, this, &TFFilterEdit::Speichern);
  connect(bDelete, &QPushButton::clicked, this, &TFFilterEdit::Loeschen);
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(bHelp, &QPushButton::clicked, this, [] { ShowHelpKeyword(QStringLiteral("schnelleinstieg_suche")); });
}

void TFFilterEdit::Initialize(TEBFilter *filter, bool allTypesAllowed, const QStringList &classes,
                              const QList<int> &typeIndexes) {
  // The logic state must be set before the widgets are filled from it.
  m_logic.Initialize(filter, allTypesAllowed, classes, typeIndexes);
  refreshLists();
  showSelection();
}

void TFFilterEdit::refreshLists() {
  m_filling = true;
  // The vectors are kept so that the row handlers can map a list row back to its filter.
  m_lastUsed = m_filters.LastUsedFilters();
  m_saved = m_filters.SavedFilters();
  cLastUsed->clear();
  for (TEBFilter *f : m_lastUsed) cLastUsed->addItem(f->GetName());
  cFilter->clear();
  for (TEBFilter *f : m_saved) cFilter->addItem(f->GetName());
  m_filling = false;
}

void TFFilterEdit::showSelection() {
  // m_filling blocks the itemChanged signals that setCheckState emits; they would otherwise mark
  // the freshly shown filter as changed.
  m_filling = true;
  for (int i = 0; i < cElemente->count(); ++i)
    cElemente->item(i)->setCheckState(m_logic.IsChecked(i) ? Qt::Checked : Qt::Unchecked);
  eSuchText->setText(m_logic.SuchText());
  cArchiv->setCurrentIndex(m_logic.ArchivChoice());
  m_filling = false;
}

void TFFilterEdit::Suchen() {
  const QString message = m_logic.Suchen();
  if (!message.isEmpty()) {
    fv::showInfo(message);
    return;
  }
  // The dialog closes only when Suchen returned no message; getFilter then yields the filter to
  // run.
  accept();
}

void TFFilterEdit::Speichern() {
  const QString message = m_logic.Save(false);
  if (!message.isEmpty()) fv::showInfo(message);
  // The lists are rebuilt even after a cancelled or failed save, which drops both list selections,
  // while the edit widgets keep their values.
  refreshLists();
}

void TFFilterEdit::Loeschen() {
  const QString message = m_logic.Delete();
  if (!message.isEmpty()) fv::showInfo(message);
  // After a delete the lists are rebuilt, but the edit widgets are not refilled from the logic.
  refreshLists();
}
