/*
 * Keeps one project or object combo with its show-all check box, filling it through the
 * presentation and mapping the selected row back to an entity. show stores the assigned entity and
 * loads. Toggling the check box first remembers the current choice, then reloads. chosen turns the
 * selected ID into a bean.
 */
#include "ui/documents/AssignmentChoice.h"
#include "model/EBObjekt.h"
#include "model/EBProjekt.h"
#include "ui/main/Presentation.h"
#include <QCheckBox>
#include <QComboBox>

namespace fv {

AssignmentChoice::AssignmentChoice(Kind kind, TPresentation *presentation, TQVDatabaseHandler *handler, QWidget *parent)
    : QObject(parent), m_kind(kind), m_presentation(presentation) {
  const bool projekte = kind == Projekte;
  m_combo = new QComboBox(parent);
  m_combo->setObjectName(projekte ? "cbProjekt" : "cbObjekt");
  m_all = new QCheckBox(projekte ? "abgeschlossene und archivierte Projekte mit anzeigen"
                                 : "archivierte Objekte mit anzeigen",
                        parent);
  m_all->setObjectName(projekte ? "cbProjekteAlle" : "cbObjekteAlle");
  // Without a presentation m_list stays null, so load does nothing and chosen returns its argument
  // unchanged.
  if (!m_presentation) {
    m_combo->setEnabled(false);
    m_all->setEnabled(false);
    return;
  }
  if (projekte)
    m_list = std::make_unique<TEBProjektList>(handler);
  else
    m_list = std::make_unique<TEBObjektList>(handler);
  // The choice made so far survives the reload.
  connect(m_all, &QCheckBox::toggled, this, [this] {
    m_assigned = chosen(m_assigned);
    load();
  });
}

AssignmentChoice::~AssignmentChoice() = default;

void AssignmentChoice::load() {
  if (!m_presentation) return;
  if (m_kind == Projekte)
    m_presentation->LoadProjekte(m_combo, m_all, *m_list, true, m_loaded, m_assigned);
  else
    m_presentation->LoadObjekte(m_combo, m_all, *m_list, true, m_loaded, m_assigned);
  // Selects the assigned entity's row by ID. findData gives -1 when it is missing, so row 0 is
  // chosen then, as when none is assigned.
  m_combo->setCurrentIndex(m_assigned ? std::max(0, m_combo->findData(m_assigned->GetID())) : 0);
}

void AssignmentChoice::show(TEntityBean *assigned) {
  m_assigned = assigned;
  load();
}

// A negative index keeps assigned, and a row without an ID or with an ID of 0 or less means no
// assignment. Otherwise a bean already held with that ID wins over a lookup in the list.
TEntityBean *AssignmentChoice::chosen(TEntityBean *assigned) const {
  if (!m_list || m_combo->currentIndex() < 0) return assigned;
  const QVariant id = m_combo->currentData();
  if (!id.isValid() || id.toInt() <= 0) return nullptr;
  if (assigned && assigned->GetID() == id.toInt()) return assigned;
  if (m_assigned && m_assigned->GetID() == id.toInt()) return m_assigned;
  return m_list->FindEntityBean(id.toInt());
}

} // namespace fv
