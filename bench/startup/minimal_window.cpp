// The reference: the smallest Qt Widgets program that shows a frameless 1280 x 720 window after
// its first frame and reports the same line as the launcher's benchmark mode.
#include <QApplication>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <cstdio>

static long residentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return 0;
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.setFixedSize(1280, 720);
    QTimer::singleShot(0, &window, [&window]() {
        (void)window.grab();
        window.show();
        QTimer::singleShot(0, []() {
            std::printf("window shown rss_kb=%ld\n", residentKb());
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
    });
    return app.exec();
}
