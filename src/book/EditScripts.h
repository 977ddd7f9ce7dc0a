#pragma once

#include <QString>

// The scripts the memo toolbar runs in the memo page. Every value is written into a script
// as a JavaScript string literal and into markup as escaped HTML, so the page receives exactly
// the text the user gave, whatever characters it holds.

// "document.execCommand("<command>", false, null);"
QString ExecCommandScript(const QString& command);
// "document.execCommand("<command>", false, <value as a string literal>);"
QString ExecCommandScript(const QString& command, const QString& value);

// The link command for the link dialog's text: an empty text removes the link around the
// selection; a text without any ":" gets one appended, then it becomes the link's address.
QString LinkScript(const QString& text);

// The values of the table dialog, as typed.
struct TTableValues {
    int Columns = 3;
    int Rows = 3;
    QString CellPadding = QStringLiteral("3");
    QString CellSpacing = QStringLiteral("3");
    QString Width = QStringLiteral("100%");
    QString Border = QStringLiteral("1");
    QString BorderColor = QStringLiteral("#cccccc");
    QString MarginLeft = QStringLiteral("auto");
    QString MarginRight = QStringLiteral("auto");
};
// The table's markup: every row with as many "<td>&nbsp;</td>" cells as there are columns.
QString TableMarkup(const TTableValues& table);

// A picture's markup: base64Data is the standard Base64 text of the picture file, mediaType
// its type ("image/png").
QString ImageMarkup(const QString& verticalAlign, const QString& mediaType,
                    const QByteArray& base64Data);

// "document.execCommand("insertHTML", false, <markup as a string literal>);"
QString InsertHtmlScript(const QString& markup);
