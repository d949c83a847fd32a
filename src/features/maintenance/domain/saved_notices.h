#pragma once

#include "core/network/protocol/launcher.pb.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace features::maintenance {

// The notices of the last successful start, kept in the cache folder beside the machine
// description so that a launcher that goes on without the service (offline play) still shows
// what the publisher last said. Stored as the service's own notice answer in the protocol's JSON.

// The file's name in the cache folder.
inline const QString savedNoticesFileName = QStringLiteral("notices.json");

// More than any three notices need: a larger file is not read.
constexpr qsizetype maxSavedNoticesBytes = 256 * 1024;

// What is kept of a notice's title and of its description, in UTF-8 bytes: more than its box
// shows (1024 characters, at most 3 bytes each), so a cut text still shows its ellipsis.
constexpr size_t maxSavedTextBytes = 4096;

// The file's whole content for these notices, never larger than maxSavedNoticesBytes: each text
// cut to maxSavedTextBytes, and notices that still do not fit left out from the end.
QByteArray encodeSavedNotices(const QList<velmora::launcher::protocol::MaintenanceData>& notices);

// The notices in a file's content, at most `limit` of them, in the order stored. Nothing, with
// the reason in `why`, when the content is not that: too large, not UTF-8 JSON, not an object,
// or a member of the wrong type.
std::optional<QList<velmora::launcher::protocol::MaintenanceData>>
decodeSavedNotices(const QByteArray& content, int limit, QString* why);

} // namespace features::maintenance
