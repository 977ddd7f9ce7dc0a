#include "OptionsFrm.h"

#include "AppSettings.h"
#include "EncryptionFrm.h"
#include "LangUtils.h"
#include "MainFrm.h"
#include "MessageBoxes.h"
#include "OptimizeFrm.h"
#include "RecentFrm.h"
#include "Recents.h"
#include "ToolImages.h"
#include "Utils.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kItemHeight = 48;
constexpr int kPicture = 24;
constexpr int kMargin = 10;
constexpr int kGap = 5;
const QColor kHotColor(0x87, 0xCE, 0xEB); // sky blue

struct TItemLook {
    const char* Name;
    const char* ThemeIcon;
    QStyle::StandardPixmap Fallback;
    const QString TLanguageTexts::*Text;
};
constexpr TItemLook kItems[TOptionsForm::ItemCount] = {
    {"OpenItem", "document-open", QStyle::SP_DialogOpenButton, &TLanguageTexts::Open},
    {"RenameItem", "edit-rename", QStyle::SP_FileDialogDetailedView, &TLanguageTexts::Rename},
    {"EncryptionItem", "document-encrypt", QStyle::SP_DialogApplyButton,
     &TLanguageTexts::Encryption},
    {"OptimizeItem", "run-build", QStyle::SP_BrowserReload, &TLanguageTexts::Optimize},
    {"RemoveItem", "list-remove", QStyle::SP_DialogDiscardButton, &TLanguageTexts::RemoveFromList},
};

} // namespace

int RenameBookFile(const QString& from, const QString& to) {
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) ==
        0)
        return 0;
    const int code = errno;
    if (code != EINVAL && code != ENOSYS && code != ENOTSUP)
        return code;
    // A file system without that kind of rename: a new name that cannot take an existing one,
    // then the old name goes.
    if (::link(source.constData(), target.constData()) != 0)
        return errno;
    if (::unlink(source.constData()) != 0) {
        const int unlinkCode = errno;
        ::unlink(target.constData());
        return unlinkCode;
    }
    return 0;
}

// ---- Items ----------------------------------------------------------------------------

TOptionsItem::TOptionsItem(const char* name, const QIcon& icon, QWidget* parent) : QFrame(parent) {
    setObjectName(QLatin1String(name));
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kItemHeight);
    SetColor(Qt::white);
    Picture = new QLabel(this);
    Picture->setFixedSize(kPicture, kPicture);
    Picture->setPixmap(icon.pixmap(kPicture, kPicture));
    Label = new QLabel(this);
    Label->setTextFormat(Qt::PlainText);
    QFont bold = Label->font();
    bold.setBold(true);
    Label->setFont(bold);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kMargin, 0, 0, 0);
    layout->setSpacing(kMargin);
    layout->addWidget(Picture, 0, Qt::AlignVCenter);
    layout->addWidget(Label, 1, Qt::AlignVCenter);
}

void TOptionsItem::SetColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::Window, color);
    setPalette(p);
}

void TOptionsItem::enterEvent(QEnterEvent* event) {
    SetColor(kHotColor);
    QFrame::enterEvent(event);
}

void TOptionsItem::leaveEvent(QEvent* event) {
    SetColor(Qt::white);
    QFrame::leaveEvent(event);
}

void TOptionsItem::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton)
        emit Chosen();
}

// ---- The popup ---------------------------------------------------------------------------

TOptionsForm::TOptionsForm(TMainForm* main)
    : QWidget(main, Qt::Popup | Qt::FramelessWindowHint), FMain(main) {
    setObjectName(QStringLiteral("OptionsForm"));
    ItemPanel = new QWidget(this);
    ItemPanel->setObjectName(QStringLiteral("ItemPanel"));
    auto* layout = new QVBoxLayout(ItemPanel);
    layout->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    layout->setSpacing(kGap);
    for (int i = 0; i < ItemCount; ++i) {
        const TItemLook& look = kItems[i];
        const QIcon icon =
            QIcon::fromTheme(QLatin1String(look.ThemeIcon), style()->standardIcon(look.Fallback));
        Items[i] = new TOptionsItem(look.Name, icon, ItemPanel);
        layout->addWidget(Items[i]);
        connect(Items[i], &TOptionsItem::Chosen, this, [this, i] { Choose(TItem(i)); });
    }
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(ItemPanel);
    SetLanguage();
}

TOptionsForm::~TOptionsForm() {
    delete SemiForm;
}

void TOptionsForm::SetLanguage() {
    int widest = 0;
    for (int i = 0; i < ItemCount; ++i) {
        TOptionsItem* item = Items[i];
        const QString text = CurrentLanguage.*kItems[i].Text;
        item->Label->setText(text);
        item->setAccessibleName(text);
        widest = std::max(widest, QFontMetrics(item->Label->font()).horizontalAdvance(text));
    }
    // The widest label with the panel's and the picture's margins, the picture and some air.
    const int width = widest + 2 * kMargin + kPicture + 2 * kMargin + 50;
    const int height = 2 * kMargin + ItemCount * kItemHeight + (ItemCount - 1) * kGap;
    setFixedSize(width, height);
}

void TOptionsForm::ShowFor(int recentId) {
    RecentID = recentId;
    QWidget* client = FMain->centralWidget();
    if (!SemiForm) {
        SemiForm = new QWidget(client);
        SemiForm->setObjectName(QStringLiteral("SemiForm"));
        SemiForm->setAttribute(Qt::WA_StyledBackground);
        SemiForm->setStyleSheet(QStringLiteral("background: rgba(0, 0, 0, 128);"));
    }
    SemiForm->setGeometry(client->rect());
    SemiForm->raise();
    SemiForm->show();
    QRect r = rect();
    r.moveCenter(client->mapToGlobal(client->rect().center()));
    move(r.topLeft());
    show();
    activateWindow();
}

void TOptionsForm::hideEvent(QHideEvent* event) {
    delete SemiForm;
    QWidget::hideEvent(event);
}

void TOptionsForm::mousePressEvent(QMouseEvent* event) {
    // A press outside the item panel (a popup sees those too) closes it.
    if (!ItemPanel->geometry().contains(event->position().toPoint())) {
        close();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TOptionsForm::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TOptionsForm::Choose(TItem item) {
    close();
    const int id = RecentID;
    const QString fileName = FMain->RecentManager->GetRecentFileName(id);
    if (fileName.isEmpty())
        return;
    switch (item) {
    case OpenItem:
        FMain->OpenBook(fileName);
        break;
    case RenameItem:
        FMain->CloseBookFirst(fileName, [this, id, fileName] { RenameBook(id, fileName); });
        break;
    case EncryptionItem:
        FMain->CloseBookFirst(fileName, [main = FMain, fileName] {
            TEncryptionForm dialog(main);
            dialog.BookFileName = fileName;
            ExecDialog(dialog);
        });
        break;
    case OptimizeItem:
        FMain->CloseBookFirst(fileName, [main = FMain, fileName] {
            TOptimizeForm dialog(main);
            dialog.BookFileName = fileName;
            ExecDialog(dialog);
        });
        break;
    case RemoveItem:
        // The file and an open tab of it stay.
        FMain->RecentManager->DeleteRecent(id);
        FMain->RecentScrollBox->RemovePanel(id);
        break;
    case ItemCount:
        break;
    }
}

void TOptionsForm::RenameBook(int id, const QString& fileName) {
    const QFileInfo old(fileName);
    const QString folder = WithTrailingSeparator(old.path());
    QString proposed = old.completeBaseName();
    for (;;) {
        QString name = proposed;
        if (!InputTextDialog(CurrentLanguage.Rename, CurrentLanguage.NewName + QLatin1Char(':'),
                             name, FMain))
            return;
        name.remove(QLatin1Char('/'));
        name.remove(QLatin1Char('\\'));
        proposed = name;
        if (name.trimmed().isEmpty())
            continue;
        if (!IsValidFileName(name)) {
            ShowErrorMessage(FMain, CurrentLanguage.InvalidNameCharacters);
            continue;
        }
        const QString newName = folder + name + QStringLiteral(".qn");
        if (newName == fileName)
            return;
        if (const int code = RenameBookFile(fileName, newName)) {
            ShowErrorMessage(FMain, qt_error_string(code));
            continue;
        }
        FMain->RecentManager->UpdateRecentFileName(id, newName);
        if (TRecentPanel* panel = FMain->RecentScrollBox->PanelOf(id))
            panel->SetFileName(newName);
        return;
    }
}
