/*
 * Tests the attachment store against a temporary encrypted book. It covers importing files into
 * the attachments table, exporting them back to disk, renaming, reading and deleting rows, and
 * keeping an in-memory owner index in step with the table. Each test builds its own TBook, whose
 * folder holds the book and every source or target file, so checks on the folder's listing see
 * only what the test and the store wrote. Contents come from a seeded generator, so each data row
 * gets the same bytes on every run, and exports are compared to their sources by SHA-256.
 * TFileSizeLimit stands in for a full disk within this process for the length of a scope.
 */
#include "AttachmentStore.h"
#include "BookStore.h"
#include "MemoTree.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QtTest>

#include <sqlite3.h>

#include <csignal>
#include <sys/resource.h>

namespace {

// Fills whole 4-byte words from one generator output each, then each trailing byte from one
// further output, so a seed always gives the same bytes. For n = 10, the words go to offsets 0 and
// 4, and the second loop starts at 10 & ~3 = 8 and fills bytes 8 and 9.
QByteArray RandomBytes(qint64 n, quint32 seed) {
    QByteArray bytes(n, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (qint64 i = 0; i + 4 <= n; i += 4) {
        const quint32 v = gen.generate();
        memcpy(bytes.data() + i, &v, 4);
    }
    for (qint64 i = n & ~qint64(3); i < n; ++i)
        bytes[i] = char(gen.generate());
    return bytes;
}

// Hashes the whole file by letting QCryptographicHash read from the open device. A file that
// cannot be opened gives an empty array, so two missing files would compare equal.
QByteArray FileHash(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result();
}

// The where text is appended straight after the table name, so it must begin with a space, as in "
// WHERE pid=2".
qint64 Count(TSQLiteDatabase& db, const QString& where = {}) {
    return db.GetTable("SELECT count(*) FROM attachments" + where)->FieldAsInteger(0);
}

// An encrypted book with three memos: 1 and 2 at the top, 3 under 1.
struct TBook {
    TTempFolder Folder;
    QString Path;
    std::unique_ptr<TSQLiteDatabase> Db;
    // Memos are inserted so that attachments have owners. Values follow the column list
    // id,pid,idx,exp,nme,dat, so memo 3 gets pid 1 and idx 0 under memo 1, and memo 2 gets idx 1
    // at the top.
    explicit TBook(const QString& password = "secret") {
        Path = Folder.File("book.qn");
        CreateTestBook(Path, password);
        Db = std::make_unique<TSQLiteDatabase>(Path);
        KeyBook(*Db, password);
        for (const char* row : {"(1,0,0,1,'a','')", "(2,0,1,1,'b','')", "(3,1,0,1,'c','')"})
            Db->ExecSQL(QString("INSERT INTO memos (id,pid,idx,exp,nme,dat) VALUES ") + row);
    }
    // Writes a source file into the book's folder and returns its path, so the folder listing
    // checks see it.
    QString File(const QString& name, const QByteArray& bytes) {
        const QString path = Folder.File(name);
        WriteTestFile(path, bytes);
        return path;
    }
};

// Lets the process write files of at most `bytes` while it lives.
class TFileSizeLimit {
public:
    // Keeps the old limit and SIGXFSZ handler for the destructor and changes only the soft limit.
    // Ignoring the signal turns a write past the limit into a failed write instead of a killed
    // test process.
    explicit TFileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &FOld);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = FOld;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The limit is restored before the handler, so no write in between can raise a signal with the
    // default action, which would end the test.
    ~TFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }

private:
    rlimit FOld{};
    void (*FOldHandler)(int) = nullptr;
};

} // namespace

class TestAttachmentStore : public QObject {
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void tooLargeIsRefusedBeforeWriting();
    void unreadableFileStoresNothing();
    void cancelLeavesNoRow();
    void exportReplacesOnlyWhenComplete();
    void exportCancelKeepsTarget();
    void rowsRenameDelete();
    void ownerIndexFollowsMemoDeletes();
};

// The sizes are an empty file, a small one, one byte past a chunk so that the last chunk holds a
// single byte, and a 300 MB file, each seeded by its own size.
void TestAttachmentStore::roundTrip_data() {
    QTest::addColumn<qint64>("size");
    QTest::newRow("empty") << qint64(0);
    QTest::newRow("small") << qint64(1000);
    QTest::newRow("chunk plus one") << kAttachmentChunk + 1;
    QTest::newRow("300 MB") << qint64(300) * 1000 * 1000;
}

// Imports under memo 2 and checks that progress never goes back and ends with done and total both
// equal to the size. The row must store the size and a blob of that length, and the export must
// hash the same as the source.
void TestAttachmentStore::roundTrip() {
    QFETCH(qint64, size);
    TBook b;
    const QString source = b.File("in.bin", RandomBytes(size, quint32(size)));
    qint64 lastDone = -1, lastTotal = -1;
    TTransferControl control;
    control.Progress = [&](qint64 done, qint64 total) {
        QVERIFY(done >= lastDone);
        lastDone = done;
        lastTotal = total;
    };
    const qint64 id = ImportAttachment(*b.Db, 2, source, "in.bin", control);
    QVERIFY(id > 0);
    QCOMPARE(lastDone, size);
    QCOMPARE(lastTotal, size);
    auto t = b.Db->GetTable(QString("SELECT pid,nme,sze,length(dat),typeof(dat) FROM "
                                    "attachments WHERE id=%1")
                                .arg(id));
    QCOMPARE(t->FieldAsInteger(0), 2);
    QCOMPARE(t->FieldAsString(1), "in.bin");
    QCOMPARE(t->FieldAsInteger(2), size);
    QCOMPARE(t->FieldAsInteger(3), size);
    // The type must be blob even for the empty row, where a stored text or NULL would also report
    // length 0.
    QCOMPARE(t->FieldAsString(4), "blob");
    // Releases the query's result before the export runs on the same connection.
    t.reset();

    const QString target = b.Folder.File("out.bin");
    QVERIFY(ExportAttachment(*b.Db, id, target));
    QCOMPARE(QFileInfo(target).size(), size);
    QCOMPARE(FileHash(target), FileHash(source));
}

// The limit read from the book is one billion bytes, and resize makes a file one byte larger
// without writing its contents.
void TestAttachmentStore::tooLargeIsRefusedBeforeWriting() {
    TBook b;
    const qint64 limit = MaxAttachmentSize(*b.Db);
    QCOMPARE(limit, qint64(1000000000));
    // Sparse: the size without the gigabyte.
    const QString path = b.Folder.File("huge.iso");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(f.resize(limit + 1));
    f.close();
    const QString small = b.File("fits.bin", RandomBytes(10, 1));
    const qint64 fits = ImportAttachment(*b.Db, 1, small, "fits.bin");
    const QByteArray fileBefore = ReadTestFile(b.Path);
    // The refusal must come before anything is written. The book file's bytes stay the same, and
    // the attachment stored earlier is still the only row and still readable.
    try {
        ImportAttachment(*b.Db, 1, path, "huge.iso");
        QFAIL("a file above the limit was stored");
    } catch (const EAttachmentTooLarge& e) {
        QCOMPARE(e.Limit(), limit);
        QCOMPARE(e.Size(), limit + 1);
        QVERIFY(e.FileName().endsWith("huge.iso"));
    }
    QCOMPARE(Count(*b.Db), 1);
    QCOMPARE(ReadTestFile(b.Path), fileBefore);
    QCOMPARE(AttachmentName(*b.Db, fits), "fits.bin");
    QCOMPARE(Count(*b.Db), 1);
}

// Both a missing file and a folder must raise ESQLiteException naming the path's file name, with
// no row added.
void TestAttachmentStore::unreadableFileStoresNothing() {
    TBook b;
    const QString folder = b.Folder.File("sub");
    QVERIFY(QDir().mkpath(folder));
    for (const QString& path : {b.Folder.File("missing.txt"), folder}) {
        try {
            ImportAttachment(*b.Db, 1, path, "x");
            QFAIL(qPrintable("stored: " + path));
        } catch (const ESQLiteException& e) {
            QVERIFY2(e.Message().contains(QFileInfo(path).fileName()), qPrintable(e.Message()));
        }
    }
    QCOMPARE(Count(*b.Db), 0);
    // The connection is usable afterwards, outside any transaction.
    QVERIFY(sqlite3_get_autocommit(b.Db->Handle()));
}

// Cancelled is asked once per chunk. Returning true on its second call stops the import of the
// five-chunk file, which then returns 0 instead of an id, leaves no row and closes its
// transaction.
void TestAttachmentStore::cancelLeavesNoRow() {
    TBook b;
    const QString first = b.File("first.txt", "one");
    const QString big = b.File("big.bin", RandomBytes(5 * kAttachmentChunk, 7));
    const qint64 kept = ImportAttachment(*b.Db, 1, first, "first.txt");
    int chunks = 0;
    TTransferControl control;
    control.Cancelled = [&] { return ++chunks >= 2; };
    QCOMPARE(ImportAttachment(*b.Db, 1, big, "big.bin", control), 0);
    QCOMPARE(chunks, 2);
    QCOMPARE(Count(*b.Db), 1);
    QCOMPARE(AttachmentName(*b.Db, kept), "first.txt");
    QVERIFY(sqlite3_get_autocommit(b.Db->Handle()));
    // The next import goes ahead normally.
    QVERIFY(ImportAttachment(*b.Db, 1, big, "big.bin") > kept);
    // integrity_check confirms that the aborted write and the import after it left the database
    // file sound.
    QCOMPARE(b.Db->GetTable("PRAGMA integrity_check")->FieldAsString(0), "ok");
}

// An export into a file that already has content must leave that content untouched when the write
// fails, and must leave no partial file behind.
void TestAttachmentStore::exportReplacesOnlyWhenComplete() {
    TBook b;
    const QByteArray bytes = RandomBytes(3 * kAttachmentChunk, 3);
    const qint64 id = ImportAttachment(*b.Db, 1, b.File("in.bin", bytes), "in.bin");
    const QString target = b.File("target.bin", "earlier content");

    // A file system that fills up half way.
    {
        // Allows little more than one chunk, so the three-chunk export cannot finish. The limit is
        // lifted when the block ends.
        TFileSizeLimit limit(kAttachmentChunk + 100);
        QVERIFY_THROWS_EXCEPTION(ESQLiteException, ExportAttachment(*b.Db, id, target));
    }
    QCOMPARE(ReadTestFile(target), QByteArray("earlier content"));
    // Only the three files the test wrote remain, so whatever file the failed export wrote to has
    // been removed.
    QCOMPARE(FolderFiles(b.Folder.Path()), (QStringList{"book.qn", "in.bin", "target.bin"}));

    // A folder that does not exist.
    QVERIFY_THROWS_EXCEPTION(ESQLiteException,
                             ExportAttachment(*b.Db, id, b.Folder.File("none/x.bin")));

    // With no limit the same target is replaced by the full contents.
    QVERIFY(ExportAttachment(*b.Db, id, target));
    QCOMPARE(ReadTestFile(target), bytes);
}

void TestAttachmentStore::exportCancelKeepsTarget() {
    TBook b;
    const qint64 id =
        ImportAttachment(*b.Db, 1, b.File("in.bin", RandomBytes(4 * kAttachmentChunk, 4)), "a");
    const QString target = b.File("target.bin", "earlier");
    // The control is brace-initialized with Cancelled first and an empty Progress. A Cancelled
    // that always returns true makes the export return false.
    QVERIFY(!ExportAttachment(*b.Db, id, target, {[] { return true; }, {}}));
    QCOMPARE(ReadTestFile(target), QByteArray("earlier"));
    QCOMPARE(FolderFiles(b.Folder.Path()), (QStringList{"book.qn", "in.bin", "target.bin"}));
}

// Rows written straight into the table check that export handles a text dat as its bytes and a
// NULL dat as an empty file. An unknown id throws and creates no file.
void TestAttachmentStore::rowsRenameDelete() {
    TBook b;
    // Rows written by another program: a text value and a NULL as dat.
    b.Db->ExecSQL("INSERT INTO attachments (pid,nme,sze,dat) VALUES (1,'t.txt',3,'abc')");
    const qint64 text = b.Db->LastInsertRowID();
    b.Db->ExecSQL("INSERT INTO attachments (pid,nme,sze,dat) VALUES (1,'n',0,NULL)");
    const qint64 null = b.Db->LastInsertRowID();
    const qint64 c = ImportAttachment(*b.Db, 1, b.File("c", "ccc"), "c");
    QVERIFY(ExportAttachment(*b.Db, text, b.Folder.File("t.out")));
    QCOMPARE(ReadTestFile(b.Folder.File("t.out")), QByteArray("abc"));
    QVERIFY(ExportAttachment(*b.Db, null, b.Folder.File("n.out")));
    QCOMPARE(ReadTestFile(b.Folder.File("n.out")), QByteArray());
    QVERIFY_THROWS_EXCEPTION(ESQLiteException,
                             ExportAttachment(*b.Db, 999, b.Folder.File("gone.out")));
    QVERIFY(!QFile::exists(b.Folder.File("gone.out")));

    // A name holding an apostrophe and double quotes must come back unchanged.
    RenameAttachment(*b.Db, c, "it's \"new\"");
    // Rows come back in id order whatever order the ids were given in. text, inserted before c, is
    // rows[0] although c was asked for first.
    const auto rows = ReadAttachmentRows(*b.Db, {c, text});
    QCOMPARE(rows.size(), size_t(2));
    QCOMPARE(rows[0].Id, text);
    QCOMPARE(rows[0].Size, 3);
    QCOMPARE(rows[1].Name, "it's \"new\"");

    // More ids than one statement names.
    std::vector<qint64> many;
    // Each insert's row id is kept for the batch read and delete below.
    for (int i = 0; i < 1200; ++i) {
        b.Db->ExecSQL("INSERT INTO attachments (pid,nme,sze,dat) VALUES (2,'m',0,x'')");
        many.push_back(b.Db->LastInsertRowID());
    }
    QCOMPARE(ReadAttachmentRows(*b.Db, many).size(), size_t(1200));
    // Before the deletes there are 1203 rows: text, null, c and the 1200. Deleting the 1200 and
    // text leaves null and c, so the count is 2.
    DeleteAttachments(*b.Db, many);
    DeleteAttachments(*b.Db, {text});
    QCOMPARE(Count(*b.Db), 2);
    QCOMPARE(Count(*b.Db, " WHERE pid=2"), 0);
}

// The owners are inserted out of id order and include memo 99, which does not exist. OfMemo must
// list the same ids as a query by pid, and memo 4, which has none, gives an empty list.
void TestAttachmentStore::ownerIndexFollowsMemoDeletes() {
    TBook b;
    // Owners out of id order, and one whose memo does not exist.
    for (int pid : {2, 1, 3, 2, 3, 99})
        b.Db->ExecSQL(
            QString("INSERT INTO attachments (pid,nme,sze,dat) VALUES (%1,'x',0,x'')").arg(pid));
    TAttachmentIndex index;
    index.Load(*b.Db);
    QCOMPARE(index.Count(), size_t(6));
    const auto byTable = [&](qint64 pid) {
        std::vector<qint64> ids;
        for (auto t = b.Db->GetTable(QString("SELECT id FROM attachments WHERE pid=%1").arg(pid));
             !t->Eof(); t->Next())
            ids.push_back(t->FieldAsInteger(0));
        return ids;
    };
    for (qint64 pid : {1, 2, 3, 4, 99})
        QCOMPARE(index.OfMemo(pid), byTable(pid));
    // Ids run 1 to 6 in insert order over pids 2,1,3,2,3,99, so id 4 is the second attachment of
    // memo 2.
    QCOMPARE(index.Owner(4), 2);

    // Add and Remove are called by hand next to the table changes, and the index must still match
    // the table afterwards.
    const qint64 added = ImportAttachment(*b.Db, 2, b.File("f", "f"), "f");
    index.Add(added, 2);
    QCOMPARE(index.OfMemo(2), byTable(2));
    index.Remove(1);
    DeleteAttachments(*b.Db, {1});
    QCOMPARE(index.OfMemo(2), byTable(2));

    // With the index attached, deleting memo 1 through the tree removes the attachments of its
    // subtree from both the table and the index.
    TMemoTree tree(*b.Db);
    tree.Load();
    tree.SetAttachmentIndex(&index);
    // Memo 1 with its child 3: their attachments go, memo 2's and the orphan's stay.
    tree.DeleteMemo(1);
    QCOMPARE(byTable(1), std::vector<qint64>{});
    QCOMPARE(byTable(3), std::vector<qint64>{});
    QVERIFY(index.OfMemo(1).empty());
    QVERIFY(index.OfMemo(3).empty());
    QCOMPARE(index.OfMemo(2), byTable(2));
    QCOMPARE(index.OfMemo(99), byTable(99));
    QCOMPARE(qint64(index.Count()), Count(*b.Db));

    // A failed delete leaves the index as the table is.
    b.Db->ExecSQL("CREATE TRIGGER no BEFORE DELETE ON attachments BEGIN "
                  "SELECT RAISE(ABORT,'refused'); END");
    QVERIFY_THROWS_EXCEPTION(ESQLiteException, tree.DeleteMemo(2));
    QCOMPARE(index.OfMemo(2), byTable(2));
    QVERIFY(tree.Node(2));
}

FOLIONEST_TEST_MAIN_CORE(TestAttachmentStore)
#include "tst_attachmentstore.moc"
