/*
 * Paints a progress bar in two layers, the whole empty picture and then the filled one clipped to
 * filledRect(); setRatio() only stores the value and asks for a repaint.
 */
#include "core/ui/picture_bar.h"

#include <QPainter>

namespace core {

PictureBar::PictureBar(const QString& emptyPicture, const QString& filledPicture, QSize fallback,
                       QWidget* parent)
    : QWidget(parent), _empty(emptyPicture), _filled(filledPicture), _fallback(fallback) {}

void PictureBar::setRatio(double ratio) {
    _ratio = ratio;
    update();
}

QSize PictureBar::sizeHint() const {
    return _empty.isNull() ? _fallback : _empty.deviceIndependentSize().toSize();
}

QRect PictureBar::filledRect() const {
    // A box wider than the picture would push the picture off to the right: never past full.
    const QSize size = _filled.isNull() ? sizeHint() : _filled.deviceIndependentSize().toSize();
    // At 200 pixels wide, a ratio of 0.25 gives 50 and one of 1.7 gives 200.
    return QRect(0, 0, filledWidth(_ratio, size.width()), size.height());
}

void PictureBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(QRect(QPoint(0, 0), sizeHint()), _empty);
    const QRect box = filledRect();
    if (box.isEmpty())
        return;
    // Clipping, not scaling, so the filled picture's drawing stays undistorted.
    painter.setClipRect(box);
    painter.drawPixmap(QRect(QPoint(0, 0), _filled.deviceIndependentSize().toSize()), _filled);
}

} // namespace core
