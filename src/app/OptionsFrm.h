#pragma once

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>

class QLabel;
class TMainForm;

// One item of the options popup: a white panel with a picture and a bold label that turns sky
// blue under the mouse and reports a press anywhere on it.
class TOptionsItem : public QFrame {
    Q_OBJECT
public:
    TOptionsItem(const char* name, const QIcon& icon, QWidget* parent);
    QLabel* Picture;
    QLabel* Label;

signals:
    void Chosen();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void SetColor(const QColor& color);
};

// The book options popup of a recent entry: Open, Rename, Encryption, Optimize and Remove
// from list. It stands centred over the main window, which a half-transparent black layer
// (SemiForm) dims while it shows, and closes when it loses activation or an item is chosen.
// One instance lives as long as the main window.
class TOptionsForm : public QWidget {
    Q_OBJECT

public:
    explicit TOptionsForm(TMainForm* main);
    ~TOptionsForm() override;

    enum TItem { OpenItem, RenameItem, EncryptionItem, OptimizeItem, RemoveItem, ItemCount };

    // The entry the popup acts on.
    int RecentID = 0;
    // The dimming layer over the main window while the popup shows.
    QPointer<QWidget> SemiForm;
    QWidget* ItemPanel = nullptr;
    std::array<TOptionsItem*, ItemCount> Items{};

    void SetLanguage();
    // Shows the popup for the entry over the main window.
    void ShowFor(int recentId);
    // Runs an item's action as a press on it does. Rename, Encryption and Optimize close an
    // open tab of the book first and go on once it has closed.
    void Choose(TItem item);

protected:
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void RenameBook(int id, const QString& fileName);

    TMainForm* FMain;
};

// Renames a book file within its folder without ever replacing another file, also one that
// appears meanwhile. 0 on success, else the system's error code.
int RenameBookFile(const QString& from, const QString& to);
