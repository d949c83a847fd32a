#include "features/maintenance/domain/notice_date.h"

#include <QDateTime>
#include <QTimeZone>
#include <QtNumeric>

namespace features::maintenance {

QString formatNoticeDate(qint64 seconds) {
    // A value whose milliseconds do not fit 64 bits names no representable day: no date is
    // better than one wrapped round to somewhere near the epoch.
    qint64 milliseconds = 0;
    if (qMulOverflow(seconds, qint64(1000), &milliseconds))
        return QString();
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(milliseconds, QTimeZone::utc());
    return when.isValid() ? when.toString(QStringLiteral("yyyy.MM.dd")) : QString();
}

} // namespace features::maintenance
