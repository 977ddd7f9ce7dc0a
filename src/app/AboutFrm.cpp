/*
 * Builds the info dialog and gathers the figures it shows. ProgramVersionText pads the build's
 * version to four parts. ReadSystemFacts reads memory figures from /proc/meminfo and counts
 * browser-engine helper processes by following the parent links in each readable /proc/<pid>/stat.
 * TAboutForm's constructor lays out a white header, a grid of caption and value rows, and a footer
 * with the maker link and Close. It then fills each value once from these functions, and nothing
 * refreshes them later. showEvent centres the dialog on its screen each time it is shown.
 */
#include "AboutFrm.h"

#include "LangUtils.h"
#include "MessageBoxes.h"
#include "ToolImages.h"
#include "Utils.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

#include <unistd.h>

#ifndef FOLIONEST_VERSION
#define FOLIONEST_VERSION ""
#endif
#ifndef FOLIONEST_MAKER_URL
#define FOLIONEST_MAKER_URL ""
#endif

QString ProgramVersionText() {
    QStringList parts = QString::fromLatin1(FOLIONEST_VERSION).split(QLatin1Char('.'));
    parts.removeAll(QString());
    while (!parts.isEmpty() && parts.size() < 4)
        parts << QStringLiteral("0");
    return parts.join(QLatin1Char('.'));
}

namespace {

// The kernel's figure for a line of /proc/meminfo, in bytes; -1 when missing.
qint64 MemInfoBytes(const QByteArray& meminfo, const char* key) {
    for (const QByteArray& line : meminfo.split('\n'))
        if (line.startsWith(key)) {
            // Only the first line starting with the key counts. "MemTotal:   1000 kB" is
            // simplified and split so that field 1 is 1000, giving 1024000 bytes; a field that is
            // not a number yields -1.
            const QList<QByteArray> fields = line.simplified().split(' ');
            bool ok = false;
            const qint64 kb = fields.value(1).toLongLong(&ok);
            return ok ? kb * 1024 : -1;
        }
    return -1;
}

} // namespace

TSystemFacts ReadSystemFacts() {
    TSystemFacts facts;
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (meminfo.open(QIODevice::ReadOnly)) {
        const QByteArray text = meminfo.readAll();
        // Missing lines read as -1 and are clamped to 0, so the load is only computed when the
        // total is known.
        facts.TotalMemory = std::max<qint64>(0, MemInfoBytes(text, "MemTotal:"));
        facts.AvailableMemory = std::max<qint64>(0, MemInfoBytes(text, "MemAvailable:"));
        if (facts.TotalMemory > 0)
            facts.MemoryLoad =
                int((facts.TotalMemory - facts.AvailableMemory) * 100 / facts.TotalMemory);
    }
    // The engine's helpers are descendants of this process running its helper program.
    struct TProc {
        qint64 Parent = 0;
        QByteArray Name;
    };
    // Holds the parent pid and command name of each process readable under /proc, keyed by pid, so
    // ancestry can be followed without rereading files.
    QHash<qint64, TProc> procs;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The command name sits between the first '(' and the last ')', because the name itself
        // may contain spaces or parentheses.
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        // Skipping ") " leaves the state as field 0 and the parent pid as field 1.
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        procs.insert(pid, {rest.value(1).toLongLong(), line.mid(open + 1, close - open - 1)});
    }
    const qint64 self = ::getpid();
    for (auto it = procs.cbegin(); it != procs.cend(); ++it) {
        // The kernel cuts command names to 15 characters, which is why a prefix of exactly that
        // length is compared.
        if (!it->Name.startsWith("QtWebEngineProc"))
            continue;
        // Climbs parent links until this process is found, pid 1 or 0 is reached, or 64 hops pass;
        // a pid missing from the table reads as parent 0. The hop limit also ends any loop in the
        // links.
        for (qint64 p = it->Parent, hops = 0; p > 1 && hops < 64; p = procs.value(p).Parent, ++hops)
            if (p == self) {
                ++facts.SubProcesses;
                break;
            }
    }
    return facts;
}

TAboutForm::TAboutForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("AboutForm"));
    setWindowTitle(CurrentLanguage.Info);
    if (parent)
        setFont(parent->window()->font());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 10);
    // Keeps the dialog at exactly the size its contents need.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto* header = new QWidget(this);
    header->setAutoFillBackground(true);
    QPalette white = header->palette();
    white.setColor(QPalette::Window, Qt::white);
    header->setPalette(white);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 14, 14, 14);
    auto* icon = new QLabel(header);
    icon->setPixmap(AppIcon().pixmap(32, 32));
    auto* title = new QLabel(QStringLiteral("Folionest"), header);
    QFont big = font();
    big.setBold(true);
    big.setPointSizeF(big.pointSizeF() + 3);
    title->setFont(big);
    headerRow->addWidget(icon);
    headerRow->addWidget(title, 1);
    layout->addWidget(header);
    auto line = [this] {
        auto* f = new QFrame(this);
        f->setFrameShape(QFrame::HLine);
        f->setFrameShadow(QFrame::Sunken);
        return f;
    };
    layout->addWidget(line());

    auto* grid = new QGridLayout;
    grid->setContentsMargins(14, 4, 14, 4);
    grid->setHorizontalSpacing(10);
    // "Äp" spans an accented capital and a descender, so each row fits the tallest glyphs plus 10
    // pixels.
    const int rowHeight = QFontMetrics(font()).boundingRect(QStringLiteral("Äp")).height() + 10;
    int row = 0;
    // Each value label starts as "-", holds plain selectable text and carries the given object
    // name. The caption's fixed height sets the row height.
    auto addRow = [&](const char* caption, const char* name) {
        auto* label = new QLabel(QLatin1String(caption), this);
        auto* value = new QLabel(QStringLiteral("-"), this);
        value->setObjectName(QLatin1String(name));
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setFixedHeight(rowHeight);
        grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(value, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
        ++row;
        return value;
    };
    VersionLabel = addRow("Version:", "VersionLabel");
    SystemLabel = addRow("System:", "SystemLabel");
    ChromeLabel = addRow("Chrome version:", "ChromeLabel");
    TotalMemoryLabel = addRow("Total system memory:", "TotalMemoryLabel");
    AvailableMemoryLabel = addRow("Available system memory:", "AvailableMemoryLabel");
    MemoryLoadLabel = addRow("System memory load:", "MemoryLoadLabel");
    SubProcessesLabel = addRow("Sub processes count:", "SubProcessesLabel");
    layout->addLayout(grid);
    layout->addWidget(line());

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(14, 0, 14, 0);
    const QString address = QString::fromUtf8(FOLIONEST_MAKER_URL);
    LinkLabel = new QLabel(this);
    LinkLabel->setObjectName(QStringLiteral("LinkLabel"));
    LinkLabel->setTextFormat(Qt::RichText);
    // The address is escaped before it goes into the rich text.
    LinkLabel->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(EscapeHtml(address)));
    LinkLabel->setVisible(!address.isEmpty());
    // The label does not open links itself. A click opens the address with the language code and a
    // slash appended, and a failed hand-over to the desktop shows the try-again message.
    connect(LinkLabel, &QLabel::linkActivated, this, [this, address] {
        if (!QDesktopServices::openUrl(QUrl(address + LanguageCode() + QLatin1Char('/'))))
            ShowErrorMessage(this, CurrentLanguage.ErrorTryAgain);
    });
    footer->addWidget(LinkLabel);
    footer->addStretch();
    CloseBtn = new QPushButton(CurrentLanguage.Close, this);
    CloseBtn->setObjectName(QStringLiteral("CloseBtn"));
    // As the default button, Close answers Enter.
    CloseBtn->setDefault(true);
    connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
    footer->addWidget(CloseBtn);
    layout->addLayout(footer);

    VersionLabel->setText(ProgramVersionText());
    SystemLabel->setText(WindowsVersionText());
    ChromeLabel->setText(QString::fromLatin1(qWebEngineChromiumVersion()));
    // Read once here, so the figures do not update while the dialog stays open.
    const TSystemFacts facts = ReadSystemFacts();
    TotalMemoryLabel->setText(FileSizeText(facts.TotalMemory));
    AvailableMemoryLabel->setText(FileSizeText(facts.AvailableMemory));
    MemoryLoadLabel->setText(QString::number(facts.MemoryLoad) + QLatin1Char('%'));
    SubProcessesLabel->setText(QString::number(facts.SubProcesses));
}

void TAboutForm::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    CloseBtn->setFocus();
    // Centres the outer frame, title bar included, on the screen's area without panels. Without a
    // screen the position is left alone.
    if (QScreen* s = screen()) {
        QRect r = frameGeometry();
        r.moveCenter(s->availableGeometry().center());
        move(r.topLeft());
    }
}
