#pragma once

#include "core/ui/screen.h"

namespace features::launcher_app {
class LicenseWidget;
class VersionWidget;
} // namespace features::launcher_app
namespace features::maintenance {
class MaintenancePage;
}

namespace features::home {

class ButtonWidget;
class ProgressWidget;

// Holds the one ButtonWidget and shows on it each state the InstallBloc publishes.
class ButtonView : public QWidget {
    Q_OBJECT
public:
    explicit ButtonView(QWidget* parent = nullptr);
    void build();
    ButtonWidget* buttonWidget() const { return _widget; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ButtonWidget* _widget = nullptr;
};

// The home screen's layers, bottom to top: background, version block, character and main
// button, notice area, progress bar, licence link.
class HomeView : public QWidget {
    Q_OBJECT
public:
    explicit HomeView(QWidget* parent = nullptr);
    void build();

    ButtonView* buttonView() const { return _buttonView; }
    maintenance::MaintenancePage* maintenancePage() const { return _maintenance; }
    ProgressWidget* progressWidget() const { return _progress; }
    launcher_app::LicenseWidget* licenseWidget() const { return _license; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* _background;
    launcher_app::VersionWidget* _version;
    ButtonView* _buttonView;
    maintenance::MaintenancePage* _maintenance;
    ProgressWidget* _progress;
    launcher_app::LicenseWidget* _license;
};

// Route "/home": a scope that creates the HomeBloc and the InstallBloc on first lookup and
// closes them with the screen.
class HomePage : public core::Screen {
    Q_OBJECT
public:
    using core::Screen::Screen;
    void build() override;
    HomeView* view() const { return _view; }

private:
    HomeView* _view = nullptr;
};

} // namespace features::home
