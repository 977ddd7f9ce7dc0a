/*
 * Tests the options popup shown for an entry of the recent-books list, plus the file rename it
 * relies on. TListedBooks gives each test a fresh profile and a main window listing two books. The
 * popup is opened either with the entry's OptionsBtn or with ShowFor(id), then driven by clicking
 * or with Choose(item). Dialogs the popup raises are answered in advance through the queued-answer
 * helpers, in the order they will appear. The tests check the popup's placement and the dimming
 * SemiForm, its width, and the Open, Rename, Remove, Encryption and Optimize items. They also
 * cover RenameBookFile's refusal to overwrite.
 */
#include "AppSettings.h"
#include "BookStore.h"
#include "BrowserTestSupport.h"
#include "DialogTestSupport.h"
#include "EncryptionFrm.h"
#include "LangUtils.h"
#include "MainFrm.h"
#include "OptimizeFrm.h"
#include "OptionsFrm.h"
#include "RecentFrm.h"
#include "Recents.h"
#include "SingleInstance.h"
#include "Utils.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QtTest>

namespace {

// A main window listing two books, "First" (newest, at the top) and "Second".
struct TListedBooks {
    // Folder is declared before Main, so it is destroyed after Main, and the books' folder
    // outlives the main window.
    TTempFolder Folder;
    QString First, Second;
    std::unique_ptr<TMainForm> Main;

    // Removing the settings file, Recent.cache and the user directory makes each fixture start
    // like a fresh user. Second is created before First.
    TListedBooks() {
        QFile::remove(SettingsFileName());
        QFile::remove(DataFolder() + "Recent.cache");
        QDir(UserDirectory()).removeRecursively();
        First = CanonicalFilePath(Folder.File("First.qn"));
        Second = CanonicalFilePath(Folder.File("Second.qn"));
        CreateTestBook(Second);
        CreateTestBook(First);
    }
    bool Start() {
        // Start returns false if the recent list does not load within 20 s, so the caller can
        // QVERIFY it.
        Main = std::make_unique<TMainForm>(nullptr, QStringList{}, Folder.Path());
        Main->show();
        if (!QTest::qWaitFor([&] { return Main->RecentLoaded; }, 20000))
            return false;
        // Second is added first, so First ends up newest and at the top. LoadRecentList rebuilds
        // the panels from the manager so they show both entries.
        Main->RecentManager->AddRecent(Second);
        Main->RecentManager->AddRecent(First);
        Main->RecentScrollBox->LoadRecentList(*Main->RecentManager);
        return true;
    }
    // If Start was never called there is no window to close. Otherwise the destructor waits up to
    // 30 s for Closed and only logs a warning on timeout.
    ~TListedBooks() {
        if (!Main)
            return;
        QSignalSpy closed(Main.get(), &TMainForm::Closed);
        Main->close();
        if (!QTest::qWaitFor([&] { return closed.size() == 1; }, 30000))
            qWarning("the main window did not close");
    }
    int IdOf(const QString& path) { return Main->RecentManager->GetRecentID(path); }
    QStringList Listed() {
        QStringList files;
        for (TRecentPanel* p : Main->RecentScrollBox->Panels())
            files << p->FileName();
        return files;
    }
    // BookFileName is compared with the path exactly as given, so only canonical paths such as
    // First and Second can match. The wait succeeds only once that book's form reports IsOpen.
    bool OpenAndWait(const QString& path) {
        Main->OpenBook(path);
        return QTest::qWaitFor(
            [&] {
                const auto forms = Main->BookForms();
                return std::any_of(forms.begin(), forms.end(), [&](TBookForm* f) {
                    return f->BookFileName == path && f->IsOpen();
                });
            },
            30000);
    }
};

// Answers the next input dialog with text (cancels it when text is null) and keeps the text
// it was preset with.
std::shared_ptr<QString> AnswerNextName(const QString& text) {
    // The preset text lives in a shared_ptr because the answer runs later, after this function has
    // returned. A null text cancels the dialog, and so does a missing child named Edit or OkBtn.
    // An empty but non-null text would be typed in and confirmed.
    auto preset = std::make_shared<QString>();
    QueueDialogAnswer([preset, text](QDialog* d) {
        auto* edit = d->findChild<QLineEdit*>(QStringLiteral("Edit"));
        auto* ok = d->findChild<QPushButton*>(QStringLiteral("OkBtn"));
        if (!edit || !ok || text.isNull()) {
            d->reject();
            return;
        }
        *preset = edit->text();
        edit->setText(text);
        ok->click();
    });
    return preset;
}

} // namespace

class TestOptionsForm : public QObject {
    Q_OBJECT

private slots:
    // Answers left over from an earlier test would otherwise answer this test's dialogs.
    void init() { ClearDialogAnswers(); }
    void buttonShowsThePopupOverADimmedWindow();
    void clickOutsideClosesPopupAndDimming();
    void widthFollowsTheWidestLabel();
    void openItemOpensTheBook();
    void renameClosesTheOpenBookAndUpdatesTheEntryInPlace();
    void renameOntoAnExistingBookFailsAndAsksAgain();
    void removeFromListKeepsTheOpenTab();
    void encryptionAndOptimizeCloseTheBookFirst();
    void renameNeverReplaces();
};

void TestOptionsForm::buttonShowsThePopupOverADimmedWindow() {
    TListedBooks b;
    QVERIFY(b.Start());
    TRecentPanel* second = b.Main->RecentScrollBox->PanelOf(b.IdOf(b.Second));
    QVERIFY(second);
    QCOMPARE(second->OptionsBtn->text(), CurrentLanguage.Options);
    // The button has a fixed width of 120, independent of the label's length.
    QCOMPARE(second->OptionsBtn->width(), 120);
    second->OptionsBtn->click();
    TOptionsForm* popup = b.Main->OptionsForm;
    QTRY_VERIFY(popup->isVisible());
    QCOMPARE(popup->RecentID, b.IdOf(b.Second));
    QVERIFY(popup->SemiForm && popup->SemiForm->isVisible());
    // The dimming widget covers exactly the central widget's client rectangle.
    QCOMPARE(popup->SemiForm->geometry(), b.Main->centralWidget()->rect());
    // Centred over the main window's client area.
    QWidget* client = b.Main->centralWidget();
    const QPoint centre = client->mapToGlobal(client->rect().center());
    QVERIFY(qAbs(popup->geometry().center().x() - centre.x()) <= 1);
    QVERIFY(qAbs(popup->geometry().center().y() - centre.y()) <= 1);
    // The button opens the popup only, not the book.
    QCOMPARE(b.Main->TabControl->count(), 1);
    popup->close();
}

void TestOptionsForm::clickOutsideClosesPopupAndDimming() {
    TListedBooks b;
    QVERIFY(b.Start());
    b.Main->OptionsForm->ShowFor(b.IdOf(b.First));
    QTRY_VERIFY(b.Main->OptionsForm->isVisible());
    // The point (-20,-20), relative to the popup, lies outside it. The click must hide the popup
    // and delete the dimming widget, not just hide it, so findChild finds none afterwards.
    QTest::mouseClick(b.Main->OptionsForm, Qt::LeftButton, {}, QPoint(-20, -20));
    QTRY_VERIFY(!b.Main->OptionsForm->isVisible());
    QVERIFY(!b.Main->OptionsForm->SemiForm);
    QVERIFY(!b.Main->centralWidget()->findChild<QWidget*>("SemiForm"));
    QCOMPARE(b.Main->TabControl->count(), 1);
}

void TestOptionsForm::widthFollowsTheWidestLabel() {
    TListedBooks b;
    QVERIFY(b.Start());
    TOptionsForm* popup = b.Main->OptionsForm;
    // For each language, the popup is as wide as its widest item label plus 114. Language 1 is
    // selected again at the end so later tests see the same texts.
    for (int language : {1, 2, 6, 16}) {
        SelectLanguage(language);
        b.Main->SetLanguage();
        int widest = 0;
        for (TOptionsItem* item : popup->Items)
            widest = std::max(
                widest, QFontMetrics(item->Label->font()).horizontalAdvance(item->Label->text()));
        QCOMPARE(popup->Items[TOptionsForm::RemoveItem]->Label->text(),
                 CurrentLanguage.RemoveFromList);
        QCOMPARE(popup->width(), widest + 114);
    }
    SelectLanguage(1);
    b.Main->SetLanguage();
}

void TestOptionsForm::openItemOpensTheBook() {
    TListedBooks b;
    QVERIFY(b.Start());
    b.Main->OptionsForm->ShowFor(b.IdOf(b.Second));
    QTest::mouseClick(b.Main->OptionsForm->Items[TOptionsForm::OpenItem], Qt::LeftButton);
    // Choosing Open hides the popup at once, before the book's tab appears.
    QVERIFY(!b.Main->OptionsForm->isVisible());
    QTRY_COMPARE(b.Main->TabControl->count(), 2);
    QCOMPARE(b.Main->BookForms().first()->BookFileName, b.Second);
}

void TestOptionsForm::renameClosesTheOpenBookAndUpdatesTheEntryInPlace() {
    TListedBooks b;
    QVERIFY(b.Start());
    QVERIFY(b.OpenAndWait(b.Second));
    const int id = b.IdOf(b.Second);
    // The typed name "a/b\\c" becomes abc.qn, with the separators dropped. The dialog is prefilled
    // with the current name without its extension.
    auto preset = AnswerNextName("a/b\\c");
    b.Main->OptionsForm->ShowFor(id);
    b.Main->OptionsForm->Choose(TOptionsForm::RenameItem);
    const QString renamed = b.Folder.File("abc.qn");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(renamed), 30000);
    QCOMPARE(*preset, QString("Second"));
    QVERIFY(!QFile::exists(b.Second));
    // The tab closed first; the book stays closed.
    QCOMPARE(b.Main->TabControl->count(), 1);
    QVERIFY(b.Main->BookForms().isEmpty());
    // The renamed entry keeps its ID and its place below First. Only its labels and stored file
    // name change.
    QCOMPARE(b.Listed(), QStringList({b.First, renamed}));
    TRecentPanel* panel = b.Main->RecentScrollBox->PanelOf(id);
    QCOMPARE(panel->NameLabel->text(), QString("abc"));
    QCOMPARE(panel->FilePathLabel->text(), renamed);
    QCOMPARE(b.Main->RecentManager->GetRecentFileName(id), renamed);
    TSQLiteDatabase db(renamed);
    QCOMPARE(CheckBook(db, "").Result, TBookCheckResult::Valid);
}

void TestOptionsForm::renameOntoAnExistingBookFailsAndAsksAgain() {
    TListedBooks b;
    QVERIFY(b.Start());
    const QByteArray first = ReadTestFile(b.First), second = ReadTestFile(b.Second);
    // Three dialogs are answered in order. First the clashing name "First" is typed, then the
    // error box is dismissed, then the re-asked name dialog is cancelled. No pending answers
    // afterwards proves all three appeared.
    AnswerNextName("First");
    auto error = AnswerNextMessageBox();
    auto again = AnswerNextName(QString());
    b.Main->OptionsForm->ShowFor(b.IdOf(b.Second));
    b.Main->OptionsForm->Choose(TOptionsForm::RenameItem);
    QVERIFY(error->Shown);
    QCOMPARE(error->Icon, QMessageBox::Critical);
    QVERIFY(!error->Text.isEmpty());
    QCOMPARE(PendingDialogAnswers(), 0);
    // The failed rename leaves both files byte for byte as they were, and leaves the list
    // unchanged.
    QCOMPARE(ReadTestFile(b.First), first);
    QCOMPARE(ReadTestFile(b.Second), second);
    QCOMPARE(b.Listed(), QStringList({b.First, b.Second}));

    // A name the checks refuse shows the reason and asks again with the cleaned name.
    AnswerNextName("CON");
    auto refused = AnswerNextMessageBox();
    auto preset = std::make_shared<QString>();
    // This answer only reads the name the dialog was prefilled with, then cancels.
    QueueDialogAnswer([preset](QDialog* d) {
        *preset = d->findChild<QLineEdit*>("Edit")->text();
        d->reject();
    });
    b.Main->OptionsForm->Choose(TOptionsForm::RenameItem);
    QCOMPARE(refused->Text, CurrentLanguage.InvalidNameCharacters);
    QCOMPARE(*preset, QString("CON"));
    QVERIFY(QFile::exists(b.Second));
}

void TestOptionsForm::removeFromListKeepsTheOpenTab() {
    TListedBooks b;
    QVERIFY(b.Start());
    QVERIFY(b.OpenAndWait(b.First));
    const int id = b.IdOf(b.First);
    b.Main->OptionsForm->ShowFor(id);
    QTest::mouseClick(b.Main->OptionsForm->Items[TOptionsForm::RemoveItem], Qt::LeftButton);
    QCOMPARE(b.Listed(), QStringList({b.Second}));
    // The removed ID no longer resolves to a file name. The open tab and the file itself stay.
    QVERIFY(b.Main->RecentManager->GetRecentFileName(id).isEmpty());
    QCOMPARE(b.Main->TabControl->count(), 2);
    QVERIFY(QFile::exists(b.First));
}

void TestOptionsForm::encryptionAndOptimizeCloseTheBookFirst() {
    TListedBooks b;
    QVERIFY(b.Start());
    for (auto item : {TOptionsForm::EncryptionItem, TOptionsForm::OptimizeItem}) {
        QVERIFY(b.OpenAndWait(b.First));
        QString seenFile;
        bool rightKind = false;
        int tabs = -1;
        // The answer records the dialog's kind, book and tab count at the moment the dialog shows.
        // One tab then proves the book was closed before the dialog opened.
        QueueDialogAnswer([&](QDialog* d) {
            auto* dialog = qobject_cast<TBookFileDialog*>(d);
            rightKind = item == TOptionsForm::EncryptionItem
                            ? qobject_cast<TEncryptionForm*>(d) != nullptr
                            : qobject_cast<TOptimizeForm*>(d) != nullptr;
            seenFile = dialog ? dialog->BookFileName : QString();
            tabs = b.Main->TabControl->count();
            d->reject();
        });
        b.Main->OptionsForm->ShowFor(b.IdOf(b.First));
        b.Main->OptionsForm->Choose(item);
        // The answer runs asynchronously, so the test waits until it has been used before checking
        // what it recorded.
        QTRY_VERIFY_WITH_TIMEOUT(PendingDialogAnswers() == 0, 30000);
        QVERIFY(rightKind);
        QCOMPARE(seenFile, b.First);
        QCOMPARE(tabs, 1);
        QVERIFY(b.Main->BookForms().isEmpty());
    }
}

void TestOptionsForm::renameNeverReplaces() {
    TTempFolder folder;
    WriteTestFile(folder.File("a.qn"), "a");
    WriteTestFile(folder.File("b.qn"), "b");
    // RenameBookFile returns errno-style codes. It gives EEXIST when the target exists and leaves
    // the target's content alone, ENOENT for a missing source, and 0 on success, after which a.qn
    // is gone and c.qn exists.
    QCOMPARE(RenameBookFile(folder.File("a.qn"), folder.File("b.qn")), EEXIST);
    QCOMPARE(ReadTestFile(folder.File("b.qn")), QByteArray("b"));
    QCOMPARE(RenameBookFile(folder.File("missing.qn"), folder.File("c.qn")), ENOENT);
    QCOMPARE(RenameBookFile(folder.File("a.qn"), folder.File("c.qn")), 0);
    QCOMPARE(FolderFiles(folder.Path()), QStringList({"b.qn", "c.qn"}));
}

FOLIONEST_BROWSER_TEST_MAIN(TestOptionsForm)
#include "tst_optionsfrm.moc"
