#include "core/ui/picture_button.h"

#include <QKeyEvent>

#include "core/ui/keyboard_focus.h"
#include "core/ui/picture_layer.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace core {

PictureButton::PictureButton(const QString& picturePath, QWidget* parent)
    : QAbstractButton(parent), _path(picturePath), _size(Pictures::logicalSize(picturePath)) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

PictureButton::~PictureButton() {
    _picture = QPixmap();
    Pictures::dropUnused();
}

QSize PictureButton::sizeHint() const {
    return _size.isValid() ? _size : QSize(24, 24);
}

const QPixmap& PictureButton::picture() {
    if (_size.isValid() && (_picture.isNull() || _ratio != devicePixelRatioF())) {
        _picture = Pictures::get(_path, _ratio = devicePixelRatioF());
        _plate = QRectF();
    }
    return _picture;
}

// Where the picture is not transparent, in logical pixels: the plate a focus mark goes round
// (the button pictures have margins for their shadows, and two buttons side by side a gap).
QRectF PictureButton::plate() {
    const QPixmap& shown = picture();
    if (!_plate.isNull() || shown.isNull())
        return _plate.isNull() ? QRectF(rect()) : _plate;
    const QImage image = shown.toImage().convertToFormat(QImage::Format_ARGB32);
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) < 128)
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (right < 0)
        return QRectF(rect());
    const qreal scaleX = qreal(width()) / image.width(), scaleY = qreal(height()) / image.height();
    _plate = QRectF(left * scaleX, top * scaleY, (right + 1 - left) * scaleX, (bottom + 1 - top) * scaleY);
    return _plate;
}

void PictureButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPixmap& shown = picture();
    if (!shown.isNull())
        painter.drawPixmap(rect(), shown);
    if (isDown() || _hovered) {
        // The wash follows the picture's own shape, so rounded buttons stay rounded.
        QImage wash(shown.isNull() ? QImage(size(), QImage::Format_ARGB32_Premultiplied)
                                   : shown.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied));
        QColor color = _wash;
        if (isDown())
            color.setAlpha(qMin(255, _wash.alpha() * 12 / 5));
        QPainter washPainter(&wash);
        washPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        washPainter.fillRect(wash.rect(), color);
        washPainter.end();
        painter.drawImage(rect(), wash);
    }
    if (showsKeyboardFocus(this)) {
        // Round the plate, a little outside it where the picture leaves room; a square picture
        // (the title bar's round icons) gets a ring.
        const QRectF mark = plate().adjusted(-3, -3, 3, 3).intersected(QRectF(rect()));
        const bool square = std::abs(mark.width() - mark.height()) < 2;
        drawFocusMark(painter, mark, std::min(mark.height(), mark.width()) / (square ? 2.0 : 6.0));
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

void PictureButton::keyPressEvent(QKeyEvent* event) {
    if (!pressOnEnter(this, event))
        QAbstractButton::keyPressEvent(event);
}

} // namespace core
