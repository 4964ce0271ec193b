/*
 * Wraps libzip for reading and writing archives. ZipReader::open indexes every entry once and
 * refuses duplicate names. read and extract both stream through readEntry, which finds an entry by
 * exact name and checks the byte count against the directory's size. ZipWriter gathers sources
 * through addFile and addData and writes nothing until close(), so addData's bytes stay in
 * m_buffers until then. Each class owns its zip_t through a Handle whose destructor discards the
 * archive without writing it.
 */
#include "platform/ZipArchive.h"

#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace fv {

namespace {

QString zipError(zip_t *z) { return QString::fromLocal8Bit(zip_strerror(z)); }

// zip_open reports failure only as a code, so a temporary zip_error_t turns that code into text
// and is released again.
QString openError(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  const QString s = QString::fromLocal8Bit(zip_error_strerror(&e));
  zip_error_fini(&e);
  return s;
}

} // namespace

struct ZipReader::Handle {
  zip_t *zip = nullptr;
  ~Handle() {
    if (zip) zip_discard(zip);
  }
};

// Used when close() failed or was never called: the pending archive is dropped, not written.
struct ZipWriter::Handle {
  zip_t *zip = nullptr;
  ~Handle() {
    if (zip) zip_discard(zip);
  }
};

// Checks a single name, not a path. Separators of either kind, ':' , C0 controls and DEL are
// refused, so "a/b", "C:x" and ".." give false, while "..x" passes.
bool isPlainEntryName(const QString &name) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
  for (const QChar c : name)
    if (c == u'/' || c == u'\\' || c == u':' || c.unicode() < 32 || c.unicode() == 127) return false;
  return true;
}

ZipReader::ZipReader() = default;
ZipReader::~ZipReader() = default;

// Reopening first drops any archive and index already held. ZIP_CHECKCONS asks libzip to check the
// archive's consistency while opening.
bool ZipReader::open(const QString &fileName) {
  close();
  int err = 0;
  zip_t *z = zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!z) {
    m_error = openError(err);
    return false;
  }
  m_zip = std::make_unique<Handle>();
  m_zip->zip = z;
  const zip_int64_t n = zip_get_num_entries(z, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    // An entry whose stat or name is unavailable fails the whole open and leaves the reader closed
    // and empty.
    if (zip_stat_index(z, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) {
      m_error = zipError(z);
      close();
      return false;
    }
    ZipEntry e;
    e.name = QString::fromUtf8(st.name);
    // An entry without a declared size counts as 0, so readEntry then refuses any byte it yields.
    e.size = (st.valid & ZIP_STAT_SIZE) ? qint64(st.size) : 0;
    e.isDirectory = e.name.endsWith(u'/');
    zip_uint8_t opsys = 0;
    zip_uint32_t attr = 0;
    // The file mode sits in the upper 16 bits of the external attributes only for Unix-made
    // entries; for any other origin isLink stays false.
    if (zip_file_get_external_attributes(z, zip_uint64_t(i), 0, &opsys, &attr) == 0 && opsys == ZIP_OPSYS_UNIX)
      e.isLink = ((attr >> 16) & S_IFMT) == S_IFLNK;
    // A second entry of the same name would make lookups by name ambiguous, so the whole archive
    // is refused.
    if (m_index.contains(e.name)) {
      m_error = QStringLiteral("Eintrag \"%1\" ist doppelt vorhanden").arg(e.name);
      close();
      return false;
    }
    // Entries are appended in archive order, so the stored position is both the index into
    // m_entries and libzip's entry index.
    m_index.insert(e.name, qsizetype(m_entries.size()));
    m_entries.push_back(e);
  }
  return true;
}

void ZipReader::close() {
  m_zip.reset();
  m_entries.clear();
  m_index.clear();
}

// The returned pointer points into m_entries and stays valid until the next open() or close().
const ZipEntry *ZipReader::find(const QString &name) const {
  const auto it = m_index.constFind(name);
  return it == m_index.cend() ? nullptr : &m_entries[size_t(*it)];
}

// Streams the entry to sink in 64 KiB chunks; sink returns false to stop. Directories and links
// are reported as missing, so only regular entries are ever read.
template <typename Sink> bool ZipReader::readEntry(const QString &name, Sink &&sink) {
  if (!m_zip) {
    m_error = QStringLiteral("Archiv nicht geöffnet");
    return false;
  }
  const ZipEntry *entry = find(name);
  if (!entry || entry->isDirectory || entry->isLink) {
    m_error = QStringLiteral("Eintrag \"%1\" fehlt").arg(name);
    return false;
  }
  // open() refuses a name twice, so the position is the entry's.
  const qsizetype index = m_index.value(name);
  zip_file_t *f = zip_fopen_index(m_zip->zip, zip_uint64_t(index), 0);
  if (!f) {
    m_error = zipError(m_zip->zip);
    return false;
  }
  char buf[64 * 1024];
  qint64 total = 0;
  bool ok = true;
  // The CRC is checked when the last byte has been read.
  for (;;) {
    const zip_int64_t got = zip_fread(f, buf, sizeof buf);
    if (got < 0) {
      m_error = QString::fromLocal8Bit(zip_file_strerror(f));
      ok = false;
      break;
    }
    if (got == 0) break;
    total += got;
    // Stops as soon as the data runs past the declared size, which bounds what read() appends to
    // the size it reserved and checked against maxSize.
    if (total > entry->size || !sink(buf, got)) {
      m_error = QStringLiteral("Eintrag \"%1\" ist fehlerhaft").arg(name);
      ok = false;
      break;
    }
  }
  zip_fclose(f);
  // A short entry fails too; success needs the entry read to exactly its declared size.
  if (ok && total != entry->size) {
    m_error = QStringLiteral("Eintrag \"%1\" ist unvollständig").arg(name);
    ok = false;
  }
  return ok;
}

// maxSize is checked against the declared size before any byte is read. An unknown name passes
// this check and fails in readEntry. On any failure out is left empty.
bool ZipReader::read(const QString &name, QByteArray *out, qint64 maxSize) {
  out->clear();
  const ZipEntry *entry = find(name);
  if (entry && entry->size > maxSize) {
    m_error = QStringLiteral("Eintrag \"%1\" ist zu groß").arg(name);
    return false;
  }
  if (entry) out->reserve(qsizetype(entry->size));
  const bool ok = readEntry(name, [out](const char *d, qint64 n) {
    out->append(d, qsizetype(n));
    return true;
  });
  if (!ok) out->clear();
  return ok;
}

bool ZipReader::extract(const QString &name, const QString &destFile) {
  const QByteArray path = QFile::encodeName(destFile);
  // O_EXCL with O_NOFOLLOW: never write through something planted there.
  ::unlink(path.constData());
  // Mode 0600 applies only because the file is newly created. With O_EXCL, open fails if something
  // appeared at the path again after the unlink.
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    m_error = QStringLiteral("Die Datei \"%1\" kann nicht angelegt werden.").arg(destFile);
    return false;
  }
  bool ok = readEntry(name, [fd](const char *d, qint64 n) {
    while (n > 0) {
      const ssize_t w = ::write(fd, d, size_t(n));
      if (w <= 0) return false;
      d += w;
      n -= w;
    }
    return true;
  });
  // fsync runs even after a failed read. A failed flush also counts as failure, and any failure
  // removes the partial file.
  if (::fsync(fd) != 0) ok = false;
  ::close(fd);
  if (!ok) ::unlink(path.constData());
  return ok;
}

ZipWriter::ZipWriter() = default;
ZipWriter::~ZipWriter() = default;

// ZIP_TRUNCATE starts from an empty archive. libzip writes the file only at close().
bool ZipWriter::open(const QString &fileName) {
  int err = 0;
  zip_t *z = zip_open(QFile::encodeName(fileName).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!z) {
    m_error = openError(err);
    return false;
  }
  m_zip = std::make_unique<Handle>();
  m_zip->zip = z;
  return true;
}

bool ZipWriter::addFile(const QString &entryName, const QString &sourceFile, bool compress) {
  if (!m_zip) return false;
  // Length -1 reads the file to its end. The file is read at close(), so it must still exist then.
  zip_source_t *src = zip_source_file(m_zip->zip, QFile::encodeName(sourceFile).constData(), 0, -1);
  if (!src) {
    m_error = zipError(m_zip->zip);
    return false;
  }
  const zip_int64_t index =
      zip_file_add(m_zip->zip, entryName.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  if (index < 0) {
    zip_source_free(src);
    m_error = zipError(m_zip->zip);
    return false;
  }
  // Compression is left to libzip's default unless storing is asked for.
  if (!compress && zip_set_file_compression(m_zip->zip, zip_uint64_t(index), ZIP_CM_STORE, 0) != 0) {
    m_error = zipError(m_zip->zip);
    return false;
  }
  return true;
}

bool ZipWriter::addData(const QString &entryName, const QByteArray &data, bool compress) {
  if (!m_zip) return false;
  m_buffers.push_back(data);
  const QByteArray &kept = m_buffers.back();
  // The source points at the kept QByteArray in m_buffers, which must stay alive until close()
  // writes it.
  zip_source_t *src = zip_source_buffer(m_zip->zip, kept.constData(), zip_uint64_t(kept.size()), 0);
  if (!src) {
    m_error = zipError(m_zip->zip);
    return false;
  }
  const zip_int64_t index =
      zip_file_add(m_zip->zip, entryName.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
  if (index < 0) {
    zip_source_free(src);
    m_error = zipError(m_zip->zip);
    return false;
  }
  if (!compress && zip_set_file_compression(m_zip->zip, zip_uint64_t(index), ZIP_CM_STORE, 0) != 0) {
    m_error = zipError(m_zip->zip);
    return false;
  }
  return true;
}

bool ZipWriter::close() {
  if (!m_zip) return false;
  if (zip_close(m_zip->zip) != 0) {
    m_error = zipError(m_zip->zip);
    return false;  // the handle still owns the archive and discards it
  }
  // A successful zip_close has already freed the zip_t, so the pointer is cleared first to stop
  // the Handle's destructor from discarding it again.
  m_zip->zip = nullptr;
  m_zip.reset();
  m_buffers.clear();
  return true;
}

} // namespace fv
