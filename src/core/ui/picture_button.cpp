#include "core/ui/picture_button.h"

#include <QKeyEvent>

#include "core/ui/picture_layer.h"

#include <QPainter>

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
    if (_size.isValid() && (_picture.isNull() || _ratio != devicePixelRatioF()))
        _picture = Pictures::get(_path, _ratio = devicePixelRatioF());
    return _picture;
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
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        animateClick();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

} // namespace core
