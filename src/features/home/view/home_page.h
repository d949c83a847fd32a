#pragma once

#include "core/ui/screen.h"

// The home screen: notices, versions and the main button.
class HomePage : public core::Screen {
    Q_OBJECT
public:
    using core::Screen::Screen;
    void build() override;
};
