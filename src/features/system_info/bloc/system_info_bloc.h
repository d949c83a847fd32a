#pragma once

#include "core/base/bloc.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace features::system_info {

class SystemInfoRepository;

// The one state; it never changes (the description lives in the repository).
struct SystemInfoInitState {
    bool operator==(const SystemInfoInitState&) const = default;
};
using SystemInfoState = SystemInfoInitState;

struct SystemInfoEvent {};
// Load the description from the cache file (raised by the splash screen).
struct SystemInfoLoadBySaveFileEvent : SystemInfoEvent {};
// Examine the machine (raised by this state holder on a not-loaded announcement).
struct SystemInfoLoadBySystemEvent : SystemInfoEvent {};

// The three texts of the cache file.
struct SystemInfoDescription {
    QString memory;
    QString cpu;
    QString gpu;
    bool operator==(const SystemInfoDescription&) const = default;
};

// The cache file's content: one compact JSON object with "memory", "cpu" and "gpu", in this
// order (QJsonDocument would sort the members), no whitespace, no line end.
QString encodeSystemInfo(const SystemInfoDescription& description);
// nullopt, with the reason in `why`, for text that is not a JSON object holding the three
// members as strings.
std::optional<SystemInfoDescription> decodeSystemInfo(const QString& text, QString* why = nullptr);

// Loads the machine description from the cache file or, when that gives nothing complete, by
// examining the machine with three PowerShell queries; each load ends in one announcement on
// the repository's systemInfoloadStream. An incomplete description leads to another
// examination, at most maxExaminations in a run; after that the repository is told to give up
// (see SystemInfoRepository) so that start-up goes on with what there is.
class SystemInfoBloc : public core::Bloc<SystemInfoState> {
    Q_OBJECT
public:
    static constexpr int maxExaminations = 3;
    static constexpr const char* memoryQuery = "Get-WmiObject Win32_PhysicalMemory";
    static constexpr const char* processorQuery = "Get-WmiObject Win32_Processor";
    static constexpr const char* videoQuery = "Get-WmiObject win32_VideoController";

    explicit SystemInfoBloc(SystemInfoRepository* systemInfoRepository);

    // Examines the machine, writes the cache (not waited for) and updates the repository. A
    // query that fails or lacks its value gives an empty text; it never throws.
    QCoro::Task<> loadSystemInfo();
    // Replaces the whole cache file atomically: a crash leaves the old or the new content.
    // Throws core::LauncherException with the file system's message.
    QCoro::Task<> saveToFile(QString text);
    // Fills the repository from the cache file; a missing, empty or unusable file counts as an
    // empty description (announced false, so the machine is examined).
    QCoro::Task<> loadSystemInfoFile();

    int examinationCount() const { return _examinations; }

private:
    // The cache file's path (printed); the file is not opened.
    QCoro::Task<QString> _getFile();
    // The file's whole content as UTF-8, or empty text when anything goes wrong.
    QCoro::Task<QString> _loadFile();
    static void removeInterruptedWrites(const QString& cachePath);
    QCoro::Task<QString> queryValue(QString query, QString key);
    void onAnnouncement(bool loaded);

    SystemInfoRepository* _systemInfoRepository;
    int _examinations = 0;
    int _examinationsRunning = 0;
};

} // namespace features::system_info
