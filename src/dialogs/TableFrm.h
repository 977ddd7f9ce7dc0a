#pragma once

#include "DialogParts.h"

class QLineEdit;

// The table dialog: the nine values of a new table, as typed. Created for one use; it always
// opens with the defaults.
class TTableForm : public TFixedDialog {
    Q_OBJECT
public:
    explicit TTableForm(QWidget* parent = nullptr);

    QLineEdit* ColumnsEdit = nullptr;
    QLineEdit* RowsEdit = nullptr;
    QLineEdit* CellPaddingEdit = nullptr;
    QLineEdit* CellSpacingEdit = nullptr;
    QLineEdit* WidthEdit = nullptr;
    QLineEdit* BorderEdit = nullptr;
    QLineEdit* BorderColorEdit = nullptr; // not editable: a click opens the colour dialog
    QLineEdit* MarginLeftEdit = nullptr;
    QLineEdit* MarginRightEdit = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void BorderColorEditClick();
};
