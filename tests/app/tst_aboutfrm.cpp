#include "AboutFrm.h"
#include "BrowserTestSupport.h"
#include "LangUtils.h"
#include "Utils.h"

#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

class TestAboutForm : public QObject {
    Q_OBJECT
private slots:
    void rowsShowTheFacts();
    void engineHelpersAreCounted();
};

void TestAboutForm::rowsShowTheFacts() {
    TAboutForm form;
    QCOMPARE(form.windowTitle(), CurrentLanguage.Info);
    QCOMPARE(form.CloseBtn->text(), CurrentLanguage.Close);
    // The build's version, as four numbers.
    QString expected = BUILD_VERSION;
    while (expected.count('.') < 3)
        expected += ".0";
    QCOMPARE(form.VersionLabel->text(), expected);
    QVERIFY(QRegularExpression("^\\d+\\.\\d+\\.\\d+\\.\\d+$").match(expected).hasMatch());
    QCOMPARE(form.SystemLabel->text(), WindowsVersionText());
    QVERIFY(!form.ChromeLabel->text().isEmpty());
    QCOMPARE(form.ChromeLabel->text(), QString(qWebEngineChromiumVersion()));
    const QRegularExpression size("^\\d+(\\.\\d+)? (Bytes|KB|MB|GB|TB)$");
    QVERIFY2(size.match(form.TotalMemoryLabel->text()).hasMatch(),
             qPrintable(form.TotalMemoryLabel->text()));
    QVERIFY2(size.match(form.AvailableMemoryLabel->text()).hasMatch(),
             qPrintable(form.AvailableMemoryLabel->text()));
    QVERIFY(QRegularExpression("^\\d{1,3}%$").match(form.MemoryLoadLabel->text()).hasMatch());
    QVERIFY(QRegularExpression("^\\d+$").match(form.SubProcessesLabel->text()).hasMatch());
    // No maker's address in this build: no link.
    QVERIFY(form.LinkLabel->isHidden());
    const TSystemFacts facts = ReadSystemFacts();
    QVERIFY(facts.TotalMemory > 0);
    QVERIFY(facts.AvailableMemory > 0 && facts.AvailableMemory <= facts.TotalMemory);
}

// A page running makes the engine start helper processes of this program.
void TestAboutForm::engineHelpersAreCounted() {
    TChromium browser;
    QWidget host;
    host.resize(300, 200);
    host.show();
    QVERIFY(browser.CreateBrowser(&host));
    browser.LoadPage("<p>x</p>");
    QTRY_VERIFY_WITH_TIMEOUT(EvalJs(&browser, "1+1").toInt() == 2, 30000);
    QVERIFY(ReadSystemFacts().SubProcesses >= 1);
}

FOLIONEST_BROWSER_TEST_MAIN(TestAboutForm)
#include "tst_aboutfrm.moc"
