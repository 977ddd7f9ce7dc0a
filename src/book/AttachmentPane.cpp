// The attachment pane of a book window: listing, adding, exporting, renaming, deleting and
// opening the current memo's files, and the worker that moves files in and out.
#include "AttachmentPane.h"

#include "AppSettings.h"
#include "BookFrm.h"
#include "LangUtils.h"
#include "MessageBoxes.h"
#include "ToolImages.h"
#include "Utils.h"
#include "ViewerFrm.h"

#include <QActionGroup>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Item data role that holds the attachment id on each row's Name item. SelectedIds,
// ExportAttachmentBtnClick and RenameAttachmentBtnClick read it back to map a row to its
// attachment.
constexpr int kIdRole = Qt::UserRole + 1;
// Minimum width of each header section in the report view, so neither the Name column nor the Size
// column collapses.
constexpr int kColumnMinWidth = 100;

// These values are stored under the "ViewStyle" setting, and ApplyLayout treats any other stored
// number as vsReport.
enum TViewStyle { vsReport = 0, vsSmallIcons = 1, vsLargeIcons = 2 };

// The local files among dropped URLs, in the order of the drop.
QStringList DroppedFiles(const QMimeData* data) {
    // Null mime data, or a drag with no URLs, gives an empty list. Non-local URLs are skipped, so
    // the drag is accepted only when at least one local path remains.
    QStringList files;
    if (!data || !data->hasUrls())
        return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files << url.toLocalFile();
    return files;
}

// A stored name is used as a file name inside the chosen folder only when it is one: a book
// may come from anywhere, and "../x" or "a/b" must not write outside that folder.
bool IsPlainFileName(const QString& name) {
    // For example "notes.txt" passes, while "", ".", "..", "sub/notes.txt" and any name holding a
    // NUL character fail. Only the multi-file export in ExportFiles applies this check.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

} // namespace

// The type is found by the name's extension alone, so the file is never opened. The theme icon for
// the type is tried first, then its generic icon, and "text-x-generic" only when the theme has
// neither. The MIME database is built on the first call and shared by later calls.
QIcon FileTypeIcon(const QString& fileName) {
    static const QMimeDatabase mimes;
    const QMimeType type = mimes.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("text-x-generic"));
    return icon;
}

// Returns the same icon as FileTypeIcon; AddListItem asks the form for row icons through this
// call.
QIcon TBookHost::FileIcon(const QString& fileName) {
    return FileTypeIcon(fileName);
}

// The order matters: SetLanguage writes texts into controls made by both Create calls.
// CreateProgressPanel adds its panel to the form's layout, so that layout must already exist.
TAttachmentPane::TAttachmentPane(TBookForm* form) : QWidget(form), FForm(form) {
    setObjectName(QStringLiteral("Panel4"));
    CreateControls();
    CreateProgressPanel();
    SetLanguage();
}

// Destroying a joinable std::thread calls std::terminate. StopWorker cancels and joins first, so
// no worker outlives the pane.
TAttachmentPane::~TAttachmentPane() {
    StopWorker();
}

// Each button starts disabled; BookOpened and ListViewChange enable it for the book's state and
// the current selection. The image number is cast straight back to TToolImage.
QToolButton* TAttachmentPane::AddButton(const char* name, int image) {
    auto* b = new QToolButton(ToolBar3);
    b->setObjectName(QLatin1String(name));
    b->setIcon(ToolIcon(TToolImage(image)));
    b->setAutoRaise(true);
    b->setEnabled(false);
    b->setFixedSize(28, 28);
    ToolBar3->addWidget(b);
    return b;
}

void TAttachmentPane::CreateControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolBar3 = new QToolBar(this);
    ToolBar3->setObjectName(QStringLiteral("ToolBar3"));
    ToolBar3->setIconSize(QSize(24, 24));
    ToolBar3->setStyleSheet(QStringLiteral("QToolBar { spacing: 0px; padding: 1px; }"));
    AddAttachmentBtn = AddButton("AddAttachmentBtn", int(TToolImage::AddAttachmentBtn));
    OpenAttachmentBtn = AddButton("OpenAttachmentBtn", int(TToolImage::OpenAttachmentBtn));
    ExportAttachmentBtn = AddButton("ExportAttachmentBtn", int(TToolImage::ExportAttachmentBtn));
    RenameAttachmentBtn = AddButton("RenameAttachmentBtn", int(TToolImage::RenameAttachmentBtn));
    DeleteAttachmentBtn = AddButton("DeleteAttachmentBtn", int(TToolImage::DeleteAttachmentBtn));
    ViewAttachmentBtn = AddButton("ViewAttachmentBtn", int(TToolImage::ViewAttachmentBtn));
    // Changing the layout needs neither a book nor a selection, so this is the one button enabled
    // from the start.
    ViewAttachmentBtn->setEnabled(true);
    layout->addWidget(ToolBar3);

    // Column 0 is the name, carrying the file icon and the id in kIdRole; column 1 is the size
    // text. Both views show this one model.
    ListModel = new QStandardItemModel(0, 2, this);
    ListModel->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size")});
    ListModel->horizontalHeaderItem(1)->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Both views share one selection model, so switching the view style keeps the selected rows.
    Selection = new QItemSelectionModel(ListModel, this);

    ListView = new QStackedWidget(this);
    ListView->setObjectName(QStringLiteral("ListView"));
    ReportView = new QTreeView(ListView);
    ReportView->setObjectName(QStringLiteral("ReportView"));
    ReportView->setModel(ListModel);
    ReportView->setRootIsDecorated(false);
    ReportView->setItemsExpandable(false);
    ReportView->setUniformRowHeights(true);
    ReportView->setAllColumnsShowFocus(true);
    ReportView->setIconSize(QSize(16, 16));
    // With the last section not stretched, Name takes the spare width and Size is only as wide as
    // its contents, but never below kColumnMinWidth.
    ReportView->header()->setStretchLastSection(false);
    ReportView->header()->setMinimumSectionSize(kColumnMinWidth);
    ReportView->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    ReportView->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    ReportView->header()->setSectionsMovable(false);
    IconView = new QListView(ListView);
    IconView->setObjectName(QStringLiteral("IconView"));
    IconView->setModel(ListModel);
    // The icon views show only the Name column, whose item carries the icon.
    IconView->setModelColumn(0);
    IconView->setMovement(QListView::Static);
    IconView->setResizeMode(QListView::Adjust);
    IconView->setWrapping(true);
    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(ReportView), static_cast<QAbstractItemView*>(IconView)}) {
        view->setSelectionModel(Selection);
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setDragDropMode(QAbstractItemView::NoDragDrop);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        // The views' own drag and drop is off. External file drops reach the viewport and are
        // handled in eventFilter through the filter installed on the next line.
        view->viewport()->setAcceptDrops(true);
        view->viewport()->installEventFilter(this);
        // A double click opens the file only when exactly one row is selected; ListViewDblClick
        // checks this.
        connect(view, &QAbstractItemView::doubleClicked, this, [this] { ListViewDblClick(); });
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& p) {
            // With nothing selected the list has no menu.
            if (Selection->selectedRows().isEmpty())
                return;
            AttachmentMenu->popup(view->viewport()->mapToGlobal(p));
        });
    }
    ListView->addWidget(ReportView);
    ListView->addWidget(IconView);
    layout->addWidget(ListView, 1);
    // Every selection change recomputes which buttons are enabled and which menu items are
    // visible.
    connect(Selection, &QItemSelectionModel::selectionChanged, this, [this] { ListViewChange(); });

    AttachmentMenu = new QMenu(this);
    AttachmentMenu->setObjectName(QStringLiteral("AttachmentMenu"));
    OpenAttachmentMenu = AttachmentMenu->addAction(QString());
    OpenAttachmentMenu->setObjectName(QStringLiteral("OpenAttachmentMenu"));
    ExportAttachmentMenu = AttachmentMenu->addAction(QString());
    ExportAttachmentMenu->setObjectName(QStringLiteral("ExportAttachmentMenu"));
    RenameAttachmentMenu = AttachmentMenu->addAction(QString());
    RenameAttachmentMenu->setObjectName(QStringLiteral("RenameAttachmentMenu"));
    DeleteAttachmentMenu = AttachmentMenu->addAction(QString());
    DeleteAttachmentMenu->setObjectName(QStringLiteral("DeleteAttachmentMenu"));

    ViewStyleMenu = new QMenu(this);
    ViewStyleMenu->setObjectName(QStringLiteral("ViewStyleMenu"));
    // A QActionGroup is exclusive by default, so checking one style unchecks the other two.
    auto* group = new QActionGroup(ViewStyleMenu);
    ReportMenu = ViewStyleMenu->addAction(QString());
    ReportMenu->setObjectName(QStringLiteral("ReportMenu"));
    SmallIconsMenu = ViewStyleMenu->addAction(QString());
    SmallIconsMenu->setObjectName(QStringLiteral("SmallIconsMenu"));
    LargeIconsMenu = ViewStyleMenu->addAction(QString());
    LargeIconsMenu->setObjectName(QStringLiteral("LargeIconsMenu"));
    for (QAction* a : {ReportMenu, SmallIconsMenu, LargeIconsMenu}) {
        a->setCheckable(true);
        group->addAction(a);
    }
    // Report is the checked style until ApplyLayout applies the stored one.
    ReportMenu->setChecked(true);

    connect(AddAttachmentBtn, &QToolButton::clicked, this, [this] { AddAttachmentBtnClick(); });
    // The Open button, the Open menu item and a double click all go through ListViewDblClick.
    connect(OpenAttachmentBtn, &QToolButton::clicked, this, [this] { ListViewDblClick(); });
    connect(ExportAttachmentBtn, &QToolButton::clicked, this,
            [this] { ExportAttachmentBtnClick(); });
    connect(RenameAttachmentBtn, &QToolButton::clicked, this,
            [this] { RenameAttachmentBtnClick(); });
    connect(DeleteAttachmentBtn, &QToolButton::clicked, this,
            [this] { DeleteAttachmentBtnClick(); });
    connect(ViewAttachmentBtn, &QToolButton::clicked, this, [this] { ViewAttachmentBtnClick(); });
    connect(OpenAttachmentMenu, &QAction::triggered, this, [this] { ListViewDblClick(); });
    connect(ExportAttachmentMenu, &QAction::triggered, this,
            [this] { ExportAttachmentBtnClick(); });
    connect(RenameAttachmentMenu, &QAction::triggered, this,
            [this] { RenameAttachmentBtnClick(); });
    connect(DeleteAttachmentMenu, &QAction::triggered, this,
            [this] { DeleteAttachmentBtnClick(); });
    connect(ReportMenu, &QAction::triggered, this, [this] { ReportMenuClick(); });
    connect(SmallIconsMenu, &QAction::triggered, this, [this] { SmallIconsMenuClick(); });
    connect(LargeIconsMenu, &QAction::triggered, this, [this] { LargeIconsMenuClick(); });
    // Sets the initial state: with no rows selected, Open, Export, Rename and Delete are disabled.
    // Writable() already queries the form here.
    ListViewChange();
}

void TAttachmentPane::CreateProgressPanel() {
    // A sibling of the window's panels in its stacked layout, drawn over all of them.
    ProgressPanel = new QWidget(FForm);
    ProgressPanel->setObjectName(QStringLiteral("ProgressPanel"));
    ProgressPanel->setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(ProgressPanel);
    auto* box = new QFrame(ProgressPanel);
    box->setFrameShape(QFrame::StyledPanel);
    // The box keeps a fixed width. A file label minimum width of 1 lets the label be narrower than
    // a long name instead of pushing against that width.
    box->setFixedWidth(270);
    auto* boxLayout = new QVBoxLayout(box);
    ProgressActionLabel = new QLabel(box);
    ProgressActionLabel->setObjectName(QStringLiteral("ProgressActionLabel"));
    ProgressFileLabel = new QLabel(box);
    ProgressFileLabel->setObjectName(QStringLiteral("ProgressFileLabel"));
    // Plain text, so a file name that contains markup characters is shown as it is.
    ProgressFileLabel->setTextFormat(Qt::PlainText);
    ProgressFileLabel->setMinimumWidth(1);
    ProgressBar1 = new QProgressBar(box);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    // Percentage text is hidden; the bar alone shows progress, and it is indeterminate while the
    // range is 0 to 0.
    ProgressBar1->setTextVisible(false);
    ProgressCancelBtn = new QPushButton(box);
    ProgressCancelBtn->setObjectName(QStringLiteral("ProgressCancelBtn"));
    boxLayout->addWidget(ProgressActionLabel);
    boxLayout->addWidget(ProgressFileLabel);
    boxLayout->addWidget(ProgressBar1);
    boxLayout->addWidget(ProgressCancelBtn, 0, Qt::AlignRight);
    outer->addStretch();
    outer->addWidget(box, 0, Qt::AlignCenter);
    outer->addStretch();
    // When the form's layout is not a QStackedLayout, the panel stays an unmanaged child of the
    // form.
    if (auto* stack = qobject_cast<QStackedLayout*>(FForm->layout()))
        stack->addWidget(ProgressPanel);
    // Stays hidden until StartWorker shows it over the window.
    ProgressPanel->hide();
    connect(ProgressCancelBtn, &QPushButton::clicked, this, [this] { Cancel(); });
}

// Only assigns texts from CurrentLanguage, so it can run again after the language changes.
void TAttachmentPane::SetLanguage() {
    const TLanguageTexts& t = CurrentLanguage;
    AddAttachmentBtn->setToolTip(t.Add);
    OpenAttachmentBtn->setToolTip(t.Open);
    ExportAttachmentBtn->setToolTip(t.Export);
    RenameAttachmentBtn->setToolTip(t.Rename);
    DeleteAttachmentBtn->setToolTip(t.Delete);
    // This button opens the view-style menu, so its tooltip is the Layout text.
    ViewAttachmentBtn->setToolTip(t.Layout);
    OpenAttachmentMenu->setText(t.Open);
    ExportAttachmentMenu->setText(t.Export);
    RenameAttachmentMenu->setText(t.Rename);
    DeleteAttachmentMenu->setText(t.Delete);
    ReportMenu->setText(t.Details);
    SmallIconsMenu->setText(t.SmallIcons);
    LargeIconsMenu->setText(t.LargeIcons);
    ProgressCancelBtn->setText(t.Cancel);
    ListView->setAccessibleName(t.Attachments);
    ReportView->setAccessibleName(t.Attachments);
    IconView->setAccessibleName(t.Attachments);
}

// Adding, renaming, deleting and dropping all require an open book that is not read-only. Opening
// and exporting need only a selection.
bool TAttachmentPane::Writable() const {
    return FForm->IsOpen() && !FForm->BookReadOnly;
}

void TAttachmentPane::BookOpened() {
    // The Add button depends only on writability. The other buttons also depend on the selection,
    // so ListViewChange updates them.
    AddAttachmentBtn->setEnabled(Writable());
    ListViewChange();
}

void TAttachmentPane::LoadIndex() {
    // ListAttachments asks FIndex which attachments belong to a memo, so this must run before the
    // first listing of a newly opened book.
    FIndex.Load(*FForm->Database);
}

// ---- Layout -------------------------------------------------------------------------------

void TAttachmentPane::ApplyLayout() {
    // For example a stored 7, or a missing value, shows the report view.
    const int style = ReadRegInteger(QStringLiteral("ViewStyle"), vsReport);
    SetViewStyle(style == vsSmallIcons || style == vsLargeIcons ? style : vsReport);
}

void TAttachmentPane::SetViewStyle(int style) {
    // FViewStyle keeps the applied style. Checking the matching action keeps the menu in step when
    // the style comes from settings and not from a click.
    FViewStyle = style;
    switch (style) {
    case vsSmallIcons:
        SmallIconsMenu->setChecked(true);
        // Small icons use list mode flowing top to bottom; with wrapping on, the names form
        // columns.
        IconView->setViewMode(QListView::ListMode);
        IconView->setFlow(QListView::TopToBottom);
        IconView->setIconSize(QSize(16, 16));
        // Clears the fixed grid that the large-icon style sets.
        IconView->setGridSize(QSize());
        ListView->setCurrentWidget(IconView);
        break;
    case vsLargeIcons:
        LargeIconsMenu->setChecked(true);
        IconView->setViewMode(QListView::IconMode);
        IconView->setIconSize(QSize(32, 32));
        // A fixed 100x64 grid with word wrap gives every large icon the same cell, wrapping long
        // names under the icon.
        IconView->setGridSize(QSize(100, 64));
        IconView->setWordWrap(true);
        ListView->setCurrentWidget(IconView);
        break;
    default:
        ReportMenu->setChecked(true);
        ListView->setCurrentWidget(ReportView);
        break;
    }
    // The icons are laid out again for the new style.
    IconView->doItemsLayout();
}

void TAttachmentPane::ViewAttachmentBtnClick() {
    // The menu opens just below the button's bottom-left corner.
    ViewStyleMenu->popup(ViewAttachmentBtn->mapToGlobal(QPoint(0, ViewAttachmentBtn->height())));
}

void TAttachmentPane::ReportMenuClick() {
    // Each menu choice applies the style at once and stores it for ApplyLayout on the next start.
    SetViewStyle(vsReport);
    WriteRegInteger(QStringLiteral("ViewStyle"), vsReport);
}

void TAttachmentPane::SmallIconsMenuClick() {
    SetViewStyle(vsSmallIcons);
    WriteRegInteger(QStringLiteral("ViewStyle"), vsSmallIcons);
}

void TAttachmentPane::LargeIconsMenuClick() {
    SetViewStyle(vsLargeIcons);
    WriteRegInteger(QStringLiteral("ViewStyle"), vsLargeIcons);
}

// ---- The list -----------------------------------------------------------------------------

void TAttachmentPane::AddListItem(const TAttachmentRow& row) {
    // The id travels on the Name item only; the Size item carries just the text that FileSizeText
    // formats.
    auto* name = new QStandardItem(FForm->FileIcon(row.Name), row.Name);
    name->setData(row.Id, kIdRole);
    name->setEditable(false);
    name->setToolTip(row.Name);
    auto* size = new QStandardItem(FileSizeText(row.Size));
    size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    size->setEditable(false);
    ListModel->appendRow({name, size});
}

void TAttachmentPane::ListAttachments() {
    // An empty or non-numeric CurrentID converts to 0, and any id that is not positive lists
    // nothing.
    const qint64 memo = FForm->CurrentID.toLongLong();
    const auto rows = memo > 0 ? ReadAttachmentRows(*FForm->Database, FIndex.OfMemo(memo))
                               : std::vector<TAttachmentRow>{};
    // Repainting is paused in both views while the model is rebuilt row by row.
    ReportView->setUpdatesEnabled(false);
    IconView->setUpdatesEnabled(false);
    // The selection is cleared before the rows are removed, so no selected ids from the old memo
    // remain.
    Selection->clear();
    ListModel->removeRows(0, ListModel->rowCount());
    for (const TAttachmentRow& row : rows)
        AddListItem(row);
    ReportView->setUpdatesEnabled(true);
    IconView->setUpdatesEnabled(true);
    // Rows are rebuilt with nothing selected, so this disables the selection-dependent buttons.
    ListViewChange();
}

std::vector<qint64> TAttachmentPane::SelectedIds() const {
    std::vector<qint64> ids;
    // Rows are walked in model order, so the ids follow the list and not the order of clicking.
    // The root index is the parent because the model is flat.
    for (int r = 0; r < ListModel->rowCount(); ++r)
        if (Selection->isRowSelected(r, QModelIndex()))
            ids.push_back(ListModel->item(r, 0)->data(kIdRole).toLongLong());
    return ids;
}

void TAttachmentPane::ListViewChange() {
    // For example, with two rows selected in a read-only book, only Export is enabled. The menu
    // then shows Export alone: Open needs exactly one row, and Rename and Delete need a writable
    // book.
    const size_t n = SelectedIds().size();
    const bool writable = Writable();
    OpenAttachmentBtn->setEnabled(n == 1);
    ExportAttachmentBtn->setEnabled(n > 0);
    RenameAttachmentBtn->setEnabled(writable && n == 1);
    DeleteAttachmentBtn->setEnabled(writable && n > 0);
    OpenAttachmentMenu->setVisible(n == 1);
    ExportAttachmentMenu->setVisible(true);
    RenameAttachmentMenu->setVisible(RenameAttachmentBtn->isEnabled());
    // This checks writability only; the menu pops up only when rows are selected, so there is
    // always at least one row here.
    DeleteAttachmentMenu->setVisible(writable);
}

bool TAttachmentPane::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so this one cast serves both event types.
        auto* e = static_cast<QDragMoveEvent*>(event);
        // Files from a file manager, into a writable book with a memo shown.
        if (Writable() && !Busy() && !FForm->CurrentID.isEmpty() &&
            !DroppedFiles(e->mimeData()).isEmpty())
            e->acceptProposedAction();
        else
            e->ignore();
        // Returning true keeps the view from handling the drag itself.
        return true;
    }
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        const QStringList files = DroppedFiles(e->mimeData());
        // The memo is not checked here; ImportFiles does nothing when the current memo id is not
        // positive.
        if (!Writable() || Busy() || files.isEmpty()) {
            e->ignore();
            return true;
        }
        e->acceptProposedAction();
        // Not from inside the drag's own event handling.
        QMetaObject::invokeMethod(
            this, [this, files] { ListViewDropFiles(files); }, Qt::QueuedConnection);
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void TAttachmentPane::ListViewDropFiles(const QStringList& paths) {
    // A drop replaces whatever ImportList held before.
    ImportList = paths;
    ImportFiles();
}

// ---- Commands -------------------------------------------------------------------------------

void TAttachmentPane::AddAttachmentBtnClick() {
    // ImportList is emptied first, so a cancelled dialog leaves nothing to import.
    ImportList.clear();
    QFileDialog dialog(this, CurrentLanguage.Add,
                       ReadRegString(QStringLiteral("InitialDir"), DefaultInitialDir()),
                       QStringLiteral("All (*)"));
    dialog.setObjectName(QStringLiteral("AddDialog"));
    // ExistingFile mode: one file that already exists per dialog.
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (ExecDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString file = dialog.selectedFiles().first();
    // The chosen file's folder, with a trailing separator, becomes the next dialog's starting
    // folder.
    WriteRegString(QStringLiteral("InitialDir"), WithTrailingSeparator(QFileInfo(file).path()));
    ImportList << file;
    ImportFiles();
}

void TAttachmentPane::ExportAttachmentBtnClick() {
    ExportList.clear();
    const std::vector<qint64> ids = SelectedIds();
    if (ids.empty())
        return;
    const QString initial = ReadRegString(QStringLiteral("InitialDir"), DefaultInitialDir());
    // One selected attachment goes to a chosen file path. Two or more go into a chosen folder
    // under their stored names.
    if (ids.size() < 2) {
        QString name;
        // Finds the row whose id matches, to prefill the dialog with that name.
        for (int r = 0; r < ListModel->rowCount(); ++r)
            if (ListModel->item(r, 0)->data(kIdRole).toLongLong() == ids.front())
                name = ListModel->item(r, 0)->text();
        QFileDialog dialog(this, CurrentLanguage.Export, initial, QStringLiteral("All (*)"));
        dialog.setObjectName(QStringLiteral("ExportDialog"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // The dialog does not ask about replacing an existing file.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
        dialog.selectFile(name);
        if (ExecDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        const QString file = dialog.selectedFiles().first();
        WriteRegString(QStringLiteral("InitialDir"), WithTrailingSeparator(QFileInfo(file).path()));
        ExportList = ids;
        ExportFilePath = file;
    } else {
        QFileDialog dialog(this, CurrentLanguage.SelectDirectory, initial);
        dialog.setObjectName(QStringLiteral("ExportFolderDialog"));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        if (ExecDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        // cleanPath drops a trailing separator, so path() gives the parent. For example
        // "/home/u/out/" becomes "/home/u/out"; "/home/u/" is stored as the next start, and the
        // target is "/home/u/out/".
        const QString folder = QDir::cleanPath(dialog.selectedFiles().first());
        // The folder that holds the chosen one, so the next dialog shows the choice again.
        WriteRegString(QStringLiteral("InitialDir"),
                       WithTrailingSeparator(QFileInfo(folder).path()));
        ExportList = ids;
        // The trailing separator lets ExportFiles build each path as target + name.
        ExportFilePath = WithTrailingSeparator(folder);
    }
    ExportFiles();
}

void TAttachmentPane::RenameAttachmentBtnClick() {
    const std::vector<qint64> ids = SelectedIds();
    if (ids.size() != 1 || !Writable())
        return;
    QStandardItem* item = nullptr;
    for (int r = 0; r < ListModel->rowCount(); ++r)
        if (ListModel->item(r, 0)->data(kIdRole).toLongLong() == ids.front())
            item = ListModel->item(r, 0);
    if (!item)
        return;
    // If a name is rejected, the dialog opens again with the rejected text. Cancelling at any
    // point leaves the name unchanged.
    QString name = item->text();
    for (;;) {
        if (!InputTextDialog(CurrentLanguage.Rename, CurrentLanguage.Name + QLatin1Char(':'), name,
                             this))
            return;
        if (IsValidFileName(name))
            break;
        ShowErrorMessage(this, CurrentLanguage.InvalidNameCharacters);
    }
    // The book first: a failed update leaves the caption as the book has it.
    RenameAttachment(*FForm->Database, ids.front(), name);
    item->setText(name);
    item->setToolTip(name);
}

void TAttachmentPane::DeleteAttachmentBtnClick() {
    const std::vector<qint64> ids = SelectedIds();
    // Rechecked here because the handler is public and can be called directly.
    if (ids.empty() || !Writable())
        return;
    if (!AskYesNo(this, CurrentLanguage.ConfirmDeleteAttachment))
        return;
    // The book, then the index, then the list are updated, in that order.
    DeleteAttachments(*FForm->Database, ids);
    for (qint64 id : ids)
        FIndex.Remove(id);
    // Rows are removed from the bottom up, so removing a row does not shift the rows still to be
    // checked.
    for (int r = ListModel->rowCount() - 1; r >= 0; --r)
        if (Selection->isRowSelected(r, QModelIndex()))
            ListModel->removeRow(r);
    ListViewChange();
}

void TAttachmentPane::ListViewDblClick() {
    const std::vector<qint64> ids = SelectedIds();
    if (ids.size() != 1)
        return;
    const qint64 id = ids.front();
    // Runs on the GUI thread. The name and data are read from the book, and the viewer's shared
    // instance shows them.
    const QString name = AttachmentName(*FForm->Database, id);
    TViewerForm::Viewer()->ShowAttachment(name, AttachmentData(*FForm->Database, id));
}

// ---- Workers --------------------------------------------------------------------------------

void TAttachmentPane::ImportFiles() {
    const qint64 memo = FForm->CurrentID.toLongLong();
    // Does nothing while a worker runs, in a read-only or closed book, or when no memo is current.
    if (ImportList.isEmpty() || !Writable() || Busy() || memo <= 0)
        return;
    // The worker gets its own copy of the list and the memo id taken now.
    const QStringList files = ImportList;
    TSQLiteDatabase* db = FForm->Database.get();
    StartWorker(CurrentLanguage.Add, [this, files, memo, db] {
        for (const QString& path : files) {
            const QString name = QFileInfo(path).fileName();
            QMetaObject::invokeMethod(
                this, [this, name] { ShowProgressFile(name); }, Qt::QueuedConnection);
            // The wrapped progress callback records the total that the import reports, so the new
            // row can show the file's size. Every step is still passed on to the throttled report
            // from WorkerControl.
            qint64 size = 0;
            TTransferControl control = WorkerControl();
            const auto report = control.Progress;
            control.Progress = [&size, report](qint64 done, qint64 total) {
                size = total;
                report(done, total);
            };
            qint64 id = 0;
            try {
                id = ImportAttachment(*db, memo, path, name, control);
            } catch (const EAttachmentTooLarge& e) {
                const QString file = e.FileName();
                const qint64 limit = e.Limit();
                // The message is built on the GUI thread, with the limit formatted for the locale.
                QMetaObject::invokeMethod(
                    this,
                    [this, file, limit] {
                        ShowWorkerError(CurrentLanguage.AttachmentTooLarge.arg(
                            file, QLocale().toString(limit)));
                    },
                    Qt::QueuedConnection);
                // After a failure the worker stops; files imported before it stay in the book.
                FCanceled = true;
                return;
            } catch (...) {
                const QString text = ExceptionMessage(std::current_exception());
                QMetaObject::invokeMethod(
                    this, [this, text] { ShowWorkerError(text); }, Qt::QueuedConnection);
                FCanceled = true;
                return;
            }
            if (id == 0)
                return; // cancelled: the earlier files stay
            QMetaObject::invokeMethod(
                this,
                [this, id, memo, name, size] {
                    FIndex.Add(id, memo);
                    if (FForm->CurrentID.toLongLong() == memo)
                        AddListItem({id, name, size});
                },
                Qt::QueuedConnection);
        }
    });
}

void TAttachmentPane::ExportFiles() {
    // Unlike an import, an export needs only a selection, not a writable book.
    if (ExportList.empty() || Busy())
        return;
    const std::vector<qint64> ids = ExportList;
    const QString target = ExportFilePath;
    TSQLiteDatabase* db = FForm->Database.get();
    StartWorker(CurrentLanguage.Export, [this, ids, target, db] {
        for (qint64 id : ids) {
            try {
                const QString name = AttachmentName(*db, id);
                QMetaObject::invokeMethod(
                    this, [this, name] { ShowProgressFile(name); }, Qt::QueuedConnection);
                QString path = target;
                // With a single id the target is already the full file path, and that file may be
                // replaced.
                if (ids.size() > 1) {
                    // Several go into a folder and never replace what is there.
                    if (!IsPlainFileName(name))
                        continue;
                    path = target + name;
                    // QFileInfo::exists follows links and is false for a dangling symlink, so
                    // isSymLink also catches that case. Either way the file is skipped.
                    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
                        continue;
                }
                // A false result ends the whole run; files written before stay in place.
                if (!ExportAttachment(*db, id, path, WorkerControl()))
                    return;
            } catch (...) {
                const QString text = ExceptionMessage(std::current_exception());
                QMetaObject::invokeMethod(
                    this, [this, text] { ShowWorkerError(text); }, Qt::QueuedConnection);
                FCanceled = true;
                return;
            }
        }
    });
}

TTransferControl TAttachmentPane::WorkerControl() {
    TTransferControl control;
    // The transfer polls this to learn that Cancel or StopWorker has asked it to stop.
    control.Cancelled = [this] { return FCanceled.load(); };
    // Progress goes to the window a step at a time, not for every chunk.
    auto last = std::make_shared<int>(-1);
    // The last value sits in a shared_ptr so that copies of this callback share it. Each call of
    // WorkerControl starts a fresh one, once per file.
    control.Progress = [this, last](qint64 done, qint64 total) {
        // The fraction is counted in thousandths. For example 512 KiB done of 1 MiB gives 500, and
        // further calls that still give 500 post nothing. A total of 0 counts as 1000.
        const int permille = total > 0 ? int(done * 1000 / total) : 1000;
        if (permille == *last)
            return;
        *last = permille;
        QMetaObject::invokeMethod(
            this, [this, done, total] { ShowProgress(done, total); }, Qt::QueuedConnection);
    };
    return control;
}

// Callers check Busy first: assigning a new thread to a joinable FWorker would call
// std::terminate.
void TAttachmentPane::StartWorker(const QString& action, std::function<void()> work) {
    FCanceled = false;
    FWorkerError.clear();
    ProgressActionLabel->setText(action);
    ProgressFileLabel->clear();
    ProgressBar1->setRange(0, 0); // moving until the first file reports its size
    ProgressCancelBtn->setEnabled(true);
    // Nothing of the window may be used meanwhile: its statements would wait for the worker.
    FPanelWasEnabled = FForm->BookPanel->isEnabled();
    FForm->BookPanel->setEnabled(false);
    ProgressPanel->show();
    ProgressPanel->raise();
    ProgressCancelBtn->setFocus();
    // Busy() is true from here until WorkerEnded joins. The thread's last step queues WorkerEnded
    // onto the GUI thread.
    FWorker = std::thread([this, work = std::move(work)] {
        work();
        QMetaObject::invokeMethod(this, &TAttachmentPane::WorkerEnded, Qt::QueuedConnection);
    });
}

void TAttachmentPane::WorkerEnded() {
    // Queued as the worker's last action, so the join waits at most for the thread to return.
    if (FWorker.joinable())
        FWorker.join();
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressPanel->hide();
    FForm->BookPanel->setEnabled(FPanelWasEnabled);
    ListViewChange();
    // The error is taken and cleared before the signal, so a new run started by a listener begins
    // with no stale error.
    const QString error = FWorkerError;
    FWorkerError.clear();
    // Listeners hear that the run ended before any modal error box opens.
    emit WorkerFinished();
    if (!error.isEmpty())
        ShowErrorMessage(FForm, error);
}

void TAttachmentPane::Cancel() {
    // Outside a run there is nothing to cancel, and the button keeps its state.
    if (!Busy())
        return;
    FCanceled = true;
    // The button is disabled once the request is made. The worker sees the flag through the
    // Cancelled callback and stops after its current chunk.
    ProgressCancelBtn->setEnabled(false);
}

void TAttachmentPane::StopWorker() {
    // Sets the flag unconditionally and blocks on the calling thread until the worker returns.
    FCanceled = true;
    if (FWorker.joinable())
        FWorker.join();
}

void TAttachmentPane::ShowProgressFile(const QString& name) {
    ProgressFileLabel->setText(name);
    // The bar moves without a value until the new file's first ShowProgress.
    ProgressBar1->setRange(0, 0);
}

void TAttachmentPane::ShowProgress(qint64 done, qint64 total) {
    if (total <= 0)
        return;
    // The 0-1000 range matches the thousandths that WorkerControl throttles on.
    ProgressBar1->setRange(0, 1000);
    ProgressBar1->setValue(int(done * 1000 / total));
}

void TAttachmentPane::ShowWorkerError(const QString& text) {
    // Shown once the progress panel is gone, from the window's side.
    if (FWorkerError.isEmpty())
        FWorkerError = text;
}
