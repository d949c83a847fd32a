#pragma once

#include <QPixmap>
#include <QWidget>

namespace core {

// A picture drawn at its own size (shrunk only when larger than the widget), placed by
// `alignment` inside the widget; it never takes the mouse.
class PictureLayer : public QWidget {
    Q_OBJECT
public:
    PictureLayer(const QString& path, Qt::Alignment alignment, QWidget* parent = nullptr);

    QRect pictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap _picture;
    Qt::Alignment _alignment;
};

} // namespace core
