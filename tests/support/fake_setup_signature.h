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
    };
    QCoro::Task<platform::SignatureVerdict> verify(QString path, QList<QByteArray> pins) override {
        QFile file(path);
        calls.append(Call{path, pins, file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray()});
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
