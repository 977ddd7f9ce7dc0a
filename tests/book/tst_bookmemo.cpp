#include "AppSettings.h"
#include "BookStore.h"
#include "BookTestSupport.h"
#include "BrowserScheme.h"
#include "DialogTestSupport.h"
#include "LangUtils.h"
#include "LinkedFileFrm.h"
#include "NetworkTestSupport.h"
#include "Utils.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QToolButton>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace {

QStringList FilesUnder(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

} // namespace

class TestBookMemo : public QObject {
    Q_OBJECT

private slots:
    void init() { WriteRegBool("ReadOnly", true); }
    void typingThenSwitchingStoresFirst();
    void autosaveStores();
    void switchWhileTextIsOnItsWay();
    void designModeOffStoresAtOnce();
    void closingStoresPendingEdit();
    void storePendingEditForSessionEnd();
    void shownForms_data();
    void shownForms();
    void emptyMemoStoresTypedParagraph();
    void largeMemoNeverTouchesDisk();
    void failingStoreKeepsTheEdit();
    void failingStoreCanBeDiscarded();
    void failedReadKeepsTheShownMemo();
    void savingAMemoWhoseRowIsGone();
    void deletingTheShownMemoStoresNothingElsewhere();
    void memoIsADocument();
};

void TestBookMemo::typingThenSwitchingStoresFirst() {
    TMemoBook b;
    QVERIFY(b.Open());
    QVERIFY(b.Body().contains("alpha"));
    QVERIFY(b.Type("XYZ"));
    QTRY_VERIFY(b.Form->HasPendingEdit());
    b.Select(2);
    QTRY_COMPARE_WITH_TIMEOUT(b.Form->CurrentID, QString("2"), 10000);
    // The first memo holds the typed text before the second one shows.
    QVERIFY(b.Stored(1).contains("alphaXYZ"));
    QVERIFY(b.WaitShown());
    QTRY_VERIFY(b.Body().contains("beta"));
    QVERIFY(!b.Form->HasPendingEdit());
    QVERIFY(b.Form->BookPanel->isEnabled());
    QCOMPARE(b.Stored(2), QString("<p>beta</p>"));
}

void TestBookMemo::autosaveStores() {
    TMemoBook b;
    QVERIFY(b.Open());
    b.Form->Timer3->setInterval(200);
    QVERIFY(b.Type("Q"));
    QTRY_VERIFY_WITH_TIMEOUT(b.Stored(1).contains("alphaQ"), 10000);
    QVERIFY(!b.Form->HasPendingEdit());
    QCOMPARE(b.Form->CurrentID, QString("1"));
}

// The autosave has asked for the page's text and the user picks another memo
// before it arrives: the text belongs to the memo it came from.
void TestBookMemo::switchWhileTextIsOnItsWay() {
    TMemoBook b;
    QVERIFY(b.Open());
    QVERIFY(b.Type("GAP"));
    QTRY_VERIFY(b.Form->HasPendingEdit());
    // Both in one go, with no answer from the page in between.
    QVERIFY(QMetaObject::invokeMethod(b.Form->Timer3, "timeout"));
    b.Form->TreeChromium->OnJsdialog(b.Form->TreeChromium, TJsDialogType::Alert, "select_node:2");
    QTRY_COMPARE_WITH_TIMEOUT(b.Form->CurrentID, QString("2"), 10000);
    QVERIFY(b.WaitShown());
    QTRY_VERIFY(b.Body().contains("beta"));
    QVERIFY(b.Stored(1).contains("alphaGAP"));
    QCOMPARE(b.Stored(2), QString("<p>beta</p>"));
}

void TestBookMemo::designModeOffStoresAtOnce() {
    TMemoBook b;
    QVERIFY(b.Open());
    QVERIFY(b.Type("W"));
    QTRY_VERIFY(b.Form->HasPendingEdit());
    QVERIFY(b.Form->TextChromium->Page()->profile()->isSpellCheckEnabled());
    b.Form->DesignModeBtn->click();
    QVERIFY(!b.Form->DesignModeBtn->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(b.Stored(1).contains("alphaW"), 10000);
    QTRY_COMPARE(EvalJs(b.Form->TextChromium, "document.designMode").toString(), QString("off"));
    QCOMPARE(ReadRegBool("ReadOnly", true), false);
    QVERIFY(!b.Form->SpellCheckBtn->isEnabled());
    QVERIFY(!b.Form->TextChromium->Page()->profile()->isSpellCheckEnabled());
    // Outside design mode, changes are not marked.
    EvalJs(b.Form->TextChromium, "document.body.appendChild(document.createElement('p'));true");
    QVERIFY(Settle(b.Form->TextChromium));
    QVERIFY(!b.Form->HasPendingEdit());
}

void TestBookMemo::closingStoresPendingEdit() {
    TMemoBook b;
    QVERIFY(b.Open());
    QVERIFY(b.Type("END"));
    QTRY_VERIFY(b.Form->HasPendingEdit());
    QPointer<TBookForm> form = b.Form;
    form->close();
    QTRY_VERIFY_WITH_TIMEOUT(form.isNull(), 20000);
    QVERIFY(b.Stored(1).contains("alphaEND"));
}

void TestBookMemo::storePendingEditForSessionEnd() {
    TMemoBook b;
    QVERIFY(b.Open());
    QVERIFY(b.Type("S"));
    QTRY_VERIFY(b.Form->HasPendingEdit());
    QVERIFY(b.Form->StorePendingEdit(10000));
    QVERIFY(b.Stored(1).contains("alphaS"));
}

void TestBookMemo::shownForms_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("body");
    QTest::newRow("whole document") << "<html><head><title>t</title></head><body>abc</body></html>"
                                    << "abc";
    QTest::newRow("line breaks dropped") << "<pre>a\r\nb\nc</pre>"
                                         << "<pre>abc</pre>";
    QTest::newRow("empty") << ""
                           << "<p>&nbsp;</p>";
}

void TestBookMemo::shownForms() {
    QFETCH(QString, stored);
    QFETCH(QString, body);
    TMemoBook b(stored);
    QVERIFY(b.Open());
    QCOMPARE(b.Body(), body);
    QVERIFY(IsPageSchemeUrl(b.Form->TextChromium->Url()));
    QCOMPARE(b.Form->TextChromium->Url(), b.Form->TextChromium->LoadedUrl());
}

void TestBookMemo::emptyMemoStoresTypedParagraph() {
    TMemoBook b("");
    QVERIFY(b.Open());
    EvalJs(b.Form->TextChromium,
           "var r=document.createRange();r.setStart(document.querySelector('p').firstChild,0);"
           "r.collapse(true);var s=getSelection();s.removeAllRanges();s.addRange(r);true");
    QVERIFY(TypeIntoPage(b.Form->TextChromium, "Hi"));
    QTRY_VERIFY(b.Form->HasPendingEdit());
    QVERIFY(b.Form->StorePendingEdit(10000));
    QVERIFY2(b.Stored(1).startsWith("<p>Hi"), qPrintable(b.Stored(1)));
}

void TestBookMemo::largeMemoNeverTouchesDisk() {
    // Far above what a data URL may carry.
    const QString big = "<p>" + QString(900000, 'x') + "MARKER</p>";
    TMemoBook b(big);
    const QStringList dataBefore = FilesUnder(DataFolder());
    const QStringList tempBefore = FilesUnder(QDir::tempPath());
    QVERIFY(b.Open());
    QVERIFY(b.Body().contains("MARKER"));
    QVERIFY(!b.Form->TextChromium->Url().toString().startsWith("data:"));
    QCOMPARE(FilesUnder(DataFolder()), dataBefore);
    QStringList tempAfter = FilesUnder(QDir::tempPath());
    // The book itself lives in the temporary folder; only its journal may come and go.
    tempAfter.removeIf([](const QString& f) { return f.endsWith("-journal"); });
    QCOMPARE(tempAfter, tempBefore);
    // Edits of such a memo are stored too.
    QVERIFY(b.Type("Z"));
    QTRY_VERIFY(b.Form->HasPendingEdit());
    QVERIFY(b.Form->StorePendingEdit(20000));
    QVERIFY2(b.Stored(1).contains("MARKERZ"),
             qPrintable(b.Stored(1).right(40) + " / " + b.Body().right(40)));
}

void TestBookMemo::failingStoreKeepsTheEdit() {
    TMemoBook b;
    QVERIFY(b.Open());
    {
        // Forced from outside: the book refuses the memo's update.
        TSQLiteDatabase db(b.Path);
        db.ExecSQL("CREATE TRIGGER refuse BEFORE UPDATE OF dat ON memos BEGIN SELECT "
                   "RAISE(ABORT, 'refused'); END");
    }
    QVERIFY(b.Type("KEEP"));
    QTRY_VERIFY(b.Form->HasPendingEdit());
    // The switch asks whether to give the change up; the user keeps it.
    auto asked = AnswerNextMessageBox(QMessageBox::No);
    b.Select(2);
    QTRY_VERIFY_WITH_TIMEOUT(asked->Shown, 10000);
    QVERIFY2(asked->Text.contains("refused"), qPrintable(asked->Text));
    QVERIFY(asked->Text.contains(CurrentLanguage.DiscardUnsavedChange));
    QVERIFY(Settle(b.Form->TreeChromium));
    // No switch: the edit is still in the page and still marked.
    QCOMPARE(b.Form->CurrentID, QString("1"));
    QVERIFY(b.Form->HasPendingEdit());
    QVERIFY(b.Form->BookPanel->isEnabled());
    QVERIFY(b.Body().contains("alphaKEEP"));
    QCOMPARE(b.Stored(1), QString("<p>alpha</p>"));
    QCOMPARE(
        EvalJs(b.Form->TreeChromium, "$('#tree').jstree(true).get_selected().join()").toString(),
        QString("1"));
    // Closing is refused the same way when the user keeps the change; once the book
    // accepts, the edit is stored.
    asked = AnswerNextMessageBox(QMessageBox::No);
    b.Form->close();
    QTRY_VERIFY(asked->Shown);
    QVERIFY(asked->Text.contains("refused"));
    QVERIFY(b.Form->isVisible());
    QVERIFY(b.Form->HasPendingEdit());
    {
        TSQLiteDatabase db(b.Path);
        db.ExecSQL("DROP TRIGGER refuse");
    }
    b.Select(2);
    QTRY_COMPARE_WITH_TIMEOUT(b.Form->CurrentID, QString("2"), 10000);
    QVERIFY(b.Stored(1).contains("alphaKEEP"));
}

// A store that keeps failing never traps the user: giving the change up lets the switch and
// the close go ahead, and stores nothing anywhere.
void TestBookMemo::failingStoreCanBeDiscarded() {
    TMemoBook b;
    QVERIFY(b.Open());
    {
        TSQLiteDatabase db(b.Path);
        db.ExecSQL("CREATE TRIGGER refuse BEFORE UPDATE OF dat ON memos BEGIN SELECT "
                   "RAISE(ABORT, 'refused'); END");
    }
    QVERIFY(b.Type("DROP"));
    QTRY_VERIFY(b.Form->HasPendingEdit());
    auto asked = AnswerNextMessageBox(QMessageBox::Yes);
    b.Select(2);
    QTRY_COMPARE_WITH_TIMEOUT(b.Form->CurrentID, QString("2"), 10000);
    QVERIFY(asked->Shown);
    QVERIFY(b.WaitShown());
    QTRY_VERIFY(b.Body().contains("beta"));
    QVERIFY(!b.Form->HasPendingEdit());
    QCOMPARE(b.Stored(1), QString("<p>alpha</p>"));
    QCOMPARE(b.Stored(2), QString("<p>beta</p>"));

    QVERIFY(b.Type("LOST"));
    QTRY_VERIFY(b.Form->HasPendingEdit());
    asked = AnswerNextMessageBox(QMessageBox::Yes);
    QPointer<TBookForm> form = b.Form;
    form->close();
    QTRY_VERIFY_WITH_TIMEOUT(form.isNull(), 20000);
    QVERIFY(asked->Shown);
    QVERIFY(asked->Text.contains("refused"));
    QCOMPARE(b.Host->Closing, 1);
    QCOMPARE(b.Stored(2), QString("<p>beta</p>"));
}

// The memo to show next cannot be read: the page goes on showing the memo it has, and what
// is typed there afterwards is stored into that memo, not into the one that failed.
void TestBookMemo::failedReadKeepsTheShownMemo() {
    TMemoBook b;
    QVERIFY(b.Open());
    {
        // The next read of a memo fails, as with a book another program holds or damages.
        TSQLiteDatabase db(b.Path);
        db.ExecSQL("ALTER TABLE memos RENAME TO hidden");
    }
    auto error = AnswerNextMessageBox();
    b.Select(2);
    QTRY_VERIFY_WITH_TIMEOUT(error->Shown, 10000);
    QVERIFY2(error->Text.contains("memos"), qPrintable(error->Text));
    QCOMPARE(error->Icon, QMessageBox::Critical);
    QCOMPARE(b.Form->CurrentID, QString("1"));
    QCOMPARE(b.Form->NewCurrentID, QString("1"));
    QCOMPARE(
        EvalJs(b.Form->TreeChromium, "$('#tree').jstree(true).get_selected().join()").toString(),
        QString("1"));
    QVERIFY(b.Body().contains("alpha"));
    {
        TSQLiteDatabase db(b.Path);
        db.ExecSQL("ALTER TABLE hidden RENAME TO memos");
    }
    QVERIFY(b.Type("MINE"));
    QTRY_VERIFY(b.Form->HasPendingEdit());
    QVERIFY(b.Form->StorePendingEdit(10000));
    QVERIFY(b.Stored(1).contains("alphaMINE"));
    QCOMPARE(b.Stored(2), QString("<p>beta</p>"));
}

// Another program deleted the shown memo's row: the save changes no row, which is a failure
// to report, and the edit stays.
void TestBookMemo::savingAMemoWhoseRowIsGone() {
    TMemoBook b;
    QVERIFY(b.Open());
    QVERIFY(b.Type("ORPHAN"));
    QTRY_VERIFY(b.Form->HasPendingEdit());
    {
        TSQLiteDatabase db(b.Path);
        db.ExecSQL("DELETE FROM memos WHERE id=1");
    }
    auto error = AnswerNextMessageBox();
    QVERIFY(!b.Form->StorePendingEdit(10000));
    QVERIFY(error->Shown);
    QCOMPARE(error->Text, CurrentLanguage.MemoNotFound);
    QVERIFY(b.Form->HasPendingEdit());
    QVERIFY(b.Body().contains("alphaORPHAN"));
    TSQLiteDatabase db(b.Path);
    QCOMPARE(db.GetTable("SELECT count(*) FROM memos")->FieldAsInteger(0), 1);
    QCOMPARE(b.Stored(2), QString("<p>beta</p>"));
}

void TestBookMemo::deletingTheShownMemoStoresNothingElsewhere() {
    TMemoBook b;
    QVERIFY(b.Open());
    QVERIFY(b.Type("GONE"));
    QTRY_VERIFY(b.Form->HasPendingEdit());
    AnswerNextMessageBox(QMessageBox::Yes);
    b.Form->DeleteNodeBtn->click();
    QTRY_COMPARE_WITH_TIMEOUT(b.Form->CurrentID, QString("2"), 10000);
    // The deleted memo's page changes once more before the next memo shows.
    EvalJs(b.Form->TextChromium, "document.body.appendChild(document.createElement('p'));true");
    QVERIFY(b.WaitShown());
    QTRY_VERIFY(b.Body().contains("beta"));
    QVERIFY(!b.Form->HasPendingEdit());
    QVERIFY(b.Form->StorePendingEdit(5000));
    QCOMPARE(b.Stored(2), QString("<p>beta</p>"));
}

// A memo is a document: nothing in it runs, reaches the network or goes anywhere by itself.
// Only links the user clicks lead out: web and mail addresses to the desktop, local files
// into a window of their own, never in place of the memo. (A link clicked by a script used
// to reach the desktop too.)
void TestBookMemo::memoIsADocument() {
    QList<QUrl> opened;
    TChromium::SetExternalOpener([&](const QUrl& u) { opened << u; });
    TTestWebServer server;
    QVERIFY(server.IsListening());
    TTempFolder folder;
    const QString linked = folder.File("linked note.txt");
    WriteTestFile(linked, "linked-file-content");
    const QString memo =
        QString("<p id=\"p\">alpha</p><script>alert('script ran')</script>"
                "<img src=\"x\" onerror=\"alert('onerror ran')\">"
                "<p><a id=\"js\" href=\"javascript:alert('link ran')\">js</a> "
                "<a id=\"web\" href=\"http://example.invalid/page\">web</a> "
                "<a id=\"file\" href=\"%1\">file</a></p>"
                "<meta http-equiv=\"refresh\" content=\"0;url=%2\">"
                "<img src=\"%3\"><iframe src=\"%4\"></iframe>")
            .arg(QUrl::fromLocalFile(linked).toString(QUrl::FullyEncoded), server.Url("refresh"),
                 server.Url("beacon.gif"), server.Url("frame"));
    WriteRegBool("ReadOnly", false);
    TMemoBook b(memo);
    QStringList delivered;
    QVERIFY(b.Open());
    connect(b.Form->TextChromium, &TChromium::JsDialogDelivered,
            [&](const QString& text) { delivered << text; });
    QVERIFY(!b.Form->DesignModeBtn->isChecked());
    const QUrl page = b.Form->TextChromium->Url();
    TChromium& browser = *b.Form->TextChromium;

    ClickAt(browser, ElementPoint(browser, "js"), Qt::LeftButton);
    EvalJs(&browser, "document.getElementById('web').click(); true");
    QVERIFY(Settle(&browser));
    QCOMPARE(opened, QList<QUrl>());
    ClickAt(browser, ElementPoint(browser, "web"), Qt::LeftButton);
    QTRY_COMPARE(opened, QList<QUrl>{QUrl("http://example.invalid/page")});

    ClickAt(browser, ElementPoint(browser, "file"), Qt::LeftButton);
    QTRY_VERIFY(b.Form->LinkedFileForm && b.Form->LinkedFileForm->isVisible());
    QTRY_VERIFY(EvalJs(b.Form->LinkedFileForm->Browser, "document.body.innerText")
                    .toString()
                    .contains("linked-file-content"));

    QVERIFY(Settle(&browser));
    QCOMPARE(delivered.filter("ran"), QStringList());
    QCOMPARE(browser.Url(), page);
    QVERIFY(b.Body().contains("alpha"));
    QCOMPARE(opened.size(), 1);
    QCOMPARE(server.Requests, QStringList());
    QCOMPARE(server.Connections, 0);

    // Design mode, the change mark and the save cycle work as in any memo.
    // The user closes the file's window and clicks into the memo.
    b.Form->LinkedFileForm->close();
    b.Form->DesignModeBtn->click();
    QVERIFY(b.WaitShown());
    ClickAt(browser, ElementPoint(browser, "p"), Qt::LeftButton);
    EvalJs(&browser, "var r=document.createRange();r.selectNodeContents(document."
                     "getElementById('p'));r.collapse(false);var s=getSelection();"
                     "s.removeAllRanges();s.addRange(r);true");
    QVERIFY(TypeIntoPage(&browser, "Z"));
    QTRY_VERIFY(b.Form->HasPendingEdit());
    b.Select(2);
    QTRY_COMPARE_WITH_TIMEOUT(b.Form->CurrentID, QString("2"), 10000);
    QVERIFY(b.Stored(1).contains("alphaZ"));
    QCOMPARE(delivered.filter("ran"), QStringList());
    TChromium::SetExternalOpener({});
}

FOLIONEST_BROWSER_TEST_MAIN(TestBookMemo)
#include "tst_bookmemo.moc"
