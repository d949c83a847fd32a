/*
 * Sets up a launcher service inside the test's own process, fed from a temporary folder, and winds
 * down the client side afterwards. The constructor writes the files first, then loads the
 * catalogue from the same folder, and listens last. The end point is filled only when listening
 * worked, so an empty one marks a fixture that is not usable.
 */
#include "support/service_fixture.h"

#include "core/network/network_controller.h"
#include "launcher_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace testing_support {

QString writeFile(const QString& dir, const QString& name, const QByteArray& content) {
    const QString path = QDir(dir).filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    return path;
}

void abortNetwork(network::NetworkController* controller) {
    if (!controller)
        return;
    // The wait below turns the event loop; when it times out, it marks the test failed and returns
    // from here, so the caller still carries on.
    controller->abort();
    // Exchanges end within abort(); a download's end comes back through the event loop.
    QTRY_COMPARE_WITH_TIMEOUT(controller->inFlight(), 0, 10000);
}

QByteArray ServiceFixture::defaultCatalogue() {
    return R"({
  "zenthra": { "version": "1.2.0", "setupFile": "files/ZenthraSetup.exe" },
  "notices": [ { "title": "Maintenance", "description": "Servers rest", "begin": 0, "end": 86399 } ]
})";
}

ServiceFixture::ServiceFixture(const QByteArray& catalogueJson, const QMap<QString, QByteArray>& files,
                               const QString& tlsCertificate, const QString& tlsKey) {
    writeFile(_dir.path(), QStringLiteral("files/ZenthraSetup.exe"), QByteArray("#!/bin/sh\nexit 0\n"));
    writeFile(_dir.path(), QStringLiteral("files/ZenthraLauncherSetup.exe"),
              QByteArray("#!/bin/sh\nexit 0\n"));
    // Written after the two defaults, so a key such as "files/ZenthraSetup.exe" replaces the
    // default content.
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        writeFile(_dir.path(), it.key(), it.value());
    const QString catalogue = writeFile(_dir.path(), QStringLiteral("catalogue.json"), catalogueJson);
    _service = std::make_unique<LauncherService>(Catalogue::load(catalogue));
    if (!tlsCertificate.isEmpty()) {
        _tlsError = _service->setTlsFiles(tlsCertificate, tlsKey);
        // Leaving before listen() keeps the end point empty, so a test that asked for https never
        // talks plain http.
        if (!_tlsError.isEmpty())
            return;
    }
    // Port 0 lets the system pick a free port, so fixtures can run side by side.
    if (_service->listen(QHostAddress::LocalHost, 0) != 0)
        _endPoint = _service->origin() + u'/';
}

// Defined here because destroying the unique_ptr needs the complete LauncherService. The service
// goes before the folder it serves, as members die in reverse order.
ServiceFixture::~ServiceFixture() = default;

} // namespace testing_support
