#pragma once
// The word index behind the fast search: one normalised text per element in
// the table FastSearch, searched as an AND of substrings. This part knows only
// the database; TFastSearch builds the texts from elements.
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <vector>

class TQVDatabaseHandler;

namespace fv {

// Upper case, umlauts and ß spelled out (AE, OE, UE, SS), and blanks, quotes,
// '%', apostrophes, ',', '.', '?', '_', '`' and '´' removed. Index texts and
// search terms go through the same function, so both sides always agree.
QString normalizeSearchText(const QString &text);
// Appends the normalised text. The rules work character by character, so
// normalising parts and joining them gives the normalised whole. `text` must
// not point into `out`.
// The same for a UTF-8 text (as QString::fromUtf8 reads it).
void appendNormalizedSearchUtf8(QString &out, QByteArrayView utf8);
void appendNormalizedSearchText(QString &out, QStringView text);

// The normalised, non-empty terms of a search input: "," separates like a
// blank. "*" alone gives {"*"}; input without any term gives an empty list.
QStringList searchTerms(const QString &keywords);

struct FastSearchHit {
  int ID = -1;
  QString ClassNameUpper;
};

class FastSearchIndex {
public:
  explicit FastSearchIndex(TQVDatabaseHandler *handler = nullptr) : m_handler(handler) {}

  // A reconnect replaces the handler; the table is checked again on the new one.
  void setHandler(TQVDatabaseHandler *handler);
  TQVDatabaseHandler *handler() const { return m_handler; }

  // Creates the table when missing; adds and fills the memo column of old tables.
  void CheckTable();

  // Replaces the element's row by its normalised text; no row when that is empty.
  void Write(int ID, const QString &className, const QString &text);
  // Inserts without removing first (a rebuild after Clear); false when the
  // text normalises to nothing and no row was written.
  bool Insert(int ID, const QString &className, const QString &text);
  // The same for a text that is already normalised and an upper-cased class name.
  bool InsertNormalized(int ID, const QString &classNameUpper, const QString &normalized);
  void Remove(int ID);
  void Clear();

  // Hits ordered by class name (then ID). `ranQuery` tells whether any SQL ran:
  // input without a term runs none and finds nothing.
  std::vector<FastSearchHit> Find(const QString &keywords, const QStringList &classNames = {},
                                  bool *ranQuery = nullptr);

private:
  TQVDatabaseHandler *need();
  TQVDatabaseHandler *m_handler;
  bool m_checked = false;
};

} // namespace fv
