#include "MessageBoxes.h"

#include "SQLiteWrap.h"

#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <deque>

namespace {
std::deque<std::function<void(QDialog*)>>& Answers() {
    static std::deque<std::function<void(QDialog*)>> answers;
    return answers;
}
} // namespace

int ExecDialog(QDialog& dialog) {
    if (!Answers().empty()) {
        auto answer = std::move(Answers().front());
        Answers().pop_front();
        QPointer<QDialog> target(&dialog);
        // Runs inside the dialog's own loop, once it is shown, as a user's answer would.
        QTimer::singleShot(0, &dialog, [target, answer] {
            if (target && target->isVisible())
                answer(target);
        });
    }
    return dialog.exec();
}

void QueueDialogAnswer(std::function<void(QDialog*)> answer) {
    Answers().push_back(std::move(answer));
}

int PendingDialogAnswers() {
    return int(Answers().size());
}

void ClearDialogAnswers() {
    Answers().clear();
}

void ShowErrorMessage(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kAppTitle), text, QMessageBox::Ok,
                    parent);
    ExecDialog(box);
}

bool AskYesNo(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Question, QString::fromLatin1(kAppTitle), text,
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    return ExecDialog(box) == QMessageBox::Yes;
}

QString ExceptionMessage(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const ESQLiteException& x) {
        return x.Message();
    } catch (const std::exception& x) {
        return QString::fromLocal8Bit(x.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}
