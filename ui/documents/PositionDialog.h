/*
 * Declares the position dialog and DbPositionSettings, the PositionSettings implementation that
 * reads and writes through a TdbAccess. The dialog owns its PositionController, whose field set f
 * is the only state shared between the widgets and the stored position; the widget pointers are
 * children created in the constructor.
 */
#pragma once
// TFAngebotsPosition: one position of an offer or invoice. It only wires its
// controller.
#include "ui/documents/PositionController.h"
#include <QDialog>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class TdbAccess;
class TPresentation;

namespace fv {

class AssignmentChoice;
class OptionalDateEdit;

// The position editor's settings in the database: lists 1006 and 1007 for all
// users, setting 192 per user.
class DbPositionSettings : public PositionSettings {
public:
  explicit DbPositionSettings(TdbAccess &db) : m_db(db) {}
  QStringList list(int listId) override;
  QString listDefault(int listId) override;
  void setListDefault(int listId, const QString &value) override;
  bool grossAmounts() override;
  void setGrossAmounts(bool gross) override;

private:
  // Held by reference: the TdbAccess must outlive these settings.
  TdbAccess &m_db;
};

class TFAngebotsPosition : public QDialog {
  Q_OBJECT
public:
  TFAngebotsPosition(TEBAngebotRechnung *doc, TEBAngebotRechnungPosition *parent, TEBAngebotRechnungPosition *position,
                     PositionSettings &settings, TPresentation *presentation = nullptr, QWidget *parent_ = nullptr);
  // Lets a caller read the stored position after OK, as the tests do through position().
  PositionController &controller() { return m_controller; }

private:
  void showFields();
  void takeFields();
  void enableByKind();
  void accept() override;

  // Owns the field set f and does all checking and storing; the dialog only moves values between f
  // and the widgets.
  PositionController m_controller;
  // True only while showFields writes the widgets, so the offer-position handler ignores the index
  // change it causes.
  bool m_noEvents = false;
  QLineEdit *m_name, *m_zusatz, *m_pauschal, *m_mengeAnzahl, *m_mengePreis, *m_stundenAnzahl, *m_stundenPreis,
      *m_monateAnzahl, *m_monatePreis, *m_bemerkungen;
  QLabel *m_mengeErgebnis, *m_stundenErgebnis, *m_monateErgebnis;
  OptionalDateEdit *m_von, *m_bis;
  QComboBox *m_einheit, *m_mwst, *m_brutto, *m_angebotsPosition;
  QButtonGroup *m_kind;
  AssignmentChoice *m_projekt, *m_objekt;
};

} // namespace fv
