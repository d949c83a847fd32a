#pragma once

#include "core/ui/screen.h"

namespace features::splash {

class SplashBloc;

// The background, the centred logo and the version block.
class SplashView : public QWidget {
    Q_OBJECT
public:
    explicit SplashView(QWidget* parent = nullptr);
};

// Route "/": its own SplashBloc, which hands over to "/loading" at once.
class SplashPage : public core::Screen {
    Q_OBJECT
public:
    using core::Screen::Screen;
    void build() override;
    SplashBloc* bloc() const { return _bloc; }

private:
    SplashBloc* _bloc = nullptr;
};

} // namespace features::splash
