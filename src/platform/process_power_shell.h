#pragma once

#include "platform/platform_services.h"

#include <chrono>

namespace platform {

// Runs the real `Powershell.exe`, found by the usual program search, with the query as its one
// argument. No command shell is involved; the output is decoded with the system code page.
//
// The program gets no standard input to wait on (Windows PowerShell reads an open input pipe
// to its end before answering, which would be never) and a time limit: past it the program is
// ended and the query fails like one whose program cannot start.
class ProcessPowerShell : public PowerShell {
public:
    explicit ProcessPowerShell(QString program = QStringLiteral("Powershell.exe"))
        : _program(std::move(program)) {}
    QCoro::Task<QString> query(QString query) override;

    static constexpr std::chrono::milliseconds defaultTimeLimit{30000};
    // The limit of every query from now on; tests shorten it.
    static void setTimeLimit(std::chrono::milliseconds limit);
    static std::chrono::milliseconds timeLimit();

private:
    QString _program;
};

} // namespace platform
