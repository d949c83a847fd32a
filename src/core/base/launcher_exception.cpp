/*
 * Gets an exception's text by rethrowing it into typed handlers.
 */
#include "core/base/launcher_exception.h"

namespace core {

QString describeException(std::exception_ptr error) {
    try {
        // A null pointer must not be rethrown.
        if (error)
            std::rethrow_exception(error);
        return QStringLiteral("null");
    } catch (const LauncherException& e) {
        // Caught before std::exception, its base, which would otherwise match first.
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

} // namespace core
