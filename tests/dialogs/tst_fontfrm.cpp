/*
 * Tests the font picker window. Shared creates it on the first call and returns that same window
 * on later calls, ignoring the new list, and Existing returns it. ShowAt places the window's top
 * left corner and sets its height. A click on a list item calls FontSelected once and hides the
 * window, while a click in another window hides it without a call. Each test that sets
 * FontSelected clears it at the end, because the window outlives the test and the callback
 * captures the test's locals by reference.
 */
#include "FontFrm.h"
#include "TestSupport.h"

#include <QListWidget>
#include <QtTest>

class TestFontForm : public QObject {
    Q_OBJECT

private slots:
    void oneWindowForTheRun();
    void clickPicksAndHides();
    void clickElsewhereHidesWithoutChoice();
};

void TestFontForm::oneWindowForTheRun() {
    TFontForm* form = TFontForm::Shared({"Alpha", "Beta", "Gamma"});
    QCOMPARE(TFontForm::Existing(), form);
    // The second list is ignored, so the window still holds three names.
    QCOMPARE(TFontForm::Shared({"Other"}), form);
    QCOMPARE(form->FontListBox->count(), 3);
    QCOMPARE(form->FontListBox->item(2)->text(), QString("Gamma"));
    QVERIFY(form->SelectedFont().isEmpty());
    form->ShowAt(QPoint(100, 120), 300);
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QCOMPARE(form->geometry().topLeft(), QPoint(100, 120));
    QCOMPARE(form->height(), 300);
    form->hide();
}

void TestFontForm::clickPicksAndHides() {
    TFontForm* form = TFontForm::Shared({"Alpha", "Beta", "Gamma"});
    int calls = 0;
    QString picked;
    form->FontSelected = [&] {
        ++calls;
        picked = form->SelectedFont();
    };
    form->ShowAt(QPoint(50, 50), 200);
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QListWidgetItem* beta = form->FontListBox->item(1);
    QTest::mouseClick(form->FontListBox->viewport(), Qt::LeftButton, {},
                      form->FontListBox->visualItemRect(beta).center());
    QTRY_VERIFY(!form->isVisible());
    QCOMPARE(calls, 1);
    QCOMPARE(picked, QString("Beta"));
    form->FontSelected = nullptr;
}

void TestFontForm::clickElsewhereHidesWithoutChoice() {
    QWidget other;
    other.setGeometry(500, 400, 200, 200);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    TFontForm* form = TFontForm::Shared({"Alpha", "Beta", "Gamma"});
    int calls = 0;
    form->FontSelected = [&] { ++calls; };
    form->ShowAt(QPoint(50, 50), 200);
    QVERIFY(QTest::qWaitForWindowExposed(form));
    // The click lands in the other window, nowhere near the list.
    QTest::mouseClick(other.windowHandle(), Qt::LeftButton, {}, QPoint(100, 100));
    QTRY_VERIFY(!form->isVisible());
    QCOMPARE(calls, 0);
    form->FontSelected = nullptr;
}

FOLIONEST_TEST_MAIN(TestFontForm)
#include "tst_fontfrm.moc"
