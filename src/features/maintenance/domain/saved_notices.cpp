#include "features/maintenance/domain/saved_notices.h"

#include "core/base/launcher_exception.h"
#include "core/network/protocol/protocol_json.h"

#include <QStringDecoder>

namespace features::maintenance {

namespace lp = velmora::launcher::protocol;

QByteArray encodeSavedNotices(const QList<lp::MaintenanceData>& notices) {
    lp::NotificationRes saved;
    for (const lp::MaintenanceData& notice : notices)
        *saved.add_maintenancedatas() = notice;
    return protocol::writeJson(saved);
}

std::optional<QList<lp::MaintenanceData>> decodeSavedNotices(const QByteArray& content, int limit,
                                                             QString* why) {
    if (content.size() > maxSavedNoticesBytes) {
        *why = QStringLiteral("larger than %1 bytes").arg(maxSavedNoticesBytes);
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    (void)decoder.decode(content);
    if (decoder.hasError()) {
        *why = QStringLiteral("not UTF-8");
        return std::nullopt;
    }
    lp::NotificationRes saved;
    try {
        if (content.trimmed().isEmpty())
            throw core::LauncherException(QStringLiteral("empty"));
        protocol::mergeFromJsonText(content, &saved);
    } catch (const core::LauncherException& error) {
        *why = error.message();
        return std::nullopt;
    }
    QList<lp::MaintenanceData> notices;
    for (const lp::MaintenanceData& notice : saved.maintenancedatas()) {
        if (notices.size() == limit)
            break;
        notices << notice;
    }
    return notices;
}

} // namespace features::maintenance
