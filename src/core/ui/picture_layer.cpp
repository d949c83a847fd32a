#include "core/ui/picture_layer.h"

#include <QPainter>
#include <QStyle>

namespace core {

PictureLayer::PictureLayer(const QString& path, Qt::Alignment alignment, QWidget* parent)
    : QWidget(parent), _picture(path), _alignment(alignment) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QRect PictureLayer::pictureRect() const {
    if (_picture.isNull())
        return {};
    const QSize natural = _picture.deviceIndependentSize().toSize();
    const QSize shown =
        natural.boundedTo(size()) == natural ? natural : natural.scaled(size(), Qt::KeepAspectRatio);
    return QStyle::alignedRect(Qt::LeftToRight, _alignment, shown, rect());
}

void PictureLayer::paintEvent(QPaintEvent*) {
    if (_picture.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(pictureRect(), _picture);
}

} // namespace core
