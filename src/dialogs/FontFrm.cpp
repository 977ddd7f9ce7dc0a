#include "FontFrm.h"

#include <QApplication>
#include <QListWidget>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {
QPointer<TFontForm>& Instance() {
    static QPointer<TFontForm> form;
    return form;
}
} // namespace

TFontForm* TFontForm::Shared(const QStringList& fontFamilies) {
    if (!Instance()) {
        Instance() = new TFontForm(fontFamilies);
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] { delete Instance().data(); });
    }
    return Instance();
}

TFontForm* TFontForm::Existing() {
    return Instance();
}

// A popup window: it takes the mouse and keyboard while shown, and any click outside it
// closes it without a choice, as does Escape.
TFontForm::TFontForm(const QStringList& fontFamilies)
    : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("FontForm"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    FontListBox = new QListWidget(this);
    FontListBox->setObjectName(QStringLiteral("FontListBox"));
    FontListBox->addItems(fontFamilies);
    FontListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(FontListBox);
    connect(FontListBox, &QListWidget::itemClicked, this, &TFontForm::FontListBoxClick);
    // Enter on an entry picks it as a click does.
    connect(FontListBox, &QListWidget::itemActivated, this, &TFontForm::FontListBoxClick);
}

QString TFontForm::SelectedFont() const {
    const QList<QListWidgetItem*> items = FontListBox->selectedItems();
    return items.isEmpty() ? QString() : items.first()->text();
}

void TFontForm::ShowAt(const QPoint& topLeft, int height) {
    const int width = qBound(180,
                             FontListBox->sizeHintForColumn(0) + 2 * FontListBox->frameWidth() +
                                 FontListBox->verticalScrollBar()->sizeHint().width() + 8,
                             400);
    setGeometry(topLeft.x(), topLeft.y(), width, qMax(height, 60));
    if (QListWidgetItem* current = FontListBox->currentItem())
        FontListBox->scrollToItem(current, QAbstractItemView::PositionAtCenter);
    show();
    FontListBox->setFocus();
}

void TFontForm::FontListBoxClick(QListWidgetItem* item) {
    if (!item || !isVisible())
        return;
    FontListBox->setCurrentItem(item);
    hide();
    // The handler may show the list again or re-point the event: call a copy.
    if (auto selected = FontSelected)
        selected();
}
