#pragma once

#include <QMap>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class LauncherService;

namespace testing_support {

// The reference launcher service, in this process on 127.0.0.1 with a port of its own, serving
// a catalogue written into a temporary folder.
class ServiceFixture {
public:
    // `catalogueJson` may name setup files relative to the folder; files() writes them.
    explicit ServiceFixture(const QByteArray& catalogueJson = defaultCatalogue(),
                            const QMap<QString, QByteArray>& files = {});
    ~ServiceFixture();

    // Offers Zenthra (files/ZenthraSetup.exe) and one notice; no launcher update.
    static QByteArray defaultCatalogue();
    QString endPoint() const { return _endPoint; }
    bool isListening() const { return !_endPoint.isEmpty(); }

private:
    QTemporaryDir _dir;
    std::unique_ptr<LauncherService> _service;
    QString _endPoint;
};

// Writes `content` to `dir`/`name`, creating folders; returns the path.
QString writeFile(const QString& dir, const QString& name, const QByteArray& content);

} // namespace testing_support
