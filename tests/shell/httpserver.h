// A small HTTP server inside the test process, on the loopback interface. Each path is
// given a behaviour: a whole reply, silence after accepting, bytes trickled without end,
// or a stream of bytes larger than any version file. It is served from the event loop,
// so it answers while the client under test waits in its own local loop. Whole replies
// close the connection, or keep it open for the next request (SetKeepAlive).
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QPointer>
#include <QSet>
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
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " " +
                          (status == 200 ? "OK" : "Status") + "\r\n" + headers +
                          "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        routes_[path] = {Kind::Reply, head, body};
    }
    // A version file, served as plain text.
    void File(const QByteArray& path, const QByteArray& text) { Reply(path, 200, text); }
    void Redirect(const QByteArray& path, const QByteArray& location) {
        Reply(path, 302, "", "Location: " + location + "\r\n");
    }
    void Behave(const QByteArray& path, Kind kind) { routes_[path] = {kind, {}, {}}; }
    // Whole replies keep the connection open for further requests.
    void SetKeepAlive(bool value) { keepAlive_ = value; }

    // Requests received so far, in all and for one path.
    int Requests() const { return requests_; }
    int Requests(const QByteArray& path) const { return byPath_.value(path); }

private:
    struct Route {
        Kind kind;
        QByteArray head; // status line and header lines of a whole reply
        QByteArray body;
    };

    void Accept() {
        while (QTcpSocket* socket = server_.nextPendingConnection()) {
            socket->setParent(this);
            auto* request = new QByteArray;
            QObject::connect(socket, &QObject::destroyed, [request] { delete request; });
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, request] {
                *request += socket->readAll();
                // Requests without a body, one after another on a kept connection.
                for (qsizetype end = request->indexOf("\r\n\r\n");
                     end >= 0 && !closing_.contains(socket); end = request->indexOf("\r\n\r\n")) {
                    const QByteArray path = request->left(end).split(' ').value(1);
                    request->remove(0, end + 4);
                    Answer(socket, path);
                }
            });
        }
    }

    void Answer(QTcpSocket* socket, const QByteArray& path) {
        ++requests_;
        ++byPath_[path];
        const Route route = routes_.value(
            path, {Kind::Reply, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n", {}});
        if (route.kind != Kind::Reply || !keepAlive_)
            closing_.insert(socket); // no further request is read from it
        switch (route.kind) {
        case Kind::Reply:
            socket->write(
                route.head +
                (keepAlive_ ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n") +
                route.body);
            if (!keepAlive_)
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
    bool keepAlive_ = false;
    QSet<QTcpSocket*> closing_;
    int requests_ = 0;
    QMap<QByteArray, int> byPath_;
};
