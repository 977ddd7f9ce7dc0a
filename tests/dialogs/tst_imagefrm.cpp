/*
 * Tests the picture size dialog. When the proportional box is ticked, typing into the width or
 * height edit recomputes the other from the picture size in iw and ih, rounded. With the box
 * cleared, or with the typed field emptied, the other edit stays as it was. Text set in code does
 * not trigger the recompute, the edits take digits only, and the vertical-align list is fixed.
 */
#include "ImageFrm.h"
#include "TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QtTest>

class TestImageForm : public QObject {
    Q_OBJECT

private slots:
    void proportional_data();
    void proportional();
    void presetDoesNotTrigger();
    void valignList();
};

void TestImageForm::proportional_data() {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<bool>("proportional");
    QTest::addColumn<QString>("field"); // the field typed into
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");

    // With a 400 × 200 picture, width 100 gives 100 × 200 / 400 = 50, and height 50 gives 100.
    QTest::newRow("400x200 width 100") << QSize(400, 200) << true << "width"
                                       << "100"
                                       << "100"
                                       << "50";
    QTest::newRow("400x200 height 50") << QSize(400, 200) << true << "height"
                                       << "50"
                                       << "100"
                                       << "50";
    // 5 gives round(3.33) = 3, which gives round(4.5) = 4 (ties to even), which gives 3 again.
    QTest::newRow("3x2 width 5 settles at 4 x 3") << QSize(3, 2) << true << "width"
                                                  << "5"
                                                  << "4"
                                                  << "3";
    // With the box cleared the height keeps its 200.
    QTest::newRow("box cleared") << QSize(400, 200) << false << "width"
                                 << "100"
                                 << "100"
                                 << "200";
    QTest::newRow("emptied field leaves the other") << QSize(400, 200) << true << "width"
                                                    << ""
                                                    << ""
                                                    << "200";
}

void TestImageForm::proportional() {
    QFETCH(QSize, picture);
    QFETCH(bool, proportional);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, width);
    QFETCH(QString, height);

    TImageForm form;
    form.iw = picture.width();
    form.ih = picture.height();
    form.WidthEdit->setText(QString::number(picture.width()));
    form.HeightEdit->setText(QString::number(picture.height()));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.ProportionalCheckBox->setChecked(proportional);
    QLineEdit* edit = field == "width" ? form.WidthEdit : form.HeightEdit;
    // Typed as a user does: the old text selected and replaced key by key.
    edit->setFocus();
    edit->selectAll();
    if (typed.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    else
        QTest::keyClicks(edit, typed);
    QCOMPARE(form.WidthEdit->text(), width);
    QCOMPARE(form.HeightEdit->text(), height);
}

// Setting the height to 123 in code leaves the width at 400, even though it breaks the 2:1 ratio.
void TestImageForm::presetDoesNotTrigger() {
    TImageForm form;
    form.iw = 400;
    form.ih = 200;
    form.WidthEdit->setText("400");
    form.HeightEdit->setText("123");
    QCOMPARE(form.WidthEdit->text(), QString("400"));
    QVERIFY(form.ProportionalCheckBox->isChecked());
    // Digits only.
    form.show();
    form.WidthEdit->setFocus();
    form.WidthEdit->selectAll();
    // Letters and the minus sign are rejected, which leaves "12", and the height becomes 12 × 200
    // / 400 = 6.
    QTest::keyClicks(form.WidthEdit, "1a-2");
    QCOMPARE(form.WidthEdit->text(), QString("12"));
    QCOMPARE(form.HeightEdit->text(), QString("6"));
}

void TestImageForm::valignList() {
    TImageForm form;
    QStringList items;
    for (int i = 0; i < form.ValignComboBox->count(); ++i)
        items << form.ValignComboBox->itemText(i);
    // The values stay in this order, middle is preselected, and the list cannot be edited, so only
    // these values can be chosen.
    QCOMPARE(items, QStringList({"baseline", "length", "sub", "super", "top", "text-top", "middle",
                                 "bottom", "text-bottom", "initial", "inherit"}));
    QCOMPARE(form.ValignComboBox->currentText(), QString("middle"));
    QVERIFY(!form.ValignComboBox->isEditable());
}

FOLIONEST_TEST_MAIN(TestImageForm)
#include "tst_imagefrm.moc"
