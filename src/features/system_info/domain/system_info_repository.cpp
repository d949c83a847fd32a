/*
 * Keeps the latest description texts and broadcasts whether start-up may go on. Both updating
 * methods change their fields before they add to the stream, so a listener that reads the
 * repository finds the state behind the value it received.
 */
#include "features/system_info/domain/system_info_repository.h"

#include "core/base/log.h"

namespace features::system_info {

namespace {
QString boolText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

SystemInfoRepository::SystemInfoRepository(QObject* parent) : QObject(parent) {
    core::logLine(QStringLiteral("SystemInfoRepository"));
}

bool SystemInfoRepository::updateSystemInfo(const QString& memory, const QString& cpu, const QString& gpu) {
    _memoryInfo = memory;
    _cpuInfo = cpu;
    _gpuInfo = gpu;
    // Worked out afresh each time, so an incomplete update turns a loaded description back to not
    // loaded.
    _isLoaded = !memory.isEmpty() && !cpu.isEmpty() && !gpu.isEmpty();
    _systemInfoloadStream.add(_isLoaded);
    core::logLine(QStringLiteral("UpdateSystemInfo : ") + boolText(_isLoaded));
    return _isLoaded;
}

void SystemInfoRepository::giveUpExamination(const QString& reason) {
    if (_examinationGivenUp)
        return;
    _examinationGivenUp = true;
    core::logLine(reason);
    _systemInfoloadStream.add(true);
}

} // namespace features::system_info
