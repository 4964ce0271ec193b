#pragma once
// TFEmailSenden: the mail window. Shows a stored mail read-only, or writes,
// saves and sends one; EmailComposer holds every rule, the window wires it.
// TFElementEmailSelection lets the user choose one of an element's addresses.
#include "mail/sending/EmailComposer.h"

#include <QDialog>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTableWidget;
class QTextEdit;
class QToolBar;
class QWidget;

namespace fv::mail {
class EmailBrowser;
}

class TFElementEmailSelection : public QDialog {
  Q_OBJECT
public:
  explicit TFElementEmailSelection(QWidget *parent = nullptr);
  void Initialize(const QStringList &addresses);
  int ListCount() const;
  QString ListItem(int index) const;
  int Selection() const;
  void accept() override;

private:
  QListWidget *lbEmails;
};

class TFEmailSenden : public QDialog {
  Q_OBJECT
public:
  struct Services {
    // "Referenz bearbeiten": the chosen element, null on cancel.
    std::function<TEntityBean *(QWidget *parent, TEntityBean *current)> pickElement;
    bool showHtml = true;         // 174 off
    bool remoteImages = false;    // 175
    bool openWithoutAsking = false; // 173
  };
  TFEmailSenden(fv::mail::EmailComposer &composer, Services services, QWidget *parent = nullptr);

  void reject() override;

private:
  void build();
  void loadFromComposer();
  void storeToComposer();
  void fillGrid();
  void fillAttachments();
  void fillFilings();
  void showTextMode();
  void updateFormatControls();
  void editRowReference(int row);
  QList<int> selectedAttachments() const;
  void openAttachments();
  void saveAttachment();
  void saveAllAttachments();

  fv::mail::EmailComposer &m_composer;
  Services m_services;
  QLabel *lCaption, *lDetail, *lWarning;
  QComboBox *cbFrom, *BarEditEncoding;
  QTableWidget *GridTo;
  QLineEdit *eBetreff;
  QToolBar *ToolbarFormat;
  QComboBox *cbFontName, *cbFontSize;
  QStackedWidget *stText;
  QPlainTextEdit *memoText;
  QTextEdit *htmlEditor;
  fv::mail::EmailBrowser *browser;
  QListWidget *lvAttachments;
  QPushButton *bAttachAdd, *bAttachDelete, *bAttachOpen, *bAttachSave, *bAttachSaveAll;
  QWidget *pnZuordnungen;
  QListWidget *lbZuordnungen;
  QPushButton *bSpeichern, *bSenden, *bAbbrechen;
  bool m_loading = false;
};
