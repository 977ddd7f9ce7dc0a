#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

// Facts the info dialog shows about the running system.
struct TSystemFacts {
    qint64 TotalMemory = 0;     // bytes of physical memory
    qint64 AvailableMemory = 0; // bytes available to programs
    int MemoryLoad = 0;         // per cent in use
    int SubProcesses = 0;       // the browser engine's live helper processes of this program
};
TSystemFacts ReadSystemFacts();
// The program's version as four numbers ("0.1.0.0"), from the build.
QString ProgramVersionText();

// The info dialog: the program's version and facts about the system and the browser engine.
class TAboutForm : public QDialog {
    Q_OBJECT
public:
    explicit TAboutForm(QWidget* parent = nullptr);

    QLabel* VersionLabel = nullptr;
    QLabel* SystemLabel = nullptr;
    QLabel* ChromeLabel = nullptr;
    QLabel* TotalMemoryLabel = nullptr;
    QLabel* AvailableMemoryLabel = nullptr;
    QLabel* MemoryLoadLabel = nullptr;
    QLabel* SubProcessesLabel = nullptr;
    QLabel* LinkLabel = nullptr; // hidden when the build sets no address
    QPushButton* CloseBtn = nullptr;

protected:
    void showEvent(QShowEvent* e) override;
};
