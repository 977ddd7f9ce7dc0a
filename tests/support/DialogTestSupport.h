#pragma once

// Answers to the program's modal dialogs, queued before the action that shows them. Each
// answer is used by the next dialog the program runs (ExecDialog), once it is shown; check
// what it saw after the action returned, never inside the answer (a failed check there
// would leave the dialog open).

#include "MessageBoxes.h"

#include <QAbstractButton>
#include <QColorDialog>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <functional>
#include <memory>

// What an answered dialog showed, filled in by the answer.
struct TDialogSeen {
    bool Shown = false;
    QString Title;
    QString Text; // a message box's text, an input dialog's prompt
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
};

inline std::shared_ptr<TDialogSeen> AnswerNext(std::function<void(QDialog*)> answer) {
    auto seen = std::make_shared<TDialogSeen>();
    QueueDialogAnswer([seen, answer](QDialog* dialog) {
        seen->Shown = true;
        seen->Title = dialog->windowTitle();
        answer(dialog);
    });
    return seen;
}

// Presses button in the next message box (closes it when it has no such button).
inline std::shared_ptr<TDialogSeen>
AnswerNextMessageBox(QMessageBox::StandardButton button = QMessageBox::Ok) {
    auto seen = std::make_shared<TDialogSeen>();
    QueueDialogAnswer([seen, button](QDialog* dialog) {
        seen->Shown = true;
        seen->Title = dialog->windowTitle();
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            seen->Text = box->text();
            seen->Icon = box->icon();
            if (QAbstractButton* b = box->button(button)) {
                b->click();
                return;
            }
        }
        dialog->reject();
    });
    return seen;
}

// Types text into the next one-line input dialog and presses OK (or Cancel).
inline std::shared_ptr<TDialogSeen> AnswerNextInput(const QString& text, bool ok = true) {
    auto seen = std::make_shared<TDialogSeen>();
    QueueDialogAnswer([seen, text, ok](QDialog* dialog) {
        seen->Shown = true;
        seen->Title = dialog->windowTitle();
        if (auto* prompt = dialog->findChild<QWidget*>(QStringLiteral("Prompt")))
            seen->Text = prompt->property("text").toString();
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("Edit"));
        auto* button = dialog->findChild<QPushButton*>(ok ? QStringLiteral("OkBtn")
                                                          : QStringLiteral("CancelBtn"));
        if (edit && button) {
            edit->setText(text);
            button->click();
        } else {
            dialog->reject();
        }
    });
    return seen;
}

// Picks color in the next colour dialog (or cancels it); the result holds the colour the
// dialog opened with.
inline std::shared_ptr<QColor> AnswerNextColor(const QColor& color, bool ok = true) {
    auto preset = std::make_shared<QColor>();
    QueueDialogAnswer([preset, color, ok](QDialog* d) {
        auto* dialog = qobject_cast<QColorDialog*>(d);
        if (!dialog) {
            d->reject();
            return;
        }
        *preset = dialog->currentColor();
        dialog->setCurrentColor(color);
        ok ? dialog->accept() : dialog->reject();
    });
    return preset;
}
