// The preview window and the manager's pane, offscreen: pages, navigation,
// zoom, and the export entries with and without the hook for other targets.
#include "platform/Notifier.h"
#include "reports/engine/ReportEngine.h"
#include "reports/engine/TemplateFormat.h"
#include "reports/preview/ReportPreview.h"
#include "reports/tests/InvoiceFixture.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

using namespace fv::reports;

namespace {

// Prepares the standard invoice from the resource over the fixture sets, which gives a two-page
// report.
PreparedReport invoice() {
  test::TableProvider p;
  test::fillInvoice(p);
  QFile f(QStringLiteral(":/reports/templates/angebot-rechnung.fvr"));
  f.open(QIODevice::ReadOnly);
  const TemplateParse parsed = parseTemplate(f.readAll());
  return prepareReport(*parsed.report, p).prepared;
}

}  // namespace

class TestReportPreview : public QObject {
  Q_OBJECT

 private slots:
  void windowPagesZoomAndExport() {
    // The recording notifier collects the messages the window shows, so the test can check the
    // success and failure texts.
    fv::RecordingNotifier notifier;
    ReportPreviewWindow w;
    w.setReport(invoice());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.pageCount(), 2);
    QCOMPARE(w.currentPage(), 1);
    auto* label = w.findChild<QLabel*>(QStringLiteral("lblSeite"));
    QCOMPARE(label->text(), QStringLiteral("Seite 1 von 2"));
    if (qEnvironmentVariableIntValue("FELVARO_SCREENSHOTS") == 1) {
      w.resize(900, 1000);
      w.findChild<QAction*>(QStringLiteral("actSeitenbreite"))->trigger();
      QVERIFY(w.grab().save(QStringLiteral(FV_SOURCE_DIR "/docs/screenshots/berichtsvorschau.png")));
    }
    // Moving to the last page must disable the next-page action.
    auto* next = w.findChild<QAction*>(QStringLiteral("actNaechsteSeite"));
    QVERIFY(next->isEnabled());
    next->trigger();
    QCOMPARE(w.currentPage(), 2);
    QCOMPARE(label->text(), QStringLiteral("Seite 2 von 2"));
    QVERIFY(!next->isEnabled());
    // Zooming in must raise the factor from wherever it started.
    const double before = w.zoomFactor();
    w.findChild<QAction*>(QStringLiteral("actVergroessern"))->trigger();
    QVERIFY(w.zoomFactor() > before);

    // PDF and images are written here; the other targets wait for their hook.
    QTemporaryDir dir;
    QString chosen;
    // The chooser takes the place of the file dialog. It records the suggested name, which the
    // checks expect to be the report's name plus the extension, and returns a path in the
    // temporary folder.
    w.setFileChooser([&](ExportTarget, const QString& suggested) {
      chosen = suggested;
      return dir.filePath(suggested);
    });
    QAction* pdf = w.exportAction(ExportTarget::Pdf);
    QVERIFY(pdf->isEnabled());
    pdf->trigger();
    QCOMPARE(chosen, QStringLiteral("Angebot und Rechnung.pdf"));
    QVERIFY(QFile(dir.filePath(chosen)).size() > 1000);
    QVERIFY(notifier.texts().isEmpty());

    // Image export writes one file per page with the page number before the extension, then
    // reports the file name pattern in a single message.
    w.exportAction(ExportTarget::Jpg)->trigger();
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("Angebot und Rechnung.2.jpg"))));
    QCOMPARE(notifier.texts(), QStringList(QStringLiteral(
                                   "Die JPG-Bilder wurden erstellt (1 Bild pro Seite) und unter Angebot und Rechnung.*.jpg gespeichert.")));

    // Without an export hook, RTF and ODS stay disabled; setting the hook enables them and hands
    // the hook the target and the chosen path.
    QAction* rtf = w.exportAction(ExportTarget::Rtf);
    QVERIFY(!rtf->isEnabled());
    QVERIFY(!w.exportAction(ExportTarget::Ods)->isEnabled());
    QList<std::pair<ExportTarget, QString>> handed;
    w.setExportHook([&](ExportTarget t, const QString& path, QString*) {
      handed.append({t, path});
      return true;
    });
    QVERIFY(rtf->isEnabled());
    rtf->trigger();
    QCOMPARE(handed.size(), 1);
    QCOMPARE(handed[0].first, ExportTarget::Rtf);
    QCOMPARE(handed[0].second, dir.filePath(QStringLiteral("Angebot und Rechnung.rtf")));

    // A failing export says why.
    notifier.clear();
    // This chooser returns a path in a folder that does not exist, so the PDF cannot be written,
    // and exactly one message names the path.
    w.setFileChooser([](ExportTarget, const QString&) { return QStringLiteral("/nonexistent-folder/x.pdf"); });
    pdf->trigger();
    QCOMPARE(notifier.texts().size(), 1);
    QVERIFY(notifier.texts().first().startsWith(QStringLiteral("Die Datei \"/nonexistent-folder/x.pdf\" kann nicht geschrieben werden")));
  }

  void pane() {
    // A new pane starts empty, and clear returns it to empty with zero pages.
    ReportPreviewPane pane;
    pane.resize(400, 600);
    pane.show();
    QVERIFY(QTest::qWaitForWindowExposed(&pane));
    QVERIFY(pane.isEmpty());
    pane.setReport(invoice());
    QCOMPARE(pane.pageCount(), 2);
    pane.clear();
    QVERIFY(pane.isEmpty());
    QCOMPARE(pane.pageCount(), 0);
  }
};

QTEST_MAIN(TestReportPreview)
#include "tst_reportpreview.moc"
