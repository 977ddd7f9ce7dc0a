// The memo page of a book window: loading a memo, design mode, the change mark
// and the save cycle that stores the page's text back into the memo.
#include "BookFrm.h"

#include "BookSearch.h"
#include "BookStore.h"
#include "Browser.h"
#include "LangUtils.h"
#include "LinkedFileFrm.h"
#include "MemoPage.h"
#include "MessageBoxes.h"
#include "SearchScripts.h"
#include "Utils.h"
#include "WindowMessages.h"

#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <QWebEngineView>

void TBookForm::ConnectTextBrowser() {
    TextChromium->OnAfterCreated = [this](TChromium*) {
        TextReady = true;
        PostWindowMessage(this, WM_BOOK_TEXTCREATED);
    };
    TextChromium->OnLoadEnd = [this](TChromium*, const QUrl&) { TextChromiumLoadEnd(); };
    TextChromium->OnJsdialog = [this](TChromium*, TJsDialogType, const QString& text) {
        TextChromiumJsdialog(text);
    };
    TextChromium->OnTextResultAvailable = [this](TChromium*, const QString& html) {
        TextChromiumTextResultAvailable(html);
    };
    // A memo is a document, not an application: its own scripts never run, and it goes
    // nowhere by itself. Only a link the user clicks leads anywhere, and never in place of
    // the memo.
    TextChromium->PageScripts(false);
    TextChromium->OnBeforeBrowse = [](TChromium*, const QUrl&, QWebEnginePage::NavigationType,
                                      bool) { return true; };
    TextChromium->OnLinkClicked = [this](TChromium*, const QUrl& url) {
        TextChromiumLinkClicked(url);
    };
    TextChromium->OnBeforeContextMenu = [this](TChromium*, QMenu* menu,
                                               const QWebEngineContextMenuRequest*) {
        TextChromiumBeforeContextMenu(menu);
    };
    TextChromium->OnDragEnter = [](TChromium*, const QMimeData*) { return true; };
    ConnectExport();
    TextChromium->OnClose = [this](TChromium*) {
        TextCanClose = true;
        BrowserClosed();
    };
}

void TBookForm::ApplySpellCheck(bool push) {
    if (SpellCheckBtn->isChecked()) {
        TextChromium->SpellChecking(true);
        TextChromium->SpellCheckerDicts(LanguageCode());
    } else {
        TextChromium->SpellChecking(false);
    }
    if (push)
        TextChromium->UpdatePreferences();
}

bool TBookForm::LoadMemoPage() {
    const qint64 id = CurrentMemo();
    QString content;
    try {
        auto t =
            Database->GetTable(QStringLiteral("SELECT dat FROM memos WHERE id=\"%1\"").arg(id));
        content = NormaliseMemoContent(Utf16LeText(t->FieldAsBlob(0)));
    } catch (...) {
        // The page keeps the memo it shows, and so do the window and the tree: an edit made
        // now belongs to that memo, never to the one that could not be read.
        CurrentID = FShownMemo ? QString::number(FShownMemo) : QString();
        NewCurrentID = CurrentID;
        SelectWithoutEvent(CurrentID);
        if (!FShownMemo)
            Panel2->hide();
        UpdateNodeButtons();
        ShowErrorMessage(this, ExceptionMessage(std::current_exception()));
        return false;
    }
    Panel2->show();
    // Only now: from here on the page's text belongs to this memo.
    FShownMemo = id;
    // An export asked for the page that goes now; the text on its way may be either page's.
    SaveHtml = false;
    const QString page = BuildMemoPage(content, MemoPageStyleFromSettings(WindowFontFamily()));
    ApplySpellCheck(false);
    // Served from memory whatever its size: a decrypted memo never touches the disk, and
    // its links are not resolved against a data URL as long as the page.
    TextChromium->LoadHtml(page);
    return true;
}

void TBookForm::TextChromiumLoadEnd() {
    if (DesignModeBtn->isChecked())
        TextChromium->ExecuteJavaScript(ScriptDesignModeOnAtLoad());
    TextChromium->ExecuteJavaScript(ScriptParagraphSeparator());
    // The search's marks get their layer before changes are observed: setting it up is no
    // change of the memo.
    TextChromium->ExecuteJavaScript(ScriptMarkLayer());
    TextChromium->ExecuteJavaScript(ScriptObserveChanges());
    Search->PageLoaded();
    PostWindowMessage(this, WM_BOOK_FOCUSTEXT);
}

void TBookForm::TextChromiumJsdialog(const QString& text) {
    if (FShownMemo && DesignModeBtn->isChecked() && text == QLatin1String("changed") &&
        !Timer3->isActive())
        Timer3->start();
}

void TBookForm::Timer3Timer() {
    // The change mark stays on until the worker has ended; the store follows then.
    if (DeferWhileBusy([this] {
            if (Timer3->isActive())
                Timer3Timer();
        }))
        return;
    Timer3->stop();
    RequestSave();
}

void TBookForm::RequestSave() {
    if (DeferWhileBusy([this] { RequestSave(); }))
        return;
    if (!TextChromium->Initialized())
        return;
    FSaveRequested = true;
    // One request at a time: the answer stores the edit and then does what waited for it. An
    // HTML export waiting for the same text still gets it.
    if (FTextRequested)
        return;
    FTextRequested = true;
    TextChromium->RetrieveHTML();
}

void TBookForm::TextChromiumTextResultAvailable(const QString& html) {
    if (DeferWhileBusy([this, html] { TextChromiumTextResultAvailable(html); }))
        return;
    BookPanel->setEnabled(true);
    FTextRequested = false;
    if (SaveHtml) {
        SaveHtml = false;
        // The save dialog runs from the event loop, once the save cycle below has done its part.
        QMetaObject::invokeMethod(
            this, [this, html] { SaveHtmlFile(html); }, Qt::QueuedConnection);
    }
    if (!FSaveRequested)
        return;
    FSaveRequested = false;
    Timer3->stop();
    if (!BookReadOnly && !html.isEmpty() && FShownMemo) {
        try {
            StoreShownMemo(html);
        } catch (...) {
            SaveFailed(ExceptionMessage(std::current_exception()));
            return;
        }
    }
    emit PendingEditStored(true);
    if (FCloseRequested) {
        FCloseRequested = false;
        BeginClose();
    } else if (CurrentID != NewCurrentID) {
        CurrentID = NewCurrentID;
        PostWindowMessage(this, WM_BOOK_SHOWMEMO);
    }
}

void TBookForm::StoreShownMemo(const QString& html) {
    auto lock = Database->Lock();
    Database->AddParamBlob(QStringLiteral(":param"), Utf16LeBytes(MemoBodyFromPage(html)));
    const int changed = Database->ExecSQL(
        QStringLiteral("UPDATE memos SET dat=:param WHERE id=%1").arg(FShownMemo));
    Database->ParamsClear();
    // The row may have gone behind the window's back (another program, a damaged book): an
    // update that changed nothing stored nothing.
    if (changed == 0)
        throw ESQLiteException(CurrentLanguage.MemoNotFound);
}

void TBookForm::SaveFailed(const QString& message) {
    const bool closing = FCloseRequested;
    const bool switching = NewCurrentID != CurrentID;
    FCloseRequested = false;
    // A store that keeps failing must not hold the user on this memo or in this window:
    // what waited for the save may go ahead without the change, if the user gives it up.
    if ((closing || switching) &&
        AskYesNo(this, message + QStringLiteral("\n\n") + CurrentLanguage.DiscardUnsavedChange)) {
        DiscardPendingEdit();
        emit PendingEditStored(true);
        if (closing) {
            BeginClose();
        } else {
            CurrentID = NewCurrentID;
            PostWindowMessage(this, WM_BOOK_SHOWMEMO);
        }
        return;
    }
    // The edit stays in the page and stays marked; the switch or close that waited for it
    // does not happen, so the user can try again or copy the text.
    Timer3->start();
    if (switching) {
        NewCurrentID = CurrentID;
        SelectWithoutEvent(CurrentID);
    }
    if (!closing && !switching)
        ShowErrorMessage(this, message);
    if (closing && FHost)
        FHost->BookCloseFailed(this);
    emit PendingEditStored(false);
}

void TBookForm::DiscardPendingEdit() {
    Timer3->stop();
    // The page still holds the change until the next memo loads; it is not stored anywhere,
    // and later changes of that page are not marked.
    FShownMemo = 0;
}

void TBookForm::TextChromiumLinkClicked(const QUrl& url) {
    FollowClickedLink(url, [this](const QString& path) { ShowLinkedFile(path); });
}

void TBookForm::ShowLinkedFile(const QString& path) {
    if (!LinkedFileForm)
        LinkedFileForm = new TLinkedFileForm(this);
    LinkedFileForm->ShowFile(path);
}

void TBookForm::TextChromiumBeforeContextMenu(QMenu* menu) {
    QWebEnginePage* page = TextChromium->Page();
    if (!page)
        return;
    const bool design = DesignModeBtn->isChecked();
    for (QAction* a : menu->actions()) {
        if (a == page->action(QWebEnginePage::Undo)) {
            a->setText(CurrentLanguage.Undo);
            a->setEnabled(design && a->isEnabled());
        } else if (a == page->action(QWebEnginePage::Redo)) {
            a->setText(CurrentLanguage.Redo);
            a->setEnabled(design && a->isEnabled());
        } else if (a == page->action(QWebEnginePage::Cut)) {
            a->setText(CurrentLanguage.Cut);
        } else if (a == page->action(QWebEnginePage::Copy)) {
            a->setText(CurrentLanguage.Copy);
        } else if (a == page->action(QWebEnginePage::Paste)) {
            a->setText(CurrentLanguage.Paste);
        } else if (a == page->action(QWebEnginePage::SelectAll)) {
            a->setText(CurrentLanguage.SelectAll);
        } else if (a == page->action(QWebEnginePage::Back) ||
                   a == page->action(QWebEnginePage::Forward) ||
                   a == page->action(QWebEnginePage::Reload) ||
                   a == page->action(QWebEnginePage::SavePage) ||
                   a == page->action(QWebEnginePage::ViewSource)) {
            // Leaving or reloading the memo page would drop unstored edits.
            menu->removeAction(a);
        }
    }
}

void TBookForm::DesignModeBtnClick() {
    const bool on = DesignModeBtn->isChecked();
    WriteRegBool(QStringLiteral("ReadOnly"), on);
    if (on) {
        TextChromium->ExecuteJavaScript(ScriptDesignMode(true));
        SetEditButtonsEnabled(true);
        SpellCheckBtn->setChecked(ReadRegBool(QStringLiteral("SpellCheck"), true));
        if (SpellCheckBtn->isChecked())
            ApplySpellCheck(true);
    } else {
        if (Timer3->isActive()) {
            Timer3->stop();
            RequestSave();
        }
        TextChromium->ExecuteJavaScript(ScriptDesignMode(false));
        SetEditButtonsEnabled(false);
        SpellCheckBtn->setChecked(false);
        ApplySpellCheck(true);
    }
}

void TBookForm::SpellCheckBtnClick() {
    WriteRegBool(QStringLiteral("SpellCheck"), SpellCheckBtn->isChecked());
    ApplySpellCheck(true);
}

void TBookForm::FocusText() {
    if (!Panel2->isVisible())
        return;
    if (QWidget* top = window())
        top->activateWindow();
    if (QWebEngineView* view = TextChromium->View())
        view->setFocus();
}
