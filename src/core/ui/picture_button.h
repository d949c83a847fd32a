#pragma once

#include <QAbstractButton>
#include <QPixmap>

namespace core {

// A button that is its picture, with no inner margin, and the usual press feedback: a light
// wash while hovered and a stronger one while pressed; the launcher's focus mark round its
// plate while it has the keyboard focus. The picture is decoded when first drawn.
class PictureButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit PictureButton(const QString& picturePath, QWidget* parent = nullptr);
    ~PictureButton() override;

    QSize sizeHint() const override;
    const QString& picturePath() const { return _path; }
    // The colour washed over the picture's own shape on hover (alpha as given) and, stronger,
    // while pressed. White suits dark pictures; a light picture takes black.
    void setWashColor(const QColor& color) { _wash = color; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // Enter and Return press it, as Space does (a keyboard user meets these buttons as push
    // buttons).
    void keyPressEvent(QKeyEvent* event) override;

private:
    const QPixmap& picture();
    QRectF plate();

    QString _path;
    QSize _size;
    QPixmap _picture;
    QRectF _plate;
    qreal _ratio = 0;
    bool _hovered = false;
    QColor _wash{255, 255, 255, 25};
};

} // namespace core
