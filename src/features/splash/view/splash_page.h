#pragma once

#include "core/ui/screen.h"

// The first screen while the machine description is loaded.
class SplashPage : public core::Screen {
    Q_OBJECT
public:
    using core::Screen::Screen;
    void build() override;
};
