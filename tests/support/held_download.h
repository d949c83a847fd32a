#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>

namespace testing_support {

// A file server on 127.0.0.1 that states the length of `body`, sends its first half at once
// and the rest only when told: a download the test holds open, finishes or cuts short.
class HeldDownload : public QObject {
public:
    explicit HeldDownload(QByteArray body);

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/held/setup").arg(_server.serverPort()); }
    // Sends the second half and closes: the download is whole.
    void finish();
    // Closes without the second half: the transfer ends early.
    void cut();

    int requests = 0;

private:
    QByteArray _body;
    QByteArray _request;
    QTcpServer _server;
    QPointer<QTcpSocket> _socket;
};

} // namespace testing_support
