#pragma once

#include <QUrl>
#include <QWebEngineUrlRequestInterceptor>

// The program's pages show decrypted memos: nothing they hold may reach the network, and no
// server may learn when a memo is read. Every request of a page goes through this guard,
// which lets through only what the program serves itself: data: addresses and the
// program's own page scheme. Remote pictures in pasted content therefore show as broken
// pictures, the private default that mail programs keep as well.
class TRequestGuard : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    explicit TRequestGuard(QObject* parent = nullptr);

    static bool Allows(const QUrl& url);

    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};
