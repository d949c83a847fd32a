#pragma once

#include "core/base/bloc.h"

#include <QPointer>
#include <QWidget>

namespace features::splash {

struct SplashInitState {
    bool operator==(const SplashInitState&) const = default;
};

struct SplashEvent {
    QPointer<QWidget> context;
};

// Hands over to the loading screen at once and starts loading the machine description.
class SplashBloc : public core::Bloc<SplashInitState> {
    Q_OBJECT
public:
    explicit SplashBloc(QWidget* context);

    // Replaces the splash route with "/loading" while the splash screen is still there.
    void loadLauncher(QWidget* context);
};

} // namespace features::splash
