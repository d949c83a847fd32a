/*
 * Mirrors the install state in two places, the bar in the window and the window's taskbar button.
 * build() draws the current state once, then each later state updates both. _working remembers
 * whether a download or setup is showing on the taskbar, and the failure handlers and
 * showOnTaskbar() share it to decide who may clear that button.
 */
#include "features/home/widget/progress_widget.h"

#include "core/ui/scope.h"
#include "features/install/bloc/install_bloc.h"
#include "platform/platform_services.h"

namespace features::home {

using features::install::InstallBloc;
using features::install::InstallExecuteFileInstallState;
using features::install::InstallingState;
using features::install::InstallReadyToRunState;
using features::install::InstallState;

ProgressWidget::ProgressWidget(QWidget* parent)
    : core::PictureBar(QStringLiteral(":/assets/images/Progress_Bar_BG.png"),
                       QStringLiteral(":/assets/images/Progress_Bar.png"), QSize(1280, 8), parent) {
    // Clicks over the bar go to whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ProgressWidget::build() {
    // The search starts at this widget, so it must already sit below the scope that holds the
    // bloc.
    auto* bloc = core::Scope::lookup<InstallBloc>(this);
    setRatio(install::ratio(bloc->state()));
    bloc->listen(this, [this](const InstallState& state) {
        setRatio(install::ratio(state));
        showOnTaskbar(state);
    });
    connect(bloc, &InstallBloc::failureTold, this, [this]() {
        _working = false;
        platform::taskbar().showProgress(window()->winId(), platform::Taskbar::Progress::error, 1.0);
    });
    // The error colour stays until the player has seen the failure; a new start replaces it anyway.
    connect(bloc, &InstallBloc::failureDismissed, this, [this]() {
        // If a new download began before the dialog was closed, _working is true again and its
        // progress must not be wiped.
        if (!_working)
            platform::taskbar().showProgress(window()->winId(), platform::Taskbar::Progress::none, 0.0);
    });
}

void ProgressWidget::showOnTaskbar(const InstallState& state) {
    using Progress = platform::Taskbar::Progress;
    const quintptr handle = window()->winId();
    if (std::holds_alternative<InstallingState>(state)) {
        _working = true;
        platform::taskbar().showProgress(handle, Progress::normal, install::ratio(state));
    } else if (std::holds_alternative<InstallExecuteFileInstallState>(state)) {
        // The setup program's own progress is not known; the bar's is a simulation.
        _working = true;
        platform::taskbar().showProgress(handle, Progress::indeterminate, 0.0);
    } else if (_working) {
        // Only the first state after work clears the taskbar; with the flag down, later idle
        // states leave a failure's colour alone.
        _working = false;
        platform::taskbar().showProgress(handle, Progress::none, 0.0);
        if (std::holds_alternative<InstallReadyToRunState>(state) && window()->isMinimized())
            platform::taskbar().flash(handle);
    }
}

} // namespace features::home
