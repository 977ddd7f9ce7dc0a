#pragma once

#include "BookFrm.h"
#include "BookStore.h"
#include "BrowserTestSupport.h"
#include "Utils.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QtTest>

// A window that holds one book window, as the main window's tab does.
class TTestHost : public QWidget, public TBookHost {
public:
    TTestHost() {
        setLayout(new QVBoxLayout);
        layout()->setContentsMargins(0, 0, 0, 0);
        resize(1000, 700);
    }
    TBookForm* Open(const QString& path) {
        Form = new TBookForm(this, this);
        Form->BookFileName = path;
        layout()->addWidget(Form);
        show();
        Form->show();
        return Form;
    }
    void RemoveBookTab(TBookForm* form) override { Removed << form; }
    void BookStatusChanged(TBookForm* form) override { Status = form->StatusBarText; }
    void BookClosing(TBookForm*) override { ++Closing; }
    int Closing = 0;

    QPointer<TBookForm> Form;
    QList<TBookForm*> Removed;
    QString Status;
};

// A memo's markup as a SQL blob literal of its UTF-16LE bytes.
inline QString Blob(const QString& html) {
    return "x'" + QString::fromLatin1(Utf16LeBytes(html).toHex()) + "'";
}

// A book of two memos, "A" (id 1) and "B" (id 2), opened in a test host with memo 1 shown.
struct TMemoBook {
    TTempFolder Folder;
    QString Path;
    std::unique_ptr<TTestHost> Host;
    TBookForm* Form = nullptr;

    explicit TMemoBook(const QString& first = "<p>alpha</p>",
                       const QString& second = "<p>beta</p>") {
        Path = Folder.File("memo.qn");
        CreateTestBook(Path);
        TSQLiteDatabase db(Path);
        db.ExecSQL("INSERT INTO memos (id,pid,idx,exp,nme,dat) VALUES (1,0,0,1,\"A\"," +
                   Blob(first) + ")");
        db.ExecSQL("INSERT INTO memos (id,pid,idx,exp,nme,dat) VALUES (2,0,1,1,\"B\"," +
                   Blob(second) + ")");
    }
    bool Open() {
        Host = std::make_unique<TTestHost>();
        Form = Host->Open(Path);
        if (!QTest::qWaitFor([&] { return Form->IsOpen() && Form->CurrentID == "1"; }, 30000))
            return false;
        return WaitShown();
    }
    // The memo page of the current memo is loaded and its start scripts have run.
    bool WaitShown() {
        const bool ok = QTest::qWaitFor(
            [&] {
                return EvalJs(Form->TextChromium,
                              "document.readyState==='complete' && document.body && "
                              "document.body.childNodes.length>0 && document.designMode")
                           .toString() == (Form->DesignModeBtn->isChecked() ? "on" : "off");
            },
            20000);
        if (!ok)
            qWarning() << "memo page not shown:" << Form->TextChromium->Url().toString().left(80)
                       << Body().left(200) << Form->Panel2->isVisible();
        return ok;
    }
    QString Body() { return EvalJs(Form->TextChromium, "document.body.innerHTML").toString(); }
    QString Stored(int id) {
        TSQLiteDatabase db(Path);
        return Utf16LeText(
            db.GetTable(QString("SELECT dat FROM memos WHERE id=%1").arg(id))->FieldAsBlob(0));
    }
    // Real key presses into the memo browser, at the end of the text.
    bool Type(const QString& text) {
        EvalJs(Form->TextChromium,
               "var r=document.createRange();r.selectNodeContents(document.body.lastChild||"
               "document.body);r.collapse(false);var s=getSelection();s.removeAllRanges();"
               "s.addRange(r);true");
        return TypeIntoPage(Form->TextChromium, text);
    }
    void Select(int id) {
        EvalJs(Form->TreeChromium, QString("$('#tree').jstree(true).deselect_all(true);"
                                           "$('#tree').jstree(true).select_node('%1');true")
                                       .arg(id));
    }
};
