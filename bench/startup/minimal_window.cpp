// The reference: the smallest Qt Widgets program that shows a frameless 1280 x 720 window and
// reports, as the launcher's benchmark mode does, once its first frame has been drawn on screen.
#include "platform/resident_memory.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

// The frame is on screen once the window's first paint has been flushed, which is when the
// event loop gets back to its queue.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, []() {
                std::printf("window shown rss_kb=%ld\n", platform::residentKb());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    FirstPaint firstPaint;
    window.installEventFilter(&firstPaint);
    window.setWindowFlag(Qt::FramelessWindowHint);
    window.setFixedSize(1280, 720);
    window.show();
    return app.exec();
}
