#include "MemoPage.h"

#include "PageEncoding.h"
#include "Utils.h"

namespace {

// The text after the first "<body>" (all of it when there is none), up to the
// first "</body>" after that (to the end when there is none).
QString BodyPart(const QString& text) {
    QString s = text;
    const qsizetype open = s.indexOf(QLatin1String("<body>"));
    if (open >= 0)
        s = s.mid(open + 6);
    const qsizetype close = s.indexOf(QLatin1String("</body>"));
    if (close >= 0)
        s.truncate(close);
    return s;
}

// The setting holds one of the CSS size keywords; anything else (a damaged or foreign value)
// could end the declaration it stands in, so it falls back to the default.
QString FontSizeKeyword(const QString& size) {
    static const char* const keywords[] = {"x-small", "small",    "medium",   "large",
                                           "x-large", "xx-large", "xxx-large"};
    for (const char* k : keywords)
        if (size == QLatin1String(k))
            return size;
    return QStringLiteral("medium");
}

void RemoveLineBreaks(QString& s) {
    s.remove(QLatin1Char('\r'));
    s.remove(QLatin1Char('\n'));
}

} // namespace

QString NormaliseMemoContent(const QString& stored) {
    QString s = stored;
    s.remove(QLatin1String("<html>"));
    s.remove(QLatin1String("</html>"));
    if (s.contains(QLatin1String("<body>")) || s.contains(QLatin1String("</body>")))
        s = BodyPart(s);
    RemoveLineBreaks(s);
    if (s.isEmpty())
        s = QStringLiteral("<p>&nbsp;</p>");
    return s;
}

QString BuildMemoPage(const QString& content, const TMemoPageStyle& style) {
    return QLatin1String("<!DOCTYPE html><html><head><meta http-equiv=\"Content-Type\" "
                         "content=\"text/html; charset=utf-8\" /><meta name=\"viewport\" "
                         "content=\"width=device-width, initial-scale=1.0\"><style>html{margin:0;"
                         "padding:0;}body{margin:0;padding:") +
           QString::number(style.VertMargin) + QLatin1String("px ") +
           QString::number(style.HorzMargin) + QLatin1String("px;font-family:") +
           CssString(style.FontType) + QLatin1String(";font-size:") +
           FontSizeKeyword(style.FontSize) +
           QLatin1String(";image-rendering:high-quality;font-smoothing:always;text-rendering:"
                         "geometricPrecision;color-scheme:light dark;}</style></head><body>") +
           content + QLatin1String("</body></html>");
}

QString MemoBodyFromPage(const QString& pageText) {
    QString s = BodyPart(pageText);
    RemoveLineBreaks(s);
    return s;
}

TMemoPageStyle MemoPageStyleFromSettings(const QString& defaultFont) {
    TMemoPageStyle s;
    s.VertMargin = ReadRegInteger(QStringLiteral("VertMargin"), 5);
    s.HorzMargin = ReadRegInteger(QStringLiteral("HorzMargin"), 10);
    s.FontType = ReadRegString(QStringLiteral("DefaultFontType"), defaultFont);
    s.FontSize = ReadRegString(QStringLiteral("DefaultFontSize"), QStringLiteral("medium"));
    return s;
}

QString ScriptDesignModeOnAtLoad() {
    return QStringLiteral("document.designMode=\"on\";");
}

QString ScriptDesignMode(bool on) {
    return on ? QStringLiteral("document.designMode = \"on\";")
              : QStringLiteral("document.designMode = \"off\";");
}

QString ScriptParagraphSeparator() {
    return QStringLiteral("document.execCommand(\"defaultParagraphSeparator\", false, \"p\");");
}

QString ScriptObserveChanges() {
    return QStringLiteral("new MutationObserver(function(){alert(\"changed\");}).observe(document,"
                          "{attributes:true,childList:true,subtree:true,characterData:true});");
}
