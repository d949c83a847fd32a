#pragma once

#include <QString>

#include <variant>

namespace features::install {

// Every state carries the word shown after "Zenthra " on the main button and the progress
// bar's ratio; each compares only over the fields that make it a different picture.

struct InstallInitState {
    QString buttonText = QStringLiteral("준비중");
    double ratio = 0.0;
    bool operator==(const InstallInitState& other) const { return buttonText == other.buttonText; }
};

struct InstallUpdateRequiredState {
    QString buttonText = QStringLiteral("업데이트");
    double ratio = 0.0;
    bool operator==(const InstallUpdateRequiredState& other) const { return buttonText == other.buttonText; }
};

struct InstallNotInstallState {
    QString buttonText = QStringLiteral("설치");
    double ratio = 0.0;
    bool operator==(const InstallNotInstallState& other) const { return buttonText == other.buttonText; }
};

struct InstallReadyToRunState {
    QString buttonText = QStringLiteral("실행");
    double ratio = 0.0;
    bool operator==(const InstallReadyToRunState& other) const { return buttonText == other.buttonText; }
};

// The setup program is being downloaded; ratio is the downloaded fraction.
struct InstallingState {
    QString buttonText = QStringLiteral("설치중");
    double ratio = 0.0;
    bool operator==(const InstallingState& other) const = default;
};

// The setup command runs; ratio is the simulated progress.
struct InstallExecuteFileInstallState {
    QString buttonText = QStringLiteral("설치중");
    double ratio = 0.0;
    bool operator==(const InstallExecuteFileInstallState& other) const = default;
};

using InstallState = std::variant<InstallInitState, InstallUpdateRequiredState, InstallNotInstallState,
                                  InstallReadyToRunState, InstallingState, InstallExecuteFileInstallState>;

inline QString buttonText(const InstallState& state) {
    return std::visit([](const auto& s) { return s.buttonText; }, state);
}

inline double ratio(const InstallState& state) {
    return std::visit([](const auto& s) { return s.ratio; }, state);
}

} // namespace features::install
