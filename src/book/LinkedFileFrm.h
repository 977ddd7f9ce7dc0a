#pragma once

#include <QWidget>

#include <functional>

class TChromium;
class QUrl;

// A local file that a memo links to, shown in a window of its own. It never replaces the
// memo page: switching design mode on there would take the file's text into the memo.
class TLinkedFileForm : public QWidget {
    Q_OBJECT
public:
    // A window of its own, freed with parent or when the user closes it.
    explicit TLinkedFileForm(QWidget* parent);

    void ShowFile(const QString& path);

    TChromium* Browser = nullptr;
};

// Where a link the user clicked in a document page leads: web and mail addresses to the
// desktop's default program, local files into fileShown; anything else nowhere.
void FollowClickedLink(const QUrl& url, const std::function<void(const QString&)>& fileShown);
