#include "EditScripts.h"

#include "PageEncoding.h"
#include "Utils.h"

#include <QUrl>

QString ExecCommandScript(const QString& command) {
    return QStringLiteral("document.execCommand(%1, false, null);").arg(JsString(command));
}

QString ExecCommandScript(const QString& command, const QString& value) {
    return QStringLiteral("document.execCommand(%1, false, %2);")
        .arg(JsString(command), JsString(value));
}

QString LinkScript(const QString& text) {
    if (text.isEmpty())
        return ExecCommandScript(QStringLiteral("unLink"));
    return ExecCommandScript(QStringLiteral("createLink"),
                             text.contains(QLatin1Char(':')) ? text : text + QLatin1Char(':'));
}

QString TableMarkup(const TTableValues& t) {
    QString row = QStringLiteral("<tr>");
    for (int c = 0; c < t.Columns; ++c)
        row += QLatin1String("<td>&nbsp;</td>");
    row += QLatin1String("</tr>");
    return QStringLiteral("<table border='1' cellpadding='%1' cellspacing='%2' style='width:%3; "
                          "border: %4px solid %5; margin-left:%6; margin-right:%7; "
                          "border-collapse: collapse;'><tbody>")
               .arg(EscapeHtml(t.CellPadding), EscapeHtml(t.CellSpacing), EscapeHtml(t.Width),
                    EscapeHtml(t.Border), EscapeHtml(t.BorderColor), EscapeHtml(t.MarginLeft),
                    EscapeHtml(t.MarginRight)) +
           row.repeated(qMax(0, t.Rows)) + QLatin1String("</tbody></table>");
}

QString ImageMarkup(const QString& verticalAlign, const QString& mediaType,
                    const QByteArray& base64Data) {
    // Base64 written as a URI component: "+", "/" and "=" become %2B, %2F and %3D.
    return QStringLiteral("<img style='vertical-align:%1;' src='data:%2;base64,%3'>")
        .arg(EscapeHtml(verticalAlign), EscapeHtml(mediaType),
             QString::fromLatin1(QUrl::toPercentEncoding(QString::fromLatin1(base64Data))));
}

QString InsertHtmlScript(const QString& markup) {
    return ExecCommandScript(QStringLiteral("insertHTML"), markup);
}
