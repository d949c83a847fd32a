#pragma once

#include "core/ui/picture_bar.h"
#include "features/install/domain/install_state.h"

namespace features::home {

// The progress bar along the bottom: the empty bar, and over it the filled bar cut to the
// install state's `ratio` of its width. A ratio above 1 draws the full bar.
class ProgressWidget : public core::PictureBar {
    Q_OBJECT
public:
    explicit ProgressWidget(QWidget* parent = nullptr);

    // Follows the InstallBloc found in the scopes above, here and on the window's taskbar
    // button: the download's ratio, the setup as "under way", a failure in the error colour,
    // and a flash when an install ends while the window is minimised.
    void build();

private:
    void showOnTaskbar(const install::InstallState& state);

    bool _working = false;
};

} // namespace features::home
