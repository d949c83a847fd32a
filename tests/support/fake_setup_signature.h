#pragma once

#include "platform/setup_signature.h"
#include "support/fake_platform.h"

#include <QFile>

#include <functional>

namespace testing_support {

// A publisher check that records what it was asked and answers `verdict`.
class FakeSetupSignature : public platform::SetupSignature {
public:
    struct Call {
        QString path;
        QList<QByteArray> pins;
        // Was the program there, whole, when it was checked?
        QByteArray content;
        // The held file's handle the check was given (0: by path only).
        quintptr held = 0;
    };
    QCoro::Task<platform::SignatureVerdict> verify(QString path, QList<QByteArray> pins, quintptr held) override {
        QFile file(path);
        calls.append(Call{path, pins, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray(), held});
        if (onVerify)
            onVerify();
        co_return verdict;
    }

    QList<Call> calls;
    platform::SignatureVerdict verdict{true, QString()};
    std::function<void()> onVerify;
};

using InstalledSetupSignature = Installed<platform::SetupSignature, FakeSetupSignature>;

} // namespace testing_support
