// Linux has no Authenticode: with publishers pinned nothing can be shown to come from them,
// so nothing runs. Without pins the download's checksum is what protects, as on Windows.
#include "platform/setup_signature.h"

namespace platform {

namespace {

class PosixSetupSignature : public SetupSignature {
public:
    QCoro::Task<SignatureVerdict> verify(QString, QList<QByteArray> pins, quintptr) override {
        if (pins.isEmpty())
            co_return SignatureVerdict{true, QString()};
        co_return SignatureVerdict{false, QStringLiteral("signed setup programs cannot be checked on this "
                                                         "system (no Authenticode), so none may run")};
    }
};

} // namespace

SetupSignature& systemSetupSignature() {
    static PosixSetupSignature instance;
    return instance;
}

} // namespace platform
