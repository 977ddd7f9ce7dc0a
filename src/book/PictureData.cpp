#include "PictureData.h"

#include "EditScripts.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include <new>

TDecodedPicture DecodePictureFile(const QString& path) {
    TDecodedPicture p;
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return p;
        p.Bytes = file.readAll();
        QBuffer buffer(&p.Bytes);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        // The browser turns a photo by its orientation tag, so the sizes must be the turned ones.
        reader.setAutoTransform(true);
        p.Format = reader.format();
        p.Image = reader.read();
    } catch (const std::bad_alloc&) {
        p.Image = QImage();
    }
    return p;
}

std::optional<TPagePicture> PagePicture(const TDecodedPicture& picture, const QString& type,
                                        int width, int height) {
    const QString mediaType = QStringLiteral("image/") + type;
    if (picture.Image.isNull() || width <= 0 || height <= 0)
        return std::nullopt;
    if (width == picture.Image.width() && height == picture.Image.height())
        return TPagePicture{picture.Bytes, mediaType};
    try {
        const QImage scaled =
            picture.Image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (scaled.isNull())
            return std::nullopt;
        const bool ownFormat = QImageWriter::supportedImageFormats().contains(picture.Format);
        TPagePicture out{{}, ownFormat ? mediaType : QStringLiteral("image/png")};
        QBuffer buffer(&out.Bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, ownFormat ? picture.Format : QByteArrayLiteral("png"));
        // A photo keeps its detail; the other formats ignore the setting.
        writer.setQuality(90);
        if (!writer.write(scaled))
            return std::nullopt;
        return out;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

std::optional<QString> PictureScript(const TDecodedPicture& picture, const QString& type,
                                     const QString& verticalAlign, int width, int height) {
    try {
        const std::optional<TPagePicture> page = PagePicture(picture, type, width, height);
        if (!page)
            return std::nullopt;
        return InsertHtmlScript(
            ImageMarkup(verticalAlign, page->MediaType, page->Bytes.toBase64()));
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}
