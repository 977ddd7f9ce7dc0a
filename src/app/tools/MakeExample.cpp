// Writes the example book that the first start copies into the user directory: an unencrypted
// book whose memos show a new user what a book can hold. Runs on the build host:
//     make_example <output file>

#include "BookStore.h"
#include "SQLiteWrap.h"

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QString>

#include <cstdio>
#include <exception>
#include <stdexcept>

namespace {

// A small landscape, drawn without text so that no font or display is needed on the build host.
QByteArray LandscapePng() {
    QImage image(240, 160, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);

    QLinearGradient sky(0, 0, 0, 110);
    sky.setColorAt(0, QColor(0x4a, 0x90, 0xd9));
    sky.setColorAt(1, QColor(0xcf, 0xe8, 0xf7));
    p.fillRect(image.rect(), sky);

    QRadialGradient sun(180, 42, 26);
    sun.setColorAt(0, QColor(0xff, 0xf4, 0xa3));
    sun.setColorAt(1, QColor(0xf5, 0xb3, 0x2a));
    p.setBrush(sun);
    p.drawEllipse(QPointF(180, 42), 22, 22);

    QPainterPath farHills(QPointF(0, 160));
    farHills.lineTo(0, 100);
    farHills.cubicTo(50, 70, 90, 75, 130, 98);
    farHills.cubicTo(170, 118, 210, 80, 240, 90);
    farHills.lineTo(240, 160);
    farHills.closeSubpath();
    p.setBrush(QColor(0x6a, 0xa8, 0x4f));
    p.drawPath(farHills);

    QPainterPath nearHills(QPointF(0, 160));
    nearHills.lineTo(0, 128);
    nearHills.cubicTo(60, 108, 120, 140, 170, 124);
    nearHills.cubicTo(200, 115, 225, 118, 240, 122);
    nearHills.lineTo(240, 160);
    nearHills.closeSubpath();
    p.setBrush(QColor(0x3d, 0x7a, 0x32));
    p.drawPath(nearHills);

    // A tree on the near hill.
    p.setBrush(QColor(0x6b, 0x45, 0x23));
    p.drawRect(QRectF(54, 100, 6, 18));
    p.setBrush(QColor(0x2e, 0x5e, 0x26));
    p.drawEllipse(QPointF(57, 94), 15, 15);
    p.end();

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        throw std::runtime_error("cannot encode the example picture");
    return png;
}

QString WelcomeMemo() {
    return QStringLiteral(
        "<h1>Welcome to Folionest</h1>"
        "<p>Folionest keeps your notes in <b>books</b>. A book is one single file with the "
        "extension <i>.qn</i>. It holds a tree of <b>memos</b>, which you see on the left, and "
        "every memo is a page of formatted text that can also carry files, its "
        "<b>attachments</b>.</p>"
        "<p>A book can be protected by a password. The whole file is then encrypted with "
        "<a href=\"https://www.zetetic.net/sqlcipher/\">SQLCipher</a>, and nobody can read it "
        "without the password. This example book has no password.</p>"
        "<h2>Editing</h2>"
        "<p>The button <b>Design mode</b> on the toolbar above this page switches editing on and "
        "off. While it is on, you type right into the page; while it is off, the page is only "
        "shown, and a click on a link opens it in your web browser. Changes are saved "
        "automatically.</p>"
        "<p>Text can be <b>bold</b>, <i>italic</i>, <u>underlined</u>, <strike>struck "
        "through</strike>, <font color=\"#c0392b\">coloured</font> or <span "
        "style=\"background-color: #fff3a0;\">marked</span>. Lists come with bullets:</p>"
        "<ul><li>a memo for every topic</li><li>sub memos for the details</li>"
        "<li>attachments for the files that belong to them</li></ul>"
        "<p>or with numbers:</p>"
        "<ol><li>Select some text.</li><li>Click a button of the toolbar.</li>"
        "<li>Done.</li></ol>"
        "<p>The other memos of this book show more. This book is your own copy of the example: "
        "change it, add to it or delete what you do not need.</p>");
}

QString FormattingMemo() {
    return QStringLiteral(
        "<h1>Formatting</h1>"
        "<p>Select text in design mode and use the buttons of the toolbar. Their hints tell "
        "what they do.</p>"
        "<h2>Headings</h2>"
        "<p>The button <b>Heading</b> turns a paragraph into a heading of six sizes, like the "
        "two headings of this memo.</p>"
        "<h2>Fonts and colours</h2>"
        "<p><b>Font type</b> and <b>Font size</b> change the look of the selected text: "
        "<font face=\"Georgia, serif\">a serif font</font>, <font face=\"monospace\">a "
        "typewriter font</font>, <font size=\"2\">small</font> and <font size=\"5\">large</font>. "
        "<b>Text color</b> and <b>Background color</b> colour it: <font "
        "color=\"#1e7b34\">green</font>, <font color=\"#1f5fbf\">blue</font>, <span "
        "style=\"background-color: #d6ecff;\">on a light blue background</span>.</p>"
        "<h2>Paragraphs</h2>"
        "<p style=\"text-align: center;\">A centered paragraph.</p>"
        "<p style=\"text-align: right;\">A paragraph justified right.</p>"
        "<blockquote style=\"margin: 0 0 0 40px; border: none; padding: 0px;\"><p>An indented "
        "paragraph: <b>Add indent</b> moves it to the right, <b>Remove indent</b> back.</p>"
        "</blockquote>"
        "<p>The button <b>Line</b> draws a horizontal line:</p>"
        "<hr>"
        "<p><b>Remove format</b> turns the selected text back into plain text. The sub memos of "
        "this memo show tables and pictures.</p>");
}

QString TablesMemo() {
    return QStringLiteral(
        "<h1>Tables</h1>"
        "<p>The button <b>Table</b> inserts a table. Choose the number of columns and rows, the "
        "cell padding and spacing, the width and the border. Then type into the cells like "
        "anywhere else on the page.</p>"
        "<table border=\"1\" cellpadding=\"6\" cellspacing=\"0\" style=\"width: 80%; "
        "border-collapse: collapse; border-color: #7f8c8d;\">"
        "<tbody>"
        "<tr style=\"background-color: #dfe9f5;\"><th>Book</th><th>Author</th><th>Year</th>"
        "<th>Read</th></tr>"
        "<tr><td>Pride and Prejudice</td><td>Jane Austen</td><td>1813</td><td>yes</td></tr>"
        "<tr><td>Moby-Dick</td><td>Herman Melville</td><td>1851</td><td>no</td></tr>"
        "<tr><td>The Name of the Rose</td><td>Umberto Eco</td><td>1980</td><td>yes</td></tr>"
        "</tbody></table>"
        "<p>A table can hold any formatting, lists and pictures in its cells.</p>");
}

QString PicturesMemo(const QByteArray& png) {
    return QStringLiteral(
               "<h1>Pictures</h1>"
               "<p>The button <b>Image</b> inserts a picture from a file (GIF, PNG, JPEG or "
               "BMP). The picture is stored inside the memo, so the book stays one single file. "
               "Before it is inserted you can change its width and height, with or without its "
               "proportions, and choose how it is aligned with the text around it.</p>"
               "<p><img style=\"vertical-align:middle;\" src=\"data:image/png;base64,%1\" "
               "alt=\"A landscape with hills, a tree and the sun\"></p>"
               "<p>Pictures take room in the book: large photos are best made smaller on "
               "inserting, or kept as attachments.</p>")
        .arg(QString::fromLatin1(png.toBase64()));
}

QString AttachmentsMemo() {
    return QStringLiteral(
        "<h1>Attachments</h1>"
        "<p>Any file can be stored inside a book, under the memo it belongs to. The list below "
        "this page shows the attachments of the memo you are reading: this memo carries the "
        "file <i>Readme.txt</i>.</p>"
        "<ul>"
        "<li><b>Add</b> stores files in the book. You can also drop files from the file manager "
        "onto the list.</li>"
        "<li><b>Open</b>, or a double click, shows the file.</li>"
        "<li><b>Export</b> saves copies of the selected files to a folder of your choice.</li>"
        "<li><b>Rename</b> and <b>Delete</b> act on the selected files.</li>"
        "<li><b>Layout</b> shows the list with details, small symbols or large symbols.</li>"
        "</ul>"
        "<p>The button <b>Attachments</b> on the toolbar above this page hides and shows the "
        "list. Deleting a memo deletes its attachments too.</p>");
}

QString TreeMemo() {
    return QStringLiteral(
        "<h1>Keyboard and tree</h1>"
        "<h2>The memo tree</h2>"
        "<p>The buttons above the tree act on the selected memo:</p>"
        "<ul>"
        "<li><b>Create memo</b> adds a new memo after it, <b>Create sub memo</b> adds one "
        "under it.</li>"
        "<li><b>Rename</b> gives it a new name.</li>"
        "<li><b>Delete</b> removes it together with all its sub memos and their "
        "attachments.</li>"
        "<li><b>Move up</b> and <b>Move down</b> move it among its neighbours.</li>"
        "<li><b>Move above</b> takes it out of its parent memo and places it before the "
        "parent.</li>"
        "<li><b>Move below</b> makes it a sub memo of a neighbouring memo.</li>"
        "</ul>"
        "<p>The same commands are in the menu of a right click on the tree. A memo can also be "
        "dragged with the mouse and dropped at another place, with all its sub memos. The "
        "triangle before a memo shows or hides its sub memos. The book remembers which memos "
        "are open and which memo you read last.</p>"
        "<h2>Keyboard</h2>"
        "<p>In design mode the common keys of text editing work on the page:</p>"
        "<table border=\"1\" cellpadding=\"4\" cellspacing=\"0\" style=\"border-collapse: "
        "collapse; border-color: #7f8c8d;\"><tbody>"
        "<tr><td>Ctrl+C, Ctrl+X, Ctrl+V</td><td>copy, cut and paste</td></tr>"
        "<tr><td>Ctrl+Z</td><td>undo</td></tr>"
        "<tr><td>Ctrl+B, Ctrl+I, Ctrl+U</td><td>bold, italic, underlined</td></tr>"
        "<tr><td>Ctrl+A</td><td>select all</td></tr>"
        "</tbody></table>"
        "<h2>Books</h2>"
        "<p>The first tab, <b>Books</b>, lists the books you know. A click on a book opens it in "
        "a tab of its own, a click on its path shows the file in the file manager. The menu "
        "button at the top left creates a new book or opens one from a file; a book file "
        "dropped onto the list opens as well.</p>");
}

QByteArray ReadmeText() {
    return QByteArrayLiteral(
        "This is Readme.txt, an attachment of the memo \"Attachments\" in Example.qn.\n"
        "\n"
        "Attachments are stored inside the book file, byte for byte, so a book keeps its\n"
        "notes and files together. Open, export, rename or delete this file with the buttons\n"
        "above the attachment list.\n");
}

class TExampleWriter {
public:
    explicit TExampleWriter(TSQLiteDatabase& db) : FDB(db) {}

    qint64 AddMemo(qint64 parent, const QString& name, const QString& body) {
        const int position = FNextIndex[parent]++;
        FDB.AddParamText(QStringLiteral(":nme"), name);
        FDB.AddParamBlob(QStringLiteral(":dat"), Utf16LeBytes(body));
        FDB.ExecSQL(QStringLiteral("INSERT INTO memos (pid,idx,exp,nme,dat) VALUES "
                                   "(%1,%2,1,:nme,:dat)")
                        .arg(parent)
                        .arg(position));
        return FDB.LastInsertRowID();
    }

    void AddAttachment(qint64 memo, const QString& name, const QByteArray& data) {
        FDB.AddParamText(QStringLiteral(":nme"), name);
        FDB.AddParamBlob(QStringLiteral(":dat"), data);
        FDB.ExecSQL(QStringLiteral("INSERT INTO attachments (pid,sze,nme,dat) VALUES "
                                   "(%1,%2,:nme,:dat)")
                        .arg(memo)
                        .arg(data.size()));
    }

private:
    TSQLiteDatabase& FDB;
    QHash<qint64, int> FNextIndex;
};

void WriteExample(const QString& fileName) {
    TSQLiteDatabase db(fileName);
    CreateBookTables(db);
    TExampleWriter book(db);
    const qint64 welcome = book.AddMemo(0, QStringLiteral("Welcome"), WelcomeMemo());
    const qint64 formatting = book.AddMemo(0, QStringLiteral("Formatting"), FormattingMemo());
    book.AddMemo(formatting, QStringLiteral("Tables"), TablesMemo());
    book.AddMemo(formatting, QStringLiteral("Pictures"), PicturesMemo(LandscapePng()));
    const qint64 attachments = book.AddMemo(0, QStringLiteral("Attachments"), AttachmentsMemo());
    book.AddAttachment(attachments, QStringLiteral("Readme.txt"), ReadmeText());
    book.AddMemo(0, QStringLiteral("Keyboard and tree"), TreeMemo());
    SetBookSetting(db, QStringLiteral("currentid"), QString::number(welcome));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_example <output file>\n");
        return 2;
    }
    const QString target = QFile::decodeName(argv[1]);
    // Written beside the target and moved over it at the end, so a failed run never leaves a
    // half-written book where the build expects a finished one.
    const QString scratch = target + QStringLiteral(".part");
    try {
        QFile::remove(scratch);
        WriteExample(scratch);
        QFile::remove(target);
        if (!QFile::rename(scratch, target))
            throw std::runtime_error("cannot move the example book into place");
    } catch (const std::exception& e) { // ESQLiteException included
        QFile::remove(scratch);
        std::fprintf(stderr, "make_example: %s\n", e.what());
        return 1;
    }
    return 0;
}
