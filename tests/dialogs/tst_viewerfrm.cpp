/*
 * Tests the single attachment viewer: the functions that place its window from the screen size,
 * its lifetime, and how it shows attachments in its embedded browser. TViewerForm::Viewer creates
 * the window on the first call and returns the same one afterwards, Existing returns it without
 * creating it, and CloseViewer ends it. Closing the window only hides it and stores its geometry
 * in the registry, and the next Viewer call reads that geometry back. Page checks poll through
 * EvalJs for up to 30 seconds because the browser loads asynchronously.
 */
#include "AppSettings.h"
#include "BrowserTestSupport.h"
#include "Utils.h"
#include "ViewerFrm.h"

#include <QBuffer>
#include <QMenu>
#include <QPainter>
#include <QPdfWriter>
#include <QScreen>
#include <QStatusBar>

namespace {

// The inner scope ends the painter and the writer, which finishes the PDF before the buffer is
// read.
QByteArray PdfBytes() {
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        QPainter p(&writer);
        p.drawText(100, 100, QStringLiteral("Hello PDF"));
    }
    return buffer.data();
}

// Gives an empty string while there is no body yet, so it can be polled during a load.
QString BodyText(TChromium* browser) {
    return EvalJs(browser, "document.body ? document.body.innerText : ''").toString();
}

} // namespace

class TestViewerForm : public QObject {
    Q_OBJECT

private slots:
    void firstPlacement_data();
    void firstPlacement();
    void storedPlacement_data();
    void storedPlacement();
    void firstRunAndStoredRun();
    void showsPictureAndPdf();
    void noticeForUnknownData();
    void noContextMenuAndRestore();
};

void TestViewerForm::firstPlacement_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QRect>("expected");
    // The first placement is 80% of the width and 90% of the height, centred: 1600x1000 gives
    // 1280x900 at x = (1600 - 1280) / 2 = 160 and y = (1000 - 900) / 2 = 50.
    QTest::newRow("1600x1000") << QSize(1600, 1000) << QRect(160, 50, 1280, 900);
    // 1092.8 and 691.2 round to 1093 and 691; the centring ties (136.5, 38.5) go to even.
    QTest::newRow("1366x768") << QSize(1366, 768) << QRect(136, 38, 1093, 691);
    // 4.5 ties to 4 and 0.5 to 0.
    QTest::newRow("5x5") << QSize(5, 5) << QRect(0, 0, 4, 4);
}

void TestViewerForm::firstPlacement() {
    QFETCH(QSize, screen);
    QFETCH(QRect, expected);
    QCOMPARE(TViewerForm::FirstPlacement(screen), expected);
}

// On a 1600x1000 screen, a window whose left edge is at or past 1600 moves to end at the right
// edge, 1600 - 300 = 1300. One whose top is at or past 1000 moves to 1000 - 200 = 800. A window
// that starts on screen stays put even if it runs off an edge.
void TestViewerForm::storedPlacement_data() {
    QTest::addColumn<QRect>("stored");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("on screen") << QRect(10, 20, 300, 200) << QRect(10, 20, 300, 200);
    QTest::newRow("beyond right") << QRect(1700, 20, 300, 200) << QRect(1300, 20, 300, 200);
    QTest::newRow("at right edge") << QRect(1600, 20, 300, 200) << QRect(1300, 20, 300, 200);
    QTest::newRow("beyond bottom") << QRect(10, 1000, 300, 200) << QRect(10, 800, 300, 200);
    QTest::newRow("partly off stays") << QRect(1500, 900, 300, 200) << QRect(1500, 900, 300, 200);
}

void TestViewerForm::storedPlacement() {
    QFETCH(QRect, stored);
    QFETCH(QRect, expected);
    QCOMPARE(TViewerForm::StoredPlacement(stored, QSize(1600, 1000)), expected);
}

void TestViewerForm::firstRunAndStoredRun() {
    QVERIFY(!TViewerForm::Existing());
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    TViewerForm* viewer = TViewerForm::Viewer();
    QCOMPARE(TViewerForm::Viewer(), viewer); // one for the run
    QCOMPARE(viewer->geometry(), TViewerForm::FirstPlacement(screen));

    // Closing hides and stores; the next run's viewer comes back where this one was.
    viewer->ShowAttachment("a.txt", "text");
    QVERIFY(QTest::qWaitForWindowExposed(viewer));
    viewer->setGeometry(40, 60, 500, 400);
    QTRY_COMPARE(viewer->geometry(), QRect(40, 60, 500, 400));
    // Closing hides the window but keeps the object, so Existing still returns it.
    viewer->close();
    QVERIFY(!viewer->isVisible());
    QCOMPARE(TViewerForm::Existing(), viewer);
    QCOMPARE(ReadRegInteger("ViewerFormLeft", -1), 40);
    QCOMPARE(ReadRegInteger("ViewerFormWidth", -1), 500);
    QCOMPARE(ReadRegBool("ViewerFormWindowState", true), false);
    // The viewer may be deleted later, hence the polling.
    TViewerForm::CloseViewer();
    QTRY_VERIFY(!TViewerForm::Existing());
    viewer = TViewerForm::Viewer();
    QCOMPARE(viewer->geometry(), QRect(40, 60, 500, 400));
    TViewerForm::CloseViewer();

    // A position stored beyond the screen's right edge is pulled back to end at it.
    WriteRegInteger("ViewerFormLeft", screen.width() + 100);
    viewer = TViewerForm::Viewer();
    // Left is screen width + 100, past the edge, so the window is pulled back by its stored width
    // of 500; top and size stay as stored.
    QCOMPARE(viewer->geometry(), QRect(screen.width() - 500, 60, 500, 400));
}

void TestViewerForm::showsPictureAndPdf() {
    TViewerForm* viewer = TViewerForm::Viewer();
    // A natural width of 40 in the page later shows that the browser decoded these very bytes.
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QByteArray png;
    {
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        picture.save(&b, "PNG");
    }
    viewer->ShowAttachment("photo.png", png);
    QCOMPARE(viewer->windowTitle(), "photo.png");
    QTRY_VERIFY_WITH_TIMEOUT(viewer->Loaded, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(
        EvalJs(viewer->Chromium, "document.images.length ? document.images[0].naturalWidth : 0")
                .toInt() == 40,
        30000);
    QCOMPARE(EvalJs(viewer->Chromium, "document.contentType").toString(), "image/png");

    viewer->ShowAttachment("report.pdf", PdfBytes());
    QCOMPARE(viewer->windowTitle(), "report.pdf");
    QTRY_VERIFY_WITH_TIMEOUT(
        EvalJs(viewer->Chromium, "document.contentType").toString() == "application/pdf", 30000);
    // The engine's PDF viewer, not the notice.
    QTRY_VERIFY_WITH_TIMEOUT(
        EvalJs(viewer->Chromium, "document.querySelector('embed') !== null").toBool(), 30000);
    QVERIFY(!BodyText(viewer->Chromium).contains("cannot be viewed"));
}

void TestViewerForm::noticeForUnknownData() {
    TViewerForm* viewer = TViewerForm::Viewer();
    // Byte i is i * 31 + 7 cut to a char. Because 31 is odd, every 256 bytes hold each byte value
    // once, so the data is not text.
    QByteArray binary(4096, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char(i * 31 + 7);
    QCOMPARE(TViewerForm::MimeTypeFor("data.bin", binary), "application/octet-stream");
    QCOMPARE(TViewerForm::MimeTypeFor("main.cpp", "int main() {}\n"), "text/plain");
    viewer->ShowAttachment("data.bin", binary);
    QTRY_VERIFY_WITH_TIMEOUT(BodyText(viewer->Chromium) ==
                                 "This file cannot be viewed in the integrated viewer.",
                             30000);
    // Centred in the window.
    QCOMPARE(
        EvalJs(viewer->Chromium, "getComputedStyle(document.querySelector('.center')).position")
            .toString(),
        "absolute");

    // A font name from the settings cannot break out of the style sheet.
    const QString page = TViewerForm::NoticePage("x;}body{display:none", "12px;color:red");
    QVERIFY(!page.contains("font-family:x;}"));
    QVERIFY(page.contains("font-size:medium;"));
}

void TestViewerForm::noContextMenuAndRestore() {
    TViewerForm* viewer = TViewerForm::Viewer();
    viewer->ShowAttachment("a.txt", "some text");
    QTRY_VERIFY_WITH_TIMEOUT(BodyText(viewer->Chromium) == "some text", 30000);
    QMenu menu;
    menu.addAction("Back");
    menu.addAction("Reload");
    QVERIFY(viewer->Chromium->OnBeforeContextMenu);
    // Calls the handler directly on a menu with two entries; the handler must empty it so that no
    // menu appears.
    viewer->Chromium->OnBeforeContextMenu(viewer->Chromium, &menu, nullptr);
    QVERIFY(menu.isEmpty());

    viewer->showMinimized();
    QTRY_VERIFY(viewer->isMinimized());
    // A new attachment restores a minimized viewer and shows it.
    viewer->ShowAttachment("b.txt", "other text");
    QTRY_VERIFY(!viewer->isMinimized());
    QVERIFY(viewer->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(BodyText(viewer->Chromium) == "other text", 30000);
}

FOLIONEST_BROWSER_TEST_MAIN(TestViewerForm)
#include "tst_viewerfrm.moc"
