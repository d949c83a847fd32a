#include "core/ui/picture_layer.h"

#include "core/ui/background_work.h"

#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QPainter>
#include <QSet>
#include <QStyle>
#include <QWaitCondition>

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

QImage decode(const QString& path, qreal ratio) {
    const QString file = fileFor(path, ratio);
    QImageReader reader(file);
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
};

Store& store() {
    static Store instance;
    return instance;
}

} // namespace

QSize Pictures::logicalSize(const QString& path) {
    return QImageReader(path).size();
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
        if (it->isDetached())
            it = s.shown.erase(it);
        else
            ++it;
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
