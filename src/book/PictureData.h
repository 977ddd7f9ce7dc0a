#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

// A picture file read for insertion into a memo. These functions take their time with large
// pictures and touch no widget, so they run off the main thread.

struct TDecodedPicture {
    QByteArray Bytes;  // the file as it is
    QByteArray Format; // the format Qt read it in ("jpeg", "png", "gif", ...)
    QImage Image;      // as shown: the file's orientation applied; null when unreadable
};

// Reads and decodes the file; Image stays null when it cannot be read or decoded.
TDecodedPicture DecodePictureFile(const QString& path);

// The picture at width x height for the page: the file's own bytes when that is its size,
// else the picture scaled smoothly and encoded in its own format, or as PNG where Qt cannot
// write that format (GIF). mediaType is "image/" + type, or "image/png" for such a PNG.
struct TPagePicture {
    QByteArray Bytes;
    QString MediaType;
};
std::optional<TPagePicture> PagePicture(const TDecodedPicture& picture, const QString& type,
                                        int width, int height);

// The insertHTML script that puts the picture at the selection; nothing when the picture
// cannot be made at that size (a width or height of 0, a picture that cannot be decoded).
std::optional<QString> PictureScript(const TDecodedPicture& picture, const QString& type,
                                     const QString& verticalAlign, int width, int height);
