/*
 * Moves the launcher from the splash screen to the loading screen and requests the machine
 * description. Constructing the bloc is enough, since it raises its own event.
 */
#include "features/splash/bloc/splash_bloc.h"

#include "core/ui/navigator.h"
#include "core/ui/scope.h"
#include "features/loading/domain/loading_steps.h"
#include "features/system_info/bloc/system_info_bloc.h"

namespace features::splash {

using features::loading::startUpRouteAfter;
using features::system_info::SystemInfoBloc;
using features::system_info::SystemInfoLoadBySaveFileEvent;

SplashBloc::SplashBloc(QWidget* context) : core::Bloc<SplashInitState>(SplashInitState{}) {
    on<SplashEvent>([this](const SplashEvent& event) {
        if (!event.context)
            return;
        // Looked up first: the splash screen leaves the tree once it has been replaced.
        auto* systemInfoBloc = core::Scope::find<SystemInfoBloc>(event.context);
        loadLauncher(event.context);
        // Without a SystemInfoBloc in scope the screen still changes, but no load is requested.
        if (systemInfoBloc)
            systemInfoBloc->add(SystemInfoLoadBySaveFileEvent{});
    });
    // Added after on() has registered the handler that receives it.
    add(SplashEvent{context});
}

void SplashBloc::loadLauncher(QWidget* context) {
    if (!context)
        return;
    // "/" maps to "/loading"; with no navigator the route simply stays.
    if (core::Navigator* navigator = core::Navigator::of(context))
        navigator->pushReplacementNamed(startUpRouteAfter(QStringLiteral("/")));
}

} // namespace features::splash
