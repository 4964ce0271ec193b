#pragma once
// A small wrapper around libzip for the program's own archives (backups, the
// update package). Reading never trusts an entry name: callers extract by an
// exact name they expect, names are checked before use, and every entry is
// read to its end, where libzip compares the CRC.
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace fv {

struct ZipEntry {
  QString name;
  qint64 size = 0;  // uncompressed size as declared in the directory
  bool isDirectory = false;
  bool isLink = false;  // a Unix symbolic link
};

class ZipReader {
public:
  ZipReader();
  ~ZipReader();
  ZipReader(const ZipReader &) = delete;
  ZipReader &operator=(const ZipReader &) = delete;

  // False (with errorString()) when the file is no readable ZIP archive.
  bool open(const QString &fileName);
  void close();
  const std::vector<ZipEntry> &entries() const { return m_entries; }
  const ZipEntry *find(const QString &name) const;  // exact name
  // Reads the whole entry; false on a damaged entry (CRC, size) or when it
  // is larger than maxSize.
  bool read(const QString &name, QByteArray *out, qint64 maxSize = qint64(1) << 31);
  // Writes the entry into destFile (created, never followed through a link,
  // mode 0600); false and no file on any error.
  bool extract(const QString &name, const QString &destFile);
  QString errorString() const { return m_error; }

private:
  struct Handle;
  template <typename Sink> bool readEntry(const QString &name, Sink &&sink);
  std::unique_ptr<Handle> m_zip;
  std::vector<ZipEntry> m_entries;
  QHash<QString, qsizetype> m_index;  // name -> position in m_entries and in the archive
  QString m_error;
};

class ZipWriter {
public:
  ZipWriter();
  ~ZipWriter();  // discards an archive not closed
  ZipWriter(const ZipWriter &) = delete;
  ZipWriter &operator=(const ZipWriter &) = delete;

  // Creates fileName anew (an existing file is replaced at close()).
  bool open(const QString &fileName);
  // Adds a file under entryName; the file is read at close(). Data that is
  // compressed already is better stored as it is (compress = false).
  bool addFile(const QString &entryName, const QString &sourceFile, bool compress = true);
  bool addData(const QString &entryName, const QByteArray &data, bool compress = true);
  // Writes the archive; false (and no file written) on failure.
  bool close();
  QString errorString() const { return m_error; }

private:
  struct Handle;
  std::unique_ptr<Handle> m_zip;
  std::vector<QByteArray> m_buffers;  // data of addData until close()
  QString m_error;
};

// An entry name that is one plain file name: not empty, no folder separators,
// no "." or "..", no drive, no control characters.
bool isPlainEntryName(const QString &name);

} // namespace fv
