#pragma once

// A web server on the loopback address for tests that show a page reaches nothing: it
// answers every request with a small text and counts what arrived.

#include <QByteArray>
#include <QHostAddress>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

class TTestWebServer : public QObject {
public:
    TTestWebServer() {
        FServer.listen(QHostAddress::LocalHost);
        connect(&FServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = FServer.nextPendingConnection()) {
                ++Connections;
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray request = socket->readAll();
                    Requests << QString::fromLatin1(request.left(request.indexOf('\r')));
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                                  "Access-Control-Allow-Origin: *\r\nContent-Length: 2\r\n"
                                  "Connection: close\r\n\r\nok");
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    bool IsListening() const { return FServer.isListening(); }
    QString Url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(FServer.serverPort()).arg(path);
    }

    int Connections = 0;
    QStringList Requests; // the request lines ("GET /x HTTP/1.1")

private:
    QTcpServer FServer;
};
