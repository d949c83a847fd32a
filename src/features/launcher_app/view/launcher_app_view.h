#pragma once

#include <QWidget>

namespace core {
class AppRouter;
class Navigator;
}

namespace features::launcher_app {

// The inner shell: the navigator of the named routes, with the launcher's own font.
class LauncherAppView : public QWidget {
    Q_OBJECT
public:
    LauncherAppView(const core::AppRouter* router, QWidget* parent = nullptr);

    core::Navigator* navigator() const { return _navigator; }

private:
    const core::AppRouter* _router;
    core::Navigator* _navigator;
};

} // namespace features::launcher_app
