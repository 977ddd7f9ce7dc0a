#pragma once

#include <QByteArray>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

class QStatusBar;
class QTimer;
class TChromium;

// Window message of the viewer: its browser has been created.
enum : int { WM_VIEWER_CREATED = 0x8100 };

// The attachment viewer: one top-level window for the whole run, shared by all book windows,
// with a browser of its own. What it shows is served to its browser from memory: a decrypted
// attachment never touches the disk.
class TViewerForm : public QWidget {
    Q_OBJECT
public:
    // The viewer, created at the first call.
    static TViewerForm* Viewer();
    // The viewer if it exists.
    static TViewerForm* Existing();
    // Closes the viewer for good (the program ends).
    static void CloseViewer();

    // Shows the bytes of an attachment under its name: replaces what the viewer shows, restores
    // a minimised viewer and brings it up.
    void ShowAttachment(const QString& name, const QByteArray& data);

    // The MIME type the viewer gives an attachment of this name and content, and whether its
    // browser can show that type (else the notice page is shown).
    static QString MimeTypeFor(const QString& name, const QByteArray& data);
    static bool CanShow(const QString& mimeType);
    // The page shown for what cannot be viewed.
    static QString NoticePage(const QString& fontType, const QString& fontSize);
    // The first placement on a screen of this size: 80 % x 90 %, centred.
    static QRect FirstPlacement(const QSize& screen);
    // A stored placement, pulled back onto a screen of this size when it begins beyond it.
    static QRect StoredPlacement(const QRect& stored, const QSize& screen);

    QWidget* ViewerCEF = nullptr;
    QStatusBar* StatusBar = nullptr;
    TChromium* Chromium = nullptr;
    QTimer* Timer1 = nullptr; // creates the browser
    QTimer* Timer2 = nullptr; // loads what waits once the browser exists
    bool Loaded = false;

protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    TViewerForm();
    void FormCreate();
    void Timer1Timer();
    void Timer2Timer();
    void ChromiumLoadError();
    void ShowNotice();

    QByteArray FData;
    QString FMimeType;
    bool FShownOnce = false;
    static QPointer<TViewerForm> FViewer;
};
