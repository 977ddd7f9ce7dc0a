#pragma once

#include <QByteArray>
#include <QString>

// The files a memo is exported to: the name offered for them and the bytes of the HTML file.

// The file name (without extension) offered for a memo: its name without the characters a
// file name may not hold here or on the file systems books travel on (control characters and
// "*/:<>?\|), without leading dots (a hidden file) and surrounding blanks, cut to fit the
// usual limit of 255 bytes together with extensionLength bytes; "Memo" when nothing is left.
QString ExportFileBaseName(const QString& memoName, int extensionLength = 5);

// The HTML file of a page text: UTF-8 with a byte-order mark, the text split into lines at
// every CR LF, CR or LF and each line, the last one included, ended by CR LF.
QByteArray HtmlFileBytes(const QString& pageText);
