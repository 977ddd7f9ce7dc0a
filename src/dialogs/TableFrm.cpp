#include "TableFrm.h"

#include "ColorDialog.h"
#include "LangUtils.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>

TTableForm::TTableForm(QWidget* parent) : TFixedDialog(parent, CurrentLanguage.Table) {
    const TLanguageTexts& t = CurrentLanguage;
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->setVerticalSpacing(0);
    layout->addLayout(grid);

    auto freeEdit = [this](const char* name, const QString& text) {
        auto* edit = new QLineEdit(text, this);
        edit->setObjectName(QLatin1String(name));
        edit->setFixedHeight(RowHeight());
        return edit;
    };
    ColumnsEdit = AddDigitsEdit("ColumnsEdit", QStringLiteral("3"));
    RowsEdit = AddDigitsEdit("RowsEdit", QStringLiteral("3"));
    CellPaddingEdit = AddDigitsEdit("CellPaddingEdit", QStringLiteral("3"));
    CellSpacingEdit = AddDigitsEdit("CellSpacingEdit", QStringLiteral("3"));
    WidthEdit = freeEdit("WidthEdit", QStringLiteral("100%"));
    BorderEdit = AddDigitsEdit("BorderEdit", QStringLiteral("1"));
    BorderColorEdit = freeEdit("BorderColorEdit", QStringLiteral("#cccccc"));
    BorderColorEdit->setReadOnly(true);
    BorderColorEdit->setCursor(Qt::PointingHandCursor);
    BorderColorEdit->setToolTip(t.BorderColor);
    BorderColorEdit->installEventFilter(this);
    MarginLeftEdit = freeEdit("MarginLeftEdit", QStringLiteral("auto"));
    MarginRightEdit = freeEdit("MarginRightEdit", QStringLiteral("auto"));

    const std::pair<const QString*, QLineEdit*> rows[] = {{&t.Columns, ColumnsEdit},
                                                          {&t.Rows, RowsEdit},
                                                          {&t.CellPadding, CellPaddingEdit},
                                                          {&t.CellSpacing, CellSpacingEdit},
                                                          {&t.Width, WidthEdit},
                                                          {&t.BorderSize, BorderEdit},
                                                          {&t.BorderColor, BorderColorEdit},
                                                          {&t.MarginLeft, MarginLeftEdit},
                                                          {&t.MarginRight, MarginRightEdit}};
    int r = 0;
    for (const auto& [text, edit] : rows) {
        auto* label = new QLabel(*text + QLatin1Char(':'), this);
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setBuddy(edit);
        label->setFixedHeight(RowHeight());
        edit->setMinimumWidth(140);
        grid->addWidget(label, r, 0);
        grid->addWidget(edit, r, 1);
        ++r;
    }
    FinishLayout(layout);
}

bool TTableForm::eventFilter(QObject* watched, QEvent* e) {
    if (watched == BorderColorEdit) {
        const bool click =
            e->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton &&
            BorderColorEdit->rect().contains(static_cast<QMouseEvent*>(e)->position().toPoint());
        // The keyboard reaches the colour too.
        const bool key =
            e->type() == QEvent::KeyPress && (static_cast<QKeyEvent*>(e)->key() == Qt::Key_Space ||
                                              static_cast<QKeyEvent*>(e)->key() == Qt::Key_F4);
        if (click || key) {
            BorderColorEditClick();
            return true;
        }
    }
    return TFixedDialog::eventFilter(watched, e);
}

void TTableForm::BorderColorEditClick() {
    QColor color;
    if (ChooseColor(this, color))
        BorderColorEdit->setText(ColorText(color));
}
