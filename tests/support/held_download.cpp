/*
 * Answers a request with the headers and half the body, then remembers that socket so finish() or
 * cut() can end the transfer later; a newer request takes its place.
 */
#include "support/held_download.h"

namespace testing_support {

HeldDownload::HeldDownload(QByteArray body) : _body(std::move(body)) {
    _server.listen(QHostAddress::LocalHost, 0);
    connect(&_server, &QTcpServer::newConnection, this, [this]() {
        while (QTcpSocket* socket = _server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket]() {
                // The head may come in several reads, so it gathers here until its blank line.
                _request += socket->readAll();
                if (!_request.contains("\r\n\r\n"))
                    return;
                _request.clear();
                ++requests;
                _socket = socket;
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                              "Connection: close\r\nContent-Length: " +
                              QByteArray::number(_body.size()) + "\r\n\r\n" + _body.left(_body.size() / 2));
            });
        }
    });
}

void HeldDownload::finish() {
    if (_socket) {
        // Starts where left() stopped: of 5 bytes, 2 went out first and 3 go now.
        _socket->write(_body.mid(_body.size() / 2));
        _socket->disconnectFromHost();
    }
}

void HeldDownload::cut() {
    if (_socket)
        _socket->disconnectFromHost();
}

} // namespace testing_support
