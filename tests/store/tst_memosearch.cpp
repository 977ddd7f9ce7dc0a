/*
 * Tests memo search: parsing a query into folded terms, matching a memo's name and markup with
 * TMemoMatcher, extracting reader text, building snippets, and scanning a book's memos either with
 * SearchMemos on the calling thread or with TSearchWorker on its own thread. Memos are stored as
 * raw UTF-16LE blobs. A query string goes through ParseSearchQuery into a matcher, and SearchMemos
 * hands each hit to a callback; the first callable it takes returns false throughout these tests.
 * bookCases checks every case both against a book and against markup held in memory, so the two
 * paths must agree. The last tests cover a write arriving during a slow scan, a worker where a new
 * Start replaces the running search, and a worker keyed with a password.
 */
#include "BookStore.h"
#include "MemoScan.h"
#include "MemoSearch.h"
#include "TestSupport.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// A memo's markup as stored: its UTF-16LE bytes.
QByteArray Stored(const QString& markup) {
    return Utf16LeBytes(markup);
}

// The parameters are added and then used by ExecSQL while the object returned by Lock() is held.
// idx is id minus one, so memos 1 to n get positions 0 to n-1.
void AddMemo(TSQLiteDatabase& db, qint64 id, const QString& name, const QString& markup) {
    auto lock = db.Lock();
    db.AddParamText(":nme", name);
    db.AddParamBlob(":dat", Stored(markup));
    db.ExecSQL(QString("INSERT INTO memos (id,pid,idx,exp,nme,dat) VALUES (%1,0,%2,1,:nme,:dat)")
                   .arg(id)
                   .arg(id - 1));
}

// Collects hit ids in the order SearchMemos reports them; the first callable always returns false,
// so the scan runs over every memo.
QList<qint64> FoundIds(TSQLiteDatabase& db, const QString& query) {
    TMemoMatcher matcher(ParseSearchQuery(query));
    QList<qint64> ids;
    SearchMemos(
        db, matcher, [] { return false; }, [&](TSearchHit&& hit) { ids << hit.Id; });
    return ids;
}

// A small picture as a data URL whose Base64 text holds the given word.
QString PictureWith(const QString& word) {
    // The word sits inside the Base64 text of an img src attribute, so only attribute content
    // could make it match.
    return "<img src=\"data:image/png;base64,iVBORw0KGgo" + word + "AAAANSUhEUgAAAAEAAAAB\">";
}

} // namespace

class TestMemoSearch : public QObject {
    Q_OBJECT

private slots:
    void bookCases_data();
    void bookCases();
    void readerText_data();
    void readerText();
    void queryTerms();
    void snippetMarksTheFirstMatch();
    void storeWaitsForNoMoreThanASlice();
    void workerFindsStoredTextAndCancels();
    void encryptedBookIsKeyedOnTheWorker();
};

// Each row gives a memo's name and markup, a query, and whether memo 2 must be found. Inline tags
// join words, while block ends and line breaks split them. Entities are decoded, letter case is
// folded, every query word must occur in the name or the shown text, and hidden content does not
// count.
void TestMemoSearch::bookCases_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("found");

    QTest::newRow("name only") << "Holiday plans"
                               << "<p>nothing here</p>"
                               << "holiday" << true;
    QTest::newRow("text only") << "Misc"
                               << "<p>the holiday starts</p>"
                               << "holiday" << true;
    QTest::newRow("across an inline tag") << "x"
                                          << "<p>a wo<b>rd</b> here</p>"
                                          << "word" << true;
    QTest::newRow("blocks part words") << "x"
                                       << "<p>wo</p><p>rd</p>"
                                       << "word" << false;
    QTest::newRow("line break parts words") << "x"
                                            << "<p>wo<br>rd</p>"
                                            << "word" << false;
    QTest::newRow("entity") << "x"
                            << "<p>salt &amp; pepper</p>"
                            << "&" << true;
    QTest::newRow("entity in a phrase") << "x"
                                        << "<p>salt &amp; pepper</p>"
                                        << "\"salt & pepper\"" << true;
    // &#90; is Z, &#x45; is E and &#x62; is b, giving "ZEb", which folds to "zeb".
    QTest::newRow("numeric entities") << "x"
                                      << "<p>&#90;&#x45;&#x62;</p>"
                                      << "zeb" << true;
    QTest::newRow("letter case") << "x"
                                 << "<p>HoLiDaY</p>"
                                 << "hOLIday" << true;
    // Full case folding turns ß into ss, so the match works in both directions.
    QTest::newRow("sharp s folds to ss") << "x"
                                         << "<p>Straße</p>"
                                         << "STRASSE" << true;
    QTest::newRow("ss finds sharp s") << "x"
                                      << "<p>STRASSE</p>"
                                      << "straße" << true;
    QTest::newRow("accented capital") << "x"
                                      << "<p>École</p>"
                                      << "école" << true;
    // Accents are not removed: E and é stay different letters.
    QTest::newRow("accent is not case") << "x"
                                        << "<p>Ecole</p>"
                                        << "école" << false;
    // Case folding maps capital sigma and both small sigma forms to one letter.
    QTest::newRow("greek final sigma") << "x"
                                       << "<p>ΟΔΟΣ</p>"
                                       << "οδος" << true;
    QTest::newRow("two words, two paragraphs") << "x"
                                               << "<p>first apple</p><p>then a pear</p>"
                                               << "pear apple" << true;
    QTest::newRow("one of two words missing") << "x"
                                              << "<p>first apple</p><p>then a plum</p>"
                                              << "pear apple" << false;
    QTest::newRow("word in name, word in text") << "Fruit"
                                                << "<p>pear</p>"
                                                << "fruit pear" << true;
    QTest::newRow("phrase") << "x"
                            << "<p>a big red apple</p>"
                            << "\"red apple\"" << true;
    QTest::newRow("phrase words apart") << "x"
                                        << "<p>red big apple</p>"
                                        << "\"red apple\"" << false;
    // A no-break space and a run of spaces count as one blank between phrase words, and the italic
    // tag does not split the phrase.
    QTest::newRow("phrase over nbsp and spaces") << "x"
                                                 << "<p>red&nbsp;  <i>apple</i></p>"
                                                 << "\"red apple\"" << true;
    // A phrase must occur within one field; the name and the text are not joined.
    QTest::newRow("phrase does not join name and text") << "red"
                                                        << "<p>apple</p>"
                                                        << "\"red apple\"" << false;
    // An unclosed quote still forms a phrase, and "red ap" matches as part of "red apple".
    QTest::newRow("unclosed phrase while typing") << "x"
                                                  << "<p>red apple</p>"
                                                  << "\"red ap" << true;
    QTest::newRow("no match") << "Holiday"
                              << "<p>plans</p>"
                              << "zebra" << false;
    QTest::newRow("only in a picture's data URL") << "x"
                                                  << "<p>see " + PictureWith("zebra") + "</p>"
                                                  << "zebra" << false;
    QTest::newRow("only in an attribute") << "x"
                                          << "<a href=\"http://zebra.example\">link</a>"
                                          << "zebra" << false;
    // A '>' inside a quoted attribute value does not end the tag, so "zebra" stays hidden in the
    // attribute.
    QTest::newRow("quoted '>' in an attribute") << "x"
                                                << "<span title=\"a > zebra\">text</span>"
                                                << "zebra" << false;
    QTest::newRow("style and script are not text")
        << "x"
        << "<style>.zebra{}</style><script>var zebra;</script><p>x</p>"
        << "zebra" << false;
    QTest::newRow("comment") << "x"
                             << "<!-- zebra --><p>x</p>"
                             << "zebra" << false;
    QTest::newRow("text before the body is not shown")
        << "x"
        << "<html><head><title>zebra</title></head><body><p>x</p></body></html>"
        << "zebra" << false;
    QTest::newRow("body of a whole document")
        << "x"
        << "<html><head></head><body><p>zebra</p></body></html>"
        << "zebra" << true;
    QTest::newRow("text after the body is not shown") << "x"
                                                      << "<body><p>x</p></body><p>zebra</p>"
                                                      << "zebra" << false;
    // CR and LF are removed without leaving a blank, so "ze", CR LF, "bra" reads as "zebra".
    QTest::newRow("line breaks are removed, not blanks") << "x"
                                                         << "<p>ze\r\nbra</p>"
                                                         << "zebra" << true;
    // A '<' followed by a space is not read as the start of a tag.
    QTest::newRow("a lone '<' is text") << "x"
                                        << "<p>1 < 2</p>"
                                        << "1 < 2" << true;
    QTest::newRow("emoji next to a word") << "x"
                                          << "<p>\U0001F600zebra</p>"
                                          << "zebra" << true;
    // With empty markup, a match in the name alone is enough.
    QTest::newRow("empty markup") << "zebra"
                                  << ""
                                  << "zebra" << true;
}

void TestMemoSearch::bookCases() {
    QFETCH(QString, name);
    QFETCH(QString, markup);
    QFETCH(QString, query);
    QFETCH(bool, found);
    TTempFolder folder;
    const QString path = folder.File("search.qn");
    CreateTestBook(path);
    TSQLiteDatabase db(path);
    // The memo under test between two that match nothing.
    AddMemo(db, 1, "first", "<p>nothing</p>");
    AddMemo(db, 2, name, markup);
    AddMemo(db, 3, "last", "<p>nothing</p>");
    // Exactly {2}: a neighbouring memo, or an extra hit, fails the comparison.
    QCOMPARE(FoundIds(db, query), found ? QList<qint64>{2} : QList<qint64>{});
    // The same from markup held in memory.
    TMemoMatcher matcher(ParseSearchQuery(query));
    // The in-memory matcher takes the same name and markup and must give the same answer as the
    // book scan.
    QCOMPARE(matcher.Matches(name, QStringView(markup)), found);
}

// MemoReaderText returns the shown text. Blocks are separated by one blank, known entities are
// decoded, unknown ones are kept as written, and "&amp" without a semicolon is still decoded.
void TestMemoSearch::readerText_data() {
    QTest::addColumn<QString>("markup");
    QTest::addColumn<QString>("text");
    QTest::newRow("paragraphs") << "<p>one</p><p>two <b>th</b>ree</p>"
                                << "one two three";
    QTest::newRow("entities") << "&lt;a&gt; &quot;q&quot; &copy; &eacute; &#8364; &bogus; &amp"
                              << "<a> \"q\" © é € &bogus; &";
    // Numeric references 128 to 159 are read as windows-1252, as HTML parsers do, so 150 becomes
    // an en dash.
    QTest::newRow("windows-1252 reference") << "&#150;"
                                            << "\u2013";
    QTest::newRow("blank runs") << "a \t&nbsp; b"
                                << "a b";
    // A picture leaves a single blank between the words around it.
    QTest::newRow("picture between words") << "a" + PictureWith("x") + "b"
                                           << "a b";
    // An unterminated tag ends the text; only "a" remains.
    QTest::newRow("unterminated tag") << "a<span title=\"x"
                                      << "a";
    // A body end tag before any body start is ignored; only the text after <body> is shown.
    QTest::newRow("end tag before the body") << "x</body>y<body>z"
                                             << "z";
}

void TestMemoSearch::readerText() {
    QFETCH(QString, markup);
    QFETCH(QString, text);
    QCOMPARE(MemoReaderText(markup), text);
}

void TestMemoSearch::queryTerms() {
    const auto terms = [](const QString& q) {
        QStringList out;
        for (const std::u16string& t : ParseSearchQuery(q).Terms)
            out << QString::fromStdU16String(t);
        return out;
    };
    // Terms are folded to lower case, and runs of blanks only separate terms.
    QCOMPARE(terms("  Red   APPLE "), QStringList({"red", "apple"}));
    // A quoted phrase becomes one term with its inner blanks collapsed to one.
    QCOMPARE(terms("\"Red   Apple\" pie"), QStringList({"red apple", "pie"}));
    // A quote also splits words without blanks around it: pie, "a b", c.
    QCOMPARE(terms("pie\"a b\"c"), QStringList({"pie", "a b", "c"}));
    // Duplicate terms, compared after folding, are kept once.
    QCOMPARE(terms("red red RED"), QStringList({"red"}));
    QCOMPARE(terms("Maße"), QStringList({"masse"}));
    // Blanks and an empty phrase give an empty query.
    QVERIFY(ParseSearchQuery(QString("  \"\" ")).IsEmpty());
}

void TestMemoSearch::snippetMarksTheFirstMatch() {
    // 27 characters repeated 20 times: 540 characters of filler before the match and again before
    // "zebra again".
    const QString filler = QString("lorem ipsum dolor sit amet ").repeated(20);
    const QString markup =
        "<p>" + filler + "</p><p>the <b>Zeb</b>ra runs</p><p>" + filler + "</p><p>zebra again</p>";
    TMemoMatcher matcher(ParseSearchQuery(QString("zebra")));
    QVERIFY(matcher.Matches(QString("Animals"), QStringView(markup)));
    // The snippet is cut around the first match in the reader text. "Zeb" and "ra" are joined
    // across the bold tag, and the text keeps its original case.
    const TSearchSnippet s = matcher.Snippet(QStringView(markup), 60);
    QVERIFY(s.Match.IsValid());
    QCOMPARE(s.Text.mid(s.Match.Start, s.Match.Length), QString("Zebra"));
    QVERIFY2(s.Text.startsWith(u'\u2026') && s.Text.endsWith(u'\u2026'), qPrintable(s.Text));
    // 70 leaves room beyond the requested 60 for the ellipses at both ends.
    QVERIFY(s.Text.size() <= 70);
    QVERIFY(!s.Text.contains("again"));

    // Only the name matches: the text's beginning, nothing marked.
    TMemoMatcher byName(ParseSearchQuery(QString("animals")));
    QVERIFY(byName.Matches(QString("Wild Animals"), QStringView(markup)));
    // "Wild " is five characters long, so the name match starts at 5.
    QCOMPARE(byName.NameMatch(QString("Wild Animals")).Start, 5);
    const TSearchSnippet start = byName.Snippet(QStringView(markup), 30);
    // When only the name matches, the snippet shows the start of the text with no match marked.
    QVERIFY(!start.Match.IsValid());
    QVERIFY(start.Text.startsWith("lorem ipsum"));

    // A match whose folding is longer than the text it stands for.
    TMemoMatcher sharp(ParseSearchQuery(QString("strasse")));
    const QString street = "<p>Die Straße ist lang</p>";
    QVERIFY(sharp.Matches(QString("x"), QStringView(street)));
    const TSearchSnippet ss = sharp.Snippet(QStringView(street));
    // The folded term "strasse" is seven characters, but the match covers the six characters of
    // "Straße" in the original text.
    QCOMPARE(ss.Text.mid(ss.Match.Start, ss.Match.Length), QString("Straße"));
}

// While a search reads a book, a store through another connection goes through after
// at most a slice of the scan, not after the whole scan.
void TestMemoSearch::storeWaitsForNoMoreThanASlice() {
    TTempFolder folder;
    const QString path = folder.File("big.qn");
    CreateTestBook(path);
    {
        TSQLiteDatabase db(path);
        // One transaction for all 3000 inserts. Each body is 27 × 150 = 4050 characters, about 8
        // KB as UTF-16LE, so the book is large.
        db.ExecSQL("BEGIN");
        const QString body = "<p>" + QString("lorem ipsum dolor sit amet ").repeated(150) + "</p>";
        for (int i = 1; i <= 3000; ++i)
            AddMemo(db, i, QString("memo %1").arg(i), body);
        db.ExecSQL("COMMIT");
    }
    // Separate connections on the same file for the scan and for the write.
    TSQLiteDatabase reader(path);
    TSQLiteDatabase writer(path);
    TMemoMatcher matcher(ParseSearchQuery(QString("absentword")));
    std::atomic<bool> scanning{false}, finished{false};
    std::thread scan([&] {
        SearchMemos(
            reader, matcher,
            [&] {
                // A slow scan: a book far larger than this one.
                scanning = true;
                // A 1 ms sleep on each call makes the scan last far longer than the write.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return false;
            },
            [](TSearchHit&&) {});
        finished = true;
    });
    // Waits up to 10 seconds for the scan to begin, so the write below overlaps it.
    QVERIFY(QTest::qWaitFor([&] { return scanning.load(); }, 10000));
    QElapsedTimer t;
    t.start();
    {
        auto lock = writer.Lock();
        writer.AddParamBlob(":dat", Stored("<p>absentword now</p>"));
        writer.ExecSQL("UPDATE memos SET dat=:dat WHERE id=3000");
    }
    const qint64 waited = t.elapsed();
    // The scan is still running, so the write went through during the scan and not after it.
    QVERIFY(!finished.load());
    scan.join();
    // The write took under one second, while the whole scan takes far longer.
    QVERIFY2(waited < 1000, qPrintable(QString::number(waited)));
    // The next search finds the stored text.
    QCOMPARE(FoundIds(reader, "absentword"), QList<qint64>{3000});
}

void TestMemoSearch::workerFindsStoredTextAndCancels() {
    TTempFolder folder;
    const QString path = folder.File("worker.qn");
    CreateTestBook(path);
    TSQLiteDatabase db(path);
    for (int i = 1; i <= 5; ++i)
        AddMemo(db, i, QString("memo %1").arg(i), "<p>common text</p>");

    std::mutex m;
    std::condition_variable cv;
    QList<qint64> hits;
    QList<std::pair<quint64, qint64>> finished;
    // An empty password opens the plain book. The callbacks run while the test thread waits on the
    // condition variable, so both guard the shared lists with m.
    TSearchWorker worker(path, QString());
    worker.OnHits = [&](quint64, std::vector<TSearchHit> batch) {
        std::lock_guard lock(m);
        for (const TSearchHit& h : batch)
            hits << h.Id;
    };
    worker.OnFinished = [&](quint64 search, qint64 count, QString error) {
        QVERIFY(error.isEmpty());
        std::lock_guard lock(m);
        finished << std::pair{search, count};
        cv.notify_all();
    };
    // Waits up to 20 seconds until at least n searches have reported that they finished.
    auto waitFinished = [&](int n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(20), [&] { return finished.size() >= n; });
    };

    worker.Start(1, ParseSearchQuery(QString("common")));
    QVERIFY(waitFinished(1));
    // Search 1 reports all five memos, in id order.
    QCOMPARE(finished.last(), (std::pair<quint64, qint64>{1, 5}));
    QCOMPARE(hits, (QList<qint64>{1, 2, 3, 4, 5}));

    // A memo stored after that search is found in its new text by the next one.
    {
        auto lock = db.Lock();
        db.AddParamBlob(":dat", Stored("<p>rare word</p>"));
        // Memo 4 now holds "rare word" instead of "common text".
        db.ExecSQL("UPDATE memos SET dat=:dat WHERE id=4");
    }
    hits.clear();
    // Search 2 is replaced before it can report: only search 3 ends.
    worker.Start(2, ParseSearchQuery(QString("common")));
    worker.Start(3, ParseSearchQuery(QString("rare")));
    QVERIFY(waitFinished(2));
    {
        std::lock_guard lock(m);
        QCOMPARE(finished.last(), (std::pair<quint64, qint64>{3, 1}));
        // Hits from search 2 may already have arrived, so only the last id is checked.
        QVERIFY(hits.endsWith(4));
    }
}

void TestMemoSearch::encryptedBookIsKeyedOnTheWorker() {
    TTempFolder folder;
    const QString path = folder.File("secret.qn");
    // A password containing a double quote, so keying on the worker has to quote it correctly.
    CreateTestBook(path, "pa\"ss");
    {
        TSQLiteDatabase db(path);
        KeyBook(db, "pa\"ss");
        AddMemo(db, 1, "Secret", "<p>hidden treasure</p>");
    }
    // With the right password the worker finds the one memo. With the wrong one it finishes with
    // SQLite error 26 in its message.
    for (const QString& password : {QString("pa\"ss"), QString("wrong")}) {
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        qint64 count = -1;
        QString error;
        // Each password gets its own worker, which opens its own connection to the file.
        TSearchWorker worker(path, password);
        worker.OnFinished = [&](quint64, qint64 n, QString e) {
            std::lock_guard lock(m);
            done = true;
            count = n;
            error = e;
            cv.notify_all();
        };
        worker.Start(1, ParseSearchQuery(QString("treasure")));
        std::unique_lock lock(m);
        // Waits up to 30 seconds for the worker to report that it finished.
        QVERIFY(cv.wait_for(lock, std::chrono::seconds(30), [&] { return done; }));
        if (password == "wrong") {
            QVERIFY(error.contains("Error [26]:"));
        } else {
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(count, 1);
        }
    }
}

FOLIONEST_TEST_MAIN_CORE(TestMemoSearch)
#include "tst_memosearch.moc"
