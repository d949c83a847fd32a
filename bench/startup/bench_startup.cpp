// Time from process start to the window shown, and resident memory at that moment, for the
// launcher and for a minimal Qt window, measured in the same run. Prints the ratios.
//
//   bench_startup [runs]        (default 10; the median of each is compared)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

struct Sample {
    double ms = 0;
    long rssKb = 0;
};

bool runOnce(const QString& program, const QProcessEnvironment& environment, Sample& sample) {
    QProcess process;
    process.setProcessEnvironment(environment);
    QElapsedTimer timer;
    timer.start();
    process.start(program, {});
    if (!process.waitForStarted())
        return false;
    QByteArray output;
    while (!output.contains("window shown")) {
        if (!process.waitForReadyRead(30000))
            return false;
        output += process.readAllStandardOutput();
    }
    sample.ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    const qsizetype at = output.indexOf("rss_kb=");
    sample.rssKb = output.mid(at + 7).trimmed().split('\n').value(0).toLong();
    process.waitForFinished(10000);
    return true;
}

template <typename T>
T median(std::vector<T> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    const QDir bin(QCoreApplication::applicationDirPath());
    QTemporaryDir scratch;

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("ZENTHRA_LAUNCHER_EXIT_AFTER_SHOW"), QStringLiteral("1"));
    environment.insert(QStringLiteral("TMPDIR"), scratch.path());
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), scratch.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("ZENTHRA_LAUNCHER_REGISTRY"), scratch.filePath(QStringLiteral("r.reg")));

    std::vector<double> launcherMs, referenceMs;
    std::vector<long> launcherKb, referenceKb;
    for (int i = 0; i < runs; ++i) {
        // Alternate so that a busy moment of the machine hits both sides alike.
        Sample reference, launcher;
        if (!runOnce(bin.filePath(QStringLiteral("bench_minimal_window")), environment, reference) ||
            !runOnce(bin.filePath(QStringLiteral("ZenthraLauncher")), environment, launcher)) {
            std::fprintf(stderr, "a run did not reach its window\n");
            return 1;
        }
        referenceMs.push_back(reference.ms);
        launcherMs.push_back(launcher.ms);
        referenceKb.push_back(reference.rssKb);
        launcherKb.push_back(launcher.rssKb);
    }
    const double lMs = median(launcherMs), rMs = median(referenceMs);
    const long lKb = median(launcherKb), rKb = median(referenceKb);
    std::printf("startup to first frame: launcher %.1f ms, minimal window %.1f ms, ratio %.2f\n", lMs, rMs, lMs / rMs);
    std::printf("resident memory after first frame: launcher %ld kB, minimal window %ld kB, ratio %.2f\n", lKb, rKb,
                static_cast<double>(lKb) / static_cast<double>(rKb));
    return 0;
}
