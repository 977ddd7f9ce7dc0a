#include "LinkedFileFrm.h"

#include "Browser.h"

#include <QFileInfo>
#include <QUrl>
#include <QVBoxLayout>

void FollowClickedLink(const QUrl& url, const std::function<void(const QString&)>& fileShown) {
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
        scheme == QLatin1String("mailto"))
        TChromium::OpenExternally(url);
    else if (url.isLocalFile() && fileShown)
        fileShown(url.toLocalFile());
    // javascript:, data:, the program's own pages and every other kind lead nowhere.
}

TLinkedFileForm::TLinkedFileForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("LinkedFileForm"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    resize(800, 600);

    // The file is shown as a document: its scripts do not run, and it goes nowhere itself.
    Browser = new TChromium(this);
    Browser->PageScripts(false);
    Browser->OnBeforeBrowse = [](TChromium*, const QUrl&, QWebEnginePage::NavigationType, bool) {
        return true;
    };
    Browser->OnLinkClicked = [this](TChromium*, const QUrl& url) {
        FollowClickedLink(url, [this](const QString& path) { ShowFile(path); });
    };
    Browser->OnDragEnter = [](TChromium*, const QMimeData*) { return true; };
}

void TLinkedFileForm::ShowFile(const QString& path) {
    if (!Browser->Initialized())
        Browser->CreateBrowser(this);
    setWindowTitle(QFileInfo(path).fileName());
    Browser->LoadFile(path);
    show();
    raise();
    activateWindow();
}
