#pragma once
// The two-list chooser: every entry on the left, the chosen ones in their
// order on the right. ListenMultiAuswahl holds the moves and their refusals
// without widgets; TFListenMultiAuswahl is the dialog over it.
#include <QDialog>
#include <QList>
#include <QStringList>

class QLabel;
class QListWidget;
class QPushButton;

namespace fv {

class ListenMultiAuswahl {
public:
  ListenMultiAuswahl(const QStringList &all, const QStringList &chosen);

  // The entries still on the left, in their original order.
  QStringList Available() const;
  const QStringList &Chosen() const { return m_chosen; }
  // Each returns the refusal (empty when done); rows refer to the lists as shown.
  QString Add(const QList<int> &availableRows);
  QString Remove(const QList<int> &chosenRows);
  // The moved rows' new positions are in `rows` afterwards.
  QString MoveUp(QList<int> &rows);
  QString MoveDown(QList<int> &rows);

private:
  QStringList m_all;
  QStringList m_chosen;
};

} // namespace fv

class TFListenMultiAuswahl : public QDialog {
  Q_OBJECT
public:
  explicit TFListenMultiAuswahl(QWidget *parent = nullptr);
  void Initialize(const QString &caption, const QString &text, const QStringList &all, const QStringList &chosen,
                  const QString &leftCaption, const QString &rightCaption);
  QStringList getAuswahl() const { return m_logic.Chosen(); }

  QListWidget *Links() const { return lbLinks; }
  QListWidget *Rechts() const { return lbRechts; }

private:
  void showLists(const QList<int> &selectRight = {});
  static QList<int> selectedRows(QListWidget *list);

  fv::ListenMultiAuswahl m_logic{{}, {}};
  QLabel *lText, *lLinks, *lRechts;
  QListWidget *lbLinks, *lbRechts;
  QPushButton *bAdd, *bRemove, *bUp, *bDown;
};
