#include "ProgramStart.h"

#include "AppSettings.h"
#include "Application.h"
#include "BrowserRuntime.h"
#include "LangUtils.h"
#include "MainFrm.h"
#include "MessageBoxes.h"
#include "SingleInstance.h"
#include "ToolImages.h"
#include "Utils.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

void RemoveLeftovers(const QString& dataFolder) {
    const QDir dir(dataFolder);
    const QStringList patterns = {QStringLiteral("nodes.html"), QStringLiteral("memo.html"),
                                  QStringLiteral("tmp*"), QStringLiteral("*.tmp")};
    for (const QFileInfo& f : dir.entryInfoList(patterns, QDir::Files | QDir::Hidden))
        QFile::remove(f.absoluteFilePath());
}

QStringList CanonicalArguments(const QStringList& arguments) {
    QStringList result;
    for (const QString& a : arguments)
        result << (IsBookFileName(a) ? CanonicalFilePath(a) : a);
    return result;
}

int RunProgram(int argc, char** argv) {
    // Creates the data folder first, then sets up the engine.
    ConfigureBrowserRuntime(argc, argv);
    int result = 0;
    {
        TApplication app(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Folionest"));
        QApplication::setOrganizationName(QStringLiteral("Folionest"));
        QApplication::setWindowIcon(AppIcon());
        // Message boxes may be the only visible windows while the books close; the
        // program ends when the main window's close sequence is done, not before.
        QApplication::setQuitOnLastWindowClosed(false);

        // A second start hands its arguments to the first and ends without a window.
        const QStringList arguments = CanonicalArguments(QApplication::arguments().mid(1));
        auto guard = std::make_unique<SingleInstanceGuard>();
        if (guard->StartOrHandOver(InstanceId(), arguments) == TStartRole::HandedOver) {
            guard.reset();
            ShutdownBrowserRuntime();
            return 0;
        }
        RemoveLeftovers(DataFolder());

        SelectLanguage(ReadRegInteger(QStringLiteral("Language"), 0));
        InstallQtTranslations();
        // The window is built before the event loop runs, where the application's report does
        // not reach: a failure here (for example an unreadable recent list) is shown, not a
        // silent crash.
        std::unique_ptr<TMainForm> main;
        try {
            main = std::make_unique<TMainForm>(std::move(guard), arguments);
        } catch (...) {
            ReportException(std::current_exception());
        }
        if (main) {
            QObject::connect(main.get(), &TMainForm::Closed, &app, &QCoreApplication::quit,
                             Qt::QueuedConnection);
            main->show();
            result = app.exec();
            main.reset();
        } else {
            result = 1;
        }
        ShutdownBrowserRuntime();
    }
    return result;
}
