// Start-up of the launcher against a minimal Qt Widgets window, measured in the same run:
//   1. process start -> window shown (its first frame drawn), against the minimal window;
//   2. resident memory after the first frame, against the minimal window;
//   3. process start -> home screen shown and idle, with the machine description in the cache
//      file and the reference launcher service on 127.0.0.1, split into the launcher's own work,
//      the route transitions and the waiting for the service; the own work against the minimal
//      window's time to its first frame;
//   4. the longest UI-thread stall after the first frame (a 2 ms timer probe in the launcher);
//   5. resident memory on the home screen, against the minimal window.
// Runs alternate between the two programs; each time and size is the median of its runs, each
// ratio the median of the ratios of the runs taken side by side.
//
//   bench_startup [runs]        (default 11)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace {

using Fields = std::map<QString, QString>;

// "label key=value key=value" -> the pairs.
Fields fieldsOf(const QString& line) {
    Fields fields;
    static const QRegularExpression pair(QStringLiteral("(\\w+)=(\\S*)"));
    for (auto it = pair.globalMatch(line); it.hasNext();) {
        const auto match = it.next();
        fields[match.captured(1)] = match.captured(2);
    }
    return fields;
}

struct Sample {
    double shownMs = 0;
    double shownKb = 0;
    double homeMs = 0;
    double homeKb = 0;
    double transitionMs = 0;
    double serviceMs = 0;
    double stallMs = 0;
    QString stallAt;
};

// Starts `program` and reads its output until the line starting with `last`; the time of each
// report is when its line arrives.
bool runOnce(const QString& program, const QProcessEnvironment& environment, const QByteArray& last,
             Sample& sample) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(program, {});
    if (!process.waitForStarted())
        return false;
    QByteArray pending;
    bool done = false;
    while (!done) {
        if (!process.waitForReadyRead(60000)) {
            process.kill();
            process.waitForFinished();
            return false;
        }
        const double at = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        pending += process.readAllStandardOutput();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            const Fields fields = fieldsOf(QString::fromUtf8(line));
            if (line.startsWith("window shown")) {
                sample.shownMs = at;
                sample.shownKb = fields.count(QStringLiteral("rss_kb"))
                                     ? fields.at(QStringLiteral("rss_kb")).toDouble()
                                     : 0;
            } else if (line.startsWith("home idle")) {
                sample.homeMs = at;
                const auto value = [&fields](const char* key) {
                    const auto it = fields.find(QString::fromLatin1(key));
                    return it == fields.end() ? 0.0 : it->second.toDouble();
                };
                sample.homeKb = value("rss_kb");
                sample.transitionMs = value("transition_ms");
                sample.serviceMs = value("service_ms");
                sample.stallMs = value("stall_ms");
                const auto where = fields.find(QStringLiteral("stall_at"));
                sample.stallAt = where == fields.end() ? QString() : where->second;
            }
            done = done || line.startsWith(last);
        }
    }
    process.waitForFinished(10000);
    return true;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename F>
double medianOf(const std::vector<Sample>& samples, F field) {
    std::vector<double> values;
    for (const Sample& sample : samples)
        values.push_back(field(sample));
    return median(values);
}

// The median over the runs of launcher / reference, each run against the reference run beside
// it: a machine whose speed drifts during the benchmark moves both sides of a pair alike,
// where a ratio of the two medians would take in the drift.
template <typename F, typename G>
double pairedRatio(const std::vector<Sample>& launcher, const std::vector<Sample>& reference, F top,
                   G bottom) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < launcher.size() && i < reference.size(); ++i) {
        if (bottom(reference[i]) > 0)
            ratios.push_back(top(launcher[i]) / bottom(reference[i]));
    }
    return ratios.empty() ? 0 : median(ratios);
}

bool writeFile(const QString& path, const QByteArray& content) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// A plain KEY=value or KEY='value' line of the packaged settings (enough for the few keys read here).
QByteArray settingOf(const QByteArray& env, const QByteArray& key) {
    for (QByteArray line : env.split('\n')) {
        line = line.trimmed();
        if (!line.startsWith(key + '='))
            continue;
        QByteArray value = line.mid(key.size() + 1).trimmed();
        if (value.size() >= 2 && (value.front() == '\'' || value.front() == '"') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

int fail(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 11;
    const QDir bin(QCoreApplication::applicationDirPath());
    QTemporaryDir scratch;

    // The reference service, on a port of its own, with the demo catalogue.
    QFile catalogueFile(QStringLiteral(ZENTHRA_DEMO_CATALOGUE));
    if (!catalogueFile.open(QIODevice::ReadOnly))
        return fail("cannot read the demo catalogue");
    const QJsonObject catalogue = QJsonDocument::fromJson(catalogueFile.readAll()).object();
    QProcess service;
    service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    service.start(bin.filePath(QStringLiteral("launcher-service")),
                  {QStringLiteral("--catalog"), QStringLiteral(ZENTHRA_DEMO_CATALOGUE),
                   QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
    QByteArray greeting;
    while (!greeting.contains('\n') && service.waitForReadyRead(10000))
        greeting += service.readLine();
    const auto address =
        QRegularExpression(QStringLiteral("http://\\S+/")).match(QString::fromUtf8(greeting));
    if (!address.hasMatch())
        return fail("the reference service (launcher-service) did not start");
    // The service logs every request; nothing reads it.
    QObject::connect(&service, &QProcess::readyReadStandardOutput, &service,
                     [&service]() { service.readAllStandardOutput(); });

    // The packaged settings with the service's real address first (the first occurrence wins),
    // the launcher recorded as installed at the offered version (no self-update dialog), and the
    // machine description in the cache file, as on every start after the first.
    QFile packaged(bin.filePath(QStringLiteral(".env")));
    if (!packaged.open(QIODevice::ReadOnly))
        return fail("no .env beside the launcher");
    const QByteArray endPoint = address.captured(0).toUtf8();
    const QString envPath = scratch.filePath(QStringLiteral("bench.env"));
    const QString launcherVersion =
        catalogue.value(QStringLiteral("launcher")).toObject().value(QStringLiteral("version")).toString();
    const QByteArray settings = packaged.readAll();
    const QByteArray registry = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\" +
                                settingOf(settings, "LAUNCHER_REGISTRY_KEY_PATH") + "]\r\n\"" +
                                settingOf(settings, "INSTALL_VERSION") + "\"=\"" + launcherVersion.toUtf8() +
                                "\"\r\n\"" + settingOf(settings, "INSTALL_PATH") + "\"=\"" +
                                scratch.path().toUtf8() + "\"\r\n\r\n";
    if (!writeFile(envPath, "END_POINT=" + endPoint + "\nEND_POINT_LIVE=" + endPoint + "\n" + settings) ||
        !writeFile(scratch.filePath(QStringLiteral("r.reg")), registry) ||
        !writeFile(scratch.filePath(QStringLiteral("cache/ZenthraLauncher/systemInfo.txt")),
                   R"({"memory":"17179869184","cpu":"Bench CPU","gpu":"Bench GPU"})"))
        return fail("cannot write the scratch files");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("ZENTHRA_LAUNCHER_EXIT_ON_HOME"), QStringLiteral("1"));
    environment.insert(QStringLiteral("ZENTHRA_LAUNCHER_ENV"), envPath);
    environment.insert(QStringLiteral("TMPDIR"), scratch.path());
    QDir(scratch.path()).mkdir(QStringLiteral("runtime"));
    QFile::setPermissions(scratch.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), scratch.filePath(QStringLiteral("runtime")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), scratch.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("ZENTHRA_LAUNCHER_REGISTRY"),
                       scratch.filePath(QStringLiteral("r.reg")));

    std::vector<Sample> launcher, reference;
    for (int i = 0; i < runs; ++i) {
        // Alternate so that a busy moment of the machine hits both sides alike.
        Sample minimal, full;
        if (!runOnce(bin.filePath(QStringLiteral("bench_minimal_window")), environment, "window shown",
                     minimal))
            return fail("the minimal window did not report its first frame");
        if (!runOnce(bin.filePath(QStringLiteral("ZenthraLauncher")), environment, "home idle", full))
            return fail("the launcher did not reach its idle home screen");
        reference.push_back(minimal);
        launcher.push_back(full);
    }
    service.kill();
    service.waitForFinished();

    const double shown = medianOf(launcher, [](const Sample& s) { return s.shownMs; });
    const double refShown = medianOf(reference, [](const Sample& s) { return s.shownMs; });
    const double shownKb = medianOf(launcher, [](const Sample& s) { return s.shownKb; });
    const double refKb = medianOf(reference, [](const Sample& s) { return s.shownKb; });
    const double home = medianOf(launcher, [](const Sample& s) { return s.homeMs; });
    const double own =
        medianOf(launcher, [](const Sample& s) { return s.homeMs - s.transitionMs - s.serviceMs; });
    const double transitions = medianOf(launcher, [](const Sample& s) { return s.transitionMs; });
    const double waiting = medianOf(launcher, [](const Sample& s) { return s.serviceMs; });
    const double stall = medianOf(launcher, [](const Sample& s) { return s.stallMs; });
    const auto worst =
        std::max_element(launcher.begin(), launcher.end(),
                         [](const Sample& a, const Sample& b) { return a.stallMs < b.stallMs; });
    const double homeKb = medianOf(launcher, [](const Sample& s) { return s.homeKb; });
    const auto shownOf = [](const Sample& s) { return s.shownMs; };
    const auto shownKbOf = [](const Sample& s) { return s.shownKb; };
    const double shownRatio = pairedRatio(launcher, reference, shownOf, shownOf);
    const double shownKbRatio = pairedRatio(launcher, reference, shownKbOf, shownKbOf);
    const double ownRatio = pairedRatio(
        launcher, reference, [](const Sample& s) { return s.homeMs - s.transitionMs - s.serviceMs; },
        shownOf);
    const double homeKbRatio = pairedRatio(
        launcher, reference, [](const Sample& s) { return s.homeKb; }, shownKbOf);

    std::printf(
        "start-up, median of %d runs (%s build), launcher against a minimal frameless Qt Widgets window\n",
        runs, ZENTHRA_BUILD_TYPE);
    std::printf("1. process start -> window shown: launcher %.1f ms, minimal window %.1f ms, ratio %.2f "
                "(goal <= 1.3)\n",
                shown, refShown, shownRatio);
    std::printf(
        "2. resident memory after the first frame: launcher %.1f MB, minimal window %.1f MB, ratio %.2f "
        "(goal <= 1.5)\n",
        shownKb / 1024, refKb / 1024, shownKbRatio);
    std::printf(
        "3. process start -> home shown and idle (cache file present, reference service on 127.0.0.1): "
        "%.1f ms\n",
        home);
    std::printf(
        "   launcher's own work %.1f ms, ratio %.2f to the minimal window's first frame (goal <= 2.0)\n", own,
        ownRatio);
    std::printf("   route transitions %.1f ms\n", transitions);
    std::printf("   waiting for the service %.1f ms\n", waiting);
    std::printf("4. longest UI-thread stall after the first frame: %.1f ms, worst run %.1f ms on %s (goal <= "
                "16 ms)\n",
                stall, worst->stallMs, qPrintable(worst->stallAt));
    std::printf("5. resident memory on the home screen: launcher %.1f MB, minimal window %.1f MB, ratio %.2f "
                "(goal <= 1.8)\n",
                homeKb / 1024, refKb / 1024, homeKbRatio);
    return 0;
}
