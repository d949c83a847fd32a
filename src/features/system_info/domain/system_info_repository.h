#pragma once

#include "core/base/broadcast_channel.h"

#include <QObject>
#include <QString>

namespace features::system_info {

// The machine description sent at every login: the first memory module's capacity in bytes,
// the first processor's name and the first video controller's name.
//
// How start-up learns that it may go on. `systemInfoloadStream` carries one value per update,
// the new `isLoaded`; a true value means "go on", and that is the whole story on the normal
// path. When the machine has been examined as often as a run allows and the description is
// still incomplete, the SystemInfoBloc calls giveUpExamination(): `examinationGivenUp` turns
// true and one more true value follows on the stream, while `isLoaded` stays false and the
// texts stay as they are (the login carries what there is). So a listener that starts on a
// true value needs no change; one that looks at the state instead (the loading screen when it
// is created after the announcement) asks `isReadyForStartUp()`.
class SystemInfoRepository : public QObject {
    Q_OBJECT
public:
    explicit SystemInfoRepository(QObject* parent = nullptr);

    const QString& memoryInfo() const { return _memoryInfo; }
    const QString& cpuInfo() const { return _cpuInfo; }
    const QString& gpuInfo() const { return _gpuInfo; }
    bool isLoaded() const { return _isLoaded; }
    bool examinationGivenUp() const { return _examinationGivenUp; }
    // isLoaded, or the examination gave up: start-up may go on either way.
    bool isReadyForStartUp() const { return _isLoaded || _examinationGivenUp; }

    // Never closed; listeners subscribed when a value is delivered hear it. The lower-case
    // "load" is the contract's spelling (docs/ARCHITECTURE.md, Glossary).
    core::BroadcastChannel<bool>& systemInfoloadStream() { return _systemInfoloadStream; }

    // Stores the texts, announces whether all three are non-empty and returns that.
    bool updateSystemInfo(const QString& memory, const QString& cpu, const QString& gpu);

    // Marks the description as final although incomplete and announces true once; `reason`
    // goes to the log. Later calls do nothing.
    void giveUpExamination(const QString& reason);

private:
    QString _memoryInfo;
    QString _cpuInfo;
    QString _gpuInfo;
    bool _isLoaded = false;
    bool _examinationGivenUp = false;
    core::BroadcastChannel<bool> _systemInfoloadStream;
};

} // namespace features::system_info
