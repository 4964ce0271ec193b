/*
 * Checks the zip reader and writer against entry names, damaged data and links. plainNames tables
 * which entry names count as a single bare file name. roundTripAndDamage writes an archive with
 * ZipWriter, reads it back with ZipReader, checks the size cap and a missing entry, then corrupts
 * bytes and expects extraction to fail without leaving a file. links builds an archive with libzip
 * directly so one entry can be marked as a Unix symlink, and checks that such an entry is flagged
 * and refused and that extracting onto a planted link replaces the link. init gives each test a
 * fresh folder in root.
 */
#include "platform/ZipArchive.h"
#include "testsupport/TestSupport.h"
#include <QtTest>
#include <sys/stat.h>
#include <zip.h>

class TestZipArchive : public QObject {
  Q_OBJECT
  QString root;

private slots:
  void init() { root = fv::test::freshTempDir("zip"); }

  void plainNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("plain");
    QTest::newRow("file") << "kunde.txt" << true;
    QTest::newRow("parent") << "../x" << false;
    QTest::newRow("dots") << ".." << false;
    QTest::newRow("absolute") << "/etc/x" << false;
    QTest::newRow("folder") << "a/b" << false;
    QTest::newRow("backslash") << "a\\b" << false;
    QTest::newRow("drive") << "C:x" << false;
    QTest::newRow("control") << "a\nb" << false;
    QTest::newRow("empty") << "" << false;
  }
  void plainNames() {
    QFETCH(QString, name);
    QFETCH(bool, plain);
    QCOMPARE(fv::isPlainEntryName(name), plain);
  }

  // Written entries read back whole; a damaged one fails and leaves no file.
  void roundTripAndDamage() {
    // 17 bytes including an embedded NUL, repeated 5000 times for 85000 bytes, so binary content
    // and a sizeable entry both round-trip.
    const QByteArray data = QByteArray("Zeile mit \0 Null\n", 17).repeated(5000);
    fv::ZipWriter w;
    QVERIFY(w.open(root + "/a.zip"));
    QVERIFY(w.addData("a.dat", data));
    QVERIFY(w.addData("b.txt", "kurz"));
    QVERIFY(w.close());
    fv::ZipReader r;
    QVERIFY(r.open(root + "/a.zip"));
    QCOMPARE(r.entries().size(), size_t(2));
    QByteArray back;
    QVERIFY(r.read("a.dat", &back));
    QCOMPARE(back, data);
    // The third argument caps the size read; 85000 bytes exceed a cap of 100, so the read fails.
    QVERIFY(!r.read("a.dat", &back, 100));  // larger than allowed
    QVERIFY(!r.read("fehlt", &back));
    QVERIFY(r.extract("b.txt", root + "/b.txt"));
    // The extracted file gets no read permission for group or others.
    QCOMPARE(QFile::permissions(root + "/b.txt") & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
             QFileDevice::Permissions());
    r.close();

    QFile f(root + "/a.zip");
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    // XOR with 0x33 at offsets 60, 67, up to 193 damages bytes near the start, where a.dat was
    // written first; the archive still opens, but a.dat no longer extracts.
    for (int i = 60; i < 200; i += 7) bytes[i] = char(bytes[i] ^ 0x33);
    f.seek(0);
    f.write(bytes);
    f.close();
    QVERIFY(r.open(root + "/a.zip"));
    QVERIFY(!r.extract("a.dat", root + "/a.dat"));
    // A failed extraction leaves nothing at the destination.
    QVERIFY(!QFileInfo::exists(root + "/a.dat"));
  }

  // A link entry is recognised and never extracted; a link planted at the
  // destination is replaced, its target untouched.
  void links() {
    zip_t *z = zip_open((root + "/l.zip").toUtf8().constData(), ZIP_CREATE | ZIP_TRUNCATE, nullptr);
    QVERIFY(z);
    const char target[] = "/etc/passwd";
    // The link entry's content is the target path without its terminating NUL; with flag 0 the
    // buffer stays the caller's, and target lives until zip_close.
    zip_source_t *src = zip_source_buffer(z, target, sizeof target - 1, 0);
    const zip_int64_t i = zip_file_add(z, "link", src, 0);
    QVERIFY(i >= 0);
    // The upper 16 bits of the external attributes hold the Unix mode, here a symlink with
    // permissions 0777.
    QCOMPARE(zip_file_set_external_attributes(z, zip_uint64_t(i), 0, ZIP_OPSYS_UNIX, zip_uint32_t(S_IFLNK | 0777) << 16), 0);
    zip_source_t *src2 = zip_source_buffer(z, "neu", 3, 0);
    QVERIFY(zip_file_add(z, "datei", src2, 0) >= 0);
    QCOMPARE(zip_close(z), 0);

    fv::ZipReader r;
    QVERIFY(r.open(root + "/l.zip"));
    QVERIFY(r.find("link")->isLink);
    QVERIFY(!r.extract("link", root + "/link"));
    QFile victim(root + "/victim");
    QVERIFY(victim.open(QIODevice::WriteOnly));
    victim.write("alt");
    victim.close();
    QVERIFY(QFile::link(root + "/victim", root + "/planted"));
    // Extracting onto the planted link replaces the link itself with a regular file instead of
    // writing through it.
    QVERIFY(r.extract("datei", root + "/planted"));
    QVERIFY(!QFileInfo(root + "/planted").isSymLink());
    QFile v(root + "/victim");
    QVERIFY(v.open(QIODevice::ReadOnly));
    QCOMPARE(v.readAll(), QByteArray("alt"));
  }
};

FV_TEST_MAIN(TestZipArchive)
#include "tst_ziparchive.moc"
