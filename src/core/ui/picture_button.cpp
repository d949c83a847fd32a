#include "core/ui/picture_button.h"

#include <QPainter>

namespace core {

PictureButton::PictureButton(const QString& picturePath, QWidget* parent)
    : QAbstractButton(parent), _path(picturePath), _picture(picturePath) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

QSize PictureButton::sizeHint() const {
    return _picture.isNull() ? QSize(24, 24) : _picture.deviceIndependentSize().toSize();
}

void PictureButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!_picture.isNull())
        painter.drawPixmap(rect(), _picture);
    if (isDown() || _hovered) {
        // The wash follows the picture's own shape, so rounded buttons stay rounded.
        QImage wash(_picture.isNull()
                        ? QImage(size(), QImage::Format_ARGB32_Premultiplied)
                        : _picture.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied));
        QColor color = _wash;
        if (isDown())
            color.setAlpha(qMin(255, _wash.alpha() * 12 / 5));
        QPainter washPainter(&wash);
        washPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        washPainter.fillRect(wash.rect(), color);
        washPainter.end();
        painter.drawImage(rect(), wash);
    }
}

void PictureButton::enterEvent(QEnterEvent* event) {
    _hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PictureButton::leaveEvent(QEvent* event) {
    _hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace core
