#pragma once

#include <QPixmap>
#include <QStringList>
#include <QWidget>

namespace core {

// The launcher's pictures, decoded once. A picture is read the first time a screen draws it, at
// the screen's device pixel ratio (the "@2x" file on a screen of more than 1x, scaled at decode
// to ratios between), and shared by every screen that shows it; once no screen holds it any
// more, the decoded picture is dropped, so a screen that is gone leaves no pictures behind.
class Pictures {
public:
    // The picture's size in logical pixels, read from its header without decoding it.
    static QSize logicalSize(const QString& path);
    // The decoded picture for a screen of `devicePixelRatio`; null when `path` names none.
    static QPixmap get(const QString& path, qreal devicePixelRatio);
    // Decodes `paths` on a worker thread, ahead of the screen that will show them; get() takes
    // them over, and waits for one still being decoded instead of decoding it again. Returns at
    // once.
    static void prefetch(const QStringList& paths, qreal devicePixelRatio);
    // How many decoded pictures are held (for tests): shown ones and prefetched ones not yet taken.
    static int heldCount();
    // Drops the decoded pictures no screen holds any more; every picture widget calls it as it
    // goes.
    static void dropUnused();
};

// A picture drawn at its own size (shrunk only when larger than the widget), placed by
// `alignment` inside the widget; it never takes the mouse. Decoded when first drawn.
class PictureLayer : public QWidget {
    Q_OBJECT
public:
    PictureLayer(const QString& path, Qt::Alignment alignment, QWidget* parent = nullptr);
    ~PictureLayer() override;

    QRect pictureRect() const;
    const QString& picturePath() const { return _path; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _path;
    QSize _size;
    QPixmap _picture;
    qreal _ratio = 0;
    Qt::Alignment _alignment;
};

} // namespace core
