#pragma once

#include <QByteArray>
#include <QString>

// The browser writes PDF files without a document title. WithPdfTitle gives one to a finished
// PDF by an incremental update: the original bytes stay as they are and a new document
// information dictionary (the old entries, the new title) with its cross-reference section is
// appended, as a PDF editor saving a change would. A file whose structure is not understood
// (no classic trailer, encrypted, damaged) comes back unchanged.
QByteArray WithPdfTitle(const QByteArray& pdf, const QString& title);

// The text of a PDF text string: "<FEFF…>" with the UTF-16BE code units in hexadecimal, so any
// character (parentheses, backslashes, non-Latin scripts) stands as itself.
QByteArray PdfTextString(const QString& text);
