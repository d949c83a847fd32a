/*
 * Registers four compiled-in font faces on demand and builds fonts and labels from text styles.
 * TextStyle::font() and the background warm-up both end in registerFace(), whose flag per face
 * lets them overlap across threads. The style warm-up goes through the same font() call, but on
 * the UI thread.
 */
#include "core/ui/text_style.h"

#include "core/ui/background_work.h"

#include <QApplication>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QResource>
#include <QTimer>

#include <array>
#include <cstdlib>
#include <mutex>

namespace core {

namespace {

struct Face {
    int weight;
    const char* path;
    std::once_flag registered;
};

std::array<Face, 4>& faces() {
    static std::array<Face, 4> all{{{400, ":/assets/fonts/Pretendard-Regular.otf", {}},
                                    {500, ":/assets/fonts/Pretendard-Medium.otf", {}},
                                    {600, ":/assets/fonts/Pretendard-SemiBold.otf", {}},
                                    {700, ":/assets/fonts/Pretendard-Bold.otf", {}}}};
    return all;
}

void registerFace(Face& face) {
    // A second thread asking for the same face waits here until the first has finished. A missing
    // resource returns normally, which spends the flag too, so that face is not tried again.
    std::call_once(face.registered, [&face]() {
        const QResource resource(QString::fromLatin1(face.path));
        if (!resource.isValid())
            return;
        // Stored uncompressed, the face is used where the executable has it: no copy is made,
        // and only the pages the font engine reads become resident.
        const QByteArray data =
            resource.compressionAlgorithm() == QResource::NoCompression
                ? QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), resource.size())
                : resource.uncompressedData();
        QFontDatabase::addApplicationFontFromData(data);
    });
}

} // namespace

void usePretendardFace(int weight) {
    Face* nearest = nullptr;
    for (Face& face : faces()) {
        // Strictly nearer, so a tie keeps the lighter face: 450 is 50 away from both 400 and 500
        // and gets 400, while 900 gets 700.
        if (!nearest || std::abs(face.weight - weight) < std::abs(nearest->weight - weight))
            nearest = &face;
    }
    registerFace(*nearest);
}

void warmUpPretendard() {
    runInBackground(QStringLiteral("font warm-up"), []() {
        for (Face& face : faces())
            registerFace(face);
        // Reading the system's font list is the other large first-use cost.
        (void)QFontDatabase::families();
    });
}

QFont screensFont(const QFont& base) {
    QFont font = base;
    font.setFamily(QStringLiteral("Pretendard"));
    return font;
}

void warmUpTextStyles(const QList<TextStyle>& styles) {
    if (styles.isEmpty())
        return;
    QTimer::singleShot(0, qApp, [styles]() {
        (void)QFontMetrics(styles.first().font(screensFont()))
            .horizontalAdvance(QStringLiteral("Zenthra 설치 0123456789"));
        // Drops the style just measured and queues the next; the empty list ends the chain.
        warmUpTextStyles(styles.mid(1));
    });
}

QLabel* styledLabel(const QString& text, const TextStyle& style) {
    auto* label = new QLabel(text);
    // Left to guess the format, QLabel would draw text that looks like markup as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setFont(style.font(QFont()));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, style.color);
    label->setPalette(palette);
    return label;
}

} // namespace core
