// The Qt-facing adapter over the Win32 signature check in windows/. Compiled everywhere, active
// only on Windows, so that the Win32 files themselves stay free of Qt.
#ifdef _WIN32

#include "platform/setup_signature.h"

#include "platform/windows/win32_trust.h"

#include <QDir>

#include <algorithm>
#include <vector>

namespace platform {

namespace {

class Win32SetupSignature : public SetupSignature {
public:
    QCoro::Task<SignatureVerdict> verify(QString path, QList<QByteArray> pins, quintptr held) override {
        if (pins.isEmpty())
            co_return SignatureVerdict{true, QString()};
        std::vector<win32::Thumbprint> wanted;
        for (const QByteArray& pin : pins) {
            win32::Thumbprint thumbprint{};
            if (pin.size() != static_cast<qsizetype>(thumbprint.size()))
                continue;
            std::copy(pin.begin(), pin.end(), thumbprint.begin());
            wanted.push_back(thumbprint);
        }
        // WinVerifyTrust may fetch revocation lists over the network: never on the UI thread.
        const std::wstring file = QDir::toNativeSeparators(path).toStdWString();
        // Named before the wait: GCC 12 destroys a capturing lambda built inside a co_await's
        // expression twice, a double free that corrupts the heap.
        std::function<SignatureVerdict()> check = [file, wanted, held]() {
            const win32::TrustVerdict verdict =
                win32::verifySetupSignature(file, wanted, reinterpret_cast<void*>(held));
            return SignatureVerdict{verdict.trusted, QString::fromStdString(verdict.reason)};
        };
        co_return co_await checkOnWorker(std::move(check));
    }
};

} // namespace

SetupSignature& systemSetupSignature() {
    static Win32SetupSignature instance;
    return instance;
}

} // namespace platform

#endif
