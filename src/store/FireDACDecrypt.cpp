/*
 * Routes the older-format check and decryption through one replaceable codec held in a
 * process-wide shared pointer. CurrentCodec copies that pointer under the mutex, so a call keeps
 * its codec alive even if SetOlderFormatCodec swaps it meanwhile. Any exception a codec throws
 * becomes false.
 */
#include "FireDACDecrypt.h"

#include <mutex>

namespace {

// No decryptor for the older cipher exists in this build.
class TNoOlderFormat final : public TOlderFormatCodec {
public:
    bool IsOlderFormat(const QString&, const QString&) override { return false; }
    bool RemoveOlderEncryption(const QString&, const QString&, QByteArray&) override {
        return false;
    }
};

std::mutex CodecMutex;

std::shared_ptr<TOlderFormatCodec>& Codec() {
    // Created on first use; it starts as the codec that recognises no file.
    static std::shared_ptr<TOlderFormatCodec> codec = std::make_shared<TNoOlderFormat>();
    return codec;
}

std::shared_ptr<TOlderFormatCodec> CurrentCodec() {
    std::lock_guard lock(CodecMutex);
    return Codec();
}

} // namespace

bool IsOlderFormat(const QString& fileName, const QString& password) {
    try {
        return CurrentCodec()->IsOlderFormat(fileName, password);
    } catch (...) {
        return false;
    }
}

bool RemoveOlderEncryption(const QString& fileName, const QString& password, QByteArray& image) {
    try {
        return CurrentCodec()->RemoveOlderEncryption(fileName, password, image);
    } catch (...) {
        return false;
    }
}

void SetOlderFormatCodec(std::unique_ptr<TOlderFormatCodec> codec) {
    std::lock_guard lock(CodecMutex);
    // The unique pointer passes its ownership into the shared one.
    if (codec)
        Codec() = std::move(codec);
    else
        Codec() = std::make_shared<TNoOlderFormat>();
}
