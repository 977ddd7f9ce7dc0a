#include "ImageFrm.h"

#include "LangUtils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cmath>

TImageForm::TImageForm(QWidget* parent) : TFixedDialog(parent, CurrentLanguage.Image) {
    const TLanguageTexts& t = CurrentLanguage;
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(0);
    layout->addLayout(grid);

    HeightEdit = AddDigitsEdit("HeightEdit", QString());
    WidthEdit = AddDigitsEdit("WidthEdit", QString());
    ProportionalCheckBox = new QCheckBox(t.Proportional, this);
    ProportionalCheckBox->setObjectName(QStringLiteral("ProportionalCheckBox"));
    ProportionalCheckBox->setChecked(true);
    ProportionalCheckBox->setFixedHeight(RowHeight());
    ValignComboBox = new QComboBox(this);
    ValignComboBox->setObjectName(QStringLiteral("ValignComboBox"));
    ValignComboBox->addItems({QStringLiteral("baseline"), QStringLiteral("length"),
                              QStringLiteral("sub"), QStringLiteral("super"), QStringLiteral("top"),
                              QStringLiteral("text-top"), QStringLiteral("middle"),
                              QStringLiteral("bottom"), QStringLiteral("text-bottom"),
                              QStringLiteral("initial"), QStringLiteral("inherit")});
    ValignComboBox->setCurrentText(QStringLiteral("middle"));
    ValignComboBox->setFixedHeight(RowHeight());
    ValignComboBox->setToolTip(t.VerticalAlign);

    auto addRow = [&](int row, const QString& text, QWidget* field) {
        auto* label = new QLabel(text + QLatin1Char(':'), this);
        label->setBuddy(field);
        label->setFixedHeight(RowHeight());
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row, 1);
        field->setMinimumWidth(140);
    };
    addRow(0, t.Height, HeightEdit);
    addRow(1, t.Width, WidthEdit);
    grid->addWidget(ProportionalCheckBox, 2, 0, 1, 2);
    addRow(3, t.VerticalAlign, ValignComboBox);
    FinishLayout(layout);

    connect(HeightEdit, &QLineEdit::textChanged, this, &TImageForm::HeightEditChange);
    connect(WidthEdit, &QLineEdit::textChanged, this, &TImageForm::WidthEditChange);
}

int TImageForm::ProportionalValue(int a, int b, const QString& text) {
    bool ok = false;
    int value = text.toInt(&ok);
    if (!ok)
        value = 0;
    if (b == 0)
        return 0;
    const double v = double(a) / double(b) * double(value);
    // Far beyond any picture: kept in range rather than overflowing.
    if (!(std::fabs(v) < 2147483647.0))
        return 0;
    // The default rounding mode goes to the nearest integer, ties to even.
    return int(std::nearbyint(v));
}

void TImageForm::SetIfChanged(QLineEdit* edit, const QString& text) {
    if (edit->text() != text)
        edit->setText(text);
}

// Presetting the fields before the dialog shows must not trigger the rule. A size of 0 is never
// written: typing 100 into the width of a 400 x 200 picture starts with 1, whose height rounds
// to 0, which would answer with a width of 0 and spoil the number being typed (an emptied
// field likewise stays empty).
void TImageForm::HeightEditChange() {
    if (!isVisible() || !ProportionalCheckBox->isChecked())
        return;
    if (const int width = ProportionalValue(iw, ih, HeightEdit->text()))
        SetIfChanged(WidthEdit, QString::number(width));
}

void TImageForm::WidthEditChange() {
    if (!isVisible() || !ProportionalCheckBox->isChecked())
        return;
    if (const int height = ProportionalValue(ih, iw, WidthEdit->text()))
        SetIfChanged(HeightEdit, QString::number(height));
}
