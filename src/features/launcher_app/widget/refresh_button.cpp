#include "features/launcher_app/widget/refresh_button.h"

#include "core/base/log.h"
#include "core/network/network_controller.h"
#include "core/ui/picture_layer.h"
#include "core/ui/scope.h"
#include "features/app_info/bloc/app_info_bloc.h"
#include "features/app_info/domain/app_info_decisions.h"
#include "features/app_info/domain/app_info_repository.h"
#include "features/launcher_app/bloc/launcher_app_bloc.h"
#include "features/maintenance/bloc/maintenance_bloc.h"

#include <QGuiApplication>
#include <QPainter>
#include <QVariantAnimation>

namespace features::launcher_app {

using features::app_info::AppInfoBloc;
using features::app_info::LoadAppInfoEvent;
using features::app_info::mayPlayOffline;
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
        auto* controller = core::Scope::lookup<NetworkController>(this);
        auto* appInfoBloc = core::Scope::lookup<AppInfoBloc>(this);
        if (controller->isConnected()) {
            // Offline too: once the service answers, the launcher is back to normal.
            core::Scope::lookup<MaintenanceBloc>(this)->add(MaintenanceLoadEvent{controller});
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
}

} // namespace features::launcher_app
