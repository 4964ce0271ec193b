// Producing reports through a recording backend: names that replace no
// earlier output, what each target writes, stores and shows, refused
// templates; the template store's standard-template rules on both engines.
#include "db/tests/DbTestUtil.h"
#include "entity/EntityBeanList.h"
#include "entity/EntitySchema.h"
#include "model/EBFastReportVorlage.h"
#include "model/ModelClasses.h"
#include "platform/Notifier.h"
#include "reports/engine/ReportTemplate.h"
#include "reports/manager/TemplateStore.h"
#include "reports/production/ReportProducer.h"

#include <QtTest>

using namespace fv::reports;
using fv::test::TestDatabase;


namespace {

// A backend that accepts "<report pages=N>" and writes small files.
struct FakeBackend {
  // Handed to the producer by pointer through ProducerRig::ctx, so clearing a writer later, as
  // refused() does, reaches every producer built on the rig.
  ReportBackend backend;
  // Counts the showPreview calls made through the rig's context.
  int previews = 0;
  FakeBackend() {
    // Accepts only bytes that start with <report. It reads the one character after the first '='
    // as the page count and keeps it in the template's name, so <report pages=2> gives "2". Other
    // bytes fail with the message refused() expects.
    backend.parseTemplate = [](const QByteArray &bytes) {
      TemplateParse p;
      if (!bytes.startsWith("<report")) {
        p.error = QStringLiteral("Das ist keine Berichtsvorlage dieses Programms.");
        return p;
      }
      auto t = std::make_shared<ReportTemplate>();
      t->name = QString::fromLatin1(bytes.mid(bytes.indexOf('=') + 1, 1));  // the page count
      p.report = t;
      return p;
    };
    // ok comes from progress(100), so the producer's default progress lets it succeed. One empty
    // page is added per counted page.
    backend.prepareReport = [](const ReportTemplate &t, ReportDataProvider &, const std::function<bool(int)> &progress) {
      PrepareResult r;
      r.ok = progress(100);
      for (int i = 0; i < t.name.toInt(); ++i) r.prepared.pages << PreparedPage{};
      return r;
    };
    auto writeFile = [](const QString &path, const QByteArray &bytes) {
      QFile f(path);
      return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    // Each writer only writes a few marker bytes and leaves the error text alone.
    backend.writePdf = [writeFile](const PreparedReport &, const QString &path, QString *) {
      return writeFile(path, "%PDF");
    };
    // Writes one file per page beside the staged path (bericht.jpg gives bericht.1.jpg and
    // bericht.2.jpg) and lists them in files so the producer moves each.
    backend.writePageImages = [writeFile](const PreparedReport &r, ExportTarget, const QString &path, QStringList *files,
                                          QString *) {
      const QFileInfo fi(path);
      for (int i = 1; i <= r.pages.size(); ++i) {
        const QString f = fi.path() + "/" + fi.completeBaseName() + "." + QString::number(i) + "." + fi.suffix();
        if (!writeFile(f, "IMG")) return false;
        *files << f;
      }
      return true;
    };
    // Writes the target's extension as the file's content.
    backend.writeDocumentExport = [writeFile](const PreparedReport &, ExportTarget t, const QString &path, QString *) {
      return writeFile(path, exportTargetInfo(t).extension.toLatin1());
    };
  }
};

// Supplies no data. begun counts beginDocument calls, and each successful run must make exactly
// one.
struct NoData : ReportDataProvider {
  int begun = 0;
  QList<DataSetInfo> dataSets() const override { return {}; }
  std::unique_ptr<DataCursor> open(const QString &, DataCursor *) override { return nullptr; }
  void beginDocument() override { ++begun; }
  QList<FunctionInfo> functions() const override { return {}; }
  bool callFunction(const QString &, const QVariantList &, QVariant *, QString *) override { return false; }
};

// Each tag gets a fresh temp folder with the documents folder at folder/Dok. Every context
// callback records into the lists below.
struct ProducerRig {
  explicit ProducerRig(const QString &tag) : folder(fv::test::freshTempDir("producer_" + tag)) {
    ctx.backend = &fake.backend;
    ctx.templates = &templates;
    ctx.documentsFolder = [this] { return folder + "/Dok"; };
    // Stored names match case-insensitively and reserved names exactly, so a test can block a name
    // without storing it.
    ctx.storedFileExists = [this](const QString &n) { return stored.contains(n, Qt::CaseInsensitive) || reserved.contains(n); };
    ctx.storeFile = [this](const QString &p) {
      stored << QFileInfo(p).fileName();
      return true;
    };
    ctx.recordUse = [this](int id) { used << id; };
    ctx.showPreview = [this](const PreparedReport &) { ++fake.previews; };
    // Records each opened name and fails for .ods, which triggers the producer's missing-program
    // warning.
    ctx.openFile = [this](const QString &p) {
      opened << QFileInfo(p).fileName();
      return !p.endsWith(".ods");
    };
    ctx.openFolder = [this](const QString &f) { opened << f; };
  }
  // Adds a template with the given name and bytes; owned holds the bean for the rig's lifetime.
  TEBFastReportVorlage *add(int id, const QString &name, const QByteArray &bytes) {
    auto *t = TEBFastReportVorlage::Create(id, nullptr, false);
    t->SetVorlageName(name);
    TemplateStore::setBytes(t, bytes);
    templates.Add(t);
    owned.emplace_back(t);
    return t;
  }
  QString folder;
  FakeBackend fake;
  TEBFastReportVorlageList templates{nullptr};
  std::vector<std::unique_ptr<TEntityBean>> owned;
  ProducerContext ctx;
  NoData data;
  QStringList stored, reserved, opened;
  QList<int> used;
};

} // namespace

class ProducerTest : public QObject {
  Q_OBJECT
private slots:
  // Registers the database and model classes before any test creates beans.
  void initTestCase() {
    TQVDatabaseFactory::registerStandardClasses();
    fv::model::RegisterModelClasses();
  }
  void fileNames_data();
  void fileNames();
  void targets_data();
  void targets();
  void neverReplaces();
  void refused();
  void forcedName();
  void standardTemplates_data() { fv::test::addEngines(); }
  void standardTemplates();
};

// Targets are given by their integer value; the row name says which target each row tests.
void ProducerTest::fileNames_data() {
  QTest::addColumn<int>("target");
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("expected");
  QTest::newRow("pdf") << 3 << "Umsatz" << "Umsatz.pdf";
  QTest::newRow("replaces extension") << 1 << "Umsatz.pdf" << "Umsatz.rtf";
  QTest::newRow("keeps folder") << 16 << "/tmp/a.b/Liste.xyz" << "/tmp/a.b/Liste.ods";
  QTest::newRow("standard is pdf") << 0 << "Rechnung 12" << "Rechnung 12.pdf";
  QTest::newRow("alt") << 14 << "x" << "x.xxxold";
}

void ProducerTest::fileNames() {
  QFETCH(int, target);
  QFETCH(QString, name);
  QFETCH(QString, expected);
  QCOMPARE(ReportProducer::MakeFileNameWithExtension(ExportTarget(target), name), expected);
  // These checks do not depend on the row and simply run again in every row.
  QCOMPARE(ReportProducer::baseFileName("../../etc/passwd"), QString("passwd"));
  QCOMPARE(ReportProducer::baseFileName("C:\\Berichte\\Umsatz"), QString("Umsatz"));
  QCOMPARE(ReportProducer::baseFileName(".."), QString("Bericht"));
}

// One row per target. files is what the documents folder holds afterwards, and stored and opened
// are what the callbacks saw. message holds all notifier texts joined by '|', and previews the
// number of preview calls.
void ProducerTest::targets_data() {
  QTest::addColumn<int>("target");
  QTest::addColumn<QStringList>("files");  // in the documents folder afterwards
  QTest::addColumn<QStringList>("stored");
  QTest::addColumn<QStringList>("opened");
  QTest::addColumn<QString>("message");
  QTest::addColumn<int>("previews");
  // Standard writes and stores the PDF but shows the preview instead of opening the file.
  QTest::newRow("standard") << 0 << QStringList{"Umsatz.pdf"} << QStringList{"Umsatz.pdf"} << QStringList{} << "" << 1;
  QTest::newRow("pdf") << 3 << QStringList{"Umsatz.pdf"} << QStringList{"Umsatz.pdf"} << QStringList{"Umsatz.pdf"} << "" << 0;
  QTest::newRow("prn writes its file") << 10 << QStringList{"Umsatz.prn"} << QStringList{"Umsatz.prn"} << QStringList{}
                                       << "" << 0;
  QTest::newRow("xml writes its file") << 12 << QStringList{"Umsatz.xml"} << QStringList{"Umsatz.xml"} << QStringList{}
                                       << "" << 0;
  // HTML is opened after export but not kept in the store.
  QTest::newRow("html not stored") << 11 << QStringList{"Umsatz.html"} << QStringList{} << QStringList{"Umsatz.html"}
                                   << "" << 0;
  // openFile fails for .ods, so the file is still written and stored and the warning is shown.
  QTest::newRow("ods without program")
      << 16 << QStringList{"Umsatz.ods"} << QStringList{"Umsatz.ods"} << QStringList{"Umsatz.ods"}
      << "Es ist eventuell kein Programm mit der Dateiendung *.ods verknüpft.\r\nBitte stellen Sie zuerst eine "
         "Verknüpfung für diesen Dateityp her."
      << 0;
  // Two pages give two images. They are not stored, and the folder rather than a file is opened;
  // <folder> is replaced by the real path in targets().
  QTest::newRow("images") << 5 << QStringList{"Umsatz.1.jpg", "Umsatz.2.jpg"} << QStringList{} << QStringList{"<folder>"}
                          << "Die JPG-Bilder wurden erstellt (1 Bild pro Seite) und unter Umsatz.*.jpg gespeichert.\r\n"
                             "Der Ordner wird jetzt angezeigt."
                          << 0;
  // Writes, stores and opens nothing, yet still records the use and begins one document.
  QTest::newRow("alt stores nothing") << 14 << QStringList{} << QStringList{} << QStringList{} << "" << 0;
}

// Every row produces from the same two-page template 7 with default arguments, so ShowAfterExport
// is on.
void ProducerTest::targets() {
  QFETCH(int, target);
  QFETCH(QStringList, files);
  QFETCH(QStringList, stored);
  QFETCH(QStringList, opened);
  QFETCH(QString, message);
  QFETCH(int, previews);
  fv::RecordingNotifier notes;
  ProducerRig r(QString::number(target));
  r.add(7, "Umsatz", "<report pages=2>");
  ReportProducer p(r.ctx, r.data);
  QString result;
  QVERIFY(p.CreateReport(7, ExportTarget(target), result));
  QCOMPARE(QDir(r.folder + "/Dok").entryList(QDir::Files, QDir::Name), files);
  QCOMPARE(r.stored, stored);
  if (opened == QStringList{"<folder>"}) opened = {r.folder + "/Dok"};
  QCOMPARE(r.opened, opened);
  QCOMPARE(notes.texts().join("|"), message);
  QCOMPARE(r.fake.previews, previews);
  QCOMPARE(r.used, QList<int>{7});
  QCOMPARE(r.data.begun, 1);
  // A single written file comes back as the result. For images the result is the pattern path
  // Umsatz.jpg, which is not a file.
  if (files.isEmpty()) QVERIFY(result.isEmpty());
  else QCOMPARE(QFileInfo(result).fileName(), files.size() == 1 ? files.first() : "Umsatz.jpg");
}

// Every run here has ShowAfterExport off, so nothing is opened or previewed.
void ProducerTest::neverReplaces() {
  fv::RecordingNotifier notes;
  ProducerRig r("unique");
  r.add(1, "Umsatz", "<report pages=1>");
  ReportProducer p(r.ctx, r.data);
  QString a, b, c, img1, img2;
  QVERIFY(p.CreateReport(1, ExportTarget::Pdf, a, {}, false, false));
  QVERIFY(p.CreateReport(1, ExportTarget::Pdf, b, {}, false, false));
  QFile::remove(b);  // gone from the folder, still in the store
  // Reserved names count as taken though never stored, so the third run skips Umsatz.pdf,
  // Umsatz2.pdf and Umsatz3.pdf and lands on Umsatz4.pdf.
  r.reserved << "Umsatz3.pdf";
  QVERIFY(p.CreateReport(1, ExportTarget::Pdf, c, {}, false, false));
  QCOMPARE(QFileInfo(a).fileName(), QString("Umsatz.pdf"));
  QCOMPARE(QFileInfo(b).fileName(), QString("Umsatz2.pdf"));
  QCOMPARE(QFileInfo(c).fileName(), QString("Umsatz4.pdf"));
  QCOMPARE(r.stored, (QStringList{"Umsatz.pdf", "Umsatz2.pdf", "Umsatz4.pdf"}));
  // Page images never overwrite earlier pages either.
  QVERIFY(p.CreateReport(1, ExportTarget::Bmp, img1, {}, false, false));
  // Images are not stored and Umsatz.bmp never exists as a file, so uniquePath offers Umsatz
  // again. The page check then finds Umsatz.1.bmp and moves this run to Umsatz2.
  QVERIFY(p.CreateReport(1, ExportTarget::Bmp, img2, {}, false, false));
  QCOMPARE(QFileInfo(img2).fileName(), QString("Umsatz2.bmp"));
  QVERIFY(QFileInfo::exists(r.folder + "/Dok/Umsatz.1.bmp"));
  QVERIFY(QFileInfo::exists(r.folder + "/Dok/Umsatz2.1.bmp"));
}

// An unknown ID and bytes the fake parser rejects both fail with their messages. They leave no
// file in Dok and no stored entry.
void ProducerTest::refused() {
  fv::RecordingNotifier notes;
  ProducerRig r("refused");
  r.add(1, "Alt", "<?xml version=\"1.0\"?><TfrxReport/>");
  ReportProducer p(r.ctx, r.data);
  QString result;
  QVERIFY(!p.CreateReport(99, ExportTarget::Pdf, result));
  QVERIFY(!p.CreateReport(1, ExportTarget::Pdf, result));
  QCOMPARE(notes.texts(), (QStringList{"Die Berichtsvorlage konnte nicht geöffnet werden.",
                                       "Beim Vorbereiten der Berichtsvorlage trat ein Fehler auf.\r\nDas ist keine "
                                       "Berichtsvorlage dieses Programms."}));
  QVERIFY(result.isEmpty());
  QVERIFY(r.stored.isEmpty());
  QVERIFY(QDir(r.folder + "/Dok").entryList(QDir::Files).isEmpty());
  // Without a writer the target is refused with its name, never silently.
  r.fake.backend.writeDocumentExport = nullptr;
  r.add(2, "Neu", "<report pages=1>");
  // canWrite refuses before the template is parsed, and the message names the target by its button
  // text.
  ReportProducer q(r.ctx, r.data);
  QVERIFY(!q.canWrite(ExportTarget::Csv));
  QVERIFY(!q.CreateReport(2, ExportTarget::Csv, result));
  QCOMPARE(notes.texts().last(), QString("Das Ausgabeziel \"CSV\" steht in diesem Programm nicht zur Verfügung."));
}

// Forced names keep their folder, take the target's extension in place of their suffix, and never
// replace an earlier file.
void ProducerTest::forcedName() {
  fv::RecordingNotifier notes;
  ProducerRig r("forced");
  r.add(1, "Angebot und Rechnung", "<report pages=1>");
  ReportProducer p(r.ctx, r.data);
  const QString out = r.folder + "/Ausgabe";
  QString a, b, shown;
  // RE-0001.tmp becomes RE-0001.pdf in out. The second forced name has no suffix and maps to that
  // same, now existing, file, so uniquePath appends 2 to give RE-00012.pdf.
  QVERIFY(p.CreateReport(1, ExportTarget::Standard, a, out + "/RE-0001.tmp", false, false));
  QVERIFY(p.CreateReport(1, ExportTarget::Standard, b, out + "/RE-0001", false, false));
  QCOMPARE(a, out + "/RE-0001.pdf");
  QCOMPARE(b, out + "/RE-00012.pdf");
  // Shown only: no file, nothing stored.
  QVERIFY(p.CreateReport(1, ExportTarget::Standard, shown, out + "/X", true, true));
  // The one preview comes from this run alone, since the first two ran with ShowAfterExport off.
  // The store still holds only their two files.
  QVERIFY(shown.isEmpty());
  QCOMPARE(r.fake.previews, 1);
  QCOMPARE(r.stored.size(), 2);
}

// Runs once per database engine, as set up by addEngines.
void ProducerTest::standardTemplates() {
  FV_TEST_DATABASE(db);
  auto handler = db.handler();
  TQVDatabaseHandler *h = handler.get();
  fv::model::ElementSchema().EnsureTables(h);
  fv::RecordingNotifier notes;
  QByteArray version = "<report version=\"1\"/>";
  // Returns no bytes for the report template whose file is kundenliste-auswahl.fvr, so that one is
  // left out. Every other template gets the current version bytes followed by its file name.
  auto bytes = [&](const StandardTemplate &t) {
    return t.art == kArtBericht && QByteArray(t.file) == "kundenliste-auswahl.fvr" ? QByteArray() : version + t.file;
  };
  auto rows = [&] {
    return h->CalcSQL_Int(-1, "SELECT COUNT(*) FROM [FastReportVorlage] WHERE [VersionHistoryActive]=1");
  };
  // Three are inserted now and none on the second call, since all of them already exist.
  QCOMPARE(ensureStandardTemplates(h, bytes), 3);  // one without bytes is left out
  QCOMPARE(rows(), 3);
  QCOMPARE(ensureStandardTemplates(h, bytes), 0);
  TEntityBeanGlobalList::Instance().Clear();

  TEBFastReportVorlageList list(h);
  list.Load("[GuidNr]=:p1", QString(), {QString::fromLatin1(kGuidAngebotRechnung)}, true);
  QCOMPARE(list.Count(), 1);
  TEBFastReportVorlage *t = list.getItem(0);
  QCOMPARE(t->GetVorlageName(), QString("Angebot und Rechnung"));
  QCOMPARE(t->GetArt(), kArtRechnung);
  QVERIFY(t->GetStandard());

  // The store refuses to change or delete it.
  QString error;
  // store refuses to rename a standard template, with this exact message; remove refuses as well.
  t->SetVorlageName("Meine Rechnung");
  QVERIFY(!TemplateStore::store(t, &error));
  QCOMPARE(error, QString("Das ist eine Standardvorlage, die Sie nicht verändern oder löschen können."));
  error.clear();
  QVERIFY(!TemplateStore::remove(t, &error));
  QVERIFY(!error.isEmpty());
  TEntityBeanGlobalList::Instance().Clear();

  // A new program version renews the bytes of standard templates only.
  version = "<report version=\"1\" neu=\"1\"/>";
  {
    // After this template's standard flag is cleared, the run with new version bytes reports 2.
    // The checks below show that this template's data still starts with the old version, and that
    // the refused rename left the other's name unchanged.
    TEBFastReportVorlageList l(h);
    l.Load("[GuidNr]=:p1", QString(), {QString::fromLatin1(kGuidKundenliste)}, true);
    l.getItem(0)->SetStandard(false);  // what an older program left behind
    l.getItem(0)->Store(true);
  }
  TEntityBeanGlobalList::Instance().Clear();
  QCOMPARE(ensureStandardTemplates(h, bytes), 2);
  QCOMPARE(h->CalcSQL_String("", "SELECT [VorlageName] FROM [FastReportVorlage] WHERE [GuidNr]=:p1 AND [VersionHistoryActive]=1",
                             TVariantArray{QString::fromLatin1(kGuidAngebotRechnung)}),
           QString("Angebot und Rechnung"));
  QVERIFY(h->CalcSQL_String("", "SELECT [VorlageData] FROM [FastReportVorlage] WHERE [GuidNr]=:p1 AND [VersionHistoryActive]=1",
                            TVariantArray{QString::fromLatin1(kGuidKundenliste)})
              .startsWith("<report version=\"1\"/>"));

  // A copy is no standard template and can be changed and deleted.
  TEntityBeanGlobalList::Instance().Clear();
  // A new bean with ID -1 and a fresh GUID. The store lets it be stored, changed and removed, and
  // the active row count is back to 3 afterwards.
  auto *copy = TEBFastReportVorlage::Create(-1, h);
  copy->SetVorlageName("Kopie von Angebot und Rechnung");
  copy->SetArt(kArtRechnung);
  copy->SetGuidNr(TemplateStore::newGuid());
  QVERIFY(TemplateStore::store(copy, &error));
  copy->SetVorlageName("Geändert");
  QVERIFY(TemplateStore::store(copy, &error));
  QVERIFY(TemplateStore::remove(copy, &error));
  QCOMPARE(rows(), 3);
  TEntityBeanGlobalList::Instance().Clear();
}

FV_TEST_MAIN(ProducerTest)
#include "tst_producer.moc"
