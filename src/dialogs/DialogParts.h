#pragma once

#include <QDialog>

class QBoxLayout;
class QLineEdit;
class QPushButton;

// What the table, image and link dialogs have in common: a fixed border, sized to their
// content, centred on the screen, the language's OK and Cancel buttons, and rows whose height
// follows the font.
class TFixedDialog : public QDialog {
    Q_OBJECT
public:
    explicit TFixedDialog(QWidget* parent, const QString& caption);

    QPushButton* OkBtn = nullptr;
    QPushButton* CancelBtn = nullptr;

    // The height of a text line of the dialog's font, measured on "Äp".
    int TextHeight() const;
    // A row of fields: the text height plus 10 pixels.
    int RowHeight() const { return TextHeight() + 10; }

protected:
    // Adds the OK and Cancel buttons at the bottom of layout, in a row of the text height plus
    // 20 pixels, and fixes the dialog's size to its content.
    void FinishLayout(QBoxLayout* layout);
    // A one-line field that takes digits only.
    QLineEdit* AddDigitsEdit(const char* name, const QString& text);
    void showEvent(QShowEvent* e) override;
};
