#pragma once

#include "platform/platform_services.h"

namespace platform {

// Runs the real `Powershell.exe`, found by the usual program search, with the query as its one
// argument. No command shell is involved; the output is decoded with the system code page.
class ProcessPowerShell : public PowerShell {
public:
    explicit ProcessPowerShell(QString program = QStringLiteral("Powershell.exe"))
        : _program(std::move(program)) {}
    QCoro::Task<QString> query(QString query) override;

private:
    QString _program;
};

} // namespace platform
