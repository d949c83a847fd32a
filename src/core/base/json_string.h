#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace core {

// `utf8` as one JSON string, quotes included: `"` and `\` escaped, the control characters as
// their short escapes or \u00XX, everything else (non-ASCII included) as it stands. The one
// writer of JSON strings that do not go through QJsonDocument (which would reorder members):
// the protocol's messages and the system-information cache file.
QByteArray jsonString(QByteArrayView utf8);

} // namespace core
