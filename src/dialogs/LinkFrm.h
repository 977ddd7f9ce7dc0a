#pragma once

#include "DialogParts.h"

class QLineEdit;

// The link dialog: the address of a link to create; an empty address removes the link.
class TLinkForm : public TFixedDialog {
    Q_OBJECT
public:
    explicit TLinkForm(QWidget* parent = nullptr);

    QLineEdit* LinkEdit = nullptr;
};
