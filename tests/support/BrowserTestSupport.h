#pragma once

// For tests that run real browsers: the program's runtime set-up around the
// application object, and small helpers to talk to a page.

#include "Browser.h"
#include "BrowserRuntime.h"
#include "TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QtTest>

#include <memory>
#include <utility>

// The engine reads its switches, scheme list and dictionary folder when the application
// object is created, so the runtime is configured in between, as in the program's main().
#define FOLIONEST_BROWSER_TEST_MAIN(TestObject)                                                    \
    int main(int argc, char** argv) {                                                              \
        InitTestEnvironment();                                                                     \
        ConfigureBrowserRuntime(argc, argv);                                                       \
        TApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        int result = 0;                                                                            \
        {                                                                                          \
            TestObject tc;                                                                         \
            QTEST_SET_MAIN_SOURCE_PATH                                                             \
            result = QTest::qExec(&tc, argc, argv);                                                \
        }                                                                                          \
        ShutdownBrowserRuntime();                                                                  \
        return result;                                                                             \
    }

// Runs a script in a browser's page, in the world the program's own scripts run in, and
// waits for its result (an invalid value when the page does not answer in time; a late
// answer finds nobody waiting and is dropped).
inline QVariant EvalJs(TChromium* browser, const QString& script, int timeoutMs = 30000) {
    struct TAnswer {
        bool Done = false;
        QVariant Value;
        QPointer<QEventLoop> Loop;
    };
    auto answer = std::make_shared<TAnswer>();
    browser->Page()->runJavaScript(script, browser->ScriptWorld(), [answer](const QVariant& value) {
        answer->Done = true;
        answer->Value = value;
        if (answer->Loop)
            answer->Loop->quit();
    });
    if (!answer->Done) {
        QEventLoop loop;
        answer->Loop = &loop;
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!answer->Done)
        qWarning("script did not answer: %s", qPrintable(script.left(200)));
    return answer->Value;
}

// A point inside the element with the given id, in the view's coordinates.
inline QPoint ElementPoint(TChromium& browser, const QString& id) {
    const QVariantList xy =
        EvalJs(&browser, QStringLiteral("(function () {"
                                        "  var r = document.getElementById('%1')"
                                        "      .getBoundingClientRect();"
                                        "  return [Math.round(r.left + Math.min(r.width / 2, 8)),"
                                        "          Math.round(r.top + r.height / 2)];"
                                        "})()")
                             .arg(id))
            .toList();
    return xy.size() == 2 ? QPoint(xy[0].toInt(), xy[1].toInt()) : QPoint();
}

// A real mouse click into the page, as the user makes it.
inline void ClickAt(TChromium& browser, const QPoint& point, Qt::MouseButton button) {
    QWidget* target = browser.View()->focusProxy() ? browser.View()->focusProxy() : browser.View();
    QTest::mouseClick(target, button, {}, point);
}

// A round trip to the page: a script's alert comes back through the browser's dialog
// delivery, which keeps the page's order, so every message the page sent before it has been
// handled, and the events those handlers posted are processed too. Use it to show that
// nothing happened, never a fixed sleep. False when the page did not answer in time.
inline bool Settle(TChromium* browser, int timeoutMs = 30000) {
    const QString token = QStringLiteral("settle:") + QUuid::createUuid().toString(QUuid::Id128);
    bool seen = false;
    const auto connection =
        QObject::connect(browser, &TChromium::JsDialogDelivered, [&](const QString& message) {
            if (message == token)
                seen = true;
        });
    const QString literal =
        QString::fromUtf8(QJsonDocument(QJsonArray{token}).toJson(QJsonDocument::Compact));
    browser->ExecuteJavaScript(QStringLiteral("alert(%1[0]);").arg(literal));
    const bool ok = QTest::qWaitFor([&] { return seen; }, timeoutMs);
    QObject::disconnect(connection);
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return ok;
}

// Types into a page as a user would. Keys reach the page only while its document
// has the focus, and tests running side by side share one X display where any
// window may take it, so the focus is taken again until the document reports it.
// False when it never did.
inline bool TypeIntoPage(TChromium* browser, const QString& text) {
    QWidget* target = browser->View()->focusProxy();
    const bool focused = QTest::qWaitFor(
        [&] {
            target->window()->activateWindow();
            target->setFocus();
            return EvalJs(browser, "document.hasFocus()").toBool();
        },
        10000);
    QTest::keyClicks(target, text);
    return focused;
}

// Answers the next message box by pressing a button; stores its text.
inline void AnswerMessageBox(QString* text, QMessageBox::StandardButton button = QMessageBox::Ok) {
    AnswerNextDialog([text, button](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box) {
            w->close();
            return;
        }
        if (text)
            *text = box->text();
        if (QAbstractButton* b = box->button(button))
            b->click();
        else
            box->close();
    });
}
