#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

// Books written by the program's earlier generation: the same tables, but encrypted with a
// cipher SQLCipher does not read (it reports "not a database"). The decryptor sits behind
// this interface; this build has none, so its codec recognises no file and books of that
// format are refused as a wrong password. Tests install a codec of their own.
class TOlderFormatCodec {
public:
    virtual ~TOlderFormatCodec() = default;
    // True exactly when the file is of the older format and the password opens it.
    virtual bool IsOlderFormat(const QString& fileName, const QString& password) = 0;
    // Decrypts the file into memory: image receives the bytes of the plain database. The
    // file itself is not changed. False when the file cannot be decrypted.
    virtual bool RemoveOlderEncryption(const QString& fileName, const QString& password,
                                       QByteArray& image) = 0;
};

// The codec in use: the program's own unless a test installed another.
bool IsOlderFormat(const QString& fileName, const QString& password);
bool RemoveOlderEncryption(const QString& fileName, const QString& password, QByteArray& image);

// Installs a codec; nullptr brings back the program's own.
void SetOlderFormatCodec(std::unique_ptr<TOlderFormatCodec> codec);
