#pragma once
// The item models behind the centre's tree and list. The tree holds the
// visible accounts with their folders ("Name (unread/total)") and takes mails
// dropped from the list; the list shows a folder's short list and hands rows
// to the view in batches, so a large folder opens at once.
#include "mail/center/EmailCenterLogic.h"

#include <QAbstractTableModel>
#include <QStandardItemModel>
#include <functional>

namespace fv::mail {

// The MIME type of a dragged mail: "<email ID>:<folder ID>".
inline constexpr char kEmailMimeType[] = "application/x-felvaro-email";

class EmailFolderTreeModel : public QStandardItemModel {
  Q_OBJECT
public:
  enum Role { KindRole = Qt::UserRole + 1, IdRole, AccountRole, FolderTypeRole };
  enum Kind { AccountNode = 1, FolderNode = 2 };

  explicit EmailFolderTreeModel(QObject *parent = nullptr);

  void Reload(TQVDatabaseHandler *h, const CenterUser &user);
  // Rewrites the node text of the folder from its stored counters.
  void RefreshFolder(TQVDatabaseHandler *h, int folderID);
  QModelIndex IndexOfFolder(int folderID) const;
  QModelIndex IndexOfAccount(int accountID) const;
  const QList<AccountInfo> &Accounts() const { return m_accounts; }

  // A drop of a mail: asks `drop` (mail, from folder, target folder); the
  // target must be another folder of the same account.
  std::function<void(int emailID, int fromFolderID, int targetFolderID)> drop;

  Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
  QStringList mimeTypes() const override;
  bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                       const QModelIndex &parent) const override;
  bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                    const QModelIndex &parent) override;

private:
  TQVDatabaseHandler *m_handler = nullptr;
  QList<AccountInfo> m_accounts;
};

class EmailListModel : public QAbstractTableModel {
  Q_OBJECT
public:
  enum Column { ColAttachment, ColSubject, ColRead, ColSender, ColDate, ColumnCount };
  static constexpr int kBatch = 200;
  enum Role { IdRole = Qt::UserRole + 1 };

  explicit EmailListModel(QObject *parent = nullptr);

  // Loads the folder's short list; the rows reach the view in batches.
  void Load(TQVDatabaseHandler *h, int folderID);
  void Clear();
  const TEmailShortList &ShortList() const { return m_list; }
  int FolderID() const { return m_list.FolderID(); }
  int EmailID(int row) const;
  // The row of the mail, fetching the batches up to it; -1 when absent.
  int RowOfEmail(int emailID);
  // Makes at least `rows` rows known to the view.
  void FetchTo(int rows);
  void SetRead(int row, bool read);

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;
  bool canFetchMore(const QModelIndex &parent) const override;
  void fetchMore(const QModelIndex &parent) override;
  QStringList mimeTypes() const override;
  QMimeData *mimeData(const QModelIndexList &indexes) const override;
  Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }

private:
  TEmailShortList m_list;
  int m_shown = 0;
};

} // namespace fv::mail
