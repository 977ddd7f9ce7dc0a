/*
 * Tests the table form. Its nine fields show fixed defaults on each construction, the number
 * fields take digits only, and clicking the read-only border colour field opens the shared colour
 * dialog. Answers are queued ahead with AnswerNextColor or QueueDialogAnswer, and the pointer
 * AnswerNextColor returns records the colour the dialog opened with. The registry values Color and
 * CustomColors carry state from one opening to the next.
 */
#include "ColorDialog.h"
#include "DialogTestSupport.h"
#include "TableFrm.h"
#include "TestSupport.h"
#include "Utils.h"

#include <QColorDialog>
#include <QLineEdit>
#include <QtTest>

namespace {

// Reads the fields in the same order as the defaults list in defaultsOnEveryOpening.
QStringList Texts(const TTableForm& f) {
    QStringList texts;
    for (QLineEdit* e :
         {f.ColumnsEdit, f.RowsEdit, f.CellPaddingEdit, f.CellSpacingEdit, f.WidthEdit,
          f.BorderEdit, f.BorderColorEdit, f.MarginLeftEdit, f.MarginRightEdit})
        texts << e->text();
    return texts;
}

void ClickBorderColor(TTableForm& form) {
    QTest::mouseClick(form.BorderColorEdit, Qt::LeftButton);
}

} // namespace

class TestTableForm : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test: drops answers left queued and resets the last chosen colour to 0 and
    // the custom colours to none, so no test sees another's choices.
    void init() {
        ClearDialogAnswers();
        WriteRegInteger("Color", 0);
        WriteRegString("CustomColors", "");
    }
    void defaultsOnEveryOpening();
    void digitsOnlyFields();
    void borderColorFromTheColorDialog();
    void cancelledColorChangesNothing();
    void customColorsKeptAsList();
};

void TestTableForm::defaultsOnEveryOpening() {
    const QStringList defaults{"3", "3", "3", "3", "100%", "1", "#cccccc", "auto", "auto"};
    {
        TTableForm first;
        QCOMPARE(Texts(first), defaults);
        first.RowsEdit->setText("9");
        first.WidthEdit->setText("50%");
        AnswerNextColor(QColor(1, 2, 3));
        first.show();
        ClickBorderColor(first);
        QCOMPARE(first.BorderColorEdit->text(), QString("#010203"));
    }
    TTableForm second;
    QCOMPARE(Texts(second), defaults);
    QVERIFY(second.BorderColorEdit->isReadOnly());
}

void TestTableForm::digitsOnlyFields() {
    TTableForm form;
    form.show();
    for (QLineEdit* e : {form.ColumnsEdit, form.RowsEdit, form.CellPaddingEdit,
                         form.CellSpacingEdit, form.BorderEdit}) {
        e->setFocus();
        e->selectAll();
        // Letters, the space and the minus are dropped, leaving "12".
        QTest::keyClicks(e, "1x 2-");
        QCOMPARE(e->text(), QString("12"));
    }
    // Width also takes units such as em, so it is not limited to digits.
    form.WidthEdit->selectAll();
    QTest::keyClicks(form.WidthEdit, "20em");
    QCOMPARE(form.WidthEdit->text(), QString("20em"));
}

void TestTableForm::borderColorFromTheColorDialog() {
    TTableForm form;
    form.show();
    // The colour chosen for text before is where the dialog starts.
    auto preset = AnswerNextColor(QColor(255, 128, 0));
    QColor chosen;
    QVERIFY(ChooseColor(nullptr, chosen));
    QCOMPARE(ColorText(chosen), QString("#FF8000"));
    QCOMPARE(*preset, QColor(Qt::black));
    auto seen = AnswerNextColor(QColor(204, 204, 204));
    ClickBorderColor(form);
    // No answer left over proves that the click opened the dialog.
    QCOMPARE(PendingDialogAnswers(), 0);
    QCOMPARE(*seen, QColor(255, 128, 0));
    // Upper case, unlike the preset text.
    QCOMPARE(form.BorderColorEdit->text(), QString("#CCCCCC"));
    // The accepted colour is stored as the next starting colour: 204, 204, 204 is 0xCCCCCC.
    QCOMPARE(ReadRegInteger("Color", -1), 0xCCCCCC);
}

void TestTableForm::cancelledColorChangesNothing() {
    WriteRegInteger("Color", 0x123456);
    TTableForm form;
    form.show();
    // false cancels the dialog; it still opens at the stored 0x123456.
    auto seen = AnswerNextColor(QColor(9, 9, 9), false);
    ClickBorderColor(form);
    QCOMPARE(*seen, QColor(0x12, 0x34, 0x56));
    QCOMPARE(form.BorderColorEdit->text(), QString("#cccccc"));
    QCOMPARE(ReadRegInteger("Color", -1), 0x123456);
}

void TestTableForm::customColorsKeptAsList() {
    WriteRegString("CustomColors", "#FF8000,#00ff00,bogus");
    QueueDialogAnswer([](QDialog* d) {
        QColorDialog::setCustomColor(3, QColor(1, 2, 3));
        d->accept();
    });
    QColor chosen;
    QVERIFY(ChooseColor(nullptr, chosen));
    const QStringList stored = ReadRegString("CustomColors", "").split(',');
    QCOMPARE(stored.size(), QColorDialog::customCount());
    // Slots 0 and 1 come back in upper case, the unreadable slot 2 as #FFFFFF, and slot 3 holds
    // the colour set inside the dialog.
    QCOMPARE(stored.mid(0, 4), QStringList({"#FF8000", "#00FF00", "#FFFFFF", "#010203"}));
    // The next opening starts from the stored list.
    QColorDialog::setCustomColor(0, Qt::black);
    QueueDialogAnswer([](QDialog* d) { d->reject(); });
    QVERIFY(!ChooseColor(nullptr, chosen));
    // Even a cancelled opening reloads slot 0 from the stored list, replacing the black set above.
    QCOMPARE(QColorDialog::customColor(0), QColor(255, 128, 0));
}

FOLIONEST_TEST_MAIN(TestTableForm)
#include "tst_tablefrm.moc"
