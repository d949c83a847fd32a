#pragma once

#include "support/fake_connectivity.h"
#include "support/fake_platform.h"
#include "support/service_fixture.h"
#include "support/test_support.h"

#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace app {
class MyApp;
}
namespace network {
class NetworkRepository;
}
namespace core {
class Navigator;
}
namespace features::app_info {
class AppInfoRepository;
}
namespace features::dialog {
class CommonDialog;
}
namespace features::home {
class HomePage;
}

namespace testing_support {

// The real launcher composed in this process, as the screen tests drive it: with the platform
// fakes every one of them needs installed while it lives (folders, registry, the process's end,
// the connectivity monitor), its log captured, and the reference service on loopback once
// served. Made in a test's init() and dropped in its cleanup(); dropping it first ends what the
// launcher has in flight, then the window, then restores each fake in turn. A test's own fakes
// (commands, links, the publisher check) go in before it and come out after it, since the
// launcher uses them until it is gone.
class LauncherFixture {
public:
    // Where the launcher reads the registry: the fake, or the .reg file the test's environment
    // names (tests of the registry reading itself).
    enum class RegistryFrom { fake, regFile };

    explicit LauncherFixture(RegistryFrom registryFrom = RegistryFrom::fake);
    ~LauncherFixture();
    LauncherFixture(const LauncherFixture&) = delete;
    LauncherFixture& operator=(const LauncherFixture&) = delete;

    // Serves `catalogue` and `files` on loopback and loads the demo settings pointed at it, with
    // `moreSettings` (.env lines) after them.
    void serve(const QByteArray& catalogue = ServiceFixture::defaultCatalogue(),
               const QMap<QString, QByteArray>& files = {}, const QString& moreSettings = {});
    // Composes the launcher without showing it, so that a test can listen from its first state.
    app::MyApp& compose();
    // Shows the composed window at the launcher's size and waits until it is on the screen.
    void show();
    // Calls `act` once, when the home screen first comes on top: while it is being built, before
    // it has published a state, so that a test listening from there sees every one.
    void whenHomeIsBuilt(std::function<void(features::home::HomePage*)> act);

    // The screens' navigator (splash, loading, home) and the frame's (dialogs above them).
    core::Navigator* screens() const;
    core::Navigator* frame() const;
    // The name of the screen on top; empty before there is one.
    QString currentRoute() const;
    // No screen is still kept beneath the top one for its transition: whatever a screen's going
    // sets off has been set off.
    bool screensSettled() const;
    // The home screen while it is on top; null otherwise.
    features::home::HomePage* homePage() const;
    // The dialogs open in the frame, bottom first; given a title key, only those with that title.
    QList<features::dialog::CommonDialog*> openDialogs(const QString& titleKey = QString()) const;
    network::NetworkRepository* downloads() const;
    features::app_info::AppInfoRepository* versions() const;

    InstalledDirectories directories;
    std::optional<InstalledRegistry> registry;
    InstalledExitHandler exit;
    InstalledConnectivity connectivity;
    LogLines log;
    std::unique_ptr<ServiceFixture> service;
    std::unique_ptr<app::MyApp> app;
};

} // namespace testing_support
