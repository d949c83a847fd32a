#pragma once

#include "core/ui/picture_bar.h"

// The progress bar along the bottom: the empty bar, and over it the filled bar cut to the
// install state's `ratio` of its width. A ratio above 1 draws the full bar.
class ProgressWidget : public core::PictureBar {
    Q_OBJECT
public:
    explicit ProgressWidget(QWidget* parent = nullptr);

    // Follows the InstallBloc found in the scopes above.
    void build();
};
