/*
 * Tests picture handling. DecodePictureFile reads a file into a TDecodedPicture holding the image,
 * its format name and the file's bytes. PagePicture picks the bytes and media type to put in a
 * page at a requested size, and PictureScript wraps a picture in the JavaScript that inserts an
 * img element. Pictures are encoded from TestPicture with EncodedImage and written into a
 * TTempFolder.
 */
#include "PictureData.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QImageReader>
#include <QUrl>
#include <QtTest>

namespace {

// A 1 x 1 GIF: Qt reads GIF but cannot write it.
const QByteArray kGif =
    QByteArray::fromBase64("R0lGODlhAQABAIAAAAAAAP///yH5BAEAAAAALAAAAAABAAEAAAIBRAA7");

} // namespace

class TestPictureData : public QObject {
    Q_OBJECT

private slots:
    void decodesFile();
    void undecodableFile();
    void pagePicture_data();
    void pagePicture();
    void scriptCarriesThePicture();
};

// The bytes come back exactly as in the file, and the format name is lower case.
void TestPictureData::decodesFile() {
    TTempFolder folder;
    WriteTestFile(folder.File("p.png"), EncodedImage(TestPicture(400, 200), "PNG"));
    const TDecodedPicture p = DecodePictureFile(folder.File("p.png"));
    QCOMPARE(p.Image.size(), QSize(400, 200));
    QCOMPARE(p.Format, QByteArray("png"));
    QCOMPARE(p.Bytes, EncodedImage(TestPicture(400, 200), "PNG"));
}

// Text that is no picture and a file that does not exist both give a null image.
void TestPictureData::undecodableFile() {
    TTempFolder folder;
    WriteTestFile(folder.File("bad.jpg"), "not a picture at all");
    QVERIFY(DecodePictureFile(folder.File("bad.jpg")).Image.isNull());
    QVERIFY(DecodePictureFile(folder.File("missing.png")).Image.isNull());
    // Nothing to insert from such a picture.
    QVERIFY(!PictureScript(DecodePictureFile(folder.File("bad.jpg")), "jpg", "middle", 10, 10));
}

// At the picture's natural size the file's own bytes are used. Any other size re-encodes, and zero
// width or height gives no result. The media type follows the type argument, so "jpg" at natural
// size gives image/jpg. A rescaled GIF becomes PNG because Qt cannot write GIF.
void TestPictureData::pagePicture_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("made");
    QTest::addColumn<bool>("fileItself");
    QTest::addColumn<QString>("mediaType");
    QTest::addColumn<QByteArray>("format");

    const QByteArray png = EncodedImage(TestPicture(400, 200), "PNG");
    const QByteArray jpeg = EncodedImage(TestPicture(400, 200), "JPEG");
    const QByteArray bmp = EncodedImage(TestPicture(400, 200), "BMP");
    QTest::newRow("natural size is the file")
        << png << "png" << QSize(400, 200) << true << true << "image/png" << QByteArray("png");
    QTest::newRow("jpg natural is image/jpg")
        << jpeg << "jpg" << QSize(400, 200) << true << true << "image/jpg" << QByteArray("jpeg");
    QTest::newRow("png rescaled") << png << "png" << QSize(100, 50) << true << false << "image/png"
                                  << QByteArray("png");
    QTest::newRow("jpeg rescaled keeps jpeg")
        << jpeg << "jpeg" << QSize(201, 77) << true << false << "image/jpeg" << QByteArray("jpeg");
    QTest::newRow("bmp rescaled") << bmp << "bmp" << QSize(800, 400) << true << false << "image/bmp"
                                  << QByteArray("bmp");
    QTest::newRow("gif rescaled becomes png")
        << kGif << "gif" << QSize(3, 2) << true << false << "image/png" << QByteArray("png");
    QTest::newRow("gif natural stays gif")
        << kGif << "gif" << QSize(1, 1) << true << true << "image/gif" << QByteArray("gif");
    QTest::newRow("width 0") << png << "png" << QSize(0, 200) << false << false << ""
                             << QByteArray();
    QTest::newRow("height 0") << png << "png" << QSize(400, 0) << false << false << ""
                              << QByteArray();
}

void TestPictureData::pagePicture() {
    QFETCH(QByteArray, file);
    QFETCH(QString, type);
    QFETCH(QSize, size);
    QFETCH(bool, made);
    QFETCH(bool, fileItself);
    QFETCH(QString, mediaType);
    QFETCH(QByteArray, format);

    TTempFolder folder;
    WriteTestFile(folder.File("p." + type), file);
    const TDecodedPicture picture = DecodePictureFile(folder.File("p." + type));
    QVERIFY(!picture.Image.isNull());
    const auto page = PagePicture(picture, type, size.width(), size.height());
    QCOMPARE(bool(page), made);
    if (!made)
        return;
    QCOMPARE(page->MediaType, mediaType);
    QCOMPARE(page->Bytes == file, fileItself);
    // The reader detects the format from the bytes themselves, so this checks the real encoding
    // and not just the media type.
    QBuffer buffer(const_cast<QByteArray*>(&page->Bytes));
    QImageReader reader(&buffer);
    QCOMPARE(reader.format(), format);
    QCOMPARE(reader.read().size(), size);
}

void TestPictureData::scriptCarriesThePicture() {
    TTempFolder folder;
    WriteTestFile(folder.File("p.png"), EncodedImage(TestPicture(40, 20), "PNG"));
    const TDecodedPicture picture = DecodePictureFile(folder.File("p.png"));
    const auto script = PictureScript(picture, "png", "text-top", 20, 10);
    QVERIFY(script);
    const QString prefix = R"(document.execCommand("insertHTML", false, "\u003cimg )"
                           R"(style='vertical-align:text-top;' src='data:image/png;base64,)";
    QVERIFY2(script->startsWith(prefix), qPrintable(script->left(120)));
    QVERIFY(script->endsWith(R"('>");)"));
    // The 5 is the length of the closing `'>");`. The data is percent-decoded before base64
    // decoding, since the check allows percent escapes in it.
    const QString data = script->mid(prefix.size(), script->size() - prefix.size() - 5);
    const QByteArray bytes =
        QByteArray::fromBase64(QUrl::fromPercentEncoding(data.toLatin1()).toLatin1());
    QCOMPARE(QImage::fromData(bytes).size(), QSize(20, 10));
}

FOLIONEST_TEST_MAIN(TestPictureData)
#include "tst_picturedata.moc"
