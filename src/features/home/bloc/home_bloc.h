#pragma once

#include "core/base/bloc.h"

namespace features::home {

struct HomeInitState {
    bool operator==(const HomeInitState&) const = default;
};

struct HomeEvent {};

// The home screen's own state holder; the screen's behaviour lives in the InstallBloc.
class HomeBloc : public core::Bloc<HomeInitState> {
    Q_OBJECT
public:
    HomeBloc() : core::Bloc<HomeInitState>(HomeInitState{}) {
        on<HomeEvent>([](const HomeEvent&) {});
    }
};

} // namespace features::home
