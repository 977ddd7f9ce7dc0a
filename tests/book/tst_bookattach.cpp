#include "AttachmentPane.h"
#include "BookTestSupport.h"
#include "DialogTestSupport.h"
#include "LangUtils.h"
#include "ViewerFrm.h"

#include <QBuffer>
#include <QDirIterator>
#include <QDropEvent>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QPainter>
#include <QPdfWriter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTreeView>

namespace {

std::shared_ptr<TDialogSeen> AnswerNextFile(const QString& path) {
    return AnswerNext([path](QDialog* d) {
        if (auto* dialog = qobject_cast<QFileDialog*>(d)) {
            dialog->selectFile(path);
            static_cast<QDialog*>(dialog)->accept();
        } else {
            d->reject();
        }
    });
}

// Drops files onto a widget as a file manager does: enter, move and drop with file URLs.
bool DropFiles(QWidget* target, const QStringList& paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    data.setUrls(urls);
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
}

QByteArray Bytes(qint64 n, char seed) {
    QByteArray b(n, Qt::Uninitialized);
    for (qint64 i = 0; i < n; ++i)
        b[i] = char(seed + i * 7 + (i >> 10));
    return b;
}

struct TAttachBook : TMemoBook {
    TAttachmentPane* Pane() { return Form->Panel4; }
    QStringList Names() {
        QStringList names;
        for (int r = 0; r < Pane()->ListModel->rowCount(); ++r)
            names << Pane()->ListModel->item(r, 0)->text();
        return names;
    }
    // Names of the memo's rows in the book, by id.
    QStringList StoredNames(int memo) {
        QStringList names;
        for (auto t = Form->Database->GetTable(
                 QString("SELECT nme FROM attachments WHERE pid=%1 ORDER BY id").arg(memo));
             !t->Eof(); t->Next())
            names << t->FieldAsString(0);
        return names;
    }
    bool WaitIdle() {
        // A drop is taken from the event loop after it.
        QCoreApplication::sendPostedEvents();
        return QTest::qWaitFor(
            [&] { return !Pane()->Busy() && !Pane()->ProgressPanel->isVisible(); }, 120000);
    }
    QString File(const QString& name, const QByteArray& bytes) {
        const QString path = Folder.File(name);
        WriteTestFile(path, bytes);
        return path;
    }
    void SelectRows(const QList<int>& rows) {
        Pane()->Selection->clear();
        for (int r : rows)
            Pane()->Selection->select(Pane()->ListModel->index(r, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QWidget* DropTarget() { return Pane()->ReportView->viewport(); }
};

} // namespace

class TestBookAttach : public QObject {
    Q_OBJECT

private slots:
    void init() {
        ClearDialogAnswers();
        WriteRegBool("ReadOnly", true);
        WriteRegInteger("ViewStyle", 0);
    }
    void addByDialogAndDrop();
    void failedFileStopsImport();
    void tooLargeFileIsRefused();
    void cancelKeepsEarlierFiles();
    void exportOneAndSeveral();
    void renameAndDelete();
    void listFollowsMemoSwitchAndDelete();
    void readOnlyBook();
    void closeWhileImporting();
    void viewStyleAndPane();
    void viewerLeavesNoCopy();
};

void TestBookAttach::addByDialogAndDrop() {
    TAttachBook b;
    QVERIFY(b.Open());
    QVERIFY(b.Names().isEmpty());
    QVERIFY(!b.Pane()->OpenAttachmentBtn->isEnabled());
    QVERIFY(b.Pane()->AddAttachmentBtn->isEnabled());

    const QString note = b.File("note.txt", "hello");
    auto seen = AnswerNextFile(note);
    b.Pane()->AddAttachmentBtn->click();
    QVERIFY(seen->Shown);
    QCOMPARE(seen->Title, CurrentLanguage.Add);
    QVERIFY(b.WaitIdle());
    QCOMPARE(b.Names(), QStringList{"note.txt"});
    QCOMPARE(ReadRegString("InitialDir", ""), b.Folder.Path() + "/");

    // Dropped in an order other than the names'.
    const QStringList dropped = {b.File("z.png", "png"), b.File("a.pdf", "pdf"),
                                 b.File("m.txt", "txt")};
    QVERIFY(DropFiles(b.DropTarget(), dropped));
    QVERIFY(b.WaitIdle());
    QCOMPARE(b.Names(), (QStringList{"note.txt", "z.png", "a.pdf", "m.txt"}));
    QCOMPARE(b.StoredNames(1), b.Names());
    for (int r = 0; r < 4; ++r) {
        const QStandardItem* item = b.Pane()->ListModel->item(r, 0);
        QCOMPARE(item->icon().pixmap(16, 16).toImage(),
                 b.Form->FileIcon(item->text()).pixmap(16, 16).toImage());
        QCOMPARE(b.Pane()->ListModel->item(r, 1)->text(), FileSizeText(r == 0 ? 5 : 3));
    }
    // Icons by type: the two text files share theirs, the picture's differs from theirs.
    const auto iconOf = [&](int r) {
        return b.Pane()->ListModel->item(r, 0)->icon().pixmap(16, 16).toImage();
    };
    QCOMPARE(iconOf(0), iconOf(3));
    QVERIFY(iconOf(1) != iconOf(0) || iconOf(1).isNull());
    QCOMPARE(ReadTestFile(dropped[1]), QByteArray("pdf"));
    QCOMPARE(PendingDialogAnswers(), 0);
}

void TestBookAttach::failedFileStopsImport() {
    TAttachBook b;
    QVERIFY(b.Open());
    const QString first = b.File("first.txt", "1");
    const QString missing = b.Folder.File("gone.txt");
    const QString third = b.File("third.txt", "3");
    auto error = AnswerNextMessageBox();
    QVERIFY(DropFiles(b.DropTarget(), {first, missing, third}));
    QVERIFY(b.WaitIdle());
    QTRY_VERIFY(error->Shown);
    QCOMPARE(error->Icon, QMessageBox::Critical);
    QCOMPARE(error->Title, QString(kAppTitle));
    QVERIFY2(error->Text.contains("gone.txt"), qPrintable(error->Text));
    QCOMPARE(b.Names(), QStringList{"first.txt"});
    QCOMPARE(b.StoredNames(1), QStringList{"first.txt"});
}

void TestBookAttach::tooLargeFileIsRefused() {
    TAttachBook b;
    QVERIFY(b.Open());
    const QString huge = b.Folder.File("huge.iso");
    {
        QFile f(huge);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(qint64(1000000001))); // sparse
    }
    const QString after = b.File("after.txt", "x");
    auto error = AnswerNextMessageBox();
    QVERIFY(DropFiles(b.DropTarget(), {huge, after}));
    QVERIFY(b.WaitIdle());
    QTRY_VERIFY(error->Shown);
    QCOMPARE(error->Text,
             CurrentLanguage.AttachmentTooLarge.arg(huge, QLocale().toString(qint64(1000000000))));
    QVERIFY(b.Names().isEmpty());
    QVERIFY(b.StoredNames(1).isEmpty());
}

void TestBookAttach::cancelKeepsEarlierFiles() {
    TAttachBook b;
    QVERIFY(b.Open());
    const QString small = b.File("small.txt", "small");
    const QString big = b.File("big.bin", Bytes(qint64(200) << 20, 1));
    QVERIFY(DropFiles(b.DropTarget(), {small, big}));
    // Cancelled once the big file is on its way.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return b.Pane()->ProgressFileLabel->text() == "big.bin" &&
                   b.Pane()->ProgressBar1->maximum() > 0 && b.Pane()->ProgressBar1->value() > 0;
        },
        60000));
    QVERIFY(b.Pane()->ProgressPanel->isVisible());
    QVERIFY(!b.Form->BookPanel->isEnabled());
    b.Pane()->ProgressCancelBtn->click();
    QVERIFY(b.WaitIdle());
    QVERIFY(b.Form->BookPanel->isEnabled());
    QCOMPARE(b.Names(), QStringList{"small.txt"});
    QCOMPARE(b.StoredNames(1), QStringList{"small.txt"});
    QCOMPARE(b.Form->Database->GetTable("PRAGMA integrity_check")->FieldAsString(0), "ok");
}

void TestBookAttach::exportOneAndSeveral() {
    TAttachBook b;
    QVERIFY(b.Open());
    const QByteArray one = Bytes(3 << 20, 5);
    TTempFolder from1, from2;
    WriteTestFile(from1.File("same.txt"), one);
    WriteTestFile(from2.File("same.txt"), "second");
    QVERIFY(DropFiles(b.DropTarget(), {from1.File("same.txt"), from2.File("same.txt")}));
    QVERIFY(b.WaitIdle());
    QCOMPARE(b.Names(), (QStringList{"same.txt", "same.txt"}));

    // One onto an existing file: replaced, without a question.
    b.SelectRows({0});
    QVERIFY(b.Pane()->OpenAttachmentBtn->isEnabled());
    const QString target = b.File("target.txt", "old");
    auto save = AnswerNextFile(target);
    b.Pane()->ExportAttachmentBtn->click();
    QVERIFY(save->Shown);
    QCOMPARE(save->Title, CurrentLanguage.Export);
    QVERIFY(b.WaitIdle());
    QCOMPARE(ReadTestFile(target), one);

    // Two alike named into one folder: the first is written, the second skipped.
    b.SelectRows({0, 1});
    QVERIFY(!b.Pane()->OpenAttachmentBtn->isEnabled());
    QVERIFY(!b.Pane()->RenameAttachmentBtn->isEnabled());
    TTempFolder out;
    QVERIFY(QDir().mkpath(out.File("pick")));
    auto folder = AnswerNextFile(out.File("pick"));
    b.Pane()->ExportAttachmentBtn->click();
    QVERIFY(folder->Shown);
    QCOMPARE(folder->Title, CurrentLanguage.SelectDirectory);
    QVERIFY(b.WaitIdle());
    QCOMPARE(FolderFiles(out.File("pick")), QStringList{"same.txt"});
    QCOMPARE(ReadTestFile(out.File("pick/same.txt")), one);
    QCOMPARE(ReadRegString("InitialDir", ""), out.Path() + "/");
    QCOMPARE(PendingDialogAnswers(), 0);
}

void TestBookAttach::renameAndDelete() {
    TAttachBook b;
    QVERIFY(b.Open());
    QVERIFY(DropFiles(b.DropTarget(), {b.File("a.txt", "a"), b.File("b.txt", "b")}));
    QVERIFY(b.WaitIdle());
    b.SelectRows({0});
    QVERIFY(b.Pane()->RenameAttachmentBtn->isEnabled());

    // "CON", then a name with ':' are refused with the message and the dialog comes again;
    // an empty name is taken.
    auto first = AnswerNextInput("CON");
    auto refused1 = AnswerNextMessageBox();
    auto second = AnswerNextInput("a:b.txt");
    auto refused2 = AnswerNextMessageBox();
    auto third = AnswerNextInput("");
    b.Pane()->RenameAttachmentBtn->click();
    QVERIFY(third->Shown);
    QCOMPARE(first->Title, CurrentLanguage.Rename);
    QCOMPARE(first->Text, CurrentLanguage.Name + ":");
    QCOMPARE(refused1->Text, CurrentLanguage.InvalidNameCharacters);
    QCOMPARE(refused2->Text, CurrentLanguage.InvalidNameCharacters);
    QCOMPARE(b.Names(), (QStringList{"", "b.txt"}));
    QCOMPARE(b.StoredNames(1), (QStringList{"", "b.txt"}));

    // Delete asks; No keeps, Yes deletes all selected.
    b.SelectRows({0, 1});
    auto no = AnswerNextMessageBox(QMessageBox::No);
    b.Pane()->DeleteAttachmentBtn->click();
    QCOMPARE(no->Text, CurrentLanguage.ConfirmDeleteAttachment);
    QCOMPARE(b.Names().size(), 2);
    auto yes = AnswerNextMessageBox(QMessageBox::Yes);
    b.Pane()->DeleteAttachmentBtn->click();
    QVERIFY(yes->Shown);
    QVERIFY(b.Names().isEmpty());
    QVERIFY(b.StoredNames(1).isEmpty());
    QCOMPARE(b.Pane()->Index().Count(), size_t(0));
    QVERIFY(!b.Pane()->DeleteAttachmentBtn->isEnabled());
}

void TestBookAttach::listFollowsMemoSwitchAndDelete() {
    TAttachBook b;
    {
        TSQLiteDatabase db(b.Path);
        db.ExecSQL("INSERT INTO attachments (pid,nme,sze,dat) VALUES (2,'b1',1,x'01')");
        db.ExecSQL("INSERT INTO attachments (pid,nme,sze,dat) VALUES (1,'a1',1,x'01')");
        db.ExecSQL("INSERT INTO attachments (pid,nme,sze,dat) VALUES (2,'b2',2,x'0102')");
    }
    QVERIFY(b.Open());
    QCOMPARE(b.Names(), QStringList{"a1"});
    b.Select(2);
    QTRY_COMPARE(b.Form->CurrentID, QString("2"));
    QTRY_COMPARE(b.Names(), (QStringList{"b1", "b2"}));
    QCOMPARE(b.Pane()->ListModel->item(1, 1)->text(), FileSizeText(2));

    // Deleting memo 2 takes its attachments along, memo 1's stay.
    auto yes = AnswerNextMessageBox(QMessageBox::Yes);
    b.Form->DeleteNodeBtn->click();
    QVERIFY(yes->Shown);
    QTRY_COMPARE(b.Form->CurrentID, QString("1"));
    QTRY_COMPARE(b.Names(), QStringList{"a1"});
    QVERIFY(b.StoredNames(2).isEmpty());
    QCOMPARE(b.StoredNames(1), QStringList{"a1"});
    QCOMPARE(b.Pane()->Index().Count(), size_t(1));
}

void TestBookAttach::readOnlyBook() {
    TAttachBook b;
    {
        TSQLiteDatabase db(b.Path);
        db.ExecSQL("INSERT INTO attachments (pid,nme,sze,dat) VALUES (1,'a1',1,x'01')");
    }
    QFile::setPermissions(b.Path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    QVERIFY(b.Open());
    QVERIFY(b.Form->BookReadOnly);
    QVERIFY(!b.Pane()->AddAttachmentBtn->isEnabled());
    QVERIFY(!DropFiles(b.DropTarget(), {b.File("x.txt", "x")}));
    b.SelectRows({0});
    QVERIFY(b.Pane()->OpenAttachmentBtn->isEnabled());
    QVERIFY(b.Pane()->ExportAttachmentBtn->isEnabled());
    QVERIFY(!b.Pane()->RenameAttachmentBtn->isEnabled());
    QVERIFY(!b.Pane()->DeleteAttachmentBtn->isEnabled());
    QVERIFY(!b.Pane()->DeleteAttachmentMenu->isVisible());
    QVERIFY(!b.Pane()->RenameAttachmentMenu->isVisible());
    QCOMPARE(b.StoredNames(1), QStringList{"a1"});
}

void TestBookAttach::closeWhileImporting() {
    TAttachBook b;
    QVERIFY(b.Open());
    const QString small = b.File("done.txt", "done");
    const QString big = b.File("big.bin", Bytes(qint64(200) << 20, 2));
    QVERIFY(DropFiles(b.DropTarget(), {small, big}));
    QVERIFY(
        QTest::qWaitFor([&] { return b.Pane()->ProgressFileLabel->text() == "big.bin"; }, 60000));
    QPointer<TBookForm> form = b.Form;
    form->close();
    // The window waits for its worker, then closes as always.
    QVERIFY(QTest::qWaitFor([&] { return !form; }, 120000));
    QCOMPARE(b.Host->Closing, 1);

    TSQLiteDatabase db(b.Path);
    QCOMPARE(db.GetTable("PRAGMA integrity_check")->FieldAsString(0), "ok");
    b.Host.reset();
    QVERIFY(b.Open());
    QCOMPARE(b.Names(), QStringList{"done.txt"});
}

void TestBookAttach::viewStyleAndPane() {
    TAttachBook b;
    QVERIFY(b.Open());
    QCOMPARE(b.Pane()->ListView->currentWidget(), b.Pane()->ReportView);
    b.Pane()->SmallIconsMenu->trigger();
    QCOMPARE(ReadRegInteger("ViewStyle", 0), 1);
    QCOMPARE(b.Pane()->ListView->currentWidget(), b.Pane()->IconView);
    b.Pane()->LargeIconsMenu->trigger();
    QCOMPARE(ReadRegInteger("ViewStyle", 0), 2);
    QCOMPARE(b.Pane()->IconView->viewMode(), QListView::IconMode);
    // Drops work in the icon view too.
    QVERIFY(DropFiles(b.Pane()->IconView->viewport(), {b.File("i.txt", "i")}));
    QVERIFY(b.WaitIdle());
    QCOMPARE(b.Names(), QStringList{"i.txt"});

    // The pane goes with the button, and the next window starts as this one was left.
    QVERIFY(b.Form->AttachmentBtn->isChecked());
    b.Form->AttachmentBtn->click();
    QVERIFY(!b.Pane()->isVisible());
    QCOMPARE(ReadRegBool("AttachmentVisible", true), false);
    b.Host.reset();
    QVERIFY(b.Open());
    QVERIFY(b.Pane()->LargeIconsMenu->isChecked());
    QVERIFY(!b.Form->AttachmentBtn->isChecked());
    QVERIFY(!b.Pane()->isVisible());
    b.Form->AttachmentBtn->click();
    QVERIFY(b.Pane()->isVisible());
    WriteRegBool("AttachmentVisible", true);
}

namespace {

// Files under folder changed since `since` whose bytes hold marker.
QStringList FilesHolding(const QString& folder, const QByteArray& marker, const QDateTime& since) {
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        if (info.lastModified() < since || info.size() > (qint64(64) << 20))
            continue;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(marker))
            found << path;
    }
    return found;
}

} // namespace

void TestBookAttach::viewerLeavesNoCopy() {
    const QDateTime start = QDateTime::currentDateTime().addSecs(-2);
    const QByteArray marker = "marker-" + QUuid::createUuid().toByteArray(QUuid::Id128);
    // A text, a picture and a PDF of an encrypted book, each carrying the marker (after the
    // picture's and the document's end, where readers ignore it).
    QImage picture(20, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray png, pdf;
    {
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        picture.save(&b, "PNG");
        QBuffer d(&pdf);
        d.open(QIODevice::WriteOnly);
        QPdfWriter writer(&d);
        QPainter p(&writer);
        p.drawText(100, 100, "document");
    }
    TAttachBook b;
    QFile::remove(b.Path);
    CreateTestBook(b.Path, "pw");
    {
        TSQLiteDatabase db(b.Path);
        KeyBook(db, "pw");
        db.ExecSQL("INSERT INTO memos (id,pid,idx,exp,nme,dat) VALUES (1,0,0,1,'A','')");
        for (const auto& [name, bytes] : {std::pair<QString, QByteArray>{"t.txt", "text " + marker},
                                          {"p.png", png + marker},
                                          {"d.pdf", pdf + "\n%" + marker + "\n"}}) {
            db.AddParamText(":nme", name);
            db.AddParamBlob(":dat", bytes);
            db.ExecSQL(QString("INSERT INTO attachments (pid,nme,sze,dat) VALUES (1,:nme,%1,:dat)")
                           .arg(bytes.size()));
        }
    }
    b.Host = std::make_unique<TTestHost>();
    b.Form = b.Host->Open(b.Path);
    QTRY_VERIFY_WITH_TIMEOUT(b.Form->PasswordPanel->isVisible(), 30000);
    b.Form->PasswordEdit->setText("pw");
    b.Form->OkBtn->click();
    QTRY_VERIFY_WITH_TIMEOUT(b.Form->IsOpen() && b.Names().size() == 3, 30000);

    const QStringList types = {"text/plain", "image/png", "application/pdf"};
    for (int r = 0; r < 3; ++r) {
        b.SelectRows({r});
        b.Pane()->OpenAttachmentBtn->click();
        TViewerForm* viewer = TViewerForm::Existing();
        QVERIFY(viewer);
        QCOMPARE(viewer->windowTitle(), b.Names()[r]);
        QTRY_VERIFY_WITH_TIMEOUT(viewer->Loaded, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(EvalJs(viewer->Chromium, "document.contentType").toString(),
                                  types[r], 30000);
    }
    const QString page = EvalJs(TViewerForm::Existing()->Chromium, "location.href").toString();
    QVERIFY2(!page.startsWith("file:"), qPrintable(page));
    for (const QString& folder : {QDir::homePath(), QDir::tempPath(), TestRoot()})
        QCOMPARE(FilesHolding(folder, marker, start), QStringList());
    TViewerForm::CloseViewer();
}

FOLIONEST_BROWSER_TEST_MAIN(TestBookAttach)
#include "tst_bookattach.moc"
