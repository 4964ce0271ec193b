/*
 * Backs the centre's folder tree and mail list with two Qt item models and links them by drag and
 * drop. The tree model rebuilds account and folder nodes from the visible accounts and tags each
 * node with kind, ID, account and folder type roles. The list model wraps a short list but shows
 * only its first m_shown rows, which grow in batches through fetchMore or FetchTo. A drag from the
 * list encodes "emailID:folderID" under kEmailMimeType. The tree parses that payload, checks it
 * with CanDropEmail and hands the move to the drop callback without changing any rows itself.
 */
#include "mail/center/EmailCenterModels.h"

#include "core/GermanFormat.h"
#include "model/EBEmailFolder.h"

#include <QFont>
#include <QHash>
#include <QIcon>
#include <QMimeData>
#include <QStyle>
#include <QApplication>

namespace fv::mail {

namespace {

// Splits the payload at ':' into exactly two integers. "12:5" yields mail 12 from folder 5, while
// "12", "12:5:3" or "x:5" fail. Only the mail ID must be positive. The out values may already be
// written when false is returned.
bool parseDrag(const QMimeData *data, int *emailID, int *folderID)
{
  if (!data || !data->hasFormat(QString::fromLatin1(kEmailMimeType))) return false;
  const QList<QByteArray> parts = data->data(QString::fromLatin1(kEmailMimeType)).split(':');
  if (parts.size() != 2) return false;
  bool ok1 = false, ok2 = false;
  *emailID = parts[0].toInt(&ok1);
  *folderID = parts[1].toInt(&ok2);
  return ok1 && ok2 && *emailID > 0;
}

} // namespace

// ---------------------------------------------------------------- tree

EmailFolderTreeModel::EmailFolderTreeModel(QObject *parent) : QStandardItemModel(parent) {}

// Stores the handler that later drop checks use, so drops are refused until the first Reload. It
// then discards all nodes and builds one top-level node per visible account.
void EmailFolderTreeModel::Reload(TQVDatabaseHandler *h, const CenterUser &user)
{
  m_handler = h;
  clear();
  m_accounts = LoadVisibleAccounts(h, user);
  for (const AccountInfo &a : m_accounts) {
    auto *accountItem = new QStandardItem(a.name);
    accountItem->setData(AccountNode, KindRole);
    accountItem->setData(a.id, IdRole);
    accountItem->setData(a.id, AccountRole);
    accountItem->setEditable(false);
    // Account nodes are no drop targets, so a mail can only land on a folder.
    accountItem->setDragEnabled(false);
    accountItem->setDropEnabled(false);
    invisibleRootItem()->appendRow(accountItem);
    // Maps folder IDs to nodes within one account only, so a parent ID never links to a folder of
    // another account.
    QHash<int, QStandardItem *> items;
    for (const FolderInfo &f : a.folders) {
      auto *item = new QStandardItem(FolderCaption(f));
      item->setData(FolderNode, KindRole);
      item->setData(f.id, IdRole);
      item->setData(a.id, AccountRole);
      item->setData(f.type, FolderTypeRole);
      item->setEditable(false);
      item->setDragEnabled(false);
      item->setDropEnabled(true);
      // A folder hangs under its parent only when that parent came earlier in the account's list.
      // A parent that comes later or is missing puts the folder directly under the account.
      QStandardItem *parent = f.parentID > 0 ? items.value(f.parentID, accountItem) : accountItem;
      parent->appendRow(item);
      items.insert(f.id, item);
    }
  }
}

// Searches every node recursively for the ID, then keeps the first folder node, because an account
// node may carry the same number. Returns an invalid index when no folder matches.
QModelIndex EmailFolderTreeModel::IndexOfFolder(int folderID) const
{
  const QModelIndexList found =
      match(index(0, 0), IdRole, folderID, -1, Qt::MatchExactly | Qt::MatchRecursive | Qt::MatchWrap);
  for (const QModelIndex &i : found)
    if (i.data(KindRole).toInt() == FolderNode) return i;
  return {};
}

// Checks only the top-level rows, where the account nodes are.
QModelIndex EmailFolderTreeModel::IndexOfAccount(int accountID) const
{
  for (int r = 0; r < rowCount(); ++r)
    if (index(r, 0).data(IdRole).toInt() == accountID) return index(r, 0);
  return {};
}

// Does nothing when the folder has no node or LoadFolder reports a negative ID. Only the caption
// changes; roles and position stay.
void EmailFolderTreeModel::RefreshFolder(TQVDatabaseHandler *h, int folderID)
{
  const QModelIndex i = IndexOfFolder(folderID);
  if (!i.isValid()) return;
  const FolderInfo f = LoadFolder(h, folderID);
  if (f.id < 0) return;
  setData(i, FolderCaption(f), Qt::DisplayRole);
}

QStringList EmailFolderTreeModel::mimeTypes() const { return {QString::fromLatin1(kEmailMimeType)}; }

bool EmailFolderTreeModel::canDropMimeData(const QMimeData *data, Qt::DropAction, int, int,
                                           const QModelIndex &parent) const
{
  int emailID = 0, from = 0;
  // Accepts only after Reload has set a handler and the payload parses. The target must be a
  // folder node. The account and folder rules rest on CanDropEmail.
  if (!m_handler || !parseDrag(data, &emailID, &from)) return false;
  if (parent.data(KindRole).toInt() != FolderNode) return false;
  return CanDropEmail(m_handler, from, parent.data(IdRole).toInt());
}

bool EmailFolderTreeModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                                        const QModelIndex &parent)
{
  // A drop between two nodes lands on the parent node: not a folder the user aimed at.
  if (row >= 0 || column > 0) return false;
  // Repeats the full check, so a payload reaches drop only after it passes.
  if (!canDropMimeData(data, action, row, column, parent)) return false;
  int emailID = 0, from = 0;
  parseDrag(data, &emailID, &from);
  // Without a drop callback, an accepted drop does nothing.
  if (drop) drop(emailID, from, parent.data(IdRole).toInt());
  // The list reloads itself; the view must not remove the dragged row.
  return false;
}

// ---------------------------------------------------------------- list

EmailListModel::EmailListModel(QObject *parent) : QAbstractTableModel(parent) {}

void EmailListModel::Load(TQVDatabaseHandler *h, int folderID)
{
  // Resetting around the load makes views discard their rows. Only the first kBatch rows are
  // shown: a folder of 450 mails opens with 200, and fetchMore adds 200, then 50.
  beginResetModel();
  m_list.Load(h, folderID);
  m_shown = std::min(m_list.Count(), kBatch);
  endResetModel();
}

void EmailListModel::Clear()
{
  beginResetModel();
  m_list = TEmailShortList();
  m_shown = 0;
  endResetModel();
}

// Returns -1 for rows out of range and for rows not fetched yet.
int EmailListModel::EmailID(int row) const
{
  return row >= 0 && row < m_shown ? m_list.Item(row).id : -1;
}

int EmailListModel::RowOfEmail(int emailID)
{
  // Looks the mail up in the whole short list, not only the shown rows. It fetches through its row
  // so the returned row exists in the view, e.g. index 450 makes 451 rows shown.
  const int i = m_list.IndexOfID(emailID);
  if (i < 0) return -1;
  FetchTo(i + 1);
  return i;
}

void EmailListModel::FetchTo(int rows)
{
  // Clamps to the list size and only grows. Rows disappear only through Load or Clear.
  rows = std::min(rows, m_list.Count());
  if (rows <= m_shown) return;
  beginInsertRows({}, m_shown, rows - 1);
  m_shown = rows;
  endInsertRows();
}

void EmailListModel::SetRead(int row, bool read)
{
  if (row < 0 || row >= m_shown) return;
  // Changes only the in-memory flag. The whole row repaints because the font and the read icon
  // depend on it.
  m_list.Item(row).flagRead = read;
  emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

int EmailListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : m_shown; }
int EmailListModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant EmailListModel::data(const QModelIndex &index, int role) const
{
  if (!index.isValid() || index.row() >= m_shown) return {};
  const TEmailShort &e = m_list.Item(index.row());
  switch (role) {
  case Qt::DisplayRole:
    switch (index.column()) {
    case ColSubject:
      return e.subject;
    case ColSender:
      return e.GetFromCaption();
    case ColDate:
      // A date of zero or less shows empty.
      return e.messageDate > 0 ? fv::formatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), e.messageDate) : QString();
    default:
      return {};
    }
  case Qt::DecorationRole:
    if (index.column() == ColAttachment && e.attachmentCount > 0)
      return QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    if (index.column() == ColRead && !e.flagRead)
      return QApplication::style()->standardIcon(QStyle::SP_MessageBoxInformation);
    return {};
  case Qt::ToolTipRole:
    if (index.column() == ColAttachment && e.attachmentCount > 0) return QStringLiteral("Anhang");
    if (index.column() == ColRead) return e.flagRead ? QStringLiteral("gelesen") : QStringLiteral("ungelesen");
    return {};
  case Qt::FontRole:
    // Unread rows are bold in every column.
    if (!e.flagRead) {
      QFont bold;
      bold.setBold(true);
      return bold;
    }
    return {};
  case IdRole:
    return e.id;
  default:
    return {};
  }
}

QVariant EmailListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
  case ColSubject:
    return QStringLiteral("Betreff");
  case ColSender:
    return QStringLiteral("Absender");
  case ColDate:
    return QStringLiteral("Datum");
  default:
    return QString();
  }
}

Qt::ItemFlags EmailListModel::flags(const QModelIndex &index) const
{
  if (!index.isValid()) return Qt::NoItemFlags;
  // Every valid cell can start a drag.
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

bool EmailListModel::canFetchMore(const QModelIndex &parent) const
{
  return !parent.isValid() && m_shown < m_list.Count();
}

void EmailListModel::fetchMore(const QModelIndex &parent)
{
  if (parent.isValid()) return;
  // Adds at most kBatch rows, since FetchTo clamps at the list end.
  FetchTo(m_shown + kBatch);
}

QStringList EmailListModel::mimeTypes() const { return {QString::fromLatin1(kEmailMimeType)}; }

QMimeData *EmailListModel::mimeData(const QModelIndexList &indexes) const
{
  if (indexes.isEmpty()) return nullptr;
  // Only the first index's row is encoded, matching the view's single selection. The source folder
  // is the loaded list's folder.
  const int id = EmailID(indexes.first().row());
  if (id <= 0) return nullptr;
  auto *data = new QMimeData;
  data->setData(QString::fromLatin1(kEmailMimeType),
                QByteArray::number(id) + ':' + QByteArray::number(m_list.FolderID()));
  return data;
}

} // namespace fv::mail
