// The memo toolbar's editing commands: formatting scripts run in the memo page, the colour,
// font, link, picture and table commands with their dialogs. The page reports every change
// it makes, so the commands rely on the save cycle of the memo page and never store anything.
#include "BookFrm.h"

#include "AppSettings.h"
#include "Browser.h"
#include "ColorDialog.h"
#include "EditScripts.h"
#include "FontFrm.h"
#include "ImageFrm.h"
#include "LangUtils.h"
#include "LinkFrm.h"
#include "MessageBoxes.h"
#include "PictureData.h"
#include "TableFrm.h"
#include "ToolImages.h"
#include "Utils.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLineEdit>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QWebEngineView>
#include <QtConcurrent>

namespace {
// Fills the list through ListFontFamilies and sorts it without regard to case, so a family written
// in lower case sits among its neighbours instead of after every capitalised name.
QStringList SortedFontFamilies() {
    QStringList families;
    ListFontFamilies(families);
    families.sort(Qt::CaseInsensitive);
    return families;
}
} // namespace

// The host's default list is the same sorted list; FontNameBtnClick asks the host when there is
// one and builds this list itself otherwise.
QStringList TBookHost::FontFamilies() const {
    return SortedFontFamilies();
}

// ---- The toolbar ----------------------------------------------------------------------------

// Which buttons design mode switches: the editing ones; the others are always usable, except
// the design-mode button itself, which follows the book's write access.
enum class TButtonKind { DesignMode, AlwaysOn, Edit };

// One row of the memo toolbar's table: what the button is called, where the window keeps it, its
// picture and hint, and what a click does.
struct TBookForm::TTextButton {
    const char* Name;
    // A pointer to a member, so one static table serves every window: each window's own field is
    // filled through it in CreateTextToolBar.
    QToolButton* TBookForm::*Button;
    TToolImage Image;
    // Read through CurrentLanguage at each SetTextToolBarLanguage call, so a language switch needs
    // no rebuilt table.
    const QString TLanguageTexts::*Hint;
    TButtonKind Kind;
    // CreateTextToolBar tests Click before Command, so a row with both runs only Click.
    void (TBookForm::*Click)();    // or null
    const char* Command = nullptr; // a plain execCommand, or null
    bool Checkable = false;
    // The buttons after this row go on the second toolbar; the row's own button is the last of the
    // first.
    bool EndsRow = false;
};

// CreateTextToolBar, SetTextToolBarLanguage and SetEditButtonsEnabled all walk this table, so a
// new button needs only its row and its field.
std::span<const TBookForm::TTextButton> TBookForm::TextButtons() {
    using K = TButtonKind;
    using T = TToolImage;
    using L = TLanguageTexts;
    // Built once, on the first call; the order of the rows is the order on the toolbars.
    // JustifyFullBtn ends the first row, so the list buttons onward start TextToolBar2.
    static const TTextButton buttons[] = {
        {"DesignModeBtn", &TBookForm::DesignModeBtn, T::DesignModeBtn, &L::DesignMode,
         K::DesignMode, &TBookForm::DesignModeBtnClick, nullptr, true},
        {"AttachmentBtn", &TBookForm::AttachmentBtn, T::AttachmentBtn, &L::Attachments, K::AlwaysOn,
         &TBookForm::AttachmentBtnClick, nullptr, true},
        {"PrintBtn", &TBookForm::PrintBtn, T::PrintBtn, &L::Print, K::AlwaysOn,
         &TBookForm::PrintBtnClick},
        {"PdfBtn", &TBookForm::PdfBtn, T::PdfBtn, &L::SaveAsPdf, K::AlwaysOn,
         &TBookForm::PdfBtnClick},
        {"ExportBtn", &TBookForm::ExportBtn, T::ExportBtn, &L::SaveAsHtml, K::AlwaysOn,
         &TBookForm::ExportBtnClick},
        {"CopyBtn", &TBookForm::CopyBtn, T::CopyBtn, &L::Copy, K::AlwaysOn,
         &TBookForm::CopyBtnClick},
        {"PasteBtn", &TBookForm::PasteBtn, T::PasteBtn, &L::Paste, K::Edit,
         &TBookForm::PasteBtnClick},
        {"UndoBtn", &TBookForm::UndoBtn, T::UndoBtn, &L::Undo, K::Edit, &TBookForm::UndoBtnClick},
        {"RedoBtn", &TBookForm::RedoBtn, T::RedoBtn, &L::Redo, K::Edit, &TBookForm::RedoBtnClick},
        {"BoldBtn", &TBookForm::BoldBtn, T::BoldBtn, &L::Bold, K::Edit, nullptr, "bold"},
        {"ItalicBtn", &TBookForm::ItalicBtn, T::ItalicBtn, &L::Italic, K::Edit, nullptr, "italic"},
        {"UnderlineBtn", &TBookForm::UnderlineBtn, T::UnderlineBtn, &L::Underlined, K::Edit,
         nullptr, "underline"},
        {"StrikethroughBtn", &TBookForm::StrikethroughBtn, T::StrikethroughBtn, &L::StrikeThrough,
         K::Edit, nullptr, "strikethrough"},
        {"JustifyLeftBtn", &TBookForm::JustifyLeftBtn, T::JustifyLeftBtn, &L::JustifyLeft, K::Edit,
         nullptr, "justifyLeft"},
        {"JustifyCenterBtn", &TBookForm::JustifyCenterBtn, T::JustifyCenterBtn, &L::Centered,
         K::Edit, nullptr, "justifyCenter"},
        {"JustifyRightBtn", &TBookForm::JustifyRightBtn, T::JustifyRightBtn, &L::JustifyRight,
         K::Edit, nullptr, "justifyRight"},
        {"JustifyFullBtn", &TBookForm::JustifyFullBtn, T::JustifyFullBtn, &L::JustifyBlock, K::Edit,
         nullptr, "justifyFull", false, true},
        {"UnorderedListBtn", &TBookForm::UnorderedListBtn, T::UnorderedListBtn, &L::BulletList,
         K::Edit, nullptr, "insertUnorderedList"},
        {"OrderedListBtn", &TBookForm::OrderedListBtn, T::OrderedListBtn, &L::NumberedList, K::Edit,
         nullptr, "insertOrderedList"},
        {"ForeColorBtn", &TBookForm::ForeColorBtn, T::ForeColorBtn, &L::TextColor, K::Edit,
         &TBookForm::ForeColorBtnClick},
        {"BackColorBtn", &TBookForm::BackColorBtn, T::BackColorBtn, &L::BackgroundColor, K::Edit,
         &TBookForm::BackColorBtnClick},
        {"FontNameBtn", &TBookForm::FontNameBtn, T::FontNameBtn, &L::FontType, K::Edit,
         &TBookForm::FontNameBtnClick},
        {"FontSizeBtn", &TBookForm::FontSizeBtn, T::FontSizeBtn, &L::FontSize, K::Edit,
         &TBookForm::FontSizeBtnClick},
        {"IndentBtn", &TBookForm::IndentBtn, T::IndentBtn, &L::AddIndent, K::Edit, nullptr,
         "indent"},
        {"OutdentBtn", &TBookForm::OutdentBtn, T::OutdentBtn, &L::RemoveIndent, K::Edit, nullptr,
         "outdent"},
        {"LinkBtn", &TBookForm::LinkBtn, T::LinkBtn, &L::Hyperlink, K::Edit,
         &TBookForm::LinkBtnClick},
        {"ImageBtn", &TBookForm::ImageBtn, T::ImageBtn, &L::Image, K::Edit,
         &TBookForm::ImageBtnClick},
        {"LineBtn", &TBookForm::LineBtn, T::LineBtn, &L::Line, K::Edit, nullptr,
         "insertHorizontalRule"},
        {"FormatBtn", &TBookForm::FormatBtn, T::FormatBtn, &L::Heading, K::Edit,
         &TBookForm::FormatBtnClick},
        {"TableBtn", &TBookForm::TableBtn, T::TableBtn, &L::Table, K::Edit,
         &TBookForm::TableBtnClick},
        {"RemoveFormatBtn", &TBookForm::RemoveFormatBtn, T::RemoveFormatBtn, &L::RemoveFormat,
         K::Edit, nullptr, "removeFormat"},
        {"SpellCheckBtn", &TBookForm::SpellCheckBtn, T::SpellCheckBtn, &L::SpellCheck, K::Edit,
         &TBookForm::SpellCheckBtnClick, nullptr, true},
    };
    return buttons;
}

namespace {

QToolBar* NewTextToolBar(QWidget* parent, const char* name) {
    auto* bar = new QToolBar(parent);
    bar->setObjectName(QLatin1String(name));
    bar->setIconSize(QSize(24, 24));
    // No spacing or padding, so the fixed-size buttons sit edge to edge.
    bar->setStyleSheet(QStringLiteral("QToolBar { spacing: 0px; padding: 0px; }"));
    return bar;
}

// Fixed captions: these are CSS and HTML names, not words of a language.
struct TMenuItem {
    // The action's object name; Caption is its shown text, and Value becomes the action's data and
    // the command's argument.
    const char* Name;
    const char* Caption;
    const char* Value;
};
// The value is the block tag handed to formatBlock; Normal turns the block back into a plain
// paragraph.
constexpr TMenuItem kFormatItems[] = {
    {"FormatNoneMenu", "Normal", "p"},
    {"FormatH1Menu", "H1", "h1"},
    {"FormatH2Menu", "H2", "h2"},
    {"FormatH3Menu", "H3", "h3"},
    {"FormatH4Menu", "H4", "h4"},
    {"FormatH5Menu", "H5", "h5"},
    {"FormatH6Menu", "H6", "h6"},
    {"FormatPreMenu", "PRE", "pre"},
    {"FormatAddressMenu", "ADDRESS", "address"},
};
// The sizes are the legacy font sizes 1 to 7, not CSS sizes.
constexpr TMenuItem kFontSizeItems[] = {
    {"FontSize1Menu", "x-small", "1"},   {"FontSize2Menu", "small", "2"},
    {"FontSize3Menu", "medium", "3"},    {"FontSize4Menu", "large", "4"},
    {"FontSize5Menu", "x-large", "5"},   {"FontSize6Menu", "xx-large", "6"},
    {"FontSize7Menu", "xxx-large", "7"},
};

// The program waits on a picture: the pointer says so while the window stays usable.
class TBusyCursor {
public:
    // The override cursors form a stack, so each object restores exactly the one it set; copying
    // is barred so nothing restores twice.
    TBusyCursor() { QApplication::setOverrideCursor(Qt::BusyCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor&) = delete;
    TBusyCursor& operator=(const TBusyCursor&) = delete;
};

} // namespace

// AddToolButton makes every button disabled, so only the AlwaysOn rows are usable right after
// this. The Edit rows wait for SetEditButtonsEnabled, and the design-mode button waits for the
// open book's write access.
void TBookForm::CreateTextToolBar(QBoxLayout* layout) {
    TextToolBar = NewTextToolBar(Panel3, "TextToolBar");
    TextToolBar2 = NewTextToolBar(Panel3, "TextToolBar2");
    QToolBar* bar = TextToolBar;
    for (const TTextButton& b : TextButtons()) {
        QToolButton* button = AddToolButton(bar, b.Name, b.Image, b.Checkable);
        // Replaces the 28 by 28 size that AddToolButton sets for the tree side.
        button->setFixedSize(31, 30);
        // Stores the new button in the window's field that the row names.
        this->*b.Button = button;
        if (b.Kind == TButtonKind::AlwaysOn)
            button->setEnabled(true);
        if (b.Click) {
            // The member pointer is copied into the lambda, so the connection depends on no table
            // row.
            const auto click = b.Click;
            connect(button, &QToolButton::clicked, this, [this, click] { (this->*click)(); });
        } else if (b.Command) {
            // The script is built once here, not at every click.
            const QString script = ExecCommandScript(QLatin1String(b.Command));
            connect(button, &QToolButton::clicked, this, [this, script] { RunEditScript(script); });
        }
        // The switch comes after the button is added, which keeps the EndsRow button on the first
        // row.
        if (b.EndsRow)
            bar = TextToolBar2;
    }
    layout->addWidget(TextToolBar);
    layout->addWidget(TextToolBar2);

    // Each action carries its Value as data; the triggered handlers below read it back from the
    // action that fired.
    auto makeMenu = [this](const char* name, std::span<const TMenuItem> items) {
        auto* menu = new QMenu(this);
        menu->setObjectName(QLatin1String(name));
        for (const TMenuItem& item : items) {
            QAction* a = menu->addAction(QLatin1String(item.Caption));
            a->setObjectName(QLatin1String(item.Name));
            a->setData(QLatin1String(item.Value));
        }
        return menu;
    };
    FormatMenu = makeMenu("FormatMenu", kFormatItems);
    FontSizeMenu = makeMenu("FontSizeMenu", kFontSizeItems);
    // Choosing H2, for example, runs ExecCommandScript("formatBlock", "h2").
    connect(FormatMenu, &QMenu::triggered, this, [this](QAction* a) {
        RunEditScript(ExecCommandScript(QStringLiteral("formatBlock"), a->data().toString()));
    });
    // The value is the legacy size number: choosing "large" sends "4".
    connect(FontSizeMenu, &QMenu::triggered, this, [this](QAction* a) {
        RunEditScript(ExecCommandScript(QStringLiteral("fontSize"), a->data().toString()));
    });
}

void TBookForm::SetTextToolBarLanguage() {
    for (const TTextButton& b : TextButtons()) {
        QToolButton* button = this->*b.Button;
        // The tooltip and the accessible name share one text, so screen readers hear what the hint
        // shows.
        button->setToolTip(CurrentLanguage.*b.Hint);
        button->setAccessibleName(CurrentLanguage.*b.Hint);
    }
}

// Touches the Edit rows only; the design-mode and always-on buttons keep their state.
void TBookForm::SetEditButtonsEnabled(bool on) {
    for (const TTextButton& b : TextButtons())
        if (b.Kind == TButtonKind::Edit)
            (this->*b.Button)->setEnabled(on);
}

void TBookForm::RunEditScript(const QString& script) {
    // The view may be missing, and then focus stays where it was.
    TextChromium->ExecuteJavaScript(script);
    // Typing goes on where the command left off.
    if (QWebEngineView* view = TextChromium->View())
        view->setFocus();
}

// ---- Browser edit actions -------------------------------------------------------------------

void TBookForm::CopyBtnClick() {
    TextChromium->Copy();
}

void TBookForm::PasteBtnClick() {
    TextChromium->Paste();
}

void TBookForm::UndoBtnClick() {
    TextChromium->Undo();
}

void TBookForm::RedoBtnClick() {
    TextChromium->Redo();
}

// ---- Colours, fonts, sizes and headings ------------------------------------------------------

void TBookForm::ForeColorBtnClick() {
    QColor color;
    // The colour is filled in only when ChooseColor returns true; a cancelled dialog runs nothing.
    if (ChooseColor(this, color))
        RunEditScript(ExecCommandScript(QStringLiteral("foreColor"), ColorText(color)));
}

void TBookForm::BackColorBtnClick() {
    QColor color;
    if (ChooseColor(this, color))
        RunEditScript(ExecCommandScript(QStringLiteral("backColor"), ColorText(color)));
}

void TBookForm::FontNameBtnClick() {
    // The callback holds a guarded pointer, so a list that outlives this window calls nothing on a
    // deleted form.
    TFontForm* list = TFontForm::Shared(FHost ? FHost->FontFamilies() : SortedFontFamilies());
    QPointer<TBookForm> self(this);
    list->FontSelected = [self] {
        if (self)
            self->FontSelected();
    };
    // The list opens one pixel below the button's lower-left corner, with the height of the memo
    // browser's area.
    list->ShowAt(FontNameBtn->mapToGlobal(QPoint(0, FontNameBtn->height() + 1)), TextCEF->height());
}

void TBookForm::FontSelected() {
    // Nothing is run when no list exists or no font is selected.
    TFontForm* list = TFontForm::Existing();
    const QString font = list ? list->SelectedFont() : QString();
    if (!font.isEmpty())
        RunEditScript(ExecCommandScript(QStringLiteral("fontName"), font));
}

void TBookForm::FontSizeBtnClick() {
    // Pops up at the button's lower-left corner, under the button.
    FontSizeMenu->popup(FontSizeBtn->mapToGlobal(QPoint(0, FontSizeBtn->height())));
}

void TBookForm::FormatBtnClick() {
    FormatMenu->popup(FormatBtn->mapToGlobal(QPoint(0, FormatBtn->height())));
}

// ---- Links and tables -----------------------------------------------------------------------

void TBookForm::LinkBtnClick() {
    TLinkForm dialog(this);
    if (ExecDialog(dialog) == QDialog::Accepted)
        RunEditScript(LinkScript(dialog.LinkEdit->text()));
}

// Columns and rows must parse as integers; every other field goes into the markup as the text
// typed.
void TBookForm::TableBtnClick() {
    TTableForm dialog(this);
    if (ExecDialog(dialog) != QDialog::Accepted)
        return;
    TTableValues table;
    // Walks pairs of an edit and the count it fills, so one error path serves both: "abc" in
    // Columns shows the InvalidInteger message with "abc", and no table is inserted.
    for (auto [edit, count] :
         {std::pair{dialog.ColumnsEdit, &table.Columns}, std::pair{dialog.RowsEdit, &table.Rows}}) {
        bool ok = false;
        *count = edit->text().toInt(&ok);
        if (!ok) {
            ShowErrorMessage(this, CurrentLanguage.InvalidInteger.arg(edit->text()));
            return;
        }
    }
    table.CellPadding = dialog.CellPaddingEdit->text();
    table.CellSpacing = dialog.CellSpacingEdit->text();
    table.Width = dialog.WidthEdit->text();
    table.Border = dialog.BorderEdit->text();
    table.BorderColor = dialog.BorderColorEdit->text();
    table.MarginLeft = dialog.MarginLeftEdit->text();
    table.MarginRight = dialog.MarginRightEdit->text();
    RunEditScript(InsertHtmlScript(TableMarkup(table)));
}

// ---- Pictures -------------------------------------------------------------------------------

template <class T, class Work, class Done> void TBookForm::RunPictureJob(Work work, Done done) {
    // The watcher is a child of the window and is handed to deleteLater once it reports its
    // result.
    auto* watcher = new QFutureWatcher<T>(this);
    // Shared with the finished handler, which drops it before calling done, so the pointer is
    // normal again before any dialog or message opens.
    auto busy = std::make_shared<TBusyCursor>();
    // Counts the jobs in flight; the handler takes the count back down first, before any check
    // that may return.
    ++FPictureJobs;
    // Mutable, because resetting the captured busy pointer changes the lambda's own copy.
    connect(watcher, &QFutureWatcher<T>::finished, this, [this, watcher, busy, done]() mutable {
        --FPictureJobs;
        const T result = watcher->result();
        watcher->deleteLater();
        busy.reset();
        // A window on its way out, or out of design mode, takes no picture any more.
        if (TextClosing || FCloseRequested || !DesignModeBtn->isChecked())
            return;
        done(result);
    });
    // The window may go before the work ends: the work holds nothing of it.
    watcher->setFuture(QtConcurrent::run(std::move(work)));
}

void TBookForm::ImageBtnClick() {
    static const char* const kFilters[][2] = {
        {"All", "gif png jpg jpeg bmp"},      {"GIF Image", "gif"},
        {"Portable Network Graphics", "png"}, {"JPEG Image File", "jpg"},
        {"JPEG Image File", "jpeg"},          {"Windows Bitmap File", "bmp"},
    };
    QStringList filters;
    // Each filter lists the lower-case and then the upper-case patterns, for example "GIF Image
    // (*.gif *.GIF)".
    for (const auto& f : kFilters) {
        // File names are matched case by case here: upper-case names need their own patterns.
        QStringList patterns;
        const QStringList extensions = QString::fromLatin1(f[1]).split(QLatin1Char(' '));
        for (const QString& e : extensions)
            patterns << QStringLiteral("*.") + e;
        for (const QString& e : extensions)
            patterns << QStringLiteral("*.") + e.toUpper();
        filters << QStringLiteral("%1 (%2)").arg(QLatin1String(f[0]),
                                                 patterns.join(QLatin1Char(' ')));
    }
    QFileDialog dialog(this, CurrentLanguage.Image,
                       ReadRegString(QStringLiteral("InitialDir"), DefaultInitialDir()));
    dialog.setObjectName(QStringLiteral("ImageFileDialog"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(filters);
    // The first filter, All, is the one shown at the start.
    dialog.selectNameFilter(filters.first());
    if (ExecDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString file = dialog.selectedFiles().first();
    // The folder is remembered, with a trailing separator, as the next start of this dialog and of
    // the export dialogs.
    WriteRegString(QStringLiteral("InitialDir"), WithTrailingSeparator(QFileInfo(file).path()));
    // The lower-case suffix: "Photo.JPG" gives "jpg".
    const QString type = QFileInfo(file).suffix().toLower();
    // The memo shown now; a picture decoded after the user moved to another memo is dropped
    // without a word.
    const qint64 memo = FShownMemo;
    RunPictureJob<TDecodedPicture>([file] { return DecodePictureFile(file); },
                                   [this, type, memo](const TDecodedPicture& picture) {
                                       if (FShownMemo == memo)
                                           PictureDecoded(picture, type);
                                   });
}

// A null image means decoding failed; the size dialog is skipped.
void TBookForm::PictureDecoded(const TDecodedPicture& picture, const QString& type) {
    if (picture.Image.isNull()) {
        ShowErrorMessage(this, CurrentLanguage.ErrorTryAgain);
        return;
    }
    // Taken again, because the dialog below is modal and the second job ends later still.
    const qint64 memo = FShownMemo;
    TImageForm dialog(this);
    // The dialog gets the picture's own size in iw and ih as well as in its edits.
    dialog.iw = picture.Image.width();
    dialog.ih = picture.Image.height();
    dialog.WidthEdit->setText(QString::number(dialog.iw));
    dialog.HeightEdit->setText(QString::number(dialog.ih));
    if (ExecDialog(dialog) != QDialog::Accepted)
        return;
    const QString valign = dialog.ValignComboBox->currentText();
    // A text that is no number gives 0 and is caught by the check below, as is a negative size.
    const int width = dialog.WidthEdit->text().toInt();
    const int height = dialog.HeightEdit->text().toInt();
    if (width <= 0 || height <= 0) {
        ShowErrorMessage(this, CurrentLanguage.ErrorTryAgain);
        return;
    }
    // Builds the script on a worker; an empty result shows an error even if the memo has changed
    // meanwhile, while inserting checks the memo first.
    RunPictureJob<std::optional<QString>>(
        [picture, type, valign, width, height] {
            return PictureScript(picture, type, valign, width, height);
        },
        [this, memo](const std::optional<QString>& script) {
            if (!script) {
                ShowErrorMessage(this, CurrentLanguage.ErrorTryAgain);
                return;
            }
            if (FShownMemo == memo)
                RunEditScript(*script);
        });
}
