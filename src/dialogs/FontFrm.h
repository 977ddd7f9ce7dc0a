#pragma once

#include <QStringList>
#include <QWidget>

#include <functional>

class QListWidget;
class QListWidgetItem;

// The font list: a borderless list of the installed font families that drops down under the
// font button of the memo toolbar. One window serves every book window for the whole run;
// a click on an entry hides it and calls FontSelected, a click elsewhere just hides it.
class TFontForm : public QWidget {
    Q_OBJECT
public:
    // The program's font list window, created on first use with these entries (later calls
    // keep the entries it was created with). It is freed when the application quits.
    static TFontForm* Shared(const QStringList& fontFamilies);
    // The window when it exists already, else null.
    static TFontForm* Existing();

    QListWidget* FontListBox = nullptr;

    // Set by the window that shows the list, before each showing.
    std::function<void()> FontSelected;
    // The picked family; empty when none is selected.
    QString SelectedFont() const;

    // Shows the list with its top-left corner at topLeft (screen coordinates), height tall.
    void ShowAt(const QPoint& topLeft, int height);

private:
    explicit TFontForm(const QStringList& fontFamilies);
    void FontListBoxClick(QListWidgetItem* item);
};
