#include "features/launcher_app/widget/refresh_button.h"

#include "core/base/log.h"
#include "core/base/task.h"
#include "core/network/network_controller.h"
#include "core/ui/keyboard_focus.h"
#include "core/ui/picture_layer.h"
#include "core/ui/scope.h"
#include "features/app_info/bloc/app_info_bloc.h"
#include "features/app_info/domain/app_info_decisions.h"
#include "features/app_info/domain/app_info_repository.h"
#include "features/launcher_app/bloc/launcher_app_bloc.h"
#include "features/maintenance/bloc/maintenance_bloc.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QVariantAnimation>

namespace features::launcher_app {

using features::app_info::AppInfoBloc;
using features::app_info::LoadAppInfoEvent;
using features::app_info::mayPlayOffline;
using features::app_info::UpdateAppInfoEvent;
using features::maintenance::MaintenanceBloc;
using features::maintenance::MaintenanceLoadEvent;

RefreshButtonState::RefreshButtonState(QWidget* parent)
    : QAbstractButton(parent), _picture(core::Pictures::get(QStringLiteral(":/assets/images/Btn_Refresh.png"),
                                                            qApp->devicePixelRatio())),
      _animation(new QVariantAnimation(this)) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    _animation->setDuration(1000);
    connect(_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        _shown = value.toDouble();
        update();
    });
    connect(this, &QAbstractButton::clicked, this, &RefreshButtonState::onClick);
}

QSize RefreshButtonState::sizeHint() const {
    return _picture.isNull() ? QSize(24, 24) : _picture.deviceIndependentSize().toSize();
}

void RefreshButtonState::onClick() {
    // No debounce: every click reloads, and a click during a turn aims one turn further.
    try {
        auto* controller = core::Scope::lookup<network::NetworkController>(this);
        auto* appInfoBloc = core::Scope::lookup<AppInfoBloc>(this);
        if (controller->isConnected()) {
            // Offline too: once the service answers, the launcher is back to normal.
            auto* maintenanceBloc = core::Scope::lookup<MaintenanceBloc>(this);
            maintenanceBloc->add(MaintenanceLoadEvent{controller});
            if (AppInfoBloc::offlinePlayAllowed())
                core::detach(reloadOrGoOffline(appInfoBloc, maintenanceBloc));
            else
                appInfoBloc->add(LoadAppInfoEvent{});
        } else if (mayPlayOffline(AppInfoBloc::offlinePlayAllowed(),
                                  appInfoBloc->appInfoRepository->zenthraAppInfo)) {
            // The no-connection dialog ends the launcher: a player who may play offline keeps
            // the home screen and tries again later.
            core::logLine(QStringLiteral("refresh : no connection"));
        } else {
            core::Scope::lookup<LauncherAppBloc>(this)->add(LauncherAppInternetErrorEvent{this});
        }
    } catch (const core::LauncherException& error) {
        core::logLine(error.message());
    }
    _turns += 1.0;
    _animation->stop();
    _animation->setStartValue(_shown);
    _animation->setEndValue(_turns);
    _animation->start();
}

// With offline play allowed, a refresh that finds the service away goes to the offline view, as
// a start does: the kept notices with the offline line, Zenthra's start allowed, install and
// update closed. Without Zenthra installed nothing changes and the failure is only logged.
QCoro::Task<> RefreshButtonState::reloadOrGoOffline(QPointer<AppInfoBloc> appInfoBloc,
                                                    QPointer<MaintenanceBloc> maintenanceBloc) {
    try {
        co_await appInfoBloc->loadAllInfo();
        co_return;
    } catch (...) {
        core::logLine(core::describeException(std::current_exception()));
    }
    if (!appInfoBloc || !maintenanceBloc)
        co_return;
    co_await appInfoBloc->loadRegistryAppInfo();
    if (!appInfoBloc || !maintenanceBloc || !appInfoBloc->goOffline())
        co_return;
    maintenanceBloc->showOffline();
    appInfoBloc->add(UpdateAppInfoEvent{});
}

void RefreshButtonState::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(_shown * 360.0);
    painter.translate(-width() / 2.0, -height() / 2.0);
    painter.drawPixmap(rect(), _picture);
    if (isDown()) {
        painter.resetTransform();
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 255, 255, 50));
        painter.drawEllipse(rect());
    }
    if (core::showsKeyboardFocus(this)) {
        painter.resetTransform();
        core::drawFocusMark(painter, rect(), width() / 2.0);
    }
}

void RefreshButtonState::keyPressEvent(QKeyEvent* event) {
    if (!core::pressOnEnter(this, event))
        QAbstractButton::keyPressEvent(event);
}

} // namespace features::launcher_app
