// A small HTTP server inside the test process, on the loopback interface. Each path is
// given a behaviour: a whole reply, silence after accepting, bytes trickled without end,
// or a stream of bytes larger than any version file. It is served from the event loop,
// so it answers while the client under test waits in its own local loop.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <string>

class TestHttpServer : public QObject {
public:
    enum class Kind { Reply, Silent, Trickle, Flood };

    TestHttpServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] { Accept(); });
    }

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + path;
    }

    // A whole reply: the status line's code and reason, extra header lines, the body.
    void Reply(const QByteArray& path, int status, const QByteArray& body,
               const QByteArray& headers = "Content-Type: text/plain\r\n") {
        QByteArray raw = "HTTP/1.1 " + QByteArray::number(status) + " " +
                         (status == 200 ? "OK" : "Status") + "\r\n" + headers +
                         "Content-Length: " + QByteArray::number(body.size()) +
                         "\r\nConnection: close\r\n\r\n" + body;
        routes_[path] = {Kind::Reply, raw};
    }
    // A version file, served as plain text.
    void File(const QByteArray& path, const QByteArray& text) { Reply(path, 200, text); }
    void Redirect(const QByteArray& path, const QByteArray& location) {
        Reply(path, 302, "", "Location: " + location + "\r\n");
    }
    void Behave(const QByteArray& path, Kind kind) { routes_[path] = {kind, {}}; }

    // Requests received so far, in all and for one path.
    int Requests() const { return requests_; }
    int Requests(const QByteArray& path) const { return byPath_.value(path); }

private:
    struct Route {
        Kind kind;
        QByteArray raw;
    };

    void Accept() {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            socket->setParent(this);
            auto* request = new QByteArray;
            QObject::connect(socket, &QObject::destroyed, [request] { delete request; });
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, request] {
                if (request->contains("\r\n\r\n"))
                    return; // answered already
                *request += socket->readAll();
                if (request->contains("\r\n\r\n"))
                    Answer(socket, request->split(' ').value(1));
            });
        }
    }

    void Answer(QTcpSocket* socket, const QByteArray& path) {
        ++requests_;
        ++byPath_[path];
        const Route route = routes_.value(path, {Kind::Reply, "HTTP/1.1 404 Not Found\r\n"
                                                              "Content-Length: 0\r\n"
                                                              "Connection: close\r\n\r\n"});
        switch (route.kind) {
        case Kind::Reply:
            socket->write(route.raw);
            socket->disconnectFromHost();
            break;
        case Kind::Silent:
            break; // accepted, read, never answered
        case Kind::Trickle:
        case Kind::Flood: {
            // A plain-text body of no declared length that never ends: one byte now and then,
            // or 64 KiB at a time.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n");
            auto* timer = new QTimer(socket);
            const bool flood = route.kind == Kind::Flood;
            QObject::connect(timer, &QTimer::timeout, socket, [socket, flood] {
                if (socket->state() == QAbstractSocket::ConnectedState)
                    socket->write(flood ? QByteArray(64 * 1024, 'x') : QByteArray("x"));
            });
            timer->start(flood ? 1 : 50);
            break;
        }
        }
    }

    QTcpServer server_;
    QMap<QByteArray, Route> routes_;
    int requests_ = 0;
    QMap<QByteArray, int> byPath_;
};
