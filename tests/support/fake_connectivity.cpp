/*
 * Checks read a stored optional kind. The installer's factory writes into the installer itself, so
 * that object must outlive its registration.
 */
#include "support/fake_connectivity.h"

#include "core/base/launcher_exception.h"

namespace testing_support {

QCoro::Task<platform::ConnectionKind> FakeConnectivity::checkConnectivity() {
    if (!current)
        throw core::LauncherException(failure);
    co_return *current;
}

void FakeConnectivity::report(platform::ConnectionKind kind) {
    // Stored before the signal, so a slot that checks again gets the new kind.
    current = kind;
    Q_EMIT connectivityChanged(kind);
}

InstalledConnectivity::InstalledConnectivity()
    : _previous(platform::setConnectivityFactory([this]() {
          auto fake = std::make_unique<FakeConnectivity>();
          fake->current = initial;
          ++made;
          // Taken before ownership leaves with the return.
          latest = fake.get();
          return fake;
      })) {}

InstalledConnectivity::~InstalledConnectivity() {
    platform::setConnectivityFactory(std::move(_previous));
}

} // namespace testing_support
