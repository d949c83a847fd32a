#include "core/network/network_controller.h"

#include "core/env.h"
#include "core/launcher_exception.h"

NetworkController::NetworkController(QObject* parent) : QObject(parent) {
    _baseUrl = QUrl(selectEndPoint());
    if (!_baseUrl.isEmpty() && _baseUrl.host().isEmpty())
        throw core::LauncherException(QStringLiteral("Invalid base address: ") + _baseUrl.toString());
}

QString NetworkController::selectEndPoint() {
    const QString phase = core::Env::get(QStringLiteral("SERVICE_PHASE"));
    const QString endPoint = core::Env::get(QStringLiteral("END_POINT"));
    if (phase == QStringLiteral("live"))
        return core::Env::get(QStringLiteral("END_POINT_LIVE"));
    return endPoint;
}
