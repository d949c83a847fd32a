#pragma once

#include <QWidget>

class AppRouter;
namespace core {
class Navigator;
}

namespace features::launcher_app {

// The inner shell: the navigator of the named routes, with the launcher's own font.
class LauncherAppView : public QWidget {
    Q_OBJECT
public:
    LauncherAppView(const AppRouter* router, QWidget* parent = nullptr);

    core::Navigator* navigator() const { return _navigator; }

private:
    const AppRouter* _router;
    core::Navigator* _navigator;
};

} // namespace features::launcher_app
