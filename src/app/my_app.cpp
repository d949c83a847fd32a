#include "app/my_app.h"

#include "app/deferred_connectivity.h"

#include "core/network/network_controller.h"
#include "core/router/app_router.h"
#include "core/ui/accessible_role.h"
#include "core/ui/scope.h"
#include "features/launcher_app/bloc/launcher_app_bloc.h"
#include "features/launcher_app/domain/launcher_app_repository.h"
#include "features/launcher_app/view/launcher_app_page.h"

#include <QGridLayout>

namespace app {

using features::launcher_app::LauncherAppBloc;
using features::launcher_app::LauncherAppPage;
using features::launcher_app::LauncherAppRepository;

MyAppState::MyAppState() = default;
MyAppState::~MyAppState() = default;

network::NetworkController* MyAppState::networkController() {
    if (!_networkController) {
        _networkController =
            _deferredStart
                ? std::make_unique<network::NetworkController>(std::make_unique<DeferredConnectivity>())
                : std::make_unique<network::NetworkController>();
    }
    return _networkController.get();
}

LauncherAppRepository* MyAppState::launcherAppRepository() {
    if (!_launcherAppRepository)
        _launcherAppRepository = std::make_unique<LauncherAppRepository>();
    return _launcherAppRepository.get();
}

LauncherAppBloc* MyAppState::launcherAppBloc() {
    if (!_launcherAppBloc) {
        // Argument order fixes the creation order: the empty repository holder first, then the
        // network controller.
        auto* repository = launcherAppRepository();
        auto* controller = networkController();
        _launcherAppBloc = std::make_unique<LauncherAppBloc>(repository, controller);
    }
    return _launcherAppBloc.get();
}

core::AppRouter* MyAppState::router() {
    if (!_router)
        _router = std::make_unique<core::AppRouter>(launcherAppRepository(), launcherAppBloc());
    return _router.get();
}

MyApp::MyApp(QWidget* parent) : QWidget(parent), _state(std::make_unique<MyAppState>()) {
    // The window has no title bar to show it, but the taskbar and screen readers say its name:
    // read as a window with the launcher's name, it is announced when it comes up or gets the
    // focus.
    setWindowTitle(windowName);
    core::setAccessibleRole(this, QAccessible::Window);
}

// The shared objects are released only with the process; the root is never destroyed before.
MyApp::~MyApp() {
    delete _page;
    _page = nullptr;
}

void MyApp::compose() {
    MyAppState& s = *_state;
    s.launcherAppBloc();
    s.router();

    (new core::Scope(this))
        ->offerLazy<network::NetworkController>([&s]() { return s.networkController(); })
        .offerLazy<LauncherAppRepository>([&s]() { return s.launcherAppRepository(); });
    (new core::Scope(this))->offer(s.launcherAppBloc());

    _page = new LauncherAppPage(s.router(), this);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_page, 0, 0);
}

} // namespace app
