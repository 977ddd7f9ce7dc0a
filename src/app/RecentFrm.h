#pragma once

#include <QFrame>
#include <QList>
#include <QScrollArea>
#include <QString>

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QEnterEvent;
class QLabel;
class QMimeData;
class QMouseEvent;
class QPushButton;
class QVBoxLayout;
class TRecentManager;

// One entry of the Books page: the book picture, the book's name and its path. A click
// anywhere but on the path opens the book; a click on the path shows the file in the file
// manager. The whole entry turns sky blue while the mouse is over any part of it.
class TRecentPanel : public QFrame {
    Q_OBJECT
public:
    explicit TRecentPanel(int id, QWidget* parent = nullptr);

    int RecentID() const { return FRecentID; }
    const QString& FileName() const { return FFileName; }
    // Shows the name (without folder and extension) and the full path.
    void SetFileName(const QString& fileName);
    void SetLanguage();

    QLabel* Image;
    QWidget* DataPanel;
    QLabel* NameLabel;
    QLabel* FilePathLabel;
    // The line that holds the entry's buttons.
    QWidget* BtnPanel;
    // Opens the book options popup for the entry.
    QPushButton* OptionsBtn;

    static const QColor HotColor;
    static const QColor NormalColor;

signals:
    void Open(int id);
    void ShowInFolder(const QString& path);
    void Options(int id);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetColor(const QColor& color);
    void SetPathUnderlined(bool on);
    void UpdateHeight();

    int FRecentID;
    QString FFileName;
    bool FPressed = false;
    bool FPathPressed = false;
};

// The Books page: the recent panels from top to bottom. Accepts dropped files and reports the
// first book among them.
class TRecentList : public QScrollArea {
    Q_OBJECT
public:
    explicit TRecentList(QWidget* parent = nullptr);

    // A new panel, first (atTop) or last.
    TRecentPanel* AddRecentPanel(int id, const QString& fileName, bool atTop);
    // Replaces all panels by the entries of the store, newest first.
    void LoadRecentList(TRecentManager& manager);
    TRecentPanel* PanelOf(int id) const;
    // In display order, top to bottom.
    QList<TRecentPanel*> Panels() const;
    void RemovePanel(int id);
    void SetLanguage();

signals:
    void OpenRecent(int id);
    void BookDropped(const QString& path);
    void OptionsRequested(int id);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QWidget* FContent;
    QVBoxLayout* FLayout;
};

// The first local file of the drop whose extension, in lower case, is ".qn"; empty for none.
QString FirstDroppedBook(const QMimeData* data);

// Shows the file selected in the desktop's file manager (org.freedesktop.FileManager1 on the
// session bus); without one, opens the folder that holds it. When neither works, an error
// message box owned by parent says so. Returns at once; the file manager answers later.
void ShowInFileManager(const QString& path, QWidget* parent);
