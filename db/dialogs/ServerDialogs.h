#pragma once
// The server dialog and the server list: thin forms over fv::ServerSetup.
#include "db/ServerSetup.h"
#include <QDialog>

class QCheckBox;
class QLineEdit;
class QTableWidget;

class TFServerAuswahl : public QDialog {
  Q_OBJECT
public:
  TFServerAuswahl(const QString &currentServer, const QString &ownComputer, QWidget *parent = nullptr);
  QString selectedServer() const;
  // "Computerliste aktualisieren": the candidates, keeping shown status texts.
  void fillList();
  // "Serverstatus prüfen": asks, probes every entry, reports.
  void checkStatus();
  // OK: false with a message when no row is chosen.
  bool tryAccept();

protected:
  void reject() override;
  void closeEvent(QCloseEvent *e) override;
  void keyPressEvent(QKeyEvent *e) override;

private:
  void setStatus(int row, const QString &status);
  QString m_current;
  QString m_own;
  QTableWidget *m_grid;
  bool m_probing = false;
  bool m_stop = false;
};

class TFServer : public QDialog {
  Q_OBJECT
public:
  TFServer(fv::ServerSetup &setup, const fv::ServerSettings &settings, QWidget *parent = nullptr);
  fv::ServerSettings settings() const;
  bool tryAccept();
  void chooseServer();

  // Shows the dialog modally; true on OK with *settings updated.
  static bool Execute(fv::ServerSetup &setup, fv::ServerSettings &settings, QWidget *parent = nullptr);

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  fv::ServerSetup &m_setup;
  QLineEdit *eServer, *eLogin, *ePasswort;
  QCheckBox *cbLoeschen;
};
