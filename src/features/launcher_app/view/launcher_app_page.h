#pragma once

#include <QWidget>

namespace core {
class AppRouter;
class Navigator;
}

namespace features::launcher_app {

class LauncherAppView;
class SidebarWidget;

// The outer shell: its navigator holds the frame and, above it, every modal dialog, so that
// dialogs cover the whole window and survive route changes.
class LauncherAppPage : public QWidget {
    Q_OBJECT
public:
    LauncherAppPage(const core::AppRouter* router, QWidget* parent = nullptr);

    core::Navigator* navigator() const { return _navigator; }
    LauncherAppView* view() const { return _view; }
    SidebarWidget* sidebar() const { return _sidebar; }

private:
    core::Navigator* _navigator;
    LauncherAppView* _view;
    SidebarWidget* _sidebar;
};

} // namespace features::launcher_app
