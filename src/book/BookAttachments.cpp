// The book window's side of the attachment pane: the pane under the memo page, its button on
// the memo toolbar, and holding the window's own statements back while a worker runs.
#include "BookFrm.h"

#include "AttachmentPane.h"
#include "Utils.h"

#include <QIcon>
#include <QPointer>
#include <QSplitter>
#include <QToolButton>

namespace {
constexpr int kDefaultAttachmentHeight = 130;
}

QIcon TBookForm::FileIcon(const QString& fileName) {
    return FHost ? FHost->FileIcon(fileName) : FileTypeIcon(fileName);
}

void TBookForm::CreateAttachmentPane(QWidget* memoSide) {
    VertSplitter = new QSplitter(Qt::Vertical, memoSide);
    VertSplitter->setObjectName(QStringLiteral("VertSplitter"));
    VertSplitter->setHandleWidth(5);
    VertSplitter->setChildrenCollapsible(false);
    Panel4 = new TAttachmentPane(this);
    VertSplitter->addWidget(Panel3);
    VertSplitter->addWidget(Panel4);
    VertSplitter->setStretchFactor(0, 1);
    VertSplitter->setStretchFactor(1, 0);
    connect(VertSplitter, &QSplitter::splitterMoved, this,
            [this] { WriteRegInteger(QStringLiteral("AttachmentHeight"), Panel4->height()); });
    connect(Panel4, &TAttachmentPane::WorkerFinished, this, &TBookForm::AttachmentWorkerFinished);
}

void TBookForm::ApplyAttachmentLayout() {
    Panel4->ApplyLayout();
    const bool visible = ReadRegBool(QStringLiteral("AttachmentVisible"), true);
    AttachmentBtn->setChecked(visible);
    Panel4->setVisible(visible);
    const int height =
        qMax(Panel4->minimumSizeHint().height(),
             ReadRegInteger(QStringLiteral("AttachmentHeight"), kDefaultAttachmentHeight));
    const int total = VertSplitter->height();
    VertSplitter->setSizes({qMax(1, total - height - VertSplitter->handleWidth()), height});
}

void TBookForm::AttachmentBtnClick() {
    const bool visible = AttachmentBtn->isChecked();
    // The splitter's handle goes with the pane.
    Panel4->setVisible(visible);
    WriteRegBool(QStringLiteral("AttachmentVisible"), visible);
}

bool TBookForm::DeferWhileBusy(std::function<void()> action) {
    if (!Panel4 || !Panel4->Busy())
        return false;
    FAfterWorker.push_back(std::move(action));
    return true;
}

void TBookForm::AttachmentWorkerFinished() {
    // In the order they were put off; each may put off nothing more (no worker runs now).
    std::vector<std::function<void()>> actions;
    actions.swap(FAfterWorker);
    QPointer<TBookForm> self(this);
    for (const auto& action : actions) {
        action();
        if (!self)
            return;
    }
    if (FCloseAfterWorker) {
        FCloseAfterWorker = false;
        BeginClose();
    }
}
