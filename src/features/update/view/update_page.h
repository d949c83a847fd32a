#pragma once

#include "features/update/bloc/update_bloc.h"

#include <QPixmap>
#include <QWidget>

namespace core {
class PictureBar;
}
namespace network {
class NetworkController;
}
class QAbstractButton;
class QLabel;
namespace features::app_info {
class AppInfoRepository;
}

namespace features::update {

// 600 x 192: the icon, the percentage and caption, the bar, and the button.
class UpdateView : public QWidget {
    Q_OBJECT
public:
    explicit UpdateView(QWidget* parent = nullptr);
    void showState(const UpdateState& state);

    // The ratio as "###%": times 100, rounded, no grouping.
    static QString formatPercent(double ratio);

    QLabel* percent() const { return _percent; }
    QLabel* caption() const { return _caption; }
    // The download's progress bar.
    core::PictureBar* bar() const { return _bar; }
    QAbstractButton* button() const { return _button; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap _background;
    QLabel* _percent;
    QLabel* _caption;
    core::PictureBar* _bar;
    QAbstractButton* _button;
};

// The update dialog's content: offers the controller and the repository to its subtree and
// owns one UpdateBloc for the dialog's lifetime.
class UpdatePage : public QWidget {
    Q_OBJECT
public:
    UpdatePage(network::NetworkController* networkController, app_info::AppInfoRepository* appInfoRepository,
               QWidget* parent = nullptr);

    network::NetworkController* const networkController;
    app_info::AppInfoRepository* const appInfoRepository;

    UpdateBloc* bloc() const { return _bloc; }
    UpdateView* view() const { return _view; }

private:
    void tell(const QString& titleKey, const QString& descriptionKey, UpdateBloc::Remedy remedy);

    UpdateBloc* _bloc;
    UpdateView* _view;
};

} // namespace features::update
