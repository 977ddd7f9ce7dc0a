#pragma once

#include <QString>

// Every value that goes into a page, a script or a style sheet is encoded here for its
// context, so that it arrives as exactly the text it was and can never end the context it
// stands in. HTML text and attribute values use EscapeHtml (Utils.h); SQL values are bound
// parameters, never text.

// A double-quoted JavaScript string literal holding exactly text. It is also safe inside
// an inline <script> element ("<" is escaped, so no "</script>" or "<!--" can appear).
QString JsString(const QString& text);

// A double-quoted CSS string holding exactly text (a font name, say), safe inside a
// <style> element or a style attribute that EscapeHtml then encodes.
QString CssString(const QString& text);
