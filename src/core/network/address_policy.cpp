/*
 * Judges an address by its form and scheme alone, giving the reason as text or as an exception.
 */
#include "core/network/address_policy.h"

#include "core/base/launcher_exception.h"

namespace network {

std::optional<QString> addressError(const QString& servicePhase, const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    // User name and password are left out, since this text ends up in the refusal message.
    const QString shown = url.toDisplayString(QUrl::RemoveUserInfo);
    // "https:@host/…" has the scheme https and no host for Qt; other parsers read it otherwise.
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return QStringLiteral("refused address ") + shown +
               QStringLiteral(" : not an absolute address with a host");
    // Tested before the general scheme rule, so in the live phase ftp is refused with the
    // https-only reason, and elsewhere with the http-and-https one.
    if (servicePhase == QStringLiteral("live") && scheme != QStringLiteral("https"))
        return QStringLiteral("refused address ") + shown +
               QStringLiteral(" : the live service phase allows only https addresses");
    if (scheme != QStringLiteral("https") && scheme != QStringLiteral("http"))
        return QStringLiteral("refused address ") + shown +
               QStringLiteral(" : only http and https addresses are used");
    return std::nullopt;
}

void checkAddress(const QString& servicePhase, const QUrl& url) {
    if (const std::optional<QString> error = addressError(servicePhase, url))
        throw core::LauncherException(*error);
}

} // namespace network
