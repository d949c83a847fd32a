#include "features/maintenance/domain/saved_notices.h"

#include "core/base/launcher_exception.h"
#include "core/network/protocol/protocol_json.h"

#include <QStringDecoder>

namespace features::maintenance {

namespace lp = velmora::launcher::protocol;

namespace {

// The first `maxBytes` bytes of UTF-8 `text`, never ending inside a character.
std::string utf8Prefix(const std::string& text, size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

} // namespace

QByteArray encodeSavedNotices(const QList<lp::MaintenanceData>& notices) {
    // An answer may be megabytes, a kept file is read back only up to maxSavedNoticesBytes:
    // each text keeps what a notice box can show and more, and notices that still do not fit
    // are left out from the end, so what is written is always what the next start can read.
    lp::NotificationRes saved;
    for (const lp::MaintenanceData& notice : notices) {
        lp::MaintenanceData* kept = saved.add_maintenancedatas();
        *kept = notice;
        kept->set_title(utf8Prefix(notice.title(), maxSavedTextBytes));
        kept->set_description(utf8Prefix(notice.description(), maxSavedTextBytes));
    }
    QByteArray bytes = protocol::writeJson(saved);
    while (bytes.size() > maxSavedNoticesBytes && saved.maintenancedatas_size() > 0) {
        saved.mutable_maintenancedatas()->RemoveLast();
        bytes = protocol::writeJson(saved);
    }
    return bytes;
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
