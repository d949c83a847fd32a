/*
 * Fills the repository with the memory, processor and video texts, first from a cached JSON file
 * and otherwise from PowerShell queries. Both loads end in updateSystemInfo(), whose announcement
 * comes back through the subscription made in the constructor. A false one posts the next
 * examination, so the repository's stream drives the retries, bounded by a count of examinations
 * started and a count of those still running. The loads run detached and check a QPointer to the
 * bloc after a wait before they touch its members.
 */
#include "features/system_info/bloc/system_info_bloc.h"

#include "core/base/json_string.h"
#include "core/base/launcher_exception.h"
#include "core/base/log.h"
#include "core/base/task.h"
#include "features/system_info/domain/general_helper.h"
#include "features/system_info/domain/system_info_repository.h"
#include "platform/plain_files.h"
#include "platform/platform_services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QStringDecoder>

namespace features::system_info {

QString encodeSystemInfo(const SystemInfoDescription& description) {
    return QString::fromUtf8("{\"memory\":" + core::jsonString(description.memory.toUtf8()) +
                             ",\"cpu\":" + core::jsonString(description.cpu.toUtf8()) +
                             ",\"gpu\":" + core::jsonString(description.gpu.toUtf8()) + '}');
}

std::optional<SystemInfoDescription> decodeSystemInfo(const QString& text, QString* why) {
    // Stores the reason only when the caller passed a place for it, and returns nullopt so that a
    // failing check is one statement.
    auto fail = [why](const QString& reason) {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return fail(error.errorString());
    if (!document.isObject())
        return fail(QStringLiteral("not an object"));
    const QJsonObject object = document.object();
    SystemInfoDescription description;
    // Each name is paired with the address of the field it fills. An absent member gives an
    // undefined value, which is not a string and fails like a number or null; an empty string
    // passes and is left for the repository to judge.
    for (const auto& [name, field] : {std::pair{QStringLiteral("memory"), &description.memory},
                                      std::pair{QStringLiteral("cpu"), &description.cpu},
                                      std::pair{QStringLiteral("gpu"), &description.gpu}}) {
        const QJsonValue value = object.value(name);
        if (!value.isString())
            return fail(QStringLiteral("no text \"") + name + QLatin1Char('"'));
        *field = value.toString();
    }
    return description;
}

SystemInfoBloc::SystemInfoBloc(SystemInfoRepository* systemInfoRepository)
    : core::Bloc<SystemInfoState>(SystemInfoInitState{}), _systemInfoRepository(systemInfoRepository) {
    on<SystemInfoLoadBySaveFileEvent>(
        [this](const SystemInfoLoadBySaveFileEvent&) { core::detach(loadSystemInfoFile()); });
    on<SystemInfoLoadBySystemEvent>(
        [this](const SystemInfoLoadBySystemEvent&) { core::detach(loadSystemInfo()); });
    _systemInfoRepository->systemInfoloadStream().listen(
        this, [this](const bool& loaded) { onAnnouncement(loaded); });
}

// Decides what follows an announcement. When nothing complete is found, the cache load leads to
// examination 1, its result to 2 and that to 3; the third result finds _examinations at 3 and ends
// in giving up.
void SystemInfoBloc::onAnnouncement(bool loaded) {
    core::logLine(
        QStringLiteral("SystemInfoBloc _systemInfoRepository.systemInfoloadStream systemInfoloadStream : ") +
        (loaded ? QStringLiteral("true") : QStringLiteral("false")));
    if (loaded)
        return;
    if (_examinations < maxExaminations) {
        add(SystemInfoLoadBySystemEvent{});
        return;
    }
    // A running examination announces again; only the last word decides.
    if (_examinationsRunning > 0)
        return;
    // The count is filled in first and the three texts together in one arg() call, so a "%3"
    // inside a device name is not taken for a placeholder.
    _systemInfoRepository->giveUpExamination(
        QStringLiteral("SystemInfoBloc gives up after %1 examinations, start-up goes on with memory \"%2\", "
                       "cpu \"%3\", gpu \"%4\"")
            .arg(_examinations)
            .arg(_systemInfoRepository->memoryInfo(), _systemInfoRepository->cpuInfo(),
                 _systemInfoRepository->gpuInfo()));
}

// Runs one query and picks one property of the first record. The parameters are taken by value so
// that the coroutine keeps its own copies across the wait, and it touches no member of the bloc,
// which may be gone by then.
QCoro::Task<QString> SystemInfoBloc::queryValue(QString query, QString key) {
    QString output;
    try {
        output = co_await platform::powerShell().query(query);
    } catch (...) {
        core::logLine(query + QStringLiteral(" : ") + core::describeException(std::current_exception()));
        co_return QString();
    }
    RecordList records = GeneralHelper::getValueAsMap(output);
    const IndexMap map = GeneralHelper::formatMemoryLayout(records);
    // getValueAsMap() gives at least one record even for empty output, so first() has an entry to
    // return. With two memory modules, only the first one's value is used.
    const std::optional<QString> value = map.first().second.value(key);
    if (!value)
        core::logLine(query + QStringLiteral(" : no ") + key);
    co_return value.value_or(QString());
}

QCoro::Task<> SystemInfoBloc::loadSystemInfo() {
    // Checked here as well as in onAnnouncement(), because several events can be queued before the
    // first of them raises the count.
    if (_examinations >= maxExaminations)
        co_return;
    // Both counters go up before the first wait, so an announcement that arrives during the
    // queries already sees this examination.
    ++_examinations;
    ++_examinationsRunning;
    core::logLine(QStringLiteral("loadSystemInfo"));
    QPointer<SystemInfoBloc> self(this);
    const QString memory = co_await queryValue(QString::fromLatin1(memoryQuery), QStringLiteral("Capacity"));
    if (!self)
        co_return;
    const QString cpu = co_await queryValue(QString::fromLatin1(processorQuery), QStringLiteral("Name"));
    if (!self)
        co_return;
    const QString gpu = co_await queryValue(QString::fromLatin1(videoQuery), QStringLiteral("Name"));
    if (!self)
        co_return;
    // Must come before updateSystemInfo(): with the count still at 1, the announcement of the last
    // incomplete result would be ignored as an interim one and start-up would not be released.
    --_examinationsRunning;
    // Written even when a text is empty. On the next start such a file decodes, is announced as
    // not loaded and leads to a new examination.
    core::detach(saveToFile(encodeSystemInfo({memory, cpu, gpu})));
    _systemInfoRepository->updateSystemInfo(memory, cpu, gpu);
}

QCoro::Task<QString> SystemInfoBloc::_getFile() {
    const QString path = platform::directories().cacheDirectory() + QStringLiteral("/systemInfo.txt");
    core::logLine(path);
    co_return path;
}

QCoro::Task<> SystemInfoBloc::saveToFile(QString text) {
    const QString path = co_await _getFile();
    // Whole, and only over a plain file: a link planted under the name is not followed.
    const QString why = platform::writeWholeFile(path, text.toUtf8());
    // An empty text means that the write succeeded.
    if (!why.isEmpty())
        throw core::LauncherException(why);
}

// A write cut off by the end of the process (killed, power lost) leaves the temporary file it was
// writing beside the cache under "systemInfo.txt." and six letters. Read once per start, before
// any examination of this run writes, the load is the moment to clear them away.
void SystemInfoBloc::removeInterruptedWrites(const QString& cachePath) {
    // Narrows the wildcard match below: "systemInfo.txt.aB3xYz" is removed, "systemInfo.txt.old"
    // stays. The file name is repeated from _getFile() and has to change with it.
    static const QRegularExpression temporary(QStringLiteral("^systemInfo\\.txt\\.[A-Za-z0-9]{6}$"));
    const QFileInfo cache(cachePath);
    QDir directory = cache.absoluteDir();
    const QStringList names = directory.entryList({cache.fileName() + QStringLiteral(".*")},
                                                  QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names) {
        if (temporary.match(name).hasMatch() && directory.remove(name))
            core::logLine(QStringLiteral("removed an interrupted cache write ") + name);
    }
}

QCoro::Task<QString> SystemInfoBloc::_loadFile() {
    try {
        const QString path = co_await _getFile();
        removeInterruptedWrites(path);
        // Three short values: anything longer is not the launcher's file. Never through a link,
        // never blocked on a FIFO.
        const platform::PlainFileRead read = platform::readPlainFile(path, 64 * 1024);
        if (!read.error.isEmpty())
            core::logLine(QStringLiteral("systemInfo.txt unusable : ") + read.error);
        // No bytes count as no cache, whatever the reason.
        if (read.bytes.isEmpty())
            co_return QString();
        // Stateless makes a multi-byte character cut off at the end an error instead of something
        // kept for a next call. Text with bad bytes is dropped as a whole, not passed on with
        // replacement characters.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString text = decoder.decode(read.bytes);
        co_return decoder.hasError() ? QString() : text;
    } catch (...) {
        core::logLine(core::describeException(std::current_exception()));
        co_return QString();
    }
}

QCoro::Task<> SystemInfoBloc::loadSystemInfoFile() {
    core::logLine(QStringLiteral("loadSystemInfoFile()"));
    QPointer<SystemInfoBloc> self(this);
    const QString content = co_await _loadFile();
    if (!self)
        co_return;
    if (content.isEmpty()) {
        // Three empty texts make the repository announce false, which is what starts the first
        // examination; returning without this call would leave start-up waiting.
        _systemInfoRepository->updateSystemInfo(QString(), QString(), QString());
        co_return;
    }
    QString why;
    const std::optional<SystemInfoDescription> description = decodeSystemInfo(content, &why);
    if (!description) {
        // Treated like a missing file: an examination follows and rewrites it.
        core::logLine(QStringLiteral("systemInfo.txt unusable : ") + why);
        _systemInfoRepository->updateSystemInfo(QString(), QString(), QString());
        co_return;
    }
    _systemInfoRepository->updateSystemInfo(description->memory, description->cpu, description->gpu);
}

} // namespace features::system_info
