/*
 * Moves element values between a dialog's input controls and a fv::PresentationValues, and fills
 * combo boxes with element lists. Both directions walk the control tree depth first, children
 * before their parent, and skip any control tagged kTagNoRights together with everything inside
 * it. Each control is matched to a value by its object name after the prefix. Writing dispatches
 * on the control's class in fillControl or clearControl. Reading goes through readControl, which
 * turns text into the value's type, in two passes: every control is checked first, and values are
 * written only when all of them pass. Percent values are shown times 100 and stored divided by
 * 100.
 */
#include "ui/main/PresentationWizard.h"
#include "core/DateSerial.h"
#include "core/Exception.h"
#include "core/GermanFormat.h"
#include "platform/GermanNumber.h"
#include "platform/Notifier.h"
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimeEdit>
#include "entity/EntityBean.h"
#include "entity/EntityBeanAssociation.h"
#include "entity/EntityBeanList.h"
#include <QSet>
#include <cmath>
#include <functional>

namespace fv {
// The tag lives in the dynamic property "tag". A control without that property reads as 0, so it
// is never taken for kTagNoRights.
int controlTag(const QWidget *w) { return w->property("tag").toInt(); }
} // namespace fv

namespace {

const QString kCreatedModifiedMemo = QStringLiteral("eEBInfoCreatedModified");

// Children before the control itself; tagged subtrees are skipped.
void walk(QWidget *parent, const std::function<void(QWidget *)> &visit) {
  for (QWidget *child : parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
    if (fv::controlTag(child) == fv::kTagNoRights) continue;
    // Only direct children are taken at each level, so a skipped control's subtree is never
    // reached. Recursing before visit means inner controls are handled before the container that
    // holds them.
    walk(child, visit);
    visit(child);
  }
}

// Raised for a bound control whose class no branch handles, so an unsupported control kind on a
// form stops the binding instead of being passed over.
[[noreturn]] void unknownControl(QWidget *w) {
  throw fv::Exception(QStringLiteral("TEntityBeanPresentationWizard.SetEntityBeanValuesToForm: Unbekannte "
                                     "Eingabekomponente \"") +
                      w->objectName() + QStringLiteral("\" (") + QString::fromLatin1(w->metaObject()->className()) +
                      u')');
}

// The value name a control is bound to, or empty.
QString boundName(const QWidget *w, const QString &prefix) {
  const QString name = w->objectName();
  // The name must be strictly longer than the prefix. With prefix "eEB", "eEBName" gives "Name",
  // while "eEB" alone or "xName" gives empty and the control stays unbound.
  if (name.size() <= prefix.size() || !name.startsWith(prefix, Qt::CaseInsensitive)) return {};
  return name.mid(prefix.size());
}

// Date edits show "empty" as their minimum with a blank special text.
void clearDateEdit(QDateTimeEdit *e) {
  // A blank special text is set only when none exists, so the minimum shows as blank while a
  // form's own special text is kept.
  if (e->specialValueText().isEmpty()) e->setSpecialValueText(QStringLiteral(" "));
  e->setDateTime(e->minimumDateTime());
}
bool dateEditEmpty(const QDateTimeEdit *e) {
  // The edit counts as empty only when a special text exists and the minimum is shown; without a
  // special text the minimum is a real date.
  return !e->specialValueText().isEmpty() && e->dateTime() == e->minimumDateTime();
}

void clearControl(QWidget *w) {
  // A QTimeEdit falls into the QDateTimeEdit branch and is blanked like a date.
  if (auto *e = qobject_cast<QLineEdit *>(w)) e->clear();
  else if (auto *l = qobject_cast<QLabel *>(w)) l->clear();
  else if (auto *m = qobject_cast<QPlainTextEdit *>(w)) m->clear();
  else if (auto *t = qobject_cast<QTextEdit *>(w)) t->clear();
  else if (auto *c = qobject_cast<QComboBox *>(w)) {
    // Index -1 deselects, but an editable combo keeps its typed text, hence the extra clear.
    c->setCurrentIndex(-1);
    if (c->isEditable()) c->clearEditText();
  } else if (auto *d = qobject_cast<QDateTimeEdit *>(w)) clearDateEdit(d);
  else if (auto *ds = qobject_cast<QDoubleSpinBox *>(w)) ds->setValue(0);
  else if (auto *s = qobject_cast<QSpinBox *>(w)) s->setValue(0);
  else if (auto *b = qobject_cast<QAbstractButton *>(w); b && b->isCheckable()) b->setChecked(false);
  else unknownControl(w);
}

QString valueText(const QVariant &v, int type) {
  // A null float shows as an empty text instead of 0.
  if (fv::vt::isFloat(type)) return v.isNull() ? QString() : fv::floatToStr(v.toDouble());
  return v.toString();
}

void fillControl(QWidget *w, const QVariant &v, int type) {
  if (auto *e = qobject_cast<QLineEdit *>(w)) e->setText(valueText(v, type));
  else if (auto *l = qobject_cast<QLabel *>(w)) l->setText(valueText(v, type));
  else if (auto *m = qobject_cast<QPlainTextEdit *>(w)) m->setPlainText(v.toString());
  else if (auto *t = qobject_cast<QTextEdit *>(w)) t->setPlainText(v.toString());
  else if (auto *c = qobject_cast<QComboBox *>(w)) {
    // Enumerations are stored as their index, so the combo items must stand in the enumeration's
    // order. Other combos match by text, and a text missing from a non-editable list gives index
    // -1, which selects nothing.
    if (type == fv::vt::EnumFix || type == fv::vt::EnumFixSet) c->setCurrentIndex(v.toInt());
    else if (c->isEditable()) c->setCurrentText(v.toString());
    else c->setCurrentIndex(c->findText(v.toString()));
  } else if (auto *te = qobject_cast<QTimeEdit *>(w)) te->setTime(fv::serialToTime(v.toDouble()));
  else if (auto *d = qobject_cast<QDateTimeEdit *>(w)) {
    // QTimeEdit is tested before this branch because it is itself a QDateTimeEdit.
    const double serial = v.toDouble();
    // Serials below 1000, such as 0 for no date, blank the edit instead of showing an early date.
    if (serial < 1000) clearDateEdit(d);
    else d->setDateTime(fv::serialToDateTime(serial));
  } else if (auto *ds = qobject_cast<QDoubleSpinBox *>(w)) ds->setValue(v.toDouble());
  else if (auto *s = qobject_cast<QSpinBox *>(w)) s->setValue(v.toInt());
  else if (auto *b = qobject_cast<QAbstractButton *>(w); b && b->isCheckable())
    b->setChecked(v.typeId() == QMetaType::Bool ? v.toBool() : (!v.isNull() && v.toDouble() != 0));
  else unknownControl(w);
}

// The control's content as text, for controls that hold text.
bool controlText(QWidget *w, QString *text) {
  // QLabel is not listed here, so readControl treats labels as display-only.
  if (auto *e = qobject_cast<QLineEdit *>(w)) *text = e->text();
  else if (auto *m = qobject_cast<QPlainTextEdit *>(w)) *text = m->toPlainText();
  else if (auto *t = qobject_cast<QTextEdit *>(w)) *text = t->toPlainText();
  else if (auto *c = qobject_cast<QComboBox *>(w)) *text = c->currentText();
  else return false;
  return true;
}

bool parseDateTimeText(const QString &text, double *serial) {
  const QString s = text.trimmed();
  // Blank text means no date and yields serial 0, the same value an empty date edit gives.
  if (s.isEmpty()) {
    *serial = 0;
    return true;
  }
  // The first valid parse wins, e.g. "3.4.2024 14:30" matches the second format and "3.4.2024" the
  // third.
  for (const char *f : {"d.M.yyyy H:mm:ss", "d.M.yyyy H:mm", "d.M.yyyy", "d.M.yy"}) {
    const QDateTime dt = QDateTime::fromString(s, QString::fromLatin1(f));
    if (dt.isValid()) {
      *serial = fv::dateTimeToSerial(dt);
      return true;
    }
  }
  // Only when no date format fits is the text tried as a bare time, which yields a time-only
  // serial.
  for (const char *f : {"H:mm:ss", "H:mm"}) {
    const QTime t = QTime::fromString(s, QString::fromLatin1(f));
    if (t.isValid()) {
      *serial = fv::timeToSerial(t);
      return true;
    }
  }
  return false;
}

// After trimming, and in any case, 1, -1 and true count as true and 0, false and blank as false;
// anything else is rejected.
bool parseBool(const QString &text, bool *b) {
  const QString s = text.trimmed().toLower();
  if (s == u"1" || s == u"true" || s == u"-1") *b = true;
  else if (s == u"0" || s == u"false" || s.isEmpty()) *b = false;
  else return false;
  return true;
}

// Converts a text control's content to the value's type; false when it does not fit.
bool convertText(const QString &text, int type, QVariant *out) {
  // Blank numeric text becomes 0; only non-blank text that does not parse is rejected.
  if (fv::vt::isFloat(type)) {
    double d = 0;
    if (!text.trimmed().isEmpty() && !fv::tryStrToFloat(text.trimmed(), &d)) return false;
    *out = d;
  } else if (type == fv::vt::Integer) {
    int i = 0;
    if (!text.trimmed().isEmpty() && !fv::tryStrToInt(text.trimmed(), &i)) return false;
    *out = i;
  } else if (fv::vt::isDateTime(type)) {
    double d = 0;
    if (!parseDateTimeText(text, &d)) return false;
    *out = d;
  } else if (type == fv::vt::Boolean) {
    bool b = false;
    if (!parseBool(text, &b)) return false;
    *out = b;
  } else {
    *out = text;
  }
  return true;
}

// The hint sentence depends on the type; other types get the headline alone.
QString invalidText(const QString &name, int type) {
  const QString head = QStringLiteral("Der Wert für \"") + name + QStringLiteral("\" ist ungültig.");
  if (fv::vt::isFloat(type)) return head + QStringLiteral(" Bitte tragen Sie einen Zahlenwert ein.");
  if (type == fv::vt::Integer) return head + QStringLiteral(" Bitte tragen Sie einen ganzzahligen Wert ein.");
  if (fv::vt::isDateTime(type)) return head + QStringLiteral(" Bitte tragen Sie ein Datum/eine Uhrzeit  ein.");
  return head;
}

// The control's value in the value's type; false when a text does not fit.
bool readControl(QWidget *w, int type, QVariant *out) {
  // Enumeration combos are read as their index, mirroring fillControl, before the text path would
  // return the item text.
  if (auto *c = qobject_cast<QComboBox *>(w); c && (type == fv::vt::EnumFix || type == fv::vt::EnumFixSet)) {
    *out = c->currentIndex();
    return true;
  }
  QString text;
  // Text controls are converted and may fail; the typed controls below cannot fail.
  if (controlText(w, &text)) return convertText(text, type, out);
  // QTimeEdit comes first because it derives from QDateTimeEdit. A blank date edit gives 0 and a
  // QDateEdit stores only its date part. A checkable button gives a Boolean for Boolean values,
  // else 1 or 0.
  if (auto *te = qobject_cast<QTimeEdit *>(w)) *out = fv::timeToSerial(te->time());
  else if (auto *d = qobject_cast<QDateTimeEdit *>(w))
    *out = dateEditEmpty(d) ? 0.0
                            : (qobject_cast<QDateEdit *>(w) ? fv::dateToSerial(d->date())
                                                            : fv::dateTimeToSerial(d->dateTime()));
  else if (auto *ds = qobject_cast<QDoubleSpinBox *>(w)) *out = ds->value();
  else if (auto *s = qobject_cast<QSpinBox *>(w)) *out = s->value();
  else if (auto *b = qobject_cast<QAbstractButton *>(w); b && b->isCheckable())
    *out = type == fv::vt::Boolean ? QVariant(b->isChecked()) : QVariant(b->isChecked() ? 1 : 0);
  else if (qobject_cast<QLabel *>(w)) return false;
  else unknownControl(w);
  return true;
}

} // namespace

bool TEntityBeanPresentationWizard::SetEntityBeanValuesToForm(fv::PresentationValues *eb, QWidget *group,
                                                              const QString &prefix,
                                                              const fv::CreatedModified *info) {
  walk(group, [&](QWidget *w) {
    // The memo is recognised by its full name whatever the prefix, and it is filled only when both
    // an element and info are given.
    if (w->objectName().compare(kCreatedModifiedMemo, Qt::CaseInsensitive) == 0) {
      const QString text = eb && info ? getCreatedModifiedInfo(*info, 4) : QString();
      if (auto *m = qobject_cast<QPlainTextEdit *>(w)) m->setPlainText(text);
      else if (auto *t = qobject_cast<QTextEdit *>(w)) t->setPlainText(text);
      else if (auto *l = qobject_cast<QLabel *>(w)) l->setText(text);
      return;
    }
    const QString name = boundName(w, prefix);
    if (name.isEmpty()) return;
    // With no element, every bound control is emptied, whether or not the element would have such
    // a value.
    if (!eb) {
      clearControl(w);
      return;
    }
    const int type = eb->valueType(name);
    // Controls whose name matches no declared value are left untouched.
    if (type < 0) return;
    QVariant v = eb->value(name);
    // Rounded so that 0.15 shows as 15, not 15.000000000000002.
    if (type == fv::vt::Percent && !v.isNull()) v = std::round(v.toDouble() * 100.0 * 1e9) / 1e9;
    fillControl(w, v, type);
  });
  return true;
}

bool TEntityBeanPresentationWizard::GetEntityBeanValuesFromForm(fv::PresentationValues &eb, QWidget *group,
                                                                const QString &prefix) {
  bool valid = true;
  walk(group, [&](QWidget *w) {
    const QString name = boundName(w, prefix);
    // mid(3) drops the first three letters of the memo's name, so with the prefix "eEB" the memo's
    // bound name "InfoCreatedModified" is skipped.
    if (name.isEmpty() || name.compare(kCreatedModifiedMemo.mid(3), Qt::CaseInsensitive) == 0) return;
    const int type = eb.valueType(name);
    QVariant v;
    // A label's read fails but raises no warning. Each bad control warns on its own, and the pass
    // goes on so that every bad value is reported.
    if (type >= 0 && !readControl(w, type, &v) && !qobject_cast<QLabel *>(w)) {
      fv::showWarning(invalidText(name, type));
      valid = false;
    }
  });
  // Nothing is written unless every control passed, so a rejected form leaves the element
  // unchanged.
  if (!valid) return false;
  walk(group, [&](QWidget *w) {
    const QString name = boundName(w, prefix);
    if (name.isEmpty() || qobject_cast<QLabel *>(w)) return;
    const int type = eb.valueType(name);
    QVariant v;
    if (type < 0 || !readControl(w, type, &v)) return;
    // Inverse of the display scaling: 15 becomes 0.15, rounded to 11 decimals to drop
    // floating-point noise.
    if (type == fv::vt::Percent) v = std::round(v.toDouble() / 100.0 * 1e11) / 1e11;
    eb.setValue(name, v);
  });
  return true;
}

QString TEntityBeanPresentationWizard::getCreatedModifiedInfo(const fv::CreatedModified &i, int rows) {
  const QString pattern = QStringLiteral("dd.mm.yyyy hh:nn:ss");
  const QString created = fv::formatDateTime(pattern, i.created);
  const QString modified = fv::formatDateTime(pattern, i.modified);
  // Lines are joined by CR LF. With 4 rows each fact gets its own line, with 2 each line pairs a
  // date with its user, and with 1 everything stays on one line.
  switch (rows) {
  case 4:
    return QStringLiteral("angelegt am ") + created + QStringLiteral("\r\nangelegt von ") + i.creator +
           QStringLiteral("\r\ngeändert am ") + modified + QStringLiteral("\r\ngeändert von ") + i.modifier;
  case 2:
    return QStringLiteral("angelegt am ") + created + QStringLiteral(" von ") + i.creator +
           QStringLiteral("\r\ngeändert am ") + modified + QStringLiteral(" von ") + i.modifier;
  case 1:
    return QStringLiteral("angelegt am ") + created + QStringLiteral(" von ") + i.creator +
           QStringLiteral(" | zuletzt geändert am ") + modified + QStringLiteral(" von ") + i.modifier;
  default: return {};
  }
}

void TEntityBeanPresentationWizard::FillEntityBeansToComboBox(TEntityBeanList &list, QComboBox *comboBox,
                                                              const QString &captionFormatString,
                                                              const QString &indent, const QString &childAssociation) {
  // The bare "<caption>" format needs only the caption read right; any other format shows values
  // and checks full read rights.
  const TEntityBeanRightEnum right =
      captionFormatString == QLatin1String("<caption>") ? erReadCaption : erRead;
  bool allowed = true;
  QSet<int> seen;  // a parent loop in the data must not recurse forever
  std::function<void(TEntityBean *, const QString &)> add = [&](TEntityBean *eb, const QString &prefix) {
    // An ID already added is skipped, so an element reached again as a child appears only at its
    // first position.
    if (!eb || seen.contains(eb->GetID())) return;
    seen.insert(eb->GetID());
    // A missing right does not drop the element; it only marks the whole combo for disabling
    // afterwards.
    if (!eb->HasRight(right, false)) allowed = false;
    comboBox->addItem(prefix + eb->GetFormatedValues(captionFormatString), eb->GetID());
    if (childAssociation.isEmpty()) return;
    TEntityBeanAssociation *children = eb->Associations()->FindAssociation(childAssociation);
    if (!children) return;
    // Each child level adds the indent once more, e.g. with indent "  " an element two levels
    // below a root gets four spaces.
    for (int i = 0; i < children->Count(); ++i) add(children->getItemEntityBean(i), prefix + indent);
  };
  // Signals are blocked while the combo is cleared and refilled, so listeners see no index changes
  // from the rebuild.
  const QSignalBlocker block(comboBox);
  comboBox->setUpdatesEnabled(false);
  comboBox->clear();
  for (int i = 0; i < list.Count(); ++i) add(list.getItem(i), QString());
  comboBox->setUpdatesEnabled(true);
  if (!allowed) {
    // With this tag the form binding walk skips the combo.
    comboBox->setProperty("tag", fv::kTagNoRights);
    comboBox->setEnabled(false);
  }
}

int TEntityBeanPresentationWizard::SelectEntityBeanInComboBox(int id, QComboBox *comboBox) {
  // A negative ID selects nothing without a search; findData matches the ID stored in
  // Qt::UserRole.
  const int index = id < 0 ? -1 : comboBox->findData(id);
  comboBox->setCurrentIndex(index);
  return index;
}

int TEntityBeanPresentationWizard::EntityBeanIdInComboBox(const QComboBox *comboBox, int index) {
  const QVariant v = comboBox->itemData(index);
  // Items without data, such as an inserted empty row, and indexes out of range both give an
  // invalid variant and so -1.
  return v.isValid() ? v.toInt() : -1;
}
