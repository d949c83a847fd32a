#pragma once

#include "core/ui/screen.h"

// The start-up sequence's screen.
class LoadingPage : public core::Screen {
    Q_OBJECT
public:
    using core::Screen::Screen;
    void build() override;
};
