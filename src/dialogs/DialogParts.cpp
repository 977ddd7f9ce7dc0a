/*
 * Builds the shared frame of the fixed-size dialogs. The constructor gives a title bar with only a
 * close button and no resize border. FinishLayout appends the OK and Cancel row and locks the
 * dialog to its layout's size, and showEvent centres the window on its screen's free area each
 * time it is shown. Row and button heights come from TextHeight, so they follow the dialog's font.
 */
#include "DialogParts.h"

#include "LangUtils.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>

TFixedDialog::TFixedDialog(QWidget* parent, const QString& caption) : QDialog(parent) {
    setWindowTitle(caption);
    // A fixed border: no resizing, no help button.
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
}

int TFixedDialog::TextHeight() const {
    // A capital with an accent and a letter with a descender, so the height spans the full ascent
    // and descent of the font.
    return QFontMetrics(font()).boundingRect(QStringLiteral("Äp")).height();
}

void TFixedDialog::FinishLayout(QBoxLayout* layout) {
    OkBtn = new QPushButton(CurrentLanguage.Ok, this);
    OkBtn->setObjectName(QStringLiteral("OkBtn"));
    OkBtn->setDefault(true);
    CancelBtn = new QPushButton(CurrentLanguage.Cancel, this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QWidget(this);
    buttons->setFixedHeight(TextHeight() + 20);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    row->addWidget(OkBtn);
    row->addWidget(CancelBtn);
    layout->addWidget(buttons);
    // The dialog takes exactly its layout's size hint and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QLineEdit* TFixedDialog::AddDigitsEdit(const char* name, const QString& text) {
    auto* edit = new QLineEdit(text, this);
    edit->setObjectName(QLatin1String(name));
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    edit->setFixedHeight(RowHeight());
    return edit;
}

// The frame is centred only after the base show, when its geometry is known; with no screen the
// window stays where it was placed.
void TFixedDialog::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    QScreen* s = screen();
    if (!s)
        return;
    QRect r = frameGeometry();
    r.moveCenter(s->availableGeometry().center());
    move(r.topLeft());
}
