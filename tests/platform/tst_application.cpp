#include "Browser.h"
#include "BrowserTestSupport.h"
#include "DialogTestSupport.h"
#include "SQLiteWrap.h"

#include <QPushButton>
#include <QThread>
#include <QtTest>

#include <stdexcept>

namespace {

enum class TThrower {
    ButtonClick,  // a slot of a widget's signal
    QueuedCall,   // a call posted to the event loop
    WorkerThread, // a queued call in a thread of its own
    PageLoaded,   // a browser event the engine delivers from inside its own code
    PageText,     // a browser callback the engine calls with the page's text
};

} // namespace

Q_DECLARE_METATYPE(TThrower)

// An exception that escapes an event handler or a slot is shown in the error box, and the
// program goes on.
class TestApplication : public QObject {
    Q_OBJECT

private slots:
    void escapingExceptionIsReported_data();
    void escapingExceptionIsReported();
};

void TestApplication::escapingExceptionIsReported_data() {
    QTest::addColumn<TThrower>("thrower");
    QTest::addColumn<QString>("message");
    QTest::newRow("button click") << TThrower::ButtonClick << "Error executing SQL statement";
    QTest::newRow("queued call") << TThrower::QueuedCall << "queued";
    QTest::newRow("worker thread") << TThrower::WorkerThread << "worker";
    QTest::newRow("page loaded") << TThrower::PageLoaded << "load end";
    QTest::newRow("page text") << TThrower::PageText << "page text";
}

void TestApplication::escapingExceptionIsReported() {
    QFETCH(TThrower, thrower);
    QFETCH(QString, message);
    const auto seen = AnswerNextMessageBox();

    QPushButton button(QStringLiteral("Throw"));
    QObject target;
    QThread worker;
    QObject inWorker;
    TChromium browser;
    QWidget host;
    switch (thrower) {
    case TThrower::ButtonClick:
        QObject::connect(&button, &QPushButton::clicked,
                         [message] { throw ESQLiteException(message); });
        button.show();
        QTest::mouseClick(&button, Qt::LeftButton);
        break;
    case TThrower::QueuedCall:
        QMetaObject::invokeMethod(
            &target, [message] { throw std::runtime_error(message.toStdString()); },
            Qt::QueuedConnection);
        break;
    case TThrower::WorkerThread:
        inWorker.moveToThread(&worker);
        worker.start();
        QMetaObject::invokeMethod(
            &inWorker, [message] { throw std::runtime_error(message.toStdString()); },
            Qt::QueuedConnection);
        break;
    case TThrower::PageLoaded:
    case TThrower::PageText:
        host.resize(400, 300);
        host.show();
        browser.OnLoadEnd = [&browser, thrower, message](TChromium*, const QUrl&) {
            if (thrower == TThrower::PageLoaded)
                throw std::runtime_error(message.toStdString());
            browser.RetrieveHTML();
        };
        browser.OnTextResultAvailable = [message](TChromium*, const QString&) {
            throw std::runtime_error(message.toStdString());
        };
        QVERIFY(browser.CreateBrowser(&host));
        browser.LoadData("<p>page</p>", QStringLiteral("text/html"));
        break;
    }

    QTRY_VERIFY_WITH_TIMEOUT(seen->Shown, 30000);
    worker.quit();
    worker.wait();
    QCOMPARE(seen->Title, QStringLiteral("Folionest"));
    QCOMPARE(seen->Icon, QMessageBox::Critical);
    QCOMPARE(seen->Text, message);
    QCOMPARE(PendingDialogAnswers(), 0);
    if (browser.Initialized()) {
        // The browser still works after its handler failed.
        QCOMPARE(EvalJs(&browser, QStringLiteral("document.body.innerText")).toString(),
                 QStringLiteral("page"));
        browser.CloseBrowser(true);
    }
}

FOLIONEST_BROWSER_TEST_MAIN(TestApplication)
#include "tst_application.moc"
