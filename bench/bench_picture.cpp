// Inserting a 12-megapixel photograph at half size into a memo: the time from OK in the image
// dialog until the page shows the picture, and the longest time the window's event loop was
// held up meanwhile (the window must stay responsive while the picture is decoded and
// scaled), beside the longest such gap of the idle loop on the same machine. Also, once: the time
// from the click on the picture button until the image dialog shows (decoding), and storing and
// showing again a memo that holds such a picture.
//
// Needs a display (xvfb-run) and runs real browsers: build/bench/bench/bench_picture
#include "Application.h"
#include "BenchSupport.h"
#include "BookFrm.h"
#include "BookStore.h"
#include "Browser.h"
#include "BrowserRuntime.h"
#include "ImageFrm.h"
#include "MessageBoxes.h"
#include "PageEncoding.h"
#include "Utils.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace {

class TBenchHost : public QWidget, public TBookHost {
public:
    void RemoveBookTab(TBookForm*) override {}
    void BookStatusChanged(TBookForm*) override {}
};

// A photograph-like picture: smooth gradients under fine noise, which JPEG cannot squeeze.
QString MakePhoto() {
    const QString path = BenchFolder() + QStringLiteral("/photo.jpg");
    if (QFile::exists(path))
        return path;
    QImage image(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator rng(12);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int n = int(rng.bounded(48));
            line[x] = qRgb((x * 255 / 4000 + n) & 255, (y * 255 / 3000 + n) & 255,
                           ((x + y) * 255 / 7000 + n) & 255);
        }
    }
    image.save(path, "JPEG", 90);
    return path;
}

struct TBenchBook {
    TBenchHost Host;
    TBookForm* Form = nullptr;
    QString Path;
    QElapsedTimer Clock;
    qint64 OkAt = 0;     // the image dialog's OK (nanoseconds on Clock)
    qint64 DialogAt = 0; // the image dialog shown
    qint64 ShownAt = 0;  // the page reports the picture decoded
    qint64 LastTick = 0;
    qint64 LongestStall = 0;

    TBenchBook() {
        Path = BenchFolder() + QStringLiteral("/picture.qn");
        QFile::remove(Path);
        {
            TSQLiteDatabase db(Path);
            KeyBook(db, QStringLiteral("bench"));
            CreateBookTables(db);
            for (int id : {1, 2}) {
                db.AddParamBlob(QStringLiteral(":dat"),
                                Utf16LeBytes(QStringLiteral("<p id=\"a\">memo %1</p>").arg(id)));
                db.ExecSQL(QStringLiteral("INSERT INTO memos (id,pid,idx,exp,nme,dat) VALUES "
                                          "(%1,0,%2,1,\"M\",:dat)")
                               .arg(id)
                               .arg(id - 1));
            }
        }
        Host.setLayout(new QVBoxLayout);
        Host.resize(1200, 800);
        Form = new TBookForm(&Host, &Host);
        Form->BookFileName = Path;
        Host.layout()->addWidget(Form);
        Host.show();
        Clock.start();
        QObject::connect(Form->TextChromium, &TChromium::JsDialogDelivered,
                         [this](const QString& m) {
                             if (m == QLatin1String("bench:shown"))
                                 ShownAt = Clock.nsecsElapsed();
                         });
    }

    bool Open() {
        if (!WaitFor([&] { return Form->PasswordEdit->isVisible(); }))
            return false;
        Form->PasswordEdit->setText(QStringLiteral("bench"));
        Form->OkBtn->click();
        return WaitFor([&] { return Form->IsOpen() && Form->CurrentID == QLatin1String("1"); }) &&
               PageReady();
    }

    QVariant Eval(const QString& script) {
        bool done = false;
        QVariant result;
        Form->TextChromium->Page()->runJavaScript(script, [&](const QVariant& v) {
            result = v;
            done = true;
        });
        WaitFor([&] { return done; });
        return result;
    }

    bool PageReady() {
        return WaitFor([&] {
            return Eval(QStringLiteral("document.readyState==='complete' && "
                                       "!!document.getElementById('a') && document.designMode"))
                       .toString() == QLatin1String("on");
        });
    }

    // Reports once an inserted picture is decoded and ready to be drawn.
    void WatchPictures() {
        Eval(QStringLiteral(
            "document.addEventListener('load',function(e){if(e.target.tagName==='IMG')"
            "e.target.decode().then(function(){alert('bench:shown');});},true);"
            "var r=document.createRange();r.selectNodeContents(document.getElementById('a'));"
            "r.collapse(false);var s=getSelection();s.removeAllRanges();s.addRange(r);true"));
    }

    // One insertion at half size; false when it did not finish.
    bool Insert(const QString& photo) {
        ShownAt = OkAt = DialogAt = 0;
        LongestStall = 0;
        QueueDialogAnswer([photo](QDialog* d) {
            auto* dialog = qobject_cast<QFileDialog*>(d);
            dialog->selectFile(photo);
            static_cast<QDialog*>(dialog)->accept();
        });
        QueueDialogAnswer([this](QDialog* d) {
            auto* form = qobject_cast<TImageForm*>(d);
            DialogAt = Clock.nsecsElapsed();
            form->WidthEdit->setText(QString::number(form->iw / 2));
            OkAt = Clock.nsecsElapsed();
            LastTick = OkAt;
            form->accept();
        });
        QTimer ticker;
        ticker.setInterval(2);
        QObject::connect(&ticker, &QTimer::timeout, [this] {
            const qint64 now = Clock.nsecsElapsed();
            if (OkAt && !ShownAt)
                LongestStall = std::max(LongestStall, now - LastTick);
            LastTick = now;
        });
        ticker.start();
        const qint64 clickAt = Clock.nsecsElapsed();
        Form->ImageBtn->click();
        const bool ok = WaitFor([&] { return ShownAt != 0; });
        DecodeTime = double(DialogAt - clickAt) / 1e9;
        return ok;
    }
    double DecodeTime = 0;
};

TBenchBook* Book = nullptr;

// The longest gap between 2 ms timer ticks of an idle event loop over a second: what a busy
// machine adds to every stall by itself.
double IdleStallMs() {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0, longest = 0;
    QTimer ticker;
    ticker.setInterval(2);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    ticker.start();
    WaitFor([&] { return clock.elapsed() > 1000; });
    return double(longest) / 1e6;
}

void BM_InsertHalfSizePhoto(benchmark::State& state) {
    const QString photo = MakePhoto();
    state.counters["idle_stall_ms"] = IdleStallMs();
    double stall = 0, decode = 0;
    for (auto _ : state) {
        Book->Eval(QStringLiteral("document.querySelectorAll('img').forEach(i=>i.remove());true"));
        Book->WatchPictures();
        if (!Book->Insert(photo)) {
            state.SkipWithError("the picture was not shown");
            return;
        }
        state.SetIterationTime(double(Book->ShownAt - Book->OkAt) / 1e9);
        stall = std::max(stall, double(Book->LongestStall) / 1e6);
        decode = std::max(decode, Book->DecodeTime);
    }
    state.counters["longest_stall_ms"] = stall;
    state.counters["decode_to_dialog_s"] = decode;
    state.counters["photo_bytes"] = double(QFileInfo(photo).size());
}
BENCHMARK(BM_InsertHalfSizePhoto)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Storing the memo that holds the picture, and showing it again from the book.
void BM_StoreAndShowAgain(benchmark::State& state) {
    for (auto _ : state) {
        if (!Book->Form->StorePendingEdit(60000)) {
            state.SkipWithError("not stored");
            return;
        }
        QElapsedTimer t;
        t.start();
        // Away to the other memo and back: the picture's memo is read and shown again.
        Book->Form->TreeChromium->ExecuteJavaScript(
            QStringLiteral("$('#tree').jstree(true).deselect_all(true);"
                           "$('#tree').jstree(true).select_node('2');"));
        WaitFor([&] { return Book->Form->CurrentID == QLatin1String("2"); });
        Book->PageReady();
        Book->Form->TreeChromium->ExecuteJavaScript(
            QStringLiteral("$('#tree').jstree(true).deselect_all(true);"
                           "$('#tree').jstree(true).select_node('1');"));
        WaitFor([&] { return Book->Form->CurrentID == QLatin1String("1"); });
        Book->PageReady();
        WaitFor([&] {
            return Book->Eval(QStringLiteral("document.images.length===1 && "
                                             "document.images[0].complete && "
                                             "document.images[0].naturalWidth"))
                       .toInt() == 2000;
        });
        state.SetIterationTime(double(t.nsecsElapsed()) / 1e9);
        state.PauseTiming();
        // A change again, for the next round's store.
        Book->Eval(QStringLiteral("document.body.appendChild(document.createElement('p'));true"));
        WaitFor([&] { return Book->Form->HasPendingEdit(); });
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StoreAndShowAgain)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    UseBenchHome();
    ConfigureBrowserRuntime(argc, argv);
    int result = 0;
    {
        TApplication app(argc, argv);
        WriteRegBool(QStringLiteral("ReadOnly"), true);
        {
            TBenchBook book;
            if (book.Open()) {
                Book = &book;
                result = RunBenchmarksWithRatios(argc, argv, {});
                Book = nullptr;
                book.Form->StorePendingEdit(60000);
            } else {
                std::fprintf(stderr, "the book did not open\n");
                result = 1;
            }
        }
        ShutdownBrowserRuntime();
    }
    return result;
}
