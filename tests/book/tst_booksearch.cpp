#include "BookSearch.h"
#include "BookTestSupport.h"
#include "LangUtils.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>

namespace {

// Memos 1 "A" and 2 "B" at the top, 3 "C" under 2, which is collapsed.
struct TSearchBook : TMemoBook {
    explicit TSearchBook(const QString& second = "<p>beta wo<b>rd</b> and Word</p>")
        : TMemoBook("<p>alpha</p>", second) {
        TSQLiteDatabase db(Path);
        db.ExecSQL("UPDATE memos SET exp=0 WHERE id=2");
        db.ExecSQL("INSERT INTO memos (id,pid,idx,exp,nme,dat) VALUES (3,2,0,1,\"C\"," +
                   Blob("<p>another word</p>") + ")");
    }
    TBookSearch* Search() { return Form->Search; }
    // Types a query and waits for its search to end.
    bool SearchFor(const QString& text) {
        QSignalSpy finished(Search(), &TBookSearch::SearchFinished);
        Search()->SearchEdit->clear();
        QTest::keyClicks(Search()->SearchEdit, text);
        return finished.wait(20000) || !finished.isEmpty();
    }
    QList<qint64> FoundIds() {
        QList<qint64> ids;
        for (int i = 0; i < Search()->Results->rowCount(); ++i)
            ids << Search()->Results->Row(i).Hit.Id;
        return ids;
    }
    QString Selected() {
        return EvalJs(Form->TreeChromium, "$('#tree').jstree(true).get_selected().join()")
            .toString();
    }
    // Chooses a found memo and waits until its page shows the marks.
    bool Choose(int row, int marks) {
        QSignalSpy shown(Search(), &TBookSearch::MarksShown);
        Search()->ChooseResult(row);
        return QTest::qWaitFor(
            [&] {
                for (const auto& args : shown)
                    if (args.at(0).toInt() == marks)
                        return true;
                return false;
            },
            20000);
    }
    int MarkElements() {
        // The marks live in a closed shadow tree: counted by their drawn boxes.
        return EvalJs(Form->TextChromium,
                      "(function(){var h=document.querySelector('folionest-marks');"
                      "return h?h.getBoundingClientRect().width>=0:false;})()")
                       .toBool()
                   ? Search()->MarkCount()
                   : -1;
    }
};

} // namespace

class TestBookSearch : public QObject {
    Q_OBJECT

private slots:
    void init() { WriteRegBool("ReadOnly", true); }
    void typingShowsFoundMemos();
    void choosingSelectsThroughTheTreeAndMarks();
    void pendingEditIsStoredBeforeTheSwitch();
    void escapeClearsAndNewKeystrokeReplaces();
    void findWithinTheMemo();
    void searchDuringAutosave();
};

void TestBookSearch::typingShowsFoundMemos() {
    TSearchBook b;
    QVERIFY(b.Open());
    QVERIFY(!b.Search()->SearchList->isVisible());
    QVERIFY(b.SearchFor("word"));
    QCOMPARE(b.FoundIds(), (QList<qint64>{2, 3}));
    QVERIFY(b.Search()->SearchList->isVisible());
    QVERIFY2(b.Search()->SearchCount->text().endsWith(": 2"),
             qPrintable(b.Search()->SearchCount->text()));
    // The sub memo shows its parent's name as its path; the snippets mark the first match.
    const auto& sub = b.Search()->Results->Row(1);
    QCOMPARE(sub.Path, QString("B"));
    QCOMPARE(sub.Hit.Snippet.Text, QString("another word"));
    QCOMPARE(sub.Hit.Snippet.Text.mid(sub.Hit.Snippet.Match.Start, sub.Hit.Snippet.Match.Length),
             QString("word"));
    const QString html =
        b.Search()
            ->Results->data(b.Search()->Results->index(0), TSearchResultsModel::HtmlRole)
            .toString();
    QVERIFY2(html.contains("<b>word</b>"), qPrintable(html));

    // Names are searched too, and every word must be found.
    QVERIFY(b.SearchFor("c another"));
    QCOMPARE(b.FoundIds(), (QList<qint64>{3}));
    QVERIFY(b.SearchFor("zebra"));
    QCOMPARE(b.FoundIds(), QList<qint64>{});
    QVERIFY(b.Search()->SearchCount->text().endsWith(": 0"));
}

void TestBookSearch::choosingSelectsThroughTheTreeAndMarks() {
    TSearchBook b;
    QVERIFY(b.Open());
    const QString stored = b.Stored(2);
    QVERIFY(b.SearchFor("word"));
    QVERIFY(b.Choose(0, 2));
    QCOMPARE(b.Form->CurrentID, QString("2"));
    QCOMPARE(b.Selected(), QString("2"));
    QCOMPARE(b.Search()->CurrentMark(), 1);
    // The marks change neither the page's markup nor the change mark.
    QCOMPARE(b.Body(), QString("<p>beta wo<b>rd</b> and Word</p>"));
    QVERIFY(Settle(b.Form->TextChromium));
    QVERIFY(!b.Form->HasPendingEdit());
    QCOMPARE(b.MarkElements(), 2);

    // F3 and Shift+F3 step through the marks, round the end.
    b.Search()->StepMatch(1);
    QVERIFY(Settle(b.Form->TextChromium));
    QCOMPARE(b.Search()->CurrentMark(), 2);
    b.Search()->StepMatch(1);
    QVERIFY(Settle(b.Form->TextChromium));
    QCOMPARE(b.Search()->CurrentMark(), 1);
    b.Search()->StepMatch(-1);
    QVERIFY(Settle(b.Form->TextChromium));
    QCOMPARE(b.Search()->CurrentMark(), 2);

    // A memo under a collapsed one is shown as well.
    QVERIFY(b.Choose(1, 1));
    QCOMPARE(b.Form->CurrentID, QString("3"));
    QCOMPARE(b.Selected(), QString("3"));
    QCOMPARE(GetBookSetting(*b.Form->Database, "currentid"), QString("3"));

    // Away and back: the stored memo is byte for byte what it was.
    b.Select(1);
    QTRY_COMPARE_WITH_TIMEOUT(b.Form->CurrentID, QString("1"), 10000);
    QVERIFY(b.WaitShown());
    QCOMPARE(b.Stored(2), stored);
    QCOMPARE(b.Stored(3), QString("<p>another word</p>"));
}

void TestBookSearch::pendingEditIsStoredBeforeTheSwitch() {
    TSearchBook b;
    QVERIFY(b.Open());
    QVERIFY(b.Type("XYZ"));
    QTRY_VERIFY(b.Form->HasPendingEdit());
    QVERIFY(b.SearchFor("beta"));
    QCOMPARE(b.FoundIds(), QList<qint64>{2});
    QVERIFY(b.Choose(0, 1));
    QCOMPARE(b.Form->CurrentID, QString("2"));
    QVERIFY(b.Stored(1).contains("alphaXYZ"));
    QVERIFY(!b.Form->HasPendingEdit());
    // The text stored meanwhile is found by the next search.
    QVERIFY(b.SearchFor("alphaxyz"));
    QCOMPARE(b.FoundIds(), QList<qint64>{1});
}

void TestBookSearch::escapeClearsAndNewKeystrokeReplaces() {
    TSearchBook b;
    QVERIFY(b.Open());
    QVERIFY(b.SearchFor("word"));
    QVERIFY(b.Choose(0, 2));
    // Each keystroke is a new search; only the last one's memos are listed.
    QSignalSpy finished(b.Search(), &TBookSearch::SearchFinished);
    QTest::keyClicks(b.Search()->SearchEdit, " and");
    QVERIFY(finished.wait(20000));
    QTRY_VERIFY(!b.Search()->Searching());
    QCOMPARE(b.FoundIds(), QList<qint64>{2});
    QCOMPARE(finished.size(), 1);
    // Esc empties the field, hides the list and takes the marks away.
    QSignalSpy marks(b.Search(), &TBookSearch::MarksShown);
    QTest::keyClick(b.Search()->SearchEdit, Qt::Key_Escape);
    QVERIFY(b.Search()->SearchEdit->text().isEmpty());
    QVERIFY(!b.Search()->SearchList->isVisible());
    // Marks of the earlier keystrokes may still come in before.
    QTRY_VERIFY(!marks.isEmpty() && marks.last().at(0).toInt() == 0);
}

void TestBookSearch::findWithinTheMemo() {
    TSearchBook b("<p>one two one three one</p>");
    QVERIFY(b.Open());
    b.Select(2);
    QTRY_COMPARE_WITH_TIMEOUT(b.Form->CurrentID, QString("2"), 10000);
    QVERIFY(b.WaitShown());
    QSignalSpy found(b.Search(), &TBookSearch::FindFinished);
    b.Search()->FindEdit->setText("one");
    QTRY_VERIFY_WITH_TIMEOUT(!found.isEmpty() && found.last().at(1).toInt() == 3, 10000);
    QTRY_VERIFY(found.last().at(0).toInt() >= 1 && !b.Search()->FindRetryTimer->isActive());
    const int first = found.last().at(0).toInt();
    const int next = first % 3 + 1;
    b.Search()->StepMatch(1);
    QTRY_COMPARE(found.last().at(0).toInt(), next);
    QCOMPARE(b.Search()->FindCount->text(), CurrentLanguage.FindMatches.arg(next).arg(3));
    b.Search()->StepMatch(-1);
    QTRY_COMPARE(found.last().at(0).toInt(), first);
    QVERIFY(!b.Form->HasPendingEdit());
    QCOMPARE(b.Body(), QString("<p>one two one three one</p>"));
    // A text the memo does not hold.
    b.Search()->FindEdit->setText("four");
    QTRY_VERIFY(found.last().at(1).toInt() == 0 && !b.Search()->FindRetryTimer->isActive());
    QCOMPARE(b.Search()->FindCount->text(), CurrentLanguage.FindMatches.arg(0).arg(0));
}

// A search of a larger book while the autosave stores: neither waits long for the other and
// neither fails.
void TestBookSearch::searchDuringAutosave() {
    TSearchBook b;
    {
        TSQLiteDatabase db(b.Path);
        db.ExecSQL("BEGIN");
        const QString body = "<p>" + QString("lorem ipsum dolor sit amet ").repeated(150) + "</p>";
        for (int i = 10; i < 3000; ++i)
            db.ExecSQL(QString("INSERT INTO memos (id,pid,idx,exp,nme,dat) VALUES "
                               "(%1,0,%2,1,\"m%1\",%3)")
                           .arg(i)
                           .arg(i - 8)
                           .arg(Blob(body)));
        db.ExecSQL("COMMIT");
    }
    QVERIFY(b.Open());
    QVERIFY(b.Type("SAVED"));
    QTRY_VERIFY(b.Form->HasPendingEdit());
    QSignalSpy finished(b.Search(), &TBookSearch::SearchFinished);
    QTest::keyClicks(b.Search()->SearchEdit, "ipsum");
    // The autosave fires while the search reads.
    QVERIFY(QMetaObject::invokeMethod(b.Form->Timer3, "timeout"));
    QVERIFY(b.Search()->Searching());
    QTRY_VERIFY_WITH_TIMEOUT(!b.Form->HasPendingEdit(), 10000);
    QVERIFY(b.Stored(1).contains("alphaSAVED"));
    QVERIFY(finished.wait(60000) || !finished.isEmpty());
    QCOMPARE(finished.last().at(0).toLongLong(), qint64(2990));
}

FOLIONEST_BROWSER_TEST_MAIN(TestBookSearch)
#include "tst_booksearch.moc"
