#include "ExportFiles.h"

#include <QStringList>

QString ExportFileBaseName(const QString& memoName, int extensionLength) {
    static const QString forbidden = QStringLiteral("\"*/:<>?\\|");
    QString name;
    name.reserve(memoName.size());
    for (QChar c : memoName)
        if (c.unicode() >= 0x20 && c.unicode() != 0x7f && !forbidden.contains(c))
            name += c;
    name = name.trimmed();
    while (name.startsWith(QLatin1Char('.')))
        name.remove(0, 1);
    name = name.trimmed();
    // Whole characters only: a surrogate pair is never split.
    const int room = 255 - extensionLength;
    while (name.toUtf8().size() > room) {
        name.chop(name.size() >= 2 && name.back().isLowSurrogate() ? 2 : 1);
        name = name.trimmed();
    }
    return name.isEmpty() ? QStringLiteral("Memo") : name;
}

QByteArray HtmlFileBytes(const QString& pageText) {
    QString text = pageText;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // A break at the very end closes the last line; it does not open another one.
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    QByteArray bytes("\xEF\xBB\xBF");
    if (pageText.isEmpty())
        return bytes;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines)
        bytes += line.toUtf8() + "\r\n";
    return bytes;
}
