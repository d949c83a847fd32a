#pragma once

#include <QString>
#include <QtGlobal>

namespace features::maintenance {

// `endDatetime` (seconds since the epoch) as its UTC calendar date, "yyyy.MM.dd", whatever the
// machine's time zone; empty when the value is too far out to be a date.
QString formatNoticeDate(qint64 seconds);

} // namespace features::maintenance
