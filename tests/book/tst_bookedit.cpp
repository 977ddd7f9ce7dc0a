/*
 * Tests the text toolbar of an open memo book. Each test builds a TMemoBook, opens it and places
 * selections through scripts run in the page with EvalJs. It then clicks toolbar buttons and
 * answers the dialogs they open from answers queued beforehand with AnswerNext and its wrappers.
 * Results are checked twice: first in the live page, polling because the page applies commands on
 * its own time, and then in the markup stored through the save cycle by StoredAfterSave. init
 * empties the answer queue and resets a few settings before each test, and cleanup requires that
 * none is left pending.
 */
#include "AppSettings.h"
#include "BookTestSupport.h"
#include "DialogTestSupport.h"
#include "FontFrm.h"
#include "ImageFrm.h"
#include "LangUtils.h"
#include "PageEncoding.h"
#include "TableFrm.h"

#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRegularExpression>
#include <QToolBar>
#include <QToolButton>

namespace {

// Makes the contents of the first element matching selector the page's selection.
bool SelectIn(TBookForm* f, const QString& selector) {
    // The script builds a range over the contents of the first match and makes it the page's only
    // selection range; its final true is what comes back. JsString quotes the selector so it
    // reaches the script as a string literal.
    return EvalJs(f->TextChromium,
                  QStringLiteral("var e=document.querySelector(%1);var r=document.createRange();"
                                 "r.selectNodeContents(e);var s=getSelection();"
                                 "s.removeAllRanges();s.addRange(r);true")
                      .arg(JsString(selector)))
        .toBool();
}

// The caret after the contents of the element.
bool CaretAfter(TBookForm* f, const QString& selector) {
    // Like SelectIn, but the range collapses to its end, so pasted or inserted content lands after
    // the element's text.
    return EvalJs(f->TextChromium,
                  QStringLiteral("var e=document.querySelector(%1);var r=document.createRange();"
                                 "r.selectNodeContents(e);r.collapse(false);var s=getSelection();"
                                 "s.removeAllRanges();s.addRange(r);true")
                      .arg(JsString(selector)))
        .toBool();
}

// Lets the page report its change, stores it through the save cycle and reads the row.
QString StoredAfterSave(TMemoBook& b) {
    // Each step waits up to 10 seconds, and a failed step returns a marker text instead of markup,
    // so the caller's contains checks fail and print it.
    if (!QTest::qWaitFor([&] { return b.Form->HasPendingEdit(); }, 10000))
        return QStringLiteral("<no change reported>");
    if (!b.Form->StorePendingEdit(10000))
        return QStringLiteral("<not stored>");
    return b.Stored(1);
}

// The closure fills the dialog's LinkEdit when it has one, then accepts, or rejects when ok is
// false; the returned record tells whether and how the dialog was shown.
std::shared_ptr<TDialogSeen> AnswerNextLink(const QString& text, bool ok = true) {
    return AnswerNext([text, ok](QDialog* d) {
        if (auto* edit = d->findChild<QLineEdit*>("LinkEdit"))
            edit->setText(text);
        ok ? d->accept() : d->reject();
    });
}

std::shared_ptr<TDialogSeen> AnswerNextFile(const QString& path) {
    return AnswerNext([path](QDialog* d) {
        // Any dialog other than a file dialog is rejected, so an unexpected dialog is closed
        // instead of waiting.
        if (auto* dialog = qobject_cast<QFileDialog*>(d)) {
            dialog->selectFile(path);
            // accept is called through QDialog, where it is public; the call still dispatches
            // virtually to the file dialog.
            static_cast<QDialog*>(dialog)->accept();
        } else {
            d->reject();
        }
    });
}

// Sets the image dialog's fields (an empty text leaves a field as preset) and confirms.
std::shared_ptr<TDialogSeen> AnswerNextImage(const QString& width, const QString& height,
                                             bool proportional = true,
                                             std::shared_ptr<QSize> preset = {}) {
    // Captures by value because the closure runs later, when the dialog opens; preset records the
    // fields as the dialog filled them, before any change here.
    return AnswerNext([=](QDialog* d) {
        auto* form = qobject_cast<TImageForm*>(d);
        if (!form) {
            d->reject();
            return;
        }
        if (preset)
            *preset = QSize(form->WidthEdit->text().toInt(), form->HeightEdit->text().toInt());
        form->ProportionalCheckBox->setChecked(proportional);
        if (!width.isEmpty())
            form->WidthEdit->setText(width);
        if (!height.isEmpty())
            form->HeightEdit->setText(height);
        form->accept();
    });
}

// One picture from stored markup: the media type of its data URL and the decoded bytes.
struct TStoredImage {
    QString MediaType;
    QByteArray Bytes;
};

// The pictures of stored markup, in order, from their data URLs.
QList<TStoredImage> StoredImages(const QString& markup) {
    QList<TStoredImage> images;
    // Group 1 is the media type between data: and ;base64, and group 2 the payload up to the
    // closing quote, so src="data:image/png;base64,AAAA" gives image/png and the bytes of AAAA.
    // The payload is percent-decoded before base64 decoding.
    static const QRegularExpression img(R"re(<img [^>]*src="data:([^;"]+);base64,([^"]*)")re");
    for (auto it = img.globalMatch(markup); it.hasNext();) {
        const auto m = it.next();
        images.append(
            {m.captured(1), QByteArray::fromBase64(
                                QUrl::fromPercentEncoding(m.captured(2).toLatin1()).toLatin1())});
    }
    return images;
}

// Buttons are found by the name suffix Btn on both toolbar rows, the first row first.
QList<QToolButton*> TextToolButtons(TBookForm* f) {
    return f->TextToolBar->findChildren<QToolButton*>(QRegularExpression("Btn$")) +
           f->TextToolBar2->findChildren<QToolButton*>(QRegularExpression("Btn$"));
}

QStringList EnabledTextButtons(TBookForm* f) {
    QStringList names;
    for (QToolButton* b : TextToolButtons(f))
        if (b->isEnabled())
            names << b->objectName();
    // Sorted, so the comparisons do not depend on toolbar order.
    names.sort();
    return names;
}

void ClickMenuItem(QMenu* menu, const char* name) {
    QAction* action = menu->findChild<QAction*>(QLatin1String(name));
    QVERIFY(action);
    // The item is clicked with the mouse at its centre inside the menu, as a user would; QVERIFY
    // leaves the function when no action has that name.
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
}

} // namespace

class TestBookEdit : public QObject {
    Q_OBJECT

private slots:
    // Settings persist between tests, so each one starts from the same read-only flag, colour and
    // default font size.
    void init() {
        ClearDialogAnswers();
        WriteRegBool("ReadOnly", true);
        WriteRegInteger("Color", 0);
        WriteRegString("DefaultFontSize", "medium");
    }
    void cleanup() { QCOMPARE(PendingDialogAnswers(), 0); }
    void toolbarLayout();
    void formattingStores();
    void fontList();
    void links();
    void table();
    void pictures();
    void pictureFailures();
    void enabling();
};

// The lists fix which buttons each row holds and in what order; every button also needs a tooltip,
// an icon and a 31 by 30 size.
void TestBookEdit::toolbarLayout() {
    TMemoBook b;
    QVERIFY(b.Open());
    QStringList first, second;
    for (QToolButton* btn :
         b.Form->TextToolBar->findChildren<QToolButton*>(QRegularExpression("Btn$")))
        first << btn->objectName();
    for (QToolButton* btn :
         b.Form->TextToolBar2->findChildren<QToolButton*>(QRegularExpression("Btn$")))
        second << btn->objectName();
    QCOMPARE(first,
             QStringList({"DesignModeBtn", "AttachmentBtn", "PrintBtn", "PdfBtn", "ExportBtn",
                          "CopyBtn", "PasteBtn", "UndoBtn", "RedoBtn", "BoldBtn", "ItalicBtn",
                          "UnderlineBtn", "StrikethroughBtn", "JustifyLeftBtn", "JustifyCenterBtn",
                          "JustifyRightBtn", "JustifyFullBtn"}));
    QCOMPARE(second,
             QStringList({"UnorderedListBtn", "OrderedListBtn", "ForeColorBtn", "BackColorBtn",
                          "FontNameBtn", "FontSizeBtn", "IndentBtn", "OutdentBtn", "LinkBtn",
                          "ImageBtn", "LineBtn", "FormatBtn", "TableBtn", "RemoveFormatBtn",
                          "SpellCheckBtn", "FindPreviousBtn", "FindNextBtn"}));
    // The two rows lie one above the other.
    QVERIFY(b.Form->TextToolBar2->geometry().top() >= b.Form->TextToolBar->geometry().bottom());
    for (QToolButton* btn : TextToolButtons(b.Form)) {
        QVERIFY2(!btn->toolTip().isEmpty(), qPrintable(btn->objectName()));
        QVERIFY2(!btn->icon().isNull(), qPrintable(btn->objectName()));
        QCOMPARE(btn->size(), QSize(31, 30));
    }
    QCOMPARE(b.Form->UnderlineBtn->toolTip(), CurrentLanguage.Underlined);
    QCOMPARE(b.Form->JustifyFullBtn->toolTip(), CurrentLanguage.JustifyBlock);
}

// One command per paragraph, a to e, is applied and checked in the page, and then everything is
// stored once and checked again in the markup.
void TestBookEdit::formattingStores() {
    TMemoBook b("<p id=\"a\">alpha</p><p id=\"b\">beta</p><p id=\"c\">gamma</p>"
                "<p id=\"d\">delta</p><p id=\"e\">epsilon</p>");
    // Size 3 is medium: on a page of another size the page marks it.
    WriteRegString("DefaultFontSize", "x-large");
    QVERIFY(b.Open());
    TChromium* page = b.Form->TextChromium;

    QVERIFY(SelectIn(b.Form, "#a"));
    b.Form->BoldBtn->click();
    QTRY_COMPARE(EvalJs(page, "document.querySelector('#a b') ? 1 : 0").toInt(), 1);
    // The browser's own undo and redo.
    b.Form->UndoBtn->click();
    QTRY_COMPARE(EvalJs(page, "document.querySelector('#a b') ? 1 : 0").toInt(), 0);
    b.Form->RedoBtn->click();
    QTRY_COMPARE(EvalJs(page, "document.querySelector('#a b') ? 1 : 0").toInt(), 1);
    // Copy and paste through the clipboard.
    QVERIFY(SelectIn(b.Form, "#a"));
    b.Form->CopyBtn->click();
    // The renderer fills the clipboard on its own time; a paste before that pastes nothing.
    QTRY_COMPARE(QGuiApplication::clipboard()->text(), QString("alpha"));
    QVERIFY(CaretAfter(b.Form, "#e"));
    b.Form->PasteBtn->click();
    QTRY_COMPARE(EvalJs(page, "document.querySelector('#e').textContent").toString(),
                 QString("epsilonalpha"));

    QVERIFY(SelectIn(b.Form, "#b"));
    b.Form->FormatBtn->click();
    QTRY_VERIFY(b.Form->FormatMenu->isVisible());
    // The format menu opens at the button's bottom-left corner.
    QCOMPARE(b.Form->FormatMenu->pos(),
             b.Form->FormatBtn->mapToGlobal(QPoint(0, b.Form->FormatBtn->height())));
    ClickMenuItem(b.Form->FormatMenu, "FormatH2Menu");
    QTRY_COMPARE(EvalJs(page, "document.querySelectorAll('h2').length").toInt(), 1);

    QVERIFY(SelectIn(b.Form, "#c"));
    b.Form->UnorderedListBtn->click();
    QTRY_COMPARE(EvalJs(page, "document.querySelectorAll('ul li').length").toInt(), 1);

    QVERIFY(SelectIn(b.Form, "#d"));
    // The returned colour is the one the dialog opened with; the first foreground dialog opens on
    // black.
    auto first = AnswerNextColor(QColor(255, 128, 0));
    b.Form->ForeColorBtn->click();
    QCOMPARE(*first, QColor(Qt::black));
    QTRY_COMPARE(EvalJs(page, "document.querySelector('#d font').getAttribute('color')")
                     .toString()
                     .toUpper(),
                 QString("#FF8000"));
    // The next colour dialog opens on that colour; cancelling it changes nothing.
    auto second = AnswerNextColor(QColor(0, 0, 255), false);
    b.Form->BackColorBtn->click();
    // The cancelled background dialog had opened on the orange chosen before; since it was
    // cancelled, the stored markup has no background, as checked at the end.
    QCOMPARE(*second, QColor(255, 128, 0));

    QVERIFY(SelectIn(b.Form, "#e"));
    b.Form->FontSizeBtn->click();
    QTRY_VERIFY(b.Form->FontSizeMenu->isVisible());
    ClickMenuItem(b.Form->FontSizeMenu, "FontSize3Menu");
    // The legacy size 3, not a CSS size.
    QTRY_COMPARE(EvalJs(page, "document.querySelector('#e font').getAttribute('size')").toString(),
                 QString("3"));

    QVERIFY(Settle(page));
    const QString stored = StoredAfterSave(b);
    QVERIFY2(stored.contains("<b>alpha</b>"), qPrintable(stored));
    QVERIFY2(stored.contains(QRegularExpression("<h2[^>]*>beta</h2>")), qPrintable(stored));
    QVERIFY2(stored.contains(QRegularExpression("<ul><li>gamma</li></ul>")), qPrintable(stored));
    QVERIFY2(stored.contains(QRegularExpression("<font color=\"#ff8000\">delta</font>",
                                                QRegularExpression::CaseInsensitiveOption)),
             qPrintable(stored));
    // Paragraph e received the pasted alpha earlier, so the size-3 font wraps both epsilon and
    // alpha.
    QVERIFY2(stored.contains(QRegularExpression("<font size=\"3\">epsilon.*alpha.*</font>")),
             qPrintable(stored));
    QVERIFY(!stored.contains("background"));
}

void TestBookEdit::fontList() {
    TMemoBook b("<p id=\"a\">alpha</p>");
    QVERIFY(b.Open());
    TChromium* page = b.Form->TextChromium;

    // A click elsewhere closes the list without a command.
    QVERIFY(SelectIn(b.Form, "#a"));
    b.Form->FontNameBtn->click();
    TFontForm* list = TFontForm::Existing();
    QVERIFY(list);
    QTRY_VERIFY(list->isVisible());
    // The list is its own window, placed one pixel below the button and as tall as the text area.
    QCOMPARE(list->geometry().topLeft(),
             b.Form->FontNameBtn->mapToGlobal(QPoint(0, b.Form->FontNameBtn->height() + 1)));
    QCOMPARE(list->height(), b.Form->TextCEF->height());
    QVERIFY(list->FontListBox->count() > 0);
    // The click lands on the tree area of the host window, outside the list.
    QTest::mouseClick(b.Host->windowHandle(), Qt::LeftButton, {},
                      b.Form->TreeCEF->mapTo(b.Host.get(), b.Form->TreeCEF->rect().center()));
    QTRY_VERIFY(!list->isVisible());
    QVERIFY(Settle(page));
    QVERIFY(!b.Form->HasPendingEdit());

    // Picking an entry sets it as the selection's font, exactly as listed.
    QVERIFY(SelectIn(b.Form, "#a"));
    b.Form->FontNameBtn->click();
    QTRY_VERIFY(list->isVisible());
    // A middle entry is scrolled into view and clicked with the mouse, so the face on the page
    // must equal that entry's text.
    QListWidgetItem* item = list->FontListBox->item(list->FontListBox->count() / 2);
    list->FontListBox->scrollToItem(item);
    QTest::mouseClick(list->FontListBox->viewport(), Qt::LeftButton, {},
                      list->FontListBox->visualItemRect(item).center());
    QTRY_VERIFY(!list->isVisible());
    QTRY_COMPARE(EvalJs(page, "document.querySelector('#a font').getAttribute('face')").toString(),
                 item->text());
    QVERIFY2(StoredAfterSave(b).contains("<font face="), qPrintable(b.Stored(1)));
}

void TestBookEdit::links() {
    TMemoBook b(
        "<p><span id=\"a\">one</span> <span id=\"b\">two</span> <span id=\"c\">three</span> "
        "<a id=\"d\" href=\"http://x.invalid/\">four</a> <span id=\"e\">five</span></p>");
    QVERIFY(b.Open());
    TChromium* page = b.Form->TextChromium;
    // Finds the first link whose text equals the given text and returns its href attribute, or an
    // empty string when there is none.
    const auto href = [&](const char* text) {
        return EvalJs(page, QStringLiteral("var a=[...document.querySelectorAll('a')].find("
                                           "x=>x.textContent===%1);a?a.getAttribute('href'):''")
                                .arg(JsString(QLatin1String(text))))
            .toString();
    };

    QVERIFY(SelectIn(b.Form, "#a"));
    auto seen = AnswerNextLink("intranet");
    b.Form->LinkBtn->click();
    QVERIFY(seen->Shown);
    QCOMPARE(seen->Title, CurrentLanguage.Hyperlink);
    // A bare word gets a colon appended: intranet becomes intranet:.
    QTRY_COMPARE(href("one"), QString("intranet:"));

    QVERIFY(SelectIn(b.Form, "#b"));
    AnswerNextLink("https://example.org/?q=1&r=2");
    b.Form->LinkBtn->click();
    QTRY_COMPARE(href("two"), QString("https://example.org/?q=1&r=2"));

    // Quotes, a script end and a backslash reach the page as typed.
    const QString hostile = R"(x:"a" 'b'</script>\ü)";
    QVERIFY(SelectIn(b.Form, "#c"));
    AnswerNextLink(hostile);
    b.Form->LinkBtn->click();
    QTRY_COMPARE(href("three"), hostile);

    QVERIFY(SelectIn(b.Form, "#d"));
    AnswerNextLink("");
    b.Form->LinkBtn->click();
    // An empty link text on the existing link removes the link element; its text four stays, as
    // the stored checks confirm.
    QTRY_COMPARE(EvalJs(page, "document.querySelector('#d') ? 1 : 0").toInt(), 0);

    // Cancel leaves the page as it is.
    QVERIFY(Settle(page));
    const QString before = b.Body();
    QVERIFY(SelectIn(b.Form, "#e"));
    AnswerNextLink("cancelled:", false);
    b.Form->LinkBtn->click();
    QVERIFY(Settle(page));
    QCOMPARE(b.Body(), before);

    const QString stored = StoredAfterSave(b);
    // In the stored markup, the ampersand and the double quotes in href are escaped, while the
    // single quotes, </script>, the backslash and ü stay as typed.
    QVERIFY2(stored.contains("<a href=\"intranet:\">one</a>"), qPrintable(stored));
    QVERIFY2(stored.contains("<a href=\"https://example.org/?q=1&amp;r=2\">two</a>"),
             qPrintable(stored));
    QVERIFY2(stored.contains("<a href=\"x:&quot;a&quot; 'b'</script>\\ü\">three</a>"),
             qPrintable(stored));
    QVERIFY2(!stored.contains("x.invalid") && stored.contains("four"), qPrintable(stored));
    QVERIFY(!stored.contains("cancelled"));
}

void TestBookEdit::table() {
    TMemoBook b("<p id=\"a\">alpha</p>");
    QVERIFY(b.Open());
    TChromium* page = b.Form->TextChromium;

    // An empty row count is refused with a message; nothing is inserted.
    QVERIFY(CaretAfter(b.Form, "#a"));
    // An emptied row count fails with InvalidInteger filled in with the empty text, and the page
    // reports no edit.
    AnswerNext([](QDialog* d) {
        d->findChild<QLineEdit*>("RowsEdit")->clear();
        d->accept();
    });
    auto error = AnswerNextMessageBox();
    b.Form->TableBtn->click();
    QCOMPARE(error->Text, CurrentLanguage.InvalidInteger.arg(""));
    QCOMPARE(error->Icon, QMessageBox::Critical);
    QVERIFY(Settle(page));
    QVERIFY(!b.Form->HasPendingEdit());

    QVERIFY(CaretAfter(b.Form, "#a"));
    // 2 rows by 3 columns give 6 cells, each stored as a non-breaking space; the padding, spacing
    // and border are checked as stored though this dialog does not set them.
    auto seen = AnswerNext([](QDialog* d) {
        auto* form = qobject_cast<TTableForm*>(d);
        form->RowsEdit->setText("2");
        form->ColumnsEdit->setText("3");
        form->MarginLeftEdit->setText("10px");
        form->accept();
    });
    b.Form->TableBtn->click();
    QCOMPARE(seen->Title, CurrentLanguage.Table);
    QTRY_COMPARE(EvalJs(page, "document.querySelectorAll('td').length").toInt(), 6);
    const QString stored = StoredAfterSave(b);
    QCOMPARE(stored.count("<td>&nbsp;</td>"), 6);
    QCOMPARE(stored.count("<tr>"), 2);
    QCOMPARE(stored.count("<table"), 1);
    // The cells must be grouped as two rows of three in sequence, not only counted.
    QVERIFY2(stored.contains(QRegularExpression("(<tr>(<td>&nbsp;</td>){3}</tr>){2}")),
             qPrintable(stored));
    QVERIFY2(stored.contains("cellpadding=\"3\" cellspacing=\"3\""), qPrintable(stored));
    QVERIFY2(stored.contains("margin-left:10px"), qPrintable(stored));
    QVERIFY2(stored.contains("solid #cccccc"), qPrintable(stored));
}

void TestBookEdit::pictures() {
    TMemoBook b("<p id=\"a\">alpha</p><p id=\"b\">beta</p>");
    TTempFolder folder;
    const QByteArray png = EncodedImage(TestPicture(400, 200), "PNG");
    WriteTestFile(folder.File("pic.png"), png);
    WriteTestFile(folder.File("photo.JPG"), EncodedImage(TestPicture(300, 200), "JPEG"));
    // InitialDir starts at the default and, after a pick, holds the picture's folder with a
    // trailing slash.
    WriteRegString("InitialDir", DefaultInitialDir());
    QVERIFY(b.Open());
    TChromium* page = b.Form->TextChromium;

    // At its natural size the picture is the file itself.
    QVERIFY(CaretAfter(b.Form, "#a"));
    auto file = AnswerNextFile(folder.File("pic.png"));
    auto preset = std::make_shared<QSize>();
    // Empty width and height keep the preset fields, which the closure records: the picture's
    // natural 400 by 200.
    AnswerNextImage({}, {}, true, preset);
    b.Form->ImageBtn->click();
    QVERIFY(file->Shown);
    // The picture appears in the page only after loading, so the wait allows up to 20 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(EvalJs(page, "document.images.length").toInt(), 1, 20000);
    QCOMPARE(*preset, QSize(400, 200));
    QCOMPARE(ReadRegString("InitialDir", ""), folder.Path() + "/");

    // Rescaled, with the proportional rule; the type comes from the lower-cased extension.
    QVERIFY(CaretAfter(b.Form, "#b"));
    AnswerNextFile(folder.File("photo.JPG"));
    // Only the width is set; with the proportional rule the 300 by 200 JPEG becomes 150 wide and
    // 200·150/300 = 100 high.
    AnswerNext([](QDialog* d) {
        auto* form = qobject_cast<TImageForm*>(d);
        form->ValignComboBox->setCurrentText("text-top");
        form->WidthEdit->setText("150");
        form->accept();
    });
    b.Form->ImageBtn->click();
    QTRY_COMPARE_WITH_TIMEOUT(EvalJs(page, "document.images.length").toInt(), 2, 20000);
    // The save waits until the form reports no picture work in progress.
    QTRY_VERIFY(!b.Form->PictureBusy());

    const QString stored = StoredAfterSave(b);
    const QList<TStoredImage> images = StoredImages(stored);
    QCOMPARE(images.size(), 2);
    QCOMPARE(images[0].MediaType, QString("image/png"));
    // The unscaled PNG is stored byte for byte, while the rescaled picture is encoded again, so
    // only its size is compared; its type image/jpg comes from the lower-cased extension.
    QCOMPARE(images[0].Bytes, png);
    QCOMPARE(images[1].MediaType, QString("image/jpg"));
    QCOMPARE(QImage::fromData(images[1].Bytes).size(), QSize(150, 100));
    // The page writes the style back in its own notation.
    QCOMPARE(EvalJs(page, "[...document.images].map(i=>i.style.verticalAlign).join()").toString(),
             QString("middle,text-top"));
    // The stored style may or may not have a space after the colon; the first picture carries
    // middle without the test setting it.
    QCOMPARE(stored.count(QRegularExpression("style=\"vertical-align: ?(middle|text-top);\"")), 2);
}

// Three inserts that fail or are cancelled; none of them may change the page body or leave a
// pending edit.
void TestBookEdit::pictureFailures() {
    TMemoBook b;
    TTempFolder folder;
    WriteTestFile(folder.File("broken.png"), "this is not a picture");
    WriteTestFile(folder.File("pic.png"), EncodedImage(TestPicture(40, 20), "PNG"));
    QVERIFY(b.Open());
    TChromium* page = b.Form->TextChromium;
    const QString before = b.Body();

    // A file that cannot be decoded.
    AnswerNextFile(folder.File("broken.png"));
    auto error = AnswerNextMessageBox();
    b.Form->ImageBtn->click();
    QTRY_VERIFY_WITH_TIMEOUT(error->Shown, 20000);
    QCOMPARE(error->Text, CurrentLanguage.ErrorTryAgain);

    // A width of 0.
    AnswerNextFile(folder.File("pic.png"));
    // Proportional is off, so the width of 0 stays as typed instead of being derived from the
    // height.
    AnswerNextImage("0", "20", false);
    error = AnswerNextMessageBox();
    b.Form->ImageBtn->click();
    QTRY_VERIFY_WITH_TIMEOUT(error->Shown, 20000);
    QCOMPARE(error->Text, CurrentLanguage.ErrorTryAgain);

    // The image dialog cancelled.
    AnswerNextFile(folder.File("pic.png"));
    AnswerNext([](QDialog* d) { d->reject(); });
    b.Form->ImageBtn->click();
    // A cancelled image dialog shows no message, so the test waits for the picture work to end and
    // the answer queue to empty instead.
    QTRY_VERIFY_WITH_TIMEOUT(!b.Form->PictureBusy() && PendingDialogAnswers() == 0, 20000);

    QVERIFY(Settle(page));
    QCOMPARE(b.Body(), before);
    QVERIFY(!b.Form->HasPendingEdit());
}

void TestBookEdit::enabling() {
    // All text toolbar buttons, sorted as EnabledTextButtons returns them; every one is enabled
    // while editing a writable book.
    const QStringList editing{
        "AttachmentBtn",  "BackColorBtn",     "BoldBtn",         "CopyBtn",
        "DesignModeBtn",  "ExportBtn",        "FindNextBtn",     "FindPreviousBtn",
        "FontNameBtn",    "FontSizeBtn",      "ForeColorBtn",    "FormatBtn",
        "ImageBtn",       "IndentBtn",        "ItalicBtn",       "JustifyCenterBtn",
        "JustifyFullBtn", "JustifyLeftBtn",   "JustifyRightBtn", "LineBtn",
        "LinkBtn",        "OrderedListBtn",   "OutdentBtn",      "PasteBtn",
        "PdfBtn",         "PrintBtn",         "RedoBtn",         "RemoveFormatBtn",
        "SpellCheckBtn",  "StrikethroughBtn", "TableBtn",        "UnderlineBtn",
        "UndoBtn",        "UnorderedListBtn"};
    {
        TMemoBook b;
        QVERIFY(b.Open());
        QCOMPARE(EnabledTextButtons(b.Form), editing);
        // DesignModeBtn toggles editing: off leaves itself plus the copying, find and output
        // buttons; a second click restores the full set.
        b.Form->DesignModeBtn->click();
        QCOMPARE(EnabledTextButtons(b.Form),
                 QStringList({"AttachmentBtn", "CopyBtn", "DesignModeBtn", "ExportBtn",
                              "FindNextBtn", "FindPreviousBtn", "PdfBtn", "PrintBtn"}));
        b.Form->DesignModeBtn->click();
        QCOMPARE(EnabledTextButtons(b.Form), editing);
    }
    TMemoBook b;
    // With the file made read-only, the book opens read-only and even DesignModeBtn stays
    // disabled.
    QFile::setPermissions(b.Path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    QVERIFY(b.Open());
    QVERIFY(b.Form->BookReadOnly);
    QCOMPARE(EnabledTextButtons(b.Form),
             QStringList({"AttachmentBtn", "CopyBtn", "ExportBtn", "FindNextBtn", "FindPreviousBtn",
                          "PdfBtn", "PrintBtn"}));
}

FOLIONEST_BROWSER_TEST_MAIN(TestBookEdit)
#include "tst_bookedit.moc"
