#include "core/ui/picture_layer.h"

#include "core/ui/background_work.h"
#include "platform/resident_memory.h"

#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QPainter>
#include <QResource>
#include <QSet>
#include <QStyle>
#include <QWaitCondition>
#include <QtEndian>

#include <cstring>
#include <utility>

namespace core {

namespace {

QString keyOf(const QString& path, qreal ratio) {
    return path + QLatin1Char('|') + QString::number(ratio);
}

// The file that serves `ratio`: "NAME@2x.png" beside "NAME.png" on screens above 1x.
QString fileFor(const QString& path, qreal ratio) {
    if (ratio <= 1.0 || !path.endsWith(QStringLiteral(".png")))
        return path;
    const QString twice = path.chopped(4) + QStringLiteral("@2x.png");
    return QFile::exists(twice) ? twice : path;
}

// The header of a picture's stored pixels ("NAME.pixels" beside a full-window "NAME.png"):
// "ZPX1", then width, height and QImage format as 32-bit little-endian numbers; rows of
// width * 4 bytes follow. Made by tools/asset_painter from the PNG itself.
constexpr qsizetype kPixelsHeader = 16;

// A full-window picture on a 1x screen, drawn straight from the pixels compiled into the
// executable: no decoding, no copy, and only the pages drawn become resident. Null when the
// picture has no stored pixels.
QImage storedPixels(const QString& path) {
    if (!path.startsWith(QStringLiteral(":/")) || !path.endsWith(QStringLiteral(".png")))
        return {};
    const QResource resource(path.chopped(4) + QStringLiteral(".pixels"));
    if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression ||
        resource.size() < kPixelsHeader)
        return {};
    const uchar* data = resource.data();
    const auto number = [data](int at) { return qFromLittleEndian<quint32>(data + at); };
    const quint32 width = number(4);
    const quint32 height = number(8);
    const auto format = static_cast<QImage::Format>(number(12));
    if (std::memcmp(data, "ZPX1", 4) != 0 || width == 0 || height == 0 || width > 16384 || height > 16384 ||
        (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32_Premultiplied) ||
        resource.size() != kPixelsHeader + qint64(width) * height * 4)
        return {};
    const uchar* pixels = data + kPixelsHeader;
    const QImage image(pixels, int(width), int(height), int(width) * 4, format);
    // QImage reads its rows as 32-bit words.
    return reinterpret_cast<quintptr>(pixels) % 4 == 0 ? image : image.copy();
}

QImage decode(const QString& path, qreal ratio) {
    if (ratio <= 1.0) {
        if (QImage stored = storedPixels(path); !stored.isNull())
            return stored;
    }
    const QString file = fileFor(path, ratio);
    QImageReader reader(file);
    if (file.endsWith(QStringLiteral(".png"))) {
        // Named by what it is: guessing from the content would load every image-format plugin.
        reader.setFormat("png");
        reader.setAutoDetectImageFormat(false);
    }
    const qreal fileRatio = file == path ? 1.0 : 2.0;
    if (!qFuzzyCompare(ratio, fileRatio) && ratio > 1.0) {
        // Between 1x and 2x: shrink the 2x picture once, while decoding, not at every paint.
        const QSize logical = reader.size() / fileRatio;
        reader.setScaledSize((QSizeF(logical) * ratio).toSize());
    }
    QImage image = reader.read();
    if (!image.isNull())
        image.setDevicePixelRatio(ratio > 1.0 && file != path ? ratio : 1.0);
    return image;
}

// The size in pixels from a PNG's header, read in place; invalid for anything else.
QSize pngSize(const QString& path) {
    QByteArray head;
    const QResource resource(path);
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression) {
        head = QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()),
                                       qMin<qint64>(resource.size(), 24));
    } else {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            head = file.read(24);
    }
    if (head.size() < 24 || !head.startsWith("\x89PNG\r\n\x1a\n") || head.mid(12, 4) != "IHDR")
        return {};
    const auto* bytes = reinterpret_cast<const uchar*>(head.constData());
    return {int(qFromBigEndian<quint32>(bytes + 16)), int(qFromBigEndian<quint32>(bytes + 20))};
}

bool isOpaque(const QImage& image) {
    if (!image.hasAlphaChannel())
        return true;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(line[x]) != 255)
                return false;
        }
    }
    return true;
}

struct Store {
    QHash<QString, QPixmap> shown;
    // Filled by the prefetch worker, emptied by get(): the only part two threads touch.
    QMutex prefetchedLock;
    QWaitCondition prefetchedReady;
    // Keys the worker has yet to deliver: get() waits for those rather than decoding them twice.
    QSet<QString> pending;
    QHash<QString, QImage> prefetched;
    // The pictures in `shown` drawn in place from stored pixels: where their pixels lie.
    QHash<QString, std::pair<const void*, std::size_t>> storedRanges;
};

Store& store() {
    static Store instance;
    return instance;
}

} // namespace

QSize Pictures::logicalSize(const QString& path) {
    const QSize size = pngSize(path);
    return size.isValid() ? size : QImageReader(path).size();
}

QPixmap Pictures::get(const QString& path, qreal devicePixelRatio) {
    Store& s = store();
    const QString key = keyOf(path, devicePixelRatio);
    const auto held = s.shown.constFind(key);
    if (held != s.shown.constEnd())
        return *held;
    QImage image;
    {
        QMutexLocker lock(&s.prefetchedLock);
        while (s.pending.contains(key))
            s.prefetchedReady.wait(&s.prefetchedLock);
        image = s.prefetched.take(key);
    }
    if (image.isNull())
        image = decode(path, devicePixelRatio);
    if (image.isNull())
        return {};
    if (devicePixelRatio <= 1.0 && path.endsWith(QStringLiteral(".png"))) {
        const QResource stored(path.chopped(4) + QStringLiteral(".pixels"));
        if (stored.isValid() && image.constBits() == stored.data() + kPixelsHeader)
            s.storedRanges.insert(key, {image.constBits(), static_cast<std::size_t>(image.sizeInBytes())});
    }
    const QPixmap picture = QPixmap::fromImage(std::move(image));
    s.shown.insert(key, picture);
    return picture;
}

void Pictures::prefetch(const QStringList& paths, qreal devicePixelRatio) {
    {
        QMutexLocker lock(&store().prefetchedLock);
        for (const QString& path : paths)
            store().pending.insert(keyOf(path, devicePixelRatio));
    }
    runInBackground(QStringLiteral("picture prefetch"), [paths, devicePixelRatio]() {
        for (const QString& path : paths) {
            const QString key = keyOf(path, devicePixelRatio);
            QImage image = decode(path, devicePixelRatio);
            // Converted here, to the form a screen draws fastest, so that handing it over costs
            // no pass over its pixels on the UI thread.
            image.convertTo(isOpaque(image) ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
            QMutexLocker lock(&store().prefetchedLock);
            store().prefetched.insert(key, std::move(image));
            store().pending.remove(key);
            store().prefetchedReady.wakeAll();
        }
    });
}

int Pictures::heldCount() {
    Store& s = store();
    QMutexLocker lock(&s.prefetchedLock);
    return static_cast<int>(s.shown.size() + s.prefetched.size());
}

void Pictures::dropUnused() {
    Store& s = store();
    // A picture only the store still holds is no longer on any screen.
    for (auto it = s.shown.begin(); it != s.shown.end();) {
        if (!it->isDetached()) {
            ++it;
            continue;
        }
        // Stored pixels drawn in place stay resident after their screen has gone unless given
        // back: decoded pictures free their memory, these would not.
        if (const auto stored = s.storedRanges.find(it.key()); stored != s.storedRanges.end()) {
            platform::releaseResidentPages(stored->first, stored->second);
            s.storedRanges.erase(stored);
        }
        it = s.shown.erase(it);
    }
}

PictureLayer::PictureLayer(const QString& path, Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), _path(path), _size(Pictures::logicalSize(path)), _alignment(alignment) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

PictureLayer::~PictureLayer() {
    _picture = QPixmap();
    Pictures::dropUnused();
}

QRect PictureLayer::pictureRect() const {
    if (!_size.isValid())
        return {};
    const QSize shown = _size.boundedTo(size()) == _size ? _size : _size.scaled(size(), Qt::KeepAspectRatio);
    return QStyle::alignedRect(Qt::LeftToRight, _alignment, shown, rect());
}

void PictureLayer::paintEvent(QPaintEvent*) {
    if (!_size.isValid())
        return;
    if (_picture.isNull() || _ratio != devicePixelRatioF())
        _picture = Pictures::get(_path, _ratio = devicePixelRatioF());
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(pictureRect(), _picture);
}

} // namespace core
