#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace network {

// Which addresses the launcher may talk to in a service phase. Everything it fetches is either
// a service answer or a program it runs with an installer's rights, so in the `live` phase only
// https is accepted: plain http would let anyone on the path change both. Other phases (a
// developer's or a test's local service) keep http. Any scheme other than http and https is
// refused in every phase.
//
// Gives the reason an address is refused, or nothing when it may be used. Checked before
// anything is sent.
std::optional<QString> addressError(const QString& servicePhase, const QUrl& url);

// The same as a failure: throws core::LauncherException with the reason.
void checkAddress(const QString& servicePhase, const QUrl& url);

} // namespace network
