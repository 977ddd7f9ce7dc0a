// The memo page of a book window: loading a memo, design mode, the change mark
// and the save cycle that stores the page's text back into the memo.
#include "BookFrm.h"

#include "BookStore.h"
#include "Browser.h"
#include "LangUtils.h"
#include "MemoPage.h"
#include "MessageBoxes.h"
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
    TextChromium->OnBeforeBrowse = [this](TChromium*, const QUrl& url,
                                          QWebEnginePage::NavigationType, bool isMainFrame) {
        return isMainFrame && TextChromiumBeforeBrowse(url);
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

void TBookForm::LoadMemoPage() {
    Panel2->show();
    FShownMemo = CurrentMemo();
    // An export asked for the page that goes now; the text on its way may be either page's.
    SaveHtml = false;
    auto t =
        Database->GetTable(QStringLiteral("SELECT dat FROM memos WHERE id=\"%1\"").arg(FShownMemo));
    const QString content = NormaliseMemoContent(Utf16LeText(t->FieldAsBlob(0)));
    t.reset();
    const QString page = BuildMemoPage(content, MemoPageStyleFromSettings(WindowFontFamily()));
    ApplySpellCheck(false);
    // Served from memory whatever its size: a decrypted memo never touches the disk, and
    // its links are not resolved against a data URL as long as the page.
    TextChromium->LoadHtml(page);
}

void TBookForm::TextChromiumLoadEnd() {
    if (DesignModeBtn->isChecked())
        TextChromium->ExecuteJavaScript(ScriptDesignModeOnAtLoad());
    TextChromium->ExecuteJavaScript(ScriptParagraphSeparator());
    TextChromium->ExecuteJavaScript(ScriptObserveChanges());
    PostWindowMessage(this, WM_BOOK_FOCUSTEXT);
}

void TBookForm::TextChromiumJsdialog(const QString& text) {
    if (FShownMemo && DesignModeBtn->isChecked() && text == QLatin1String("changed") &&
        !Timer3->isActive())
        Timer3->start();
}

void TBookForm::Timer3Timer() {
    Timer3->stop();
    RequestSave();
}

void TBookForm::RequestSave() {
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
            auto lock = Database->Lock();
            Database->AddParamBlob(QStringLiteral(":param"), Utf16LeBytes(MemoBodyFromPage(html)));
            Database->ExecSQL(
                QStringLiteral("UPDATE memos SET dat=:param WHERE id=%1").arg(FShownMemo));
            Database->ParamsClear();
        } catch (...) {
            // The edit stays in the page and stays marked; the switch or close that
            // waited for it does not happen, so the user can try again or copy the text.
            Timer3->start();
            const bool closing = FCloseRequested;
            FCloseRequested = false;
            if (NewCurrentID != CurrentID) {
                NewCurrentID = CurrentID;
                SelectWithoutEvent(CurrentID);
            }
            ShowErrorMessage(this, ExceptionMessage(std::current_exception()));
            if (closing && FHost)
                FHost->BookCloseFailed(this);
            emit PendingEditStored(false);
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

bool TBookForm::TextChromiumBeforeBrowse(const QUrl& url) {
    const QString address = url.toString();
    if (address.startsWith(QLatin1String("data:")) || address.startsWith(QLatin1String("file:///")))
        return false;
    // Every other address opens in the desktop's default program; the memo stays.
    TChromium::OpenExternally(url);
    return true;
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
