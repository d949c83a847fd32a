#pragma once

#include "core/ui/screen.h"

namespace features::loading {

class LoadingBloc;

// The background, the centred logo and the loading caption at the bottom; no progress.
class LoadingView : public QWidget {
    Q_OBJECT
public:
    explicit LoadingView(QWidget* parent = nullptr);
};

// Route "/loading": its own LoadingBloc runs the start-up sequence.
class LoadingPage : public core::Screen {
    Q_OBJECT
public:
    using core::Screen::Screen;
    void build() override;
    LoadingBloc* bloc() const { return _bloc; }

private:
    LoadingBloc* _bloc = nullptr;
};

} // namespace features::loading
