#pragma once

#include <QWidget>

#include <memory>

namespace network {
class NetworkController;
}
namespace core {
class AppRouter;
}
namespace features::launcher_app {
class LauncherAppRepository;
class LauncherAppBloc;
class LauncherAppPage;
} // namespace features::launcher_app

namespace app {

// The root's state: the four long-lived shared objects, each made on first use and kept until
// the process ends. Named `_MyAppState` in the product's vocabulary; a leading underscore before
// a capital is reserved in C++, so the code drops it.
class MyAppState {
public:
    MyAppState();
    ~MyAppState();

    network::NetworkController* networkController();
    features::launcher_app::LauncherAppRepository* launcherAppRepository();
    features::launcher_app::LauncherAppBloc* launcherAppBloc();
    core::AppRouter* router();

    // Set before the first use: the network controller's connectivity monitor then starts only
    // after the window's first frame (the launcher's own start-up; tests keep it immediate).
    void setDeferredStart(bool deferred) { _deferredStart = deferred; }

private:
    bool _deferredStart = false;
    std::unique_ptr<network::NetworkController> _networkController;
    std::unique_ptr<features::launcher_app::LauncherAppRepository> _launcherAppRepository;
    std::unique_ptr<features::launcher_app::LauncherAppBloc> _launcherAppBloc;
    std::unique_ptr<core::AppRouter> _router;
};

// The root view: offers the shared objects to every screen and hosts the launcher frame.
class MyApp : public QWidget {
    Q_OBJECT
public:
    explicit MyApp(QWidget* parent = nullptr);
    ~MyApp() override;

    // The window's name, as the installer names the product.
    static inline const QString windowName = QStringLiteral("Zenthra Launcher");

    // Creates the shared objects and the frame. Throws when a required setting is missing.
    void compose();

    MyAppState& state() { return *_state; }
    features::launcher_app::LauncherAppPage* page() const { return _page; }

private:
    std::unique_ptr<MyAppState> _state;
    features::launcher_app::LauncherAppPage* _page = nullptr;
};

} // namespace app
