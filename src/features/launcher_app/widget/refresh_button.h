#pragma once

#include <QAbstractButton>
#include <QPixmap>
#include <QPointer>

#include <QCoroTask>

class QVariantAnimation;

namespace features::app_info {
class AppInfoBloc;
}
namespace features::maintenance {
class MaintenanceBloc;
}

namespace features::launcher_app {

// The refresh picture, turned by `turns` whole turns; each change of `turns` turns it smoothly
// over one second from wherever it is now. Named `_RefreshButtonState` in the product's
// vocabulary; a leading underscore before a capital is reserved in C++, so the code drops it.
class RefreshButtonState : public QAbstractButton {
    Q_OBJECT
public:
    explicit RefreshButtonState(QWidget* parent = nullptr);

    double turns() const { return _turns; }
    double shownTurns() const { return _shown; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Enter and Return press it, as Space does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void onClick();
    static QCoro::Task<> reloadOrGoOffline(QPointer<app_info::AppInfoBloc> appInfoBloc,
                                           QPointer<maintenance::MaintenanceBloc> maintenanceBloc);

    double _turns = 0.0;
    double _shown = 0.0;
    QPixmap _picture;
    QVariantAnimation* _animation;
};

using RefreshButton = RefreshButtonState;

} // namespace features::launcher_app
