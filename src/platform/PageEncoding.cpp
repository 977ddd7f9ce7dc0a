#include "PageEncoding.h"

namespace {
void AppendUnicodeEscape(QString& s, char16_t c) {
    s += QStringLiteral("\\u%1").arg(unsigned(c), 4, 16, QLatin1Char('0'));
}
} // namespace

QString JsString(const QString& text) {
    QString s;
    s.reserve(text.size() + 2);
    s += QLatin1Char('"');
    for (QChar c : text) {
        switch (c.unicode()) {
        case '"':
            s += QLatin1String("\\\"");
            break;
        case '\\':
            s += QLatin1String("\\\\");
            break;
        case '\n':
            s += QLatin1String("\\n");
            break;
        case '\r':
            s += QLatin1String("\\r");
            break;
        case '<':
        case 0x2028:
        case 0x2029:
            AppendUnicodeEscape(s, c.unicode());
            break;
        default:
            if (c.unicode() < 0x20)
                AppendUnicodeEscape(s, c.unicode());
            else
                s += c;
        }
    }
    s += QLatin1Char('"');
    return s;
}

QString CssString(const QString& text) {
    QString s;
    s.reserve(text.size() + 2);
    s += QLatin1Char('"');
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // A hexadecimal escape ends with a blank, so a following hex digit is not taken in.
        if (u < 0x20 || u == 0x7f || u == '"' || u == '\\' || u == '<' || u == '>' || u == '&')
            s += QStringLiteral("\\%1 ").arg(unsigned(u), 0, 16);
        else
            s += c;
    }
    s += QLatin1Char('"');
    return s;
}
