#pragma once

#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class LauncherService;
namespace network {
class NetworkController;
}

namespace testing_support {

// The reference launcher service, in this process on 127.0.0.1 with a port of its own, serving
// a catalogue written into a temporary folder.
class ServiceFixture {
public:
    // `catalogueJson` may name setup files relative to the folder; files() writes them. Given a
    // PEM certificate and key, the service speaks https.
    explicit ServiceFixture(const QByteArray& catalogueJson = defaultCatalogue(),
                            const QMap<QString, QByteArray>& files = {}, const QString& tlsCertificate = {},
                            const QString& tlsKey = {});
    ~ServiceFixture();

    // Offers Zenthra (files/ZenthraSetup.exe) and one notice; no launcher update.
    static QByteArray defaultCatalogue();
    QString endPoint() const { return _endPoint; }
    bool isListening() const { return !_endPoint.isEmpty(); }
    // Why the TLS certificate could not be used; empty otherwise.
    QString tlsError() const { return _tlsError; }
    // The service itself, for its test switches.
    LauncherService& service() { return *_service; }
    // The folder the catalogue and its files are in.
    QString folder() const { return _dir.path(); }

private:
    QTemporaryDir _dir;
    std::unique_ptr<LauncherService> _service;
    QString _endPoint;
    QString _tlsError;
};

// Ends the exchanges and downloads `controller` has in flight (NetworkController::abort) and
// waits, bounded, until their tasks have ended: the launcher can then be torn down with no task
// left waiting for an answer and no download thread running. Null: nothing to end.
void abortNetwork(network::NetworkController* controller);

// Writes `content` to `dir`/`name`, creating folders; returns the path.
QString writeFile(const QString& dir, const QString& name, const QByteArray& content);

} // namespace testing_support
