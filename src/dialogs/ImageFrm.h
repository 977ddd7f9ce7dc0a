#pragma once

#include "DialogParts.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

// The image dialog: the size and vertical alignment of a picture to insert. The caller sets
// iw and ih and presets WidthEdit and HeightEdit before showing it.
class TImageForm : public TFixedDialog {
    Q_OBJECT
public:
    explicit TImageForm(QWidget* parent = nullptr);

    // The picture's own size in pixels.
    int iw = 1;
    int ih = 1;

    QLineEdit* HeightEdit = nullptr;
    QLineEdit* WidthEdit = nullptr;
    QCheckBox* ProportionalCheckBox = nullptr;
    QComboBox* ValignComboBox = nullptr;

    // The proportional partner of a typed value: round(a / b * value), ties to even, in double
    // precision; the value is 0 when text is empty or not a number.
    static int ProportionalValue(int a, int b, const QString& text);

private:
    void HeightEditChange();
    void WidthEditChange();
    // Writes text into edit only when it differs, so the two handlers settle.
    static void SetIfChanged(QLineEdit* edit, const QString& text);
};
