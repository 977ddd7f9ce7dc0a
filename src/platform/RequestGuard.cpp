#include "RequestGuard.h"

#include "BrowserScheme.h"

#include <QWebEngineUrlRequestInfo>

TRequestGuard::TRequestGuard(QObject* parent) : QWebEngineUrlRequestInterceptor(parent) {}

bool TRequestGuard::Allows(const QUrl& url) {
    return url.scheme() == QLatin1String("data") || IsPageSchemeUrl(url);
}

void TRequestGuard::interceptRequest(QWebEngineUrlRequestInfo& info) {
    if (!Allows(info.requestUrl()))
        info.block(true);
}
