#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// What the tests that run Windows code under Wine share: finding the tools, naming paths the
// Windows way, and running the cross compiler, Wine and its helpers to their end.
namespace testing_support {

// Wine maps the Unix root to drive Z:.
QString windowsPath(const QString& unixPath);

// The first of `candidates` that can be run: an absolute path as it stands, a bare name looked
// up in PATH; empty when none can.
QString firstExecutable(const QStringList& candidates);

// Wine's first start in a fresh prefix sets the whole prefix up; compiling with -static on two
// shared cores is slow too. Generous, since a slow machine is no failure.
constexpr int slowStepMs = 240000;

struct Finished {
    bool ok = false;   // started, ended normally, exit code 0
    QByteArray output; // standard output, when ok
    QString problem;   // what went wrong, with the command line and what it printed, when not ok
};

// Waits, bounded, for a process already started to end, after writing `input` to it and closing
// its input. A process that does not end in time is killed.
Finished finishProcess(QProcess& process, const QByteArray& input = {});

// Starts `program` with `arguments` in `process` (set up beforehand) and finishes it.
Finished runProcess(QProcess& process, const QString& program, const QStringList& arguments,
                    const QByteArray& input = {});

// Wine's server, which ends a prefix's programs; empty when not found.
QString findWineServer();

// How the tests compile their Windows probes with mingw-w64: C++20 against the Windows 10 API,
// warnings as errors, a wide-character entry point, linked statically so that Wine needs no
// mingw runtime, with the launcher's sources on the include path.
QStringList mingwProbeFlags();

// The environment the tests run Wine in: a prefix of their own and the wineserver's socket
// folder under `folder`, nothing printed by Wine's debug channels, no offer to install Mono or
// Gecko, and no display. Empty when the socket folder cannot be made.
QProcessEnvironment wineEnvironment(const QString& folder);

// Starts the prefix's wineserver to stay until `endWineServer`. Left to itself the server ends
// three seconds after its last process; a Wine process started in that moment connects to a
// server that is going away and dies with "recvmsg: Connection reset by peer". False, with the
// reason in `problem`, when the server cannot be started.
bool keepWineServer(const QString& wineserver, const QProcessEnvironment& environment, QString* problem);

// Ends the wineserver of the prefix `environment` names, so it does not outlive its folder.
void endWineServer(const QString& wineserver, const QProcessEnvironment& environment);

} // namespace testing_support
